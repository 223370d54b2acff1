#pragma once
// CVDisk: a small record store in two files. The index (".vdix") lists the
// records; the sector file (".vdsd") holds their data in chains of fixed-size
// sectors of 32804 bytes (a 36-byte header and 32768 payload bytes).
//
// Crash safety: a sector that the index on disk may still point at is never
// overwritten. Sectors given up by a rewrite or a delete wait on a pending
// list until an index without them has been written; only then are they
// zeroed and handed out again. The index itself is replaced atomically.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAppLog;
namespace platform {
class File;
}

// One record of the index, the same 72 bytes in memory and on disk.
struct VDiskEntry {
    std::uint32_t entryIndex; // unique number; also written into every sector of the chain
    std::uint32_t id;         // id 0 with sub-id 0 marks a free slot
    std::uint32_t subId;
    std::uint32_t firstSector; // unused when size is 0: an empty record has no chain
    std::uint64_t size;
    std::uint64_t version; // 0: none
    std::int64_t time;     // last write, seconds since 1970-01-01 UTC
    std::uint8_t reserved[32];
};
static_assert(sizeof(VDiskEntry) == 72, "VDiskEntry is a file record");

// Header at the start of every sector.
struct VDiskSectorHeader {
    std::uint32_t next;  // next sector of the chain; 0 in the last one
    std::uint32_t used;  // payload bytes that belong to the record
    std::uint32_t owner; // entry index of the owning record
    std::uint32_t reserved0;
    std::uint32_t byteSum; // sum of all 32768 payload bytes
    std::uint32_t reserved1[4];
};
static_assert(sizeof(VDiskSectorHeader) == 36, "VDiskSectorHeader is a file record");

class CVDisk {
public:
    static constexpr std::uint32_t kSectorSize = 32804;
    static constexpr std::uint32_t kPayloadSize = 32768;
    static constexpr std::uint32_t kHeaderSize = 36;
    // Adjacent sectors of a chain are written and read this many at a time:
    // large writes keep the file in large pieces, while reads are cut
    // smaller so that each piece is summed while it is still in the cache.
    static constexpr std::uint32_t kWriteRunSectors = 32;
    static constexpr std::uint32_t kReadRunSectors = 8;

    // Index record tags.
    static constexpr std::uint32_t kTagNextIndex = 0x1F00;
    static constexpr std::uint32_t kTagEntry = 0x1000;
    static constexpr std::uint32_t kTagFreeSector = 0x1100;
    static constexpr std::uint32_t kTagEnd = 0x1FFF;

    CVDisk();
    ~CVDisk();
    CVDisk(const CVDisk&) = delete;
    CVDisk& operator=(const CVDisk&) = delete;

    // False when the index is missing or damaged; the store is still usable
    // for writing afterwards (it starts empty, or with what was read).
    bool Open(const std::u16string& basePath, CAppLog* log);

    std::size_t GetEntryCount() const { return m_entries.size(); }
    const VDiskEntry& GetEntry(std::size_t n) const { return m_entries[n]; }
    const VDiskEntry* FindEntry(std::uint32_t id, std::uint32_t subId) const;

    bool LoadData(std::uint32_t id, std::uint32_t subId, void* buffer, std::uint64_t bufferSize);
    bool LoadDataVector(std::uint32_t id, std::uint32_t subId, std::vector<std::uint8_t>& out);
    bool SaveData(std::uint32_t id, std::uint32_t subId, const void* data, std::uint64_t size, std::uint64_t version,
                  CAppLog* log);
    bool DeleteData(std::uint32_t id, std::uint32_t subId);

    // Write the index when it changed. False when it could not be written; the
    // store then stays marked changed so a later Flush or Close tries again.
    bool Flush(CAppLog* log);
    // Flush, then drop the sector buffer and the free lists. Entries stay
    // readable through GetEntry; data access needs a new Open.
    bool Close(CAppLog* log);

