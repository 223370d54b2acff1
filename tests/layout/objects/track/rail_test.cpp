// Rails and variable rails: the length panel and its undo, the length
// through the layout file, the automatic fit, the menu, the place-train
// command, and the older-format readers of rails and flexible rails.
#include "layout/objects/track/rail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/base/popup_menu_item.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "rail_test_parts.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/track_layout.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;

// Older records: tag, length, payload (no byte sum).
std::string OldRecord(std::uint32_t tag, const std::string& payload)
{
    // The length does not count the 8 bytes of tag and length. An empty payload therefore gives
    // exactly 8 bytes, the form the end records 0x20302 and 0x20402 take below.
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// A document whose CreateObjectAt makes the object from the part.
class RailTestDocument : public TestTreeDocument {
public:
    using TestTreeDocument::TestTreeDocument;
    CKZRData* CreateObjectAt(CKZRParts* part, const Vec3d& at, float angle) override
    {
        // Counted before the object is made, so a call that yields no object is still seen by the
        // tests.
        ++createCalls;
        CKZRData* object = list.CreateObject(part, 0);
        if (object)
            object->MoveTo(at, angle, true, false);
        created = object;
        return object;
    }
    int createCalls = 0;
    // The list owns the object; this is a plain pointer to the last one made, and a test that
    // deletes the object must clear it as well.
    CKZRData* created = nullptr;
};

// Stands in for the dialog: it notes the train it was asked to open, so a test can check both that
// the request came and for which object.
struct TrainDialogServices : CObjectPanelServices {
    std::vector<CKZRData*> opened;
    void OpenTrainFormation(CKZRData* train) override { opened.push_back(train); }
};

// Objects are made and edited in doc; readDoc is a second, separate document, so that a loaded
// object cannot borrow state from the one that was saved. A test must add the part to readDoc
// itself before reading back.
class RailTest : public ::testing::Test {
protected:
    RailTest()
    {
        variable = doc.AddPart(rail_test::VariablePart(20, 1000.0f, 500.0f, 2000.0f));
        straight = doc.AddPart(rail_test::StraightPart(21, 100.0f));
        layer = doc.AddLayer(1);
    }
    // Tests register a services object that lives on their own stack. The global pointer must be
    // cleared, or the next test would reach an object that is gone.
    ~RailTest() override { SetObjectPanelServices(nullptr); }

    template <typename T>
    T* Make(CKZRParts* part, const Vec3d& at = {}, float rotation = 0.0f)
    {
        // Creation goes into a group of its own. Tests take their group count after Make, so that
        // this group is not mistaken for one of the edits they measure.
        doc.BeginUndoGroup(10);
        // The cast is unchecked: the caller must name a class that the part's kind really
        // produces.
        auto* object = static_cast<T*>(doc.list.CreateObjectInTree(0, layer->id, part, 0));
        doc.EndUndoGroup();
        object->MoveTo(at, rotation, true, false);
        return object;
    }

    // Writes the object's block and reads it into a second document holding
    // the same part, finishing the load as a layout reader does.
    CKZRData* ReadBack(CKZRData& object, const std::string& fileName)
    {
        const auto path = kzr_test::TestFile(fileName);
        CDiskFile out;
        EXPECT_EQ(out.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(WriteObjectBlock(out, object), S_OK);
        // The file is closed before it is opened again, so that the reader finds the whole block
        // on disk.
        EXPECT_EQ(out.Close(), S_OK);
        CDiskFile in;
        EXPECT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        // The block names its part by id alone. The reader asks this function for it, and an id
        // that readDoc does not hold gives null.
        CObjectBlockReader reader(readDoc.list, [this](std::uint32_t id) -> CKZRParts* {
            auto it = readDoc.parts.find(id);
            return it == readDoc.parts.end() ? nullptr : it->second.get();
        });
        EXPECT_EQ(reader.ReadAll(in), 1);
        // The object keeps its id through the file, which is how it is found again in the other
        // list.
        CKZRData* loaded = readDoc.list.FindById(object.id);
        if (loaded)
            loaded->AfterLoad();
        return loaded;
    }

    RailTestDocument doc;
    TestTreeDocument readDoc;
    CKZRParts* variable = nullptr;
    CKZRParts* straight = nullptr;
    CTreeContent* layer = nullptr;
};

// [SECTION] Variable rails

TEST_F(RailTest, VariableRailLengthPanelClampsAndUndoes)
{
    auto* rail = Make<CKZRRailVariable>(variable);
    EXPECT_EQ(rail->typeCode, kTypeRailVariable);
    EXPECT_EQ(rail->name.rfind(u"RAILVAR_", 0), 0u);
    // Writing the scale does not move the joints; TransformJoints has to follow. With a basic
    // length of 1000 the scale 1.25 puts joint 1 at 1250 from joint 0.
    rail->lengthScale = 1.25f;
    rail->TransformJoints();
    EXPECT_NEAR(rail->joints[1].position.x - rail->joints[0].position.x, 1250.0, 1e-6);

    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    // The window is pinned to one place and size in each frame, so that positions found in one
    // frame are still right for the clicks and typing in the next.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(650, 580));
        ImGui::Begin("construction");
        rail->DrawPropertyPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    const std::string drawn = ui.DrawnText();
    EXPECT_NE(drawn.find("1250.000"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("基本レール長1000.000000mm"), std::string::npos) << drawn;

    // The current length again: no change and no undo step.
    const std::size_t groups = doc.groups.size();
    ui.TypeInto(ui.LineStart("可変レール長"), "1250", panel);
    EXPECT_EQ(doc.groups.size(), groups);
    // Below the shortest length: exactly the shortest.
    ui.TypeInto(ui.LineStart("可変レール長"), "120", panel);
    EXPECT_FLOAT_EQ(rail->GetVariableLength(), 500.0f);
    EXPECT_NEAR(rail->joints[1].position.x, 500.0, 1e-3);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_FLOAT_EQ(rail->lengthScale, 1.25f);
    // Undo must restore the geometry along with the scale: 1.25 with joint 1 still at 500 would
    // leave the rail at odds with its own length.
    EXPECT_NEAR(rail->joints[1].position.x, 1250.0, 1e-3);
}

TEST_F(RailTest, VariableLengthIsSavedAndReadBackThroughTheObjectRecords)
{
    // The same part id with the same lengths as in doc; the reader looks part 20 up here, and the
    // loaded scale has meaning only against the basic length of 1000.
    readDoc.AddPart(rail_test::VariablePart(20, 1000.0f, 500.0f, 2000.0f));
    auto* rail = Make<CKZRRailVariable>(variable, Vec3d{300, 0, 400}, 90.0f);
    // 1640 lies between the shortest 500 and the longest 2000, so it is taken unclamped, as a
    // scale of 1.64.
    rail->EditLength(1640.0f);
    auto* loaded = dynamic_cast<CKZRRailVariable*>(ReadBack(*rail, "variable.bin"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->GetVariableLength(), 1640.0f);
    // Turned by 90 degrees the rail runs along z: joint 1 keeps x at 300 and reaches z = 400 +
    // 1640 = 2040. This shows that the joints were placed from the loaded length and not from the
    // basic one.
    EXPECT_NEAR(loaded->joints[1].position.z, 400.0 + 1640.0, 1e-3);
    EXPECT_NEAR(loaded->joints[1].position.x, 300.0, 1e-3);
}

TEST_F(RailTest, AutoFitStretchesToTheJointStraightAheadAndOneUndoRestores)
{
    auto* rail = Make<CKZRRailVariable>(variable);
    // This piece begins 1300 from the start of the rail, which is 1000 long, so the rail has to
    // stretch by 300 to meet it.
    CKZRData* ahead = Make<CKZRData>(straight, Vec3d{1300, 0, 0});
    // A joint off the line is not taken.
    Make<CKZRData>(straight, Vec3d{1100, 0, 30});
    const std::size_t groups = doc.groups.size();

    // Through the panel's button.
    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(650, 580));
        ImGui::Begin("construction");
        rail->DrawPropertyPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.ClickText("可変レールの自動調整", panel)) << ui.DrawnText();

    EXPECT_NEAR(rail->GetVariableLength(), 1300.0f, 1e-3);
    EXPECT_NEAR(rail->joints[1].position.x, 1300.0, 1e-3);
    // Fitting also links the joints; reaching the right length alone would leave the two pieces
    // unconnected.
    EXPECT_EQ(rail->joints[1].linkedObject, ahead);
    // The stretch and the link share one group, so the single undo below takes back both.
    ASSERT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_FLOAT_EQ(rail->lengthScale, 1.0f);
    EXPECT_NEAR(rail->joints[1].position.x, 1000.0, 1e-3);
    EXPECT_EQ(rail->joints[1].linkedId, 0);
}

TEST_F(RailTest, AutoFitReachesOnlyJointsOnTheLineFacingTheStartAndWithinTheLengths)
{
    // The rows at 3.9 and 4 mm pin the sideways limit from both sides. The fitted length is the
    // distance to the joint, not its x: 3.9 mm aside at 1700 gives about 1700.0045, which the
    // tolerance of 0.001 tells apart from 1700. The rows at 2050 and 450 lie just outside the
    // lengths 2000 and 500.
    struct Case {
        const char* what;
        Vec3d target;        // the straight piece whose joint 0 is the candidate
        float rotation;      // of the straight piece
        double fittedLength; // 0: the rail stays as it is
    };
    const Case cases[] = {
        {"straight ahead", {1600, 0, 0}, 0.0f, 1600.0},
        {"3.9 mm aside", {1700, 0, 3.9}, 0.0f, std::sqrt(1700.0 * 1700.0 + 3.9 * 3.9)},
        {"4 mm aside", {1700, 0, 4.0}, 0.0f, 0.0},
        {"beyond the longest length", {2050, 0, 0}, 0.0f, 0.0},
        {"below the shortest length", {450, 0, 0}, 0.0f, 0.0},
        {"facing another way", {1600, 0, 0}, 90.0f, 0.0},
        {"behind the start", {-1300, 0, 0}, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each row; a straight piece left over from an earlier row would be
        // another joint for the rail to fit to.
        RailTestDocument local;
        CKZRParts* localVariable = local.AddPart(rail_test::VariablePart(20, 1000.0f, 500.0f, 2000.0f));
        CKZRParts* localStraight = local.AddPart(rail_test::StraightPart(21, 100.0f));
        CTreeContent* localLayer = local.AddLayer(1);
        auto make = [&](CKZRParts* part, Vec3d at, float rotation) {
            local.BeginUndoGroup(10);
            CKZRData* object = local.list.CreateObjectInTree(0, localLayer->id, part, 0);
            local.EndUndoGroup();
            object->MoveTo(at, rotation, true, false);
            return object;
        };
        auto* rail = static_cast<CKZRRailVariable*>(make(localVariable, Vec3d{}, 0.0f));
        make(localStraight, c.target, c.rotation);
        // Taken after both pieces are in place, so that the difference is what AutoFit adds.
        const std::size_t groups = local.groups.size();
        rail->AutoFit();
        if (c.fittedLength > 0.0) {
            EXPECT_NEAR(rail->GetVariableLength(), c.fittedLength, 1e-3);
            EXPECT_EQ(local.groups.size(), groups + 1);
        } else {
            EXPECT_FLOAT_EQ(rail->lengthScale, 1.0f);
            EXPECT_NEAR(rail->joints[1].position.x, 1000.0, 1e-6);
            // When nothing fits, no group may appear, since undoing it would change nothing.
            EXPECT_EQ(local.groups.size(), groups);
        }
    }
}

// [SECTION] Menu and the place-train command

TEST_F(RailTest, PlaceTrainItemOnlyForRailsWithPaths)
{
    auto* withPath = Make<CKZRRail>(straight);
    // The last argument leaves the path out of the part. Its rail is otherwise like the first, so
    // the absent path is what decides about the item.
    auto* bare = Make<CKZRRail>(doc.AddPart(rail_test::StraightPart(22, 100.0f, false)));
    auto* stretchable = Make<CKZRRailVariable>(variable);
    struct Case {
        CKZRRail* rail;
        bool hasItem;
    } cases[] = {{withPath, true}, {bare, false}, {stretchable, true}};
    for (const Case& c : cases) {
        PopupMenuItem items[64];
        PopupMenuItem* end = c.rail->GetPopupMenu(items);
        EXPECT_EQ(end->commandId, 0);
        // An empty menu would have end equal to items; the comparison comes first so that end - 1
        // is not read in front of the array.
        const bool found = end > items && (end - 1)->commandId == CKZRRail::kCommandPlaceTrain;
        EXPECT_EQ(found, c.hasItem) << c.rail->id;
        if (found) {
            EXPECT_EQ(std::u16string((end - 1)->text), u"編成配置");
        }
    }
}

TEST_F(RailTest, PlaceTrainWithoutTheTrainPartDoesNothing)
{
    TrainDialogServices services;
    SetObjectPanelServices(&services);
    auto* rail = Make<CKZRRail>(straight);
    const std::size_t groups = doc.groups.size();
    // The command counts as handled even when there is nothing to place, so the result is true
    // while no object, dialog or undo group appears.
    EXPECT_TRUE(rail->OnCommand(CKZRRail::kCommandPlaceTrain));
    EXPECT_EQ(doc.createCalls, 0);
    EXPECT_TRUE(services.opened.empty());
    EXPECT_EQ(doc.groups.size(), groups);
}

TEST_F(RailTest, PlaceTrainOpensTheFormationOnlyForATrain)
{
    TrainDialogServices services;
    SetObjectPanelServices(&services);
    auto* rail = Make<CKZRRail>(straight, Vec3d{200, 0, 50});
    // A part 55000 that is not a train makes no train and opens no dialog.
    doc.AddPart(rail_test::StraightPart(CKZRRail::kTrainPartId, 100.0f));
    EXPECT_TRUE(rail->OnCommand(CKZRRail::kCommandPlaceTrain));
    // The object was made, so the dialog is held back by its type and not by a failed creation.
    EXPECT_EQ(doc.createCalls, 1);
    EXPECT_TRUE(services.opened.empty());

    // The object made from the first part goes before its part does.
    ASSERT_NE(doc.created, nullptr);
    doc.list.DeleteObject(doc.created);
    // The object is deleted, so the pointer kept by the document must go too; otherwise the
    // comparison with the opened train could meet a stale address.
    doc.created = nullptr;
    doc.parts.erase(CKZRRail::kTrainPartId);
    // The same id now belongs to a real train part, so the second command differs from the first
    // in nothing but the kind of object it makes.
    doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(CKZRRail::kTrainPartId, 0xF132)));
    EXPECT_TRUE(rail->OnCommand(CKZRRail::kCommandPlaceTrain));
    ASSERT_EQ(services.opened.size(), 1u);
    // The dialog must receive the very object that was placed; the vector's size was checked first
    // because a failed call would leave it empty.
    ASSERT_EQ(services.opened[0], doc.created);
    EXPECT_EQ(doc.created->typeCode, kTypeSysTrain);
    // The rail stands at x 200, z 50. The train is put 10 further along x, at 210, with z
    // unchanged.
    EXPECT_NEAR(doc.created->position.x, 210.0, 1e-6);
    EXPECT_NEAR(doc.created->position.z, 50.0, 1e-6);
}

TEST_F(RailTest, RemovedTrainLeavesTheRail)
{
    auto* rail = Make<CKZRRail>(straight);
    // Any object will do as the train here, because the test concerns the rail's pointer and not
    // what trains do.
    CKZRData* train = Make<CKZRData>(straight, Vec3d{0, 0, 500});
    rail->SetRailTrain(train);
    // Deleting the object must reach the rail holding it; without that, railTrain would point at
    // freed memory and the flag would still report a train.
    doc.list.DeleteObject(train);
    EXPECT_EQ(rail->railTrain, nullptr);
    EXPECT_EQ(rail->trainOnRail, 0);
}

// [SECTION] Older stream format

TEST_F(RailTest, OlderRailRecordsSetTheLengthScaleUpToTheirEnd)
{
    // The result is 0 when the end record 0x20302 is reached and -1 otherwise. A scale read before
    // the data runs out is kept, hence 2.0 with -1 in "no end". The length 0xFFFFFFF0 is -16 as a
    // signed number; it must end the reading and not send the reader backwards.
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        float scale;
    } cases[] = {
        {"scale", OldRecord(0x20399, "abc") + OldRecord(0x20303, LeFloat(1.5f)) + OldRecord(0x20302, ""), 0, 1.5f},
        {"no scale", OldRecord(0x20399, "abcd") + OldRecord(0x20302, ""), 0, 1.0f},
        {"no end", OldRecord(0x20303, LeFloat(2.0f)), -1, 2.0f},
        {"length past the end", Le32(0x20399) + Le32(4000) + "xx", -1, 1.0f},
        {"negative length", Le32(0x20399) + Le32(0xFFFFFFF0u) + "xx", -1, 1.0f},
    };
    for (const Case& c : cases) {
        auto* rail = Make<CKZRRail>(straight);
        const auto path = kzr_test::TestFile(std::string("old_rail_") + std::to_string(rail->id) + ".bin");
        // Four bytes follow the records. They are too few for another tag and length, and they let
        // the position check show that a good read stops in front of them.
        kzr_test::WriteFileBytes(path, c.bytes + "tail");
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(rail->ReadOldChunks(in), c.result) << c.what;
        EXPECT_FLOAT_EQ(rail->lengthScale, c.scale) << c.what;
        if (c.result == 0) {
            // The reader must leave the file exactly behind the end record, where the caller goes
            // on. The first row gives 11 + 12 + 8 = 31.
            EXPECT_EQ(in.Tell(), static_cast<std::int64_t>(c.bytes.size())) << c.what;
        }
    }
}

