// CKZRSYSMotionPath's property panel (Dear ImGui, below the common panel):
// the path's length, its nodes with their handles, and the motion settings.
// Every edit except the display toggle is one undo group.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/base/text.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/panel/panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/system/sys_motion_path.h"

namespace {

constexpr int kOnEnter = ImGuiInputTextFlags_EnterReturnsTrue;
constexpr std::size_t kMaxTargetEntries = 1024;

std::string RowLabel(const char* text, const char* id, int row)
{
    char label[256];
    std::snprintf(label, sizeof label, "%s###%s%d", PanelText(text), id, row);
    return label;
}

bool IsMotionTarget(std::int32_t type)
{
    return type == kTypeStructureCar || type == kTypeSysBell || type == kTypeSysCamera || type == kTypeSysEmitter;
}

// Length and node count.
void DrawInfoSection(CKZRSYSMotionPath& path)
{
    if (ImGui::TreeNode(PanelText("情報###MPATH_INFO"))) {
        std::string text = PanelText("全長 %f mm");
        char number[64];
        std::snprintf(number, sizeof number, "%f", static_cast<double>(path.GetLength()));
        if (const std::size_t at = text.find("%f"); at != std::string::npos)
            text.replace(at, 2, number);
        ImGui::TextUnformatted(text.c_str());
        text = PanelText("ノード数 %d");
        if (const std::size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(path.GetNodeCount()));
        ImGui::TextUnformatted(text.c_str());
        ImGui::TreePop();
    }
}

// The nodes with their handles, the mirror commands and adding or deleting
// a node.
void DrawNodeSection(CKZRSYSMotionPath& path, CObjectPanelServices& ui, float scale)
{
    if (ImGui::TreeNode(PanelText("ノード###MPATH_NODE"))) {
        if (ImGui::Button(PanelText(CKZRSYSMotionPath::s_worldCoordinates ? "表示座標系 : ワールド座標系"
                                                                          : "表示座標系 : ローカル座標系")))
            CKZRSYSMotionPath::s_worldCoordinates = !CKZRSYSMotionPath::s_worldCoordinates;
        if (ImGui::Button(PanelText("ノードX反転(原点)")))
            path.MirrorNodesX(true);
        ImGui::SameLine();
        if (ImGui::Button(PanelText("ノードX反転(重心)")))
            path.MirrorNodesX(false);
        if (ImGui::Button(PanelText("ノードZ反転(原点)")))
            path.MirrorNodesZ(true);
        ImGui::SameLine();
        if (ImGui::Button(PanelText("ノードZ反転(重心)")))
            path.MirrorNodesZ(false);

        const Vec3d shown = CKZRSYSMotionPath::s_worldCoordinates ? path.position : Vec3d{};
        auto toFloats = [&](const Vec3d& v, float out[3]) {
            out[0] = static_cast<float>(v.x + shown.x);
            out[1] = static_cast<float>(v.y + shown.y);
            out[2] = static_cast<float>(v.z + shown.z);
        };
        auto fromFloats = [&](const float in[3]) { return Vec3d{in[0] - shown.x, in[1] - shown.y, in[2] - shown.z}; };
        int deleteIndex = -1;
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
        ImGui::BeginChild("NODES", ImVec2(0.0f, 220.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushItemWidth(190.0f * scale);
        for (int n = 0; n < path.GetNodeCount(); ++n) {
            const CMopathNode node = path.nodes[static_cast<std::size_t>(n)];
            const bool hasPrevious = n > 0;
            const bool hasNext = n + 1 < path.GetNodeCount();
            std::string title = PanelText("ノード#-%d");
            if (const std::size_t at = title.find("%d"); at != std::string::npos)
                title.replace(at, 2, std::to_string(n));
            ImGui::TextUnformatted(title.c_str());
            float v[3];
            toFloats(node.pos, v);
            if (ui.OwnedInputFloat3(&path, RowLabel("座標", "MPATH_NDPOS_", n).c_str(), v, "%.3f", kOnEnter))
                path.SetNodePosition(n, fromFloats(v));
            if (hasPrevious) {
                toFloats(node.handleIn, v);
                if (ui.OwnedInputFloat3(&path, RowLabel("接線IN", "MPATH_NDIN_", n).c_str(), v, "%.3f", kOnEnter))
                    path.SetNodeHandle(n, 0, fromFloats(v));
            }
            if (hasNext) {
                toFloats(node.handleOut, v);
                if (ui.OwnedInputFloat3(&path, RowLabel("接線OUT", "MPATH_NDOUT_", n).c_str(), v, "%.3f", kOnEnter))
                    path.SetNodeHandle(n, 1, fromFloats(v));
            }
            if (hasPrevious && ImGui::Button(RowLabel("接線IN調整", "MPATH_NDIED_", n).c_str()))
                path.AutoAdjustHandlesUndoable(n, true, false);
            if (hasNext) {
                if (hasPrevious)
                    ImGui::SameLine();
                if (ImGui::Button(RowLabel("接線OUT調整", "MPATH_NDOED_", n).c_str()))
                    path.AutoAdjustHandlesUndoable(n, false, true);
            }
            if (hasPrevious && hasNext) {
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0.1f, 0.1f, 1.0f));
                if (ImGui::Button(RowLabel("削除", "MPATH_NDDEL_", n).c_str()))
                    deleteIndex = n;
                ImGui::PopStyleColor();
            }
        }
        ImGui::PopItemWidth();
        ImGui::EndChild();
        ImGui::PopStyleVar();
        if (deleteIndex >= 0)
            path.DeleteNode(deleteIndex); // only an interior node is removed
        if (ImGui::Button(PanelText("ノードを追加する###MPATH_ND_ADD")))
            path.AddNodeAtEnd();
        ImGui::TreePop();
    }
}

// The motion: its target, times, speed, what follows its end and its flags;
// one undo group for the whole record when anything changed.
void DrawMotionSection(CKZRSYSMotionPath& path, CObjectPanelServices& ui, float scale)
{
    if (ImGui::TreeNode(PanelText("モーション###MPATH_MOTION"))) {
        ImGui::PushItemWidth(180.0f * scale);
        KZRDataUndoInfo_MPATH_ANIME m = path.GetMotion();
        bool changed = false;

        // Target: structure cars, bells, cameras and emitters by name.
        std::string preview;
        CKZRDataList* list = path.document ? path.document->GetObjectList() : nullptr;
        if (CKZRData* target = list && path.targetID != 0 ? list->FindById(static_cast<std::uint32_t>(path.targetID))
                                                          : nullptr)
            WStringToUtf8(preview, target->name);
        if (ImGui::BeginCombo(PanelText("対象部品###MPATH_TOBJID"), preview.c_str())) {
            std::size_t shown = 0;
            for (CKZRData* o = list ? list->GetFirst() : nullptr; o && shown < kMaxTargetEntries;
                 o = static_cast<CKZRData*>(o->GetNext())) {
                if (!IsMotionTarget(o->typeCode))
                    continue;
                ++shown;
                std::string name;
                WStringToUtf8(name, o->name);
                ImGui::PushID(o);
                if (ImGui::Selectable(name.c_str(), o->GetObjectId() == path.targetID)) {
                    m.targetID = o->GetObjectId();
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        auto intInput = [&](const char* label, std::int32_t& value) {
            int v = value;
            if (!ui.OwnedInputInt(&path, PanelText(label), &v, 1, 100, kOnEnter))
                return false;
            value = v;
            return true;
        };
        changed |= intInput("開始時間[ms]###MPATH_STIME", m.startTime);
        if (intInput("モーション時間(ms)###MPATH_MTT", m.motionTime)) {
            m.speedMode = 0;
            changed = true;
        }
        if (ui.OwnedInputFloat(&path, PanelText("モーション速度(km/h)###MPATH_SPEED"), &m.speed, 0.1f, 1.0f, "%.3f",
                               kOnEnter)) {
            m.speedMode = 1;
            changed = true;
        }
        changed |= ui.OwnedInputFloat(&path, PanelText("オフセット角度(deg)###MPATH_OFFDEG"), &m.offsetAngle, 0.1f,
                                      1.0f, "%.3f", kOnEnter);
        ImGui::Separator();
        ImGui::TextUnformatted(PanelText("終了動作"));
        const char* modes[2] = {PanelText("停止"), PanelText("再実行")};
        int mode = std::clamp(m.nextMode, 0, 1);
        if (ImGui::Combo(PanelText("終了後の動作###MPATH_NEXTMOT"), &mode, modes, 2)) {
            m.nextMode = mode;
            changed = true;
        }
        changed |= intInput("再開までの時間(ms)###MPATH_WAIT", m.waitTime);
        changed |= intInput("起動する自動センサーのID###MPATH_NEXTATS", m.nextATS);
        changed |= intInput("起動するモーションパスのID###MPATH_NEXTPATH", m.nextPath);
        ImGui::Separator();
        auto check = [&](const char* label, auto& flag) {
            bool b = flag != 0;
            if (!ImGui::Checkbox(PanelText(label), &b))
                return false;
            flag = b ? 1 : 0;
            return true;
        };
        changed |= check("自動開始###MPATH_auto", m.autoStart);
        changed |= check("角度を固定###MPATH_norot", m.fixAngle);
        changed |= check("開始で画面切替(地上カメラ)###MPATH_camcng", m.startViewSwitch);
        changed |= check("終了で画面切替(地上カメラ)###MPATH_lastcng", m.endViewSwitch);
        if (changed)
            path.SetMotion(m);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}

} // namespace

void CKZRSYSMotionPath::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    const float scale = ui.GetGuiScale();
    DrawInfoSection(*this);
    DrawNodeSection(*this, ui, scale);
    DrawMotionSection(*this, ui, scale);
}
