// Reading and checking the program package.
//
// Index
//   [SECTION] Paths and versions
//   [SECTION] Tar members
//   [SECTION] The manifest
#include "setup/program_package.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/encoding/gzip_reader.h"
#include "platform/encoding/sha256.h"

namespace {

// Turns a gzip-compressed tar held in memory into a list of members and accepts it only when its
// files match the manifest it carries. Read drives the work: ReadMembers takes the stream header
// by header through TarStream and refuses unwanted paths, kinds and links, then the links are
// followed through one another, and last the files are compared with the manifest's sizes and
// digests. Names from extended headers wait in PendingNames for the member they describe. The
// first failure ends the work with a text in `error`. MakeManifest writes the format that
// ReadManifest reads.
constexpr std::size_t kBlock = 512;

// [SECTION] Paths and versions

std::vector<std::string_view> SplitPath(std::string_view path)
{
    // Empty parts are kept: `a//b/` gives `a`, an empty part, `b` and an empty part. An empty path
    // gives one empty part, so callers can pop the last part without a test. The parts are views
    // into `path` and must not outlive its text.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The link's target taken from the link's folder stays inside the tree.
bool LinkStaysInside(const std::string& linkPath, const std::string& target)
{
    if (target.empty() || target[0] == '/' || target.find('\0') != std::string::npos)
        return false;
    // Steps count from the link's folder, so its own name is dropped. For the link `a/b` the
    // target `../c` ends at `c` and passes, while `../../c` climbs out of an empty list and is
    // refused. Other links on the way are not considered here.
    std::vector<std::string_view> where = SplitPath(linkPath);
    where.pop_back();
    for (std::string_view part : SplitPath(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (where.empty())
                return false;
            where.pop_back();
        } else {
            where.push_back(part);
        }
    }
    return true;
}

// The link's target as the file system will follow it once every member is
// in place: a component that names another link member is replaced by that
// link's own target, so a chain of links that each look harmless on their
// own (d/e/l2 -> ../.. and l1 -> d/e/l2/../..) is followed to where it
// really ends. False when a step climbs above the tree or the links loop.
bool LinkChainStaysInside(const std::map<std::string, std::string>& links, const std::string& linkPath)
{
    // As many links as a path walk follows on Linux before it gives up.
    constexpr int kMaxLinksFollowed = 40;
    const auto link = links.find(linkPath);
    if (link == links.end())
        return false;
    // `where` is the place reached so far, with every link in it already replaced. `pending` holds
    // the steps still to take as a stack, reversed below so that the next one is at the back.
    std::vector<std::string_view> where;
    std::vector<std::string_view> pending = SplitPath(link->second);
    std::vector<std::string_view> folder = SplitPath(linkPath);
    folder.pop_back();
    // The link's own folder is walked too: one of its folders may be a link.
    pending.insert(pending.begin(), folder.begin(), folder.end());
    std::reverse(pending.begin(), pending.end());
    int followed = 0;
    std::string joined;
    while (!pending.empty()) {
        const std::string_view part = pending.back();
        pending.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // In the example above, the walk from l1 meets d/e/l2, returns to d/e and puts `../..`
            // ahead of the two `..` still waiting. Two steps empty `where` and the third is
            // refused here.
            if (where.empty())
                return false;
            where.pop_back();
            continue;
        }
        where.push_back(part);
        // `where` has no empty, `.` or `..` part, so the joined text has the same form as the
        // normalised member paths that are the keys of `links`.
        joined.clear();
        for (std::string_view step : where)
            joined += joined.empty() ? std::string(step) : "/" + std::string(step);
        const auto next = links.find(joined);
        if (next == links.end())
            continue;
        // The count is what ends a loop: with `a -> a` the walk comes back here until the 41st
        // link is refused.
        if (++followed > kMaxLinksFollowed || next->second.empty() || next->second[0] == '/')
            return false;
        // The link's target is taken from the link's folder.
        where.pop_back();
        // Pushed in reverse, so the target's first step is taken next and the steps behind the
        // link follow once the target is used up.
        const std::vector<std::string_view> target = SplitPath(next->second);
        pending.insert(pending.end(), target.rbegin(), target.rend());
    }
    return true;
}

// [SECTION] Tar members

// An octal field; false for anything but octal digits, blanks and NULs.
bool ReadOctal(const char* field, std::size_t width, std::uint64_t& value)
{
    // Leading blanks, then digits, then only blanks or NULs: `0000644` with a NUL gives 420. A
    // field without a digit is refused, and so is tar's binary form for large numbers, whose first
    // byte is neither blank nor digit.
    value = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool digits = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        // The next digit moves the value up by three bits, so it stops here before high bits could
        // be lost.
        if (value >> 60)
            return false;
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
        digits = true;
    }
    for (; i < width; ++i) {
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    }
    return digits;
}

