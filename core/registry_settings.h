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
bool RegReadString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText,
                   char16_t* buffer, std::uint32_t length);
// The stored text when it takes at most 2048 bytes (1023 characters and the
// NUL), else the default.
std::u16string RegReadWString(const char16_t* subKey, const char16_t* name, const char16_t* defaultText);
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
// The machine-wide marker: DWORD 1024 under "Software\O.TERAN\<sub-key>".
bool RegWriteMachineDword(const char16_t* subKey, const char16_t* name);
