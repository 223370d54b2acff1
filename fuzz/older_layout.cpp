// Feeds arbitrary bytes to the reader of older layout files, in memory, into
// a document whose object list knows a part of each object class, so every
// class block reaches its reader.
//
// The first byte selects options: bit 0 puts a valid older header (prologue,
// header records and their end) in front of the rest, so the bytes become
// the body; bit 1 also puts an object block head and a folder object there,
// so the bytes become objects.
#include "layout/document/file/older_layout.h"
#include "core/image/line2d_mesh.h"
#include "fuzz/scratch_folder.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "support/older_layout_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<CKZRParts>>& Parts()
{
    static std::vector<std::unique_ptr<CKZRParts>> parts;
    return parts;
}

void Install()
{
    InstallOlderLayoutReader();
    struct Kind {
        std::uint32_t id;
        std::uint32_t kindCode;
        std::int32_t structureKind;
    };
    const Kind kinds[] = {
        {500, 0, 0},
        {501, kSystemPartTrain, 0},
        {502, kSystemPartCamera, 0},
        {503, kSystemPartATS, 0},
        {504, kSystemPartBell, 0},
        {505, kSystemPartEmitter, 0},
        {506, kSystemPartMotionPath, 0},
        {507, 0, 4},  // pier
        {508, 0, 1},  // level crossing
        {509, 0, 10}, // signal
        {55005, kSystemPartATS, 0},
    };
    for (const Kind& kind : kinds) {
        auto part = std::make_unique<CKZRParts>();
        part->partId = kind.id;
        part->kindCode = kind.kindCode;
        part->structureKind = kind.structureKind;
        part->outline = std::make_unique<CLine2DMesh>();
        part->outline->CreateLines(4);
        const Line2DColour white;
        part->outline->AddRect({-40, -40}, {40, 40}, white, white);
        Parts().push_back(std::move(part));
    }
}

CKZRParts* FindPart(std::uint32_t id)
{
    for (auto& part : Parts())
        if (part->partId == id)
            return part.get();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_older_layout_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = (Install(), true);
    (void)installed;
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    std::string bytes;
    if (options & 1) {
        kzr_test::OlderLayoutBytes file;
        file.title = u"fuzz";
        file.endRecord = false;
        if (options & 2)
            file.body = kzr_test::OldHead(kOlderObjects) + kzr_test::OldObjectHead(1, 0, 0, kOlderFolderPart) +
                        kzr_test::OldHead(0x20101);
        bytes = file.Build();
    }
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    CKZRDocument document;
    document.GetObjectList()->SetPartResolver(FindPart);
    // A small layout, as the seeds are: a new land of the default size
    // costs a run more than the reader under test (a header in the bytes
    // sets its own size).
    document.SetLayoutSize(400, 300);
    document.ResetForLoad();
    const int result = OpenLayoutFromMemory(document, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                            u"older.kzrqj");
    if (result < -7 || result > 0)
        std::abort();
    return 0;
}
