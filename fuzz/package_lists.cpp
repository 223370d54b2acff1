// The package manager's list readers on arbitrary bytes: the server's
// package list, parts list and package parts list, and the two stored lists
// read from the data store. The first byte picks the reader. A reader may
// throw its list exception; anything else (a crash, an endless loop, a huge
// allocation) is a finding.
#include "online/content_packages.h"
#include "online/core_exception.h"

#include "fuzz/scratch_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path g_folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = fuzz_support::MakeScratchFolder("kzr_fuzz_packages_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t which = data[0] % 5;
    ++data;
    --size;
    CKZRQJ2025Package packages;
    packages.SetPaths(g_folder.u16string(), true, u"", u"");
    try {
        switch (which) {
        case 0:
            packages.load_packlist(data, size);
            break;
        case 1:
            packages.load_partslist(data, size);
            break;
        case 2:
            packages.load_packprt(data, size);
            break;
        case 3:
            packages.load_installed_package(data, size);
            break;
        default:
            packages.load_installed_parts(data, size);
            break;
        }
    } catch (const exception::CoreException&) {
    }
    // Whatever the counts said, nothing holds more than the bytes could.
    if (packages.GetServerParts().capacity() > 2 * (size / 20) + 2 ||
        packages.GetServerPacks().capacity() > 2 * (size / 144) + 2 ||
        packages.GetCurrentPackPartList().refs.capacity() > 2 * (size / 24) + 2)
        std::abort();
    return 0;
}