    // Walk a record's chain; false on any sign of damage.
    bool ReadChain(std::uint32_t firstSector, std::uint32_t owner, std::uint8_t* out, std::uint64_t size);

    // For a caller that reads many records in a row (a library load): while
    // one of these lives, ReadChain keeps the run of sectors it last read
    // into its buffer and the sector count, so that records lying one after
    // the other cost a read of the file per run instead of several calls
    // each. Writes still forget both at once; outside of it every chain is
    // read from the file as it is.
    class BulkRead {
    public:
        explicit BulkRead(CVDisk& store) : m_store(store)
        {
            if (m_store.m_bulkReads++ == 0)
                m_store.DropReadAhead();
        }
        ~BulkRead()
        {
            if (--m_store.m_bulkReads == 0)
                m_store.DropReadAhead();
        }
        BulkRead(const BulkRead&) = delete;
        BulkRead& operator=(const BulkRead&) = delete;

    private:
        CVDisk& m_store;
    };

    const std::u16string& GetIndexPath() const { return m_indexPath; }
    const std::u16string& GetSectorPath() const { return m_sectorPath; }
    const std::vector<std::uint32_t>& GetFreeSectors() const { return m_freeSectors; }
    const std::vector<std::uint32_t>& GetPendingSectors() const { return m_pendingSectors; }
    std::uint32_t GetNextEntryIndex() const { return m_nextEntryIndex; }
    bool IsChanged() const { return m_changed; }

    // Test seam: called before every write to the store's files. Returning
    // false makes that write fail as a full or broken disk would.
    using WriteProbe = std::function<bool()>;
    void SetWriteProbe(WriteProbe probe) { m_writeProbe = std::move(probe); }

private:
    bool read_index(CAppLog* log);
    bool write_index(CAppLog* log);
    bool write_sector(std::uint32_t entryIndex, const std::uint8_t* data, std::uint64_t size, std::uint32_t& first,
                      CAppLog* log);
    // Collect the sectors of a chain without changing anything; false when the
    // chain is damaged (the sectors collected up to the damage are kept).
    bool CollectChain(std::uint32_t firstSector, std::uint32_t owner, std::uint64_t size,
                      std::vector<std::uint32_t>& sectors);
    // Put a chain on the pending list, where it waits for the next index write.
    bool FreeChain(const VDiskEntry& entry);
    // ReadChain once; useKnown lets it take sectors read ahead and the
    // sector count from earlier reads, and usedKnown tells whether it did.
    bool ReadChainFrom(std::uint32_t firstSector, std::uint32_t owner, std::uint8_t* out, std::uint64_t size,
                       bool useKnown, bool& usedKnown);
    // Forgets the sectors read ahead and the sector count: after every write.
    void DropReadAhead();
    std::uint64_t SectorCount();
    std::uint8_t* RunBuffer();
    platform::File* Reader();
    bool ProbeWrite();
    void ReleasePending();

    std::u16string m_basePath;
    std::uint32_t m_nextEntryIndex = 1;
    std::u16string m_indexPath;
    std::u16string m_sectorPath;
    std::vector<VDiskEntry> m_entries;
    std::vector<std::uint32_t> m_freeSectors;    // ascending, safe to overwrite
    std::vector<std::uint32_t> m_pendingSectors; // given up since the last index write
    bool m_changed = false;
    bool m_open = false;
    std::unique_ptr<std::uint8_t[]> m_runBuffer; // a run of adjacent sectors
    // Kept open between chain reads: loading a library reads thousands of
    // records in a row. Every read names its offset (one call, no seek), so
    // writes in between are seen. During a bulk read the run last read into the run buffer
    // (m_aheadCount sectors from m_aheadStart) and the sector count stay
    // known until the store writes; a chain that does not read whole from
    // them is read again from the file.
    std::unique_ptr<platform::File> m_reader;
    int m_bulkReads = 0;
    std::uint64_t m_aheadStart = 0, m_aheadCount = 0;
    std::int64_t m_knownSectorCount = -1;
    WriteProbe m_writeProbe;
};
