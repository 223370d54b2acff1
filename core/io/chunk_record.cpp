#include "core/io/chunk_record.h"

#include "core/base/app_log.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/file.h"
#include "platform/system/large_block.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Payloads up to this size are read without asking how much file is left;
// a larger length must fit in the rest of the file before it is allocated.
constexpr std::uint32_t kUncheckedLength = 1u << 20;
// Payloads are read and summed in pieces of this size.
constexpr std::size_t kReadPiece = 256 * 1024;
// Payloads from this size are read by several threads at once, each from its
// own part of the file: such a payload is a land grid, and copying it from
// the system's cache into fresh memory is most of the time it takes.
constexpr std::size_t kReadInPartsFrom = 16u << 20;
// The most threads one payload is read by (the calling thread among them).
constexpr unsigned kMaxReadParts = 4;
// A placed block's count stands at most this far into its payload.
constexpr std::size_t kMaxPlacedPrefix = 256;

const char kEmptyText[1] = {};
const char16_t kEmptyWideText[1] = {};

// Placed blocks (a land's grids) are mostly zero. Into fresh memory, a
// placed piece arrives in a small buffer that stays in the cache, is summed
// there, and only the pages of the target that hold more than zeros are
// written; elsewhere it is read straight into its place.
constexpr std::size_t kPlacePage = 4096;

bool IsAllZero(const std::uint8_t* bytes, std::size_t n)
{
    return n == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, n - 1) == 0);
}

// The length of the run of `to`'s pages at `at` (at most `n`): up to the
// next page boundary of the target.
std::size_t PageStep(const std::uint8_t* to, std::size_t at, std::size_t n)
{
    return std::min(kPlacePage - reinterpret_cast<std::uintptr_t>(to + at) % kPlacePage, n - at);
}

// Copies `n` bytes to the zeroed `to` page by page, leaving out the pages
// that stay zero. Fresh memory has no pages in yet where nothing was
// written: those from the first page that holds more than zeros to the last
// go in with one request (a piece of zeros puts in none).
void PlacePiece(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
    std::size_t at = 0;
    while (at < n && IsAllZero(from + at, PageStep(to, at, n)))
        at += PageStep(to, at, n);
    if (at == n)
        return;
    std::size_t end = n;
    while (end > at) {
        const std::size_t lastPage = std::min(end - at,
                                              1 + (reinterpret_cast<std::uintptr_t>(to + end - 1) % kPlacePage));
        if (!IsAllZero(from + end - lastPage, lastPage))
            break;
        end -= lastPage;
    }
    platform::PutPagesInNow(to + at, end - at);
    while (at < end) {
        const std::size_t step = PageStep(to, at, end);
        if (!IsAllZero(from + at, step))
            std::memcpy(to + at, from + at, step);
        at += step;
    }
}

// Where the pieces of one block land: read straight into their place, or,
// when the placed memory is fresh, into a small buffer that is summed there
// and copied to its place without its pages of zeros.
class CPieceLanding {
public:
    CPieceLanding(std::uint8_t* to, bool fresh, std::size_t largestPiece) : m_to(to)
    {
        if (fresh && largestPiece > 0)
            m_bounce = std::make_unique_for_overwrite<std::uint8_t[]>(largestPiece);
    }
    // Where the piece at `at` is read to.
    std::uint8_t* Into(std::size_t at) const { return m_bounce ? m_bounce.get() : m_to + at; }
    // The sum of the piece just read, which is now in its place.
    std::uint32_t Land(std::size_t at, std::size_t n) const
    {
        const std::uint32_t sum = ByteSum(Into(at), n);
        if (m_bounce)
            PlacePiece(m_to + at, m_bounce.get(), n);
        return sum;
    }

private:
    std::uint8_t* m_to;
    std::unique_ptr<std::uint8_t[]> m_bounce;
};

} // namespace

