// The overhead-wire tool (edit mode 0x3000) and the label tool (0x4000):
// their sections of the layout tools window, their left-button gestures
// (joint drag, pick, rectangle selection; label pick, creation and drag),
// the wire type menu on the right button, and the panels of a single
// selected wire or label. Every gesture is one undo step.
//
// Index
//   [SECTION] Shared
//   [SECTION] Wire tool window
//   [SECTION] Wire tool mouse
//   [SECTION] Wire type menu
//   [SECTION] Label tool
//   [SECTION] Panels of the selection
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/popup_menu_item.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "platform/windows/window.h"
#include "shell/document_window.h"
#include "shell/imgui_widgets.h"
#include "shell/main_win.h"
#include "shell/popup_menu.h"
#include "shell/view_scroll_bars.h"

using namespace platform;

namespace {

// [SECTION] Shared

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
// Undo group kinds of the gestures.
constexpr std::int32_t kGroupWirePick = 4;
constexpr std::int32_t kGroupLabelDrag = 1;
constexpr std::int32_t kGroupLabelBand = 22;

// How far from an attachment point a press or release still takes it, in
// view pixels, never less than 4 plan units: zoomed out, 4 units are less
// than a pixel.
constexpr double kPickPixels = 4.0;
// A band shorter than this (view pixels) is a click that only deselects.
constexpr float kBandPixels = 4.0f;
constexpr float kNoticeSeconds = 6.0f;

// Why nothing was strung, in the status line.
void TellWhyNoWire(const std::u16string& text)
{
    // An empty explanation leaves the status line as it is, so callers can hand over the
    // document's answer without checking it first.
    if (!text.empty())
        ObjectPanelServices().ShowStatusText(text.c_str(), kNoticeSeconds);
}

// The popup's number for the type menu; the context menu, which shares the same popup object, uses
// 200.
constexpr int kTypeMenuNumber = 201;
// Each row's command id is this base plus the wire type, so type 3 sends 403. The base and the
// order of the types must stay in step with whoever turns the id back into a type.
constexpr int kFirstTypeCommand = 400;
// One entry more than there are types: the last one stays a default item and ends the list. The
// table is static and shared by every view, so it is refilled before each popup.
PopupMenuItem g_typeMenu[kKasenTypeCount + 1];

// The rectangle between two corners, smaller x and z first.
void OrderedRect(const Vec3d& a, const Vec3d& b, double& x0, double& z0, double& x1, double& z1)
{
    // Corners (30, 5) and (10, 20) give x 10 to 30 and z 5 to 20, so a band may be dragged in any
    // direction. Heights are ignored, and equal corners give a rectangle of no size.
    x0 = std::min(a.x, b.x);
    x1 = std::max(a.x, b.x);
    z0 = std::min(a.z, b.z);
    z1 = std::max(a.z, b.z);
}

// An application colour as an RGB edit; a change goes back with alpha 1.
void ColourEdit(const char* label, const RgbaF& colour, bool (CAppBase::*set)(int, const float*), int index)
{
    // The edit works on a copy, and the setter runs only in a frame where the user changed it. The
    // setter is passed as a member pointer so wire and joint colours share this code. The
    // application object must exist; the wire window checks that before it draws.
    float rgb[3] = {colour[0], colour[1], colour[2]};
    if (ImGui::ColorEdit3(label, rgb)) {
        const float rgba[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
        (CAppBase::Get()->*set)(index, rgba);
    }
}

bool TypeCombo(const char* label, int& type)
{
    // The type is clamped first because it indexes the name list, and the clamped value is written
    // back even if the user picks nothing. The result reports only a pick by the user, so a
    // corrected out-of-range type alone returns false.
    int chosen = std::clamp(type, 0, kKasenTypeCount - 1);
    const bool changed = ImGui::Combo(label, &chosen, kKasenTypeNamesUtf8, kKasenTypeCount);
    type = chosen;
    return changed;
}

} // namespace

CAPDocumentView::KasenWindowValues& CAPDocumentView::KasenValues()
{
    // The static instance keeps the conversion type, offsets and height between frames and shares
    // them among all views. They belong to no document, so they survive a change of document.
    static KasenWindowValues values;
    return values;
}

void CAPDocumentView::AddToolLine(double x0, double z0, double x1, double z1, const float rgba[4])
{
    // Once the buffer is full, further lines are dropped without notice. The ends are converted to
    // view coordinates here, so a stored line does not follow a later scroll or zoom.
    if (m_toolLineCount >= kToolLineCapacity)
        return;
    ToolLine& line = m_toolLines[m_toolLineCount++];
    line.a = LayoutToView(x0, z0);
    line.b = LayoutToView(x1, z1);
    std::copy(rgba, rgba + 4, line.rgba);
}

// [SECTION] Wire tool window

void CAPDocumentView::DrawKasenWindow()
{
    CAppBase* app = CAppBase::Get();
    // The header is tested last, so without a document or application object it is not even drawn.
    // The code below may use both freely.
    if (!m_document || !app || !ImGui::CollapsingHeader("架線ツール"))
        return;
    const float width = 200.0f * GetGuiScale();
    KasenWindowValues& values = KasenValues();
    const CAppSettings& settings = app->Settings();
    if (ImGui::TreeNode("カテナリー敷設")) {
        ImGui::PushItemWidth(width);
        int type = m_document->GetKasenType();
        if (TypeCombo("架線タイプ###init_cat", type))
            m_document->SetKasenType(type);
        ImGui::Separator();
        ImGui::TextUnformatted("架線表示色");
        // The last argument is the slot in the colour array, and the rows are not in slot order:
        // 0, 2, then the selection colour in 1. Each row must read and write the same slot.
        ColourEdit("トロリー線###cat_col0", settings.kasenColor[0], &CAppBase::SetKasenColor, 0);
        ColourEdit("電線###cat_col2", settings.kasenColor[2], &CAppBase::SetKasenColor, 2);
        ColourEdit("選択色###cat_col1", settings.kasenColor[1], &CAppBase::SetKasenColor, 1);
        ImGui::Separator();
        ImGui::TextUnformatted("架線ジョイント表示色");
        ColourEdit("トロリー線ジョイント###cat_jncol0", settings.kasenJointColor[0], &CAppBase::SetKasenJointColor, 0);
        ColourEdit("電線ジョイント###cat_jncol1", settings.kasenJointColor[1], &CAppBase::SetKasenJointColor, 1);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("架線のカテナリー変換")) {
        ImGui::PushItemWidth(width);
        // Unlike the type for new wires above, which goes to the document as soon as it is picked,
        // this choice is only remembered. The selected wires change when the button below is
        // pressed.
        TypeCombo("架線タイプ###conv_cat", values.conversionType);
        if (HueButton("カテナリー変換###kstls_cnvct", 0.0f))
            m_document->SetSelectedKasenType(values.conversionType);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("架線の相対移動")) {
        ImGui::PushItemWidth(width);
        InputDoubleOnLeave("移動量X###kstls_dx", &values.dx, 0.1, 1.0, "%.6f");
        InputDoubleOnLeave("移動量Y###kstls_dy", &values.dy, 0.1, 1.0, "%.6f");
        InputDoubleOnLeave("移動量Z###kstls_dz", &values.dz, 0.1, 1.0, "%.6f");
        // The offsets stay after the move, so a second press moves the selected wires by the same
        // amount again. Only the reset button brings all three back to zero.
        if (HueButton("相対移動を実行###kstls_mv", 0.0f))
            m_document->MoveSelectedKasen(values.dx, values.dy, values.dz);
        if (ImGui::Button("移動量をリセット###kstls_mvrst"))
            values.dx = values.dy = values.dz = 0.0;
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("架線の高さを指定")) {
        ImGui::PushItemWidth(width);
        InputDoubleOnLeave("高度###kstls_high", &values.height, 0.1, 1.0, "%.6f");
        if (HueButton("高度設定###kstls_mvhigh", 0.0f))
            m_document->SetSelectedKasenHeight(values.height);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}

// [SECTION] Wire tool mouse

double CAPDocumentView::KasenPickReach() const
{
    // Dividing by the zoom turns view pixels into plan units: at zoom 0.1 the reach is 4 / 0.1 =
    // 40 units, while at zoom 2 the 2 units found give way to the document's fixed reach. A zoom
    // of zero or less also falls back to that reach, which avoids the division.
    const double zoom = GetZoom();
    return zoom > 0.0 ? std::max(CKZRDocument::kKasenPickReach, kPickPixels / zoom) : CKZRDocument::kKasenPickReach;
}

// Returns true only if the press took an attachment point. On false nothing has changed, and the
// caller goes on to treat the press as a wire pick or a band.
bool CAPDocumentView::BeginKasenPointDrag()
{
    if (ImGui::GetIO().WantCaptureKeyboard)
        return false;
    const Vec3d p = GetCursorLayoutPos();
    KasenPoint point;
    if (!m_document->PickKasenPoint(p.x, 0.0, p.z, point, KasenPickReach()))
        return false;
    // The whole point is kept, not just its position, because its values are needed again when the
    // wire is created on release.
    m_kasenDrag.start = std::move(point);
    m_kasenDrag.active = true;
    return true;
}

void CAPDocumentView::OnKasenMouseDown()
{
    // Attachment points are tried before wires, so a press near a joint starts a new wire even
    // where an existing wire could be picked. A band starts only if neither is hit.
    if (!m_document || BeginKasenPointDrag())
        return;
    const Vec3d p = GetCursorLayoutPos();
    const bool ctrl = ModifierCtrl(), shift = ModifierShift();
    if (CKasen* wire = m_document->FindKasenAt(p.x, p.z)) {
        // One step for the pick, whatever it deselects first.
        CUndoGroupScope group(&m_document->Undo(), kGroupWirePick);
        // A wire already selected stays so on a plain or shift press, and the other selected wires
        // keep their state; ctrl takes it out. For an unselected wire, ctrl or shift adds it, and
        // a plain press replaces the selection.
        if (wire->IsSelected()) {
            if (ctrl)
                m_document->SetKasenSelected(wire, false);
            return;
        }
        if (!ctrl && !shift)
            m_document->DeselectAllKasen();
        m_document->SetKasenSelected(wire, true);
        return;
    }
    if (ImGui::GetIO().WantCaptureKeyboard)
        return;
    // Ctrl turns the band's select flag off, and that flag goes to both preview and commit. The
    // last flag is false because no undo group stays open during a wire band, unlike the label
    // band.
    m_toolBand = ToolBand{true, Vec3d{p.x, 0.0, p.z}, !ctrl, false};
    m_document->ResetKasenRubberBand(!ctrl && !shift);
}

void CAPDocumentView::TrackKasenPointDrag()
{
    if (!m_kasenDrag.active || !m_document)
        return;
    const Vec3d p = GetCursorLayoutPos();
    const Vec3d& start = m_kasenDrag.start.position;
    AddToolLine(start.x, start.z, p.x, p.z, kWhite);
    KasenPoint point;
    // The search uses the same reach as the release, so the red square marks the point a release
    // here would take. It also appears over the starting point, where a release strings nothing.
    // Its 12 unit side is in plan units and scales with the zoom.
    if (m_document->PickKasenPoint(p.x, 0.0, p.z, point, KasenPickReach())) {
        const Vec3d& at = point.position;
        AddToolRect(at.x - 6.0, at.z - 6.0, at.x + 6.0, at.z + 6.0, kRed);
    }
}

void CAPDocumentView::OnKasenMouseMove()
{
    AutoScrollAtEdge();
    if (!m_document)
        return;
    if (m_toolBand.active) {
        double x0, z0, x1, z1;
        OrderedRect(m_toolBand.start, GetCursorLayoutPos(), x0, z0, x1, z1);
        AddToolRect(x0, z0, x1, z1, kWhite);
        m_document->RectSelectKasenPreview(x0, z0, x1, z1, m_toolBand.select);
    }
    TrackKasenPointDrag();
}

void CAPDocumentView::OnKasenMouseUp()
{
    // Without a document nothing can be committed, so both gestures are simply dropped. Otherwise
    // a later mouse move would carry on with a stale band or drag.
    if (!m_document) {
        m_toolBand = ToolBand{};
        m_kasenDrag = KasenPointDrag{};
        return;
    }
    const Vec3d p = GetCursorLayoutPos();
    if (m_toolBand.active) {
        double x0, z0, x1, z1;
        OrderedRect(m_toolBand.start, p, x0, z0, x1, z1);
        // The commit must come before the count of selected wires below, which decides whether the
        // band came up empty.
        m_document->RectSelectKasenCommit(x0, z0, x1, z1, m_toolBand.select);
        // A selecting band that caught no wire was most likely meant to
        // string one from where it began: say why that did not happen.
        const Line2DPoint a = LayoutToView(m_toolBand.start.x, m_toolBand.start.z), b = LayoutToView(p.x, p.z);
        // The larger side counts, measured in view pixels: a band of 5 by 1 can bring the
        // explanation, one of 3 by 2 stays silent.
        if (m_toolBand.select && std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) >= kBandPixels &&
            m_document->CollectSelectedKasen(nullptr) == 0)
            TellWhyNoWire(m_document->ExplainNoKasenPoint(m_toolBand.start.x, m_toolBand.start.z, KasenPickReach()));
        m_toolBand = ToolBand{};
    }
    if (m_kasenDrag.active) {
        KasenPoint end;
        // This refers into the drag state, so the state may be reset only after the wire has been
        // created.
        const KasenPoint& start = m_kasenDrag.start;
        if (!m_document->PickKasenPoint(p.x, 0.0, p.z, end, KasenPickReach())) {
            TellWhyNoWire(m_document->ExplainNoKasenPoint(p.x, p.z, KasenPickReach()));
        } else if (end.position.x == start.position.x && end.position.y == start.position.y &&
                   end.position.z == start.position.z) {
            // A release back on the starting point strings nothing: a wire
            // without length is nothing the user can see or build.
            TellWhyNoWire(u"架線を張れません：始めと同じ架線ジョイントで離しました。別の架線ジョイントまでドラッグして"
                          u"ください。");
        } else {
            // Heights were part of the comparison above, so two points at the same x and z but
            // different heights still get a wire.
            const Vec3d ends[2] = {start.position, end.position};
            m_document->CreateKasen(ends, start.values.data(), start.values.size(), end.values.data(),
                                    end.values.size());
        }
        m_kasenDrag = KasenPointDrag{};
    }
}

// [SECTION] Wire type menu

const PopupMenuItem* CAPDocumentView::GetKasenTypeMenuItems()
{
    return g_typeMenu;
}

void CAPDocumentView::ShowKasenTypeMenu()
{
    // The menu stays shut during an object or label drag, so it cannot interrupt a gesture that
    // still waits for its release.
    if (!m_document || m_drag.inProgress || m_labelDrag.inProgress)
        return;
    // ImGui must not see the button held while the menu is open; a capture
    // the view holds without a button down is let go.
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[1] = false;
    // The capture is kept while the left or middle button is down, since a gesture of that button
    // may still need it.
    if (!io.MouseDown[0] && !io.MouseDown[2])
        GetCaptureOwner().Release(this);
    for (int type = 0; type < kKasenTypeCount; ++type) {
        PopupMenuItem& item = g_typeMenu[type];
        item = PopupMenuItem{};
        item.commandId = kFirstTypeCommand + type;
        item.type = 1;
        item.text = kKasenTypeNames[type];
    }
    g_typeMenu[kKasenTypeCount] = PopupMenuItem{};
    CAppBase* app = CAppBase::Get();
    // The table is filled by now, so it can still be read through GetKasenTypeMenuItems when there
    // is no main window to own the popup.
    CMainWin* main = app ? GetMainWin(*app) : nullptr;
    if (!main)
        return;
    if (!m_popup)
        m_popup = std::make_unique<CPopupMenu>(static_cast<HINSTANCE>(app->GetInstance()));
    m_popup->Create(kTypeMenuNumber, main, g_typeMenu);
    // The cursor is relative to the view, so the view's corner is added to get a position in the
    // main window, which is then converted to the screen. A view at 200 with the cursor at 50
    // gives 250 before that conversion.
    const RECT& place = m_host.GetPlaceRect();
    POINT at{place.left + CursorX(), place.top + CursorY()};
    ClientToScreen(main->GetHandle(), &at);
    m_popup->Popup(at.x, at.y, 0);
}

// [SECTION] Label tool

void CAPDocumentView::DrawLabelWindow()
{
    if (!m_document || !ImGui::CollapsingHeader("ラベルツール"))
        return;
    if (HueButton("ラベル全削除", 0.0f))
        m_document->DeleteAllLabelsUndoable();
}

// Expects the selection to be final, since the move acts on the selected labels. The closing call
// with no offset starts the preview at rest and matches the stored last offset, so mouse moves on
// the same spot are skipped.
void CAPDocumentView::BeginLabelDrag()
{
    const Vec3d p = GetCursorLayoutPos();
    m_labelDrag.inProgress = true;
    m_labelDrag.start = Vec3d{p.x, 0.0, p.z};
    m_labelDrag.rotation = 0.0f;
    m_labelDrag.lastOffset = Vec3d{};
    m_labelDrag.lastRotation = m_labelDrag.rotation;
    const Vec3d pivot = m_labelDrag.start;
    m_document->MoveSelectedLabels(Vec3d{}, 0.0f, &pivot);
}

void CAPDocumentView::OnLabelMouseDown()
{
    if (!m_document || ImGui::GetIO().WantCaptureKeyboard)
        return;
    const Vec3d p = GetCursorLayoutPos();
    const bool ctrl = ModifierCtrl(), shift = ModifierShift();
    if (CLabel* label = m_document->FindLabelAt(p.x, p.z)) {
        // This returns before the undo group is opened, so deselecting with ctrl starts no drag
        // and leaves no group waiting for the release.
        if (label->IsSelected() && ctrl) {
            m_document->SetLabelSelected(label, false);
            return;
        }
        // The pick and the drag that follows are one step.
        m_document->Undo().BeginGroup(kGroupLabelDrag);
        // The flag tells the release that a group is open and must be ended, so each BeginGroup
        // here gets its EndGroup.
        m_labelDrag.groupOpen = true;
        if (!label->IsSelected()) {
            if (!ctrl && !shift)
                m_document->DeselectAllLabels();
            m_document->SetLabelSelected(label, true);
        }
        BeginLabelDrag();
        return;
    }
    // On an empty spot, ctrl or shift creates a label at the cursor instead of a band. No drag
    // begins, so the release has nothing to finish.
    if (ctrl || shift) {
        CLabel* label = m_document->CreateLabel();
        label->SetPosition(p.x, 0.0, p.z);
        return;
    }
    // The group stays open until the release commits the band, which is why the band's last flag
    // is set. This point is reached only without modifiers, so the band is always a selecting one.
    m_document->Undo().BeginGroup(kGroupLabelBand);
    m_toolBand = ToolBand{true, Vec3d{p.x, 0.0, p.z}, true, true};
    m_document->ResetLabelRubberBand(true);
}

void CAPDocumentView::OnLabelMouseMove()
{
    AutoScrollAtEdge();
    if (!m_document)
        return;
    const Vec3d p = GetCursorLayoutPos();
    if (m_toolBand.active) {
        double x0, z0, x1, z1;
        OrderedRect(m_toolBand.start, p, x0, z0, x1, z1);
        AddToolRect(x0, z0, x1, z1, kWhite);
        m_document->RectSelectLabelsPreview(x0, z0, x1, z1, m_toolBand.select);
    }
    if (m_labelDrag.inProgress) {
        // The offset is the whole way from the press, not the step since the last move: from (10,
        // 20) to (13, 18) it is (3, -2). The pivot, in contrast, follows the cursor.
        const Vec3d offset{p.x - m_labelDrag.start.x, 0.0, p.z - m_labelDrag.start.z};
        const Vec3d& last = m_labelDrag.lastOffset;
        if (offset.x == last.x && offset.z == last.z && m_labelDrag.rotation == m_labelDrag.lastRotation)
            return;
        const Vec3d pivot{p.x, 0.0, p.z};
        m_document->MoveSelectedLabels(offset, m_labelDrag.rotation, &pivot);
        m_labelDrag.lastOffset = offset;
        m_labelDrag.lastRotation = m_labelDrag.rotation;
    }
}

void CAPDocumentView::OnLabelMouseUp()
{
    if (!m_document) {
        m_toolBand = ToolBand{};
        m_labelDrag = LabelDrag{};
        // Only the gesture state is cleared, as there is no document whose undo group could be
        // ended.
        return;
    }
    const Vec3d p = GetCursorLayoutPos();
    if (m_toolBand.active) {
        double x0, z0, x1, z1;
        OrderedRect(m_toolBand.start, p, x0, z0, x1, z1);
        m_document->RectSelectLabelsCommit(x0, z0, x1, z1, m_toolBand.select);
        if (m_toolBand.groupOpen)
            m_document->Undo().EndGroup();
        m_toolBand = ToolBand{};
    }
    if (m_labelDrag.inProgress) {
        const Vec3d offset{p.x - m_labelDrag.start.x, 0.0, p.z - m_labelDrag.start.z};
        const Vec3d pivot{p.x, 0.0, p.z};
        // The commit runs even if the label was only clicked and the offset is zero. It must come
        // before the group is ended below, so that the pick and the move stay in one undo step.
        m_document->MoveSelectedLabelsCommit(offset, m_labelDrag.rotation, &pivot);
    }
    if (m_labelDrag.groupOpen)
        m_document->Undo().EndGroup();
    m_labelDrag = LabelDrag{};
}

// [SECTION] Panels of the selection

void CAPDocumentView::DrawKasenLabelPanels()
{
    if (!m_document)
        return;
    // Either the view's mode or the document's edit mode is enough to show the wire panels, and
    // this branch then returns without looking at labels. In all other modes a single selected
    // label gets its panels, not just in the label tool.
    if (GetMode() == kModeWire || m_document->GetEditMode() == kModeWire) {
        CKasen* chain = nullptr;
        // The panels edit one object, so with none or several selected nothing is drawn, not even
        // the headers.
        if (m_document->CollectSelectedKasen(&chain) != 1)
            return;
        if (ImGui::CollapsingHeader("ジオメトリ###ka-geo"))
            chain->DrawPanel();
        if (ImGui::CollapsingHeader("プロパティ###ka-pro"))
            chain->DrawTypePanel();
        return;
    }
    CLabel* chain = nullptr;
    if (m_document->CollectSelectedLabels(&chain) != 1)
        return;
    if (ImGui::CollapsingHeader("ジオメトリ###label-geo"))
        chain->DrawPositionPanel();
    if (ImGui::CollapsingHeader("プロパティ###label-pro"))
        chain->DrawPanel();
}
