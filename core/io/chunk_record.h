#pragma once
// The tagged chunk record, the unit of the layout, train and brush files:
//   tag (int32) | payload length (uint32) | byte sum (uint32) | payload
// little-endian, the byte sum being the sum of the unsigned payload bytes
// modulo 2^32. One object builds a record and writes it with one write, or
// reads one record and hands its values out in order with a cursor.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/encoding/byte_order.h"

class CDiskFile;

// Large counted blocks straight to their place. A reader that keeps a
// record's big block (a grid of values) in memory of its own hands the
// record a placer; Read then moves that block from the file into the
// placer's memory instead of into the record, saving a copy of the whole
// block. Everything else about the record stays as it was: the byte sum is
// checked before Read returns, the getters hand out the same values, and
// GetBytesInPlace hands out the placed memory for the block.
class CChunkBlockPlacer {
public:
    virtual ~CChunkBlockPlacer() = default;
    // The payload offset of the int32 count of the block a record of `tag`
    // carries, or -1 when the record is read as a whole.
    virtual std::int64_t BlockCountOffset(std::uint32_t tag) const = 0;
    // Memory for that block of `count` bytes, the payload before its count
    // being `prefix` (`prefixBytes` long); null to leave the block in the
    // record.
    virtual std::uint8_t* PlaceBlock(std::uint32_t tag, const std::uint8_t* prefix, std::size_t prefixBytes,
                                     std::size_t count) = 0;
    // Each piece of the placed block as it arrives (each a multiple of 4
    // bytes long but the last), for a placer that checks values while they
    // are still in the cache. Pieces of a small block follow each other from
    // its start; those of a large one come in any order, from several
    // threads at once.
    virtual void BlockPieceRead(std::uint32_t tag, const std::uint8_t* piece, std::size_t bytes) = 0;
    // True when the memory PlaceBlock handed out is all zero bytes that have
    // not been touched since they were mapped: the reader then leaves its
    // pages of zeros alone, as a first touch of a fresh page can cost more
    // than copying it. BlockPieceRead is then handed each piece in a buffer
    // of the reader's, where it was summed.
    virtual bool PlacedMemoryIsFresh(std::uint32_t) const { return false; }
    // Memory for a second counted block of `count` bytes that follows the
    // placed one directly (its int32 count right after the placed block's
    // last byte), as a record of two grids has it; null, as by default, to
    // leave it in the record. Asked only once the first block is read. Its
    // pieces are not handed to BlockPieceRead; PlacedMemoryIsFresh speaks
    // for it as well.
    virtual std::uint8_t* PlaceFollowingBlock(std::uint32_t, std::size_t) { return nullptr; }
    // The record turned out damaged (or cut) after its block was placed:
    // the placed memory (both blocks) holds nothing to keep.
    virtual void BlockRefused(std::uint32_t tag) = 0;
};

class CChunkRecord {
public:
    CChunkRecord();
    ~CChunkRecord();
    CChunkRecord(const CChunkRecord&) = delete;
    CChunkRecord& operator=(const CChunkRecord&) = delete;

    // [SECTION] Building and writing

    // Starts a record: sets the tag and empties the payload.
    void Begin(std::uint32_t tag);
    // The fixed-size values are inline and add to the record's byte sum as
    // they are put, so a list of small records costs no second pass.
    void PutBool(bool value) { PutInt(value ? 1 : 0); }
    void PutInt(std::int32_t value) { AppendWord(static_cast<std::uint32_t>(value)); }
    void PutFloat(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        AppendWord(bits);
    }
    void PutDouble(double value) { PutInt64Ref(value); }
    void PutInt64(std::int64_t value) { AppendDoubleWord(static_cast<std::uint64_t>(value)); }
    // Any 8-byte value (integer or double) as stored.
    template <typename T>
    requires(sizeof(T) == 8 && std::is_trivially_copyable_v<T>) void PutInt64Ref(const T& value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        AppendDoubleWord(bits);
    }
    void PutVector(double x, double y, double z)
    {
        PutDouble(x);
        PutDouble(y);
        PutDouble(z);
    }
    void PutVector(const double* xyz) { PutVector(xyz[0], xyz[1], xyz[2]); }
    // int32 n, then the n bytes.
    void PutBytes(const void* data, std::int32_t n);
    // The same bytes on disk, but left where they are until Write: for large
    // blocks (a grid of values) that would otherwise be copied into the
    // record first. The caller keeps them alive and unchanged until then.
    void PutBytesByReference(const void* data, std::int32_t n);
    // int32 length, the bytes, a NUL byte.
    void PutCString(const char* text);
    void PutString(const std::string& text);
    // int32 length in units, the UTF-16LE units, a NUL unit.
    void PutWCString(const char16_t* text);
    void PutWString(const std::u16string& text);
    // int32 n, then the text's first n bytes zero-padded; nothing when n > 255.
    void PutFixedString(const char* text, std::int32_t n);
    // int32 2n, then the text's first n units zero-padded; nothing when n > 255.
    void PutFixedWString(const char16_t* text, std::int32_t n);

