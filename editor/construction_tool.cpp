// The construction tool of the document view: a press selects the object
// under the cursor and drags the selection, or starts a rubber band on empty
// ground, or fills the pick list when several unselected objects lie there;
// right clicks during a drag turn it, a middle click turns it back. Each
// gesture is one undo group of kind 1, opened on the press and closed on the
// release; the drag is previewed without undo and recorded once at its end.
// The focused object offers its own points first: the control points of a
// flexible rail and the nodes and handles of a motion path are dragged
// directly, each drag one undo step recorded by its first, zero move.
// The numeric move window moves, lifts and turns the selection by typed
// values.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/elapsed_clock.h"
#include "editor/document_view.h"
#include "editor/motion_path_edit.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/parts/parts.h"
#include "shell/imgui_widgets.h"
#include "shell/main_win.h"

namespace {

constexpr std::int32_t kGroupSelect = 1;
constexpr float kBandColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Without an application object this does nothing, so the mouse handlers can call it without
// checking.
void AutoShowToolWindow(int mode)
{
    if (CAppBase* app = CAppBase::Get())
        app->AutoShowToolWindow(mode);
}

bool IsSelected(const CKZRData* object)
{
    // A null object counts as not selected.
    return object && object->GetTreeState().selected;
}

// The palettes step aside while something is dragged in the plan.
void ShowPalettesForDrag(bool show)
{
    // Each drag that hides the palettes here has to show them again at its release;
    // OnConstructMouseUp does so for the selection, rail handle and motion path drags. The rubber
    // band leaves them alone.
    CAppBase* app = CAppBase::Get();
    if (CMainWin* main = app ? GetMainWin(*app) : nullptr)
        main->AutoShowPalettesForDrag(show);
}

// Null until SetMotionPathEditingLookup is called. Until then FindMotionPathEditing answers null
// for every object, and a press on a motion path ends the path editing and goes on to the ordinary
// hit test.
MotionPathEditingLookup g_motionPathLookup = nullptr;

} // namespace

void SetMotionPathEditingLookup(MotionPathEditingLookup lookup)
{
    g_motionPathLookup = lookup;
}

CMotionPathEditing* FindMotionPathEditing(CKZRData& object)
{
    return g_motionPathLookup ? g_motionPathLookup(object) : nullptr;
}

// Gives the focused object only when nothing is selected or when it is itself the single selected
// node. With two or more objects selected the answer is null, so a press goes to the whole
// selection and not to the points of one object.
CKZRData* CAPDocumentView::FocusedObjectForEditing() const
{
    CTreeContent* node = m_document ? m_document->GetFocusNode() : nullptr;
    CKZRData* object = node ? node->GetObject() : nullptr;
    if (!object)
        return nullptr;
    CTreeContent* single = nullptr;
    const int count = m_document->Tree().GetSingleSelection(&single);
    return count == 0 || (count == 1 && single == node) ? object : nullptr;
}

// Looks the path up by its stored id on each call, so no pointer to it is kept between mouse
// events. Null means that no path is being edited or that the id no longer leads to a motion path;
// callers have to check for it.
CMotionPathEditing* CAPDocumentView::EditedMotionPath() const
{
    if (!m_path.active || !m_document)
        return nullptr;
    CKZRData* object = m_document->GetObjectList()->FindById(m_path.objectId);
    return object && object->typeCode == kTypeSysMotionPath ? FindMotionPathEditing(*object) : nullptr;
}

void CAPDocumentView::EndMotionPathEditing()
{
    m_path = PathEdit{};
}

