// Commands on the whole selection: alignment, grouping and ungrouping,
// moving the selection into a layer or group, the batch part commands and
// fitting the land under the selection.
#include <vector>

#include "core/base/app_log.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_ats.h"

namespace {
// Kinds handed to CUndoGroupScope; a command opens a scope with one of them, and the records
// pushed while it is open belong to that group.
constexpr std::int32_t kGroupSelect = 1;
constexpr std::int32_t kGroupEdit = 2;
constexpr std::int32_t kGroupLandFit = 14;
constexpr std::int32_t kGroupCreateDelete = 15;
constexpr std::int32_t kGroupAutoSensors = 23;
constexpr std::int32_t kGroupBatch = 24;

// Follows the sibling links to the end, so the cost grows with the number of children. Gives null
// for a childless parent; the parent itself must not be null.
CTreeContent* LastChild(CTreeContent* parent)
{
    CTreeContent* last = nullptr;
    for (CTreeContent* child = parent->FirstChild(); child; child = child->Next())
        last = child;
    return last;
}

// Moves the node to the end of the target's children. The colour record
// goes first: undo applies newest first, and restoring the links takes the
// old parent's colour, which the colour record then puts right.
void MoveToEndOf(CTreeContent* node, CTreeContent* target, const float* colour)
{
    CKZRData* object = node->GetObject();
    if (object) {
        object->PushUndoSetColor();
        object->PushUndoLinkId();
        // A null colour leaves the object's colour as it is, though its undo record has been
        // pushed already.
        if (colour)
            object->SetColor(colour);
    }
    CTreeContent* last = LastChild(target);
    // A node that already ends the target's list must not be named as its own predecessor, so null
    // is passed in that case.
    node->Relink(last == node ? nullptr : last, nullptr, target);
}

// Copies the selected nodes into a vector and frees the tree's temporary list before returning.
// Callers can then relink nodes without disturbing the list they loop over. The vector does not
// own the nodes.
std::vector<CTreeContent*> SelectedNodeList(CTreeController& tree)
{
    std::vector<CTreeContent*> nodes;
    for (CTreeSelect* entry = tree.CollectSelectionList(); entry; entry = entry->Next())
        if (entry->m_node)
            nodes.push_back(entry->m_node);
    tree.FreeSelectionList();
    return nodes;
}

// Walks a sibling chain and goes down into folders. A folder's own selected or hidden state is not
// looked at, so a selected leaf inside a hidden folder is still gathered. Leaves with id 0 or
// without an object are left out.
void GatherBatchLeaves(CTreeContent* first, std::vector<CKZRData*>& out)
{
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (node->IsFolder()) {
            GatherBatchLeaves(node->FirstChild(), out);
            continue;
        }
        if (node->IsSelected() && !node->IsHidden() && node->GetId() != 0 && node->GetObject())
            out.push_back(node->GetObject());
    }
}
} // namespace

// [SECTION] Alignment

void CKZRDocument::AlignSelection(int xMode, int zMode)
{
    // The scope lasts to the end of the method, so anything RunAfterSteps records falls into the
    // same undo group as the snap.
    CUndoGroupScope group(&m_undo, kGroupEdit);
    // Without a focused object nothing moves; SnapSelectionToFocus checks.
    SnapSelectionToFocus(xMode, zMode);
    RunAfterSteps();
}

// [SECTION] Groups and layers

void CKZRDocument::GroupSelection()
{
    CUndoGroupScope outer(&m_undo, kGroupCreateDelete);
    // Taken before the group object is created, so the list holds the selection as it stood when
    // the command began.
    const std::vector<CTreeContent*> nodes = SelectedNodeList(m_tree);
    CKZRData* groupObject = CreateObject(nullptr, Vec3d{}, 0.0f);
    if (!groupObject || !groupObject->treeNode)
        return;
    CTreeContent* groupNode = AsTreeContent(groupObject->treeNode);
    // With nothing selected the command still leaves a new, empty group, which is selected below.
    if (!nodes.empty()) {
        CUndoGroupScope inner(&m_undo, kGroupCreateDelete);
        float rgb[3];
        groupObject->GetColor(rgb);
        for (CTreeContent* node : nodes)
            if (node != groupNode)
                MoveToEndOf(node, groupNode, rgb);
        // The bounds depend on the members, so they are updated after the moves.
        groupObject->UpdateGroupBounds();
        m_tree.SetActiveLayer(groupNode->GetId());
        m_tree.Refresh();
    }
    {
        CUndoGroupScope select(&m_undo, kGroupSelect);
        // The old selection is dropped first, so that the new group is what ends up selected.
        ClearSelection();
        groupObject->SelectWithGroup(true);
        groupObject->UpdateGroupBounds();
        groupObject->PlaceGroupOnLand();
    }
    m_tree.Refresh();
}