// A tar text field that is full has no NUL, so the width bounds the search: a name of 100 bytes in
// a 100-byte field is read whole.
std::string FieldText(const char* field, std::size_t width)
{
    return std::string(field, strnlen(field, width));
}

// Adds up all 512 header bytes as unsigned values. The checksum's own field, bytes 148 to 155,
// counts as eight blanks, since that is how tar defines the sum.
bool ChecksumMatches(const unsigned char* header)
{
    std::uint64_t stored = 0;
    if (!ReadOctal(reinterpret_cast<const char*>(header) + 148, 8, stored))
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : header[i];
    return sum == stored;
}

// The records of a pax header: "<length> <key>=<value>\n".
bool ReadPaxRecords(std::string_view data, std::map<std::string, std::string>& records)
{
    while (!data.empty()) {
        // The length covers the whole record: its own digits, the blank and the line end. In `13
        // path=ab/c` plus line end the blank is at 2 and the record is the 9 characters from 3 on.
        const std::size_t space = data.find(' ');
        if (space == std::string_view::npos || space == 0 || space > 10)
            return false;
        std::size_t length = 0;
        for (std::size_t i = 0; i < space; ++i) {
            if (data[i] < '0' || data[i] > '9')
                return false;
            length = length * 10 + static_cast<std::size_t>(data[i] - '0');
        }
        // Has to come before the cut below: with a length under space + 2 the subtraction would
        // wrap, and with one past the data the last test would read outside it.
        if (length <= space + 1 || length > data.size() || data[length - 1] != '\n')
            return false;
        const std::string_view record = data.substr(space + 1, length - space - 2);
        const std::size_t eq = record.find('=');
        if (eq == std::string_view::npos)
            return false;
        records[std::string(record.substr(0, eq))] = std::string(record.substr(eq + 1));
        data.remove_prefix(length);
    }
    return true;
}

// Reads strictly forwards through the gzip stream. Nothing can be skipped or read again, so a
// member's data and padding must be consumed before the next header is read.
class TarStream {
public:
    TarStream(const std::uint8_t* data, std::size_t size) : m_gzip(data, size) {}

    bool ReadExactly(void* out, std::size_t size) { return m_gzip.Read(out, size) == size && !m_gzip.Failed(); }
    // The data of a member and its padding to the next block.
    bool ReadData(std::uint64_t size, std::string& out)
    {
        // The full size is allocated before a byte is read, so callers must bound it first:
        // ReadMembers by the unpacked total, ReadExtendedHeader by its own limit.
        out.resize(static_cast<std::size_t>(size));
        if (!ReadExactly(out.data(), out.size()))
            return false;
        // A size of 1000 fills 488 bytes of its last block, so 24 are skipped. For 1024 the outer
        // remainder turns 512 into 0.
        const std::size_t padding = (kBlock - size % kBlock) % kBlock;
        char skip[kBlock];
        return ReadExactly(skip, padding);
    }
    // Everything after the end blocks must decompress to the stream's end.
    bool DrainToEnd()
    {
        // Reading members stops at the first zero block; the rest, such as a second one, is read
        // and dropped here. gzip stores its checksum and length behind the data, where only a read
        // to the end arrives. More than 64 MiB of such a tail is refused.
        char rest[4096];
        std::uint64_t total = 0;
        while (!m_gzip.AtEnd() && !m_gzip.Failed()) {
            total += m_gzip.Read(rest, sizeof rest);
            if (total > (64u << 20))
                return false;
        }
        return m_gzip.AtEnd();
    }

private:
    platform::GzipReader m_gzip;
};

