// The script editor window: the owner list, switching owners, storing the
// text as one undo group, and the window's OK and Cancel.
#include "scripting/script_editor.h"

#include <gtest/gtest.h>

#include "layout/document/tree/tree_controller.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "script_fixture.h"
#include "tests/support/imgui_harness/imgui_harness.h"

namespace {

class ScriptEditorTest : public kzr_test::ScriptTest {
protected:
    CScriptEditorWindow window;
    ImGuiHarness::Draw draw = [this] { window.DrawScriptEditor(); };

    CKZRData* NamedAts(std::uint32_t id, const char* name)
    {
        CKZRData* object = list->CreateObjectInTree(0, layer, atsPart.get(), id);
        EXPECT_NE(object, nullptr);
        object->SetNameUtf8(name);
        return object;
    }
    // The index of the first name starting with `prefix`; -1 for none.
    int IndexOf(const std::string& prefix) const
    {
        for (std::size_t i = 0; i < window.Names().size(); ++i)
            if (window.Names()[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }
};

} // namespace

TEST_F(ScriptEditorTest, TheListNamesTheLayoutThenEachScriptableOwnerAndCreatesOnChoice)
{
    atsPart->name.SetText(u"PT");
    CKZRData* ats = NamedAts(12, "P1");
    CKZRSYSTrain* train = Train(nullptr, 2);
    window.OpenScriptEditor(ats->GetOrCreateScript(), document.get());
    window.BuildScriptList();
    ASSERT_EQ(window.Names().size(), 5u);
    EXPECT_EQ(window.Names()[0], "- LAYOUT SCRIPT");
    EXPECT_GT(IndexOf("+ [12] P1 PT"), 0);
    const int trainIndex = IndexOf("- [" + std::to_string(train->id) + "] ");
    ASSERT_GT(trainIndex, 0);
    // The train's cars follow it.
    EXPECT_EQ(window.Names()[std::size_t(trainIndex + 1)].rfind("- [CAR-", 0), 0u);
    EXPECT_EQ(window.Names()[std::size_t(trainIndex + 2)].rfind("- [CAR-", 0), 0u);

    window.SetSelection(0);
    window.SelectEditorScript();
    ASSERT_NE(document->GetLayoutScript(), nullptr);
    EXPECT_EQ(window.Target(), document->GetLayoutScript());
    EXPECT_EQ(window.Names()[0], "+ LAYOUT SCRIPT");
    EXPECT_EQ(window.Selection(), 0);
    EXPECT_NE(window.Editor().GetText().find("#LAYOUT"), std::string::npos);

    window.SetSelection(trainIndex + 1);
    window.SelectEditorScript();
    ASSERT_NE(window.Target(), nullptr);
    EXPECT_NE(window.Target()->car, nullptr);
    EXPECT_EQ(window.Selection(), trainIndex + 1);
    EXPECT_EQ(window.Names()[std::size_t(trainIndex + 1)].rfind("+ [CAR-", 0), 0u);
}

TEST_F(ScriptEditorTest, ObjectsOnAHiddenLayerAreNotListed)
{
    CKZRData* ats = NamedAts(12, "P1");
    window.OpenScriptEditor(ats->GetOrCreateScript(), document.get());
    CTreeContent* layerNode = AsTreeContent(ats->GetTreeNode())->Parent();
    ASSERT_NE(layerNode, nullptr);
    layerNode->SetStatusRaw(false, false, true, true);
    window.BuildScriptList();
    EXPECT_EQ(window.Names().size(), 1u);
    layerNode->SetStatusRaw(false, false, true, false);
    window.BuildScriptList();
    EXPECT_EQ(window.Names().size(), 2u);
}

TEST_F(ScriptEditorTest, SwitchStoresTheFirstTextCancelKeepsItAndOkIsOneUndoGroup)
{
    ImGuiHarness ui(1280, 800);
    ASSERT_TRUE(ui.UseProgramWidgets(14));
    CKZRData* first = NamedAts(12, "P1");
    CKZRData* second = NamedAts(13, "P2");
    ScriptOf(*first, "first\n");
    ScriptOf(*second, "second");
    window.OpenScriptEditor(first->GetScript(), document.get());
    ui.Frames(3, draw);
    // Shown without its final line feed.
    EXPECT_EQ(window.Editor().GetText(), "first\n");
    window.Editor().SetCursorPosition({0, 5});
    window.Editor().InsertText(" edited");

    // Switching stores the first text; Cancel then leaves it stored.
    window.SwitchOwner(IndexOf("+ [13]"));
    EXPECT_EQ(window.Target(), second->GetScript());
    EXPECT_EQ(AsScript(first->GetScript())->text, "first edited");
    ui.Frame(draw);
    window.Editor().InsertText("lost");
    ASSERT_TRUE(ui.ClickText("キャンセル", draw));
    EXPECT_EQ(window.Target(), nullptr);
    EXPECT_EQ(AsScript(second->GetScript())->text, "second");
    EXPECT_EQ(AsScript(first->GetScript())->text, "first edited");

    // OK on a script left as it was, final line feed and all, changes and
    // records nothing.
    const std::size_t groups = document->Undo().GetGroupCount();
    ScriptOf(*second, "second\n");
    window.OpenScriptEditor(second->GetScript(), document.get());
    ui.Frames(3, draw);
    ASSERT_TRUE(ui.ClickText("編集完了", draw));
    EXPECT_EQ(AsScript(second->GetScript())->text, "second\n");
    EXPECT_EQ(document->Undo().GetGroupCount(), groups);

    // OK stores the text with no final line feed, as one undo group.
    window.OpenScriptEditor(first->GetScript(), document.get());
    ui.Frames(3, draw);
    window.Editor().SetCursorPosition({0, 0});
    window.Editor().InsertText("#");
    ASSERT_TRUE(ui.ClickText("編集完了", draw));
    EXPECT_EQ(window.Target(), nullptr);
    EXPECT_EQ(AsScript(first->GetScript())->text, "#first edited");
    EXPECT_TRUE(document->Undo().IsModified());
    document->Undo().Undo();
    EXPECT_EQ(AsScript(first->GetScript())->text, "first edited");
}

// OK compiles the text first. A text Python cannot compile is stored all
// the same; the window stays open with the error's line marked and the
// error shown; OK again on that text closes, a mended text closes at once.
TEST_F(ScriptEditorTest, OkShowsACompileErrorAtItsLineAndStoresTheTextAnyway)
{
    ImGuiHarness ui(1280, 800);
    ASSERT_TRUE(ui.UseProgramWidgets(14));
    CKZRData* ats = NamedAts(12, "P1");
    ScriptOf(*ats, "x = 1\n");
    window.OpenScriptEditor(ats->GetScript(), document.get());
    ui.Frames(3, draw);
    window.Editor().SetCursorPosition({0, 5});
    window.Editor().InsertText("\n\n\n\ny = 2\nz = = 3");
    ASSERT_TRUE(ui.ClickText("編集完了", draw));
    EXPECT_EQ(AsScript(ats->GetScript())->text, "x = 1\n\n\n\ny = 2\nz = = 3");
    EXPECT_TRUE(document->Undo().IsModified());
    EXPECT_EQ(window.Target(), ats->GetScript());
    ASSERT_TRUE(window.SyntaxError());
    EXPECT_EQ(window.SyntaxError()->line, 6);
    EXPECT_EQ(window.Editor().GetErrorMarkers().count(6), 1u);
    EXPECT_EQ(window.Editor().GetCursorPosition().line, 5);
    ui.Frame(draw);
    EXPECT_TRUE(ui.FindText("構文エラー6行目:invalidsyntax")) << ui.DrawnText();

    // The error line names the button too: the button is the last "編集完了".
    const auto pressOk = [&] {
        const std::vector<ImGuiHarness::Rect> found = ui.FindAllText("編集完了");
        ASSERT_FALSE(found.empty());
        ui.Click(found.back().Center(), draw);
    };
    pressOk();
    EXPECT_EQ(window.Target(), nullptr);
    EXPECT_EQ(AsScript(ats->GetScript())->text, "x = 1\n\n\n\ny = 2\nz = = 3");

    window.OpenScriptEditor(ats->GetScript(), document.get());
    ui.Frames(3, draw);
    EXPECT_TRUE(window.Editor().GetErrorMarkers().empty());
    ASSERT_TRUE(ui.ClickText("編集完了", draw));
    ASSERT_NE(window.Target(), nullptr);
    window.Editor().SetText("x = 1\n\n\n\ny = 2\nz = 3");
    ui.Frame(draw);
    pressOk();
    EXPECT_EQ(window.Target(), nullptr);
    EXPECT_EQ(AsScript(ats->GetScript())->text, "x = 1\n\n\n\ny = 2\nz = 3");
}

// A text the user writes in the editor is the user's own, whoever wrote the
// script before; undoing the edit brings the other text back with the state
// it had.
TEST_F(ScriptEditorTest, ATextWrittenHereIsTheUsersOwnAndUndoGivesTheOldStateBack)
{
    ImGuiHarness ui(1280, 800);
    ASSERT_TRUE(ui.UseProgramWidgets(14));
    CKZRData* first = NamedAts(12, "P1");
    CKZRData* second = NamedAts(13, "P2");
    ScriptOf(*first, "from elsewhere");
    ScriptOf(*second, "also from elsewhere");
    AsScript(first->GetScript())->trust = ScriptTrust::kRefused;
    AsScript(second->GetScript())->trust = ScriptTrust::kFromFile;
    window.OpenScriptEditor(first->GetScript(), document.get());
    ui.Frames(3, draw);
    window.Editor().SetCursorPosition({0, 0});
    window.Editor().InsertText("# mine\n");
    window.SwitchOwner(IndexOf("+ [13]"));
    EXPECT_EQ(AsScript(first->GetScript())->trust, ScriptTrust::kOwn);
    // Looked at, left as it was: still the other author's.
    ASSERT_TRUE(ui.ClickText("キャンセル", draw));
    EXPECT_EQ(AsScript(second->GetScript())->trust, ScriptTrust::kFromFile);
    document->Undo().Undo();
    EXPECT_EQ(AsScript(first->GetScript())->text, "from elsewhere");
    EXPECT_EQ(AsScript(first->GetScript())->trust, ScriptTrust::kRefused);
}
