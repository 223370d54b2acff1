// Ground cameras: defaults, ranges of the panel's inputs with undo, the
// layout records of both formats, and the train filter cleared when its
// train goes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/trains/train.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;

// GoogleTest builds a new fixture for each test, so every test starts with its own document, parts
// and undo history. The helpers create objects through the document's list, and so test the class
// factory along with the camera.
class CameraTest : public ::testing::Test {
protected:
    CameraTest()
    {
        cameraPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(500, 0xF133)));
        trainPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(501, 0xF132)));
        doc.AddLayer(1);
    }
    // Creation runs inside an undo group of its own, so tests that count groups must take their
    // starting count after the last call of this.
    CKZRData* Make(CKZRParts* part, std::uint32_t id = 0)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, 1, part, id);
        doc.EndUndoGroup();
        return object;
    }
    // The cast gives null when the factory made an object of another class, which
    // NewCameraDefaults asserts on.
    CKZRSYSCamera* MakeCamera(std::uint32_t id = 0) { return dynamic_cast<CKZRSYSCamera*>(Make(cameraPart, id)); }
    // Returns the object's records as raw bytes. The file is closed before it is read back, so
    // that the bytes hold everything written. The checks are EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    std::string Save(CKZRData& object, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        CDiskFile file;
        EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(object.SaveKZR(file), S_OK);
        EXPECT_EQ(file.Close(), S_OK);
        return kzr_test::ReadFileBytes(path);
    }
    // Feeds the bytes to the object record by record, then calls AfterLoad once, after the last
    // one. A failed ASSERT here leaves only this helper; the calling test goes on.
    void Load(CKZRData& object, const std::string& bytes, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        kzr_test::WriteFileBytes(path, bytes);
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        CChunkRecord record;
        // A tag of 0 ends the loop, so it cannot serve as the tag of a record.
        while (std::uint32_t tag = record.Read(file))
            EXPECT_TRUE(object.LoadKZR(record)) << std::hex << tag;
        object.AfterLoad();
    }

    TestTreeDocument doc;
    // These point to parts that the document holds, so they are valid only as long as doc is.
    CKZRParts* cameraPart = nullptr;
    CKZRParts* trainPart = nullptr;
};

TEST_F(CameraTest, NewCameraDefaults)
{
    // The id is given here so that the default name is known: id 6 makes CAMERA_6.
    CKZRSYSCamera* camera = MakeCamera(6);
    ASSERT_NE(camera, nullptr) << "the factory makes the camera class for the camera part";
    EXPECT_EQ(camera->name, u"CAMERA_6");
    EXPECT_EQ(camera->typeCode, kTypeSysCamera);
    EXPECT_EQ(camera->scriptable, 1);
    EXPECT_EQ(camera->fov, 45.0f);
    EXPECT_EQ(camera->traceRange, 300.0f);
    EXPECT_TRUE(camera->outViewMode);
    EXPECT_FALSE(camera->traceMode || camera->traceTailMode || camera->parkedTrainAct || camera->inViewMode ||
                 camera->noPanning || camera->reservedFlag);
    // The OR of the three values is 0 only when each of them is 0.
    EXPECT_EQ(camera->trainFilterMode | camera->trainFilterID | camera->trainFilterType, 0);
    // The offset controller as constructed: no offset mode, input on, the
    // drag axes' decay and sensitivity at their starting values.
    EXPECT_EQ(camera->offset.GetOffsetMode(), 0);
    EXPECT_EQ(camera->offset.GetOffsetInputEnable(), 1);
    EXPECT_EQ(camera->offset.LookAxis().decayAmount, 1.0);
    EXPECT_EQ(camera->offset.LookAxis().decayDivisor, 5.0);
    EXPECT_EQ(camera->offset.LookAxis().sensitivity, 1.0);
}

