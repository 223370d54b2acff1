// User-made trains: train files, registration, the stored copies, the
// list file and loading into the train parts library.
//
// [SECTION] Train files
// [SECTION] Registration
// [SECTION] Adding and deleting
// [SECTION] Loading
// [SECTION] List file
#include "online/user_trains.h"

#include <algorithm>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "core/math/md5.h"
#include "core/math/random.h"
#include "core/text/xml_reader.h"
#include "core/text/xml_writer.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "render/render_device.h"

namespace {

// Takes user-made train files in, keeps an entry for each train and for each distinct sound, and
// puts the trains' parts into the parts library. AddTrainFile runs the whole path: read,
// unscramble, register, store the file as it came, write the list file, load. Later the list is
// read back and LoadTrain takes each train from its stored copy. The ids given here live in the
// entries and not in the stored copies, so they are written into a payload in memory before each
// load. Folder, suffix and maximum count must be set before the list is read.
constexpr std::uint32_t kTagEnd = 1;
constexpr std::uint32_t kTagTrainId = 0x1002;
constexpr std::uint32_t kTagName = 0x1004;
constexpr std::uint32_t kTagMakerGuide = 0x1006;
constexpr std::uint32_t kTagSeries = 0x1007;
constexpr std::uint32_t kTagImages = 0x1500;
// A text in an item has a fixed room of 64 units, 128 bytes, however short the text is. The length
// checks in Register are built from this.
constexpr std::size_t kTextUnits = 64;
constexpr const char16_t* kCopyFolder = u"userdataQJ";

// Indexed by UserTrainSoundSlot, so the order must follow that enum. The names are also the
// element names in the list file: changing one would make ReadListText pass over the ids already
// stored under it.
const char* const kSoundNames[kUserTrainSoundSlots] = {"wavek",  "waveb",  "wavem1",  "wavem2", "waveg1",
                                                       "waveg2", "wavei",  "wavev",   "wavecm", "wavepw",
                                                       "wavek2", "waveds", "wavedr1", "wavedr2"};

// Reads little-endian bytes one at a time, so p needs no alignment. The top byte is cast first
// because shifting it as an int could reach the sign bit.
std::uint32_t ReadU32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void WriteU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A wide text of `units` units at p, up to its first 0 and at most 63 units.
void CopyText(char16_t (&out)[64], const std::uint8_t* p, std::size_t units)
{
    // Clearing all 64 units and copying at most 63 leaves the text ended by a 0. The caller must
    // have checked that 2 * units bytes are there.
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < units && i < 63; ++i) {
        const char16_t c = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
        if (c == 0)
            break;
        out[i] = c;
    }
}

template <std::size_t N>
void CopyInto(char16_t (&out)[N], std::u16string_view text)
{
    // Text longer than N - 1 is cut, so the last unit stays 0. The rest is cleared as well, so no
    // old text is left behind the new one.
    std::memset(out, 0, sizeof out);
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, out);
}

template <std::size_t N>
void CopyInto(char (&out)[N], std::string_view text)
{
    std::memset(out, 0, sizeof out);
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, out);
}

// Accepts lower-case digits only. The digest becomes a file name, so this check also keeps path
// characters out of it.
bool IsHexDigest(std::string_view text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A sound found while Register walks a payload. It waits here without an id until the whole
// payload has passed, so a damaged file adds nothing to m_sounds. The size counts the sound's own
// bytes, without the 8 bytes before them.
struct SoundItem {
    int slot;
    std::string md5;
    std::uint32_t size;
};

} // namespace

// [SECTION] Train files

void ApplyTrainPad(std::uint32_t seed, std::uint8_t* bytes, std::size_t size)
{
    std::uint8_t pad[256];
    CRandom random(static_cast<int>(seed));
    // The pad depends on the order of the draws, so all 256 are made even for a short payload.
    // Byte 256 of the data meets pad[0] again.
    for (std::uint8_t& b : pad)
        b = static_cast<std::uint8_t>(random.NextInt() & 0xFF);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] ^= pad[i & 0xFF];
}

