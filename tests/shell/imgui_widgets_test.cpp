// The ImGui widget helpers in a headless context: the Japanese glyph ranges
// and fonts, hue buttons, the disabled scope, the fields that take a typed
// value once they are left, the owner-bound widgets (an edit begun for one
// object never lands on another) and the gesture rule (a drag over many
// frames is one gesture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "shell/imgui_widgets.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Plays user input against the widget helpers and checks which values they accept and when. A test
// with a window builds an ImGuiHarness first and hands it a draw function that runs once per
// frame; mouse and key calls take that function too, since ImGui reacts to input while widgets are
// being drawn. The first frames must be drawn before a label can be located and clicked. The
// record of which object owns an open edit outlives a single test, so it is cleared before and
// after each one.
class ImGuiWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ClearWidgetOwners(); }
    void TearDown() override { ClearWidgetOwners(); }
};

TEST_F(ImGuiWidgetsTest, GlyphRangesAreTheShiftJisRepertoire)
{
    // ImGui's format for glyph ranges: first and last character of a range in turn, ended by a
    // zero.
    const ImWchar* r = GetJapaneseGlyphRanges();
    const int pairs = GetJapaneseGlyphRangePairCount();
    EXPECT_EQ(pairs, 4126);
    std::set<unsigned> chars;
    unsigned previousLast = 0;
    for (int i = 0; i < pairs; ++i) {
        const unsigned first = r[2 * i], last = r[2 * i + 1];
        ASSERT_LE(first, last);
        // After 0x20-0x7E the next range may start at 0x80 or later; 0x7F would touch it and
        // belong in the same pair. The first pair has no predecessor to compare with.
        if (i > 0) {
            ASSERT_GT(first, previousLast + 1) << "pairs must be sorted, apart and not touching";
        }
        // The counter is wider than 16 bits on purpose: the last range ends at 0xFFFF, and a
        // 16-bit counter would wrap to 0 there and never leave the loop.
        for (unsigned c = first; c <= last; ++c)
            chars.insert(c);
        previousLast = last;
    }
    // The terminator sits right after the 4126 pairs, at index 8252.
    EXPECT_EQ(r[2 * pairs], 0);
    // As the ranges are known not to overlap by now, this is also the sum of their lengths.
    EXPECT_EQ(chars.size(), 7037u);
    const unsigned firstPairs[][2] = {{0x20, 0x7E}, {0xA2, 0xA3}, {0xA7, 0xA8}, {0xAC, 0xAC}, {0xB0, 0xB1},
                                      {0xB4, 0xB4}, {0xB6, 0xB6}, {0xD7, 0xD7}, {0xF7, 0xF7}, {0x391, 0x3A1}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r[2 * i], firstPairs[i][0]);
        EXPECT_EQ(r[2 * i + 1], firstPairs[i][1]);
    }
    const unsigned lastPairs[][2] = {
        {0xFF3D, 0xFF5D}, {0xFF61, 0xFF9F}, {0xFFE3, 0xFFE3}, {0xFFE5, 0xFFE5}, {0xFFFF, 0xFFFF}};
    for (int i = 0; i < 5; ++i) {
        // Counted from the end: with 4126 pairs, these are pairs 4121 to 4125.
        EXPECT_EQ(r[2 * (pairs - 5 + i)], lastPairs[i][0]);
        EXPECT_EQ(r[2 * (pairs - 5 + i) + 1], lastPairs[i][1]);
    }
    // The backslash comes in through the first range, 0x20-0x7E, while its full-width form 0xFF3C
    // falls just short of the range starting at 0xFF3D.
    EXPECT_TRUE(chars.count(0x5C));
    EXPECT_TRUE(chars.count(0xFFFF));
    EXPECT_FALSE(chars.count(0xFF3C));
    EXPECT_TRUE(chars.count(0x5730)); // a level-1 kanji
    EXPECT_TRUE(chars.count(0x30C7)); // katakana
}

