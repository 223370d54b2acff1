/*
 * Stores and reads typed values under a per-user settings key built from the caller's sub-key. The
 * single reads fetch one value from the store, while CRegKeySnapshot loads a whole key once in its
 * constructor; both pass what they find to FixedFrom, BinaryFrom or StringFrom, so they accept the
 * same data. These decoders judge a value by its size and do not look at its stored type.
 * CRegWriteBatch gathers values in memory and writes them in one call at Commit. A key path that
 * is too long makes reads fall back and writes fail.
 */
#include "core/io/registry_settings.h"

#include <algorithm>
#include <cstring>

#include "core/base/wformat.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/settings_store.h"

namespace {

constexpr std::size_t kMaxKeyPath = 260; // terminator included
constexpr std::size_t kMaxWStringBytes = 2048;

using platform::SettingsHive;

// The key path, or an empty text when it does not fit (the operation then
// fails as an unopenable key would).
std::u16string KeyPath(const char16_t* format, const char16_t* subKey)
{
    std::u16string path = FormatW(format, subKey ? subKey : u"");
    // The limit includes the terminator, so 259 characters is the longest path accepted. Clearing
    // it instead of cutting it keeps an operation from reaching a different key; callers test for
    // the empty text.
    if (path.size() >= kMaxKeyPath)
        path.clear();
    return path;
}

std::u16string UserKey(const char16_t* subKey)
{
    return KeyPath(u"Software\\O.TERAN\\APP\\%s", subKey);
}

bool ReadValue(const char16_t* subKey, const char16_t* name, platform::SettingsValue& value)
{
    const std::u16string key = UserKey(subKey);
    return !key.empty() && name && platform::ReadSettingsValue(SettingsHive::CurrentUser, key, name, value);
}

bool WriteValue(const char16_t* subKey, const char16_t* name, std::uint32_t type, const void* data, std::size_t size)
{
    const std::u16string key = UserKey(subKey);
    return !key.empty() && name && platform::WriteSettingsValue(SettingsHive::CurrentUser, key, name, type, data, size);
}

// The value read by name, or null when it is missing.
const platform::SettingsValue* ReadOne(const char16_t* subKey, const char16_t* name, platform::SettingsValue& value)
{
    // The pointer returned is the caller's own `value`, which therefore has to outlive its use.
    return ReadValue(subKey, name, value) ? &value : nullptr;
}

// A value that fits the fixed-size reader (a shorter one fills the low bytes).
template <typename T>
T FixedFrom(const platform::SettingsValue* value, T defaultValue)
{
    // An empty or oversized value gives the default: 8 stored bytes do not read as a 32-bit
    // number. The single byte 05 reads as 5, because the rest of the zeroed array fills the upper
    // bytes.
    if (!value || value->data.empty() || value->data.size() > sizeof(T))
        return defaultValue;
    unsigned char bytes[sizeof(T)] = {};
    std::memcpy(bytes, value->data.data(), value->data.size());
    T result;
    std::memcpy(&result, bytes, sizeof(T));
    return result;
}

// T follows from the type of the default value and sets the largest size accepted, so the public
// readers must pass a default of exactly their result type.
template <typename T>
T ReadFixed(const char16_t* subKey, const char16_t* name, T defaultValue)
{
    platform::SettingsValue value;
    return FixedFrom(ReadOne(subKey, name, value), defaultValue);
}

// The stored UTF-16LE units up to the first NUL; false when there is no NUL
// within the first maxUnits units (the text would not fit).
bool StoredText(const std::vector<std::uint8_t>& data, std::size_t maxUnits, std::u16string& text)
{
    text.clear();
    const std::size_t units = data.size() / 2;
    // With maxUnits 4, "abc" passes with or without its NUL, and "abcd" fails because no room is
    // left for one. An odd last byte is ignored, as is everything after the first NUL. After
    // false, `text` holds the units read so far and must not be used.
    for (std::size_t i = 0; i < units && i < maxUnits; ++i) {
        const char16_t c = static_cast<char16_t>(LoadLE16(data.data() + 2 * i));
        if (c == 0)
            return true;
        text.push_back(c);
    }
    // A value without its NUL is accepted when the NUL would still fit.
    return units < maxUnits;
}

// `length` excludes the terminator, which is added here. The low byte goes first whatever the
// machine's byte order, matching LoadLE16 in StoredText: "AB" becomes 41 00 42 00 00 00.
std::vector<std::uint8_t> TextBytes(const char16_t* text, std::size_t length)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * (length + 1));
    for (std::size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(text[i]));
        bytes.push_back(static_cast<std::uint8_t>(text[i] >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

bool BinaryFrom(const platform::SettingsValue* value, void* buffer, std::uint32_t size)
{
    // A value shorter than the buffer is accepted and leaves the remaining bytes as they were. The
    // caller is not told the stored size, so it should fill the buffer with defaults beforehand.
    if (!buffer || !value || value->data.size() > size)
        return false;
    if (!value->data.empty())
        std::memcpy(buffer, value->data.data(), value->data.size());
    return true;
}

bool StringFrom(const platform::SettingsValue* value, const char16_t* defaultText, char16_t* buffer,
                std::uint32_t length)
{
    if (!buffer || length == 0)
        return false;
    std::u16string text;
    // `length` counts units with the terminator. The byte size is checked as well, so a value
    // larger than the buffer is refused even if its NUL comes early. StoredText succeeds only with
    // fewer than `length` units, which leaves room for the terminator written below.
    if (value && value->data.size() <= 2u * length && StoredText(value->data, length, text)) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return true;
    }
    // The default is cut to fit: "ABCDEF" in a buffer of 4 becomes "ABC". The function still
    // returns false, so the result tells a stored text from a default one while the buffer is
    // usable either way.
    const std::size_t n = std::min<std::size_t>(WStrLen(defaultText), length - 1);
    if (n > 0)
        std::copy(defaultText, defaultText + n, buffer);
    buffer[n] = 0;
    return false;
}

} // namespace

