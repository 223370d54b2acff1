#include "layout/parts/parts_library.h"

#include <algorithm>
#include <memory>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/slot_pool_expect.h"
#include "core/io/std_file.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"
#include "platform/system/bulk_memory.h"

namespace {

// Store entries name their own sizes: never allocate more than the sector
// file could hold.
std::uint64_t StoreCapacity(CVDisk& store)
{
    CSTDFile file;
    if (!file.OpenRead(store.GetSectorPath()))
        return 0;
    std::int64_t bytes = file.GetSize();
    if (bytes <= 0)
        return 0;
    return std::uint64_t(bytes) / CVDisk::kSectorSize * CVDisk::kPayloadSize;
}

// Reads every filled entry of an open store that `skip` does not pass over
// and hands its bytes to `add`, which answers whether the library holds the
// part afterwards. An entry that cannot be read or is refused is dropped with
// one log line naming it.
template <typename Skip, typename Add>
void LoadStoreEntries(CVDisk& store, const char* what, Skip skip, Add add)
{
    const std::uint64_t capacity = StoreCapacity(store);
    // The entries' chains lie one after the other: read them ahead.
    const CVDisk::BulkRead bulk(store);
    // One buffer for every entry, grown to the largest: sized without
    // clearing, since each entry's bytes are read over it whole.
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t room = 0;
    for (std::size_t i = 0; i < store.GetEntryCount(); ++i) {
        const VDiskEntry& entry = store.GetEntry(i);
        if (entry.id == 0 || entry.size == 0 || skip(entry))
            continue;
        const char* fault = nullptr;
        if (entry.size > capacity) {
            fault = "larger than its store";
        } else {
            const auto size = static_cast<std::size_t>(entry.size);
            if (size > room) {
                data.reset(new std::uint8_t[size]);
                room = size;
            }
            if (!store.ReadChain(entry.firstSector, entry.entryIndex, data.get(), size))
                fault = "unreadable in its store";
            else if (!add(data.get(), size))
                fault = "refused";
        }
        if (fault)
            BootLog().Print("%s id %u sub id %u dropped: data of %llu bytes %s", what, entry.id, entry.subId,
                            static_cast<unsigned long long>(entry.size), fault);
    }
}

} // namespace

CPartsLibrary::~CPartsLibrary()
{
    Clear();
}

void CPartsLibrary::LoadedKeys::Prepare(std::size_t count)
{
    // At most half full: a miss ends after a slot or two.
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    m_slots.assign(slots, 0);
    m_count = 0;
    m_zero = false;
}

std::size_t CPartsLibrary::LoadedKeys::SlotOf(std::uint32_t key) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(key * 0x9E3779B1u) & mask;
    while (m_slots[at] != 0 && m_slots[at] != key)
        at = (at + 1) & mask;
    return at;
}

bool CPartsLibrary::LoadedKeys::Has(std::uint32_t key) const
{
    if (key == 0)
        return m_zero;
    return !m_slots.empty() && m_slots[SlotOf(key)] == key;
}

void CPartsLibrary::LoadedKeys::Add(std::uint32_t key)
{
    if (key == 0) {
        m_zero = true;
        return;
    }
    if (2 * (m_count + 1) > m_slots.size()) {
        std::vector<std::uint32_t> old;
        old.swap(m_slots);
        Prepare(m_count + 1);
        for (std::uint32_t k : old) {
            if (k != 0)
                Add(k);
        }
    }
    std::uint32_t& slot = m_slots[SlotOf(key)];
    if (slot == 0)
        ++m_count;
    slot = key;
}

void CPartsLibrary::LoadedKeys::Release()
{
    std::vector<std::uint32_t>().swap(m_slots);
    m_count = 0;
    m_zero = false;
}

// Puts the library's index in load mode for one store load and sorts the
// parts it added in when it ends, however it ends.
class CPartsLibrary::StoreLoad {
public:
    StoreLoad(CPartsLibrary& library, std::size_t entries) : m_library(library)
    {
        m_library.m_index.reserve(m_library.m_index.size() + entries);
        m_library.m_sortedCount = m_library.m_index.size();
        m_library.m_loadedKeys.Prepare(entries);
        m_library.m_loading = true;
    }
    ~StoreLoad()
    {
        auto& index = m_library.m_index;
        const auto byKey = [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; };
        const auto added = index.begin() + static_cast<std::ptrdiff_t>(m_library.m_sortedCount);
        std::sort(added, index.end(), byKey);
        std::inplace_merge(index.begin(), added, index.end(), byKey);
        m_library.m_loading = false;
        m_library.m_sortedCount = index.size();
        m_library.m_loadedKeys.Release();
    }
    StoreLoad(const StoreLoad&) = delete;
    StoreLoad& operator=(const StoreLoad&) = delete;

private:
    CPartsLibrary& m_library;
};

std::size_t CPartsLibrary::LowerBound(std::uint32_t key) const
{
    const auto sortedEnd = m_index.begin() + static_cast<std::ptrdiff_t>(m_loading ? m_sortedCount : m_index.size());
    return static_cast<std::size_t>(std::lower_bound(m_index.begin(), sortedEnd, key,
                                                     [](const auto& entry, std::uint32_t k) { return entry.key < k; }) -
                                    m_index.begin());
}

CLinkTree* CPartsLibrary::FindEntry(std::uint32_t key) const
{
    std::size_t at = LowerBound(key);
    if (at < m_index.size() && m_index[at].key == key && (!m_loading || at < m_sortedCount))
        return m_index[at].entry;
    if (!m_loading || !m_loadedKeys.Has(key))
        return nullptr;
    for (std::size_t i = m_sortedCount; i < m_index.size(); ++i) {
        if (m_index[i].key == key)
            return m_index[i].entry;
    }
    return nullptr;
}