CChunkRecord::CChunkRecord()
{
    // Values put before the first Begin go into a record of tag 0.
    Grow(kHeaderSize);
    m_outSize = kHeaderSize;
}

CChunkRecord::~CChunkRecord() = default;

// [SECTION] Building and writing

void CChunkRecord::Grow(std::size_t size)
{
    std::size_t capacity = std::max<std::size_t>(m_outCapacity * 2, kHeaderSize + 1024);
    while (capacity - m_outSize < size)
        capacity *= 2;
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (m_outSize > 0)
        std::memcpy(grown.get(), m_out.get(), m_outSize);
    m_out = std::move(grown);
    m_outCapacity = capacity;
}

void CChunkRecord::Begin(std::uint32_t tag)
{
    m_tag = tag;
    m_references.clear();
    m_referencedBytes = 0;
    m_sum = 0;
    // A record begun and never written is dropped here.
    m_recordAt = m_gathered;
    m_outSize = m_gathered;
    Room(kHeaderSize);
    m_outSize += kHeaderSize;
}

void CChunkRecord::Append(const void* data, std::size_t size)
{
    if (size == 0)
        return;
    m_sum += CopyAndByteSum(Room(size), static_cast<const std::uint8_t*>(data), size);
    m_outSize += size;
}

void CChunkRecord::PutBytes(const void* data, std::int32_t n)
{
    if (n < 0)
        n = 0;
    PutInt(n);
    Append(data, static_cast<std::size_t>(n));
}

void CChunkRecord::PutBytesByReference(const void* data, std::int32_t n)
{
    if (n < 0)
        n = 0;
    PutInt(n);
    if (n > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_references.push_back({m_outSize, bytes, static_cast<std::size_t>(n)});
        m_referencedBytes += static_cast<std::size_t>(n);
        m_sum += ByteSum(bytes, static_cast<std::size_t>(n));
    }
}

void CChunkRecord::PutCString(const char* text)
{
    if (!text)
        text = kEmptyText;
    std::size_t n = std::strlen(text);
    PutInt(static_cast<std::int32_t>(n));
    Append(text, n + 1);
}

void CChunkRecord::PutString(const std::string& text)
{
    PutInt(static_cast<std::int32_t>(text.size()));
    Append(text.c_str(), text.size() + 1);
}

void CChunkRecord::PutWCString(const char16_t* text)
{
    std::size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    PutWString(std::u16string(text ? text : kEmptyWideText, n));
}

void CChunkRecord::PutWString(const std::u16string& text)
{
    PutInt(static_cast<std::int32_t>(text.size()));
    std::uint8_t* out = Room((text.size() + 1) * 2);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        out[2 * i] = static_cast<std::uint8_t>(unit);
        out[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        sum += (unit & 0xFFu) + (unit >> 8);
    }
    out[2 * text.size()] = out[2 * text.size() + 1] = 0;
    m_outSize += (text.size() + 1) * 2;
    m_sum += sum;
}

void CChunkRecord::PutFixedString(const char* text, std::int32_t n)
{
    if (n < 0 || n > 255)
        return;
    PutInt(n);
    std::uint8_t* out = Room(static_cast<std::size_t>(n));
    std::memset(out, 0, static_cast<std::size_t>(n));
    for (std::int32_t i = 0; text && i < n && text[i]; ++i)
        out[i] = static_cast<std::uint8_t>(text[i]);
    m_sum += ByteSum(out, static_cast<std::size_t>(n));
    m_outSize += static_cast<std::size_t>(n);
}