// [SECTION] The manifest

struct ManifestLine {
    std::string digest;
    std::uint64_t size = 0;
};

// Only lower case passes, because digests are compared as text and two spellings of one digest
// would differ.
bool IsHexDigest(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool ReadManifest(std::string_view text, std::string& version, std::map<std::string, ManifestLine>& files,
                  std::string& error)
{
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "manifest: the last line has no end";
            return false;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        const std::string where = "manifest line " + std::to_string(lineNumber);
        if (lineNumber == 1) {
            if (line != "KZRQJ package 1") {
                error = where + ": not a KZRQJ package manifest";
                return false;
            }
            continue;
        }
        if (lineNumber == 2) {
            if (line.substr(0, 8) != "version " || !ProgramPackageReader::IsVersionName(line.substr(8))) {
                error = where + ": no version";
                return false;
            }
            version = std::string(line.substr(8));
            continue;
        }
        // Only the first two blanks divide the line, so a path may contain blanks. Without a first
        // blank `second` is npos too; searching from npos + 1 would wrap to 0.
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || !IsHexDigest(line.substr(0, first))) {
            error = where + ": malformed";
            return false;
        }
        ManifestLine entry;
        entry.digest = std::string(line.substr(0, first));
        const std::string_view sizeText = line.substr(first + 1, second - first - 1);
        if (sizeText.empty() || sizeText.size() > 12 ||
            !std::all_of(sizeText.begin(), sizeText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            error = where + ": bad size";
            return false;
        }
        for (char c : sizeText)
            entry.size = entry.size * 10 + static_cast<std::uint64_t>(c - '0');
        std::string path;
        // Normalised as member paths are, so `./a` and `a` meet in the map and count as one file
        // listed twice.
        if (!ProgramPackageReader::NormalisePath(line.substr(second + 1), path) || path.empty()) {
            error = where + ": bad path";
            return false;
        }
        if (!files.emplace(path, entry).second) {
            error = where + ": " + path + " listed twice";
            return false;
        }
    }
    if (version.empty()) {
        error = "manifest: no version";
        return false;
    }
    return true;
}

} // namespace

