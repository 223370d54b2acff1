// The label's panels: its text, colour and landmark flag with its times,
// and its place.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "layout/document/document.h"
#include "layout/document/label.h"
#include "layout/objects/base/object_panel_services.h"
#include "platform/encoding/utf.h"
#include "platform/system/clock.h"

namespace {

// The edit buffer grows with the text, so a long text or one of three-byte
// characters is never cut inside a character.
int ResizeTextBuffer(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// The run-time library's local date text ("Mon Dec 14 09:05:01 2026").
std::string LocalDateText(std::int64_t seconds)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::SystemTime utc = platform::UnixMsToSystemTime(seconds * 1000);
    platform::SystemTime local = utc;
    if (!platform::UtcToLocal(utc, local))
        local = utc;
    if (local.month < 1 || local.month > 12 || local.dayOfWeek > 6)
        return "-";
    char text[128];
    std::snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %u", kDays[local.dayOfWeek], kMonths[local.month - 1],
                  unsigned(local.day), unsigned(local.hour), unsigned(local.minute), unsigned(local.second),
                  unsigned(local.year));
    return text;
}

} // namespace

void CLabel::DrawPanel()
{
    // The text: one undo step per edit of the field (from the first change
    // after it took the focus).
    static const CLabel* s_textEditOwner = nullptr;
    std::string buffer = m_textUtf8;
    buffer.reserve(buffer.size() + 64);
    const bool changed = ImGui::InputTextMultiline("Label Text##labsource", buffer.data(), buffer.capacity() + 1,
                                                   ImVec2(0, 0), ImGuiInputTextFlags_CallbackResize, ResizeTextBuffer,
                                                   &buffer);
    if (ImGui::IsItemActivated())
        s_textEditOwner = nullptr;
    if (changed) {
        buffer.resize(std::strlen(buffer.c_str()));
        if (s_textEditOwner != this) {
            CUndoGroupScope group(History(), 1);
            PushUndoText();
            s_textEditOwner = this;
        }
        SetText(platform::Utf8ToUtf16(buffer).c_str());
    }

    // The colour: a drag over its fields is one gesture, recorded once.
    static const CLabel* s_colourEditOwner = nullptr;
    float colour[4] = {m_colour[0], m_colour[1], m_colour[2], m_colour[3]};
    const bool picked = ImGui::ColorEdit4("Label Color###LBLCOL", colour);
    if (ImGui::IsItemActivated())
        s_colourEditOwner = nullptr;
    if (picked && !std::equal(colour, colour + 4, m_colour)) {
        if (s_colourEditOwner != this) {
            CUndoGroupScope group(History(), 1);
            PushUndoParam();
            s_colourEditOwner = this;
        }
        SetColour(colour);
    }

    bool landmark = m_landmark;
    if (ImGui::Checkbox("Landmark###LBLMRK", &landmark)) {
        m_landmark = landmark;
        // Not undoable, but a change to save.
        if (CUndoHistory* history = History())
            history->MarkModified();
    }
    ImGui::Text("Label ID = [%d]", m_id);
    ImGui::Text("Create %s", LocalDateText(m_created).c_str());
    ImGui::Text("Modify %s", LocalDateText(m_modified).c_str());
}

void CLabel::DrawPositionPanel()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(160.0f * ui.GetGuiScale());
    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    double x = m_position.x, z = m_position.z;
    if (ui.OwnedInputDouble(this, "x###label_xpos", &x, 0.1, 1.0, "%.6f", onEnter) && x != m_position.x)
        MoveBy(Vec3d{x - m_position.x, 0.0, 0.0}, 0.0f, nullptr);
    if (ui.OwnedInputDouble(this, "z###label_zpos", &z, 0.1, 1.0, "%.6f", onEnter) && z != m_position.z)
        MoveBy(Vec3d{0.0, 0.0, z - m_position.z}, 0.0f, nullptr);
    ImGui::PopItemWidth();
}
