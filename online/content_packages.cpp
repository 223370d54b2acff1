// The package manager's own lists and the install pass; the requests and
// the server lists are in parts_download.cpp.
//
// [SECTION] Bytes and names
// [SECTION] Set-up and logging
// [SECTION] Stored lists
// [SECTION] Packages
// [SECTION] Install pass
#include "online/content_packages.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/math/random.h"
#include "online/core_exception.h"
#include "online/package_list_bytes.h"
#include "platform/system/clock.h"

using package_bytes::AppendItem;
using package_bytes::ReadU32;
using package_bytes::ReadU64;

// [SECTION] Bytes and names

void UnscramblePartBytes(std::uint32_t seed, std::uint8_t* data, std::size_t size)
{
    // The generator takes the seed as a signed number and clamps it to
    // 0 .. 1,000,000,000; the server scrambles with the same generator.
    CRandom random(static_cast<int>(seed));
    // The XOR undoes itself, so a second call with the same seed restores the bytes. Each call
    // starts the generator afresh and draws one number per byte, so a buffer has to be passed
    // whole: its second half handed over separately would meet the wrong numbers.
    for (std::size_t i = 0; i < size; ++i)
        data[i] ^= static_cast<std::uint8_t>(random.NextInt() & 0xFF);
}

namespace {

struct PackageName {
    std::uint32_t id;
    const char16_t* name;
};

// Only packages this program itself publishes are named here.
constexpr PackageName kPackageNames[] = {
    {CKZRQJ2025Package::kStarterPackage, u"KZRQJ 基本パッケージ"},
};

// Raised by the list parsers when the bytes run out before an end tag. Being noreturn, it lets
// those bool functions finish without a return value. The caller passes its own function name and
// line, while the file name is filled in here.
[[noreturn]] void ThrowEndOfData(const char* message, const char* function, int line)
{
    throw exception::CoreException(message, __FILE__, function, line);
}

} // namespace

// Scans the small table from the front and falls back to kUnknownPackageName, so an id missing
// from the table is no error. Names are not kept in the stored list, which is why they are looked
// up again after each load.
std::u16string CKZRQJ2025Package::GetPackageName(std::uint32_t packageId)
{
    for (const PackageName& p : kPackageNames)
        if (p.id == packageId)
            return p.name;
    return kUnknownPackageName;
}

// [SECTION] Set-up and logging

CKZRQJ2025Package::CKZRQJ2025Package() = default;

CKZRQJ2025Package::~CKZRQJ2025Package()
{
    // A request of the pass still running would wake through this object:
    // it ends before anything here goes.
    for (PackRequest* slot : {&m_packListRequest, &m_partsListRequest, &m_packPartsRequest, &m_partRequest})
        slot->form.GetRequest().Close();
}

void CKZRQJ2025Package::SetPaths(std::u16string folder, bool noRegistry, std::u16string serverBase,
                                 std::u16string settingsKey)
{
    // Store paths are made by plain joining, as m_folder + name in UninstallPack, so the separator
    // has to be there. An empty folder stays empty; adding a slash would turn it into the root.
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder.push_back(u'/');
    m_folder = std::move(folder);
    m_serverBase = std::move(serverBase);
    m_settingsKey = std::move(settingsKey);
    m_noRegistry = noRegistry;
    m_stores.SetPackageFolder(m_folder);
    // With the registry turned off or no key given, both counts keep the values they had.
    if (!noRegistry && !m_settingsKey.empty()) {
        m_structureCount = RegReadDword(m_settingsKey.c_str(), u"t_str", 0);
        m_trainCount = RegReadDword(m_settingsKey.c_str(), u"t_train", 0);
    }
}

// A clock set in m_now goes before the system time. A negative system time becomes 0 instead of
// wrapping to a huge unsigned value.
std::uint64_t CKZRQJ2025Package::Now() const
{
    if (m_now)
        return m_now();
    const std::int64_t t = platform::UnixTime();
    return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}

// Takes printf-style arguments that the compiler cannot check against the format, so callers cast
// their unsigned ids to int to match %d. Without a log of its own the object writes to the boot
// log.
void CKZRQJ2025Package::Log(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    (m_log ? *m_log : BootLog()).VPrintW(format, args);
    va_end(args);
}

void CKZRQJ2025Package::LogException(const char* context, const std::exception& e)
{
    (m_log ? *m_log : BootLog()).Print("%s %s", context, e.what());
}

// Binary search, so m_parts must be sorted by key at all times. The pointer leads into the vector
// and is void after the next insert or replacement of m_parts. An unknown key gives nullptr.
PartEntry* CKZRQJ2025Package::FindPart(std::uint64_t key)
{
    auto it = std::lower_bound(m_parts.begin(), m_parts.end(), key,
                               [](const PartEntry& p, std::uint64_t k) { return p.key < k; });
    return it != m_parts.end() && it->key == key ? &*it : nullptr;
}

