#include "core/store/data_store.h"

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "core/io/std_file.h"
#include "core/math/arith_coder.h"
#include "core/math/md5.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Payloads are written in blocks of this size, scrambled on the way, so a
// large payload needs no scrambled copy of its whole. A block is large enough
// that the file layer moves it without its own buffer; large writes also
// leave the file in large pieces of the page cache, which reads copy faster.
constexpr std::size_t kBlock = 1024 * 1024;

// Payloads above this size are checked against the data file's size before
// their buffer is made; smaller ones are read, which fails short past the end.
constexpr std::uint64_t kCheckedReadSize = 64 * 1024;

// Byte i of a payload at offset O is XORed with (key + O + i) mod 256: a
// ramp that repeats every 256 bytes, applied eight bytes at a time from a
// table that holds it twice. The bytes go from `from` to `to`, which may be
// the same place.
void Scramble(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::uint32_t key, std::uint64_t position)
{
    static const std::array<std::uint8_t, 512> kRamp = [] {
        std::array<std::uint8_t, 512> ramp{};
        for (std::size_t j = 0; j < ramp.size(); ++j)
            ramp[j] = std::uint8_t(j);
        return ramp;
    }();
    const std::uint8_t* pattern = kRamp.data() + std::uint8_t(key + position);
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        for (std::size_t k = 0; k < 256; k += 8) {
            std::uint64_t word, mask;
            std::memcpy(&word, from + i + k, 8);
            std::memcpy(&mask, pattern + k, 8);
            word ^= mask;
            std::memcpy(to + i + k, &word, 8);
        }
    }
    for (std::size_t k = 0; i + k < n; ++k)
        to[i + k] = std::uint8_t(from[i + k] ^ pattern[k]);
}

// [SECTION] Scratch memory
//
// The index of a store of a few thousand items is most of a megabyte, read
// or written whole, coded and decoded each time a store opens or saves.
// Memory taken fresh from the system costs a fault for every page on first
// touch, which on some machines takes longer than the coding; each thread
// keeps what its stores used for the next store, up to kKeptScratch bytes of
// each kind (larger ones go back).
constexpr std::size_t kKeptScratch = 4u << 20;

struct IndexScratch {
    std::vector<std::uint8_t> file;
    std::optional<CArithCoder> coder;
    std::vector<DataStoreEntry> table;
};

IndexScratch& Scratch()
{
    thread_local IndexScratch scratch;
    return scratch;
}

CArithCoder& ScratchCoder()
{
    IndexScratch& scratch = Scratch();
    if (!scratch.coder)
        scratch.coder.emplace();
    return *scratch.coder;
}

void TrimScratch()
{
    IndexScratch& scratch = Scratch();
    if (scratch.file.capacity() > kKeptScratch)
        std::vector<std::uint8_t>().swap(scratch.file);
    if (scratch.coder && scratch.coder->GetOutput().capacity() > kKeptScratch)
        scratch.coder.reset();
}

// A table with no room yet takes the room a closed store left.
void TakeTableRoom(std::vector<DataStoreEntry>& table)
{
    if (table.capacity() == 0)
        table.swap(Scratch().table);
}

void GiveTableRoom(std::vector<DataStoreEntry>& table)
{
    std::vector<DataStoreEntry>& kept = Scratch().table;
    table.clear();
    if (table.capacity() > kept.capacity() && table.capacity() * sizeof(DataStoreEntry) <= kKeptScratch)
        table.swap(kept);
}

bool IsFree(const DataStoreEntry& e)
{
    return e.name[0] == 0;
}

// The name of a slot: up to its first zero (a slot holds 47 units and a
// zero at most).
std::u16string_view SlotName(const DataStoreEntry& e)
{
    return std::u16string_view(e.name, std::char_traits<char16_t>::length(e.name));
}

