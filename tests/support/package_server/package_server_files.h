#pragma once
// The four resources of a package server, built from plain part data for
// the local test server's folder: the package list "qj_packinfo.dat", the
// parts list "qj_filelist.dat", each package's parts list
// "qj_pack<id>.dat", and each part scrambled under
// "data/<sub><part & 0xff00>/pt0<sub>1<part>.dat". Shared by the tests, the
// benchmarks and the tool that publishes part stores.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kzr_test {

struct ServerPartSpec {
    std::uint32_t partId = 0;
    std::uint32_t subId = 0;
    std::uint32_t version = 1;
    std::vector<std::uint8_t> data; // as the program stores it
};

struct ServerPackageSpec {
    std::uint32_t packageId = 0;
    std::uint32_t headerValue = 1;
    // Parts by (part id, sub-id, version) as the package lists them.
    struct Ref {
        std::uint32_t partId = 0;
        std::uint32_t subId = 0;
        std::uint32_t version = 1;
    };
    std::vector<Ref> refs;
};

using Bytes = std::vector<std::uint8_t>;

Bytes PackListBytes(const std::vector<ServerPackageSpec>& packages);
Bytes PartsListBytes(const std::vector<ServerPartSpec>& parts);
Bytes PackPartsBytes(const ServerPackageSpec& package);
// The part's bytes as the server sends them.
Bytes ScrambledPart(const ServerPartSpec& part);
// "data/00001200/pt0000011234.dat" and "qj_pack005000.dat".
std::string PartResourcePath(std::uint32_t partId, std::uint32_t subId);
std::string PackPartsResourceName(std::uint32_t packageId);

// Writes all resources under `root`; false when a file could not be written.
bool WritePackageServer(const std::filesystem::path& root, const std::vector<ServerPackageSpec>& packages,
                        const std::vector<ServerPartSpec>& parts);
bool WriteServerFile(const std::filesystem::path& path, const Bytes& bytes);

} // namespace kzr_test
