#include "core/store/sector_store.h"

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "core/io/std_file.h"
#include "core/math/byte_sum.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/file.h"
#include "platform/system/clock.h"
#include "platform/system/large_block.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

template <class... Args>
void LogLine(CAppLog* log, const char* format, Args... args)
{
    if (log)
        log->Print(format, args...);
}

VDiskSectorHeader ParseHeader(const std::uint8_t* p)
{
    VDiskSectorHeader h;
    std::memcpy(&h, p, sizeof h);
    return h;
}

// From this size on, fresh room for the entries has its pages put in with
// one request; below it the faults cost less than the request.
constexpr std::size_t kPagesAtOnce = 64 * 1024;

bool IsFreeSlot(const VDiskEntry& e)
{
    return e.id == 0 && e.subId == 0;
}

} // namespace

CVDisk::CVDisk() = default;

CVDisk::~CVDisk()
{
    if (m_changed)
        Flush(nullptr);
}

bool CVDisk::Open(const std::u16string& basePath, CAppLog* log)
{
    m_entries.clear();
    m_freeSectors.clear();
    m_pendingSectors.clear();
    m_entries.reserve(4000);
    m_nextEntryIndex = 1;
    m_changed = false;
    m_basePath = basePath;
    m_indexPath = basePath + u".vdix";
    m_sectorPath = basePath + u".vdsd";
    m_reader.reset();
    DropReadAhead();
    m_open = true;
    return read_index(log);
}

const VDiskEntry* CVDisk::FindEntry(std::uint32_t id, std::uint32_t subId) const
{
    if (id == 0 && subId == 0)
        return nullptr; // that key marks free slots, which hold no record
    for (const VDiskEntry& e : m_entries)
        if (e.id == id && e.subId == subId)
            return &e;
    return nullptr;
}

bool CVDisk::LoadData(std::uint32_t id, std::uint32_t subId, void* buffer, std::uint64_t bufferSize)
{
    const VDiskEntry* e = FindEntry(id, subId);
    if (!e || bufferSize < e->size)
        return false;
    return ReadChain(e->firstSector, e->entryIndex, static_cast<std::uint8_t*>(buffer), e->size);
}

bool CVDisk::LoadDataVector(std::uint32_t id, std::uint32_t subId, std::vector<std::uint8_t>& out)
{
    const VDiskEntry* e = FindEntry(id, subId);
    if (!e || e->size == 0)
        return false;
    // The size comes from the index file: never allocate more than the
    // sector file could possibly hold.
    if (e->size > SectorCount() * kPayloadSize)
        return false;
    out.resize(e->size);
    if (!ReadChain(e->firstSector, e->entryIndex, out.data(), e->size)) {
        out.clear();
        return false;
    }
    return true;
}

bool CVDisk::SaveData(std::uint32_t id, std::uint32_t subId, const void* data, std::uint64_t size,
                      std::uint64_t version, CAppLog* log)
{
    LogLine(log, "CVDisk::SaveData id %d %d size %d ver %d", int(id), int(subId), int(size), int(version));
    // Id 0 with sub-id 0 is how a free slot is marked: no record can have it.
    if (!m_open || (id == 0 && subId == 0))
        return false;

    std::size_t slot = m_entries.size();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id && m_entries[i].subId == subId) {
            slot = i;
            break;
        }
    const bool rewrite = slot < m_entries.size();
    std::vector<std::uint32_t> oldChain;
    bool oldChainSound = true;
    if (rewrite) {
        const VDiskEntry& old = m_entries[slot];
        if (version != 0 && old.version >= version) {
            LogLine(log, "CVDisk::SaveData no update ex_ver %d wr_ver %d", int(old.version), int(version));
            return true;
        }
        oldChainSound = CollectChain(old.firstSector, old.entryIndex, old.size, oldChain);
        LogLine(log, "CVDisk::SaveData rewrite sector %d [%d]", int(old.firstSector), oldChainSound ? 1 : 0);
    } else {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (IsFreeSlot(m_entries[i])) {
                slot = i;
                LogLine(log, "CVDisk::SaveData free sector %d [%d]", int(i), int(m_entries.size()));
                break;
            }
        if (slot == m_entries.size())
            LogLine(log, "CVDisk::SaveData new index %d", int(m_nextEntryIndex));
    }
    const bool newSlot = slot == m_entries.size();
    const std::uint32_t entryIndex = newSlot ? m_nextEntryIndex : m_entries[slot].entryIndex;

    // The new chain goes into sectors nobody points at; the old one stays
    // intact until an index without it is on disk, so an interrupted rewrite
    // leaves the old record readable.
    std::uint32_t first = 0;
    if (!write_sector(entryIndex, static_cast<const std::uint8_t*>(data), size, first, log)) {
        LogLine(log, "CVDisk::SaveData write_sector err");
        return false;
    }

    if (newSlot) {
        VDiskEntry fresh{};
        fresh.entryIndex = m_nextEntryIndex++;
        m_entries.push_back(fresh);
    }
    if (rewrite)
        m_pendingSectors.insert(m_pendingSectors.end(), oldChain.begin(), oldChain.end());
    VDiskEntry& e = m_entries[slot];
    e.time = platform::UnixTime();
    e.id = id;
    e.subId = subId;
    e.version = version;
    e.size = size;
    e.firstSector = first;
    m_changed = true;
    LogLine(log, "CVDisk::SaveData write_sector OK sector %d size %d", int(first), int(size));
    return true;
}