std::uint32_t RegReadDword(const char16_t* subKey, const char16_t* name, std::uint32_t defaultValue)
{
    return ReadFixed(subKey, name, defaultValue);
}

std::uint64_t RegReadQword(const char16_t* subKey, const char16_t* name, std::uint64_t defaultValue)
{
    // Up to 8 bytes are accepted here, so a value written by RegWriteDword can be read back
    // through this function too.
    return ReadFixed(subKey, name, defaultValue);
}

float RegReadFloat(const char16_t* subKey, const char16_t* name, float defaultValue)
{
    return ReadFixed(subKey, name, defaultValue);
}

bool RegReadBinary(const char16_t* subKey, const char16_t* name, void* buffer, std::uint32_t size)
{
    platform::SettingsValue value;
    return buffer && BinaryFrom(ReadOne(subKey, name, value), buffer, size);
}

bool RegReadString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText, char16_t* buffer,
                   std::uint32_t length)
{
    // Without a buffer there is nowhere to put even the default, so the store is not asked.
    if (!buffer || length == 0)
        return false;
    platform::SettingsValue value;
    return StringFrom(ReadOne(subKey, name, value), defaultText, buffer, length);
}

std::u16string RegReadWString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText)
{
    platform::SettingsValue value;
    std::u16string text;
    // At most 2048 bytes, which is 1023 characters and a terminator; anything longer gives the
    // default. A stored empty text counts as found and is returned as empty, not replaced by the
    // default.
    if (ReadValue(subKey, name, value) && value.data.size() <= kMaxWStringBytes &&
        StoredText(value.data, kMaxWStringBytes / 2, text))
        return text;
    return defaultText ? defaultText : u"";
}

std::u16string RegReadText(const char16_t* subKey, const char16_t* name)
{
    platform::SettingsValue value;
    std::u16string text;
    // The limit is one unit more than the value holds (6 bytes are 3 units, limit 4), so
    // StoredText cannot refuse it and text of any length is returned. A missing value and an empty
    // one look the same to the caller.
    if (ReadValue(subKey, name, value) && StoredText(value.data, value.data.size() / 2 + 1, text))
        return text;
    return {};
}

bool RegKeyExists(const char16_t* subKey)
{
    const std::u16string key = UserKey(subKey);
    return !key.empty() && platform::SettingsKeyExists(SettingsHive::CurrentUser, key);
}

bool RegWriteDword(const char16_t* subKey, const char16_t* name, std::uint32_t value)
{
    return WriteValue(subKey, name, platform::kSettingsDword, &value, sizeof value);
}

bool RegWriteQword(const char16_t* subKey, const char16_t* name, std::uint64_t value)
{
    return WriteValue(subKey, name, platform::kSettingsQword, &value, sizeof value);
}

bool RegWriteFloat(const char16_t* subKey, const char16_t* name, float value)
{
    // Kept as its four raw bytes under the binary type; RegReadFloat finds them by size.
    return WriteValue(subKey, name, platform::kSettingsBinary, &value, sizeof value);
}

bool RegWriteBinary(const char16_t* subKey, const char16_t* name, const void* data, std::uint32_t size)
{
    return WriteValue(subKey, name, platform::kSettingsBinary, data, size);
}

