// The clone and layer change windows, drawn headless: the clone values are
// held in their ranges, the window clones the selection as one undo step
// and keeps its values in the document, each typed value counting without
// Return; the layer list leaves out hidden layers and the layer change
// moves an object out of its group into the chosen layer with the layer's
// colour, undone in one step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "editor/auto_fit.h"
#include "editor/clone_windows.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "platform/encoding/utf.h"
#include "platform/windows/message_box.h"
#include "shell/document_view.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {
using kzr_test::AddInTree;
using kzr_test::TestParts;

// Each row puts one value into fresh settings, clamps them and reads the same value back, so a
// failure names the one range that is wrong.
TEST(CloneSettingsRanges, EveryValueIsHeldInItsRange)
{
    // NaN fails every ordered comparison, so a clamp made only of less-than and greater-than tests
    // can let it through. It has to end up as 0.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The lambdas capture nothing and so convert to plain function pointers. Passing values as
    // double lets one table serve the int, float and double settings.
    struct Case {
        const char* name;
        void (*set)(CloneSettings&, double);
        double (*get)(const CloneSettings&);
        double value, expected;
    };
    // The count is held in 1 to 1000, offsets and origins within a million either way, jitter
    // distances within 100 and angles within 360. The middle element of step takes no value at
    // all: 50 becomes 0. The height step shares the limit of 360 with the angles.
    const Case cases[] = {
        {"count 0", [](CloneSettings& s, double v) { s.count = int(v); },
         [](const CloneSettings& s) { return double(s.count); }, 0, 1},
        {"count -5", [](CloneSettings& s, double v) { s.count = int(v); },
         [](const CloneSettings& s) { return double(s.count); }, -5, 1},
        {"count 1001", [](CloneSettings& s, double v) { s.count = int(v); },
         [](const CloneSettings& s) { return double(s.count); }, 1001, 1000},
        {"count 1000", [](CloneSettings& s, double v) { s.count = int(v); },
         [](const CloneSettings& s) { return double(s.count); }, 1000, 1000},
        {"offset x", [](CloneSettings& s, double v) { s.step[0] = v; },
         [](const CloneSettings& s) { return s.step[0]; }, 2e6, 1e6},
        {"offset z", [](CloneSettings& s, double v) { s.step[2] = v; },
         [](const CloneSettings& s) { return s.step[2]; }, -2e6, -1e6},
        {"offset y", [](CloneSettings& s, double v) { s.step[1] = v; },
         [](const CloneSettings& s) { return s.step[1]; }, 50, 0},
        {"origin x", [](CloneSettings& s, double v) { s.base[0] = v; },
         [](const CloneSettings& s) { return s.base[0]; }, 1e9, 1e6},
        {"origin nan", [](CloneSettings& s, double v) { s.base[2] = v; },
         [](const CloneSettings& s) { return s.base[2]; }, kNaN, 0},
        {"jitter x", [](CloneSettings& s, double v) { s.randomRange[0] = v; },
         [](const CloneSettings& s) { return s.randomRange[0]; }, 150, 100},
        {"jitter z", [](CloneSettings& s, double v) { s.randomRange[2] = v; },
         [](const CloneSettings& s) { return s.randomRange[2]; }, -101, -100},
        {"parts origin", [](CloneSettings& s, double v) { s.centre[0] = v; },
         [](const CloneSettings& s) { return s.centre[0]; }, -3e6, -1e6},
        {"offset rot", [](CloneSettings& s, double v) { s.angleStep = float(v); },
         [](const CloneSettings& s) { return double(s.angleStep); }, 400, 360},
        {"add rot", [](CloneSettings& s, double v) { s.baseAngle = float(v); },
         [](const CloneSettings& s) { return double(s.baseAngle); }, -720, -360},
        {"jitter rot", [](CloneSettings& s, double v) { s.randomAngle = float(v); },
         [](const CloneSettings& s) { return double(s.randomAngle); }, 361, 360},
        {"offset y step", [](CloneSettings& s, double v) { s.heightStep = float(v); },
         [](const CloneSettings& s) { return double(s.heightStep); }, 1000, 360},
        {"in range", [](CloneSettings& s, double v) { s.step[0] = v; },
         [](const CloneSettings& s) { return s.step[0]; }, 123.5, 123.5},
    };
    for (const Case& c : cases) {
        CloneSettings s;
        s.count = 1;
        c.set(s, c.value);
        ClampCloneSettings(s);
        EXPECT_EQ(c.get(s), c.expected) << c.name;
    }
}