bool ProgramPackageReader::IsVersionName(std::string_view text)
{
    int parts = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits > 9)
                return false;
        } else if (c == '.' && digits > 0 && parts < 3) {
            ++parts;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Drops empty and `.` parts, so `./bin//a/` becomes `bin/a` and one place has one spelling. A `..`
// is refused, not resolved. True with an empty `path` means the top folder itself, as for `./`,
// and callers must test for it.
bool ProgramPackageReader::NormalisePath(std::string_view raw, std::string& path)
{
    path.clear();
    if (raw.empty() || raw[0] == '/' || raw.find('\0') != std::string_view::npos || raw.size() > kMaxPathBytes)
        return false;
    for (std::string_view part : SplitPath(raw)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        if (!path.empty())
            path += '/';
        path += part;
    }
    return true;
}

namespace {

// What extended headers (pax records, long names and links) say of the next
// member; forgotten once that member is read.
struct PendingNames {
    std::map<std::string, std::string> pax;
    std::string longName;
    std::string longLink;
};

// `x` and `g` are pax headers, for the next member and for all later ones; `L` and `K` carry GNU
// tar's long name and long link target.
bool IsExtendedHeader(char type)
{
    return type == 'x' || type == 'g' || type == 'L' || type == 'K';
}

// Reads the body of an extended header into `names`.
bool ReadExtendedHeader(TarStream& tar, char type, std::uint64_t memberSize, PendingNames& names, std::string& error)
{
    std::string body;
    if (memberSize > (1u << 20) || !tar.ReadData(memberSize, body)) {
        error = "damaged extended header";
        return false;
    }
    // A `g` header's body was read only to stay in step with the stream; its records have no
    // effect.
    if (type == 'x' && !ReadPaxRecords(body, names.pax)) {
        error = "damaged extended header";
        return false;
    }
    if (type == 'L')
        names.longName = body.substr(0, strnlen(body.data(), body.size()));
    if (type == 'K')
        names.longLink = body.substr(0, strnlen(body.data(), body.size()));
    return true;
}

// The member's size: the header's, or the pax record's when there is one.
bool ReadMemberSize(PendingNames& names, std::uint64_t& memberSize, std::string& error)
{
    if (!names.pax.count("size"))
        return true;
    const std::string& text = names.pax["size"];
    // One to twelve digits and nothing else, so stoull below cannot throw, nor see the sign or
    // leading blank it would accept.
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "damaged member size";
        return false;
    }
    memberSize = std::stoull(text);
    return true;
}

// The member's path and link target as written, from its header and what
// the extended headers before it said; those are then forgotten.
void TakeMemberNames(const char* h, PendingNames& names, std::string& rawName, std::string& linkTarget)
{
    rawName = FieldText(h, 100);
    // ustar splits a long path in two: the prefix `share/doc` and the name `a.txt` give
    // `share/doc/a.txt`. Only five letters are compared, so the mark GNU tar writes is taken as
    // well.
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
        const std::string prefix = FieldText(h + 345, 155);
        if (!prefix.empty())
            rawName = prefix + "/" + rawName;
    }
    // The later source wins: the header field, then GNU's long name, then the pax path. The link
    // target below follows the same order.
    if (!names.longName.empty())
        rawName = names.longName;
    if (names.pax.count("path"))
        rawName = names.pax["path"];
    linkTarget = FieldText(h + 157, 100);
    if (!names.longLink.empty())
        linkTarget = names.longLink;
    if (names.pax.count("linkpath"))
        linkTarget = names.pax["linkpath"];
    // The pax size is forgotten too, so ReadMemberSize has to run before this function.
    names = PendingNames{};
}

// The member's kind from its type flag: files, folders and links that stay
// inside the tree; every other kind is refused.
bool ReadMemberKind(char type, const std::string& linkTarget, PackageMember& member, std::string& error)
{
    // A NUL is the old tar flag for a plain file, and `7`, a contiguous file, is read as one. Hard
    // links, devices and pipes end in the refusal. `member.path` must be set already, for the link
    // test and the messages.
    if (type == '0' || type == '\0' || type == '7') {
        member.kind = PackageMember::Kind::File;
    } else if (type == '5') {
        member.kind = PackageMember::Kind::Folder;
    } else if (type == '2') {
        member.kind = PackageMember::Kind::Link;
        if (!LinkStaysInside(member.path, linkTarget)) {
            error = "refused link " + member.path + " -> " + linkTarget;
            return false;
        }
        member.linkTarget = linkTarget;
    } else {
        error = "refused member " + member.path + " of kind '" + std::string(1, type) + "'";
        return false;
    }
    return true;
}

// Every folder above the member is a folder (listed or implied), never a
// link or a file the member would be written through.
bool FoldersAboveAreFolders(const PackageMember& member, const std::map<std::string, PackageMember::Kind>& seen,
                            std::string& error)
{
    // For `a/b/c` this looks up `a` and then `a/b`. `seen` holds only members that came earlier; a
    // folder not found there passes as implied.
    std::vector<std::string_view> parts = SplitPath(member.path);
    parts.pop_back();
    std::string above;
    for (std::string_view part : parts) {
        above += above.empty() ? std::string(part) : "/" + std::string(part);
        auto it = seen.find(above);
        if (it != seen.end() && it->second != PackageMember::Kind::Folder) {
            error = "refused member " + member.path + " below a file or link";
            return false;
        }
    }
    return true;
}

