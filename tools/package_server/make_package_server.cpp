// kzr_make_package_server <part store folder> <server folder> [package id]
//
// Publishes every part of the part stores "qjstruct" and "qjtrain" in the
// first folder as one content package (id 5000 unless given) of a package
// server in the second folder, which any static file server can serve.
//
// kzr_make_package_server --use-server <base url> <CA file>
//
// Points the program of the current user's settings at such a server: the
// package server address, the certificates to trust, no proxy.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app/app_settings.h"
#include "core/base/command_line.h"
#include "core/io/registry_settings.h"
#include "core/store/sector_store.h"
#include "support/package_server/package_server_files.h"

namespace {

bool AddStore(const std::string& base, bool train, std::vector<kzr_test::ServerPartSpec>& parts,
              kzr_test::ServerPackageSpec& package)
{
    CVDisk store;
    const std::filesystem::path path(base);
    if (!store.Open(path.u16string(), nullptr)) {
        std::fprintf(stderr, "kzr_make_package_server: cannot read %s\n", base.c_str());
        return false;
    }
    for (std::size_t i = 0; i < store.GetEntryCount(); ++i) {
        const VDiskEntry e = store.GetEntry(i);
        if (e.id == 0 || (train && e.subId == 0) || (!train && e.subId != 0))
            continue;
        kzr_test::ServerPartSpec part;
        part.partId = e.id;
        part.subId = e.subId;
        part.version = 1;
        if (!store.LoadDataVector(e.id, e.subId, part.data))
            continue;
        package.refs.push_back({part.partId, part.subId, part.version});
        parts.push_back(std::move(part));
    }
    store.Close(nullptr);
    return true;
}

constexpr char kUsage[] = "usage: kzr_make_package_server <part store folder> <server folder> [package id]\n"
                          "       kzr_make_package_server --use-server <base url> <CA file>\n"
                          "Publishes the parts of the part stores qjstruct and qjtrain in the first folder as one\n"
                          "content package (id 5000 unless given) of a package server in the second folder.\n"
                          "With --use-server, points the current user's settings at such a server instead.\n";

const CommandLineSyntax kSyntax{"kzr_make_package_server", kUsage, {"--use-server"}, 2, 3};

// A package id: decimal digits only, within 32 bits.
bool ParsePackageId(const std::string& text, std::uint32_t& id)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    id = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv, kSyntax);
    if (!line.Accepted())
        return line.exitStatus;
    const std::vector<std::string>& args = line.arguments;
    if (line.Has("--use-server")) {
        if (args.size() != 2)
            return RefuseCommandLine(kSyntax, "--use-server takes a base url and a CA file");
        const std::string& url = args[0];
        const std::string& ca = args[1];
        const bool ok = RegWriteWString(kAppSettingsSubKey, u"NetPackageFallbackUrl",
                                        std::u16string(url.begin(), url.end())) &&
                        RegWriteWString(kAppSettingsSubKey, u"NetCaFile", std::u16string(ca.begin(), ca.end())) &&
                        RegWriteWString(kAppSettingsSubKey, u"NetProxy", u"direct");
        return ok ? 0 : 1;
    }
    const std::string& from = args[0];
    kzr_test::ServerPackageSpec package;
    package.packageId = 5000;
    if (args.size() > 2 && !ParsePackageId(args[2], package.packageId))
        return RefuseCommandLine(kSyntax, "the package id must be a number: " + args[2]);
    std::vector<kzr_test::ServerPartSpec> parts;
    if (!AddStore(from + "/qjstruct", false, parts, package) || !AddStore(from + "/qjtrain", true, parts, package))
        return 1;
    if (!kzr_test::WritePackageServer(args[1], {package}, parts)) {
        std::fprintf(stderr, "kzr_make_package_server: cannot write %s\n", args[1].c_str());
        return 1;
    }
    std::printf("%zu parts in package %u\n", parts.size(), static_cast<unsigned>(package.packageId));
    return 0;
}