// The pointer leads into m_packPartLists and is void once that vector changes. A list that is
// found may still have arrived unset, so code that needs a complete answer has to test that flag
// too.
const PackPartList* CKZRQJ2025Package::FindPackPartList(std::uint32_t packageId) const
{
    for (const PackPartList& list : m_packPartLists)
        if (list.packageId == packageId)
            return &list;
    return nullptr;
}

bool CKZRQJ2025Package::OpenPartStores()
{
    return m_stores.OpenPartStores();
}

void CKZRQJ2025Package::ClosePartStores()
{
    m_stores.ClosePartStores();
}

void CKZRQJ2025Package::ClearLists()
{
    // A pass still under way ends here without reading anything more.
    for (PackRequest* slot : {&m_packListRequest, &m_partsListRequest, &m_packPartsRequest, &m_partRequest})
        slot->form.GetRequest().Close();
    // No completion runs after Close, so a RunPass still holding this pointer would report
    // kWaiting without end.
    m_passRequest = nullptr;
    // A pass under way has to end here because its later steps index m_packages and m_parts, which
    // are emptied below. An idle object stays idle.
    if (m_passPhase != PassPhase::kIdle)
        m_passPhase = PassPhase::kDone;
    m_waiting.clear();
    m_packages.clear();
    m_parts.clear();
    m_packPartLists.clear();
    m_currentList = {};
    m_serverPacks.clear();
    m_serverParts.clear();
    // The queue holds indexes into m_parts and would point past its end if it outlived that list.
    m_queue.clear();
    m_queuePos = 0;
    m_partRequest.ok = false;
    m_partRequest.form.SetFinished(false);
    m_partRequest.form.Reset();
}

// [SECTION] Stored lists