// Offers the press to the edited path and returns true when the path used it. Handles are tried
// before nodes, so a handle lying over a node wins; then Ctrl may insert a node. A press that
// meets none of these ends the path editing and returns false, which lets OnConstructMouseDown go
// on with its own hit test.
bool CAPDocumentView::PickMotionPathPoint(const Vec3d& p)
{
    CMotionPathEditing* path = EditedMotionPath();
    if (!path) {
        EndMotionPathEditing();
        return false;
    }
    int which = 0;
    if (const int node = path->FindHandleAt(p, which); node >= 0) {
        if (!m_path.handleDrag) {
            ShowPalettesForDrag(false);
            m_path.handleDrag = true;
            m_path.node = node;
            m_path.handle = which;
            m_path.last = p;
            // The zero move with the flag set comes before any real movement, so the undo step
            // holds the state from before the drag. The moves that follow pass false and add no
            // step of their own.
            path->MoveNodeHandle(node, which, Vec3d{}, true);
        }
        return true;
    }
    if (const int node = path->SelectNodeAt(p, ModifierShift(), ModifierCtrl()); node >= 0) {
        // The click may leave the node unselected, depending on the modifiers. Then no drag
        // starts, but the press still counts as used.
        if (path->IsNodeSelected(node) && !m_path.nodeDrag) {
            ShowPalettesForDrag(false);
            m_path.nodeDrag = true;
            m_path.node = node;
            m_path.last = p;
            path->MoveNode(node, Vec3d{}, true);
        }
        return true;
    }
    if (ModifierCtrl() && path->InsertNodeAtPoint(p) >= 0)
        return true;
    EndMotionPathEditing();
    return false;
}

// Tries the targets in a fixed order: a handle of the focused rail, then the points of the focused
// motion path, then the objects under the cursor. The first one that uses the press ends the
// method. What is begun here is carried on by OnConstructMouseMove and closed by
// OnConstructMouseUp.
void CAPDocumentView::OnConstructMouseDown()
{
    if (!m_document)
        return;
    const Vec3d p = GetCursorLayoutPos();
    if (CKZRData* focus = FocusedObjectForEditing()) {
        auto* rail = dynamic_cast<CKZRRailFlexible*>(focus);
        const ObjectTreeState state = focus->GetTreeState();
        // A hidden or locked rail is not asked for its handles; index stays -1 and the press falls
        // through to the objects below.
        const int index = rail && !state.hidden && !state.locked ? rail->HitHandle(p) : -1;
        if (index >= 0) {
            if (ImGui::GetIO().WantCaptureKeyboard)
                return;
            ShowPalettesForDrag(false);
            // The rail is remembered by id and not by pointer, because each mouse move looks it up
            // again and ends the drag if it is gone.
            m_handle = HandleDrag{true, rail->id, index, p};
            rail->MoveHandle(index, Vec3d{}, ModifierShift(), true);
            return;
        }
        if (focus->typeCode == kTypeSysMotionPath) {
            // A press while the same path is still focused keeps its editing state; a newly
            // focused path starts with a fresh one.
            if (!m_path.active || m_path.objectId != focus->id) {
                EndMotionPathEditing();
                m_path.active = true;
                m_path.objectId = focus->id;
            }
        } else {
            EndMotionPathEditing();
        }
        if (m_path.active && PickMotionPathPoint(p))
            return;
    }
    ObjectHitList hits;
    m_document->GetObjectGrid()->CollectAtPoint(p, hits);
    // Hidden and locked objects are taken out before counting, so a free object lying over a
    // locked one is a single hit and is selected without the pick list.
    hits.RemoveHiddenOrLocked();
    if (ImGui::GetIO().WantCaptureKeyboard)
        return;
    const bool ctrl = ModifierCtrl(), shift = ModifierShift();
    // The flag keeps BeginGroup and EndGroup paired: OnConstructMouseUp and EndAllDrags close the
    // group when it is set. A path through this method that opens no group therefore needs no
    // cleanup.
    auto openGroup = [&] {
        if (!m_groupOpen) {
            m_document->Undo().BeginGroup(kGroupSelect);
            m_groupOpen = true;
        }
    };
    if (hits.GetCount() == 1) {
        CKZRData* object = hits.GetObject(0);
        if (!object->GetTreeNode())
            return;
        if (IsSelected(object)) {
            if (ctrl) {
                m_document->SelectObject(object, false);
                return;
            }
            // A plain press on an object that is already selected leaves the selection as it is,
            // so that several selected objects can be dragged together by any one of them.
            openGroup();
            BeginSelectionDrag();
            return;
        }
        openGroup();
        if (!ctrl && !shift)
            m_document->ClearSelection();
        m_document->SelectObject(object, true);
        BeginSelectionDrag();
        if (!ctrl && !shift)
            AutoShowToolWindow(2);
        return;
    }
    if (hits.IsEmpty()) {
        AutoShowToolWindow(1);
        // A path can still be active here only when FocusedObjectForEditing gave null, for example
        // with several objects selected. With a focused object the block above has already used
        // the press or ended the editing.
        if (m_path.active && PickMotionPathPoint(p))
            return;
        openGroup();
        m_band.active = true;
        m_band.start = p;
        m_band.select = !ctrl;
        // A plain band replaces the selection; Shift adds to it and Ctrl
        // takes the objects inside out of it.
        if (!ctrl && !shift)
            m_document->ClearSelection();
        return;
    }
    AutoShowToolWindow(2);
    if (ctrl) {
        openGroup();
        m_document->SelectObject(hits.GetObject(0), true);
        BeginSelectionDrag();
        return;
    }
    // One selected object in the stack is enough to drag the selection, so the pick list does not
    // come up over something already chosen.
    if (hits.CountSelected() > 0) {
        openGroup();
        BeginSelectionDrag();
        return;
    }
    // Objects beyond kPickCapacity are left out of the list. The popup is only requested here;
    // DrawObjectPickPopup opens it, so that OpenPopup and BeginPopup run at the same ImGui ID
    // level.
    m_pickCount = 0;
    for (std::size_t i = 0; i < hits.GetCount() && m_pickCount < kPickCapacity; ++i)
        m_pick[m_pickCount++] = hits.GetObject(i);
    m_openPickPopup = true;
}