// Builds the smallest tree the two windows need: a layer holding a group that holds one object
// with a part. The tests draw a window by passing a lambda to the harness, which runs it once per
// frame, and then look at the document.
class CloneWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        parts.InstallIn(document);
        document.NewLayout();
        layerA = document.GetObjectList()->GetFirst();
        // Green, so that the red of the layer an object is moved to cannot be mistaken for the
        // colour of its old layer.
        const float green[3] = {0.0f, 1.0f, 0.0f};
        layerA->SetColor(green);
        // A null part makes this a group rather than a placed object, so ObjectCount passes over
        // it.
        group = AddInTree(document, layerA->treeNode, nullptr);
        object = AddInTree(document, group->treeNode, parts.Part(500));
        object->MoveTo(Vec3d{100, 0, 100}, 0, false, false);
        // Drops the steps recorded while building the tree, so that an undo in a test cannot take
        // the fixture apart.
        document.Undo().Clear();
        // The list is static and outlives a single test, so it is emptied here before the recorder
        // is set.
        Messages().clear();
        // Message boxes are recorded instead of shown, since a real one would wait for a user. The
        // function must answer like a box does, and returns 1.
        platform::SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) {
            Messages().push_back(std::u16string(text));
            return 1;
        });
        // The choice is shared state that outlives a test; -1 means that no layer is chosen.
        LayerChangeChoice() = -1;
    }
    void TearDown() override
    {
        platform::SetMessageBoxFunction(nullptr);
        SetDocumentViewFactory(nullptr);
    }
    // A new top-level layer with its colour.
    CKZRData* AddLayer(const char16_t* name, float r, float g, float b)
    {
        // A null parent node puts the layer at the top level of the tree.
        CKZRData* layer = AddInTree(document, nullptr, nullptr);
        layer->name = name;
        const float rgb[3] = {r, g, b};
        layer->SetColor(rgb);
        return layer;
    }
    // The object alone, as the layer tree selects it (a click in the plan
    // would take its whole group).
    void SelectInTree(CKZRData* o)
    {
        // The selection gets an undo group that ends when this function returns, so the command
        // under test does not become part of it.
        CUndoGroupScope scope(&document.Undo(), 1);
        AsTreeContent(o->treeNode)->SetSelected(true);
    }
    // Counts the objects that have a part. Layers and groups have none, so the fixture starts at
    // 1.
    std::size_t ObjectCount()
    {
        std::size_t n = 0;
        for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            n += o->HasPart() ? 1 : 0;
        return n;
    }
    // Labels stand to the right of their fields, so a point 150 pixels left of the label, at its
    // middle height, falls inside the field. A label that is not drawn fails the test and gives
    // the corner point.
    ImVec2 FieldOf(const char* label)
    {
        const auto at = ui.FindText(label);
        EXPECT_TRUE(at.has_value()) << label;
        return at ? ImVec2(at->min.x - 150.0f, at->Center().y) : ImVec2(0, 0);
    }

    // Members are destroyed in reverse order, so the document goes before the parts that were
    // installed in it.
    TestParts parts;
    CKZRDocument document;
    CKZRData* layerA = nullptr;
    CKZRData* group = nullptr;
    CKZRData* object = nullptr;
    ImGuiHarness ui{1200, 1000};
    static std::vector<std::u16string>& Messages()
    {
        // A function-local static lets the message box lambda reach the list without capturing the
        // fixture.
        static std::vector<std::u16string> shown;
        return shown;
    }
};

TEST_F(CloneWindows, CloneWindowClampsTheCountAndClonesInOneUndoStep)
{
    document.SelectObject(object, true);
    auto draw = [this] { CloneToolWindow(document); };
    OpenCloneWindow();
    ui.Frames(3, draw);
    ASSERT_TRUE(ui.FindText("クローン実行").has_value());
    ASSERT_TRUE(ui.FindText("個数").has_value());
    // A value out of range is not refused but moved to the nearest limit: 0 becomes 1, and 1001
    // becomes 1000.
    ui.TypeInto(FieldOf("個数"), "0", draw);
    EXPECT_EQ(document.GetCloneSettings().count, 1);
    ui.TypeInto(FieldOf("個数"), "1001", draw);
    EXPECT_EQ(document.GetCloneSettings().count, 1000);
    ui.TypeInto(FieldOf("個数"), "3", draw);
    ui.TypeInto(FieldOf("Offset X"), "100", draw);
    ui.TypeInto(FieldOf("Jitter X"), "500", draw);
    EXPECT_EQ(document.GetCloneSettings().randomRange[0], 100.0);
    ui.TypeInto(FieldOf("Jitter X"), "0", draw);
    // Taken after the typing and just before the click, so the difference below is due to the
    // clone command alone.
    const std::size_t groups = document.Undo().GetGroupCount();
    ASSERT_TRUE(ui.ClickText("クローン実行", draw));
    ui.Frames(2, draw);
    // The original and its three copies.
    EXPECT_EQ(ObjectCount(), 4u);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    // Running the command also closes the window.
    EXPECT_FALSE(ui.FindText("クローン実行").has_value());
    // The values stay with the layout for the next opening.
    EXPECT_EQ(document.GetCloneSettings().count, 3);
    EXPECT_EQ(document.GetCloneSettings().step[0], 100.0);
    // A single undo removes all three copies, which shows that they share one group.
    document.Undo().Undo();
    EXPECT_EQ(ObjectCount(), 1u);
}