bool CKZRQJ2025Package::load_installed_package()
{
    m_packages.clear();
    // False means that the store could not be opened. A store without the entry is an empty list
    // and counts as success.
    if (!m_dataStore.Open(DataStorePath(), m_log))
        return false;
    if (!m_dataStore.FindEntry(kPackListEntry, 0)) {
        m_dataStore.Close(m_log);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    m_dataStore.LoadDataVector(kPackListEntry, 0, bytes);
    m_dataStore.Close(m_log);
    return load_installed_package(bytes.data(), bytes.size());
}

// Walks tagged items: a 4-byte tag, a 4-byte length, then the payload. One package takes 16 bytes
// of header, 28 for 0x2001, 12 for 0x2002 and 8 for the end, so the position goes 0, 16, 44, 56
// and the end tag at 56 returns true. If the bytes stop before an end tag it throws, and the
// packages read so far stay in m_packages.
bool CKZRQJ2025Package::load_installed_package(const std::uint8_t* data, std::size_t length)
{
    m_packages.clear();
    // Positions are kept in 64 bits so that adding a 32-bit length from the data cannot wrap round
    // to a small offset.
    const std::uint64_t size = length;
    std::uint64_t at = 0;
    bool remembered = false;
    std::uint32_t rememberedId = 0;
    for (;;) {
        if (at + 4 > size)
            break;
        const std::uint32_t tag = ReadU32(data + at);
        if (tag >= 0x2FFF)
            return true;
        if (tag == 0x2000) {
            // The header's count is not used; the end tag decides. A header cut short is caught by
            // the size check at the top of the next round.
            at += 16;
        } else if (tag == 0x2001) {
            if (at + 28 > size)
                break;
            PackEntry entry;
            entry.packageId = ReadU32(data + at + 8);
            entry.installTime = ReadU64(data + at + 12);
            entry.reserved = ReadU64(data + at + 20);
            // Cleared before the entry is judged, so the 0x2002 item after a rejected package is
            // ignored instead of changing a package read earlier.
            remembered = false;
            // Inserting at the lower bound keeps m_packages sorted by id, whatever order the bytes
            // have. The first of two equal ids wins and id zero is dropped: ids 5, 3, 5 give 3, 5.
            auto it = std::lower_bound(m_packages.begin(), m_packages.end(), entry.packageId,
                                       [](const PackEntry& p, std::uint32_t id) { return p.packageId < id; });
            if (entry.packageId != 0 && (it == m_packages.end() || it->packageId != entry.packageId) &&
                m_packages.size() < kMaxListEntries) {
                m_packages.insert(it, entry);
                remembered = true;
                rememberedId = entry.packageId;
            }
            at += 28;
        } else if (tag == 0x2002) {
            if (at + 12 > size)
                break;
            if (remembered)
                for (PackEntry& p : m_packages)
                    if (p.packageId == rememberedId)
                        p.value = ReadU32(data + at + 8);
            remembered = false;
            at += 12;
        } else {
            // An unknown item is stepped over by its own length, so length 12 moves the position
            // by 20. Even length 0 moves it by 8, so the loop cannot stand still.
            if (at + 8 > size)
                break;
            at += 8 + static_cast<std::uint64_t>(ReadU32(data + at + 4));
        }
    }
    ThrowEndOfData("LoadLocalPackList EOD", "CKZRQJ2025Package::load_installed_package", __LINE__);
}

// Same contract as load_installed_package: false for a store that does not open, true with an
// empty list when the entry is missing, and an exception for bytes without an end tag.
bool CKZRQJ2025Package::load_installed_parts()
{
    m_parts.clear();
    Log(u"clear parts id-list");
    if (!m_dataStore.Open(DataStorePath(), m_log))
        return false;
    if (!m_dataStore.FindEntry(kPartsListEntry, 0)) {
        m_dataStore.Close(m_log);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    m_dataStore.LoadDataVector(kPartsListEntry, 0, bytes);
    m_dataStore.Close(m_log);
    return load_installed_parts(bytes.data(), bytes.size());
}

// Same item layout as the package list, with tags of its own. One part takes 16 + 28 + 8 = 52
// bytes, read at positions 0, 16 and 44. Parts read before a cut stay in m_parts when it throws.
bool CKZRQJ2025Package::load_installed_parts(const std::uint8_t* data, std::size_t length)
{
    m_parts.clear();
    const std::uint64_t size = length;
    std::uint64_t at = 0;
    for (;;) {
        if (at + 4 > size)
            break;
        const std::uint32_t tag = ReadU32(data + at);
        if (tag > 0x1FFE)
            return true;
        if (tag == 0x1000) {
            if (at + 16 > size)
                break;
            // The stored count goes to the log and nowhere else; reading goes on until the end
            // tag.
            Log(u"LoadLocalPartsList count %d", static_cast<int>(ReadU32(data + at + 12)));
            at += 16;
        } else if (tag == 0x1001) {
            if (at + 28 > size)
                break;
            PartEntry part;
            part.partId = ReadU32(data + at + 8);
            part.subId = ReadU32(data + at + 12);
            part.version = ReadU32(data + at + 16);
            part.installTime = ReadU64(data + at + 20);
            part.key = PartKey(part.partId, part.subId);
            auto it = std::lower_bound(m_parts.begin(), m_parts.end(), part.key,
                                       [](const PartEntry& p, std::uint64_t k) { return p.key < k; });
            // Keeps m_parts sorted by key and free of duplicates, as FindPart needs. Key zero and
            // anything beyond kMaxListEntries are passed over, but their bytes are still consumed.
            if (part.key != 0 && (it == m_parts.end() || it->key != part.key) && m_parts.size() < kMaxListEntries)
                m_parts.insert(it, part);
            at += 28;
        } else {
            if (at + 8 > size)
                break;
            at += 8 + static_cast<std::uint64_t>(ReadU32(data + at + 4));
        }
    }
    ThrowEndOfData("LoadLocalPartsList EOD", "CKZRQJ2025Package::load_installed_parts", __LINE__);
}

bool CKZRQJ2025Package::Begin_InstalledPackage()
{
    // A damaged stored list keeps what was read before the damage; the run
    // goes on with it but deletes nothing on its account.
    bool packagesRead = false;
    try {
        packagesRead = load_installed_package();
    } catch (const std::exception& e) {
        LogException("error : begin pack - packlist", e);
        // This flag makes UninstallPack skip its work and WerePackagesChecked answer false.
        // packagesRead is set so that the parts list is still loaded.
        m_localListsDamaged = true;
        packagesRead = true;
    }
    if (!packagesRead) {
        Log(u"error : begin pack - load packlist");
        return false;
    }
    for (PackEntry& p : m_packages)
        p.name = GetPackageName(p.packageId);
    bool partsRead = false;
    try {
        partsRead = load_installed_parts();
    } catch (const std::exception& e) {
        LogException("error : begin pack - partslist", e);
        m_localListsDamaged = true;
        partsRead = true;
    }
    if (!partsRead) {
        Log(u"error : begin pack - load partslist");
        return false;
    }
    return true;
}

// Each package is 28 + 12 = 40 bytes, so two packages take 16 + 80 + 8 = 104. The 0x2002 item must
// directly follow its 0x2001 item, because the reader gives the value to the package it has just
// read.
std::vector<std::uint8_t> CKZRQJ2025Package::BuildPackListBytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(16 + m_packages.size() * 40 + 8);
    AppendItem(out, 0x2000, {kListFormat, static_cast<std::uint32_t>(m_packages.size())}, {});
    for (const PackEntry& p : m_packages) {
        AppendItem(out, 0x2001, {p.packageId}, {p.installTime, p.reserved});
        AppendItem(out, 0x2002, {p.value}, {});
    }
    AppendItem(out, 0x2FFF, {}, {});
    return out;
}

// Writes the layout load_installed_parts reads: three parts take 16 + 3 * 28 + 8 = 108 bytes. Only
// ids, version and install time are written; the size comes back from the server list and the
// reference count is worked out anew.
std::vector<std::uint8_t> CKZRQJ2025Package::BuildPartsListBytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(16 + m_parts.size() * 28 + 8);
    AppendItem(out, 0x1000, {kListFormat, static_cast<std::uint32_t>(m_parts.size())}, {});
    for (const PartEntry& p : m_parts) {
        if (p.partId == 0 && p.subId == 0)
            continue;
        AppendItem(out, 0x1001, {p.partId, p.subId, p.version}, {p.installTime});
    }
    AppendItem(out, 0x1FFF, {}, {});
    return out;
}