bool RegWriteString(const char16_t* subKey, const char16_t* name, const char16_t* text)
{
    const std::vector<std::uint8_t> bytes = TextBytes(text ? text : u"", WStrLen(text));
    return WriteValue(subKey, name, platform::kSettingsString, bytes.data(), bytes.size());
}

bool RegWriteWString(const char16_t* subKey, const char16_t* name, const std::u16string& text)
{
    // An empty text is refused and leaves the stored value unchanged, whereas RegWriteString
    // stores an empty text as a lone terminator.
    if (text.empty())
        return false;
    const std::vector<std::uint8_t> bytes = TextBytes(text.data(), text.size());
    return WriteValue(subKey, name, platform::kSettingsString, bytes.data(), bytes.size());
}

bool RegDeleteValue(const char16_t* subKey, const char16_t* name)
{
    const std::u16string key = UserKey(subKey);
    return !key.empty() && name && platform::DeleteSettingsValue(SettingsHive::CurrentUser, key, name);
}

// Unlike the other writers, this one goes to the machine-wide hive and to a key path without the
// APP level. The caller chooses only the key and the name; the number written is fixed.
bool RegWriteMachineDword(const char16_t* subKey, const char16_t* name)
{
    const std::u16string key = KeyPath(u"Software\\O.TERAN\\%s", subKey);
    const std::uint32_t value = 1024;
    return !key.empty() && name &&
           platform::WriteSettingsValue(SettingsHive::LocalMachine, key, name, platform::kSettingsDword, &value,
                                        sizeof value);
}

// [SECTION] Whole-key reads and grouped writes

CRegKeySnapshot::CRegKeySnapshot(const char16_t* subKey)
{
    // The values are those present at construction, and later writes do not show up in them. With
    // a key path that is too long the list stays empty and the readers fall back as for missing
    // values.
    const std::u16string key = UserKey(subKey);
    if (!key.empty())
        platform::ReadSettingsKey(SettingsHive::CurrentUser, key, m_values);
}

const platform::SettingsValue* CRegKeySnapshot::Find(const char16_t* name) const
{
    // The result points into m_values and is valid only while the snapshot exists.
    return name ? platform::FindSettingsValue(m_values, name) : nullptr;
}

std::uint32_t CRegKeySnapshot::ReadDword(const char16_t* name, std::uint32_t defaultValue) const
{
    return FixedFrom(Find(name), defaultValue);
}

float CRegKeySnapshot::ReadFloat(const char16_t* name, float defaultValue) const
{
    return FixedFrom(Find(name), defaultValue);
}

bool CRegKeySnapshot::ReadBinary(const char16_t* name, void* buffer, std::uint32_t size) const
{
    return BinaryFrom(Find(name), buffer, size);
}

bool CRegKeySnapshot::ReadString(const char16_t* name, const char16_t* defaultText, char16_t* buffer,
                                 std::uint32_t length) const
{
    return StringFrom(Find(name), defaultText, buffer, length);
}

void CRegWriteBatch::Dword(const char16_t* name, std::uint32_t value)
{
    // Binary appends the entry, so back() on the next line is the one just added and only its type
    // has to change.
    Binary(name, &value, sizeof value);
    m_values.back().type = platform::kSettingsDword;
}

void CRegWriteBatch::Float(const char16_t* name, float value)
{
    Binary(name, &value, sizeof value);
}

void CRegWriteBatch::Binary(const char16_t* name, const void* data, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied, so the caller's buffer may change or go away before Commit. Null data
    // queues an empty value whatever `size` says.
    m_values.push_back(Pending{name, platform::kSettingsBinary,
                               bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>()});
}

void CRegWriteBatch::String(const char16_t* name, const char16_t* text)
{
    m_values.push_back(Pending{name, platform::kSettingsString, TextBytes(text ? text : u"", WStrLen(text))});
}

bool CRegWriteBatch::Commit(const char16_t* subKey)
{
    // The queue is taken out before anything can fail, so the batch is empty after Commit whatever
    // the result. To try again, the caller has to add the values once more.
    std::vector<Pending> values = std::move(m_values);
    m_values.clear();
    const std::u16string key = UserKey(subKey);
    if (key.empty())
        return false;
    std::vector<platform::SettingsValueWrite> writes;
    writes.reserve(values.size());
    for (const Pending& v : values) {
        // One null name rejects the whole batch before the store is touched.
        if (!v.name)
            return false;
        // Each entry points at bytes owned by `values`, which must stay alive and unchanged until
        // the write below returns.
        writes.push_back({v.name, v.type, v.bytes.data(), v.bytes.size()});
    }
    return platform::WriteSettingsValues(SettingsHive::CurrentUser, key, writes);
}