bool UnscrambleTrainFile(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& payload)
{
    payload.clear();
    if (file.size() < kTrainFileHeaderBytes)
        return false;
    // A file of exactly 20 bytes passes and gives an empty payload, which WalkTrainItems then
    // refuses because it has no end item.
    payload.assign(file.begin() + kTrainFileHeaderBytes, file.end());
    ApplyTrainPad(ReadU32(file.data() + 16), payload.data(), payload.size());
    return true;
}

bool WalkTrainItems(const std::uint8_t* payload, std::size_t size, const std::function<bool(const TrainItem&)>& visit)
{
    std::size_t at = 0;
    bool visiting = true;
    // Each item is a 4-byte tag, a 4-byte length and the data. `at` never passes `size`, so the
    // unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        TrainItem item;
        item.tag = ReadU32(payload + at);
        item.length = ReadU32(payload + at + 4);
        item.offset = at + 8;
        // Compared with the bytes that are left rather than by adding to the offset, so a huge
        // length cannot overflow. With size 100 and an item at 40, the data starts at 48 and may
        // be at most 52 bytes long.
        if (item.length > size - item.offset)
            return false;
        // Bytes after the end item are not looked at.
        if (item.tag == kTagEnd)
            return true;
        // After `visit` returns false the walk goes on without calling it, so the result still
        // tells whether all items fit up to the end item.
        if (visiting && visit)
            visiting = visit(item);
        at = item.offset + item.length;
    }
    // Fewer than 8 bytes are left and no end item was met.
    return false;
}

int UserTrainSoundSlotOfTag(std::uint32_t tag)
{
    // A table is needed because the tags have gaps and do not follow the slot order: 0x1201 is
    // slot 1 and 0x1202 is slot 0.
    switch (tag) {
    case 0x1201:
        return kSoundWaveB;
    case 0x1202:
        return kSoundWaveK;
    case 0x1203:
        return kSoundWaveM1;
    case 0x1204:
        return kSoundWaveM2;
    case 0x1205:
        return kSoundWaveG1;
    case 0x1206:
        return kSoundWaveG2;
    case 0x1207:
        return kSoundWaveI;
    case 0x1208:
        return kSoundWaveV;
    case 0x1210:
        return kSoundWaveCm;
    case 0x1211:
        return kSoundWavePw;
    case 0x1220:
        return kSoundWaveK2;
    case 0x1221:
        return kSoundWaveDs;
    case 0x1222:
        return kSoundWaveDr1;
    case 0x1223:
        return kSoundWaveDr2;
    default:
        return -1;
    }
}

// [SECTION] Registration

CUserTrainList::CUserTrainList() = default;
CUserTrainList::~CUserTrainList() = default;

// Uses the library given by SetPartsLibrary, or the catalog's own when none was set.
CPartsLibrary& CUserTrainList::Library() const
{
    return m_library ? *m_library : PartsCatalog().GetTrainPartsLibrary();
}

// Goes through the entries in order and compares the whole text. The pointer leads into m_entries,
// so it holds only until an entry is added or removed.
const UserTrainInfo* CUserTrainList::FindByIdstr(std::u16string_view idstr) const
{
    for (const UserTrainInfo& e : m_entries)
        if (idstr == e.idstr)
            return &e;
    return nullptr;
}

UserTrainInfo* CUserTrainList::FindMutable(std::u16string_view idstr)
{
    return const_cast<UserTrainInfo*>(FindByIdstr(idstr));
}

const UserTrainInfo* CUserTrainList::FindByGid(std::uint32_t gid) const
{
    for (const UserTrainInfo& e : m_entries)
        if (e.gid == gid)
            return &e;
    return nullptr;
}