    // Writes header and payload with one write. The payload length, or -1
    // when the file did not take the whole record. While gathering for this
    // file the record joins the gathered ones instead (-1 once a write of
    // gathered records failed).
    std::int32_t Write(CDiskFile& file);

    // Gathering, for a writer of many small records (a list of wires or
    // labels): records written to `file` collect in this record's buffer and
    // leave in writes of at least kGatherBytes, byte for byte what a write per
    // record gives. A record written to another file first sends what was
    // gathered on its way. EndGathering writes the rest; records still
    // gathered when the record is destroyed are lost, so every gathering ends
    // with it.
    static constexpr std::size_t kGatherBytes = 64 * 1024;
    void BeginGathering(CDiskFile& file);
    // Writes what is gathered and stops gathering: false when any write of
    // gathered records failed.
    bool EndGathering();

    // [SECTION] Reading

    // Reads one record at the file's position: its tag, or 0 when the record
    // is damaged (byte sum mismatch) or the file ends inside it.
    std::uint32_t Read(CDiskFile& file);
    // Records read from here on that lie whole in the file's read buffer stay
    // there instead of being copied into the record: their payload, and what
    // the getters hand out of it, is then valid only until the next call on
    // the file (as well as until the next Read). For a reader that reads
    // nothing else from the file while it takes a record's values, such as
    // the layout reader with its thousands of small records.
    void SetReadInPlace(bool inPlace) { m_inPlace = inPlace; }
    // The same from bytes kept as they stood in a file (records read and
    // stored by an owner that does not take them itself): reads the record
    // at `offset` and moves `offset` past it. 0 at the end of the bytes and
    // for a damaged record, which also moves `offset` to the end.
    std::uint32_t ReadFromBytes(const std::uint8_t* bytes, std::size_t size, std::size_t& offset);
    // The placer asked by the next reads (null: none); not owned. Only
    // records whose tag lies in [firstTag, lastTag] ask it, so a reader whose
    // placer takes one kind of block spares every other record the question.
    void SetBlockPlacer(CChunkBlockPlacer* placer, std::uint32_t firstTag = 0, std::uint32_t lastTag = 0xFFFFFFFFu)
    {
        m_placer = placer;
        m_placerFirstTag = firstTag;
        m_placerLastTag = lastTag;
    }