// With no packages the entry already stored is left as it was. Failures are logged, not returned,
// so a caller cannot tell from here whether the list reached the disk.
void CKZRQJ2025Package::SavePackList()
{
    m_dataStore.Open(DataStorePath(), m_log);
    if (!m_packages.empty()) {
        const std::vector<std::uint8_t> bytes = BuildPackListBytes();
        if (!m_dataStore.SaveData(kPackListEntry, 0, bytes.data(), bytes.size(), 0, m_log))
            Log(u"error : SavePackList");
    }
    if (!m_dataStore.Close(m_log))
        Log(u"error : SavePackList index");
}

// Runs once before the downloads start and again in EndPackageInstall, so that changes the pass
// made to m_parts are stored too. An empty list leaves the stored entry alone.
void CKZRQJ2025Package::SavePartsList()
{
    m_dataStore.Open(DataStorePath(), m_log);
    if (!m_parts.empty()) {
        const std::vector<std::uint8_t> bytes = BuildPartsListBytes();
        if (!m_dataStore.SaveData(kPartsListEntry, 0, bytes.data(), bytes.size(), 0, m_log))
            Log(u"error : SavePartsList");
    }
    if (!m_dataStore.Close(m_log))
        Log(u"error : SavePartsList index");
}

// [SECTION] Packages

bool CKZRQJ2025Package::LoadWaittingPackFromSetup()
{
    m_waiting.clear();
    if (!m_dataStore.Open(DataStorePath(), m_log))
        Log(u"error : local packinfo (LOAD)");
    std::vector<std::uint8_t> bytes;
    if (m_dataStore.FindEntry(kWaitingEntry, 0))
        m_dataStore.LoadDataVector(kWaitingEntry, 0, bytes);
    m_dataStore.Close(m_log);
    // After the 4-byte count come pairs of id and value, 8 bytes each. An entry of 28 bytes holds
    // (28 - 4) / 8 = 3 pairs, so a count of 10 is cut to 3.
    if (bytes.size() >= 4) {
        // The count is the setup's; never more pairs than the bytes hold.
        const std::size_t count = std::min<std::size_t>(ReadU32(bytes.data()), (bytes.size() - 4) / 8);
        m_waiting.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_waiting.push_back({ReadU32(bytes.data() + 4 + i * 8), ReadU32(bytes.data() + 8 + i * 8)});
    }
    // Stable, so pairs with the same id keep the setup's order and the last of them gives the
    // package its value.
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [](const WaitingPack& a, const WaitingPack& b) { return a.packageId < b.packageId; });
    // A pair that was taken gets id zero, and zero ids are skipped on the next start. A pair
    // AddPack refuses keeps its id and is offered again.
    for (WaitingPack& w : m_waiting)
        if (w.packageId != 0 && AddPack(w.packageId, w.value))
            w.packageId = 0;

    std::vector<std::uint8_t> out;
    package_bytes::AppendU32(out, static_cast<std::uint32_t>(m_waiting.size()));
    for (const WaitingPack& w : m_waiting) {
        package_bytes::AppendU32(out, w.packageId);
        package_bytes::AppendU32(out, w.value);
    }
    m_dataStore.Open(DataStorePath(), m_log);
    const bool saved = m_dataStore.SaveData(kWaitingEntry, 0, out.data(), out.size(), 0, m_log);
    const bool closed = m_dataStore.Close(m_log);
    if (!saved || !closed)
        Log(u"error : local packinfo (SAVE)");
    return saved && closed;
}