TEST_F(RailTest, OlderFlexibleRecordsGiveTheControlPointsFromTheTurnedOnes)
{
    CKZRParts* flex = doc.AddPart(rail_test::FlexiblePart(23, 280.0f));
    // The object is turned before the old records are read, because the reader uses its rotation
    // to turn the points back.
    auto* curve = Make<CKZRRailFlexible>(flex, Vec3d{0, 0, 0}, 90.0f);
    std::string points;
    // These are the x and z values as an older file holds them, already turned by the object's 90
    // degrees. A height of 99 is put between them below, to show that it is dropped.
    const float turned[4][2] = {{0, 0}, {-50, 250}, {0, 70}, {-40, 190}};
    for (const auto& p : turned)
        points += LeFloat(p[0]) + LeFloat(99.0f) + LeFloat(p[1]);
    const std::string bytes = OldRecord(0x20499, "zz") + OldRecord(0x20410, points) + OldRecord(0x20402, "");
    const auto path = kzr_test::TestFile("old_flex.bin");
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile in;
    ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(curve->ReadOldCurveChunks(in), 0);
    const double back = -90.0f * kDegreesToRadians;
    for (int k = 0; k < 4; ++k) {
        // Turning by +90 degrees takes +x to +z, so turning back maps (x, z) to (z, -x): the
        // second point, (-50, 250), becomes (250, 50).
        const Vec3d expected = RotateY(Vec3d{turned[k][0], 0, turned[k][1]}, back);
        EXPECT_NEAR(curve->curvePoints[k].x, expected.x, 1e-4) << k;
        EXPECT_NEAR(curve->curvePoints[k].z, expected.z, 1e-4) << k;
        EXPECT_EQ(curve->curvePoints[k].y, 0.0) << k;
    }
}

