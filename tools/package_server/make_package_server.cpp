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

#include "core/app/app_settings.h"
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
        std::fprintf(stderr, "cannot read %s\n", base.c_str());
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--use-server") {
        const std::string url = argv[2], ca = argv[3];
        const bool ok = RegWriteWString(kAppSettingsSubKey, u"NetPackageFallbackUrl",
                                        std::u16string(url.begin(), url.end())) &&
                        RegWriteWString(kAppSettingsSubKey, u"NetCaFile", std::u16string(ca.begin(), ca.end())) &&
                        RegWriteWString(kAppSettingsSubKey, u"NetProxy", u"direct");
        return ok ? 0 : 1;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <part store folder> <server folder> [package id]\n", argv[0]);
        return 2;
    }
    const std::string from = argv[1];
    kzr_test::ServerPackageSpec package;
    package.packageId = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 5000;
    std::vector<kzr_test::ServerPartSpec> parts;
    if (!AddStore(from + "/qjstruct", false, parts, package) || !AddStore(from + "/qjtrain", true, parts, package))
        return 1;
    if (!kzr_test::WritePackageServer(argv[2], {package}, parts)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu parts in package %u\n", parts.size(), static_cast<unsigned>(package.packageId));
    return 0;
}
