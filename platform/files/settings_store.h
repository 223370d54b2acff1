#pragma once
// The settings store: typed values under registry-style key paths
// ("Software\O.TERAN\APP\KZRQJ"), kept in one file per key under
// $XDG_CONFIG_HOME/oteran/. Processes hand values to each other through it
// (the single-instance hand-over, the update hand-over), so nothing is
// cached: every read opens the file. A write replaces the file atomically
// (temporary file + rename) while holding the key's lock, so a reader or a
// crash never sees half a file. Files are private to the user (mode 0600):
// a credential lives here.
//
// A damaged or unreadable file reads as an empty key (every reader gets its
// default) and is reported once through platform/system/diagnostics.h; the next
// write replaces it with a sound file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SettingsHive {
    CurrentUser,  // the user's own settings
    LocalMachine, // machine-wide values, kept per user as well
};

// Value types, numbered as the registry numbers them.
enum SettingsType : std::uint32_t {
    kSettingsString = 1, // UTF-16LE with its terminating NUL
    kSettingsBinary = 3,
    kSettingsDword = 4,
    kSettingsQword = 11,
};

struct SettingsValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// One value of a key as a whole-key read found it.
struct SettingsNamedValue {
    std::u16string name;
    SettingsValue value;
};

// One value of a grouped write. The name and bytes are the caller's and
// must stay valid for the call.
struct SettingsValueWrite {
    std::u16string_view name;
    std::uint32_t type = 0;
    const void* data = nullptr;
    std::size_t size = 0;
};

// Key paths use '\' between levels and ignore the case of ASCII letters, as
// do value names.
bool SettingsKeyExists(SettingsHive hive, std::u16string_view keyPath);
// False when the key or the value is missing (or the file is damaged).
bool ReadSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name, SettingsValue& value);
// Every value of a key from one read of its file, in stored order (for a
// reader that needs many values of one key at once). False, with no values,
// when the key is missing or its file is damaged. Nothing is kept after the
// call: the next read sees what was written since.
bool ReadSettingsKey(SettingsHive hive, std::u16string_view keyPath, std::vector<SettingsNamedValue>& values);
// The value of that name in what ReadSettingsKey returned; null when there
// is none.
const SettingsValue* FindSettingsValue(std::span<const SettingsNamedValue> values, std::u16string_view name);
// Creates the key when missing. True only when the new file is in place.
bool WriteSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name, std::uint32_t type,
                        const void* data, std::size_t size);
// Sets every value of `values` (a later one of the same name wins) in one
// locked, flushed, atomic rewrite of the key's file: readers see all of them
// or none. True only when the new file is in place; nothing is written when
// any value is refused (a name or size beyond the limits).
bool WriteSettingsValues(SettingsHive hive, std::u16string_view keyPath, std::span<const SettingsValueWrite> values);
// True when the value is gone afterwards (also when it never existed).
bool DeleteSettingsValue(SettingsHive hive, std::u16string_view keyPath, std::u16string_view name);

// The file that holds a key.
std::u16string SettingsFilePath(SettingsHive hive, std::u16string_view keyPath);

} // namespace platform
