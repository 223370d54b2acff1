// The resource manager, the edit popup and the picker.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/text.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/services/object_panel_services.h"

namespace {
// Draws the resource manager as a modal popup, with an edit popup nested in it, and a separate
// picker that other panels can call. The manager remembers its selection as a row, for the
// highlight, and an id, by which the resource is looked up again each frame instead of keeping a
// pointer. The edit button fills m_editName before the edit popup opens, and the popup then types
// into that buffer. The picker copies ids and labels when it is opened and works on that copy
// until it closes.
void* MainWindowHandle()
{
    return CAppBase::MainWindowHandle();
}
} // namespace

void COptionResourceList::ResourceWindow()
{
    if (ImGui::Button("リソースの管理###OPRES_DLMNG_OPEN")) {
        ImGui::OpenPopup("リソース管理###OPRES_DLMNG");
        // Row -1 and id 0 stand for no selection, so each opening starts without one.
        m_selectedRow = -1;
        m_selectedId = 0;
    }
    if (!ImGui::BeginPopupModal("リソース管理###OPRES_DLMNG", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // Repeated each frame while the popup is up. The popup has no open flag and so no close cross;
    // the button at its end enables the main window again, and another way of closing it must do
    // the same.
    ObjectPanelServices().EnableMainWin(false);
    ImGui::TextUnformatted("リソースの追加/削除/編集を行います");
    ImGui::BeginChild("Resource###OPRESLST", ImVec2(640, 300), true);
    int row = 0;
    for (COptionResource* item = GetFirst(); item; item = item->Next(), ++row) {
        // The row number as id keeps entries with equal labels apart.
        ImGui::PushID(row);
        if (ImGui::Selectable(item->label.c_str(), row == m_selectedRow)) {
            m_selectedRow = row;
            m_selectedId = item->id;
        }
        ImGui::PopID();
    }
    if (row == 0)
        ImGui::TextUnformatted("リソース未登録");
    // ImGui wants EndChild whatever BeginChild returned, unlike EndPopup, which may follow only a
    // begin that returned true.
    ImGui::EndChild();
    if (ImGui::Button("リソース追加###OPRES_MN_ADD"))
        ImportResource(0, MainWindowHandle());
    // The button is the first operand, so it is drawn even with nothing selected; the lookup runs
    // only after a press.
    if (ImGui::Button("選択リソースの編集###OPRES_MN_EDIT") && m_selectedRow >= 0 && FindById(m_selectedId)) {
        const std::string& name = FindById(m_selectedId)->nameUtf8;
        std::snprintf(m_editName, sizeof m_editName, "%s", name.c_str());
        ImGui::OpenPopup("リソース編集###OPRES_DLGED");
    }
    // Begun inside the manager's popup and in the same id scope as the OpenPopup above, since
    // ImGui finds a popup by its id there. A failed lookup gives null, which EditPopup accepts.
    if (m_selectedRow >= 0)
        EditPopup(FindById(m_selectedId));
    if (ImGui::Button("選択リソースの削除###OPRES_MN_DEL") && m_selectedRow >= 0) {
        DeleteById(m_selectedId);
        // The id no longer names a resource, so the selection is cleared with it.
        m_selectedRow = -1;
        m_selectedId = 0;
    }
    if (ImGui::Button("リソース管理を閉じる###OPRES_MN_CLS")) {
        ObjectPanelServices().EnableMainWin(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void COptionResourceList::EditPopup(COptionResource* item)
{
    if (!item || !ImGui::BeginPopupModal("リソース編集###OPRES_DLGED", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted("リソース名");
    // Each reported change renames the resource at once; there is no separate confirm step.
    if (ObjectPanelServices().OwnedInputText(item, "###OPRS_DLED_NAME", m_editName, sizeof m_editName)) {
        std::u16string name;
        Utf8ToWString(name, m_editName);
        item->SetName(name);
    }
    ImGui::Text("データの種類：%s", ResourceKindName(item->kind));
    ImGui::Text("データサイズ：%d Bytes", static_cast<int>(item->data.size()));
    if (item->kind == kResourceBmp || item->kind == kResourcePng || item->kind == kResourceJpeg) {
        ImGui::Text("画像サイズ：%d x %d", item->width, item->height);
        ImGui::Text("ピクセル：%d bit", item->bitsPerPixel);
    } else if (item->kind == kResourceWave) {
        ImGui::Text("周波数：%d", item->sampleRate);
        ImGui::Text("チャンネル：%d", item->channels);
        ImGui::Text("ビット数：%d", item->bitsPerSample);
    }
    ImGui::Separator();
    // Passing the item's id asks for this resource to be replaced, where the add button passes 0.
    if (ImGui::Button("データを置き換える###OPRES_DLGED_CNG"))
        ImportResource(item->id, MainWindowHandle());
    ImGui::SameLine();
    ImGui::TextUnformatted("同一種類のデータファイルに変更可能");
    if (ImGui::Button("リソース編集を閉じる"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

bool SelectResourcePopup(COptionResourceList& list, std::int32_t& id, std::int32_t resourceClass)
{
    // Static, so the snapshot lasts from the opening click to the closing one. All callers share
    // it; ids and labels run in parallel, and current indexes both.
    static std::vector<std::int32_t> ids;
    static std::vector<std::string> labels;
    static int current = -1;
    if (ImGui::Button("リソースを選択する###OPRES_SELRES")) {
        ids.clear();
        labels.clear();
        current = -1;
        for (COptionResource* item = list.GetFirst(); item; item = item->Next()) {
            // Class 0 lists every resource.
            if (resourceClass != 0 && item->resourceClass != resourceClass)
                continue;
            // Preselects the caller's resource: if the listed ids are 4 and 9 and id is 9, current
            // becomes 1. Without a match it stays -1.
            if (item->id == id)
                current = static_cast<int>(ids.size());
            ids.push_back(item->id);
            labels.push_back(item->label);
        }
        ImGui::OpenPopup("リソース選択###OPRES_DLGSEL");
    }
    ImGui::SetNextWindowSize(ImVec2(480.0f * ObjectPanelServices().GetGuiScale(), 0.0f));
    if (!ImGui::BeginPopupModal("リソース選択###OPRES_DLGSEL"))
        return false;
    bool chosen = false;
    ImGui::TextUnformatted("リソースを選択してください");
    if (ids.empty()) {
        ImGui::TextUnformatted("リソース未登録");
    } else {
        std::vector<const char*> items;
        for (const std::string& label : labels)
            items.push_back(label.c_str());
        // A click on a row already writes id, but the function returns true only after one of the
        // two buttons below.
        if (ImGui::ListBox("リソースリスト\n(単一選択)", &current, items.data(), static_cast<int>(items.size()), 16) &&
            current >= 0 && current < static_cast<int>(ids.size()))
            id = ids[static_cast<std::size_t>(current)];
    }
    if (ImGui::Button("リソースを選択決定する###OPRES_GOSEL")) {
        // The row chosen in the list, whatever the caller passed this frame.
        if (current >= 0 && current < static_cast<int>(ids.size()))
            id = ids[static_cast<std::size_t>(current)];
        chosen = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("選択を解除する###OPRES_REST")) {
        // Clearing counts as a choice too: the caller gets true with id 0.
        id = 0;
        chosen = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return chosen;
}
