// The common property panel, driven through the headless ImGui harness with
// the shell's widget helpers installed: every edit is one undo group and
// undo restores it; a colour drag over 30 frames is one group. The common
// key and menu commands reach their action; the context menu lists the
// common items in order.
#include <gtest/gtest.h>

#include "core/base/popup_menu_item.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/object_test_document.h"
#include "layout/parts/parts.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

std::unique_ptr<CKZRParts> ReadPart(const std::vector<std::uint8_t>& blob)
{
    auto part = std::make_unique<CKZRParts>();
    EXPECT_EQ(part->ReadProduct(nullptr, blob.data(), blob.size(), PartReadOptions{}), S_OK);
    return part;
}

// Records what the commands ask of the editor.
class RecordingServices : public CObjectPanelServices {
public:
    void TurnSelection(CObjectDocument*, float degrees) override { turns.push_back(degrees); }
    void SetUndergroundLightOnSelection(CObjectDocument*, bool on) override { lights.push_back(on); }
    void SetManualHeightOnSelection(CObjectDocument*, bool on) override { manual.push_back(on); }
    void RequestLayerChange(CObjectDocument*) override { ++layerChanges; }
    void RequestNumericMove() override { ++numericMoves; }
    void OpenConstructionWindow(int page) override { pages.push_back(page); }
    std::vector<float> turns;
    std::vector<bool> lights, manual;
    std::vector<int> pages;
    int layerChanges = 0, numericMoves = 0;
};

// The layer tree's own locked flag, recorded like the tree records it.
class PanelTestDocument : public TestTreeDocument {
public:
    using TestTreeDocument::TestTreeDocument;
    void SetTreeNodeLocked(CObjectTreeNode* nodeRole, bool locked) override
    {
        CTreeContent* node = Node(nodeRole);
        const std::uint8_t was = node->state.locked;
        PushUndoRecord(kNodeKind, static_cast<std::int32_t>(node->id), kLockedKey, &was, 1);
        node->state.locked = locked;
    }
    static constexpr UndoTypeKey kLockedKey = 0x00030002;
};

class ObjectPanelTest : public ::testing::Test {
protected:
    ObjectPanelTest()
    {
        rail = doc.AddPart(ReadPart(kzr_fixture::StraightRail(10)));
        structure = doc.AddPart(ReadPart(kzr_fixture::Structure(12)));
        layer = doc.AddLayer(0);
    }
    ~ObjectPanelTest() override { SetObjectPanelServices(nullptr); }
    CKZRData* Make(CKZRParts* part)
    {
        doc.BeginUndoGroup(10);
        CKZRData* object = doc.list.CreateObjectInTree(0, layer->id, part, 0);
        doc.EndUndoGroup();
        return object;
    }

    PanelTestDocument doc;
    CKZRParts* rail = nullptr;
    CKZRParts* structure = nullptr;
    CTreeContent* layer = nullptr;
};

// [SECTION] Panel through injected input

