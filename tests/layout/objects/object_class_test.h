#pragma once
// What the tests of the object classes with records and panels of their own
// share: a tree document with one layer and objects made in it through the
// factory, an object's records saved to bytes and fed back, and the
// object's property panel drawn in a construction window of the headless
// ImGui harness.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/object_test_document.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"

namespace object_class_test {

// Everything the object writes, as bytes.
inline std::string SaveBytes(CKZRData& object, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    CDiskFile file;
    EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(object.SaveKZR(file), S_OK);
    EXPECT_EQ(file.Close(), S_OK);
    return kzr_test::ReadFileBytes(path);
}

// Feeds every record to the object; the tags it did not take.
inline std::vector<std::uint32_t> LoadBytes(CKZRData& object, const std::string& bytes, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile file;
    EXPECT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    std::vector<std::uint32_t> refused;
    CChunkRecord record;
    while (std::uint32_t tag = record.Read(file))
        if (!object.LoadKZR(record))
            refused.push_back(tag);
    return refused;
}

// The records of saved bytes: tag and payload, in file order.
struct SavedRecord {
    std::uint32_t tag;
    std::string payload;
};
inline std::vector<SavedRecord> RecordsOf(const std::string& bytes)
{
    std::vector<SavedRecord> records;
    std::size_t at = 0;
    while (at + 12 <= bytes.size()) {
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (length > bytes.size() - at - 12)
            break;
        records.push_back({tag, bytes.substr(at + 12, length)});
        at += 12 + length;
    }
    return records;
}
// The payload of the first record with the tag; nullopt when there is none.
inline std::optional<std::string> PayloadOf(const std::string& bytes, std::uint32_t tag)
{
    for (const SavedRecord& record : RecordsOf(bytes))
        if (record.tag == tag)
            return record.payload;
    return std::nullopt;
}

// A file of the given bytes, opened for reading.
inline bool OpenBytes(CDiskFile& file, const std::string& bytes, const std::string& fileName)
{
    const auto path = kzr_test::TestFile(fileName);
    kzr_test::WriteFileBytes(path, bytes);
    return file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary) == S_OK;
}

// The object's property panel in the construction window, laid out and
// ready for input once Open() is true.
class PanelUnderTest {
public:
    explicit PanelUnderTest(CKZRData& object)
        : ui(700, 600), draw([&object] {
              ImGui::SetNextWindowPos(ImVec2(0, 0));
              ImGui::SetNextWindowSize(ImVec2(600, 580));
              ImGui::Begin("construction");
              object.DrawPropertyPanel();
              ImGui::End();
          })
    {
    }
    // The program's fonts and widgets, then two frames to lay the panel out.
    bool Open()
    {
        if (!ui.UseProgramWidgets(16))
            return false;
        ui.Frames(2, draw);
        return true;
    }
    void Click(const char* text) { ASSERT_TRUE(ui.ClickText(text, draw)) << text << " not in: " << ui.DrawnText(); }
    void TypeInto(const char* label, const char* typed) { ui.TypeInto(ui.LineStart(label), typed, draw); }
    bool Shows(const char* text) const { return ui.FindText(text).has_value(); }

    ImGuiHarness ui;
    ImGuiHarness::Draw draw;
};

// A tree document (or one derived from it) with a layer; objects are made in
// that layer through the factory, each in an undo group of its own.
template <typename Document = TestTreeDocument>
class ObjectClassTest : public ::testing::Test {
protected:
    ObjectClassTest() { layer = doc.AddLayer(0); }
    ~ObjectClassTest() override { SetObjectPanelServices(nullptr); }

    CKZRParts* AddPart(std::unique_ptr<CKZRParts> part) { return doc.AddPart(std::move(part)); }
    template <typename T>
    T* Make(CKZRParts* part)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        return dynamic_cast<T*>(object);
    }
    // Deletes the object in an undo group, as the editor's delete does.
    void Delete(CKZRData* object)
    {
        doc.BeginUndoGroup(11);
        doc.list.DeleteObjects({object});
        doc.EndUndoGroup();
    }

    Document doc;
    CTreeContent* layer = nullptr;
};

} // namespace object_class_test