void CAPDocumentView::BeginSelectionDrag()
{
    ShowPalettesForDrag(false);
    m_drag.inProgress = true;
    m_drag.start = GetCursorLayoutPos();
    m_drag.rotation = 0.0f;
    m_drag.lastOffset = Vec3d{};
    m_drag.lastRotation = 0.0f;
    const double pivot[2] = {m_drag.start.x, m_drag.start.z};
    // This zero drag starts the preview. It matches the zero lastOffset and lastRotation set
    // above, so UpdateSelectionDrag stays idle until the cursor moves or the selection is turned.
    m_document->DragSelection(Vec3d{}, 0.0f, pivot);
}

void CAPDocumentView::UpdateSelectionDrag()
{
    if (!m_drag.inProgress || !m_document)
        return;
    const Vec3d cursor = GetCursorLayoutPos();
    // The offset is the whole way from the press, not the step since the last call: a press at
    // (100, 50) and a cursor at (130, 40) give (30, -10). The height stays 0. Calls that change
    // neither offset nor rotation are skipped below.
    const Vec3d offset{cursor.x - m_drag.start.x, 0.0, cursor.z - m_drag.start.z};
    if (offset.x == m_drag.lastOffset.x && offset.z == m_drag.lastOffset.z && m_drag.rotation == m_drag.lastRotation)
        return;
    const double pivot[2] = {cursor.x, cursor.z};
    m_document->DragSelection(offset, m_drag.rotation, pivot);
    m_drag.lastOffset = offset;
    m_drag.lastRotation = m_drag.rotation;
}

