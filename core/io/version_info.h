#pragma once
// Version strings of a program file ("ProductVersion", "LegalCopyright"),
// by language and code page as a Windows version resource holds them.
// Our programs carry their version block compiled in from the project
// version; Load finds the block in any program file built from this tree.
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"

class CVersionInfo {
public:
    struct VersionString {
        std::uint16_t language = 0;
        std::uint16_t codePage = 0;
        std::u16string name;
        std::u16string value;
    };

    // With a null path, the running program. 0, or E_FAIL when the file has
    // no version block or cannot be read (nothing is kept then).
    HRESULT Load(const char16_t* path);
    // The value of the named string for the language and code page, else
    // the first found through the standard code page and language lists; null
    // when none has the name. The text lives as long as the object.
    const char16_t* GetString(const char16_t* name, std::uint16_t codePage, std::uint16_t language,
                              std::uint32_t* length) const;

    // The path of the loaded file, and its (language, code page) pairs.
    const std::u16string& GetPath() const { return m_path; }
    std::vector<std::uint32_t> GetTranslations() const;

    // The version block of a file, in the form Load looks for; for the tools
    // and tests that build program files.
    static std::string EncodeBlock(const std::vector<VersionString>& strings);

private:
    const VersionString* Find(const char16_t* name, std::uint16_t codePage, std::uint16_t language) const;

    std::vector<VersionString> m_strings;
    std::u16string m_path;
};