// A value typed into any field of the clone window counts without Return:
// when クローン実行 is clicked straight after the typing, and when Tab
// leaves the field. Esc takes the typed value back. The copy made with 200
// typed into Offset Z stands 200 further along z.
TEST_F(CloneWindows, TypedValuesCountWithoutReturn)
{
    document.SelectObject(object, true);
    auto draw = [this] { CloneToolWindow(document); };
    using Get = double (*)(const CloneSettings&);
    // Ties a field's label to the setting it should change, so a label wired to the wrong setting
    // shows up as a value that never arrives.
    struct Field {
        const char* label;
        const char* typed;
        double expected;
        Get get;
    };
    // Each value has to differ from the field's default, since the loop first checks that it has
    // not arrived yet. None of them is 3 either, the text typed before Esc.
    const Field fields[] = {
        {"個数", "2", 2, [](const CloneSettings& s) { return double(s.count); }},
        {"Offset X", "150", 150, [](const CloneSettings& s) { return s.step[0]; }},
        {"Offset Z", "200", 200, [](const CloneSettings& s) { return s.step[2]; }},
        {"Offset RotY", "30", 30, [](const CloneSettings& s) { return double(s.angleStep); }},
        {"Offset Y", "5", 5, [](const CloneSettings& s) { return double(s.heightStep); }},
        {"Jitter X", "7", 7, [](const CloneSettings& s) { return s.randomRange[0]; }},
        {"Jitter Z", "8", 8, [](const CloneSettings& s) { return s.randomRange[2]; }},
        {"Jitter RotY", "9", 9, [](const CloneSettings& s) { return double(s.randomAngle); }},
        {"回転原点 X", "11", 11, [](const CloneSettings& s) { return s.base[0]; }},
        {"回転原点 Z", "12", 12, [](const CloneSettings& s) { return s.base[2]; }},
        {"部品原点 X", "13", 13, [](const CloneSettings& s) { return s.centre[0]; }},
        {"部品原点 Z", "14", 14, [](const CloneSettings& s) { return s.centre[2]; }},
        {"Add RotY", "15", 15, [](const CloneSettings& s) { return double(s.baseAngle); }},
    };
    // Clicks the field, selects its text and types, with no Return.
    const auto type = [&](const char* label, const char* text) {
        ui.Click(FieldOf(label), draw);
        // Ctrl+A selects the old text so that the typing replaces it. Ctrl has to be released
        // before the text is added, because Dear ImGui does not take characters as typed input
        // while it is held.
        ui.SetModifiers(true, false, false);
        ui.PressKey('A', draw);
        ui.SetModifiers(false, false, false);
        ui.AddText(text);
        // Added text waits in the input queue until a frame is drawn.
        ui.Frame(draw);
    };
    const auto reset = [this] { document.InitCloneSettings(); };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.label);
        reset();
        OpenCloneWindow();
        ui.Frames(3, draw);
        type(f.label, f.typed);
        // While the field is being edited the typed text belongs to the field, and the document
        // must still hold the old value.
        EXPECT_NE(f.get(document.GetCloneSettings()), f.expected) << "taken while still typing";
        const std::size_t objects = ObjectCount();
        // The click both takes the focus from the field and runs the command, so the value has to
        // reach the document before the clone reads it.
        ASSERT_TRUE(ui.ClickText("クローン実行", draw));
        ui.Frames(2, draw);
        EXPECT_EQ(f.get(document.GetCloneSettings()), f.expected) << "the command ran without it";
        // Not an exact number: the count field makes two copies, the other fields one.
        EXPECT_GT(ObjectCount(), objects);
        // Takes the copies away again, so the next field starts from the same objects.
        document.Undo().Undo();

        // Tab leaves the field with its value; Esc takes a typed one back.
        reset();
        // The settings were reset just before, so a value left from the first half cannot make the
        // Tab check pass.
        OpenCloneWindow();
        ui.Frames(3, draw);
        type(f.label, f.typed);
        ui.PressKey(ImGuiHarness::kKeyTab, draw);
        ui.Frame(draw);
        EXPECT_EQ(f.get(document.GetCloneSettings()), f.expected) << "Tab threw it away";
        type(f.label, "3");
        // Esc goes back to the text the field had when it was entered. That is the value Tab has
        // just stored, not the default.
        ui.PressKey(ImGuiHarness::kKeyEscape, draw);
        ui.Frame(draw);
        EXPECT_EQ(f.get(document.GetCloneSettings()), f.expected) << "Esc kept what was typed";
        // This needs the window to be still open, so Esc may cancel the edit but must not close
        // the window.
        ASSERT_TRUE(ui.ClickText("キャンセル", draw));
        ui.Frames(2, draw);
    }

    // The copy of a clone with 200 typed into Offset Z.
    reset();
    const std::size_t objects = ObjectCount();
    OpenCloneWindow();
    ui.Frames(3, draw);
    type("Offset Z", "200");
    ASSERT_TRUE(ui.ClickText("クローン実行", draw));
    ui.Frames(2, draw);
    // Only Offset Z was typed after the reset, so the default count of 1 decides how many copies
    // are made.
    ASSERT_EQ(ObjectCount(), objects + 1);
    CKZRData* copy = nullptr;
    // Earlier copies were undone, so the one object with a part that is not the source must be the
    // new copy.
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->HasPart() && o != object)
            copy = o;
    ASSERT_NE(copy, nullptr);
    // The unchanged x shows that the offset went to z alone and that no jitter is applied by
    // default.
    EXPECT_DOUBLE_EQ(copy->position.z, object->position.z + 200.0);
    EXPECT_DOUBLE_EQ(copy->position.x, object->position.x);
}

