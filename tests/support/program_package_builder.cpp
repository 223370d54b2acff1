// Builds program packages for tests.
#include "support/program_package_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "platform/encoding/sha256.h"

namespace kzr_test {
namespace {

// Writes width - 1 zero-padded octal digits and the NUL that snprintf adds, so the field is
// exactly filled: mode 0644 in a field of 8 becomes "0000644".
void PutOctal(char* field, std::size_t width, std::uint64_t value)
{
    std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

std::string Header(const std::string& name, char type, std::uint64_t size, const std::string& link, unsigned mode)
{
    char h[512] = {};
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
    PutOctal(h + 100, 8, mode);
    PutOctal(h + 108, 8, 0);
    PutOctal(h + 116, 8, 0);
    PutOctal(h + 124, 12, size);
    PutOctal(h + 136, 12, 1700000000);
    h[156] = type;
    std::memcpy(h + 157, link.data(), std::min<std::size_t>(link.size(), 100));
    // The literal is split so that the NUL and the version digits "00" are not read as the single
    // octal escape \000.
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    // The checksum is summed with its own field counted as eight spaces, so they must be set
    // before the loop. Six digits and a NUL then overwrite seven of them, and the last space
    // stays.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, 512);
}

std::string Padded(const std::string& data)
{
    // The outer remainder keeps data that already fills its blocks from gaining an empty one: 700
    // bytes get 324 zeros, 512 bytes get none.
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

} // namespace

std::string MakeTar(const std::vector<TarEntry>& entries)
{
    std::string tar;
    for (const TarEntry& e : entries) {
        if (e.name.size() > 100) {
            const std::string record = "path=" + e.name + "\n";
            std::size_t length = record.size() + 2;
            // The length at the front of a pax record counts its own digits and the space too, so
            // it is raised until it agrees with itself. A name of 101 bytes makes a record of 107;
            // the search starts at 109 and stops at 111 (3 digits + 1 space + 107).
            while (std::to_string(length).size() + 1 + record.size() != length)
                ++length;
            const std::string pax = std::to_string(length) + " " + record;
            tar += Header("PaxHeader", 'x', pax.size(), "", 0644) + Padded(pax);
        }
        // Only type '0' carries contents; data set on any other entry is left out, and its header
        // says size 0 to match.
        const std::uint64_t size = e.type == '0' ? e.data.size() : 0;
        tar += Header(e.name, e.type, size, e.linkTarget, e.mode);
        if (size)
            tar += Padded(e.data);
    }
    return tar + std::string(1024, '\0');
}

std::string Gzip(const std::string& bytes)
{
    z_stream s{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // The output buffer is sized from deflateBound, so one Z_FINISH call can write the whole
    // stream.
    deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, bytes.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TarEntry ManifestOf(const std::string& version, const std::vector<TarEntry>& entries)
{
    std::vector<const TarEntry*> files;
    for (const TarEntry& e : entries) {
        if (e.type == '0' && e.name != "kzrqj.manifest")
            files.push_back(&e);
    }
    // Sorts pointers, so the lines come out in name order while the caller's entries keep theirs.
    std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->name < b->name; });
    std::string text = "KZRQJ package 1\nversion " + version + "\n";
    for (const TarEntry* f : files)
        text += platform::Sha256Hex(f->data.data(), f->data.size()) + " " + std::to_string(f->data.size()) + " " +
                f->name + "\n";
    return {"kzrqj.manifest", '0', text, "", 0644};
}

std::vector<TarEntry> SoundPackageEntries(const std::string& version, const std::string& program,
                                          const std::vector<TarEntry>& extra)
{
    std::vector<TarEntry> entries = {
        {"bin/", '5', "", "", 0755},
        {"bin/KZRQJ", '0', program, "", 0755},
        {"bin/QJUpdate", '0', "#!/bin/false\n", "", 0755},
        {"share/applications/kzrqj.desktop", '0',
         "[Desktop Entry]\nType=Application\nName=KZRQJ\nExec=KZRQJ %f\nMimeType=application/x-kzrqj;\n", "", 0644},
        {"share/mime/packages/kzrqj.xml", '0',
         "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "<mime-type type=\"application/x-kzrqj\"><glob pattern=\"*.kzrqj\"/></mime-type>\n</mime-info>\n",
         "", 0644},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    // The manifest is made after the extra entries are in, so it lists their files as well, and it
    // becomes the last member.
    entries.push_back(ManifestOf(version, entries));
    return entries;
}

std::string WithProductVersion(std::string program, const std::string& from, const std::string& to)
{
    const std::string key = "ProductVersion=" + from + "\n";
    const std::size_t at = program.find(key);
    // The newline in the key keeps version 1.2 from matching inside 1.20. Only the first match is
    // replaced, 15 being the length of "ProductVersion="; without a match or with unequal lengths
    // the program comes back unchanged.
    if (at != std::string::npos && from.size() == to.size())
        program.replace(at + 15, from.size(), to);
    return program;
}

} // namespace kzr_test