void CKZRDocument::UngroupSelection()
{
    std::vector<CTreeContent*> groups;
    // The chain runs through m_collectLink inside the nodes themselves. It is copied out first
    // because the loop below deletes those nodes.
    for (CTreeContent* node = m_tree.CollectSelectedGroups(nullptr); node; node = node->m_collectLink)
        groups.push_back(node);
    if (groups.empty())
        return;
    {
        CUndoGroupScope group(&m_undo, kGroupCreateDelete);
        for (CTreeContent* node : groups) {
            // Read inside the loop, because ungrouping an outer group may just have given a
            // selected inner group a new parent. A node without a parent is left alone, as its
            // children would have nowhere to go.
            CTreeContent* parent = node->Parent();
            CKZRData* groupObject = node->GetObject();
            if (!parent)
                continue;
            // Relink changes the sibling links, so the children are listed before the first one
            // moves.
            std::vector<CTreeContent*> children;
            for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
                children.push_back(child);
            for (CTreeContent* child : children) {
                if (CKZRData* object = child->GetObject())
                    object->PushUndoLinkId();
                // Looked up again for each child, which keeps their order. With X and G under the
                // parent and A, B inside G, the parent's list becomes X, G, A, B, and X, A, B once
                // G is deleted.
                CTreeContent* last = LastChild(parent);
                child->Relink(last, nullptr, parent);
            }
            // The children have left by now, so deleting the group does not take them along. A
            // group with an object goes through the object list, a bare node through the tree.
            if (groupObject)
                m_objects.DeleteObject(groupObject);
            else
                m_tree.DeleteNode(node);
        }
    }
    m_tree.Refresh();
}

// Moves the selected nodes to the end of the target's children, in selection order. If the target
// has an object, the moved objects take its colour; otherwise they keep their own.
void CKZRDocument::MoveSelectionToNode(CTreeContent* target)
{
    if (!target)
        return;
    const std::vector<CTreeContent*> nodes = SelectedNodeList(m_tree);
    if (nodes.empty())
        return;
    {
        CUndoGroupScope group(&m_undo, kGroupCreateDelete);
        CKZRData* targetObject = target->GetObject();
        float rgb[3];
        if (targetObject)
            targetObject->GetColor(rgb);
        for (CTreeContent* node : nodes) {
            // A node never goes inside itself.
            bool inside = false;
            // The climb starts at the target itself, so a selected target is skipped as well as a
            // selected ancestor. Moving either would make a cycle in the tree.
            for (CTreeContent* up = target; up; up = up->Parent())
                inside = inside || up == node;
            if (!inside)
                MoveToEndOf(node, target, targetObject ? rgb : nullptr);
        }
        if (targetObject)
            targetObject->UpdateGroupBounds();
        m_tree.SetActiveLayer(target->GetId());
    }
    m_tree.Refresh();
}

// [SECTION] Batch part commands

void CKZRDocument::RunBatchEdit(int code)
{
    CUndoGroupScope group(&m_undo, kGroupBatch);
    std::vector<CKZRData*> objects;
    // The objects are gathered before the first edit, so the edits cannot upset the walk over the
    // tree.
    GatherBatchLeaves(m_tree.GetFirstRoot(), objects);
    for (CKZRData* object : objects)
        object->SetEditParam(code, nullptr);
}

// Goes over the whole layout, not the selection. Hidden and locked sensors stay as they are, and
// those already at 1 are passed over without a needless change.
void CKZRDocument::UpdateAutoSensors()
{
    CUndoGroupScope group(&m_undo, kGroupAutoSensors);
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        auto* sensor = dynamic_cast<CKZRSYSATS*>(object);
        CTreeContent* node = AsTreeContent(object->treeNode);
        if (!sensor || !node || node->IsHidden() || node->IsLocked() || sensor->newEngine == 1)
            continue;
        sensor->SetNewEngine(1);
    }
}

// [SECTION] Track geometry

void CKZRDocument::RebuildAllTrackGeometry()
{
    RebuildTrackGeometryUnder(m_tree.GetFirstRoot());
}

// Children are rebuilt before their parent's own object. A hidden node cuts off its subtree, but
// its own object is still rebuilt if it has a part.
void CKZRDocument::RebuildTrackGeometryUnder(CTreeContent* first)
{
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (!node->IsHidden())
            RebuildTrackGeometryUnder(node->FirstChild());
        if (CKZRData* object = node->GetObject(); object && object->HasPart())
            object->RebuildTrackGeometry();
    }
}

// [SECTION] Land

bool CKZRDocument::FitLandToSelection(double slopeWidth)
{
    if (!m_land.IsCreated())
        return false;
    // BeginFit opens the fit, AddFitObject collects the selected parts and EndFit closes it. Both
    // ways out below call EndFit.
    m_land.BeginFit(slopeWidth);
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (object->HasPart() && object->treeNode && AsTreeContent(object->treeNode)->IsSelected())
            m_land.AddFitObject(*object);
    if (m_land.GetFitObjectCount() == 0) {
        // Nothing under the land: no step in the history.
        m_land.EndFit(nullptr);
        return false;
    }
    // Opened once there is something to fit, so an empty selection leaves no undo group behind.
    CUndoGroupScope group(&m_undo, kGroupLandFit);
    LandHeightPatch before;
    // Fills the patch that the undo record is built from, so it must run before the record is
    // pushed.
    m_land.EndFit(&before);
    CLandUndoInfo_HEIGHTS record{};
    record.firstColumn = before.firstColumn;
    record.firstRow = before.firstRow;
    record.columns = before.columns;
    record.rows = before.rows;
    // The fixed record gives the rectangle of cells; the height values follow it as raw bytes,
    // sized by the vector's length times the size of a float.
    m_undo.PushRecordWithBytes(kUndoKindLand, 0, CLandUndoInfo_HEIGHTS::kUndoType, &record, sizeof record,
                               before.heights.data(), before.heights.size() * sizeof(float));
    return true;
}