// Gives equal sounds one shared id, matched by digest, so a sound used by several trains is listed
// once. Otherwise the new id is one above the largest in the list: the first is 0x7F000000, the
// next 0x7F000001. Returns 0 when no higher id is left.
std::uint32_t CUserTrainList::SoundIdFor(const char* md5, std::uint32_t size)
{
    std::uint32_t largest = 0;
    for (const UserSoundEntry& s : m_sounds) {
        // An entry with id 0 is passed over, since 0 stands for no id in this method's result.
        if (s.wid != 0 && std::strcmp(s.md5, md5) == 0)
            return s.wid;
        largest = std::max(largest, s.wid);
    }
    if (largest == 0xFFFFFFFFu)
        return 0;
    UserSoundEntry entry;
    CopyInto(entry.md5, md5);
    entry.wid = largest == 0 ? kFirstSoundId : largest + 1;
    entry.size = size;
    m_sounds.push_back(entry);
    return entry.wid;
}

bool CUserTrainList::IsInUse(std::uint32_t gid) const
{
    CKZRTrainParts* parts = Library().FindTrainKey(gid);
    return parts && parts->inUseCount != 0;
}

// Works in two steps: the walk only collects texts and sounds into locals, and the lists change
// after all checks have passed. A train whose maker, series, name and guide are already known is
// updated under its old ids; another one gets new ids and goes to the end of m_entries. The
// returned pointer leads into m_entries.
const UserTrainInfo* CUserTrainList::Register(const std::uint8_t* payload, std::size_t size)
{
    UserTrainInfo info;
    std::vector<SoundItem> sounds;
    bool shortItem = false;
    bool collecting = true;
    const bool whole = WalkTrainItems(payload, size, [&](const TrainItem& item) {
        // Texts and sounds are taken only from the items before the images. Later items are still
        // walked, so their lengths are checked too.
        if (item.tag == kTagImages)
            collecting = false;
        if (!collecting)
            return true;
        const std::uint8_t* data = payload + item.offset;
        switch (item.tag) {
        case kTagName:
            if (item.length < 2 * kTextUnits)
                shortItem = true;
            else
                CopyText(info.name, data, kTextUnits);
            break;
        case kTagMakerGuide:
            if (item.length < 4 * kTextUnits)
                shortItem = true;
            else {
                // The item holds two texts in a row: the maker in bytes 0 to 127 and the guide in
                // bytes 128 to 255.
                CopyText(info.maker, data, kTextUnits);
                CopyText(info.guide, data + 2 * kTextUnits, kTextUnits);
            }
            break;
        case kTagSeries:
            if (item.length < 2 + 2 * kTextUnits)
                shortItem = true;
            else
                CopyText(info.series, data + 2, kTextUnits);
            break;
        default: {
            const int slot = UserTrainSoundSlotOfTag(item.tag);
            if (slot < 0)
                break;
            // A sound item is a 4-byte id, a 4-byte byte count and the sound. The length test
            // comes first, so the count is read only when it is there. An item of 108 bytes may
            // hold a sound of at most 100.
            if (item.length < 8 || ReadU32(data + 4) > item.length - 8) {
                shortItem = true;
                break;
            }
            const std::uint32_t n = ReadU32(data + 4);
            // The digest covers the sound alone and not the id before it, so the same sound is
            // recognised whatever id its file carries.
            MD5 md5(data + 8, n);
            sounds.push_back({slot, md5.hexdigest(), n});
        }
        }
        return !shortItem;
    });
    if (!whole || shortItem) {
        m_refusal = UserTrainRefusal::Damaged;
        BootLog().Print("user train: damaged train data (%zu bytes)", size);
        return nullptr;
    }
    // Series and guide may be empty.
    if (info.name[0] == 0 || info.maker[0] == 0) {
        m_refusal = UserTrainRefusal::NoNameOrMaker;
        return nullptr;
    }
    // Taken before SetIdsInPayload changes the payload, so the digest does not depend on the ids
    // given here.
    MD5 digest(payload, size);
    CopyInto(info.md5, digest.hexdigest());
    // The four texts have at most 63 units each, 252 together, so they fit into the 256 units of
    // idstr without being cut.
    std::u16string idstr = std::u16string(info.maker) + info.series + info.name + info.guide;
    CopyInto(info.idstr, idstr);

    // The known entry keeps its kid, tid and gid, so whatever refers to the train by its key still
    // finds it after the update.
    if (UserTrainInfo* known = FindMutable(info.idstr)) {
        if (CKZRTrainParts* parts = Library().FindTrainKey(known->gid)) {
            // A layout still uses the old parts: they stay until it no longer
            // does; the new copy loads at the next login.
            if (parts->inUseCount != 0)
                BootLog().Print("user train %08x: parts in use, kept until unused", known->gid);
            else
                Library().Remove(parts);
        }
        std::memcpy(known->name, info.name, sizeof info.name);
        std::memcpy(known->maker, info.maker, sizeof info.maker);
        std::memcpy(known->guide, info.guide, sizeof info.guide);
        std::memcpy(known->series, info.series, sizeof info.series);
        std::memcpy(known->md5, info.md5, sizeof info.md5);
        // Slots without a sound in the new payload keep their earlier ids. SetIdsInPayload writes
        // ids only into sound items that the payload has.
        for (const SoundItem& s : sounds)
            if (std::uint32_t wid = SoundIdFor(s.md5.c_str(), s.size))
                known->waves[s.slot] = wid;
        return known;
    }

    // Trains with the same maker and series share a kind id. The search starts from the newest
    // entry; 0 means that none was found.
    std::uint32_t kid = 0;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (std::u16string_view(it->maker) == info.maker && std::u16string_view(it->series) == info.series) {
            kid = it->kid;
            break;
        }
    // A new kind gets the id above the largest one in use, starting at 0xF000. With kinds 0xF000
    // and 0xF002 in the list the next is 0xF003, so the gap is not filled.
    if (kid == 0) {
        std::uint32_t largest = 0;
        for (const UserTrainInfo& e : m_entries)
            largest = std::max(largest, e.kid);
        kid = largest == 0 ? kFirstKindId : largest + 1;
    }
    // The number is one above the largest of this kind, so the first train gets 1. ReadListText
    // relies on this and drops an entry with number 0.
    std::uint32_t tid = 0;
    for (const UserTrainInfo& e : m_entries)
        if (e.kid == kid)
            tid = std::max(tid, e.tid);
    ++tid;
    // Ids are 16-bit halves of the parts key: beyond them a gid would wrap
    // into another train's key.
    if (kid > kMaxId || tid > kMaxId) {
        m_refusal = UserTrainRefusal::IdsExhausted;
        BootLog().Print("user train: no id left (kind %u, number %u)", kid, tid);
        return nullptr;
    }
    info.kid = kid;
    info.tid = tid;
    // Kind 0xF000 and number 3 give 0xF0000003. With both ids at most 0xFFFF the result fits into
    // 32 bits.
    info.gid = kid * 0x10000u + tid;
    for (const SoundItem& s : sounds)
        info.waves[s.slot] = SoundIdFor(s.md5.c_str(), s.size);
    m_entries.push_back(info);
    return &m_entries.back();
}