TEST_F(ImGuiWidgetsTest, JapaneseTextShapesWithTheCjkFont)
{
    ASSERT_FALSE(FindGuiFontFile(false).empty()) << "scripts/install-deps.sh installs the CJK fonts";
    ImGuiHarness ui(640, 480);
    // Set before the fonts are loaded, and put back to 0 at the end because the setting is not
    // tied to this harness.
    SetGuiFontSizeForTesting(16);
    ASSERT_TRUE(LoadGuiFonts(false, 96.0f));
    EXPECT_FLOAT_EQ(GetGuiScale(), 1.0f);
    const char* text = "地下ライトを有効にする";
    ui.Frames(2, [&] {
        ImGui::Begin("fonts");
        ImGui::TextUnformatted(text);
        // The push must be matched by a pop before the window ends, or later text would stay in
        // the second font.
        PushMonoFont();
        ImGui::TextUnformatted("データ名");
        PopMonoFont();
        ImGui::End();
    });
    // Every character has a real glyph in both fonts: none fell back to '?'.
    for (ImWchar c : {0x5730, 0x4E0B, 0x30E9, 0x30A4, 0x30C8, 0x6709, 0x52B9, 0x30C7, 0x540D})
        EXPECT_TRUE(ui.AtlasHasGlyph(c)) << std::hex << c;
    ASSERT_EQ(ui.IO().Fonts->Fonts.Size, 2);
    // The plain lookup would hand back the fallback glyph for a missing character; this one gives
    // null, so a gap in either font is noticed.
    for (ImFont* font : ui.IO().Fonts->Fonts)
        EXPECT_NE(font->FindGlyphNoFallback(0x5730), nullptr);
    EXPECT_NE(ui.IO().Fonts->Fonts[1]->FindGlyphNoFallback(0x30C7), nullptr);
    EXPECT_EQ(ui.IO().FontDefault, ui.IO().Fonts->Fonts[0]);
    const auto drawn = ui.FindText(text);
    ASSERT_TRUE(drawn.has_value()) << ui.DrawnText();
    // Eleven characters wider than 100 pixels together means more than 9 pixels each on average,
    // which rules out collapsed glyphs.
    EXPECT_GT(drawn->max.x - drawn->min.x, 100.0f);
    EXPECT_TRUE(ui.FindText("データ名").has_value());
    SetGuiFontSizeForTesting(0);
}

TEST_F(ImGuiWidgetsTest, HueButtonColoursAndDisabledScope)
{
    ImGuiHarness ui(400, 300);
    int pressed = 0, pressedDisabled = 0;
    bool disabled = true;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("buttons");
        if (HueButton("Cyan", 0.5f))
            ++pressed;
        // Push and pop get the same flag, so it may change between frames but not between these
        // two calls.
        PushDisabled(disabled);
        if (HueButton("Inert", 0.0f))
            ++pressedDisabled;
        PopDisabled(disabled);
        ImGui::End();
    };
    ui.Frames(2, draw);
    // Looks for the exact packed colour among the vertices of the first draw list, which is enough
    // with a single window.
    auto hasColour = [&](ImU32 colour) {
        const ImDrawList* list = ui.DrawData()->CmdLists[0];
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == colour)
                return true;
        }
        return false;
    };
    // Hue 0.5 at saturation and value 0.6 is about (0.24, 0.6, 0.6). The other button has hue 0, a
    // red, and cannot be taken for it.
    EXPECT_TRUE(hasColour(ImColor::HSV(0.5f, 0.6f, 0.6f)));
    const ImVec2 cyan = ui.FindText("Cyan")->Center();
    // Moving the mouse changes no colour by itself: the button finds out that it is hovered in the
    // frame that follows.
    ui.MoveMouse(cyan);
    ui.Frame(draw);
    EXPECT_TRUE(hasColour(ImColor::HSV(0.5f, 0.7f, 0.7f))) << "hovered: more saturated and brighter";
    ui.Click(cyan, draw);
    EXPECT_EQ(pressed, 1);
    ui.Click(ui.FindText("Inert")->Center(), draw);
    EXPECT_EQ(pressedDisabled, 0);
    // The same click on the same button now counts, which shows that the zero before came from the
    // disabled scope and not from a click that missed.
    disabled = false;
    ui.Click(ui.FindText("Inert")->Center(), draw);
    EXPECT_EQ(pressedDisabled, 1);
}