void CChunkRecord::PutFixedWString(const char16_t* text, std::int32_t n)
{
    if (n < 0 || n > 255)
        return;
    PutInt(2 * n);
    const std::size_t bytes = 2 * static_cast<std::size_t>(n);
    std::uint8_t* out = Room(bytes);
    std::memset(out, 0, bytes);
    for (std::int32_t i = 0; text && i < n && text[i]; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    m_sum += ByteSum(out, bytes);
    m_outSize += bytes;
}

bool CChunkRecord::WriteOut(CDiskFile& file, std::size_t from)
{
    if (m_references.empty())
        return file.WriteBytes(m_out.get() + from, m_outSize - from) == m_outSize - from;
    // The output's own bytes and the referenced blocks in their order, still
    // as one write.
    std::vector<CDiskFile::ByteRun> runs;
    for (const Reference& reference : m_references) {
        runs.push_back({m_out.get() + from, reference.at - from});
        runs.push_back({reference.data, reference.size});
        from = reference.at;
    }
    runs.push_back({m_out.get() + from, m_outSize - from});
    std::size_t total = 0;
    for (const CDiskFile::ByteRun& run : runs)
        total += run.size;
    return file.WriteBytes(runs.data(), runs.size()) == total;
}

std::int32_t CChunkRecord::Write(CDiskFile& file)
{
    m_length = static_cast<std::uint32_t>(m_outSize - m_recordAt - kHeaderSize + m_referencedBytes);
    m_byteSum = m_sum;
    std::uint8_t* head = m_out.get() + m_recordAt;
    StoreLE32(head, m_tag);
    StoreLE32(head + 4, m_length);
    StoreLE32(head + 8, m_byteSum);
    const auto written = static_cast<std::int32_t>(m_length);
    if (m_gatherFile == &file) {
        if (m_references.empty()) {
            m_gathered = m_outSize;
            if (m_gathered >= kGatherBytes) {
                if (file.WriteBytes(m_out.get(), m_gathered) != m_gathered)
                    m_gatherFailed = true;
                m_gathered = 0;
            }
            return m_gatherFailed ? -1 : written;
        }
        // A record with blocks put by reference leaves at once, after what
        // was gathered and in the same write.
        m_gathered = 0;
        if (!WriteOut(file, 0))
            m_gatherFailed = true;
        return m_gatherFailed ? -1 : written;
    }
    if (m_gatherFile && m_gathered > 0) {
        if (m_gatherFile->WriteBytes(m_out.get(), m_gathered) != m_gathered)
            m_gatherFailed = true;
        m_gathered = 0;
    }
    return WriteOut(file, m_recordAt) ? written : -1;
}

void CChunkRecord::BeginGathering(CDiskFile& file)
{
    if (m_gatherFile && m_gatherFile != &file)
        EndGathering(); // the other file's records leave first
    m_gatherFile = &file;
}

bool CChunkRecord::EndGathering()
{
    if (m_gatherFile && m_gathered > 0 && m_gatherFile->WriteBytes(m_out.get(), m_gathered) != m_gathered)
        m_gatherFailed = true;
    const bool written = !m_gatherFailed;
    m_gatherFile = nullptr;
    m_gatherFailed = false;
    m_gathered = 0;
    m_recordAt = 0;
    m_outSize = kHeaderSize;
    return written;
}

// [SECTION] Reading

void CChunkRecord::ReserveRead(std::size_t size)
{
    if (size <= m_readCapacity)
        return;
    m_read = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    m_readCapacity = size;
}

std::uint32_t CChunkRecord::FailRead(std::int64_t offset, const char* what)
{
    BootLog().Print("chunk record 0x%X at offset %lld: %s", m_tag, static_cast<long long>(offset), what);
    m_readLength = 0;
    m_cursor = 0;
    return 0;
}

bool CChunkRecord::ReadSummed(CDiskFile& file, std::uint8_t* to, std::size_t n, std::uint32_t& sum, Landing into)
{
    if (n >= kReadInPartsFrom && file.GetFile()->Encoding() == platform::FileEncoding::Binary) {
        const unsigned parts = std::min(kMaxReadParts, std::thread::hardware_concurrency());
        if (parts > 1)
            return ReadSummedInParts(file, to, n, sum, into, parts);
    }
    // Large payloads arrive in pieces that are summed while they are still
    // in the cache, so the sum costs no second trip through memory.
    const bool placed = into != Landing::kOwn;
    CChunkBlockPlacer* placer = into == Landing::kPlaced ? m_placer : nullptr;
    const CPieceLanding landing(to, placed && m_placer->PlacedMemoryIsFresh(m_tag), std::min(kReadPiece, n));
    for (std::size_t at = 0; at < n; at += kReadPiece) {
        const std::size_t piece = std::min(kReadPiece, n - at);
        if (!file.Read(landing.Into(at), piece))
            return false;
        sum += landing.Land(at, piece);
        if (placer)
            placer->BlockPieceRead(m_tag, landing.Into(at), piece);
    }
    return true;
}

bool CChunkRecord::ReadSummedInParts(CDiskFile& file, std::uint8_t* to, std::size_t n, std::uint32_t& sum, Landing into,
                                     unsigned parts)
{
    CChunkBlockPlacer* placer = into == Landing::kPlaced ? m_placer : nullptr;
    platform::File& raw = *file.GetFile();
    const std::int64_t start = raw.Tell();
    if (start < 0)
        return false;
    // Each part a whole number of pieces, so that every piece but the last
    // is a multiple of 4 bytes long, as a placer expects.
    const std::size_t pieces = (n + kReadPiece - 1) / kReadPiece;
    const std::size_t partBytes = (pieces + parts - 1) / parts * kReadPiece;
    std::atomic<bool> whole{true};
    const bool fresh = into != Landing::kOwn && m_placer->PlacedMemoryIsFresh(m_tag);
    std::vector<std::uint32_t> sums(parts, 0);
    auto readPart = [&](unsigned part) {
        const std::size_t first = std::min(n, part * partBytes);
        const std::size_t end = std::min(n, first + partBytes);
        std::uint32_t partSum = 0;
        const CPieceLanding landing(to, fresh, std::min(kReadPiece, end - first));
        for (std::size_t at = first; at < end && whole.load(std::memory_order_relaxed); at += kReadPiece) {
            const std::size_t piece = std::min(kReadPiece, end - at);
            if (raw.ReadAt(landing.Into(at), piece, start + static_cast<std::int64_t>(at)) != piece) {
                whole = false;
                break;
            }
            partSum += landing.Land(at, piece);
            if (placer)
                placer->BlockPieceRead(m_tag, landing.Into(at), piece);
        }
        sums[part] = partSum;
    };
    std::vector<std::thread> readers;
    readers.reserve(parts - 1);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            readers.emplace_back(readPart, part);
        } catch (const std::system_error&) {
            readPart(part); // no thread to be had: this one reads it
        }
    }
    readPart(0);
    for (std::thread& reader : readers)
        reader.join();
    for (std::uint32_t partSum : sums)
        sum += partSum;
    // The position moves past the payload, or to the end of a file that
    // ends inside it, as a read in one go leaves it.
    if (!whole) {
        raw.Seek(0, 2);
        return false;
    }
    return raw.Seek(start + static_cast<std::int64_t>(n), 0);
}

