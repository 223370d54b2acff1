// The overhead wire's panels: its two ends with their first offsets, and
// its type.
#include <imgui.h>

#include "layout/document/core/document.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/services/object_panel_services.h"

void CKasen::DrawPanel()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(160.0f * ui.GetGuiScale());
    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    // A taken value that differs is stored in one kind-5 group.
    auto store = [&](auto apply) {
        CUndoGroupScope group(History(), 5);
        PushUndoParam();
        apply();
    };
    static const char* const kEndLabels[2][3] = {{"x0###kasen_x0pos", "y0###kasen_y0pos", "z0###kasen_z0pos"},
                                                 {"x1###kasen_x1pos", "y1###kasen_y1pos", "z1###kasen_z1pos"}};
    for (int which = 0; which < 2; ++which) {
        double v[3] = {m_ends[which].x, m_ends[which].y, m_ends[which].z};
        bool taken = false;
        for (int i = 0; i < 3; ++i)
            taken |= ui.OwnedInputDouble(this, kEndLabels[which][i], &v[i], 0.1, 1.0, "%.6f", onEnter);
        if (taken && (v[0] != m_ends[which].x || v[1] != m_ends[which].y || v[2] != m_ends[which].z))
            store([&] { m_ends[which] = Vec3d{v[0], v[1], v[2]}; });
        KasenOffsetList& list = m_offsets[which];
        if (list.size() != 1)
            continue;
        float offset = list.front();
        // The offset at A is taken at each change, the one at B on Enter.
        const bool changed = which == 0
                                 ? ui.OwnedInputFloat(this, "offset0###kasen_of0pos", &offset, 0.1f, 1.0f, "%.3f", 0)
                                 : ui.OwnedInputFloat(this, "offset1###kasen_off1", &offset, 0.1f, 1.0f, "%.3f",
                                                      onEnter);
        if (!changed || offset == list.front())
            continue;
        // Typing into the field that takes each change is one step, not
        // one per key.
        if (which == 1 || ui.IsFirstChangeOfGesture())
            store([&] { list.front() = offset; });
        else
            list.front() = offset;
    }
    ImGui::PopItemWidth();
}

void CKasen::DrawTypePanel()
{
    int chosen = m_type >= 0 && m_type < kKasenTypeCount ? m_type : 0;
    if (ImGui::Combo("架線タイプ###kasentp", &chosen, kKasenTypeNamesUtf8, kKasenTypeCount))
        SetType(chosen);
}