// Every kind of field whose typed value counts once it is left, plain and
// owner-bound, left every way: Return, Tab, a click elsewhere, and a click
// on the button of the window's command, which already sees the value.
// While typing nothing is taken; Esc takes the typed value back.
TEST_F(ImGuiWidgetsTest, TypedValueCountsHoweverTheFieldIsLeft)
{
    ImGuiHarness ui(700, 520);
    // Only the address matters: it tells the owned widgets which object an edit belongs to.
    int owner = 0;
    int plainInt = 0, ownedInt = 0;
    float plainFloat = 0, ownedFloat = 0;
    double plainDouble = 0, ownedDouble = 0;
    float plainVector[3] = {}, ownedVector[3] = {};
    char plainText[32] = "", ownedText[32] = "";
    const ImGuiInputTextFlags onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    // Reduces a field to a draw call and a number, so one loop can test them all. Vectors are read
    // through their first component and texts through atof.
    struct Kind {
        const char* label;
        std::function<void()> draw;
        std::function<double()> value;
    };
    const Kind kinds[] = {
        {"alpha", [&] { InputIntOnLeave("alpha", &plainInt); }, [&] { return double(plainInt); }},
        {"bravo", [&] { InputFloatOnLeave("bravo", &plainFloat); }, [&] { return double(plainFloat); }},
        {"charlie", [&] { InputDoubleOnLeave("charlie", &plainDouble, 1.0, 10.0); }, [&] { return plainDouble; }},
        {"delta", [&] { InputFloat3OnLeave("delta", plainVector); }, [&] { return double(plainVector[0]); }},
        {"echo", [&] { InputTextOnLeave("echo", plainText, sizeof plainText); }, [&] { return std::atof(plainText); }},
        {"foxtrot", [&] { OwnedInputInt(&owner, "foxtrot", &ownedInt, 1, 100, onEnter); },
         [&] { return double(ownedInt); }},
        {"golf", [&] { OwnedInputFloat(&owner, "golf", &ownedFloat, 0.0f, 0.0f, "%.3f", onEnter); },
         [&] { return double(ownedFloat); }},
        {"hotel", [&] { OwnedInputDouble(&owner, "hotel", &ownedDouble, 1.0, 10.0, "%.6f", onEnter); },
         [&] { return ownedDouble; }},
        {"india", [&] { OwnedInputFloat3(&owner, "india", ownedVector, "%.3f", onEnter); },
         [&] { return double(ownedVector[0]); }},
        {"juliet", [&] { OwnedInputText(&owner, "juliet", ownedText, sizeof ownedText); },
         [&] { return std::atof(ownedText); }},
    };
    const Kind* current = &kinds[0];
    // -1 is typed by none of the ways, so it means that the button has not run.
    double commandSaw = -1.0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 520));
        ImGui::Begin("fields");
        ImGui::PushItemWidth(300.0f);
        for (const Kind& kind : kinds)
            kind.draw();
        ImGui::PopItemWidth();
        // The button is drawn after the fields and reads the value at once. A field that stored
        // its value a frame late would give the command the old number.
        if (ImGui::Button("run"))
            commandSaw = current->value();
        ImGui::End();
    };
    ui.Frames(2, draw);
    // Clicks into the field and selects its contents with Ctrl+A, so that the new text replaces
    // the old instead of joining it. The field is still active afterwards; leaving it is up to the
    // caller.
    const auto type = [&](const char* label, const char* text) {
        ui.Click(ui.LineStart(label), draw);
        ui.SetModifiers(true, false, false);
        ui.PressKey('A', draw);
        ui.SetModifiers(false, false, false);
        ui.AddText(text);
        ui.Frame(draw);
    };
    struct Way {
        const char* what;
        const char* typed;
        std::function<void()> leave;
    };
    // Each way types a number of its own, so a value left over from the way before cannot pass for
    // success. Small whole numbers are exact in float and double, which allows comparing them with
    // ==.
    const Way ways[] = {
        {"Return", "11", [&] { ui.PressKey(ImGuiHarness::kKeyEnter, draw); }},
        {"Tab", "12", [&] { ui.PressKey(ImGuiHarness::kKeyTab, draw); }},
        {"a click elsewhere", "13", [&] { ui.Click(ImVec2(650, 500), draw); }},
        {"the command's button", "14", [&] { ASSERT_TRUE(ui.ClickText("run", draw)); }},
    };
    for (const Kind& kind : kinds) {
        current = &kind;
        for (const Way& way : ways) {
            // Compares addresses, which works because the loop variable is a reference into the
            // array and not a copy.
            const bool command = &way == &ways[3];
            SCOPED_TRACE(std::string(kind.label) + ", " + way.what);
            type(kind.label, way.typed);
            EXPECT_NE(kind.value(), std::atof(way.typed)) << "taken while typing";
            commandSaw = -1.0;
            way.leave();
            // Time for a field to notice that it is no longer active, since some of the ways are
            // seen a frame after the input.
            ui.Frames(2, draw);
            EXPECT_EQ(kind.value(), std::atof(way.typed));
            if (command) {
                EXPECT_EQ(commandSaw, std::atof(way.typed)) << "the command ran before the value counted";
            }
        }
        SCOPED_TRACE(std::string(kind.label) + ", Esc");
        type(kind.label, "99");
        ui.PressKey(ImGuiHarness::kKeyEscape, draw);
        ui.Frames(2, draw);
        // 14 is what the last way left in the field; the 99 typed since must be gone.
        EXPECT_EQ(kind.value(), 14.0);
    }
}

