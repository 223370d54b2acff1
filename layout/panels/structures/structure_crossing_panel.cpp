// The property panel of CKZRStructureCrossingQJ (Dear ImGui).
#include "layout/objects/structures/structure_crossing.h"

#include <cstring>

#include <imgui.h>

#include "core/base/text.h"
#include "layout/objects/base/services/object_panel_services.h"

namespace {

// The panel's edit buffer: 47 units of up to 3 UTF-8 bytes each fit.
constexpr std::size_t kTagEditBytes = 520;

} // namespace

void CKZRStructureCrossingQJ::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    char tagBuffer[kTagEditBytes];
    EncodeUtf8(tagBuffer, static_cast<int>(sizeof(tagBuffer)), GetGroupTag().c_str());
    if (ui.OwnedInputText(this, "踏切グループTAG", tagBuffer, sizeof(tagBuffer))) {
        std::u16string text;
        Utf8ToWString(text, std::string(tagBuffer));
        EditGroupTag(text);
    }
    ImGui::PopItemWidth();
    ImGui::Separator();
    double radius = soundRadius;
    if (ui.OwnedInputDouble(this, "サウンド半径(mm)###CRSS_RAD", &radius, 0.1, 1.0, "%.6f",
                            ImGuiInputTextFlags_EnterReturnsTrue))
        EditRadius(radius);
    ImGui::Separator();
    ImGui::TextUnformatted("ユーザー定義警報音");
    // The picker over the layout's sound resources (class 3) and the typed id
    // write the id directly, without an undo step.
    std::int32_t picked = soundResourceId;
    if (ui.SelectLayoutResource(document, picked, 3))
        soundResourceId = picked;
    int resource = soundResourceId;
    if (ui.OwnedInputInt(this, "音源リソースID###crswaveres", &resource, 1, 100, ImGuiInputTextFlags_EnterReturnsTrue))
        soundResourceId = resource;
}