// [SECTION] Adding and deleting

std::u16string CUserTrainList::StoredCopyPath(const UserTrainInfo& entry) const
{
    return m_folder + kCopyFolder + u"/" + platform::Utf8ToUtf16(entry.md5) + u".k5t";
}

const UserTrainInfo* CUserTrainList::AddTrainFile(const std::u16string& path)
{
    m_refusal = UserTrainRefusal::None;
    // Checked before the file is read. A maximum of 0 or less refuses every file, and a full list
    // also refuses a file that would only update a known train.
    if (m_maxCount <= 0 || Count() >= m_maxCount) {
        m_refusal = UserTrainRefusal::ListFull;
        return nullptr;
    }
    std::vector<std::uint8_t> file;
    if (platform::ReadWholeFile(path, file, kMaxTrainFileBytes) != platform::ReadFileResult::Ok) {
        m_refusal = UserTrainRefusal::Unreadable;
        BootLog().PrintW(u"user train: cannot read %s", path.c_str());
        return nullptr;
    }
    std::vector<std::uint8_t> payload;
    if (!UnscrambleTrainFile(file, payload)) {
        m_refusal = UserTrainRefusal::Damaged;
        return nullptr;
    }
    // Register either adds one entry at the end or updates one in place, so comparing the counts
    // afterwards tells which it was.
    const std::size_t countBefore = m_entries.size();
    const UserTrainInfo* entry = Register(payload.data(), payload.size());
    if (!entry)
        return nullptr;
    // A copy of its own, because the pointer into m_entries would not outlive a change of the
    // list.
    const UserTrainInfo copy = *entry;
    if (!platform::MakeDirectories(m_folder + kCopyFolder) ||
        !platform::WriteWholeFile(StoredCopyPath(copy), file.data(), file.size())) {
        m_refusal = UserTrainRefusal::NotStored;
        BootLog().PrintW(u"user train: cannot store %s", StoredCopyPath(copy).c_str());
        // A new entry without its copy would fail to load at every later
        // login: it is taken back, and the list stays as it was.
        if (m_entries.size() > countBefore) {
            m_entries.resize(countBefore);
            return nullptr;
        }
    }
    // A failed list write takes nothing back: the entry stays in memory and the train is still
    // loaded. The result can therefore be non-null while GetLastRefusal says NotStored.
    if (!WriteList())
        m_refusal = UserTrainRefusal::NotStored;
    // The payload in hand is the stored copy's: load it without reading
    // the copy back.
    if (SetIdsInPayload(copy, payload))
        LoadPayload(payload);
    return FindByIdstr(copy.idstr);
}