// Two objects shown one after the other under one label: a value typed for
// the first is never applied to the second.
TEST_F(ImGuiWidgetsTest, EditBegunForOneOwnerNeverLandsOnAnother)
{
    ImGuiHarness ui(400, 300);
    int ownerA = 0, ownerB = 0;
    // Switches the panel from one object to the other between frames, as a change of selection
    // would.
    const void* shown = &ownerA;
    double valueA = 1.0, valueB = 2.0;
    int appliedA = 0, appliedB = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("panel");
        // The edit works on a copy, and the object behind it is written only when the widget
        // reports a change. The counters show which object was written.
        double& value = shown == &ownerA ? valueA : valueB;
        double copy = value;
        // ImGui makes the id from the part starting at ###, so both objects share one widget. By
        // id alone, text typed for the first would still be in the field when the second is shown;
        // the owner passed in tells them apart.
        if (OwnedInputDouble(shown, "x###obj_x", &copy, 1.0, 10.0, "%.6f", ImGuiInputTextFlags_EnterReturnsTrue)) {
            value = copy;
            ++(shown == &ownerA ? appliedA : appliedB);
        }
        ImGui::End();
    };
    ui.Frames(2, draw);
    const ImVec2 field = ui.LineStart("x");
    // Typed and confirmed for A.
    ui.TypeInto(field, "5", draw);
    EXPECT_EQ(appliedA, 1);
    EXPECT_DOUBLE_EQ(valueA, 5.0);
    // Typed for A, then the panel shows B before Enter.
    ui.Click(field, draw);
    ui.SetModifiers(true, false, false);
    ui.PressKey('A', draw);
    ui.SetModifiers(false, false, false);
    ui.AddText("9");
    ui.Frame(draw);
    // The edit is open but not confirmed, and the record names the object it was begun for.
    EXPECT_EQ(GetWidgetOwner("x###obj_x"), &ownerA);
    shown = &ownerB;
    // This frame already shows the other object, so the edit must end here, before Enter arrives.
    ui.Frame(draw);
    ui.PressKey(ImGuiHarness::kKeyEnter, draw);
    // The 9 is dropped altogether: the second object keeps 2, the first keeps the 5 confirmed
    // earlier, and no owner remains on record.
    EXPECT_EQ(appliedB, 0);
    EXPECT_DOUBLE_EQ(valueB, 2.0);
    EXPECT_DOUBLE_EQ(valueA, 5.0);
    EXPECT_EQ(GetWidgetOwner("x###obj_x"), nullptr);
    // B can then be edited on its own.
    ui.TypeInto(field, "7", draw);
    EXPECT_EQ(appliedB, 1);
    EXPECT_DOUBLE_EQ(valueB, 7.0);
}

