#pragma once
// Program packages for the installer and update tests: a tar of members,
// gzip-compressed, with a manifest made from the members (or a damaged one
// the test asks for).
#include <cstdint>
#include <string>
#include <vector>

namespace kzr_test {

struct TarEntry {
    std::string name; // written as given (may be absolute or hold "..")
    char type = '0';  // '0' file, '5' folder, '2' symlink, '1' hard link, ...
    std::string data;
    std::string linkTarget;
    unsigned mode = 0644;
};

// A ustar archive of the entries with its two end blocks. Names longer than
// 100 bytes get a pax header.
std::string MakeTar(const std::vector<TarEntry>& entries);
std::string Gzip(const std::string& bytes);

// A whole sound package: bin/KZRQJ (the given program bytes, mode 0755),
// bin/QJUpdate, share/applications/kzrqj.desktop, share/mime/packages/
// kzrqj.xml, any extra entries, and the manifest of them all for `version`.
std::vector<TarEntry> SoundPackageEntries(const std::string& version, const std::string& program,
                                          const std::vector<TarEntry>& extra = {});
// The manifest of the entries' files (as the build writes it).
TarEntry ManifestOf(const std::string& version, const std::vector<TarEntry>& entries);

// The bytes of a program file with its version block changed to `version`,
// which must have as many characters as the version it replaces.
std::string WithProductVersion(std::string program, const std::string& from, const std::string& to);

} // namespace kzr_test