bool CVDisk::DeleteData(std::uint32_t id, std::uint32_t subId)
{
    if (!m_open || (id == 0 && subId == 0))
        return false;
    for (VDiskEntry& e : m_entries) {
        if (e.id != id || e.subId != subId)
            continue;
        // A damaged chain is released only as far as it is provably this
        // record's; the entry goes either way, since it cannot be read.
        const bool sound = FreeChain(e);
        e.id = 0;
        e.subId = 0;
        m_changed = true;
        return sound;
    }
    return false;
}

bool CVDisk::Flush(CAppLog* log)
{
    if (!m_changed)
        return true;
    if (!write_index(log))
        return false;
    m_changed = false;
    ReleasePending();
    return true;
}

bool CVDisk::Close(CAppLog* log)
{
    const bool ok = Flush(log);
    m_runBuffer.reset();
    m_reader.reset();
    DropReadAhead();
    m_freeSectors.clear();
    m_pendingSectors.clear();
    m_open = false;
    return ok;
}

namespace {

// Follows a record's sector chain, the one walk that reading and freeing
// share. A damaged chain must not be followed forever nor trusted for more
// bytes than the record has: each sector must lie in the file, not be seen
// twice, belong to `owner`, hold 1 to kPayloadSize bytes and no more than
// the record has left, and link on while bytes remain. `fetch(sector, done,
// header)` reads the sector's header; `use(sector, header, done)` takes the
// sector once it is checked. Either returning false ends the walk as
// damaged.
template <class Fetch, class Use>
bool WalkChain(std::uint64_t sectorCount, std::uint32_t firstSector, std::uint32_t owner, std::uint64_t size,
               Fetch&& fetch, Use&& use)
{
    // Chains run mostly upwards, so a sector above every one seen is new
    // without a lookup: the first sectors of a rising chain are kept in a
    // small list of the walk's own (a library load walks tens of thousands
    // of chains of a sector or two). A chain that turns back, or outgrows the
    // list, is checked against a set from then on (no table of the whole
    // file per record).
    constexpr std::size_t kRisingListSize = 16;
    std::uint32_t rising[kRisingListSize];
    std::size_t risingCount = 0;
    std::unordered_set<std::uint32_t> seen;
    std::uint64_t done = 0;
    std::uint32_t sector = firstSector;
    while (done < size) {
        if (sector >= sectorCount)
            return false;
        if (seen.empty() && risingCount > 0 && (sector <= rising[risingCount - 1] || risingCount == kRisingListSize))
            seen.insert(rising, rising + risingCount);
        if (seen.empty())
            rising[risingCount++] = sector;
        else if (!seen.insert(sector).second)
            return false;
        VDiskSectorHeader h;
        if (!fetch(sector, done, h))
            return false;
        if (h.owner != owner || h.used == 0 || h.used > CVDisk::kPayloadSize || h.used > size - done)
            return false;
        if (!use(sector, h, done))
            return false;
        done += h.used;
        if (done < size && h.next == 0)
            return false;
        sector = h.next;
    }
    return true;
}

} // namespace