    // Getters take the value at the cursor and move past it. A getter that
    // would read past the payload gives 0 / false / an empty text, moves the
    // cursor to the end and marks the record (IsReadPastEnd).
    // The fixed-size getters are inline: readers of many small records
    // (wires, labels) take a few values from each.
    bool GetBool() { return GetInt() != 0; }
    std::int32_t GetInt()
    {
        const std::uint8_t* p = Take(4);
        return p ? static_cast<std::int32_t>(LoadLE32(p)) : 0;
    }
    float GetFloat()
    {
        const std::uint32_t bits = static_cast<std::uint32_t>(GetInt());
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    double GetDouble()
    {
        const std::uint64_t bits = static_cast<std::uint64_t>(GetInt64());
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    std::int64_t GetInt64()
    {
        const std::uint8_t* p = Take(8);
        return p ? static_cast<std::int64_t>(LoadLE64(p)) : 0;
    }
    // A copy kept in the record, valid until the next call.
    const std::int64_t& GetInt64Ref()
    {
        m_int64Holder = GetInt64();
        return m_int64Holder;
    }
    const double (&GetVector())[3]
    {
        for (double& v : m_vectorHolder)
            v = GetDouble();
        return m_vectorHolder;
    }
    // int32 n and n bytes: copied when n <= capacity (true), skipped when
    // larger (false).
    bool GetBytes(void* buffer, std::size_t capacity);
    // int32 n and n bytes, left where they are: the bytes (valid until the
    // next Read) and n, or null (n = 0) when the count is negative or runs
    // past the payload. For readers that check or convert a large block as
    // they move it to its place, instead of copying it first.
    const std::uint8_t* GetBytesInPlace(std::size_t& n);
    // The string at the cursor, valid until the next Read or the record's end.
    const char* GetCString();
    const char16_t* GetWCString();

    // True once a getter asked for more than the payload holds: the values
    // taken from then on are not the writer's.
    bool IsReadPastEnd() const { return m_readPastEnd; }
    // Bytes of the payload not yet taken.
    std::size_t GetRemaining() const { return m_readLength - m_cursor; }

    // The payload of the last record read (GetLength() bytes; null when
    // empty) and where its header began in the file, for readers that keep a
    // record as it stands or name it in a log line.
    const std::uint8_t* GetReadData() const;
    std::int64_t GetOffset() const { return m_offset; }

    std::uint32_t GetTag() const { return m_tag; }
    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetByteSum() const { return m_byteSum; }
    // The payload being built (without the header), for a record without
    // bytes put by reference.
    const std::uint8_t* GetWriteData() const { return m_out.get() + m_recordAt + kHeaderSize; }
    std::size_t GetWriteSize() const { return m_outSize - m_recordAt - kHeaderSize; }

private:
    static constexpr std::size_t kHeaderSize = 12;

    // Room for `size` more bytes at the end of the output.
    std::uint8_t* Room(std::size_t size)
    {
        if (size > m_outCapacity - m_outSize)
            Grow(size);
        return m_out.get() + m_outSize;
    }
    void Grow(std::size_t size);
    // Copies the bytes in and adds them to the byte sum.
    void Append(const void* data, std::size_t size);
    void AppendWord(std::uint32_t value)
    {
        StoreLE32(Room(4), value);
        m_outSize += 4;
        m_sum += (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) + (value >> 24);
    }
    void AppendDoubleWord(std::uint64_t value)
    {
        StoreLE64(Room(8), value);
        m_outSize += 8;
        // Byte pairs added in 16-bit lanes, the lanes gathered by one
        // multiplication.
        const std::uint64_t pairs = (value & 0x00FF00FF00FF00FFull) + ((value >> 8) & 0x00FF00FF00FF00FFull);
        m_sum += static_cast<std::uint32_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    // Writes the output from `from` to its end, the referenced blocks in
    // their places.
    bool WriteOut(CDiskFile& file, std::size_t from);
    // The next `size` payload bytes, or null past the end (see the getters).
    const std::uint8_t* Take(std::size_t size)
    {
        if (m_placedCount == 0 && size <= m_readLength - m_cursor) {
            const std::uint8_t* p = m_data + m_cursor;
            m_cursor += size;
            return p;
        }
        return TakeSlow(size);
    }
    const std::uint8_t* TakeSlow(std::size_t size);
    void ReserveRead(std::size_t size);
    // Forgets the record read last, before the next is read.
    void StartRead()
    {
        m_placedCount = 0;
        if (m_retired)
            m_retired.reset();
        m_readLength = 0;
        m_cursor = 0;
        m_readPastEnd = false;
        if (!m_wideStrings.empty())
            m_wideStrings.clear();
    }
    // A placer is set and records of `tag` ask it.
    bool PlacerAsked(std::uint32_t tag) const { return m_placer && tag >= m_placerFirstTag && tag <= m_placerLastTag; }
    // ... and it places their blocks.
    bool PlacerWants(std::uint32_t tag) const { return PlacerAsked(tag) && m_placer->BlockCountOffset(tag) >= 0; }
    // Read for a record that does not lie whole in the file's buffer, or
    // whose block a placer takes.
    std::uint32_t ReadFromFile(CDiskFile& file);
    // Logs why the record at `offset` is refused; returns tag 0.
    std::uint32_t FailRead(std::int64_t offset, const char* what);
    // How the bytes ReadSummed reads reach a placer's memory.
    enum class Landing {
        kOwn,          // the record's own memory
        kPlaced,       // a placed block: its pieces go to BlockPieceRead
        kPlacedUnseen, // a following block: they do not
    };
    // Reads `n` payload bytes into `to`, adding their byte sum to `sum`.
    // Into placed memory the placer decides how they land and sees each
    // piece of a placed block after it is summed.
    bool ReadSummed(CDiskFile& file, std::uint8_t* to, std::size_t n, std::uint32_t& sum,
                    Landing landing = Landing::kOwn);
    // ReadSummed of a large payload by `parts` threads, each reading its own
    // run of pieces at their places in the file.
    bool ReadSummedInParts(CDiskFile& file, std::uint8_t* to, std::size_t n, std::uint32_t& sum, Landing landing,
                           unsigned parts);
    // Reads the payload of the current header with its block placed, or
    // reports that the placer did not take it (false, file untouched).
    bool ReadPlaced(CDiskFile& file, std::uint32_t& sum, bool& failed);
    // After the placed block: the count of a following block (read into
    // `count`, summed) and that block's memory from the placer, or null.
    std::uint8_t* PlaceFollowing(CDiskFile& file, std::size_t rest, std::uint8_t (&count)[4], std::uint32_t& sum,
                                 bool& failed);
    // Puts a placed block back into the record's own buffer, so the payload
    // is one run of bytes again.
    void Unplace() const;
    // Forgets a placed block, telling the placer its memory holds nothing.
    void DropPlaced();

    // The output: the gathered records (m_gathered bytes), then the record
    // being built, its header space first (at m_recordAt) so header and
    // payload leave in one write.
    std::unique_ptr<std::uint8_t[]> m_out;
    std::size_t m_outCapacity = 0;
    std::size_t m_outSize = 0;
    std::size_t m_recordAt = 0;
    std::size_t m_gathered = 0;
    CDiskFile* m_gatherFile = nullptr;
    bool m_gatherFailed = false;
    // The byte sum of the payload put so far, referenced blocks included.
    std::uint32_t m_sum = 0;
    std::size_t m_referencedBytes = 0;
    // Bytes put by reference: they follow the first `at` bytes of m_out.
    struct Reference {
        std::size_t at;
        const std::uint8_t* data;
        std::size_t size;
    };
    std::vector<Reference> m_references;
    // The payload read. With placed blocks it holds the bytes around them,
    // and the blocks stand in m_placedBlocks.
    mutable std::unique_ptr<std::uint8_t[]> m_read;
    mutable std::size_t m_readCapacity = 0;
    // The payload of the record read: m_read's memory, or the file's buffer
    // for a record read in place.
    mutable const std::uint8_t* m_data = nullptr;
    bool m_inPlace = false;
    CChunkBlockPlacer* m_placer = nullptr;
    std::uint32_t m_placerFirstTag = 0;
    std::uint32_t m_placerLastTag = 0xFFFFFFFFu;
    // The placed blocks in payload order; m_read holds the bytes around them.
    struct PlacedBlock {
        const std::uint8_t* memory = nullptr;
        std::size_t at = 0; // payload offset of the block
        std::size_t bytes = 0;
    };
    static constexpr std::size_t kMaxPlacedBlocks = 2;
    mutable PlacedBlock m_placedBlocks[kMaxPlacedBlocks];
    mutable std::size_t m_placedCount = 0;
    mutable std::unique_ptr<std::uint8_t[]> m_retired;
    std::size_t m_readLength = 0;
    std::size_t m_cursor = 0;
    bool m_readPastEnd = false;
    std::uint32_t m_tag = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_byteSum = 0;
    std::int64_t m_offset = 0;
    std::int64_t m_int64Holder = 0;
    double m_vectorHolder[3] = {};
    // Wide strings handed out, copied so they are aligned for char16_t.
    std::deque<std::u16string> m_wideStrings;
};