// The windows open at the plan's top left, clear of the palettes that float
// at the main window's right, with every label inside the plan.
TEST_F(CloneWindows, WindowsOpenAtThePlansTopLeftWithTheirLabelsShown)
{
    // The order of the labels matters: the first must stand near the top of the window, and the
    // last is the button that closes it.
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<void()> draw;
        std::vector<const char*> labels;
    } cases[] = {
        {"clone",
         [] { OpenCloneWindow(); },
         [this] { CloneToolWindow(document); },
         {"個数", "Offset RotY", "部品単位で回転", "部品原点 Z", "選択部品の原点を指定する", "キャンセル"}},
        {"layer change",
         [] { OpenLayerChangeWindow(); },
         [this] { LayerChangeWindow(document); },
         {"選択している部品を指定のレイヤーに移動します。", "移動先のレイヤー", "レイヤー変更を閉じる"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        // A Dear ImGui window that fits itself to its content needs more than one frame before its
        // size settles, so the labels are measured on the third.
        ui.Frames(3, c.draw);
        for (const char* label : c.labels) {
            const auto at = ui.FindText(label);
            ASSERT_TRUE(at.has_value()) << label << "\n" << ui.DrawnText();
            // The harness is 1200 pixels wide, so each label has to end within the left half. The
            // lower limits of 16 keep it off the plan's left and top edges.
            EXPECT_LT(at->max.x, 600.0f) << label;
            EXPECT_GT(at->min.x, 16.0f) << label;
            EXPECT_GT(at->min.y, 16.0f) << label;
        }
        ASSERT_TRUE(ui.FindText(c.labels.front()));
        EXPECT_LT(ui.FindText(c.labels.front())->min.y, 100.0f);
        // Closed again for the next case.
        ASSERT_TRUE(ui.ClickText(c.labels.back(), c.draw));
        ui.Frames(2, c.draw);
    }
}

// A clone that cannot run says why: nothing is selected, or it would make
// too many objects. Nothing is made and no undo step is left.
TEST_F(CloneWindows, CloneThatCannotRunSaysWhy)
{
    // With the fixture's own object this makes 301, and 301 * 1000 copies is too many although
    // 1000 is itself an allowed count.
    for (int i = 0; i < 300; ++i)
        AddInTree(document, layerA->treeNode, parts.Part(500));
    // The first case has a valid count, so only the missing selection can stop it. The second has
    // a selection, so only the number of copies can.
    struct Case {
        const char* what;
        bool selectAll;
        int count;
        const char16_t* message;
    } cases[] = {
        {"nothing selected", false, 3, u"クローンする部品が選択されていません。部品を選択してから実行してください。"},
        {"too many copies", true, 1000, u"クローンする部品が多すぎます。個数か選択部品を減らしてください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages().clear();
        document.ClearSelection();
        if (c.selectAll)
            document.SelectAll();
        document.GetCloneSettings().count = c.count;
        const std::size_t before = ObjectCount();
        // Read after the selection has been changed, so that only what RunClone itself adds would
        // be counted.
        const std::size_t groups = document.Undo().GetGroupCount();
        EXPECT_FALSE(RunClone(document));
        EXPECT_EQ(ObjectCount(), before);
        EXPECT_EQ(document.Undo().GetGroupCount(), groups);
        // Exactly one message: a refusal must neither stay silent nor report twice.
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], c.message);
    }
}