bool CVDisk::ReadChain(std::uint32_t firstSector, std::uint32_t owner, std::uint8_t* out, std::uint64_t size)
{
    if (size == 0)
        return true;
    bool usedKnown = false;
    if (ReadChainFrom(firstSector, owner, out, size, m_bulkReads > 0, usedKnown))
        return true;
    if (!usedKnown)
        return false;
    // The sectors read ahead or the sector count known from an earlier read
    // may be out of date: read the chain again from the file itself.
    DropReadAhead();
    return ReadChainFrom(firstSector, owner, out, size, false, usedKnown);
}

bool CVDisk::ReadChainFrom(std::uint32_t firstSector, std::uint32_t owner, std::uint8_t* out, std::uint64_t size,
                           bool useKnown, bool& usedKnown)
{
    usedKnown = false;
    platform::File* reader = Reader();
    if (!reader)
        return false;
    platform::File& file = *reader;
    std::int64_t sectors = m_knownSectorCount;
    if (!useKnown || sectors < 0) {
        sectors = std::max<std::int64_t>(file.Size(), 0) / kSectorSize;
        if (useKnown)
            m_knownSectorCount = sectors;
    } else {
        usedKnown = true;
    }
    const std::uint64_t count = std::uint64_t(sectors);
    // Chains are written into ascending, mostly adjacent sectors: read them a
    // run at a time rather than one seek and read per sector. When the
    // caller's buffer has room the run lands there directly and each payload
    // is moved down over the headers before it, so every byte is copied once
    // after the read. During a bulk read a run read into the run buffer is
    // kept: a library's records lie one after the other, so the next
    // records' sectors are usually there already.
    std::uint8_t* const runBuffer = RunBuffer();
    const std::uint8_t* run = nullptr;
    std::uint64_t runStart = 0, runCount = 0;
    const std::uint8_t* raw = nullptr;
    auto fetch = [&](std::uint32_t sector, std::uint64_t done, VDiskSectorHeader& h) {
        // In the caller's buffer the payloads moved so far cover the start
        // of the run: a sector there must be read again.
        const bool inRun = run && sector >= runStart && sector < runStart + runCount;
        if (!inRun || (run != runBuffer && out + done > run + std::size_t(sector - runStart) * kSectorSize)) {
            const std::uint64_t wanted = (size - done + kPayloadSize - 1) / kPayloadSize;
            runCount = std::min<std::uint64_t>({wanted, kReadRunSectors, count - sector});
            runStart = sector;
            std::size_t bytes = std::size_t(runCount) * kSectorSize;
            if (bytes <= size - done) {
                if (file.ReadAt(out + done, bytes, std::int64_t(sector) * kSectorSize) != bytes)
                    return false;
                run = out + done;
            } else if (useKnown && sector >= m_aheadStart && sector < m_aheadStart + m_aheadCount) {
                usedKnown = true;
                run = runBuffer;
                runStart = m_aheadStart;
                runCount = m_aheadCount;
            } else {
                // During a bulk read the run reaches past this record's
                // sectors, into the next records'.
                m_aheadCount = 0;
                if (useKnown)
                    runCount = std::min<std::uint64_t>(kReadRunSectors, count - sector);
                bytes = std::size_t(runCount) * kSectorSize;
                if (file.ReadAt(runBuffer, bytes, std::int64_t(sector) * kSectorSize) != bytes)
                    return false;
                run = runBuffer;
                if (useKnown) {
                    m_aheadStart = sector;
                    m_aheadCount = runCount;
                }
            }
        }
        raw = run + std::size_t(sector - runStart) * kSectorSize;
        h = ParseHeader(raw);
        return true;
    };
    auto use = [&](std::uint32_t, const VDiskSectorHeader& h, std::uint64_t done) {
        const std::uint8_t* payload = raw + kHeaderSize;
        const std::uint32_t sum = CopyAndByteSum(out + done, payload, h.used) +
                                  CopyAndByteSum(nullptr, payload + h.used, kPayloadSize - h.used);
        return sum == h.byteSum;
    };
    return WalkChain(count, firstSector, owner, size, fetch, use);
}