// Runs in every frame with the left button down, not just when the mouse moves. The edge scrolling
// depends on this, since it shifts the layout under a resting cursor.
void CAPDocumentView::OnConstructMouseMove()
{
    if (!m_document)
        return;
    // Scrolling comes first because it changes the layout position under the cursor; the band, the
    // drag and the handles below then all work with the scrolled view.
    AutoScrollAtEdge();
    if (m_band.active) {
        const Vec3d cursor = GetCursorLayoutPos();
        // The corners are sorted, so the band can be pulled in any direction: from (50, 80) to
        // (20, 100) it covers x 20 to 50 and z 80 to 100.
        const Vec3d low{std::min(m_band.start.x, cursor.x), 0.0, std::min(m_band.start.z, cursor.z)};
        const Vec3d high{std::max(m_band.start.x, cursor.x), 0.0, std::max(m_band.start.z, cursor.z)};
        AddToolRect(low.x, low.z, high.x, high.z, kBandColour);
        CObjectGrid* grid = m_document->GetObjectGrid();
        grid->BeginRectSelect();
        grid->RectSelect(low, high, m_band.select);
        grid->EndRectSelect();
    }
    UpdateSelectionDrag();
    const Vec3d cursor = GetCursorLayoutPos();
    // While a text field has the keyboard the handle rests and m_handle.last is not advanced, so
    // the next move that gets through covers the whole way at once.
    if (m_handle.active && !ImGui::GetIO().WantCaptureKeyboard) {
        const Vec3d delta{cursor.x - m_handle.last.x, 0.0, cursor.z - m_handle.last.z};
        auto* rail = dynamic_cast<CKZRRailFlexible*>(m_document->GetObjectList()->FindById(m_handle.railId));
        if (!rail) {
            m_handle = HandleDrag{};
        } else if (delta.x != 0.0 || delta.z != 0.0) {
            rail->MoveHandle(m_handle.index, delta, ModifierShift(), false);
            m_handle.last = cursor;
        }
    }
    if (m_path.nodeDrag || m_path.handleDrag) {
        CMotionPathEditing* path = EditedMotionPath();
        const Vec3d delta{cursor.x - m_path.last.x, -m_path.last.y, cursor.z - m_path.last.z};
        m_path.last = cursor;
        if (!path)
            EndMotionPathEditing();
        else if (m_path.nodeDrag)
            path->MoveNode(m_path.node, delta, false);
        else
            path->MoveNodeHandle(m_path.node, m_path.handle, delta, false);
    }
}

void CAPDocumentView::OnConstructMouseUp()
{
    if (!m_document)
        return;
    const Vec3d cursor = GetCursorLayoutPos();
    // Kept aside because m_drag.inProgress is cleared below, before the palettes are brought back.
    const bool wasDragging = m_drag.inProgress;
    if (m_band.active) {
        const Vec3d low{std::min(m_band.start.x, cursor.x), 0.0, std::min(m_band.start.z, cursor.z)};
        const Vec3d high{std::max(m_band.start.x, cursor.x), 0.0, std::max(m_band.start.z, cursor.z)};
        CObjectGrid* grid = m_document->GetObjectGrid();
        grid->BeginRectSelect();
        grid->RectSelect(low, high, m_band.select);
        grid->EndRectSelect();
        // The moves only begin and end a rectangle selection; the commit belongs to the release.
        // It runs before the undo group is closed further down.
        grid->CommitRectSelect();
        m_document->Tree().Refresh();
        if (m_document->GetFocusNode())
            AutoShowToolWindow(2);
        m_band.active = false;
    }
    if (m_drag.inProgress) {
        m_drag.inProgress = false;
        // Worked out anew from the release point, so a movement in the last frame still counts.
        const Vec3d offset{cursor.x - m_drag.start.x, 0.0, cursor.z - m_drag.start.z};
        if (offset.x == 0.0 && offset.z == 0.0 && m_drag.rotation == 0.0f) {
            // A click, or a drag that came back to where it started without
            // a turn: the selection stays where it is. Only the preview ends;
            // a drop would connect, snap and fit the objects anew, an edit
            // of the layout the user never made.
            m_document->Tree().ApplyEditParam(kEditDragCancel, nullptr);
        } else {
            const double pivot[2] = {cursor.x, cursor.z};
            m_document->DropSelection(offset, m_drag.rotation, pivot);
        }
        m_drag.lastOffset = Vec3d{};
        m_drag.rotation = 0.0f;
    }
    // The group is closed after the band's commit and the drop, so that what they record falls
    // inside it.
    if (m_groupOpen) {
        m_groupOpen = false;
        m_document->Undo().EndGroup();
    }
    if (wasDragging)
        ShowPalettesForDrag(true);
    // A handle drag ends on every release, also one while a text field has
    // the keyboard: the handle stands where the last move put it.
    if (m_handle.active) {
        m_handle = HandleDrag{};
        ShowPalettesForDrag(true);
    }
    if (m_path.nodeDrag || m_path.handleDrag) {
        // The rest of the way in one last move, which rebuilds the path.
        CMotionPathEditing* path = EditedMotionPath();
        const Vec3d delta{cursor.x - m_path.last.x, 0.0, cursor.z - m_path.last.z};
        if (path && m_path.nodeDrag)
            path->MoveNode(m_path.node, delta, false);
        else if (path)
            path->MoveNodeHandle(m_path.node, m_path.handle, delta, false);
        // Only the drag ends. The path stays active with its object id, so the next press goes on
        // with the same path.
        m_path.nodeDrag = m_path.handleDrag = false;
        m_path.node = -1;
        ShowPalettesForDrag(true);
    }
}