// Each link on its own stayed inside; followed through the others, so must
// every chain of them.
bool LinkChainsStayInside(const ProgramPackage& package, std::string& error)
{
    // Needs the complete member list, since a link may lead through one that comes later in the
    // package.
    std::map<std::string, std::string> links;
    for (const PackageMember& member : package.members)
        if (member.kind == PackageMember::Kind::Link)
            links.emplace(member.path, member.linkTarget);
    for (const auto& [path, target] : links)
        if (!LinkChainStaysInside(links, path)) {
            error = "refused link " + path + " -> " + target +
                    ": followed through the package's other links it leaves the tree or loops";
            return false;
        }
    return true;
}

// The manifest lists every file with its size and digest, and nothing more.
bool MembersMatchManifest(ProgramPackage& package, std::string& error)
{
    const auto manifest = std::find_if(package.members.begin(), package.members.end(), [](const PackageMember& m) {
        return m.path == kManifestName && m.kind == PackageMember::Kind::File;
    });
    if (manifest == package.members.end()) {
        error = "the package has no manifest";
        return false;
    }
    std::map<std::string, ManifestLine> listed;
    // This also sets `package.version`, the text the installer names the version folder after.
    if (!ReadManifest(manifest->data, package.version, listed, error))
        return false;
    for (const PackageMember& member : package.members) {
        if (member.kind != PackageMember::Kind::File || member.path == kManifestName)
            continue;
        auto line = listed.find(member.path);
        if (line == listed.end()) {
            error = member.path + " is not in the manifest";
            return false;
        }
        if (line->second.size != member.data.size()) {
            error = member.path + " has the wrong size";
            return false;
        }
        if (platform::Sha256Hex(member.data.data(), member.data.size()) != line->second.digest) {
            error = member.path + " has the wrong digest";
            return false;
        }
        // Each line is used up by its file. What remains below is a line without one: a missing
        // file, a folder or link listed as a file, or the manifest listing itself.
        listed.erase(line);
    }
    if (!listed.empty()) {
        error = listed.begin()->first + " is listed but missing";
        return false;
    }
    return true;
}

} // namespace

// Members come first because both later checks need all of them. On false `package` may be partly
// filled and must not be used.
bool ProgramPackageReader::Read(const std::uint8_t* data, std::size_t size, ProgramPackage& package, std::string& error)
{
    package = {};
    if (size > kMaxPackageBytes) {
        error = "the package is too large";
        return false;
    }
    if (!ReadMembers(data, size, package, error) || !LinkChainsStayInside(package, error) ||
        !MembersMatchManifest(package, error))
        return false;
    const auto program = std::find_if(package.members.begin(), package.members.end(), [](const PackageMember& m) {
        return m.path == kProgramMember && m.kind == PackageMember::Kind::File && m.executable;
    });
    if (program == package.members.end()) {
        error = "the package holds no program";
        return false;
    }
    return true;
}

