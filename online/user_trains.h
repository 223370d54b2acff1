#pragma once
// User-made trains: ".k5t" files that other users made, registered under
// ids of this installation while a cloud account is logged in. The list
// keeps one entry per train (kind id kid shared by a maker's series, number
// tid within it, gid = kid x 0x10000 + tid, the train parts key), a copy of
// each file named by the MD5 of its payload, and the distinct sounds of all
// trains; it is stored per account as XML.
//
// Train files come from anywhere: every item of a payload is checked
// against the bytes there before it is read, and a file whose items do not
// fit exactly up to the end item is refused whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKZRTrainParts;
class CPartsLibrary;

// [SECTION] Train files

// Header bytes before the scrambled payload; the seed sits at offset 16.
constexpr std::size_t kTrainFileHeaderBytes = 20;
// Largest train file taken (the parts library reads whole payloads).
constexpr std::size_t kMaxTrainFileBytes = 256u << 20;

// XORs the bytes with the 256-byte pad of the seed (low bytes of the first
// 256 draws of CRandom): the same call scrambles and unscrambles.
void ApplyTrainPad(std::uint32_t seed, std::uint8_t* bytes, std::size_t size);
// The payload of a whole train file; false for a file shorter than its
// header.
bool UnscrambleTrainFile(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& payload);

struct TrainItem {
    std::uint32_t tag = 0;
    std::size_t offset = 0; // of the data, in the payload
    std::uint32_t length = 0;
};
// Calls `visit` for each item before the end item (tag 1); true when every
// item fits in the payload and the end item is there. Stops early (still
// checking nothing further) when `visit` returns false.
bool WalkTrainItems(const std::uint8_t* payload, std::size_t size, const std::function<bool(const TrainItem&)>& visit);

// [SECTION] Entries

enum UserTrainSoundSlot : int {
    kSoundWaveK,
    kSoundWaveB,
    kSoundWaveM1,
    kSoundWaveM2,
    kSoundWaveG1,
    kSoundWaveG2,
    kSoundWaveI,
    kSoundWaveV,
    kSoundWaveCm,
    kSoundWavePw,
    kSoundWaveK2,
    kSoundWaveDs,
    kSoundWaveDr1,
    kSoundWaveDr2,
    kUserTrainSoundSlots
};
// The slot of a sound item's tag; -1 for any other tag.
int UserTrainSoundSlotOfTag(std::uint32_t tag);

struct UserTrainInfo {
    char16_t idstr[256] = {};
    std::uint32_t tid = 0;
    std::uint32_t kid = 0;
    std::uint32_t gid = 0;
    char16_t name[64] = {};
    char16_t maker[64] = {};
    char16_t guide[64] = {};
    char16_t series[64] = {};
    char md5[34] = {};
    std::uint32_t waves[kUserTrainSoundSlots] = {};
};

struct UserSoundEntry {
    char md5[34] = {};
    std::uint32_t wid = 0;
    std::uint32_t size = 0;
};

// Why the last AddTrainFile added nothing.
enum class UserTrainRefusal {
    None,
    ListFull,   // the list holds its maximum count (or nobody is logged in)
    Unreadable, // the file cannot be read
    Damaged,    // too short, or its items do not fit
    NoNameOrMaker,
    IdsExhausted, // no kind id or number of 16 bits is left
    NotStored,    // the copy or the list could not be written
};

class CUserTrainList {
public:
    static constexpr std::uint32_t kFirstKindId = 0xF000;
    static constexpr std::uint32_t kMaxId = 0xFFFF;
    static constexpr std::uint32_t kFirstSoundId = 0x7F000000;
    static constexpr std::int32_t kLoggedInMaximum = 4096;

    CUserTrainList();
    ~CUserTrainList();
    CUserTrainList(const CUserTrainList&) = delete;
    CUserTrainList& operator=(const CUserTrainList&) = delete;

    // The folder the list file and the copies live in (the application
    // data folder, ending with a separator); the train parts library the
    // trains load into.
    void SetDataFolder(std::u16string folder) { m_folder = std::move(folder); }
    const std::u16string& GetDataFolder() const { return m_folder; }
    void SetPartsLibrary(CPartsLibrary* library) { m_library = library; }

    void SetSuffix(std::u16string suffix) { m_suffix = std::move(suffix); }
    const std::u16string& GetSuffix() const { return m_suffix; }
    void SetMaxCount(std::int32_t count) { m_maxCount = count; }
    std::int32_t GetMaxCount() const { return m_maxCount; }

    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::vector<UserTrainInfo>& Entries() const { return m_entries; }
    const std::vector<UserSoundEntry>& Sounds() const { return m_sounds; }
    const UserTrainInfo* FindByIdstr(std::u16string_view idstr) const;
    const UserTrainInfo* FindByGid(std::uint32_t gid) const;

    // Adds or updates the train of an unscrambled payload; null when the
    // payload is damaged, has no name or maker, or no ids are left.
    const UserTrainInfo* Register(const std::uint8_t* payload, std::size_t size);
    const UserTrainInfo* AddTrainFile(const std::u16string& path);
    UserTrainRefusal GetLastRefusal() const { return m_refusal; }
    // False when the train is unknown or its parts are in use. The list file
    // is written at once.
    bool Delete(std::u16string_view idstr);

    // The stored copy's payload with this installation's ids in it.
    bool ReadTrainFile(const UserTrainInfo& entry, std::vector<std::uint8_t>& payload) const;
    // Puts the entry's kind id, number and sound ids into a payload; false
    // when its items do not fit.
    static bool SetIdsInPayload(const UserTrainInfo& entry, std::vector<std::uint8_t>& payload);
    CKZRTrainParts* LoadTrain(const UserTrainInfo& entry);
    int InitialPartsLoad();
    // Takes the trains' parts out of the library, except parts in use.
    void UnloadTrains();

    std::u16string ListPath() const;
    std::u16string StoredCopyPath(const UserTrainInfo& entry) const;
    bool ReadList();
    // The same over the list file's bytes.
    bool ReadList(const std::uint8_t* data, std::size_t size);
    bool WriteList();
    void Clear();

private:
    bool ReadListText(const std::u16string& text);
    CPartsLibrary& Library() const;
    CKZRTrainParts* LoadPayload(const std::vector<std::uint8_t>& payload);
    UserTrainInfo* FindMutable(std::u16string_view idstr);
    std::uint32_t SoundIdFor(const char* md5, std::uint32_t size);
    // True when a part of this gid is in the library and in use.
    bool IsInUse(std::uint32_t gid) const;

    std::u16string m_folder;
    CPartsLibrary* m_library = nullptr;
    std::u16string m_suffix;
    std::int32_t m_maxCount = 0;
    std::vector<UserTrainInfo> m_entries;
    std::vector<UserSoundEntry> m_sounds;
    UserTrainRefusal m_refusal = UserTrainRefusal::None;
};
