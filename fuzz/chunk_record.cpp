// Feeds arbitrary bytes to the chunk record reader as a file in memory and
// takes every record apart with the getters in an order chosen by the input.
//
// The first byte selects options: bit 0 reads a counted wide string (the
// file-stream form) before the records; bit 1 rewrites each record's byte sum
// to match, so the getters see payloads the fuzzer could not otherwise get
// past the check; bit 2 reads the records a second time with a block placer
// (the count's place taken from the tag) and requires the same values.
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void FixByteSums(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (bytes.size() - at >= 12) {
        std::uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 12);
        std::uint32_t sum = ByteSum(bytes.data() + at + 12, available);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        at += 12 + available;
    }
}

// Places the block whose count stands at (tag & 7) * 4, in memory of its own,
// and for tags with bit 3 set the block that follows it.
struct FuzzPlacer : CChunkBlockPlacer {
    std::vector<std::uint8_t> memory, following;
    std::int64_t BlockCountOffset(std::uint32_t tag) const override { return (tag & 7) * 4; }
    std::uint8_t* PlaceBlock(std::uint32_t, const std::uint8_t*, std::size_t, std::size_t count) override
    {
        memory.assign(count, 0xEE);
        return memory.data();
    }
    std::uint8_t* PlaceFollowingBlock(std::uint32_t tag, std::size_t count) override
    {
        if (!(tag & 8))
            return nullptr;
        following.assign(count, 0xDD);
        return following.data();
    }
    void BlockPieceRead(std::uint32_t, const std::uint8_t*, std::size_t) override {}
    void BlockRefused(std::uint32_t) override
    {
        memory.clear();
        following.clear();
    }
};

template <typename T>
void Note(std::string& trace, const T& value)
{
    trace.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The values taken, in order, for comparing two reads of the same record.
std::string TakeApart(CChunkRecord& record)
{
    std::string trace;
    std::uint32_t pattern = record.GetTag();
    char buffer[64];
    for (int step = 0; step < 256 && record.GetRemaining() > 0 && !record.IsReadPastEnd(); ++step) {
        switch ((pattern >> ((step % 10) * 3)) & 7) {
        case 0:
            Note(trace, record.GetInt());
            break;
        case 1:
            Note(trace, record.GetDouble());
            break;
        case 2:
            for (double v : record.GetVector())
                Note(trace, v);
            break;
        case 3:
            if (step % 2) {
                std::size_t n = 0;
                const std::uint8_t* at = record.GetBytesInPlace(n);
                if (at)
                    trace.append(reinterpret_cast<const char*>(at), n);
            } else {
                Note(trace, record.GetBytes(buffer, sizeof buffer));
            }
            break;
        case 4:
            trace += record.GetCString();
            break;
        case 5: {
            const std::u16string text = record.GetWCString();
            trace.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
            break;
        }
        case 6:
            Note(trace, record.GetInt64Ref());
            break;
        default:
            Note(trace, record.GetFloat());
            break;
        }
    }
    Note(trace, record.IsReadPastEnd());
    if (const std::uint8_t* whole = record.GetReadData())
        trace.append(reinterpret_cast<const char*>(whole), record.GetLength());
    return trace;
}

// The traces of the records of the file, with or without a placer, copied
// out of the file's buffer or read where they lie.
std::vector<std::string> ReadAll(const std::vector<std::uint8_t>& bytes, bool skipWideString, CChunkBlockPlacer* placer,
                                 bool inPlace = false)
{
    std::vector<std::string> traces;
    CDiskFile file;
    if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
        return traces;
    if (skipWideString) {
        std::u16string text;
        file.ReadWString(text);
    }
    for (int i = 0; i < 64; ++i) {
        CChunkRecord record;
        record.SetBlockPlacer(placer);
        record.SetReadInPlace(inPlace);
        const std::uint32_t tag = record.Read(file);
        traces.push_back(std::to_string(tag));
        if (tag == 0)
            break;
        traces.push_back(TakeApart(record));
    }
    return traces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint8_t options = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes);

    const std::vector<std::string> plain = ReadAll(bytes, options & 1, nullptr);
    if (ReadAll(bytes, options & 1, nullptr, true) != plain)
        std::abort();
    if (options & 4) {
        FuzzPlacer placer;
        if (ReadAll(bytes, options & 1, &placer) != plain)
            std::abort();
    }
    return 0;
}