bool CChunkRecord::ReadPlaced(CDiskFile& file, std::uint32_t& sum, bool& failed)
{
    failed = false;
    if (!PlacerAsked(m_tag))
        return false;
    const std::int64_t countAt = m_placer->BlockCountOffset(m_tag);
    if (countAt < 0 || static_cast<std::uint64_t>(countAt) + 4 > m_length ||
        static_cast<std::size_t>(countAt) + 4 > kMaxPlacedPrefix)
        return false;
    const std::size_t head = static_cast<std::size_t>(countAt) + 4;
    std::uint8_t prefix[kMaxPlacedPrefix];
    auto fail = [&] {
        failed = true;
        DropPlaced();
        FailRead(m_offset, "file ends inside the payload");
        return true;
    };
    if (!ReadSummed(file, prefix, head, sum))
        return fail();
    const auto count = static_cast<std::int32_t>(LoadLE32(prefix + countAt));
    std::uint8_t* target = nullptr;
    if (count > 0 && static_cast<std::size_t>(count) <= m_length - head)
        target = m_placer->PlaceBlock(m_tag, prefix, static_cast<std::size_t>(countAt),
                                      static_cast<std::size_t>(count));
    const std::size_t block = target ? static_cast<std::size_t>(count) : 0;
    std::size_t own = head; // bytes of the payload in m_read so far
    std::uint8_t followingCount[4];
    std::uint8_t* following = nullptr;
    if (target) {
        m_placedBlocks[0] = {target, head, block};
        m_placedCount = 1;
        if (!ReadSummed(file, target, block, sum, Landing::kPlaced))
            return fail();
        following = PlaceFollowing(file, m_length - head - block, followingCount, sum, failed);
        if (failed)
            return fail();
        if (m_length - head - block >= 4)
            own += 4;
    }
    const std::size_t followingBytes = following ? m_placedBlocks[1].bytes : 0;
    ReserveRead(m_length - block - followingBytes);
    m_data = m_read.get();
    std::memcpy(m_read.get(), prefix, head);
    if (own > head)
        std::memcpy(m_read.get() + head, followingCount, 4);
    if (following && !ReadSummed(file, following, followingBytes, sum, Landing::kPlacedUnseen))
        return fail();
    if (!ReadSummed(file, m_read.get() + own, m_length - block - followingBytes - own, sum))
        return fail();
    return true;
}