// A name handed in, or an empty view when it is longer than any slot holds
// (such a name matches no slot).
std::u16string_view GivenName(const char16_t* name)
{
    std::size_t n = 0;
    while (n <= std::size_t(CDataStore::kMaxNameLength) && name[n] != 0)
        ++n;
    return n > std::size_t(CDataStore::kMaxNameLength) ? std::u16string_view() : std::u16string_view(name, n);
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::size_t CDataStore::SlotNameHash::operator()(std::u16string_view name) const
{
    return std::hash<std::u16string_view>{}(name);
}

std::size_t CDataStore::SlotNameHash::operator()(int slot) const
{
    return (*this)(SlotName((*entries)[std::size_t(slot)]));
}

// Equal names have equal bytes: one memcmp instead of a loop over the
// units, which a fuzz build would trace unit by unit.
bool CDataStore::SlotNameEqual::operator()(std::u16string_view name, int slot) const
{
    const std::u16string_view other = SlotName((*entries)[std::size_t(slot)]);
    return name.size() == other.size() && std::memcmp(name.data(), other.data(), name.size() * sizeof(char16_t)) == 0;
}

bool CDataStore::SlotNameEqual::operator()(int a, int b) const
{
    return (*this)(SlotName((*entries)[std::size_t(a)]), b);
}

CDataStore::CDataStore() = default;

// Nothing is written here: callers close the store first.
CDataStore::~CDataStore()
{
    GiveTableRoom(m_entries);
}

// The data file stays open between items (opening it is most of the cost of
// a small item); Close and Setup let it go. The check that the path still
// names it gives its length too, so `size` is the data file's length (or -1
// when it was opened just now and its length is not known yet).
platform::File* CDataStore::DataFile(bool create, std::int64_t& size)
{
    size = -1;
    if (!m_dataFile)
        m_dataFile = std::make_unique<platform::File>();
    // A data file removed or replaced behind the store's back is not written
    // to (the bytes would go nowhere a later open finds): open the path anew.
    if (m_dataFile->IsOpen() && m_dataFile->IsStillAt(m_dataNativePath, &size))
        return m_dataFile.get();
    m_dataFile->Close();
    if (m_dataPath.empty())
        return nullptr;
    if (m_dataFile->Open(m_dataPath, "r+b") == 0)
        return m_dataFile.get();
    // "r+b" does not create: a writer makes a missing file empty first.
    if (!create || m_dataFile->Open(m_dataPath, "ab") != 0 || !m_dataFile->Close() ||
        m_dataFile->Open(m_dataPath, "r+b") != 0)
        return nullptr;
    return m_dataFile.get();
}

void CDataStore::CloseDataFile()
{
    if (m_dataFile)
        m_dataFile->Close();
}

bool CDataStore::Setup(const char16_t* name, std::uint32_t key, const char16_t* subPath)
{
    CloseDataFile();
    m_name = name ? name : u"";
    m_key = key;
    std::memset(m_header, 0, sizeof m_header);
    m_entries.clear();
    IndexNames();
    m_changeCount = 0;
    m_indexPath.clear();
    m_dataPath.clear();
    m_dataNativePath.clear();
    m_memoryIndex = nullptr;
    m_memoryData = nullptr;
    if (m_name.empty())
        return true;
    std::u16string folder;
    if (subPath) {
        char16_t appData[kMaxPathChars] = {};
        GetAppDataFolder(appData);
        folder = std::u16string(appData) + subPath;
        m_inProgramFolder = false;
    } else {
        folder = u"data";
        m_inProgramFolder = true;
    }
    m_indexPath = folder + u"\\" + m_name + u".dsx";
    m_dataPath = folder + u"\\" + m_name + u".dsd";
    m_dataNativePath = platform::ToNativePath(m_dataPath);
    return true;
}

bool CDataStore::SetupInMemory(const char16_t* name, std::uint32_t key, std::vector<std::uint8_t>& index,
                               std::vector<std::uint8_t>& data)
{
    Setup(nullptr, key, nullptr);
    m_name = name ? name : u"";
    m_inProgramFolder = false;
    if (m_name.empty())
        return true;
    // The names only label the store in messages.
    m_indexPath = m_name + u".dsx";
    m_dataPath = m_name + u".dsd";
    m_memoryIndex = &index;
    m_memoryData = &data;
    return true;
}

HRESULT CDataStore::Open()
{
    if (m_indexPath.empty())
        return E_FAIL;
    m_changeCount = 0;
    std::vector<std::uint8_t>& loaded = Scratch().file;
    const bool present = m_memoryIndex ? !m_memoryIndex->empty() : LoadFileBytes(m_indexPath.c_str(), loaded);
    if (!present) {
        ResetIndex();
        TrimScratch();
        return S_OK;
    }
    const std::vector<std::uint8_t>& bytes = m_memoryIndex ? *m_memoryIndex : loaded;

    // The count in the header sizes the table, and the coded stream says how
    // many bytes it holds: both are checked against the file before anything
    // is allocated. An index that fails is treated like an unreadable one.
    const char* fault = nullptr;
    std::int32_t count = 0;
    if (bytes.size() < std::size_t(kHeaderSize)) {
        fault = "shorter than its header";
    } else {
        count = std::int32_t(LoadLE32(bytes.data()));
        const std::uint64_t tableBytes = std::uint64_t(count) * sizeof(DataStoreEntry);
        if (count < 0)
            fault = "negative entry count";
        else if (count > 0 && (bytes.size() < kHeaderSize + 4 || tableBytes > bytes.size() ||
                               ReadBigEndian32(&bytes[kHeaderSize]) != tableBytes))
            fault = "entry count does not match the file";
    }
    if (!fault && count > 0) {
        CArithCoder& coder = ScratchCoder();
        const std::uint64_t decoded = coder.Decode(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize,
                                                   std::uint64_t(count) * sizeof(DataStoreEntry));
        if (decoded != std::uint64_t(count) * sizeof(DataStoreEntry) || coder.GetOutput().size() != decoded) {
            fault = "coded table is damaged";
        } else {
            TakeTableRoom(m_entries);
            m_entries.resize(count);
            std::memcpy(m_entries.data(), coder.GetOutput().data(), decoded);
        }
    }
    if (fault) {
        BootLog().PrintW(u"CDataStore : index %s broken (%S)", m_indexPath.c_str(), fault);
        // The empty index replaces the damaged one at the next save: a copy
        // of it stays for whoever wants to recover the entries.
        if (!m_memoryIndex && KeepDamagedCopy(m_indexPath))
            BootLog().PrintW(u"damaged index kept as %s.damaged", m_indexPath.c_str());
        ResetIndex();
        TrimScratch();
        return S_OK;
    }
    std::memcpy(m_header, bytes.data(), kHeaderSize);
    for (DataStoreEntry& e : m_entries)
        e.name[47] = 0;
    IndexNames();
    TrimScratch();
    return S_OK;
}

void CDataStore::ResetIndex()
{
    std::memset(m_header, 0, sizeof m_header);
    TakeTableRoom(m_entries);
    m_entries.assign(kInitialSlots, DataStoreEntry{});
    SetHeaderCount(kInitialSlots);
    m_changeCount = 1;
    IndexNames();
}

void CDataStore::IndexNames()
{
    m_slotByName.clear();
    m_usedSlots = 0;
    m_freeFrom = 0;
    m_namesRepeat = false;
    for (int i = 0; i < GetCount(); ++i) {
        if (IsFree(m_entries[i]))
            continue;
        ++m_usedSlots;
        m_namesRepeat |= !m_slotByName.insert(i).second;
    }
}

int CDataStore::FirstFreeSlot()
{
    while (m_freeFrom < GetCount() && !IsFree(m_entries[m_freeFrom]))
        ++m_freeFrom;
    return m_freeFrom < GetCount() ? m_freeFrom : -1;
}

int CDataStore::Find(const char16_t* name) const
{
    if (!name || !name[0])
        return -1;
    const auto found = m_slotByName.find(GivenName(name));
    return found == m_slotByName.end() ? -1 : *found;
}

HRESULT CDataStore::Read(int n, std::vector<std::uint8_t>& data)
{
    data.clear();
    if (n < 0 || n >= GetCount())
        return E_FAIL;
    const DataStoreEntry& e = m_entries[n];
    if (e.size == 0)
        return S_OK;
    if (m_memoryData) {
        const std::vector<std::uint8_t>& bytes = *m_memoryData;
        if (e.offset < 0 || std::uint64_t(e.offset) > bytes.size() || e.size > bytes.size() - std::uint64_t(e.offset))
            return E_FAIL;
        const auto from = bytes.begin() + std::ptrdiff_t(e.offset);
        data.assign(from, from + std::ptrdiff_t(e.size));
        Scramble(data.data(), data.data(), data.size(), m_key, std::uint64_t(e.offset));
        return S_OK;
    }
    std::int64_t size = -1;
    platform::File* file = DataFile(false, size);
    if (!file || e.offset < 0)
        return E_FAIL;
    // Offset and size come from the index: a large payload must lie inside
    // the data file before a buffer of its size is made. A small one is
    // simply read; past the end of the file the read comes up short.
    if (e.size > kCheckedReadSize) {
        if (size < 0)
            size = file->Size();
        if (size < 0)
            return E_FAIL;
        const std::uint64_t fileSize = std::uint64_t(size);
        if (std::uint64_t(e.offset) > fileSize || e.size > fileSize - std::uint64_t(e.offset))
            return E_FAIL;
    }
    // One read at the payload's place straight into the caller's buffer,
    // then unscrambled in place: reading block by block through a buffer
    // costs a system call and a second copy per block, and a seek before
    // the read one more system call per item.
    data.resize(std::size_t(e.size));
    if (file->ReadAt(data.data(), data.size(), e.offset) != data.size()) {
        data.clear();
        return E_FAIL;
    }
    Scramble(data.data(), data.data(), data.size(), m_key, std::uint64_t(e.offset));
    return S_OK;
}

HRESULT CDataStore::Write(const char16_t* name, std::int64_t version, const void* data, std::uint64_t size)
{
    if (!name || !name[0] || m_dataPath.empty())
        return E_FAIL;
    // A slot holds 47 units of name. A longer name is refused rather than
    // cut: two names sharing their first 47 units would otherwise share one
    // slot and overwrite each other's data.
    const std::u16string cut(name);
    if (cut.size() > std::size_t(kMaxNameLength)) {
        BootLog().PrintW(u"data store %s: name longer than %d characters refused: %s", m_name.c_str(), kMaxNameLength,
                         cut.c_str());
        return E_FAIL;
    }

    // The item's slot, else the first free one.
    int target = -1;
    if (const auto found = m_slotByName.find(std::u16string_view(cut)); found != m_slotByName.end()) {
        if (m_entries[*found].version >= version)
            return S_OK;
        target = *found;
    } else {
        target = FirstFreeSlot();
    }

    // Keep at least 128 free slots so that a run of writes grows the table
    // only once per 128 new names.
    if (GetCount() < m_usedSlots + kGrowSlots) {
        const int oldCount = GetCount();
        m_entries.resize(oldCount + kGrowSlots, DataStoreEntry{});
        SetHeaderCount(GetCount());
        if (target < 0)
            target = oldCount;
    }

    MD5 md5(data, std::size_t(size));
    const std::string digest = md5.raw_digest();

    // The slot is filled only once every byte is there, so it never points
    // at bytes that do not exist.
    std::uint64_t offset = 0;
    if (!AppendPayload(static_cast<const std::uint8_t*>(data), size, offset))
        return E_FAIL;

    DataStoreEntry& e = m_entries[target];
    const bool wasFree = IsFree(e);
    e.offset = std::int64_t(offset);
    e.reserved8 = 0;
    e.size = size;
    e.version = version;
    std::memcpy(e.md5, digest.data(), std::min<std::size_t>(digest.size(), 16));
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, cut.data(), cut.size() * sizeof(char16_t));
    if (wasFree) {
        ++m_usedSlots;
        m_slotByName.insert(target);
    }
    ++m_changeCount;
    return S_OK;
}

