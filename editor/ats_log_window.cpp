// The "ATS LOG" window of the editor: the document's ATS log in a table of
// eight columns (only the visible rows are drawn), a row's target shown in
// the plan when the row is clicked, the export and the close button.
#include <imgui.h>

#include <cfloat>
#include <cstdio>

#include "layout/objects/base/ats/ats_log.h"
#include "shell/imgui_widgets.h"

namespace {

struct Column {
    const char* name;
    float width;
};
constexpr Column kColumns[] = {{"LOGID", 80.0f},          {"TARGET", 120.0f},       {"ATS", 80.0f},
                               {"ENTRY TIME(s)", 100.0f}, {"EXEC TIME(s)", 100.0f}, {"COMMAND", 220.0f},
                               {"PARAMETERS", 160.0f},    {"STATUS", 400.0f}};

} // namespace

void ATSLog::DrawWindow(const std::function<void(std::int32_t)>& showObject)
{
    if (!windowOpen)
        return;
    ImGui::SetNextWindowSizeConstraints(ImVec2(480.0f, 240.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::Begin("ATS LOG###ATSLOGDLG")) {
        selectedRow = -1;
        ImGui::End();
        return;
    }
    const int count = static_cast<int>(m_entries.size());
    if (selectedRow >= count)
        selectedRow = -1;
    int clicked = -1;
    const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("##ATSLOGScrollingRegion", ImVec2(0.0f, -footer), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::Separator();
    // The table keeps its columns' widths; the scrolling region around it
    // scrolls both ways.
    float width = 0.0f;
    for (const Column& column : kColumns)
        width += column.width + 2.0f * ImGui::GetStyle().CellPadding.x + 1.0f;
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("atslog items", 8, flags, ImVec2(width, 0.0f))) {
        for (const Column& column : kColumns)
            ImGui::TableSetupColumn(column.name, ImGuiTableColumnFlags_WidthFixed, column.width);
        ImGui::TableHeadersRow();
        ImGuiListClipper clipper;
        clipper.Begin(count);
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const ATSLogEntry& e = m_entries[static_cast<std::size_t>(row)];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char label[48];
                std::snprintf(label, sizeof label, "%06d###atslogid%06d", row + 1, row + 1);
                if (ImGui::Selectable(label, selectedRow == row, ImGuiSelectableFlags_SpanAllColumns)) {
                    selectedRow = row;
                    clicked = row;
                }
                ImGui::TableNextColumn();
                ImGui::Text("[%d] %s", e.targetId, e.targetName.c_str());
                ImGui::TableNextColumn();
                ImGui::Text("ATS [%d]", e.atsId);
                ImGui::TableNextColumn();
                ImGui::Text("%5.4f", e.entryTime / 1000.0);
                ImGui::TableNextColumn();
                ImGui::Text("%5.4f", e.execTime / 1000.0);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(e.command.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(e.params.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(e.status.c_str());
            }
        }
        ImGui::EndTable();
    }
    ImGui::Separator();
    ImGui::EndChild();
    // The plan goes to the row's object once per click, so that the user can
    // scroll the plan away while the row stays selected.
    if (clicked >= 0 && showObject)
        showObject(m_entries[static_cast<std::size_t>(clicked)].targetId);
    if (ImGui::Button("EXPORT Log File ... ###ATSLOG_export"))
        Export();
    ImGui::SameLine();
    if (HueButton("Close###ATSLOG_close", 0.0f))
        windowOpen = false;
    ImGui::End();
}