TEST_F(ObjectPanelTest, PanelEditsAreEachOneUndoGroupAndUndoRestores)
{
    CKZRData* object = Make(structure);
    object->MoveTo({100, 0, 200}, 0.0f, true, false);
    ImGuiHarness ui(700, 800);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 780));
        ImGui::Begin("construction");
        object->DrawCommonPanel();
        object->DrawPositionEditors();
        object->DrawAngleEditors();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.FindText("データ名").has_value()) << ui.DrawnText();
    const std::u16string oldName = object->name;
    const std::size_t groups = doc.groups.size();

    ui.TypeInto(ui.LineStart("データ名"), "新しい駅舎", panel);
    EXPECT_EQ(object->name, u"新しい駅舎");
    EXPECT_EQ(doc.groups.size(), groups + 1);

    ui.TypeInto(ui.LineStart("x"), "1234.5", panel);
    EXPECT_DOUBLE_EQ(object->position.x, 1234.5);
    EXPECT_DOUBLE_EQ(object->position.z, 200.0);
    EXPECT_EQ(doc.groups.size(), groups + 2);

    ui.TypeInto(ui.LineStart("Deg[Y]"), "45", panel);
    EXPECT_FLOAT_EQ(object->rotation, 45.0f);
    EXPECT_EQ(doc.groups.size(), groups + 3);

    // The colour: a drag over the red field for 30 frames is one group.
    const float oldRed = object->colour[0];
    const auto red = ui.FindText("R:");
    ASSERT_TRUE(red.has_value()) << ui.DrawnText();
    ui.DragBy(red->Center(), ImVec2(80, 0), 30, panel);
    EXPECT_GT(object->colour[0], oldRed);
    EXPECT_EQ(doc.groups.size(), groups + 4);

    // y is fixed while the height is automatic: typing changes nothing.
    ui.TypeInto(ui.LineStart("y"), "77", panel);
    EXPECT_DOUBLE_EQ(object->position.y, 0.0);
    EXPECT_EQ(doc.groups.size(), groups + 4);

    doc.Undo();
    EXPECT_FLOAT_EQ(object->colour[0], oldRed);
    doc.Undo();
    EXPECT_FLOAT_EQ(object->rotation, 0.0f);
    doc.Undo();
    EXPECT_DOUBLE_EQ(object->position.x, 100.0);
    doc.Undo();
    EXPECT_EQ(object->name, oldName);
}

TEST_F(ObjectPanelTest, PanelShowsWhatTheObjectHas)
{
    ImGuiHarness ui(700, 600);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    CKZRData* shown = nullptr;
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 580));
        ImGui::Begin("construction");
        shown->DrawCommonPanel();
        ImGui::End();
    };
    // A group object: ID, name and the two display switches only.
    doc.BeginUndoGroup(1);
    shown = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    doc.EndUndoGroup();
    ui.Frames(2, panel);
    EXPECT_TRUE(ui.FindText(("ID [" + std::to_string(shown->id) + "]").c_str()).has_value());
    EXPECT_FALSE(ui.FindText("部品").has_value());
    EXPECT_TRUE(ui.FindText("地下ライトを有効にする").has_value());
    EXPECT_TRUE(ui.FindText("3Dモデルを非表示").has_value());
    EXPECT_FALSE(ui.FindText("LEVELTAG").has_value());
    // A structure with joints and no paths offers the level-tag rule; a
    // rail (with a path) never does.
    auto withJoints = ReadPart(kzr_fixture::PartBlob()
                                   .Header()
                                   .Id(20)
                                   .Kind(0x2000, 7, u"建物")
                                   .Name(u"ホーム")
                                   .Joint(-50, 0, 0, 180)
                                   .Joint(50, 0, 0, 0)
                                   .OutlineRect(-50, -10, 50, 10)
                                   .End()
                                   .Take());
    shown = Make(doc.AddPart(std::move(withJoints)));
    ui.Frames(2, panel);
    EXPECT_TRUE(ui.FindText("部品 [ホーム]").has_value());
    EXPECT_TRUE(ui.FindText("LEVELTAG").has_value());
    // (The rail class makes the paths; the base stands in with a count.)
    shown = Make(rail);
    shown->pathCount = 1;
    ui.Frames(2, panel);
    EXPECT_FALSE(ui.FindText("LEVELTAG").has_value());
    shown->pathCount = 0;
    // Toggling a switch is one undo group; undo switches it back.
    const std::size_t groups = doc.groups.size();
    ui.Click(ui.FindText("3Dモデルを非表示")->Center(), panel);
    EXPECT_EQ(shown->hideModel, 1);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_EQ(shown->hideModel, 0);
}

// [SECTION] Commands and menu