// Opens the context menu, after making sure that the object under the cursor belongs to the
// selection. During a drag the press is ignored, because its release turns the selection in
// OnConstructRightUp.
void CAPDocumentView::OnConstructRightDown()
{
    if (!m_document || m_drag.inProgress)
        return;
    const Vec3d p = GetCursorLayoutPos();
    ObjectHitList hits;
    m_document->GetObjectGrid()->CollectAtPoint(p, hits);
    if (hits.IsEmpty()) {
        ShowContextMenu(false);
        return;
    }
    if (hits.GetCount() == 1) {
        CKZRData* object = hits.GetObject(0);
        if (!object->GetTreeNode())
            return;
        // An object that is already selected keeps the whole selection, so the menu works on all
        // of it. Another one replaces the selection, or joins it with Ctrl or Shift.
        if (!IsSelected(object)) {
            if (!ModifierCtrl() && !ModifierShift())
                m_document->ClearSelection();
            m_document->SelectObject(object, true);
        }
    } else if (hits.CountSelected() == 0) {
        m_document->SelectObject(hits.GetObject(0), true);
    }
    ShowContextMenu(true);
}

void CAPDocumentView::OnConstructRightUp()
{
    if (!m_drag.inProgress)
        return;
    // The step is 15 degrees, 90 with Alt or 1 with Ctrl; Alt wins over Ctrl, and Shift reverses
    // the direction. From 0 a Shift click gives -15, which wraps to 345; the next plain click
    // gives 360, and one more gives 375, which wraps to 15.
    const bool alt = ModifierAlt(), ctrl = ModifierCtrl(), shift = ModifierShift();
    float step = 15.0f;
    if (alt)
        step = 90.0f;
    else if (ctrl)
        step = 1.0f;
    if (shift)
        step = -step;
    float r = m_drag.rotation + step;
    // Exactly 360 stays 360: only a result beyond it wraps.
    if (r < 0.0f)
        r += 360.0f;
    else if (r > 360.0f)
        r -= 360.0f;
    m_drag.rotation = r;
    // Shows the turn at once, without waiting for the mouse to move.
    UpdateSelectionDrag();
}

void CAPDocumentView::OnConstructMiddleUp()
{
    if (!m_drag.inProgress)
        return;
    m_drag.rotation = 0.0f;
    UpdateSelectionDrag();
}

void CAPDocumentView::ChoosePick(int index, bool ctrl, bool shift)
{
    CKZRData* object = GetPick(index);
    if (!object || !m_document)
        return;
    if (!ctrl && !shift)
        m_document->ClearSelection();
    m_document->SelectObject(object, true);
}

void CAPDocumentView::DrawObjectPickPopup()
{
    // The request is cleared as it is served, so OpenPopup runs once for each press and the popup
    // can be closed again.
    if (m_openPickPopup) {
        m_openPickPopup = false;
        ImGui::OpenPopup("objselect");
    }
    if (!ImGui::BeginPopup("objselect"))
        return;
    for (int i = 0; i < m_pickCount; ++i) {
        CKZRData* object = m_pick[i];
        char label[260 * 3];
        const std::string& name = object->part ? object->part->name.GetUtf8() : object->nameUtf8;
        // ImGui does not show what follows the two hash signs. The index there gives entries with
        // the same text different ids.
        std::snprintf(label, sizeof label, "[%d]%s##pick%d", object->GetObjectId(), name.c_str(), i);
        if (ImGui::Selectable(label))
            ChoosePick(i, ModifierCtrl(), ModifierShift());
    }
    ImGui::EndPopup();
}

// [SECTION] Numeric move window

CAPDocumentView::NumericMoveValues& CAPDocumentView::NumericValues()
{
    // One set of values for the whole process: it outlives the window and is shared by all
    // document views.
    static NumericMoveValues values;
    return values;
}

