#pragma once
// Typed settings under "Software\O.TERAN\APP\<sub-key>" of the current
// user (the program's own settings use the sub-key "KZRQJ"). Every call
// reads or writes the store directly, so a value written by another process
// is seen by the next read. Readers return the caller's default when the
// key or the value is missing or does not fit; they never check the stored
// type. Writers create the key when missing and report whether the value
// was stored.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/settings_store.h"

std::uint32_t RegReadDword(const char16_t* subKey, const char16_t* name, std::uint32_t defaultValue);
std::uint64_t RegReadQword(const char16_t* subKey, const char16_t* name, std::uint64_t defaultValue);
// The 4 stored bytes taken as an IEEE single.
float RegReadFloat(const char16_t* subKey, const char16_t* name, float defaultValue);
// Copies a value of at most `size` bytes into the buffer and returns true;
// false, leaving the buffer unchanged, when the value is missing or longer.
bool RegReadBinary(const char16_t* subKey, const char16_t* name, void* buffer, std::uint32_t size);
// Reads the text into a buffer of `length` characters (terminator
// included). When the value is missing or does not fit, the default text
// is copied instead, cut to fit. The buffer always ends with a NUL. True
// when the stored text was used.
bool RegReadString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText, char16_t* buffer,
                   std::uint32_t length);
// The stored text when it takes at most 2048 bytes (1023 characters and the
// NUL), else the default.
std::u16string RegReadWString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText);
// The stored text whatever its length (a list the program keeps for
// itself); empty when the value is missing or not text.
std::u16string RegReadText(const char16_t* subKey, const char16_t* name);
// True when the sub-key has been written.
bool RegKeyExists(const char16_t* subKey);

bool RegWriteDword(const char16_t* subKey, const char16_t* name, std::uint32_t value);
bool RegWriteQword(const char16_t* subKey, const char16_t* name, std::uint64_t value);
bool RegWriteFloat(const char16_t* subKey, const char16_t* name, float value);
bool RegWriteBinary(const char16_t* subKey, const char16_t* name, const void* data, std::uint32_t size);
// Stores the NUL-terminated text with its NUL.
bool RegWriteString(const char16_t* subKey, const char16_t* name, const char16_t* text);
// Writes nothing and returns false for an empty text.
bool RegWriteWString(const char16_t* subKey, const char16_t* name, const std::u16string& text);
// Removes the value; true when it is gone afterwards (also when it never
// was there).
bool RegDeleteValue(const char16_t* subKey, const char16_t* name);
// The machine-wide marker: DWORD 1024 under "Software\O.TERAN\<sub-key>".
bool RegWriteMachineDword(const char16_t* subKey, const char16_t* name);

// Every value of a sub-key from one read of the store, for a reader that
// takes many values at once (start-up). Its readers work as RegReadDword,
// RegReadFloat, RegReadBinary and RegReadString do, on what that one read
// found; a missing or unreadable sub-key gives every reader its default.
class CRegKeySnapshot {
public:
    explicit CRegKeySnapshot(const char16_t* subKey);

    std::uint32_t ReadDword(const char16_t* name, std::uint32_t defaultValue) const;
    float ReadFloat(const char16_t* name, float defaultValue) const;
    bool ReadBinary(const char16_t* name, void* buffer, std::uint32_t size) const;
    bool ReadString(const char16_t* name, const char16_t* defaultText, char16_t* buffer, std::uint32_t length) const;

private:
    const platform::SettingsValue* Find(const char16_t* name) const;

    std::vector<platform::SettingsNamedValue> m_values;
};

// Values of one sub-key stored together in one rewrite of the store: the
// values are stored as RegWriteDword, RegWriteFloat, RegWriteBinary and
// RegWriteString store them, and a reader sees all of them or none.
class CRegWriteBatch {
public:
    void Dword(const char16_t* name, std::uint32_t value);
    void Float(const char16_t* name, float value);
    void Binary(const char16_t* name, const void* data, std::uint32_t size);
    void String(const char16_t* name, const char16_t* text);
    std::size_t Size() const { return m_values.size(); }

    // Stores every value added so far and forgets them. True only when all
    // of them are stored (nothing is stored when one has no name).
    bool Commit(const char16_t* subKey);

private:
    struct Pending {
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Pending> m_values;
};