// Removes the parts from the library and then the entry from the list. The stored copy and the
// entries in m_sounds stay, as other trains may share those sounds.
bool CUserTrainList::Delete(std::u16string_view idstr)
{
    const UserTrainInfo* entry = FindByIdstr(idstr);
    if (!entry || entry->gid == 0)
        return false;
    CKZRTrainParts* parts = Library().FindTrainKey(entry->gid);
    if (parts && parts->inUseCount != 0)
        return false;
    // A train whose copy never loaded has no parts: it can still go.
    if (parts)
        Library().Remove(parts);
    // The pointer's distance from the start of the vector is the entry's index. After the erase
    // `entry` must not be used again.
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
    // Written now, so a crash before logout does not bring the train back.
    WriteList();
    return true;
}

// [SECTION] Loading

bool CUserTrainList::SetIdsInPayload(const UserTrainInfo& entry, std::vector<std::uint8_t>& payload)
{
    std::uint8_t* data = payload.data();
    bool fits = true;
    const bool whole = WalkTrainItems(data, payload.size(), [&](const TrainItem& item) {
        std::uint8_t* p = data + item.offset;
        // The number fills the first 2 bytes of this item, and the kind id the first 2 bytes of
        // the series item, just before the text that Register reads. In the log "Set ID" is the
        // number and "Set TrainID" the kind id.
        if (item.tag == kTagTrainId && item.length >= 2) {
            WriteU16(p, entry.tid);
            BootLog().Print("Set ID [%d]", static_cast<int>(entry.tid));
        } else if (item.tag == kTagSeries && item.length >= 2) {
            WriteU16(p, entry.kid);
            BootLog().Print("Set TrainID [%d]", static_cast<int>(entry.kid));
        } else if (const int slot = UserTrainSoundSlotOfTag(item.tag); slot >= 0) {
            if (item.length < 4)
                fits = false;
            else
                WriteU32(p, entry.waves[slot]);
        }
        return fits;
    });
    return whole && fits;
}

bool CUserTrainList::ReadTrainFile(const UserTrainInfo& entry, std::vector<std::uint8_t>& payload) const
{
    const std::u16string path = StoredCopyPath(entry);
    BootLog().PrintW(u"Load Cloud Train [%s]", path.c_str());
    std::vector<std::uint8_t> file;
    // The digest is checked first, so a file is opened only under a well-formed name.
    if (!IsHexDigest(entry.md5) ||
        platform::ReadWholeFile(path, file, kMaxTrainFileBytes) != platform::ReadFileResult::Ok)
        return false;
    if (!UnscrambleTrainFile(file, payload))
        return false;
    if (!SetIdsInPayload(entry, payload)) {
        BootLog().PrintW(u"user train: stored copy %s is damaged", path.c_str());
        // Drops the half-changed payload, so a caller cannot go on with it.
        payload.clear();
        return false;
    }
    return true;
}