void CAPDocumentView::ApplyNumericMove(NumericMove action)
{
    NumericMoveValues& v = NumericValues();
    // Reset clears the typed values and leaves the layout alone, so it comes before the document
    // check.
    if (action == NumericMove::Reset) {
        v = NumericMoveValues{};
        return;
    }
    if (!m_document)
        return;
    switch (action) {
    case NumericMove::RelativeXZ:
        m_document->MoveSelection(Vec3d{v.x, 0.0, v.z}, 0.0f, nullptr);
        break;
    case NumericMove::SetXZ:
        m_document->SetSelectionXZ(v.x, v.z);
        break;
    case NumericMove::RelativeHeight:
        m_document->MoveSelection(Vec3d{0.0, v.y, 0.0}, 0.0f, nullptr);
        break;
    case NumericMove::SetHeight:
        m_document->SetSelectionHeight(v.y);
        break;
    case NumericMove::RelativeAngle:
        m_document->MoveSelection(Vec3d{}, v.angle, nullptr);
        break;
    case NumericMove::SetAngle:
        m_document->SetSelectionAngle(v.angle);
        break;
    case NumericMove::Reset:
        break;
    }
}

void CAPDocumentView::DrawNumericMoveWindow()
{
    CAppBase* app = CAppBase::Get();
    // Tests the edit mode and not GetMode, so the window stays up while Space holds the hand
    // scroll. The close box and the button at the bottom both clear the same setting through open.
    if (!app || !m_document || m_document->GetEditMode() != kModeConstruction || !app->Settings().dispMoveWin)
        return;
    bool& open = app->MutableSettings().dispMoveWin;
    if (!ImGui::Begin("数値移動ツール###CNST_NUMMV", &open)) {
        // ImGui wants End after every Begin, also when Begin returns false for a collapsed window.
        ImGui::End();
        return;
    }
    NumericMoveValues& v = NumericValues();
    auto input = [&](const char* label, float* value) { InputFloatOnLeave(label, value, 1.0f, 10.0f, "%.3f"); };
    ImGui::TextUnformatted("水平移動");
    ImGui::BeginChild("水平移動###CNSTWIN_MVXZ", ImVec2(0.0f, 120.0f), true);
    ImGui::TextUnformatted("選択している部品を水平方向に数値移動します。");
    input("X###CNSTWIN_MVXZ_X", &v.x);
    input("Z###CNSTWIN_MVXZ_Z", &v.z);
    if (ImGui::Button("相対移動###CNSWIN_RELXZ"))
        ApplyNumericMove(NumericMove::RelativeXZ);
    ImGui::SameLine();
    if (ImGui::Button("座標設定###CNSWIN_SETXZ"))
        ApplyNumericMove(NumericMove::SetXZ);
    ImGui::EndChild();

    ImGui::TextUnformatted("垂直移動");
    ImGui::BeginChild("垂直移動###CNSTWIN_MVY", ImVec2(0.0f, 108.0f), true);
    ImGui::TextUnformatted("選択している部品を垂直方向に数値移動します。");
    ImGui::TextUnformatted("高度を自動設定している部品は数値移動できません。");
    input("Y###CNSTWIN_MVY_Y", &v.y);
    if (ImGui::Button("相対移動###CNSWIN_RELH"))
        ApplyNumericMove(NumericMove::RelativeHeight);
    ImGui::SameLine();
    if (ImGui::Button("座標設定###CNSWIN_SETH"))
        ApplyNumericMove(NumericMove::SetHeight);
    ImGui::EndChild();

    ImGui::TextUnformatted("回転");
    ImGui::BeginChild("回転###CNSTWIN_ROTY", ImVec2(0.0f, 88.0f), true);
    ImGui::TextUnformatted("選択している部品を回転します。");
    input("角度###CNSTWIN_ROTY_Y", &v.angle);
    if (ImGui::Button("相対角度###CNSWIN_RELRY"))
        ApplyNumericMove(NumericMove::RelativeAngle);
    ImGui::SameLine();
    if (ImGui::Button("角度設定###CNSWIN_SETRY"))
        ApplyNumericMove(NumericMove::SetAngle);
    ImGui::EndChild();

    if (ImGui::Button("リセット###CNSWIN_RESET"))
        ApplyNumericMove(NumericMove::Reset);
    ImGui::SameLine();
    if (HueButton("数値移動ツールを閉じる###CNST_NUMMV_CLOSE", 0.0f))
        open = false;
    ImGui::End();
}