std::uint8_t* CChunkRecord::PlaceFollowing(CDiskFile& file, std::size_t rest, std::uint8_t (&count)[4],
                                           std::uint32_t& sum, bool& failed)
{
    if (rest < 4)
        return nullptr;
    if (!ReadSummed(file, count, 4, sum)) {
        failed = true;
        return nullptr;
    }
    const auto bytes = static_cast<std::int32_t>(LoadLE32(count));
    if (bytes <= 0 || static_cast<std::size_t>(bytes) > rest - 4)
        return nullptr;
    std::uint8_t* memory = m_placer->PlaceFollowingBlock(m_tag, static_cast<std::size_t>(bytes));
    if (memory) {
        const PlacedBlock& first = m_placedBlocks[0];
        m_placedBlocks[1] = {memory, first.at + first.bytes + 4, static_cast<std::size_t>(bytes)};
        m_placedCount = 2;
    }
    return memory;
}

void CChunkRecord::DropPlaced()
{
    if (m_placedCount > 0)
        m_placer->BlockRefused(m_tag);
    m_placedCount = 0;
}

void CChunkRecord::Unplace() const
{
    if (m_placedCount == 0)
        return;
    auto whole = std::make_unique_for_overwrite<std::uint8_t[]>(m_readLength);
    // The record's own bytes around the blocks, the blocks in their places.
    std::size_t at = 0, own = 0;
    for (std::size_t i = 0; i < m_placedCount; ++i) {
        const PlacedBlock& placed = m_placedBlocks[i];
        std::memcpy(whole.get() + at, m_read.get() + own, placed.at - at);
        own += placed.at - at;
        std::memcpy(whole.get() + placed.at, placed.memory, placed.bytes);
        at = placed.at + placed.bytes;
    }
    std::memcpy(whole.get() + at, m_read.get() + own, m_readLength - at);
    // Texts handed out from the old buffer stay valid until the next Read.
    m_retired = std::move(m_read);
    m_read = std::move(whole);
    m_data = m_read.get();
    m_readCapacity = m_readLength;
    m_placedCount = 0;
}

const std::uint8_t* CChunkRecord::GetReadData() const
{
    Unplace();
    return m_readLength ? m_data : nullptr;
}

