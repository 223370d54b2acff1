/*
 * Stores settings keys as checksummed binary files, one file per key, in a folder per hive.
 * KeyFile maps a key path to its file. Reads go through LoadKey, which has Parse check the bytes,
 * and take no lock because a rename swaps in a finished file. Writes and deletions go through
 * ChangeKey, which makes the folder, takes the key's lock, loads the entries, applies the change
 * and lets StoreKey replace the file. Loading before locking could lose another writer's update.
 */
#include "platform/files/settings_store.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding/byte_order.h"
#include "platform/encoding/utf.h"
#include "platform/files/fd_write.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"

namespace platform {

namespace {

// File layout, little-endian:
//   "KZRSETS1"                        8 bytes
//   u32 value count
//   per value: u32 name size in bytes, name (UTF-16LE),
//              u32 type, u32 data size, data
//   u32 CRC-32 of everything before it
constexpr char kMagic[8] = {'K', 'Z', 'R', 'S', 'E', 'T', 'S', '1'};
constexpr std::uint64_t kMaxFileSize = 16u << 20;
constexpr std::uint32_t kMaxNameBytes = 16383 * 2; // the registry's value-name limit
constexpr char16_t kPrefix[] = u"software\\o.teran\\";

struct Entry {
    std::u16string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// The common reflected CRC-32, one table step per byte; the text "123456789" gives 0xCBF43926 and
// no bytes give 0.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

char16_t FoldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// One level of a key path as a file name: ASCII letters folded to lower
// case, anything but [a-z0-9._ -] percent-encoded, and no level can climb
// out of the store ("." and ".." are encoded too).
std::string EncodeLevel(std::u16string_view level)
{
    std::u16string folded(level);
    for (char16_t& c : folded)
        c = FoldAscii(c);
    const std::string utf8 = Utf16ToUtf8(folded);
    std::string out;
    // A level of dots alone gets them encoded: ".." becomes "%2E%2E", while "a.b" stays as it is.
    const bool dotsOnly = utf8.find_first_not_of('.') == std::string::npos;
    // Works on UTF-8 bytes, unsigned so that the shift gives an index of 0 to 15: "é" becomes
    // "%C3%A9". A percent sign is itself encoded, as "%25", so an encoded level stays unambiguous.
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ' ' ||
                           (c == '.' && !dotsOnly);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// With CurrentUser, "View\Fonts" gives "<settings folder>/oteran/user/view/fonts.settings"; the
// same path behind kPrefix, in any ASCII case, gives the same file.
std::string KeyFile(SettingsHive hive, std::u16string_view keyPath)
{
    std::string path = ToNativePath(ConfigFolder()) + "/oteran/" +
                       (hive == SettingsHive::CurrentUser ? "user" : "machine");
    std::u16string_view rest = keyPath;
    const std::u16string_view prefix(kPrefix);
    if (rest.size() >= prefix.size() && SameName(rest.substr(0, prefix.size()), prefix))
        rest.remove_prefix(prefix.size());
    bool any = false;
    while (!rest.empty()) {
        std::size_t sep = rest.find(u'\\');
        std::u16string_view level = rest.substr(0, sep);
        rest = sep == std::u16string_view::npos ? std::u16string_view() : rest.substr(sep + 1);
        if (level.empty())
            continue;
        path += "/" + EncodeLevel(level);
        any = true;
    }
    // EncodeLevel writes only hex digits after a percent sign, so no real key can produce this
    // name.
    if (!any)
        path += "/%root";
    // The ending lets a key's file stand beside the folder of its subkeys: "view.settings" next to
    // "view".
    return path + ".settings";
}

// The order of the fields must match Parse. One entry with a two-character name and four data
// bytes takes 4+4+4+4+4 = 20 bytes, so its file has 8+4+20+4 = 36.
std::vector<std::uint8_t> Serialise(const std::vector<Entry>& entries)
{
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    AppendLE32(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        AppendLE32(out, static_cast<std::uint32_t>(e.name.size() * 2));
        for (char16_t c : e.name) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        AppendLE32(out, e.type);
        AppendLE32(out, static_cast<std::uint32_t>(e.data.size()));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    AppendLE32(out, Crc32(out.data(), out.size()));
    return out;
}

// A forward-only cursor over the bytes between the magic and the checksum. It keeps m_pos <=
// m_end, so the subtractions cannot wrap, and compares a size with what is left instead of adding
// it to the position, which could overflow. The vector must outlive the reader and the pointers it
// hands out.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& bytes, std::size_t end) : m_bytes(bytes), m_end(end) {}
    bool U32(std::uint32_t& v)
    {
        if (m_end - m_pos < 4)
            return false;
        v = LoadLE32(m_bytes.data() + m_pos);
        m_pos += 4;
        return true;
    }
    bool Bytes(std::size_t n, const std::uint8_t*& p)
    {
        if (m_end - m_pos < n)
            return false;
        p = m_bytes.data() + m_pos;
        m_pos += n;
        return true;
    }
    std::size_t Left() const { return m_end - m_pos; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_end;
    std::size_t m_pos = 8;
};

// Every count and size is checked against the bytes really there.
bool Parse(const std::vector<std::uint8_t>& bytes, std::vector<Entry>& entries, const char*& why)
{
    entries.clear();
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
        why = "not a settings file";
        return false;
    }
    const std::size_t end = bytes.size() - 4;
    if (LoadLE32(bytes.data() + end) != Crc32(bytes.data(), end)) {
        why = "checksum mismatch";
        return false;
    }
    Reader r(bytes, end);
    std::uint32_t count = 0;
    // An entry takes at least 12 bytes, for its name size, type and data size. With 120 bytes
    // left, a count above 10 is refused before reserve can ask for memory on its word.
    if (!r.U32(count) || count > r.Left() / 12) {
        why = "bad value count";
        return false;
    }
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry e;
        std::uint32_t nameBytes = 0, dataSize = 0;
        const std::uint8_t* p = nullptr;
        // The order matters: nameBytes is read before it is tested, and p is set only when all the
        // bytes are there. An odd size cannot be UTF-16.
        if (!r.U32(nameBytes) || nameBytes % 2 != 0 || nameBytes > kMaxNameBytes || !r.Bytes(nameBytes, p)) {
            why = "bad value name";
            return false;
        }
        e.name = LoadUtf16LE(p, nameBytes / 2);
        if (!r.U32(e.type) || !r.U32(dataSize) || !r.Bytes(dataSize, p)) {
            why = "bad value data";
            return false;
        }
        e.data.assign(p, p + dataSize);
        entries.push_back(std::move(e));
    }
    if (r.Left() != 0) {
        why = "trailing bytes";
        return false;
    }
    return true;
}

// A damaged file is read on every access until it is rewritten; report it
// once per state of the file, not once per setting.
void ReportDamaged(const std::string& file, const char* why)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> reported;
    struct stat st {};
    std::string signature = why;
    if (::stat(file.c_str(), &st) == 0)
        signature += "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_ino);
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto& last = reported[file];
        if (last == signature)
            return;
        last = signature;
    }
    ReportDiagnostic("settings: " + file + ": " + why + "; using defaults");
}

// Missing and Damaged both give no entries, but ChangeKey sets a damaged file aside before
// writing, while a missing key simply starts empty.
enum class Load { Ok, Missing, Damaged };

Load LoadKey(const std::string& file, std::vector<Entry>& entries)
{
    entries.clear();
    std::vector<std::uint8_t> bytes;
    switch (ReadWholeFile(FromNativePath(file), bytes, kMaxFileSize)) {
    case ReadFileResult::Ok:
        break;
    case ReadFileResult::TooLarge:
        ReportDamaged(file, "file too large");
        return Load::Damaged;
    case ReadFileResult::CannotOpen:
    case ReadFileResult::ReadError:
        // A file that does not exist is an ordinary unset key; any other failure to open or read
        // it counts as damage.
        if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT)
            return Load::Missing;
        ReportDamaged(file, "cannot be read");
        return Load::Damaged;
    }
    const char* why = "";
    if (!Parse(bytes, entries, why)) {
        // Parse may have added entries before it failed; none of them may reach the caller.
        entries.clear();
        ReportDamaged(file, why);
        return Load::Damaged;
    }
    return Load::Ok;
}