void CVDisk::DropReadAhead()
{
    m_aheadStart = m_aheadCount = 0;
    m_knownSectorCount = -1;
}

bool CVDisk::CollectChain(std::uint32_t firstSector, std::uint32_t owner, std::uint64_t size,
                          std::vector<std::uint32_t>& sectors)
{
    sectors.clear();
    if (size == 0)
        return true;
    platform::File* reader = Reader();
    if (!reader)
        return false;
    platform::File& file = *reader;
    const std::uint64_t count = std::uint64_t(std::max<std::int64_t>(file.Size(), 0)) / kSectorSize;
    auto fetch = [&](std::uint32_t sector, std::uint64_t, VDiskSectorHeader& h) {
        // A sector already free is not ours to free again.
        if (std::binary_search(m_freeSectors.begin(), m_freeSectors.end(), sector) ||
            std::find(m_pendingSectors.begin(), m_pendingSectors.end(), sector) != m_pendingSectors.end())
            return false;
        std::uint8_t raw[kHeaderSize];
        if (file.ReadAt(raw, kHeaderSize, std::int64_t(sector) * kSectorSize) != kHeaderSize)
            return false;
        h = ParseHeader(raw);
        return true;
    };
    auto use = [&](std::uint32_t sector, const VDiskSectorHeader&, std::uint64_t) {
        sectors.push_back(sector);
        return true;
    };
    return WalkChain(count, firstSector, owner, size, fetch, use);
}

bool CVDisk::FreeChain(const VDiskEntry& entry)
{
    std::vector<std::uint32_t> chain;
    const bool sound = CollectChain(entry.firstSector, entry.entryIndex, entry.size, chain);
    m_pendingSectors.insert(m_pendingSectors.end(), chain.begin(), chain.end());
    return sound;
}

bool CVDisk::write_sector(std::uint32_t entryIndex, const std::uint8_t* data, std::uint64_t size, std::uint32_t& first,
                          CAppLog* log)
{
    LogLine(log, "write_sector : pos %d size %d", int(entryIndex), int(size));
    first = 0;
    const std::uint64_t needed = (size + kPayloadSize - 1) / kPayloadSize;
    if (needed == 0)
        return true;
    const std::uint64_t count = SectorCount();
    if (count + needed > 0xFFFFFFFFull) {
        LogLine(log, "write_sector : append_sector err %d", int(needed));
        return false;
    }

    // Free sectors first, smallest first, then new ones past the end: the
    // chain ascends, and new sectors are written once with their data rather
    // than zero-filled first.
    std::vector<std::uint32_t> chain;
    chain.reserve(needed);
    const std::size_t fromFree = std::min<std::uint64_t>(needed, m_freeSectors.size());
    chain.assign(m_freeSectors.begin(), m_freeSectors.begin() + fromFree);
    for (std::uint64_t s = count; chain.size() < needed; ++s)
        chain.push_back(std::uint32_t(s));

    DropReadAhead();
    CSTDFile file;
    bool opened = file.OpenUpdate(m_sectorPath);
    if (!opened && !FileExists(m_sectorPath.c_str())) {
        CSTDFile create;
        if (ProbeWrite() && create.OpenWrite(m_sectorPath, false))
            create.Close();
        opened = file.OpenUpdate(m_sectorPath);
    }
    if (!opened) {
        LogLine(log, "write_sector : open err %d", file.GetErrorCode());
        return false;
    }
    // Sectors are built in the run buffer and adjacent ones written with one
    // call, which keeps a large record's writes large.
    std::uint8_t* const runBuffer = RunBuffer();
    std::uint64_t remaining = size;
    std::size_t runFirst = 0;
    bool ok = true;
    for (std::size_t i = 0; i < chain.size() && ok; ++i) {
        const std::uint32_t used = std::uint32_t(std::min<std::uint64_t>(remaining, kPayloadSize));
        std::uint8_t* buf = runBuffer + (i - runFirst) * kSectorSize;
        VDiskSectorHeader h{};
        h.next = remaining > kPayloadSize ? chain[i + 1] : 0;
        h.used = used;
        h.owner = entryIndex;
        h.byteSum = CopyAndByteSum(buf + kHeaderSize, data + (size - remaining), used);
        std::memset(buf + kHeaderSize + used, 0, kPayloadSize - used);
        std::memcpy(buf, &h, sizeof h);
        LogLine(log, "write_sector : write %d-%d size %d", int(entryIndex), int(h.next), int(kSectorSize));
        remaining -= used;
        const std::size_t run = i + 1 - runFirst;
        if (i + 1 == chain.size() || run == kWriteRunSectors || chain[i + 1] != chain[i] + 1) {
            const std::size_t bytes = run * kSectorSize;
            ok = ProbeWrite() && file.Seek(std::int64_t(chain[runFirst]) * kSectorSize, 0) &&
                 file.Write(runBuffer, bytes) == bytes;
            runFirst = i + 1;
        }
    }
    if (!file.Close())
        ok = false;
    if (!ok) {
        LogLine(log, "write_sector : append_sector err %d", int(chain.size() - fromFree));
        // Whatever got past the old end is nobody's: offer it for reuse
        // instead of leaking it.
        const std::uint64_t now = SectorCount();
        for (std::uint64_t s = count; s < now; ++s)
            m_freeSectors.push_back(std::uint32_t(s));
        return false;
    }
    m_freeSectors.erase(m_freeSectors.begin(), m_freeSectors.begin() + fromFree);
    first = chain.front();
    return true;
}