TEST_F(CloneWindows, LayerListLeavesOutHiddenLayersAndMovesTheObjectOutOfItsGroup)
{
    // One of three top-level layers, hidden so that the list should come down to two entries.
    CKZRData* hidden = AddLayer(u"隠し", 0, 0, 1);
    AsTreeContent(hidden->treeNode)->SetHidden(true);
    CKZRData* target = AddLayer(u"行き先", 1.0f, 0.0f, 0.0f);
    document.Undo().Clear();
    const std::vector<LayerChoice> list = ListLayerChoices(document);
    // The visible top-level nodes in tree order.
    std::vector<CTreeContent*> visible;
    // Walks the top-level nodes through their sibling links and skips hidden ones, giving the
    // order that the list has to match entry by entry.
    for (CTreeContent* n = document.Tree().GetFirstRoot(); n; n = n->Next())
        if (!n->IsHidden())
            visible.push_back(n);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(visible.size(), 2u);
    // The target is found by its node, so the test does not depend on where the tree puts a new
    // layer.
    int targetIndex = -1;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].node, visible[i]);
        EXPECT_NE(list[i].node, hidden->treeNode);
        if (list[i].node == target->treeNode)
            targetIndex = i;
    }
    ASSERT_GE(targetIndex, 0);
    // The layer's name is UTF-16, while the list text is UTF-8, the form Dear ImGui draws.
    EXPECT_EQ(list[targetIndex].text, platform::Utf16ToUtf8(u"行き先"));

    SelectInTree(object);
    // Both ends are tried: -1 for no choice and 2, one past the last of two entries. A refused
    // call must leave the object in its group.
    EXPECT_FALSE(RunLayerChange(document, -1));
    EXPECT_FALSE(RunLayerChange(document, 2));
    EXPECT_EQ(AsTreeContent(object->treeNode)->Parent(), group->treeNode);
    ASSERT_TRUE(RunLayerChange(document, targetIndex));
    EXPECT_EQ(AsTreeContent(object->treeNode)->Parent(), target->treeNode);
    // The moved object becomes the first child of the layer itself, no longer inside a group.
    EXPECT_EQ(AsTreeContent(target->treeNode)->FirstChild(), object->treeNode);
    float rgb[3];
    object->GetColor(rgb);
    // Red and no green: the object took the target's colour and not that of its old layer.
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    // The newest group is the one of the move, not the one left by selecting the object.
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 15);
    // One undo puts the object back into its group, not merely into the old layer.
    document.Undo().Undo();
    EXPECT_EQ(AsTreeContent(object->treeNode)->Parent(), group->treeNode);
}

TEST_F(CloneWindows, LayerChangeWindowRunsTheChosenEntry)
{
    CKZRData* target = AddLayer(u"行き先", 1.0f, 0.0f, 0.0f);
    SelectInTree(object);
    auto draw = [this] { LayerChangeWindow(document); };
    OpenLayerChangeWindow();
    ui.Frames(3, draw);
    ASSERT_TRUE(ui.FindText("レイヤー変更を実行").has_value());
    // Nothing chosen: the button only closes the window.
    ASSERT_TRUE(ui.ClickText("レイヤー変更を実行", draw));
    ui.Frames(2, draw);
    EXPECT_EQ(AsTreeContent(object->treeNode)->Parent(), group->treeNode);
    EXPECT_FALSE(ui.FindText("レイヤー変更を実行").has_value());
    OpenLayerChangeWindow();
    const std::vector<LayerChoice> list = ListLayerChoices(document);
    // Only two layers are visible here, so the target is entry 1 if it is not entry 0. The choice
    // is set directly, in place of a click in the list, and the button then acts on it.
    LayerChangeChoice() = list[0].node == target->treeNode ? 0 : 1;
    ui.Frames(3, draw);
    ASSERT_TRUE(ui.ClickText("レイヤー変更を実行", draw));
    ui.Frames(2, draw);
    EXPECT_EQ(AsTreeContent(object->treeNode)->Parent(), target->treeNode);
}

} // namespace