// Refuses ids from kRefusedFirst to kRefusedLast, both included. Otherwise the package is in
// m_packages afterwards, and true covers an update as well as an insert. The change is in memory
// until SavePackList runs.
bool CKZRQJ2025Package::AddPack(std::uint32_t packageId, std::uint32_t value)
{
    if (packageId >= kRefusedFirst && packageId <= kRefusedLast)
        return false;
    auto it = std::lower_bound(m_packages.begin(), m_packages.end(), packageId,
                               [](const PackEntry& p, std::uint32_t id) { return p.packageId < id; });
    // A package already listed gets the new value and loses its install time, which InstallPack
    // sets again once the package has a part list.
    if (it != m_packages.end() && it->packageId == packageId) {
        it->value = value;
        it->installTime = 0;
        it->reserved = 0;
        Log(u"AddPack - update! id [%d]", static_cast<int>(packageId));
        return true;
    }
    PackEntry entry;
    entry.packageId = packageId;
    entry.value = value;
    entry.name = GetPackageName(packageId);
    m_packages.insert(it, std::move(entry));
    Log(u"AddPack - insert id [%d]", static_cast<int>(packageId));
    return true;
}

// Adds to m_parts what the packages' lists name and m_parts lacks. Nothing is downloaded here; the
// result tells whether any part was added. A package without a list is skipped and keeps its old
// install time.
bool CKZRQJ2025Package::InstallPack()
{
    int count = 0;
    for (PackEntry& package : m_packages) {
        const PackPartList* list = FindPackPartList(package.packageId);
        if (!list) {
            Log(u"InstallPack() : error no data [%d]", static_cast<int>(package.packageId));
            continue;
        }
        for (const PackPartRef& ref : list->refs) {
            // Searched anew for each reference because an insert voids the iterators. A part
            // shared by two packages is added by the first and found by the second. Parts already
            // listed keep their version, since CheckLocalDataset compares versions.
            auto it = std::lower_bound(m_parts.begin(), m_parts.end(), ref.key,
                                       [](const PartEntry& p, std::uint64_t k) { return p.key < k; });
            if (it != m_parts.end() && it->key == ref.key)
                continue;
            PartEntry part;
            part.partId = ref.partId;
            part.subId = ref.subId;
            part.version = ref.version;
            part.key = ref.key;
            m_parts.insert(it, part);
            Log(u"InstallPack() : add list [%d %d]", static_cast<int>(ref.subId), static_cast<int>(ref.partId));
            ++count;
        }
        package.installTime = Now();
    }
    Log(u"InstallPack() : update parts [%d]", count);
    return count > 0;
}

// Marks the parts to fetch by setting installTime to 0, for two reasons: the server has a newer
// version, or the local store has no content for them. A part that meets both is counted twice,
// which does no harm because the result only asks whether n is above zero.
bool CKZRQJ2025Package::CheckLocalDataset()
{
    Log(u"CheckLocalDataset count %d", static_cast<int>(m_parts.size()));
    int n = 0;
    for (PartEntry& part : m_parts) {
        // Needs m_serverParts sorted by key. A part the server does not list keeps its size and
        // version.
        auto it = std::lower_bound(m_serverParts.begin(), m_serverParts.end(), part.key,
                                   [](const ServerPart& s, std::uint64_t k) { return s.key < k; });
        if (it == m_serverParts.end() || it->key != part.key)
            continue;
        part.size = it->size;
        // With 7 on the server and 5 here, the part takes version 7 and install time 0. An equal
        // or older server version changes nothing but the size.
        if (it->version > part.version) {
            Log(u"CheckLocalDataset() : new-ver parts [%d %d] versrv %d verlcl %d", static_cast<int>(part.subId),
                static_cast<int>(part.partId), static_cast<int>(it->version), static_cast<int>(part.version));
            part.installTime = 0;
            part.version = it->version;
            ++n;
        }
    }
    OpenPartStores();
    // Trains first, then structures, as the stores are laid out.
    for (int pass = 0; pass < 2; ++pass) {
        for (PartEntry& part : m_parts) {
            const bool train = part.subId != 0;
            // A nonzero subId marks a train. Pass 0 takes those, pass 1 takes the structures.
            if (train != (pass == 0))
                continue;
            CVDisk& store = train ? m_stores.GetTrainStore() : m_stores.GetStructureStore();
            const VDiskEntry* entry = store.FindEntry(part.partId, train ? part.subId : 0);
            if (!entry)
                Log(u"CheckLocalDataset() : new parts [%d %d]", static_cast<int>(part.subId),
                    static_cast<int>(part.partId));
            else if (entry->size == 0)
                Log(u"CheckLocalDataset() : exist [%d %d] vdisk zero sizze", static_cast<int>(part.subId),
                    static_cast<int>(part.partId));
            if (!entry || entry->size == 0) {
                part.installTime = 0;
                ++n;
            }
        }
    }
    ClosePartStores();
    Log(u"CheckLocalDataset() : install parts [%d]", n);
    return n > 0;
}