TEST_F(RailTest, FlexibleCurveIsSavedAndCommittedAfterLoading)
{
    CKZRParts* flex = doc.AddPart(rail_test::FlexiblePart(23, 280.0f));
    readDoc.AddPart(rail_test::FlexiblePart(23, 280.0f));
    auto* curve = Make<CKZRRailFlexible>(flex, Vec3d{100, 0, 100}, 45.0f);
    // The control point is an offset from the object's position and is not turned by its 45
    // degrees: 100 + 150 and 100 + 200 give the end joint at (250, 300) checked below.
    curve->SetControlPoint(kCurveEnd, Vec3d{150, 0, 200}, true);
    auto* loaded = dynamic_cast<CKZRRailFlexible*>(ReadBack(*curve, "flexible.bin"));
    ASSERT_NE(loaded, nullptr);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(loaded->curvePoints[k].x, curve->curvePoints[k].x, 1e-9) << k;
        EXPECT_NEAR(loaded->curvePoints[k].z, curve->curvePoints[k].z, 1e-9) << k;
    }
    // The points themselves come from the file, but the joint must follow from them once loading
    // is finished, which is why ReadBack calls AfterLoad.
    EXPECT_NEAR(loaded->joints[1].position.x, 250.0, 1e-6);
    EXPECT_NEAR(loaded->joints[1].position.z, 300.0, 1e-6);
    EXPECT_NEAR(loaded->CurveLength(), curve->CurveLength(), 1e-9);
}

