// Feeds arbitrary bytes to the readers of overhead wires and labels: as
// chunk records through the layout file's wire and label blocks (the bytes
// behind a prologue and a header, so the document's reader routes them), and
// as the older stream form through each ReadOldRecords. Whatever was read is
// written back, read once more and drawn into a plan batch.
//
// The first byte selects options: bit 0 reads the bytes as the older stream
// form as well; bit 1 rewrites each record's byte sum to match, so the
// readers see payloads the fuzzer could not otherwise get past the check.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/image/plan_line_batch.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "layout/document/document.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/plan_view.h"

namespace {

std::string FuzzPath(const char* what)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kzr_fuzz_kasen_label_" + what + "_" + std::to_string(getpid());
}

std::u16string U16(const std::string& path)
{
    return std::u16string(path.begin(), path.end());
}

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

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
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

void ReadOld(const std::string& path)
{
    CKZRDocument document;
    for (int pass = 0; pass < 2; ++pass) {
        CDiskFile file;
        if (file.Open(U16(path), CDiskFile::kModeBinary) != S_OK)
            return;
        if (pass == 0)
            document.CreateKasenForLoad()->ReadOldRecords(file);
        else
            document.CreateLabelForLoad()->ReadOldRecords(file);
    }
    Draw(document);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    static const std::string path = FuzzPath("in");
    static const std::string again = FuzzPath("again");

    if (options & 1) {
        if (!WriteFile(path, std::vector<std::uint8_t>(data + 1, data + size)))
            return 0;
        ReadOld(path);
    }

    // A layout with nothing but the fuzz bytes behind its prologue: the
    // header is optional, the end tag is added.
    std::vector<std::uint8_t> bytes = {0x40, 0x42, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
    bytes.insert(bytes.end(), data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes, 8);
    const std::uint8_t end[12] = {0xFF, 0xFF, 0xEE, 0x00};
    bytes.insert(bytes.end(), end, end + sizeof end);
    if (!WriteFile(path, bytes))
        return 0;
    CKZRDocument document;
    document.ResetForLoad();
    const int result = OpenLayoutFile(document, U16(path));
    if (result < -7 || result > 0)
        std::abort();
    if (result != kLayoutOpenOk)
        return 0;
    Draw(document);
    // What was read is written and read again: the same counts come back.
    if (SaveLayoutFile(document, U16(again)) != S_OK)
        return 0;
    CKZRDocument reread;
    reread.ResetForLoad();
    if (OpenLayoutFile(reread, U16(again)) != kLayoutOpenOk || reread.GetKasenCount() != document.GetKasenCount() ||
        reread.GetLabelCount() != document.GetLabelCount())
        std::abort();
    return 0;
}
