// The construction tool of the document view: a press selects the object
// under the cursor and drags the selection, or starts a rubber band on empty
// ground, or fills the pick list when several unselected objects lie there;
// right clicks during a drag turn it, a middle click turns it back. Each
// gesture is one undo group of kind 1, opened on the press and closed on the
// release; the drag is previewed without undo and recorded once at its end.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "core/app_base.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/objects/layout_object.h"
#include "layout/objects/object_grid.h"
#include "layout/objects/parts.h"

namespace {

constexpr std::int32_t kGroupSelect = 1;
constexpr float kBandColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

void AutoShowToolWindow(int mode)
{
    if (CAppBase* app = CAppBase::Get())
        app->AutoShowToolWindow(mode);
}

bool IsSelected(const CKZRData* object)
{
    return object && object->GetTreeState().selected;
}

} // namespace

void CAPDocumentView::OnConstructMouseDown()
{
    if (!m_document)
        return;
    const Vec3d p = GetCursorLayoutPos();
    ObjectHitList hits;
    m_document->GetObjectGrid()->CollectAtPoint(p, hits);
    hits.RemoveHiddenOrLocked();
    if (ImGui::GetIO().WantCaptureKeyboard)
        return;
    const bool ctrl = ModifierCtrl(), shift = ModifierShift();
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
    if (hits.CountSelected() > 0) {
        openGroup();
        BeginSelectionDrag();
        return;
    }
    m_pickCount = 0;
    for (std::size_t i = 0; i < hits.GetCount() && m_pickCount < kPickCapacity; ++i)
        m_pick[m_pickCount++] = hits.GetObject(i);
    m_openPickPopup = true;
}

void CAPDocumentView::BeginSelectionDrag()
{
    m_drag.inProgress = true;
    m_drag.start = GetCursorLayoutPos();
    m_drag.rotation = 0.0f;
    m_drag.lastOffset = Vec3d{};
    m_drag.lastRotation = 0.0f;
    const double pivot[2] = {m_drag.start.x, m_drag.start.z};
    m_document->DragSelection(Vec3d{}, 0.0f, pivot);
}

void CAPDocumentView::UpdateSelectionDrag()
{
    if (!m_drag.inProgress || !m_document)
        return;
    const Vec3d cursor = GetCursorLayoutPos();
    const Vec3d offset{cursor.x - m_drag.start.x, 0.0, cursor.z - m_drag.start.z};
    if (offset.x == m_drag.lastOffset.x && offset.z == m_drag.lastOffset.z && m_drag.rotation == m_drag.lastRotation)
        return;
    const double pivot[2] = {cursor.x, cursor.z};
    m_document->DragSelection(offset, m_drag.rotation, pivot);
    m_drag.lastOffset = offset;
    m_drag.lastRotation = m_drag.rotation;
}

void CAPDocumentView::OnConstructMouseMove()
{
    if (!m_document)
        return;
    AutoScrollAtEdge();
    if (m_band.active) {
        const Vec3d cursor = GetCursorLayoutPos();
        const Vec3d low{std::min(m_band.start.x, cursor.x), 0.0, std::min(m_band.start.z, cursor.z)};
        const Vec3d high{std::max(m_band.start.x, cursor.x), 0.0, std::max(m_band.start.z, cursor.z)};
        AddToolRect(low.x, low.z, high.x, high.z, kBandColour);
        CObjectGrid* grid = m_document->GetObjectGrid();
        grid->BeginRectSelect();
        grid->RectSelect(low, high, m_band.select);
        grid->EndRectSelect();
    }
    UpdateSelectionDrag();
}

void CAPDocumentView::OnConstructMouseUp()
{
    if (!m_document)
        return;
    const Vec3d cursor = GetCursorLayoutPos();
    if (m_band.active) {
        const Vec3d low{std::min(m_band.start.x, cursor.x), 0.0, std::min(m_band.start.z, cursor.z)};
        const Vec3d high{std::max(m_band.start.x, cursor.x), 0.0, std::max(m_band.start.z, cursor.z)};
        CObjectGrid* grid = m_document->GetObjectGrid();
        grid->BeginRectSelect();
        grid->RectSelect(low, high, m_band.select);
        grid->EndRectSelect();
        grid->CommitRectSelect();
        m_document->Tree().Refresh();
        if (m_document->GetFocusNode())
            AutoShowToolWindow(2);
        m_band.active = false;
    }
    if (m_drag.inProgress) {
        m_drag.inProgress = false;
        const Vec3d offset{cursor.x - m_drag.start.x, 0.0, cursor.z - m_drag.start.z};
        const double pivot[2] = {cursor.x, cursor.z};
        m_document->DropSelection(offset, m_drag.rotation, pivot);
        m_drag.lastOffset = Vec3d{};
        m_drag.rotation = 0.0f;
    }
    if (m_groupOpen) {
        m_groupOpen = false;
        m_document->Undo().EndGroup();
    }
}

void CAPDocumentView::OnConstructRightDown()
{
    if (!m_document || m_drag.inProgress)
        return;
    const Vec3d p = GetCursorLayoutPos();
    ObjectHitList hits;
    m_document->GetObjectGrid()->CollectAtPoint(p, hits);
    if (hits.GetCount() == 1) {
        CKZRData* object = hits.GetObject(0);
        if (!object->GetTreeNode())
            return;
        if (!IsSelected(object)) {
            if (!ModifierCtrl() && !ModifierShift())
                m_document->ClearSelection();
            m_document->SelectObject(object, true);
        }
    } else if (hits.GetCount() > 1 && hits.CountSelected() == 0) {
        m_document->SelectObject(hits.GetObject(0), true);
    }
    // The context menu of the selection joins here with the editor's
    // command menus.
}

void CAPDocumentView::OnConstructRightUp()
{
    if (!m_drag.inProgress)
        return;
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
        std::snprintf(label, sizeof label, "[%d]%s##pick%d", object->GetObjectId(), name.c_str(), i);
        if (ImGui::Selectable(label))
            ChoosePick(i, ModifierCtrl(), ModifierShift());
    }
    ImGui::EndPopup();
}