bool CDataStore::AppendPayload(const std::uint8_t* src, std::uint64_t size, std::uint64_t& offset)
{
    if (m_memoryData) {
        std::vector<std::uint8_t>& bytes = *m_memoryData;
        offset = bytes.size();
        if (size > bytes.max_size() - offset)
            return false;
        bytes.resize(std::size_t(offset + size));
        Scramble(bytes.data() + offset, src, std::size_t(size), m_key, offset);
        return true;
    }
    // The payload goes to the end of the data file. The store's own writes
    // leave the file at its end; another writer's bytes (none while this
    // store is open, if callers keep to the rules) move the end on, and the
    // length the check gave shows them.
    std::int64_t end = -1;
    platform::File* file = DataFile(true, end);
    if (!file || (end != file->Tell() && !file->Seek(0, 2)))
        return false;
    end = file->Tell();
    if (end < 0)
        return false;
    offset = std::uint64_t(end);
    std::vector<std::uint8_t>& block = m_block;
    // Room for one block, or for the whole payload when it is smaller: a
    // store that only ever writes small items keeps a small buffer.
    const std::size_t room = std::size_t(std::min<std::uint64_t>(kBlock, size));
    if (block.size() < room)
        block.resize(room);
    bool ok = true;
    for (std::uint64_t done = 0; done < size && ok;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, size - done));
        Scramble(block.data(), src + done, n, m_key, offset + done);
        ok = file->Write(block.data(), n) == n;
        done += n;
    }
    // Every byte leaves the program's buffer before the slot points at it,
    // as when the file was closed after each item.
    if (!file->Flush() || !ok) {
        CloseDataFile();
        return false;
    }
    return true;
}