// A package with no list, or one whose list is not flagged as arrived, makes this false. Id zero
// is passed over, and with no packages at all the answer is true.
bool CKZRQJ2025Package::AllPackPartListsArrived() const
{
    for (const PackEntry& package : m_packages) {
        if (package.packageId == 0)
            continue;
        const PackPartList* list = FindPackPartList(package.packageId);
        if (!list || !list->arrived)
            return false;
    }
    return true;
}

// Deletes stored parts that no package refers to and rebuilds m_parts from what the stores still
// hold. True means that at least one part was deleted.
bool CKZRQJ2025Package::UninstallPack()
{
    // A part that looks unused only because its package's list did not
    // arrive (offline, a server error, a damaged reply) must stay.
    if (!AllPackPartListsArrived() || m_localListsDamaged) {
        Log(u"UninstallPack() : skipped, not every package list arrived");
        return false;
    }
    // Counts are worked out from the package lists on each run, so leftovers from an earlier run
    // would keep unused parts alive.
    for (PartEntry& part : m_parts)
        part.refCount = 0;
    for (const PackEntry& package : m_packages) {
        if (package.packageId == 0)
            continue;
        const PackPartList* list = FindPackPartList(package.packageId);
        if (!list)
            continue;
        for (const PackPartRef& ref : list->refs)
            if (PartEntry* part = FindPart(ref.key))
                ++part->refCount;
    }
    // A store whose index did not read whole may list only some of its
    // parts; one that does not exist yet is simply empty.
    bool readable = true;
    for (const char16_t* name : {CPackagePartStores::kStructureStoreName, CPackagePartStores::kTrainStoreName}) {
        const std::u16string base = m_folder + name;
        // The names are compared by address, not by text, which works because the loop runs over
        // these same constants.
        CVDisk& store = name == CPackagePartStores::kTrainStoreName ? m_stores.GetTrainStore()
                                                                    : m_stores.GetStructureStore();
        // A failed open matters only if the index file exists. With no .vdix file there is nothing
        // to delete, so the run goes on with an empty store.
        if (!store.Open(base, m_log) && FileExists((base + u".vdix").c_str()))
            readable = false;
    }
    if (!readable) {
        ClosePartStores();
        Log(u"UninstallPack() : skipped, part stores not read");
        return false;
    }
    // This becomes the new m_parts, so a listed part that is in neither store drops out.
    // InstallPack has to run afterwards to put it back if a package wants it.
    std::vector<PartEntry> kept;
    int deleted = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool train = pass == 1;
        CVDisk& store = train ? m_stores.GetTrainStore() : m_stores.GetStructureStore();
        // The ids are copied out first, so that deleting cannot disturb the walk over the store's
        // entries by index.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
        for (std::size_t i = 0; i < store.GetEntryCount(); ++i) {
            const VDiskEntry& e = store.GetEntry(i);
            if (e.id != 0)
                ids.emplace_back(e.id, train ? e.subId : 0);
        }
        for (const auto& [id, subId] : ids) {
            const PartEntry* part = FindPart(PartKey(id, subId));
            // References were counted on m_parts entries, so stored data without an entry there is
            // deleted just like a part with a count of zero.
            if (part && part->refCount > 0) {
                kept.push_back(*part);
                continue;
            }
            Log(train ? u"UninstallPack() : delete train [%d %d]" : u"UninstallPack() : delete structure [%d %d]",
                static_cast<int>(subId), static_cast<int>(id));
            store.DeleteData(id, subId);
            ++deleted;
        }
    }
    // The parts were gathered structures first, then trains, so they must be sorted by key again
    // for FindPart. Sorting also brings equal keys together, which std::unique relies on.
    std::sort(kept.begin(), kept.end(), [](const PartEntry& a, const PartEntry& b) { return a.key < b.key; });
    kept.erase(
        std::unique(kept.begin(), kept.end(), [](const PartEntry& a, const PartEntry& b) { return a.key == b.key; }),
        kept.end());
    m_parts = std::move(kept);
    ClosePartStores();
    Log(u"UninstallPack() : flush delete parts [%d]", deleted);
    return deleted > 0;
}

// [SECTION] Install pass

void CKZRQJ2025Package::ReadInstalledLists()
{
    // The stored lists must be read before the waiting packages: loading clears m_packages and
    // would throw away whatever AddPack had put there.
    Log(u"QJPackageInit() : Begin_InstalledPackage");
    Begin_InstalledPackage();
    Log(u"QJPackageInit() : LoadWaittingPackFromSetup");
    LoadWaittingPackFromSetup();
}

bool CKZRQJ2025Package::QJPackageInit()
{
    ReadInstalledLists();
    // The parts list is requested only after the package list came back with 0. The function's own
    // result carries no outcome.
    if (send_getpacklist() == 0) {
        Log(u"QJPackageInit() : get server parts list");
        send_getpartslist();
    }
    return false;
}