// [SECTION] Construction keys

bool CAPDocumentView::OnConstructKeys()
{
    if (!m_document)
        return false;
    ImGuiIO& io = ImGui::GetIO();
    // Held from the second frame of the press on.
    auto held = [&](int key) { return io.KeysDownDuration[key] > 0.0f; };
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;

    const bool plus = held(107), minus = held(109);
    // Each latch allows one level step per key press and is cleared when its key is up.
    if (!plus)
        m_levelUpLatch = false;
    if (!minus)
        m_levelDownLatch = false;
    // The modifiers are excluded because OnKeyInput uses Ctrl with the same keys for zooming.
    if ((plus || minus) && !ctrl && !alt && !shift) {
        CTreeContent* leaf = nullptr;
        auto* pier = m_document->Tree().GetSingleSelection(&leaf) == 1 && leaf
                         ? dynamic_cast<CKZRStructurePier*>(leaf->GetObject())
                         : nullptr;
        if (pier && pier->GetLevelCount() > 1) {
            if (plus && !m_levelUpLatch) {
                pier->StepLevelUp();
                m_levelUpLatch = true;
                return true;
            }
            if (minus && !m_levelDownLatch) {
                pier->StepLevelDown();
                m_levelDownLatch = true;
                return true;
            }
        }
    }

    // The step of the held arrows; a later row overwrites what an earlier
    // one set for the same component.
    double dx = 0.0, dz = 0.0;
    float turn = 0.0f;
    bool any = false;
    // Shift wins over Ctrl: 5 units, 0.1 or 1 per step. With Alt, the keys 37 and 39 turn by 5
    // degrees instead, or by 1 with Ctrl, while 38 and 40 still move.
    const double move = shift ? 5.0 : ctrl ? 0.1 : 1.0;
    if (held(37)) {
        any = true;
        if (alt)
            turn = ctrl ? -1.0f : -5.0f;
        else
            dx = -move;
    }
    if (held(39)) {
        any = true;
        if (alt)
            turn = ctrl ? 1.0f : 5.0f;
        else
            dx = move;
    }
    if (held(38)) {
        any = true;
        dz = -move;
    }
    if (held(40)) {
        any = true;
        dz = move;
    }
    if (!m_keyMove.active) {
        if (!any)
            return false;
        m_keyMove = KeyMove{};
        m_keyMove.active = true;
        // A zero drag starts the preview, as in BeginSelectionDrag, and the first step follows in
        // the same frame. True makes OnKeyInput stop before its Space and zoom keys.
        m_document->DragSelection(Vec3d{}, 0.0f, nullptr);
        StepKeyMove(dx, dz, turn);
        return true;
    }
    if (!any) {
        // The whole key move is one edit, with the steps of a drop.
        m_keyMove.active = false;
        m_document->DropSelection(m_keyMove.vector, m_keyMove.rotation, nullptr);
        return false;
    }
    StepKeyMove(dx, dz, turn);
    return true;
}

void CAPDocumentView::StepKeyMove(double dx, double dz, float rotation)
{
    // One step at the press, a pause of 0.2 s, then a step every 0.02 s.
    const double now = GetElapsedSeconds();
    // Zero in firstPress or lastStep means not yet set. A press at 10.00 s steps at once; at 10.10
    // it waits; at 10.25 it steps; at 10.26 it waits again, as only 0.01 s has passed. At most one
    // step is made per frame, and time lost in a slow frame is not made up.
    if (m_keyMove.firstPress != 0.0 && now - m_keyMove.firstPress < 0.2)
        return;
    if (m_keyMove.firstPress == 0.0)
        m_keyMove.firstPress = now;
    if (m_keyMove.lastStep != 0.0 && now - m_keyMove.lastStep < 0.02)
        return;
    m_keyMove.lastStep = now;
    m_keyMove.rotation += rotation;
    m_keyMove.vector.z += dz;
    m_keyMove.vector.x += dx;
    // The vector and rotation are totals since the press, the same values that OnConstructKeys
    // hands to DropSelection when the keys are let go.
    m_document->DragSelection(m_keyMove.vector, m_keyMove.rotation, nullptr);
}