TEST_F(ObjectPanelTest, CommandsReachTheirAction)
{
    RecordingServices services;
    SetObjectPanelServices(&services);
    CKZRData* object = Make(rail);
    struct Turn {
        int id;
        float degrees;
    } turns[] = {{100, 1},      {101, -1}, {102, 15},  {103, -15}, {104, 22.5f},
                 {105, -22.5f}, {112, 90}, {113, -90}, {114, 180}};
    for (const Turn& t : turns) {
        services.turns.clear();
        EXPECT_TRUE(object->OnCommand(t.id)) << t.id;
        ASSERT_EQ(services.turns.size(), 1u) << t.id;
        EXPECT_FLOAT_EQ(services.turns[0], t.degrees) << t.id;
    }
    EXPECT_TRUE(object->OnCommand(212));
    EXPECT_EQ(services.numericMoves, 1);
    EXPECT_TRUE(object->OnCommand(217));
    EXPECT_EQ(services.layerChanges, 1);
    EXPECT_TRUE(object->OnCommand(221));
    EXPECT_TRUE(object->OnCommand(222));
    EXPECT_EQ(services.pages, (std::vector<int>{0, 1}));
    EXPECT_TRUE(object->OnCommand(226));
    EXPECT_TRUE(object->OnCommand(227));
    EXPECT_EQ(services.lights, (std::vector<bool>{true, false}));
    // Locking: one undo group; undo unlocks.
    const std::size_t groups = doc.groups.size();
    EXPECT_TRUE(object->OnCommand(210));
    EXPECT_TRUE(Node(object->treeNode)->state.locked);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    EXPECT_TRUE(object->OnCommand(211));
    EXPECT_FALSE(Node(object->treeNode)->state.locked);
    // Commands of the document and the view are not the object's.
    for (int id : {213, 214, 215, 216, 219, 220, 225, 9999, 0})
        EXPECT_FALSE(object->OnCommand(id)) << id;
}

TEST_F(ObjectPanelTest, ContextMenuListsTheCommonItems)
{
    auto stepped = ReadPart(kzr_fixture::PartBlob()
                                .Header()
                                .Id(30)
                                .Kind(0x2000, 7, u"建物")
                                .Name(u"看板")
                                .Rotation(7.5f, 45.0f)
                                .Joint(0, 0, 0, 0)
                                .OutlineRect(-10, -10, 10, 10)
                                .End()
                                .Take());
    CKZRData* object = Make(doc.AddPart(std::move(stepped)));
    PopupMenuItem items[64];
    PopupMenuItem* end = object->GetPopupMenu(items);
    std::vector<int> ids;
    for (PopupMenuItem* i = items; i != end; ++i)
        ids.push_back(i->commandId);
    const std::vector<int> expected = {102, 103, 112, 113, 100, 101,  115, 116, 104, 105, 114, 117, 9999, 221, 222,
                                       210, 211, 212, 226, 227, 9999, 214, 215, 216, 213, 225, 217, 9999, 220, 9999};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(std::u16string(items[6].text), u"時計周り回転(7.5)");
    EXPECT_EQ(std::u16string(items[7].text), u"反時計周り回転(7.5)");
    EXPECT_EQ(std::u16string(items[25].text), u"クローン");
    EXPECT_EQ(items[12].type, 3);
    EXPECT_EQ(items[12].text, nullptr);
    EXPECT_EQ(items[0].type, 1);
    // Once a joint is linked there is no angle adjustment; a folder adds
    // the ungroup item before the last separator pair.
    object->joints[0].linkedId = 99;
    end = object->GetPopupMenu(items);
    EXPECT_EQ(std::count_if(items, end, [](const PopupMenuItem& i) { return i.commandId == 117; }), 0);
    doc.BeginUndoGroup(1);
    CKZRData* group = doc.list.CreateObjectInTree(0, layer->id, nullptr, 0);
    doc.EndUndoGroup();
    end = group->GetPopupMenu(items);
    ASSERT_GE(end - items, 5);
    EXPECT_EQ(end[-5].commandId, 217);
    EXPECT_EQ(end[-4].commandId, 219);
    EXPECT_EQ(end[-3].commandId, 9999);
    EXPECT_EQ(end[-2].commandId, 220);
    EXPECT_EQ(end[-1].commandId, 9999);
}

} // namespace
