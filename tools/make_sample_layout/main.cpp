// Writes a small layout to try runs with, made of the parts of the sample
// package that kzr_make_part_stores writes: an approach to a point, a
// turntable on the straight route, a siding on the branch, an ATS sensor
// that switches the point, a three-car train that sets off on its own and a
// one-car train on the turntable.
//
//   kzr_make_sample_layout <package folder> <layout file>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "content/cars/car.h"
#include "core/base/command_line.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/parts_catalog.h"
#include "platform/encoding/utf.h"
#include "scripting/script_services.h"
#include "support/sample_layout/sample_layout.h"

namespace {

constexpr char kUsage[] = "usage: kzr_make_sample_layout <package folder> <layout file>\n"
                          "Writes a small layout of the sample parts in <package folder> (the part stores\n"
                          "kzr_make_part_stores writes) to <layout file>: a point with a branch, a turntable, an\n"
                          "ATS sensor that switches the point and a three-car train that sets off on its own.\n";

int Make(const std::u16string& folder, const std::u16string& path)
{
    CPackagePartStores stores;
    stores.SetPackageFolder(folder);
    CPartsCatalog& catalog = PartsCatalog();
    if (!catalog.GetPartsLibrary().LoadPackageParts(stores) ||
        !catalog.GetTrainPartsLibrary().LoadPackageTrains(stores)) {
        std::fprintf(stderr, "kzr_make_sample_layout: no part stores in %s\n", platform::Utf16ToUtf8(folder).c_str());
        return 1;
    }
    kzr_fixture::SampleLayoutParts parts;
    std::string message;
    if (!kzr_fixture::FindSampleLayoutParts(catalog.GetPartsLibrary(), catalog.GetTrainPartsLibrary(), parts,
                                            message)) {
        std::fprintf(stderr, "kzr_make_sample_layout: the package lacks %s\n", message.c_str());
        return 1;
    }
    auto document = std::make_unique<CKZRDocument>();
    document->NewLayout();
    kzr_fixture::SampleLayout layout;
    if (!kzr_fixture::BuildSampleLayout(*document, parts, layout, message)) {
        std::fprintf(stderr, "kzr_make_sample_layout: %s\n", message.c_str());
        return 1;
    }
    if (SaveLayoutFile(*document, path) != S_OK) {
        std::fprintf(stderr, "kzr_make_sample_layout: cannot write %s\n", platform::Utf16ToUtf8(path).c_str());
        return 1;
    }
    std::printf("point %d, turntable %d, ATS %d, train %d, turntable train %d\n", layout.point->GetObjectId(),
                layout.turntable->GetObjectId(), layout.ats->GetObjectId(), layout.train->GetObjectId(),
                layout.shunter->GetObjectId());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv,
                                              CommandLineSyntax{"kzr_make_sample_layout", kUsage, {}, 2, 2});
    if (!line.Accepted())
        return line.exitStatus;
    InstallCarServices();
    InstallScripting();
    const int result = Make(platform::Utf8ToUtf16(line.arguments[0]), platform::Utf8ToUtf16(line.arguments[1]));
    RemoveScripting();
    return result;
}