CKZRTrainParts* CUserTrainList::LoadTrain(const UserTrainInfo& entry)
{
    std::vector<std::uint8_t> payload;
    if (!ReadTrainFile(entry, payload)) {
        BootLog().Print("Create Error");
        return nullptr;
    }
    return LoadPayload(payload);
}

// Expects a payload that SetIdsInPayload has already been through: the library gets only these
// bytes and no entry, so the ids must be in them. Returns null when the library makes no parts,
// and no model is built then.
CKZRTrainParts* CUserTrainList::LoadPayload(const std::vector<std::uint8_t>& payload)
{
    CKZRTrainParts* parts = Library().AddTrainParts(payload.data(), payload.size());
    if (parts)
        parts->BuildModel(GetRenderDevice(*CAppBase::Get()), payload.data(), payload.size());
    else
        BootLog().Print("Activate Error");
    BootLog().Print("Load OK");
    return parts;
}

// Loads the trains of the list in memory, so ReadList must come first. A train that fails to load
// is not counted, stays in the list and does not stop the others.
int CUserTrainList::InitialPartsLoad()
{
    BootLog().Print("Cloud : InitialPartsLoad");
    int loaded = 0;
    for (const UserTrainInfo& entry : m_entries)
        if (LoadTrain(entry))
            ++loaded;
    return loaded;
}

// Finds the parts through the entries' gids, so it must run before Clear or another ReadList;
// afterwards the keys would be gone.
void CUserTrainList::UnloadTrains()
{
    for (const UserTrainInfo& entry : m_entries) {
        if (entry.gid == 0)
            continue;
        CKZRTrainParts* parts = Library().FindTrainKey(entry.gid);
        if (parts && parts->inUseCount == 0)
            Library().Remove(parts);
    }
}

// [SECTION] List file

std::u16string CUserTrainList::ListPath() const
{
    return m_folder + u"usertrQJ" + m_suffix + u".xml";
}

// When the file cannot be read, the list in memory stays as it was. When its text does not parse,
// the list is left empty.
bool CUserTrainList::ReadList()
{
    std::u16string text;
    if (!LoadUtf8TextFile(ListPath().c_str(), text))
        return false;
    return ReadListText(text);
}

bool CUserTrainList::ReadList(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    DecodeUtf8Text(text, std::string(reinterpret_cast<const char*>(data), size));
    return ReadListText(text);
}