bool ProgramPackageReader::ReadMembers(const std::uint8_t* data, std::size_t size, ProgramPackage& package,
                                       std::string& error)
{
    TarStream tar(data, size);
    PendingNames names;
    std::map<std::string, PackageMember::Kind> seen;
    std::uint64_t unpacked = 0;
    unsigned char header[kBlock];

    std::size_t headers = 0;
    for (;;) {
        // Counts extended headers and repeated folders too. They add no member, so the member
        // limit alone would not end a stream made of them.
        if (++headers > 4 * kMaxMembers) {
            error = "the package has too many members";
            return false;
        }
        if (!tar.ReadExactly(header, kBlock)) {
            error = "the package is cut short or damaged";
            return false;
        }
        // An all-zero block ends the archive. A stream that stops without one fails in the read
        // above and counts as cut short.
        if (std::all_of(header, header + kBlock, [](unsigned char b) { return b == 0; }))
            break;
        const char* h = reinterpret_cast<const char*>(header);
        std::uint64_t memberSize = 0;
        std::uint64_t mode = 0;
        if (!ChecksumMatches(header) || !ReadOctal(h + 124, 12, memberSize) || !ReadOctal(h + 100, 8, mode)) {
            error = "damaged member header after " + std::to_string(package.members.size()) + " members";
            return false;
        }
        if (!ReadMemberSize(names, memberSize, error))
            return false;
        // Added up before any data is read, so ReadData never allocates more than the limit
        // allows. Extended headers count as well.
        unpacked += memberSize;
        if (unpacked > kMaxUnpackedBytes) {
            error = "the package unpacks to too much";
            return false;
        }
        const char type = h[156];
        // Headers that describe the next member.
        if (IsExtendedHeader(type)) {
            if (!ReadExtendedHeader(tar, type, memberSize, names, error))
                return false;
            continue;
        }

        std::string rawName, linkTarget;
        TakeMemberNames(h, names, rawName, linkTarget);
        PackageMember member;
        if (!NormalisePath(rawName, member.path)) {
            error = "refused member path \"" + rawName + "\"";
            return false;
        }
        if (!ReadMemberKind(type, linkTarget, member, error))
            return false;
        std::string body;
        // Only files keep their data. What a folder or link carries is read into `body` and
        // dropped, or the next header would be read from the wrong place.
        if (!tar.ReadData(member.kind == PackageMember::Kind::File ? memberSize : 0, member.data) ||
            (member.kind != PackageMember::Kind::File && memberSize != 0 && !tar.ReadData(memberSize, body))) {
            error = "the package is cut short in " + member.path;
            return false;
        }
        if (member.path.empty()) {
            if (member.kind == PackageMember::Kind::Folder)
                continue; // the top folder itself
            error = "refused member without a name";
            return false;
        }
        if (!FoldersAboveAreFolders(member, seen, error))
            return false;
        auto it = seen.find(member.path);
        // A folder listed again adds nothing and is skipped. Any other repeat is refused, so each
        // path occurs once in `package.members`.
        if (it != seen.end()) {
            if (it->second == PackageMember::Kind::Folder && member.kind == PackageMember::Kind::Folder)
                continue;
            error = "refused member " + member.path + ": it comes twice";
            return false;
        }
        seen[member.path] = member.kind;
        // One execute bit of the three is enough: 0755 & 0111 leaves 0111, 0644 & 0111 leaves 0.
        member.executable = (mode & 0111) != 0;
        if (package.members.size() >= kMaxMembers) {
            error = "the package has too many members";
            return false;
        }
        package.members.push_back(std::move(member));
    }
    if (!tar.DrainToEnd()) {
        error = "the package is cut short or damaged after its last member";
        return false;
    }
    return true;
}

// Leaves out folders, links and the manifest itself, as MembersMatchManifest expects, and sorts by
// path so the order of `members` does not change the text. Version and paths are written as given,
// so they must already have the form that IsVersionName accepts and NormalisePath produces.
std::string MakeManifest(const std::string& version, const std::vector<PackageMember>& members)
{
    std::vector<const PackageMember*> files;
    for (const PackageMember& member : members) {
        if (member.kind == PackageMember::Kind::File && member.path != kManifestName)
            files.push_back(&member);
    }
    std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->path < b->path; });
    std::string text = "KZRQJ package 1\nversion " + version + "\n";
    for (const PackageMember* file : files) {
        text += platform::Sha256Hex(file->data.data(), file->data.size()) + " " + std::to_string(file->data.size()) +
                " " + file->path + "\n";
    }
    return text;
}