// A number too large for its type is refused: the field keeps its value and reports no change.
TEST_F(ImGuiWidgetsTest, TypedNumbersThatAreNotFiniteAreRefused)
{
    ImGuiHarness ui(400, 300);
    int owner = 0;
    double value = 1.5;
    float single = 2.5f;
    int applied = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("panel");
        const ImGuiInputTextFlags onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
        // A true result adds one, so the counter sums the accepted changes of both fields over all
        // frames.
        applied += OwnedInputDouble(&owner, "x###nf_x", &value, 0, 0, "%.6f", onEnter);
        applied += OwnedInputFloat(&owner, "f###nf_f", &single, 0, 0, "%.3f", onEnter);
        ImGui::End();
    };
    ui.Frames(2, draw);
    // 1e999 is beyond even the range of a double, so as a number it could become nothing but an
    // infinity, with either sign.
    for (const char* typed : {"1e999", "-1e999"}) {
        SCOPED_TRACE(typed);
        ui.TypeInto(ui.LineStart("x"), typed, draw);
        ui.TypeInto(ui.LineStart("f"), typed, draw);
    }
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(single, 2.5f);
    // A finite number still goes through.
    ui.TypeInto(ui.LineStart("x"), "4", draw);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(value, 4.0);
}

// Two panels in one frame with the same label (two windows): while the
// first is edited, the second's widget stays out and the first keeps its
// edit.
TEST_F(ImGuiWidgetsTest, SecondPanelWithTheSameLabelLeavesTheFirstEdit)
{
    ImGuiHarness ui(600, 400);
    int ownerA = 0, ownerB = 0;
    double valueA = 1.0, valueB = 2.0;
    int appliedA = 0, appliedB = 0;
    auto draw = [&] {
        // The windows span x 0 to 280 and 300 to 580, so they do not overlap and both are drawn in
        // full.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(280, 100));
        ImGui::Begin("first");
        if (OwnedInputDouble(&ownerA, "y###obj_y", &valueA, 0, 0, "%.6f", ImGuiInputTextFlags_EnterReturnsTrue))
            ++appliedA;
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(300, 0));
        ImGui::SetNextWindowSize(ImVec2(280, 100));
        ImGui::Begin("second");
        // ImGui's own ids differ between windows, but the owner is looked up by label, and the
        // labels are equal. Drawn while the first field is being edited, this call must not take
        // over the record.
        if (OwnedInputDouble(&ownerB, "y###obj_y", &valueB, 0, 0, "%.6f", ImGuiInputTextFlags_EnterReturnsTrue))
            ++appliedB;
        ImGui::End();
    };
    ui.Frames(2, draw);
    ui.TypeInto(ui.LineStart("y"), "4", draw);
    EXPECT_EQ(appliedA, 1);
    EXPECT_DOUBLE_EQ(valueA, 4.0);
    EXPECT_EQ(appliedB, 0);
    EXPECT_DOUBLE_EQ(valueB, 2.0);
}

TEST_F(ImGuiWidgetsTest, DragOverThirtyFramesIsOneGesture)
{
    ImGuiHarness ui(600, 400);
    int owner = 0;
    float colour[3] = {0.2f, 0.2f, 0.2f};
    // One counts the frames in which the colour changed, the other the gestures those changes
    // belong to. Something that should happen once per drag, such as an undo step, would follow
    // the second.
    int changes = 0, gestures = 0;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 200));
        ImGui::Begin("colour");
        if (OwnedColorEdit3(&owner, "colour###c", colour)) {
            ++changes;
            // Asked right after the widget reports a change, while the answer still refers to that
            // change.
            gestures += IsFirstChangeOfGesture() ? 1 : 0;
        }
        ImGui::End();
    };
    ui.Frames(2, draw);
    // The text ImGui puts in front of the red value; its centre lies on the field that is dragged.
    const auto red = ui.FindText("R:");
    ASSERT_TRUE(red.has_value()) << ui.DrawnText();
    ui.DragBy(red->Center(), ImVec2(60, 0), 30, draw);
    // 60 pixels over 30 frames is 2 per frame. Not all frames need bring a change, as ImGui
    // ignores the start of a drag until it passes a small threshold.
    EXPECT_GE(changes, 20);
    EXPECT_EQ(gestures, 1);
    EXPECT_GT(colour[0], 0.2f);
    // A second drag of the same field is a gesture of its own.
    ui.DragBy(red->Center(), ImVec2(-30, 0), 10, draw);
    // Releasing the mouse ended the first gesture, so the count goes up by exactly one, however
    // many frames the second drag changes.
    EXPECT_EQ(gestures, 2);
}

} // namespace
