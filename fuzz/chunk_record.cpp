// Feeds arbitrary bytes to the chunk record reader as a file and takes every
// record apart with the getters in an order chosen by the input.
//
// The first byte selects options: bit 0 reads a counted wide string (the
// file-stream form) before the records; bit 1 rewrites each record's byte sum
// to match, so the getters see payloads the fuzzer could not otherwise get
// past the check.
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string FuzzPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kzr_fuzz_chunk_record_" + std::to_string(getpid());
}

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

void TakeApart(CChunkRecord& record)
{
    std::uint32_t pattern = record.GetTag();
    char buffer[64];
    for (int step = 0; step < 256 && record.GetRemaining() > 0 && !record.IsReadPastEnd(); ++step) {
        switch ((pattern >> ((step % 10) * 3)) & 7) {
        case 0:
            (void)record.GetInt();
            break;
        case 1:
            (void)record.GetDouble();
            break;
        case 2:
            (void)record.GetVector();
            break;
        case 3:
            (void)record.GetBytes(buffer, sizeof buffer);
            break;
        case 4: {
            const char* text = record.GetCString();
            volatile std::size_t n = std::strlen(text);
            (void)n;
            break;
        }
        case 5: {
            const char16_t* text = record.GetWCString();
            volatile std::size_t n = std::u16string(text).size();
            (void)n;
            break;
        }
        case 6:
            (void)record.GetInt64Ref();
            break;
        default:
            (void)record.GetFloat();
            break;
        }
    }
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

    static const std::string path = FuzzPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    CDiskFile file;
    if (file.Open(std::u16string(path.begin(), path.end()), 1) != S_OK)
        return 0;
    if (options & 1) {
        std::u16string text;
        file.ReadWString(text);
    }
    for (int i = 0; i < 64; ++i) {
        CChunkRecord record;
        if (record.Read(file) == 0)
            break;
        TakeApart(record);
    }
    return 0;
}