// Clears the error of an earlier pass. The starter package is added before the part lists are
// requested, so that its list is requested with the others.
void CKZRQJ2025Package::StartPackageInstall()
{
    m_error = false;
    Log(u"PackInst BeginInstall - Starter");
    AddStarterPack();
    Log(u"PackInst BeginInstall - DL Packlist");
}

// The order matters: UninstallPack may drop parts that InstallPack restores, CheckLocalDataset
// needs the complete list, and the download queue refers to m_parts and so is set up once that
// list is settled. False means there is nothing to download.
bool CKZRQJ2025Package::FinishPackageInstallLists(bool allowUninstall)
{
    Log(u"PackInst BeginInstall - DL Packlist OK");
    if (allowUninstall)
        UninstallPack();
    bool r = InstallPack();
    Log(u"PackInst BeginInstall - InstallPack[%d]", r ? 1 : 0);
    // The call stands on the left so that it runs even when InstallPack returned true; the other
    // way round, || would skip the check of versions and stores.
    r = CheckLocalDataset() || r;
    Log(u"PackInst BeginInstall - CheckLocalDataset[%d]", r ? 1 : 0);
    SavePackList();
    SavePartsList();
    if (r) {
        Begin_Install_Parts();
        Log(u"PackInst BeginInstall");
    }
    return r;
}

// The variant for the calling thread, which gets the part lists between the same two halves that
// RunPass uses. After true, PackageInstallStep is called until it returns false, then
// EndPackageInstall.
bool CKZRQJ2025Package::BeginPackageInstall(bool allowUninstall)
{
    StartPackageInstall();
    GetInstall_PackParts();
    return FinishPackageInstallLists(allowUninstall);
}

// True asks for another call. False means finished or failed, and EndPackageInstall tells which.
bool CKZRQJ2025Package::PackageInstallStep(int& done, int& total)
{
    GetInstallProgress(done, total);
    if (IsInstallDone()) {
        Log(u"PACKINST ALL OK!");
        return false;
    }
    if (Exec_Install_Parts())
        return true;
    Log(u"ERROR : PACKINST NO or BAD DATA");
    m_error = true;
    return false;
}

// Note the sense of the result: true means the pass failed.
bool CKZRQJ2025Package::EndPackageInstall()
{
    ClosePartStores();
    Log(u"PackInst EndInstall - Save");
    SavePartsList();
    return m_error;
}

// True only if both server lists arrived, the part lists were fetched and are complete for the
// packages listed, and the stored lists were read undamaged.
bool CKZRQJ2025Package::WerePackagesChecked() const
{
    return m_packListArrived && m_partsListArrived && m_packPartsFetched && AllPackPartListsArrived() &&
           !m_localListsDamaged;
}

// [SECTION] The install pass without waiting

void CKZRQJ2025Package::BeginPass(bool allowUninstall, std::function<void()> wake)
{
    {
        // The callback is shared with request completions, so it is replaced under the lock.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wake = std::move(wake);
    }
    // Only the state is set here; the first request starts with the next RunPass.
    m_passUninstall = allowUninstall;
    m_passCancelled = false;
    m_passRequest = nullptr;
    m_passPackage = 0;
    m_passPhase = PassPhase::kPackList;
}

// Takes the code of a request just started. A running one is remembered in m_passRequest for later
// calls; any other code is already the outcome and is handled at once, so the pass does not wait
// for a completion that will not come.
CKZRQJ2025Package::PassStep CKZRQJ2025Package::PassStarted(int code, PackRequest& slot)
{
    if (code == kRequestRunning) {
        m_passRequest = &slot;
        return PassStep::kWaiting;
    }
    EndPassRequest(code);
    return m_passPhase == PassPhase::kDone ? PassStep::kDone : PassStep::kRan;
}