bool CVDisk::write_index(CAppLog* log)
{
    std::vector<std::uint32_t> freeList = m_freeSectors;
    freeList.insert(freeList.end(), m_pendingSectors.begin(), m_pendingSectors.end());
    std::sort(freeList.begin(), freeList.end());
    freeList.erase(std::unique(freeList.begin(), freeList.end()), freeList.end());

    std::vector<std::uint8_t> out;
    out.reserve(12 + 80 * m_entries.size() + 12 * freeList.size() + 8);
    AppendLE32(out, kTagNextIndex);
    AppendLE32(out, 4);
    AppendLE32(out, m_nextEntryIndex);
    for (const VDiskEntry& e : m_entries) {
        if (IsFreeSlot(e))
            continue;
        AppendLE32(out, kTagEntry);
        AppendLE32(out, sizeof(VDiskEntry));
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
        out.insert(out.end(), p, p + sizeof(VDiskEntry));
    }
    for (std::uint32_t s : freeList) {
        AppendLE32(out, kTagFreeSector);
        AppendLE32(out, 4);
        AppendLE32(out, s);
    }
    AppendLE32(out, kTagEnd);
    AppendLE32(out, 0);
    LogLine(log, "write_index : (%d) size %d", int(m_entries.size()), int(out.size()));
    if (!ProbeWrite() || !SaveFileReplacing(m_indexPath.c_str(), out.data(), out.size())) {
        LogLine(log, "write_index : save_err");
        return false;
    }
    return true;
}