class KeyLock {
public:
    explicit KeyLock(const std::string& file)
    {
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        int rc;
        do
            rc = ::flock(m_fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~KeyLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes the entries to a temporary file beside the key's file, flushes it
// and renames it over the old one. The temporary name is fixed: only the
// holder of the key's lock writes it, and a crashed writer's leftover is
// simply overwritten.
bool StoreKey(const std::string& file, const std::vector<Entry>& entries)
{
    const std::string temp = file + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ReportDiagnostic("settings: cannot write " + file + ": " + std::strerror(errno));
        return false;
    }
    const std::vector<std::uint8_t> bytes = Serialise(entries);
    // The bytes must be on the disk before the rename, or a crash could leave the key's name
    // pointing at unfinished content.
    bool ok = FinishTempFile(fd, bytes.data(), bytes.size(), 0600, true);
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        ReportDiagnostic("settings: cannot write " + file + ": " + std::strerror(error));
    }
    return ok;
}

// A damaged file is kept as "<file>.damaged" (one copy, the latest) before
// a sound file replaces it, so that its values can still be recovered.
void KeepDamaged(const std::string& file)
{
    const std::string kept = file + ".damaged";
    // Has to happen before StoreKey renames over the file, and under the key's lock. A file that
    // has vanished (ENOENT) leaves nothing to keep.
    if (::rename(file.c_str(), kept.c_str()) == 0)
        ReportDiagnostic("settings: " + file + ": damaged file kept as " + kept);
    else if (errno != ENOENT)
        ReportDiagnostic("settings: " + file + ": damaged file cannot be kept: " + std::strerror(errno));
}

// The cycle shared by writing and deleting. change edits the loaded entries and returns whether
// the file must be rewritten; the lock is held until the function returns, so writers to one key
// take turns.
template <typename Change>
bool ChangeKey(SettingsHive hive, std::u16string_view keyPath, Change change)
{
    const std::string file = KeyFile(hive, keyPath);
    const std::string folder = file.substr(0, file.find_last_of('/'));
    // The folder has to exist before KeyLock can create its lock file there; 0700 keeps new
    // folders to this user.
    if (!MakeDirectories(FromNativePath(folder), 0700)) {
        ReportDiagnostic("settings: cannot write " + file + ": cannot create folder " + folder);
        return false;
    }
    KeyLock lock(file);
    if (!lock.Held()) {
        ReportDiagnostic("settings: cannot write " + file + ": cannot lock it: " + std::strerror(errno));
        return false;
    }
    std::vector<Entry> entries;
    const bool damaged = LoadKey(file, entries) == Load::Damaged; // replaced by a sound file
    bool needsWrite = change(entries);
    // No change counts as success, and a damaged file is then left where it is.
    if (!needsWrite)
        return true;
    if (damaged)
        KeepDamaged(file);
    return StoreKey(file, entries);
}

} // namespace