std::uint32_t CChunkRecord::Read(CDiskFile& file)
{
    StartRead();
    // Most records are small and lie whole in the file's buffer: they are
    // taken from there, summed where they lie and, read in place, not even
    // copied.
    platform::File& raw = *file.GetFile();
    std::size_t available = 0;
    const std::uint8_t* at = file.IsReading() ? raw.PeekBuffered(available) : nullptr;
    if (!at || available < kHeaderSize)
        return ReadFromFile(file);
    const std::uint32_t length = LoadLE32(at + 4);
    const std::uint32_t tag = LoadLE32(at);
    if (length > available - kHeaderSize || PlacerWants(tag))
        return ReadFromFile(file);
    m_offset = raw.Tell();
    m_tag = tag;
    m_length = length;
    m_byteSum = LoadLE32(at + 8);
    raw.ConsumeBuffered(kHeaderSize + length);
    if (length == 0)
        return tag;
    const std::uint8_t* payload = at + kHeaderSize;
    if (m_inPlace) {
        // One value (an id, an offset) is the most common payload of all.
        const std::uint32_t sum = length == 4 ? ByteSumOfWord(LoadLE32(payload)) : ByteSum(payload, length);
        if (sum != m_byteSum)
            return FailRead(m_offset, "byte sum does not match");
        m_data = payload;
    } else {
        ReserveRead(std::max<std::size_t>(length, 2048));
        if (CopyAndByteSum(m_read.get(), payload, length) != m_byteSum)
            return FailRead(m_offset, "byte sum does not match");
        m_data = m_read.get();
    }
    m_readLength = length;
    return tag;
}

std::uint32_t CChunkRecord::ReadFromFile(CDiskFile& file)
{
    ReserveRead(2048);
    std::int64_t offset = file.Tell();
    m_offset = offset;
    std::uint8_t header[kHeaderSize];
    if (!file.Read(header, kHeaderSize)) {
        // The file ends inside the header: nothing more to read. Ending
        // exactly between records is how some readers find the end.
        m_tag = m_length = m_byteSum = 0;
        if (file.Tell() != offset)
            FailRead(offset, "file ends inside the header");
        return 0;
    }
    m_tag = LoadLE32(header);
    m_length = LoadLE32(header + 4);
    m_byteSum = LoadLE32(header + 8);
    if (m_length == 0)
        return m_tag;

    if (m_length > kUncheckedLength) {
        // A length from a damaged file must not size an allocation beyond
        // what the file can still deliver.
        std::int64_t pos = file.Tell();
        std::int64_t size = file.GetSize();
        if (pos < 0 || size < pos || static_cast<std::int64_t>(m_length) > size - pos)
            return FailRead(offset, "length runs past the end of the file");
    }
    std::uint32_t sum = 0;
    bool failed = false;
    if (!ReadPlaced(file, sum, failed)) {
        ReserveRead(m_length);
        m_data = m_read.get();
        if (!ReadSummed(file, m_read.get(), m_length, sum))
            return FailRead(offset, "file ends inside the payload");
    } else if (failed) {
        return 0;
    }
    if (sum != m_byteSum) {
        DropPlaced();
        return FailRead(offset, "byte sum does not match");
    }
    m_readLength = m_length;
    return m_tag;
}

std::uint32_t CChunkRecord::ReadFromBytes(const std::uint8_t* bytes, std::size_t size, std::size_t& offset)
{
    // A block placed by an earlier Read is no part of this record.
    StartRead();
    m_offset = static_cast<std::int64_t>(offset);
    m_tag = m_length = m_byteSum = 0;
    if (offset >= size)
        return 0;
    const std::int64_t start = m_offset;
    if (size - offset < kHeaderSize) {
        offset = size;
        return FailRead(start, "bytes end inside the header");
    }
    const std::uint8_t* header = bytes + offset;
    m_tag = LoadLE32(header);
    m_length = LoadLE32(header + 4);
    m_byteSum = LoadLE32(header + 8);
    offset += kHeaderSize;
    if (m_length > size - offset) {
        offset = size;
        return FailRead(start, "length runs past the end of the bytes");
    }
    if (m_length > 0) {
        ReserveRead(m_length);
        m_data = m_read.get();
        const std::uint32_t sum = CopyAndByteSum(m_read.get(), bytes + offset, m_length);
        offset += m_length;
        if (sum != m_byteSum) {
            offset = size;
            return FailRead(start, "byte sum does not match");
        }
        m_readLength = m_length;
    }
    return m_tag;
}

