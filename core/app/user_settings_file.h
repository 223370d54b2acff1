#pragma once
// The settings a user writes by hand: a plain-text file
// "$XDG_CONFIG_HOME/oteran/kzrqj.conf" of "key = value" lines beside the
// binary settings store. It carries the online settings (server addresses,
// proxy, CA file, web pages) and the script time limit, which no window
// sets. A value the file sets wins over the same value in the settings
// store; a value it leaves out is read from the store as before.
//
// The file is read anew on every read, so an edit takes effect at the next
// request without a restart. Blank lines and lines whose first non-blank
// character is '#' are comments; a '#' after a blank starts a comment too.
// Keys are the value names, spelt exactly; spaces around key and value are
// dropped. Unknown keys and lines without '=' are left out and reported.
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct UserSettingsFile {
    std::map<std::string, std::string> values; // UTF-8, as written
    // One text per line left out: "line 3: unknown setting NetFoo".
    std::vector<std::string> problems;
};

// "$XDG_CONFIG_HOME/oteran/kzrqj.conf" (by default under ~/.config).
std::u16string UserSettingsFilePath();

// The value names the file may set.
bool IsUserFileSetting(std::string_view name);

// Reads the text of a settings file (the last line of a key given twice
// wins).
UserSettingsFile ParseUserSettings(std::string_view text);
// Reads the file; an empty result when there is none. A file that cannot
// be read, or is larger than 64 KiB, gives a problem and no values.
UserSettingsFile ReadUserSettingsFile();

// The value of the program's settings key: the file's when it sets it,
// else the settings store's text value, else empty.
std::u16string ReadUserSettingText(const char16_t* name);