TEST_F(CameraTest, PanelInputsAreKeptInRangeAndUndone)
{
    CKZRSYSCamera* camera = MakeCamera();
    ImGuiHarness ui(800, 900);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    // Draws one frame of the panel. Position and size are set again in every frame, so that the
    // window stays put inside the 800 by 900 display while text is searched and clicked.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(780, 880));
        ImGui::Begin("construction");
        camera->DrawPropertyPanel();
        ImGui::End();
    };
    // Clicks a text found on the screen and draws one more frame, so that what the click changed
    // is on screen before the next search.
    auto press = [&](const char* text) {
        ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    };
    ui.Frames(2, panel);
    press("追跡したときの動作");
    press("列車フィルター");
    // Counted after the two clicks above, so that only the edits that follow are checked and
    // undone.
    const std::size_t groups = doc.groups.size();
    // Numbers outside the range are stored as the nearest limit, as 5 becoming 10 for the angle.
    // The ID differs: -3 gives 65535, not 0. Of the 30 characters typed as the train number 23 are
    // kept, A to W, since the field's 24 places include the terminator.
    struct Case {
        const char* label;
        const char* typed;
        std::function<bool()> stored;
    } cases[] = {
        {"画角deg", "5", [&] { return camera->fov == 10.0f; }},
        {"画角deg", "300", [&] { return camera->fov == 220.0f; }},
        {"検出距離(mm)", "10", [&] { return camera->traceRange == 20.0f; }},
        {"検出距離(mm)", "9000", [&] { return camera->traceRange == 8000.0f; }},
        {"列車ID", "70000", [&] { return camera->trainFilterID == 65535; }},
        {"列車ID", "-3", [&] { return camera->trainFilterID == 65535; }},
        {"列車ID", "12", [&] { return camera->trainFilterID == 12; }},
        {"列車番号", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
         [&] { return std::u16string(camera->trainFilterNumber) == u"ABCDEFGHIJKLMNOPQRSTUVW"; }},
    };
    // The cases share one camera and build on each other, so their order matters: -3 is typed
    // while the ID is already 65535.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(ui.FindText(c.label).has_value()) << ui.DrawnText();
        ui.TypeInto(ui.LineStart(c.label, 60.0f), c.typed, panel);
        EXPECT_TRUE(c.stored());
    }
    press("パンニングしない");
    EXPECT_TRUE(camera->noPanning);
    EXPECT_EQ(camera->traceRange, 8000.0f) << "a checkbox keeps the other settings";
    // Eight cases and one checkbox make nine groups. The -3 case counts too, although the ID is
    // 65535 before and after it.
    EXPECT_EQ(doc.groups.size(), groups + std::size(cases) + 1);
    while (doc.groups.size() > groups)
        doc.Undo();
    EXPECT_EQ(camera->fov, 45.0f);
    EXPECT_EQ(camera->traceRange, 300.0f);
    EXPECT_EQ(camera->trainFilterID, 0);
    EXPECT_EQ(std::u16string(camera->trainFilterNumber), u"");
    EXPECT_FALSE(camera->noPanning);

    // Records of another size are not taken.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_CAMERA_TRAIN::kUndoType;
    // Kind and type key are the ones of the train filter, which leaves the length of 59 bytes as
    // the cause of the refusal.
    wrong.payload.assign(59, 1);
    EXPECT_FALSE(camera->ApplyUndo(wrong));
}