const std::uint8_t* CChunkRecord::TakeSlow(std::size_t size)
{
    if (size > m_readLength - m_cursor) {
        m_cursor = m_readLength;
        m_readPastEnd = true;
        return nullptr;
    }
    const std::size_t at = m_cursor;
    m_cursor += size;
    if (m_placedCount > 0) {
        // Bytes of placed blocks before `at`, which m_read does not hold.
        std::size_t placedBefore = 0;
        for (std::size_t i = 0; i < m_placedCount; ++i) {
            const PlacedBlock& placed = m_placedBlocks[i];
            if (at == placed.at && size == placed.bytes)
                return placed.memory;
            if (at + size <= placed.at)
                return m_read.get() + (at - placedBefore);
            if (at < placed.at + placed.bytes)
                break; // a value across a block's edge
            placedBefore += placed.bytes;
            if (i + 1 == m_placedCount)
                return m_read.get() + (at - placedBefore);
        }
        Unplace(); // one run of bytes again
    }
    return m_data + at;
}

bool CChunkRecord::GetBytes(void* buffer, std::size_t capacity)
{
    std::int32_t n = GetInt();
    if (m_readPastEnd)
        return false;
    if (n < 0) {
        Take(GetRemaining() + 1); // a negative count is damage: nothing after it is trustworthy
        return false;
    }
    const std::uint8_t* p = Take(static_cast<std::size_t>(n));
    if (!p || static_cast<std::size_t>(n) > capacity)
        return false;
    if (n > 0)
        std::memcpy(buffer, p, static_cast<std::size_t>(n));
    return true;
}

const std::uint8_t* CChunkRecord::GetBytesInPlace(std::size_t& n)
{
    n = 0;
    const std::int32_t count = GetInt();
    if (m_readPastEnd)
        return nullptr;
    if (count < 0) {
        Take(GetRemaining() + 1);
        return nullptr;
    }
    const std::uint8_t* p = Take(static_cast<std::size_t>(count));
    if (p)
        n = static_cast<std::size_t>(count);
    return p;
}

const char* CChunkRecord::GetCString()
{
    std::int32_t n = GetInt();
    if (m_readPastEnd || n < 0) {
        Take(GetRemaining() + 1);
        return kEmptyText;
    }
    const std::uint8_t* p = Take(static_cast<std::size_t>(n) + 1);
    if (!p)
        return kEmptyText;
    if (p[n] != 0) {
        // Without its terminator the text would run on into the next values.
        Take(GetRemaining() + 1);
        return kEmptyText;
    }
    return reinterpret_cast<const char*>(p);
}

const char16_t* CChunkRecord::GetWCString()
{
    std::int32_t n = GetInt();
    if (m_readPastEnd || n < 0) {
        Take(GetRemaining() + 1);
        return kEmptyWideText;
    }
    std::size_t units = static_cast<std::size_t>(n);
    if (units + 1 > GetRemaining() / 2) {
        Take(GetRemaining() + 1);
        return kEmptyWideText;
    }
    const std::uint8_t* p = Take((units + 1) * 2);
    if (p[2 * units] != 0 || p[2 * units + 1] != 0) {
        Take(GetRemaining() + 1);
        return kEmptyWideText;
    }
    std::u16string& text = m_wideStrings.emplace_back(units, u'\0');
    LoadUtf16LE(p, units, text.data());
    return text.c_str();
}