std::u16string SettingsFilePath(SettingsHive hive, std::u16string_view keyPath)
{
    return FromNativePath(KeyFile(hive, keyPath));
}

bool SettingsKeyExists(SettingsHive hive, std::u16string_view keyPath)
{
    return IsRegularFile(SettingsFilePath(hive, keyPath));
}

// False for a missing and for a damaged key alike; a sound key without values gives true and an
// empty list.
bool ReadSettingsKey(SettingsHive hive, std::u16string_view keyPath, std::vector<SettingsNamedValue>& values)
{
    values.clear();
    std::vector<Entry> entries;
    if (LoadKey(KeyFile(hive, keyPath), entries) != Load::Ok)
        return false;
    values.reserve(entries.size());
    for (Entry& e : entries)
        values.push_back(SettingsNamedValue{std::move(e.name), SettingsValue{e.type, std::move(e.data)}});
    return true;
}

const SettingsValue* FindSettingsValue(std::span<const SettingsNamedValue> values, std::u16string_view name)
{
    for (const SettingsNamedValue& v : values)
        if (SameName(v.name, name))
            return &v.value;
    return nullptr;
}

// value is changed only on success, so a caller can fill in a default first.
bool ReadSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name, SettingsValue& value)
{
    std::vector<Entry> entries;
    if (LoadKey(KeyFile(hive, keyPath), entries) != Load::Ok)
        return false;
    for (Entry& e : entries) {
        if (SameName(e.name, name)) {
            value.type = e.type;
            value.data = std::move(e.data);
            return true;
        }
    }
    return false;
}

bool WriteSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name, std::uint32_t type,
                        const void* data, std::size_t size)
{
    const SettingsValueWrite value{name, type, data, size};
    return WriteSettingsValues(hive, keyPath, std::span(&value, 1));
}

bool WriteSettingsValues(SettingsHive hive, std::u16string_view keyPath, std::span<const SettingsValueWrite> values)
{
    std::size_t total = 0;
    for (const SettingsValueWrite& v : values) {
        // A name may have 16383 UTF-16 units, and a null pointer is accepted only with size 0. The
        // data of one call may total 8 MiB, half the file limit.
        if (v.name.size() * 2 > kMaxNameBytes || v.size > kMaxFileSize / 2 || (v.size > 0 && !v.data))
            return false;
        total += v.size;
    }
    if (total > kMaxFileSize / 2)
        return false;
    return ChangeKey(hive, keyPath, [&](std::vector<Entry>& entries) {
        for (const SettingsValueWrite& v : values) {
            const auto* bytes = static_cast<const std::uint8_t*>(v.data);
            // Looked up anew for each value: emplace_back can move the entries, and a name given
            // twice in one call finds its own earlier entry, so the last value wins. An existing
            // entry keeps its stored spelling.
            Entry* target = nullptr;
            for (Entry& e : entries) {
                if (SameName(e.name, v.name)) {
                    target = &e;
                    break;
                }
            }
            if (!target)
                target = &entries.emplace_back(Entry{std::u16string(v.name), 0, {}});
            target->type = v.type;
            target->data.assign(bytes, bytes + v.size);
        }
        return !values.empty();
    });
}

bool DeleteSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name)
{
    return ChangeKey(hive, keyPath, [&](std::vector<Entry>& entries) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (SameName(it->name, name)) {
                entries.erase(it);
                // Returns at once, since erase invalidates the iterator.
                return true;
            }
        }
        // A name that is not there needs no write, so deleting it succeeds.
        return false;
    });
}

} // namespace platform