TEST_F(CameraTest, RecordsOfBothFormats)
{
    CKZRSYSCamera* camera = MakeCamera();
    // Values unlike a new camera's, so that a setting lost in saving or loading shows up as its
    // default.
    camera->traceRange = 123.0f;
    camera->fov = 60.0f;
    camera->traceTailMode = true;
    camera->parkedTrainAct = true;
    camera->outViewMode = false;
    camera->noPanning = true;
    camera->reservedFlag = true;
    camera->reservedValue1 = 0.25f;
    camera->reservedValue2 = 0.75f;
    camera->trainFilterMode = 1;
    camera->trainFilterID = 33;
    camera->trainFilterType = 5;
    // Twelve bytes are the five characters and the terminator, two bytes each.
    std::memcpy(camera->trainFilterNumber, u"1234M", 12);
    const std::string bytes = Save(*camera, "camera.kzr");
    // Walks the saved records. Each starts with a header of 12 bytes, tag and payload length
    // first, so the step to the next record is 12 plus the length.
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (tag == CKZRSYSCamera::kTagTrainFilter) {
            // Three 4-byte values and the 48 bytes of the number make 60.
            EXPECT_EQ(length, 60u);
        }
        if (tag == CKZRSYSCamera::kTagSwitches) {
            EXPECT_EQ(length, 24u);
        }
        at += 12 + length;
    }
    CKZRSYSCamera* loaded = MakeCamera();
    Load(*loaded, bytes, "camera.kzr");
    EXPECT_EQ(loaded->traceRange, 123.0f);
    EXPECT_EQ(loaded->fov, 60.0f);
    EXPECT_TRUE(loaded->traceTailMode && loaded->parkedTrainAct && loaded->noPanning && loaded->reservedFlag);
    // A new camera has outViewMode on, so finding it off proves that the stored value was applied.
    EXPECT_FALSE(loaded->outViewMode || loaded->traceMode || loaded->inViewMode);
    EXPECT_EQ(loaded->reservedValue1, 0.25f);
    EXPECT_EQ(loaded->reservedValue2, 0.75f);
    EXPECT_EQ(loaded->trainFilterMode, 1);
    EXPECT_EQ(loaded->trainFilterID, 33);
    EXPECT_EQ(loaded->trainFilterType, 5);
    EXPECT_EQ(std::u16string(loaded->trainFilterNumber), u"1234M");

    // An unterminated number comes back terminated.
    const std::string full = Le32(1) + Le32(2) + Le32(3) + std::string(48, 'A');
    // The 48 bytes are 24 characters without a zero among them; the last place goes to the
    // terminator, which leaves 23.
    Load(*loaded, kzr_test::ChunkBytes(CKZRSYSCamera::kTagTrainFilter, full), "camera_full.kzr");
    EXPECT_EQ(std::u16string(loaded->trainFilterNumber).size(), 23u);

    // The older format: the angle of view is stored less one half.
    auto old = [](std::uint32_t tag, const std::string& payload) {
        // Records of the older format have a header of 8 bytes, tag and size, where the current
        // one takes 12.
        return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    // The byte '9' and the zero after it are one UTF-16 character, and the zeros behind them end
    // the text.
    std::string number(48, '\0');
    number[0] = '9';
    // The angle is stored as 44.5 and must load as 45. In record 0x2080D the values after the
    // leading 0 are mode 3, ID 44 and type 2, then the number.
    const std::string stream = old(0x20803, std::string(96, '\0')) + old(0x20804, Le32(1) + Le32(1)) +
                               old(0x20805, LeFloat(44.5f)) + old(0x20806, LeFloat(700.0f)) + old(0x20807, Le32(1)) +
                               old(0x2080A, Le32(0)) + old(0x2080C, LeFloat(0.5f) + LeFloat(0.125f)) +
                               old(0x2080D, Le32(0) + Le32(3) + Le32(44) + Le32(2) + number) + old(0x2080E, Le32(1)) +
                               old(0x20899, "zz") + old(0x20802, "");
    const auto path = kzr_test::TestFile("camera_old.bin");
    kzr_test::WriteFileBytes(path, stream);
    CKZRSYSCamera* older = MakeCamera();
    {
        // The block ends this file object before the same path is written again below.
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_TRUE(older->LoadOldFormatCamera(file));
    }
    EXPECT_EQ(older->fov, 45.0f);
    EXPECT_EQ(older->traceRange, 700.0f);
    EXPECT_TRUE(older->traceMode && older->inViewMode && older->traceTailMode && older->noPanning);
    EXPECT_FALSE(older->outViewMode);
    EXPECT_EQ(older->reservedValue2, 0.125f);
    EXPECT_EQ(older->trainFilterMode, 3);
    EXPECT_EQ(older->trainFilterID, 44);
    EXPECT_EQ(older->trainFilterType, 2);
    EXPECT_EQ(std::u16string(older->trainFilterNumber), u"9");
    // A record running past the file stops the reader.
    kzr_test::WriteFileBytes(path, old(0x20806, LeFloat(1.0f)).substr(0, 10));
    // Ten bytes hold the 8-byte header and only two of the four payload bytes it announces.
    CDiskFile damaged;
    ASSERT_EQ(damaged.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_FALSE(older->LoadOldFormatCamera(damaged));
}

TEST_F(CameraTest, RemovingTheFilteredTrainClearsTheFilterUntilUndone)
{
    CKZRSYSCamera* camera = MakeCamera();
    CKZRData* train = Make(trainPart);
    CKZRData* other = Make(trainPart);
    ASSERT_NE(dynamic_cast<CKZRSYSTrain*>(train), nullptr);
    // The id is copied now, because the train must not be read once it is deleted.
    const std::uint32_t trainId = train->id;
    camera->SetTrainFilter(3, 0, u"", trainId);
    doc.BeginUndoGroup(20);
    doc.list.DeleteObject(other);
    doc.EndUndoGroup();
    EXPECT_EQ(camera->trainFilterID, static_cast<std::int32_t>(trainId)) << "another train changes nothing";
    doc.BeginUndoGroup(20);
    doc.list.DeleteObject(train);
    doc.EndUndoGroup();
    EXPECT_EQ(camera->trainFilterID, 0);
    // Only the ID is cleared; the filter mode stays as it was set.
    EXPECT_EQ(camera->trainFilterMode, 3);
    // One undo step brings the ID back, so clearing it has to be recorded in the same group as the
    // deletion.
    doc.Undo();
    EXPECT_EQ(camera->trainFilterID, static_cast<std::int32_t>(trainId));
}

} // namespace
