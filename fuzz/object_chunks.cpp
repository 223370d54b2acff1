// Feeds arbitrary bytes to the readers of layout objects' records: as chunk
// records through the object block reader (objects made by the factory,
// their records taken by LoadKZR or kept), and as the older stream form
// through LoadOldFormat. Every object made is then finished (AfterLoad),
// written back and read once more, all in memory.
//
// The first byte selects options: bit 0 reads the bytes as the older stream
// form as well; bit 1 rewrites each record's byte sum to match, so the
// readers see payloads the fuzzer could not otherwise get past the check.
#include "layout/objects/base/file/object_chunks.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "fuzz/scratch_folder.h"
#include "tests/support/object_test_document.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void FixByteSums(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (bytes.size() - at >= 12) {
        std::uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        std::size_t available = std::min<std::size_t>(length, bytes.size() - at - 12);
        std::uint32_t sum = ByteSum(bytes.data() + at + 12, available);
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        at += 12 + available;
    }
}

// Part 1 has two joints; part 2 none. Objects get two paths of 3 and 5
// points, as a rail's part would give them.
class FuzzDocument : public TestObjectDocument {
public:
    FuzzDocument()
    {
        auto joints = MakeSquarePart(1, 50.0f);
        joints->jointCount = 2;
        joints->joints.Edit(0) = PartJoint{-50, 0, 0, 180.0f, 0};
        joints->joints.Edit(1) = PartJoint{50, 0, 0, 0.0f, 1};
        AddPart(std::move(joints));
        AddPart(MakeSquarePart(2, 10.0f));
    }
};

void GivePaths(CKZRData& object)
{
    const std::size_t pointArrays[] = {3, 5};
    object.SizePaths(pointArrays);
}

void ReadBlocks(FuzzDocument& doc, const std::vector<std::uint8_t>& bytes)
{
    CDiskFile file;
    if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
        return;
    CObjectBlockReader reader(doc.list, [&doc](std::uint32_t id) -> CKZRParts* {
        auto it = doc.parts.find(id);
        return it == doc.parts.end() ? nullptr : it->second.get();
    });
    CChunkRecord record;
    while (record.Read(file) != 0) {
        CKZRData* before = reader.GetCurrent();
        if (!reader.Take(record))
            reader.KeepUnclaimed(record);
        if (reader.GetCurrent() && reader.GetCurrent() != before && reader.GetCurrent()->pathCount == 0)
            GivePaths(*reader.GetCurrent());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::UseScratchHome("kzr_fuzz_object_chunks_");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (options & 2)
        FixByteSums(bytes);

    FuzzDocument doc;
    ReadBlocks(doc, bytes);

    if (options & 1) {
        CDiskFile file;
        if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) == S_OK) {
            CKZRData* older = doc.list.CreateObject(doc.parts.begin()->second.get(), 0);
            for (int i = 0; older && i < 8 && older->LoadOldFormat(file) > 0; ++i) {
            }
        }
    }

    for (CKZRData* object = doc.list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        object->AfterLoad();

    // What was read must write back and read again.
    std::vector<std::uint8_t> written;
    {
        CDiskFile out;
        if (out.CreateMemory(written, CDiskFile::kModeBinary) != S_OK)
            return 0;
        for (CKZRData* object = doc.list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            WriteObjectBlock(out, *object);
        out.Close();
    }
    FuzzDocument again;
    ReadBlocks(again, written);
    if (again.list.GetCount() != doc.list.GetCount())
        std::abort();
    return 0;
}
