/*
 * Draws two modal ImGui popups, one for environment settings and one for the layout size, both
 * driven by flags in a single shared state. Each draw function is meant to run every frame: it
 * opens its popup while the flag is set, disables the main window while the popup shows, and on a
 * closing button enables it again and clears the flag. Size edits stay in the shared state and
 * reach the document only through the set button.
 */
#include "shell/document_popups.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "core/app/app_base.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "shell/imgui_widgets.h"

namespace {

constexpr int kLayoutSideMin = 400;
constexpr int kLayoutSideMax = 100000;

// A number that is zero, negative or past the table's end, or whose entry is empty, yields the
// fallback. The returned pointer belongs to the table entry, so it is for immediate use.
const char* Text(int number, const char* fallback)
{
    if (number > 0 && number < int(UiTextUtf8.size()) && !UiTextUtf8[number].empty())
        return UiTextUtf8[number].c_str();
    return fallback;
}

void EnableToolWindows(bool enable)
{
    if (CAppBase* app = CAppBase::Get())
        app->EnableMainWin(enable);
}

} // namespace

DocumentPopupState& GetDocumentPopupState()
{
    static DocumentPopupState state;
    return state;
}

int ClampLayoutSide(int value)
{
    return std::clamp(value, kLayoutSideMin, kLayoutSideMax);
}

void DrawEnvironmentSettingsPopup(float guiScale)
{
    DocumentPopupState& state = GetDocumentPopupState();
    const char* title = "環境設定";
    // Requested each frame while the flag is set, so a closing button must clear the flag as well
    // as close the popup, or the next frame would open it again.
    if (state.environmentOpen)
        ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    EnableToolWindows(false);
    if (ImGui::TreeNode("環境１###DLGENV1")) {
        ImGui::PushItemWidth(160.0f * guiScale);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("GUIスタイル###DLGENVgui")) {
        ImGui::ShowStyleEditor();
        ImGui::TreePop();
    }
    if (HueButton("環境設定を閉じる", 0.0f)) {
        EnableToolWindows(true);
        ImGui::CloseCurrentPopup();
        state.environmentOpen = false;
    }
    ImGui::EndPopup();
}

bool DrawLayoutSizePopup(CKZRDocument& document, float guiScale)
{
    DocumentPopupState& state = GetDocumentPopupState();
    // The document's size is copied only on request; copying it every frame would overwrite what
    // the user is typing. The cap at INT32_MAX keeps a huge unsigned size from turning negative.
    if (state.layoutSizeReload) {
        state.width = int(std::min<std::uint32_t>(document.GetWidth(), INT32_MAX));
        state.depth = int(std::min<std::uint32_t>(document.GetDepth(), INT32_MAX));
        state.layoutSizeReload = false;
    }
    const char* title = Text(127, "レイアウトサイズ###WD_DLGSZ_TLT");
    if (state.layoutSizeOpen)
        ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    EnableToolWindows(false);
    ImGui::TextUnformatted(Text(128, "現在のレイアウトサイズ"));
    ImGui::Text("%d x %d", int(document.GetWidth()), int(document.GetDepth()));
    ImGui::PushItemWidth(160.0f * guiScale);
    // A reported edit is pulled into range: 250 becomes 400 and 200000 becomes 100000.
    if (InputIntOnLeave(Text(129, "Xサイズ###lay_xsize"), &state.width, 1, 100))
        state.width = ClampLayoutSide(state.width);
    if (InputIntOnLeave(Text(130, "Yサイズ###lay_ysize"), &state.depth, 1, 100))
        state.depth = ClampLayoutSide(state.depth);
    ImGui::PopItemWidth();
    bool set = false;
    if (HueButton(Text(137, "レイアウトサイズを設定する###setlay_size"), 0.0f)) {
        EnableToolWindows(true);
        ImGui::CloseCurrentPopup();
        state.layoutSizeOpen = false;
        // The lower bound of 0 keeps a negative number from wrapping to a huge unsigned size. True
        // is returned only in the frame of this click.
        document.SetLayoutSize(std::uint32_t(std::max(0, state.width)), std::uint32_t(std::max(0, state.depth)));
        set = true;
    }
    if (ImGui::Button(Text(138, "変更しない###setlay_close"))) {
        EnableToolWindows(true);
        ImGui::CloseCurrentPopup();
        state.layoutSizeOpen = false;
    }
    ImGui::EndPopup();
    return set;
}