// [SECTION] Turned geometry

// Joint positions are stored in the file: a rail turned by the object must
// give them exactly as RotateY does, or an older file read and saved again
// would change in its last bits.
TEST_F(RailTest, JointsWirePointsAndPathsTurnToTheSameBitsAsRotateY)
{
    // A part with two joints, one wire point and an arc path, so that the three kinds of turned
    // geometry are covered by a single rail. The odd fractions keep the products from coming out
    // round, where a different order of arithmetic could go unnoticed.
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(30)
        .Kind(0x1000, 1, u"線路")
        .Name(u"曲線線路")
        .SecondName(u"曲線")
        .RailKind(6)
        .Joint(3.5f, 1.25f, -7.75f, 0)
        .Joint(120.0f, 0, 41.5f, 150)
        .Catenary(10.0f, 60.0f, -12.5f, 0)
        .ArcPath(300.0f, 22.5f)
        .PathEnds(0, 0.0f, 1.0f)
        .OutlineRect(0, -12, 120, 12)
        .End();
    CKZRParts* arc = doc.AddPart(kzr_test::ReadFixturePart(blob.Take()));
    ASSERT_NE(arc, nullptr);
    for (const float angle : {0.0f, 30.0f, 90.0f, 123.456f, 271.5f, 359.9f}) {
        SCOPED_TRACE(angle);
        auto* rail = Make<CKZRRail>(arc, Vec3d{1234.5, 10.0, -678.25}, angle);
        // The radians come from the rotation the object holds, not from the loop's angle, so that
        // both sides start from the same number.
        const double radians = rail->rotation * kDegreesToRadians;
        ASSERT_EQ(rail->jointCount, 2);
        for (int k = 0; k < 2; ++k) {
            const PartJoint& source = arc->joints[k];
            // The point is turned first and the position added afterwards, in double precision.
            // Another order of steps can round differently, and the plain equality below, used on
            // purpose instead of a tolerance, would show it.
            const Vec3d expected = RotateY(Vec3d{source.x, source.y, source.z}, radians) + rail->position;
            EXPECT_EQ(rail->joints[k].position.x, expected.x);
            EXPECT_EQ(rail->joints[k].position.y, expected.y);
            EXPECT_EQ(rail->joints[k].position.z, expected.z);
        }
        ASSERT_EQ(rail->kasenPoints.size(), 1u);
        const PartCatenaryPoint& wire = arc->catenaryPoints[0];
        const Vec3d wireAt = RotateY(Vec3d{wire.x, wire.y, wire.z}, radians) + rail->position;
        EXPECT_EQ(rail->kasenPoints[0].position.x, wireAt.x);
        EXPECT_EQ(rail->kasenPoints[0].position.z, wireAt.z);
        ASSERT_EQ(rail->pathCount, 1);
        const std::vector<Vec3d>& line = arc->GetPathPolylines()[0].points;
        // More than two points means that points inside the arc are compared too, not just its
        // ends.
        ASSERT_GT(line.size(), 2u);
        for (std::size_t l = 0; l < line.size(); ++l) {
            // The part's line is in its own coordinates; turned and moved it must match the rail's
            // path point for point, in the same order.
            const Vec3d expected = RotateY(line[l], radians) + rail->position;
            EXPECT_EQ(rail->paths[0].points[l].x, expected.x) << "point " << l;
            EXPECT_EQ(rail->paths[0].points[l].z, expected.z) << "point " << l;
        }
    }
}

} // namespace