bool CUserTrainList::ReadListText(const std::u16string& text)
{
    m_entries.clear();
    m_sounds.clear();
    CXmlReader reader;
    if (reader.Parse(text) != 0)
        return false;
    // Parsed as 64 bits because a gid such as 0xF0000001, 4026531841 in the file, is too large for
    // a signed 32-bit number. Only the low 32 bits are kept.
    auto number = [](const XmlNode* node) {
        const std::int64_t v = XmlTextToInt64(node->text);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
    };
    for (const XmlNode* root = reader.GetFirstNode(); root; root = root->next) {
        if (root->name != u"kzrusertrain")
            continue;
        for (const XmlNode* item = root->firstChild; item; item = item->next) {
            if (item->name == u"usertrain") {
                // With the maximum count still at 0, no train would be taken. Sounds are read on
                // even when the train list is full.
                if (Count() >= m_maxCount)
                    continue;
                // An element missing from the file leaves its field zero or empty. Without tid,
                // kid, gid or md5 the entry fails the check below.
                UserTrainInfo e;
                for (const XmlNode* f = item->firstChild; f; f = f->next) {
                    const std::u16string_view n = f->name;
                    if (n == u"idstr")
                        CopyInto(e.idstr, f->text);
                    else if (n == u"tid")
                        e.tid = number(f);
                    else if (n == u"kid")
                        e.kid = number(f);
                    else if (n == u"gid")
                        e.gid = number(f);
                    else if (n == u"name")
                        CopyInto(e.name, f->text);
                    else if (n == u"maker")
                        CopyInto(e.maker, f->text);
                    else if (n == u"guide")
                        CopyInto(e.guide, f->text);
                    else if (n == u"series")
                        CopyInto(e.series, f->text);
                    else if (n == u"md5")
                        CopyInto(e.md5, platform::Utf16ToUtf8(f->text.substr(0, 33)));
                    else
                        for (int s = 0; s < kUserTrainSoundSlots; ++s)
                            if (n == platform::Utf8ToUtf16(kSoundNames[s]))
                                e.waves[s] = number(f);
                }
                // An entry whose ids do not add up would load under another
                // train's key; its md5 names a file.
                if (e.kid < kFirstKindId || e.kid > kMaxId || e.tid == 0 || e.tid > kMaxId ||
                    e.gid != e.kid * 0x10000u + e.tid || !IsHexDigest(e.md5) || FindByGid(e.gid)) {
                    // Kind 61440 and number 2 need gid 4026531842. Of two entries with the same
                    // gid the first one stays. Only the entry at fault is left out; reading goes
                    // on with the next.
                    BootLog().Print("user train list: entry %u/%u/%08x dropped (ids or md5 do not fit)", e.kid, e.tid,
                                    e.gid);
                    continue;
                }
                m_entries.push_back(e);
            } else if (item->name == u"userwave") {
                // Room for a separate sound in each slot of 4096 trains: 14 * 4096 = 57344.
                if (m_sounds.size() >= static_cast<std::size_t>(kUserTrainSoundSlots) * kLoggedInMaximum)
                    continue;
                // The digest is cut at 33 characters and not at 32, here as for trains, so one
                // that is too long stays too long instead of turning into a well-formed one.
                UserSoundEntry s;
                for (const XmlNode* f = item->firstChild; f; f = f->next) {
                    if (f->name == u"md5")
                        CopyInto(s.md5, platform::Utf16ToUtf8(f->text.substr(0, 33)));
                    else if (f->name == u"wid")
                        s.wid = number(f);
                    else if (f->name == u"size")
                        s.size = number(f);
                }
                m_sounds.push_back(s);
            }
        }
    }
    return true;
}

// The element names must match those ReadListText looks for. Sound ids of 0 are written too, so
// each train has an element for all 14 slots.
bool CUserTrainList::WriteList()
{
    // Written beside the list and moved over it: a failed write keeps the
    // old list whole.
    const std::u16string path = ListPath();
    const std::u16string temp = path + u".new";
    CXmlWriter writer;
    if (!writer.Open(temp))
        return false;
    writer.BeginElement("kzrusertrain");
    for (const UserTrainInfo& e : m_entries) {
        writer.BeginElement("usertrain");
        writer.WriteStringElement("idstr", std::u16string_view(e.idstr));
        writer.WriteUIntElement("tid", e.tid);
        writer.WriteUIntElement("kid", e.kid);
        writer.WriteUIntElement("gid", e.gid);
        writer.WriteStringElement("name", std::u16string_view(e.name));
        writer.WriteStringElement("maker", std::u16string_view(e.maker));
        writer.WriteStringElement("guide", std::u16string_view(e.guide));
        writer.WriteStringElement("series", std::u16string_view(e.series));
        writer.WriteStringElement("md5", std::string_view(e.md5));
        for (int s = 0; s < kUserTrainSoundSlots; ++s)
            writer.WriteUIntElement(kSoundNames[s], e.waves[s]);
        writer.EndElement();
    }
    for (const UserSoundEntry& s : m_sounds) {
        writer.BeginElement("userwave");
        writer.WriteStringElement("md5", std::string_view(s.md5));
        writer.WriteUIntElement("wid", s.wid);
        writer.WriteUIntElement("size", s.size);
        writer.EndElement();
    }
    writer.EndElement();
    // The order matters: the file is moved only after Close has succeeded. If either step fails,
    // the new file is removed.
    if (!writer.Close() || !platform::MoveFile(temp, path)) {
        platform::RemoveFile(temp);
        BootLog().PrintW(u"user train list: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

// Empties the lists in memory only. The list file, the stored copies and the parts in the library
// are not touched.
void CUserTrainList::Clear()
{
    m_entries.clear();
    m_sounds.clear();
}