bool CPartsLibrary::Contains(std::uint32_t key) const
{
    if (m_loading && m_loadedKeys.Has(key))
        return true;
    std::size_t at = LowerBound(key);
    return at < m_index.size() && m_index[at].key == key && (!m_loading || at < m_sortedCount);
}

void CPartsLibrary::Insert(std::uint32_t key, CLinkTree* entry)
{
    entry->InsertHead(&m_head);
    if (m_loading) {
        m_index.push_back(IndexEntry{key, entry});
        m_loadedKeys.Add(key);
        return;
    }
    m_index.insert(m_index.begin() + static_cast<std::ptrdiff_t>(LowerBound(key)), IndexEntry{key, entry});
}

CKZRParts* CPartsLibrary::AddParts(const std::uint8_t* blob, std::size_t size)
{
    std::optional<std::uint32_t> partId = PeekPartId(blob, size);
    if (!partId || Contains(*partId))
        return nullptr;
    auto part = std::make_unique<CKZRParts>();
    CAppBase* app = CAppBase::Get();
    PartReadOptions options;
    options.products = m_products;
    options.miniBoxSize = app->Settings().miniBoxSize;
    options.outlineLines = &m_outlineLines;
    if (part->ReadProduct(app->GetRenderDevice(), blob, size, options) != S_OK)
        return nullptr;
    // A blob with a second, different id record would file the template
    // under one id while objects save the other.
    if (part->partId != *partId) {
        BootLog().Print("part %u: product data names two part ids (%u)", *partId, part->partId);
        return nullptr;
    }
    CKZRParts* added = part.release();
    Insert(*partId, added);
    return added;
}

CKZRTrainParts* CPartsLibrary::AddTrainParts(const std::uint8_t* blob, std::size_t size)
{
    TrainKeyPeek peek = PeekTrainKey(blob, size);
    if (!peek.found)
        return nullptr;
    std::uint32_t key = peek.typeId * 0x10000u + peek.trainId;
    if (Contains(key))
        return nullptr;
    auto train = std::make_unique<CKZRTrainParts>();
    if (train->ReadTrainData(blob, size, CAppBase::Get()->GetRenderDevice()) != S_OK)
        return nullptr;
    // A later id record may disagree with the one the peek found first; the
    // index must hold the key the template carries.
    if (train->key != key && Contains(train->key))
        return nullptr;
    CKZRTrainParts* added = train.release();
    Insert(added->key, added);
    return added;
}

CKZRParts* CPartsLibrary::Find(std::uint32_t partId) const
{
    return dynamic_cast<CKZRParts*>(FindEntry(partId));
}

CKZRTrainParts* CPartsLibrary::FindTrainKey(std::uint32_t key) const
{
    return dynamic_cast<CKZRTrainParts*>(FindEntry(key));
}

CKZRTrainParts* CPartsLibrary::FindTrain(std::uint32_t typeId, std::uint32_t trainId) const
{
    return FindTrainKey(typeId * 0x10000u + trainId);
}

bool CPartsLibrary::Remove(CKZRTrainParts* train)
{
    if (!train)
        return false;
    std::size_t at = LowerBound(train->key);
    if (m_loading || at >= m_index.size() || m_index[at].key != train->key || m_index[at].entry != train)
        return false;
    m_index.erase(m_index.begin() + static_cast<std::ptrdiff_t>(at));
    train->Unlink();
    delete train;
    return true;
}

void CPartsLibrary::Clear()
{
    m_index.clear();
    m_sortedCount = 0;
    CLinkTree::DeleteChain(m_head);
    m_head = nullptr;
}

bool CPartsLibrary::LoadPackageParts(CPackagePartStores& package)
{
    if (!package.OpenPartStores())
        return false;
    // One index of the full size instead of growing it step by step, and
    // the templates' memory mapped to fit them.
    const std::size_t entries = package.GetStructureStore().GetEntryCount();
    StoreLoad load(*this, entries);
    PoolExpect(sizeof(CKZRParts), entries);
    LoadStoreEntries(
        package.GetStructureStore(), "part", [this](const VDiskEntry& entry) { return Contains(entry.id); },
        [this](const std::uint8_t* data, std::size_t size) {
            if (AddParts(data, size))
                return true;
            const std::optional<std::uint32_t> partId = PeekPartId(data, size);
            return partId && Contains(*partId);
        });
    package.ClosePartStores();
    // The templates are made: memory freed at the heap's top may go back to
    // the system again.
    platform::EndHeapGrowth();
    return true;
}

bool CPartsLibrary::LoadPackageTrains(CPackagePartStores& package)
{
    if (!package.OpenPartStores())
        return false;
    StoreLoad load(*this, package.GetTrainStore().GetEntryCount());
    LoadStoreEntries(
        package.GetTrainStore(), "train part",
        [this](const VDiskEntry& entry) { return entry.subId == 0 || Contains(entry.subId * 0x10000u + entry.id); },
        [this](const std::uint8_t* data, std::size_t size) {
            if (AddTrainParts(data, size))
                return true;
            const TrainKeyPeek peek = PeekTrainKey(data, size);
            return peek.found && Contains(peek.typeId * 0x10000u + peek.trainId);
        });
    package.ClosePartStores();
    return true;
}

int CPartsLibrary::CountPartsOfKind(std::uint32_t kindCode) const
{
    int count = 0;
    for (CLinkTree* node = m_head; node; node = node->GetNext()) {
        auto* part = dynamic_cast<CKZRParts*>(node);
        if (part && part->kindCode == kindCode)
            ++count;
    }
    return count;
}

int CountListEntries(const CLinkTree* head)
{
    return CLinkTree::CountChain(head);
}