// Does one step per call and does not block on a request. kWaiting means a request is still under
// way, kRan asks for another call, kDone ends the pass. The usual path is kPackList, kPartsList,
// kPackParts once per package, kParts once per queued part, kDone.
CKZRQJ2025Package::PassStep CKZRQJ2025Package::RunPass()
{
    if (m_passRequest) {
        if (!m_passRequest->form.IsFinished())
            return PassStep::kWaiting;
        m_passRequest = nullptr;
        // This code tells the handler that the request did run, as opposed to one that ended while
        // being started.
        EndPassRequest(kRequestRunning);
        return m_passPhase == PassPhase::kDone ? PassStep::kDone : PassStep::kRan;
    }
    switch (m_passPhase) {
    case PassPhase::kIdle:
    case PassPhase::kDone:
        return PassStep::kDone;
    case PassPhase::kPackList:
        return PassStarted(StartPackList(false), m_packListRequest);
    case PassPhase::kPartsList:
        return PassStarted(StartPartsList(false), m_partsListRequest);
    case PassPhase::kPackParts:
        // Packages whose list is there already are skipped in this step.
        while (m_passPackage < m_packages.size() && !PackPartsWanted(m_packages[m_passPackage].packageId))
            ++m_passPackage;
        if (m_passPackage >= m_packages.size()) {
            // The call stands before the cancel test on purpose: a cancelled pass still updates
            // and saves its lists, and only the downloads are left out.
            m_passPhase = FinishPackageInstallLists(m_passUninstall) && !m_passCancelled ? PassPhase::kParts
                                                                                         : PassPhase::kDone;
            return m_passPhase == PassPhase::kDone ? PassStep::kDone : PassStep::kRan;
        }
        return PassStarted(StartPackParts(m_packages[m_passPackage].packageId, false), m_packPartsRequest);
    case PassPhase::kParts: {
        if (m_passCancelled || IsInstallDone()) {
            if (!m_passCancelled)
                Log(u"PACKINST ALL OK!");
            m_passPhase = PassPhase::kDone;
            return PassStep::kDone;
        }
        if (!FindQueuedPartOnServer(m_passServerIndex))
            return PassStep::kRan;
        // The queue stores indexes, so m_parts must not be reordered or have entries inserted
        // while parts are being fetched.
        const PartEntry& part = m_parts[m_queue[m_queuePos]];
        return PassStarted(StartGetParts(m_passServerIndex, part.subId, part.partId, false), m_partRequest);
    }
    }
    return PassStep::kDone;
}

// Handles the outcome by phase and picks the next phase. The cases that break go on to the set-up
// of the part lists below the switch; those that return have settled the phase themselves.
void CKZRQJ2025Package::EndPassRequest(int code)
{
    switch (m_passPhase) {
    case PassPhase::kPackList:
        if (EndPackList(code) == 0) {
            Log(u"QJPackageInit() : get server parts list");
            m_passPhase = PassPhase::kPartsList;
            return;
        }
        // Without the package list the parts list is not requested, but the pass still goes on
        // with the packages known locally.
        break;
    case PassPhase::kPartsList:
        EndPartsList(code);
        break;
    case PassPhase::kPackParts: {
        const std::uint32_t id = m_packages[m_passPackage].packageId;
        // A bad reply is recorded for its package alone, so the other packages still get their
        // lists. The index moves on either way, or the same package would be requested again.
        try {
            EndPackParts(id, code);
        } catch (const std::exception& e) {
            RecordPackPartsFailure(id, e);
        }
        ++m_passPackage;
        return;
    }
    case PassPhase::kParts:
        if (m_passCancelled) {
            m_passPhase = PassPhase::kDone;
            return;
        }
        // A part that failed is skipped; when it was the queue's last, the
        // pass ends as failed.
        if (!StoreQueuedPart(m_passServerIndex, code) && IsInstallDone()) {
            Log(u"ERROR : PACKINST NO or BAD DATA");
            m_error = true;
            m_passPhase = PassPhase::kDone;
        }
        return;
    default:
        return;
    }
    // The server's lists are done with: the install pass proper begins.
    StartPackageInstall();
    // Lists left from an earlier pass would count as already there and their packages would be
    // skipped.
    m_packPartLists.clear();
    m_packPartsFetched = true;
    Log(u"pack count %d", static_cast<int>(m_packages.size()));
    m_passPackage = 0;
    m_passPhase = PassPhase::kPackParts;
}

// Cancelling does not finish the pass in the list phases: the caller keeps calling RunPass until
// it returns kDone. A second call, or one without an active pass, does nothing.
void CKZRQJ2025Package::CancelPass()
{
    if (m_passPhase == PassPhase::kIdle || m_passPhase == PassPhase::kDone || m_passCancelled)
        return;
    Log(u"PackInst cancelled by the user");
    // Set before the request is ended, because the kParts case of EndPassRequest tests it and
    // drops the part instead of storing it.
    m_passCancelled = true;
    // After Close no completion runs: the request ends here as cancelled.
    if (PackRequest* slot = m_passRequest) {
        slot->form.GetRequest().Close();
        m_passRequest = nullptr;
        EndPassRequest(INETHTTP_ERROR_REQUEST);
    }
}

std::uint64_t CKZRQJ2025Package::GetPassBytes() const
{
    return m_passRequest ? m_passRequest->form.GetRequest().GetResponseSize() : 0;
}

// Gives the package being fetched, counted from one: with three packages the first shows 1 of 3.
// Past the last one, 3 + 1 is held at 3, and an empty list gives 0 of 0.
void CKZRQJ2025Package::GetPackPartsProgress(int& done, int& total) const
{
    total = static_cast<int>(m_packages.size());
    done = static_cast<int>(std::min(m_passPackage + 1, m_packages.size()));
}