void CDataStore::Remove(int n)
{
    if (n < 0 || n >= GetCount())
        return;
    DataStoreEntry& e = m_entries[n];
    if (!IsFree(e)) {
        --m_usedSlots;
        if (const auto found = m_slotByName.find(SlotName(e)); found != m_slotByName.end() && *found == n) {
            m_slotByName.erase(found);
            if (m_namesRepeat) {
                for (int i = n + 1; i < GetCount(); ++i) {
                    if (!IsFree(m_entries[i]) && SlotName(m_entries[i]) == SlotName(e)) {
                        m_slotByName.insert(i);
                        break;
                    }
                }
            }
        }
    }
    m_freeFrom = std::min(m_freeFrom, n);
    e.offset = 0;
    e.reserved8 = 0;
    e.size = 0;
    e.version = 0;
    e.name[0] = 0;
    ++m_changeCount;
}

HRESULT CDataStore::SaveIndex()
{
    if (m_changeCount == 0)
        return S_OK;
    if (m_entries.empty() || m_indexPath.empty())
        return E_FAIL;
    const std::size_t tableBytes = m_entries.size() * sizeof(DataStoreEntry);
    CArithCoder& coder = ScratchCoder();
    const std::uint64_t coded = coder.Encode(reinterpret_cast<const std::uint8_t*>(m_entries.data()), tableBytes);
    if (coded == 0 || coded > tableBytes + kIndexPadding - kHeaderSize) {
        TrimScratch();
        return E_FAIL;
    }
    // An index in memory is written in place; a file is made whole first.
    std::vector<std::uint8_t>& file = m_memoryIndex ? *m_memoryIndex : Scratch().file;
    file.assign(tableBytes + kIndexPadding, 0);
    SetHeaderCount(GetCount());
    std::memcpy(file.data(), m_header, kHeaderSize);
    std::memcpy(file.data() + kHeaderSize, coder.GetOutput().data(), coded);
    if (m_memoryIndex) {
        TrimScratch();
        m_changeCount = 0;
        return S_OK;
    }
    // A crash while the index is written must leave the old index whole.
    const bool saved = SaveFileReplacing(m_indexPath.c_str(), file.data(), file.size());
    TrimScratch();
    if (!saved)
        return E_FAIL;
    m_changeCount = 0;
    return S_OK;
}

HRESULT CDataStore::Close()
{
    CloseDataFile();
    if (SaveIndex() != S_OK)
        return E_FAIL;
    std::memset(m_header, 0, sizeof m_header);
    GiveTableRoom(m_entries);
    IndexNames();
    return S_OK;
}

std::int32_t CDataStore::HeaderCount() const
{
    return std::int32_t(LoadLE32(m_header));
}

void CDataStore::SetHeaderCount(std::int32_t count)
{
    StoreLE32(m_header, std::uint32_t(count));
}
