// Feeds arbitrary bytes to the readers of overhead wires and labels: as
// chunk records through the layout file's wire and label blocks (the bytes
// behind a prologue and a header, so the document's reader routes them), and
// as the older stream form through each ReadOldRecords. Whatever was read is
// written back, read once more and drawn into a plan batch. Everything is
// read from and written to memory.
//
// The first byte selects options: bit 0 reads the bytes as the older stream
// form as well; bit 1 rewrites each record's byte sum to match, so the
// readers see payloads the fuzzer could not otherwise get past the check.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/image/plan_line_batch.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "fuzz/scratch_folder.h"
#include "fuzz/small_layout.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/plan/plan_view.h"

namespace {

void FixByteSums(std::vector<std::uint8_t>& bytes, std::size_t at)
{
    while (bytes.size() >= at + 12) {
        std::uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 12);
        std::uint32_t sum = ByteSum(bytes.data() + at + 12, available);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        at += 12 + available;
    }
}

void Draw(CKZRDocument& document)
{
    CPlanLineBatch batch;
    PlanDrawContext view;
    view.lines = &batch;
    view.zoom = 0.5f;
    document.DrawKasenAndLabels(view);
    for (CKasen* wire = document.GetFirstKasen(); wire; wire = wire->Next())
        (void)wire->HitTest(1.0, 2.0);
    for (CLabel* label = document.GetFirstLabel(); label; label = label->Next())
        (void)label->CoveredByRect(-1e6, -1e6, 1e6, 1e6);
}

void ReadOld(const std::uint8_t* data, std::size_t size)
{
    CKZRDocument document;
    fuzz_support::UseSmallLayout(document);
    for (int pass = 0; pass < 2; ++pass) {
        CDiskFile file;
        if (file.OpenMemory(data, size, CDiskFile::kModeBinary) != S_OK)
            return;
        if (pass == 0)
            document.CreateKasenForLoad()->ReadOldRecords(file);
        else
            document.CreateLabelForLoad()->ReadOldRecords(file);
    }
    Draw(document);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_kasen_label_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    if (options & 1)
        ReadOld(data + 1, size - 1);

    // A layout with nothing but the fuzz bytes behind its prologue: the
    // header is optional, the end tag is added.
    std::vector<std::uint8_t> bytes = {0x40, 0x42, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
    bytes.insert(bytes.end(), data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes, 8);
    const std::uint8_t end[12] = {0xFF, 0xFF, 0xEE, 0x00};
    bytes.insert(bytes.end(), end, end + sizeof end);
    CKZRDocument document;
    fuzz_support::UseSmallLayout(document);
    document.ResetForLoad();
    const int result = OpenLayoutFromMemory(document, bytes.data(), bytes.size(), u"in.kzrqj");
    if (result < -7 || result > 0)
        std::abort();
    if (result != kLayoutOpenOk)
        return 0;
    Draw(document);
    // What was read is written and read again: the same counts come back.
    std::vector<std::uint8_t> again;
    {
        CDiskFile out;
        if (out.CreateMemory(again, CDiskFile::kModeBinary) != S_OK || WriteLayoutDocument(document, out) != S_OK ||
            out.Close() != S_OK)
            return 0;
    }
    CKZRDocument reread;
    fuzz_support::UseSmallLayout(reread);
    reread.ResetForLoad();
    if (OpenLayoutFromMemory(reread, again.data(), again.size(), u"again.kzrqj") != kLayoutOpenOk ||
        reread.GetKasenCount() != document.GetKasenCount() || reread.GetLabelCount() != document.GetLabelCount())
        std::abort();
    return 0;
}
