/*
 * Turns package and part descriptions into the byte images a package server hands out, and writes
 * them into a folder. The three list formats share one shape: a head record with a count, the
 * records of the entries, and an end record. The parts list describes the scrambled bytes, so its
 * sizes and digests and the data files both come from ScrambledPart and have to stay in step.
 */
#include "support/package_server/package_server_files.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/math/md5.h"
#include "online/content_packages.h"
#include "online/package_list_bytes.h"

namespace kzr_test {

using package_bytes::AppendU32;
using package_bytes::AppendU64;

namespace {

void AppendZeros(Bytes& out, std::size_t n)
{
    out.insert(out.end(), n, 0);
}

} // namespace

Bytes PackListBytes(const std::vector<ServerPackageSpec>& packages)
{
    Bytes out;
    AppendU32(out, 0x1000);
    AppendZeros(out, 8);
    AppendU32(out, static_cast<std::uint32_t>(packages.size()));
    AppendZeros(out, 8);
    for (const ServerPackageSpec& p : packages) {
        AppendU32(out, 0x1001);
        AppendZeros(out, 4);
        AppendU32(out, p.packageId);
        AppendU32(out, p.headerValue);
        // Zero-filled first, because the whole 128-byte field is written, not just the text.
        char name[128] = {};
        std::snprintf(name, sizeof name, "package %u", static_cast<unsigned>(p.packageId));
        out.insert(out.end(), name, name + 128);
    }
    AppendU32(out, 0x1FFF);
    AppendZeros(out, 4);
    return out;
}

// Runs the unscramble routine over the plain data, which relies on that routine being its own
// inverse for one seed. The seed comes from both ids, so the bytes only decode under the ids they
// were made for.
Bytes ScrambledPart(const ServerPartSpec& part)
{
    Bytes out = part.data;
    UnscramblePartBytes(PartScrambleSeed(part.partId, part.subId), out.data(), out.size());
    return out;
}

Bytes PartsListBytes(const std::vector<ServerPartSpec>& parts)
{
    Bytes out;
    AppendU32(out, 0x7000);
    AppendZeros(out, 8);
    AppendU32(out, static_cast<std::uint32_t>(parts.size()));
    AppendZeros(out, 8);
    for (const ServerPartSpec& p : parts) {
        AppendU32(out, 0x7001);
        AppendZeros(out, 4);
        AppendU32(out, p.partId);
        AppendU32(out, p.subId);
        AppendU32(out, p.version);
        const Bytes sent = ScrambledPart(p);
        // Taken over the scrambled bytes, so that it matches the data file as it is sent and not
        // part.data.
        MD5 digest(sent.data(), sent.size());
        const std::string raw = digest.raw_digest();
        AppendU32(out, 0x7002);
        AppendZeros(out, 4);
        AppendU32(out, static_cast<std::uint32_t>(sent.size()));
        AppendU32(out, 1);
        out.insert(out.end(), raw.begin(), raw.end());
        // One file item per part; the program does not use its values.
        AppendU32(out, 0x7100);
        AppendZeros(out, 4);
        AppendU32(out, 1);
        AppendU32(out, 2);
        AppendU64(out, sent.size());
        out.insert(out.end(), raw.begin(), raw.end());
    }
    AppendU32(out, 0x7FFF);
    AppendZeros(out, 4);
    return out;
}

Bytes PackPartsBytes(const ServerPackageSpec& package)
{
    Bytes out;
    AppendU32(out, 0x2000);
    AppendZeros(out, 8);
    AppendU32(out, static_cast<std::uint32_t>(package.refs.size()));
    AppendU32(out, package.packageId);
    AppendU32(out, package.headerValue);
    AppendZeros(out, 8);
    for (const ServerPackageSpec::Ref& r : package.refs) {
        AppendU32(out, 0x2001);
        AppendZeros(out, 4);
        AppendU32(out, r.partId);
        AppendU32(out, r.subId);
        AppendU32(out, r.version);
        AppendZeros(out, 4);
    }
    AppendU32(out, 0x2FFF);
    AppendZeros(out, 4);
    return out;
}

// The ids are in hexadecimal. Part 0x1234 with sub-id 2 gives "data/00021200/pt0000211234.dat".
// The folder keeps only 16 bits of the sub-id and the part's second-lowest byte; the file name
// takes both ids whole, so an id above 0xFFFF makes it longer.
std::string PartResourcePath(std::uint32_t partId, std::uint32_t subId)
{
    char path[64];
    std::snprintf(path, sizeof path, "data/%04x%04x/pt0%04x1%04x.dat", static_cast<unsigned>(subId & 0xFFFF),
                  static_cast<unsigned>(partId & 0xFF00), static_cast<unsigned>(subId), static_cast<unsigned>(partId));
    return path;
}

// The id is decimal here, unlike the hexadecimal ids in part paths.
std::string PackPartsResourceName(std::uint32_t packageId)
{
    char name[32];
    std::snprintf(name, sizeof name, "qj_pack%06u.dat", static_cast<unsigned>(packageId));
    return name;
}

bool WriteServerFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::error_code ec;
    // An error is not reported at this point: without the folder the file cannot be opened, and
    // the stream's state then gives false.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool WritePackageServer(const std::filesystem::path& root, const std::vector<ServerPackageSpec>& packages,
                        const std::vector<ServerPartSpec>& parts)
{
    bool ok = WriteServerFile(root / "qj_packinfo.dat", PackListBytes(packages));
    // The write stands left of && so that it still runs after an earlier failure; the other way
    // round, one bad file would skip the rest.
    ok = WriteServerFile(root / "qj_filelist.dat", PartsListBytes(parts)) && ok;
    for (const ServerPackageSpec& p : packages)
        ok = WriteServerFile(root / PackPartsResourceName(p.packageId), PackPartsBytes(p)) && ok;
    for (const ServerPartSpec& p : parts)
        ok = WriteServerFile(root / PartResourcePath(p.partId, p.subId), ScrambledPart(p)) && ok;
    return ok;
}

} // namespace kzr_test