bool CVDisk::read_index(CAppLog* log)
{
    std::vector<std::uint8_t> bytes;
    if (!LoadFileBytes(m_indexPath.c_str(), bytes)) {
        LogLine(log, "read_index : open no file");
        return false;
    }
    LogLine(log, "read_index : size %d", int(bytes.size()));
    bool ok = bytes.empty();
    const std::size_t n = bytes.size();
    std::size_t pos = 0;
    // Room for as many entries as the file could hold, made once: an index
    // of tens of thousands of entries would otherwise be copied into ever
    // larger fresh blocks as it grows.
    m_entries.reserve(m_entries.size() + n / (8 + sizeof(VDiskEntry)));
    // The entries fill that room in a row: a large index has its pages put
    // in with one request instead of a fault each.
    const std::size_t room = (m_entries.capacity() - m_entries.size()) * sizeof(VDiskEntry);
    if (room >= kPagesAtOnce)
        platform::PutPagesInNow(m_entries.data() + m_entries.size(), room);
    while (!ok && pos + 8 <= n) {
        const std::uint32_t tag = LoadLE32(&bytes[pos]);
        const std::uint8_t* body = &bytes[pos + 8];
        const std::size_t avail = n - pos - 8;
        // Record sizes go by the tag; a record cut off by the end of the
        // file ends the walk like a missing end record.
        if (tag == kTagEntry) {
            if (avail < sizeof(VDiskEntry))
                break;
            VDiskEntry e;
            std::memcpy(&e, body, sizeof e);
            m_entries.push_back(e);
            pos += 8 + sizeof(VDiskEntry);
        } else if (tag == kTagFreeSector || tag == kTagNextIndex) {
            if (avail < 4)
                break;
            if (tag == kTagFreeSector)
                m_freeSectors.push_back(LoadLE32(body));
            else
                m_nextEntryIndex = LoadLE32(body);
            pos += 12;
        } else if (tag == kTagEnd) {
            LogLine(log, "read_index : read OK index = %d", int(m_entries.size()));
            ok = true;
        } else {
            LogLine(log, "ERROR : read_index : index broken");
            break;
        }
    }

    // Keep what was read consistent with the sector file: a free sector
    // listed twice would be handed to two records, one past the end would
    // leave a hole, and a reused entry index would confuse sector owners.
    const std::uint64_t count = SectorCount();
    std::sort(m_freeSectors.begin(), m_freeSectors.end());
    m_freeSectors.erase(std::unique(m_freeSectors.begin(), m_freeSectors.end()), m_freeSectors.end());
    m_freeSectors.erase(std::lower_bound(m_freeSectors.begin(), m_freeSectors.end(),
                                         count > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(count)),
                        m_freeSectors.end());
    for (const VDiskEntry& e : m_entries)
        if (e.entryIndex >= m_nextEntryIndex && e.entryIndex != 0xFFFFFFFFu)
            m_nextEntryIndex = e.entryIndex + 1;
    return ok;
}

platform::File* CVDisk::Reader()
{
    if (!m_reader) {
        auto reader = std::make_unique<platform::File>();
        if (reader->Open(m_sectorPath, "rb") != 0)
            return nullptr;
        m_reader = std::move(reader);
    }
    return m_reader.get();
}

std::uint8_t* CVDisk::RunBuffer()
{
    // Every byte is written before it is read: no need to clear a megabyte
    // for each store object.
    if (!m_runBuffer)
        m_runBuffer.reset(new std::uint8_t[std::size_t(kWriteRunSectors) * kSectorSize]);
    return m_runBuffer.get();
}

std::uint64_t CVDisk::SectorCount()
{
    CSTDFile file;
    if (!file.OpenRead(m_sectorPath))
        return 0;
    return std::uint64_t(file.GetSize()) / kSectorSize;
}

bool CVDisk::ProbeWrite()
{
    return !m_writeProbe || m_writeProbe();
}

void CVDisk::ReleasePending()
{
    if (m_pendingSectors.empty())
        return;
    std::sort(m_pendingSectors.begin(), m_pendingSectors.end());
    m_pendingSectors.erase(std::unique(m_pendingSectors.begin(), m_pendingSectors.end()), m_pendingSectors.end());
    // The index on disk no longer points at these sectors: clear them and
    // hand them out again. A failed clear leaves stale bytes in a free
    // sector, which nothing reads.
    DropReadAhead();
    CSTDFile file;
    if (file.OpenUpdate(m_sectorPath)) {
        std::vector<std::uint8_t> zeros(kSectorSize, 0);
        for (std::uint32_t s : m_pendingSectors) {
            if (!ProbeWrite() || !file.Seek(std::int64_t(s) * kSectorSize, 0) ||
                file.Write(zeros.data(), kSectorSize) != kSectorSize)
                break;
        }
        file.Close();
    }
    m_freeSectors.insert(m_freeSectors.end(), m_pendingSectors.begin(), m_pendingSectors.end());
    std::sort(m_freeSectors.begin(), m_freeSectors.end());
    m_freeSectors.erase(std::unique(m_freeSectors.begin(), m_freeSectors.end()), m_freeSectors.end());
    m_pendingSectors.clear();
}
