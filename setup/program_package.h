#pragma once
// The program package: a gzip-compressed tar of the install tree (bin/ with
// the programs, share/ with the desktop and MIME files) holding the
// manifest "kzrqj.manifest" at its top:
//
//   KZRQJ package 1
//   version 1.0.0.0
//   <sha-256 in 64 lower-case hex digits> <size in bytes> <path>
//   ...
//
// one line per regular file of the tree except the manifest itself. A
// package is taken only whole: every member has a relative path without
// "..", no member is a hard link, device or fifo, a symbolic link points
// inside the tree, no member sits below a link or a file, every file is
// listed with its size and digest and every listed file is there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PackageMember {
    enum class Kind { File, Folder, Link };
    Kind kind = Kind::File;
    std::string path; // relative, '/'-separated, normalised
    std::string data; // the bytes of a file
    std::string linkTarget;
    bool executable = false;
};

struct ProgramPackage {
    std::string version; // "1.0.0.0"
    std::vector<PackageMember> members;
};

inline constexpr const char* kManifestName = "kzrqj.manifest";
inline constexpr const char* kProgramMember = "bin/KZRQJ";

class ProgramPackageReader {
public:
    // A compressed package larger than this is refused unread, and so is one
    // that unpacks to more than kMaxUnpackedBytes or more than kMaxMembers.
    static constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
    static constexpr std::uint64_t kMaxUnpackedBytes = 2ull << 30;
    static constexpr std::size_t kMaxMembers = 20000;
    static constexpr std::size_t kMaxPathBytes = 1024;

    // True when the package is whole and sound; otherwise `error` says what
    // was wrong and where.
    static bool Read(const std::uint8_t* data, std::size_t size, ProgramPackage& package, std::string& error);

    // "1.0.0.0": one to four decimal parts of up to nine digits.
    static bool IsVersionName(std::string_view text);
    // A relative member path made normal ("./a//b/" -> "a/b"); false for an
    // absolute path, a ".." part or a NUL.
    static bool NormalisePath(std::string_view raw, std::string& path);

private:
    // The tar stream's members, each checked on its own and against those
    // before it (kinds, paths, links, sizes, counts).
    static bool ReadMembers(const std::uint8_t* data, std::size_t size, ProgramPackage& package, std::string& error);
};

// The manifest text of a tree, for the build and the tests' packages.
std::string MakeManifest(const std::string& version, const std::vector<PackageMember>& members);
