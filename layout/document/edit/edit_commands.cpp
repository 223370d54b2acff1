// The document's edit commands on the object tree: selection, find, creation
// and deletion, moves and numeric edits of the selection, the steps that
// follow a move, and the editor's key commands. Every command opens one undo
// group of its fixed kind; the scopes close it on every path.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/edit/document_fit.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/trains/train.h"

namespace {
// Undo group kinds of the commands.
constexpr std::int32_t kGroupSelect = 1;
constexpr std::int32_t kGroupEdit = 2;
constexpr std::int32_t kGroupName = 4;
constexpr std::int32_t kGroupFind = 10;
constexpr std::int32_t kGroupCreateDelete = 15;

// Off for the length of a scope, then as it was.
class RecordingOff {
public:
    // m_was takes the old state in the initialiser list, before the body switches recording off;
    // read afterwards it would always be false and the history would stay off.
    explicit RecordingOff(CUndoHistory& undo) : m_undo(undo), m_was(undo.IsRecording()) { undo.SetRecording(false); }
    ~RecordingOff() { m_undo.SetRecording(m_was); }
    RecordingOff(const RecordingOff&) = delete;
    RecordingOff& operator=(const RecordingOff&) = delete;

private:
    CUndoHistory& m_undo;
    bool m_was;
};
} // namespace

// [SECTION] Selection

void CKZRDocument::SelectObject(CKZRData* object, bool on)
{
    if (!object)
        return;
    {
        CUndoGroupScope group(&m_undo, kGroupSelect);
        object->SelectWithGroup(on);
    }
    m_tree.Refresh();
}

void CKZRDocument::SelectAll()
{
    ResetSelectionBounds();
    m_tree.SelectAll(); // in its own kind-1 group
}

void CKZRDocument::SelectOutsideLayout()
{
    {
        CUndoGroupScope group(&m_undo, kGroupSelect);
        SelectObjectsOutside();
    }
    m_tree.Refresh();
}

// [SECTION] Find

namespace {
CKZRData* ShowFound(CKZRDocument& document, CKZRData* found)
{
    if (found)
        DocumentShell().ScrollViewToObject(document, *found);
    return found;
}
} // namespace

CKZRData* CKZRDocument::FindObjectById(std::int32_t id)
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    // The mode is set before the id is tested, so a search for 0 finds nothing but still changes
    // it. The searches by name and by type do the same with an empty name and a type of 0.
    SetSearchMode(kSearchById);
    if (id == 0)
        return nullptr;
    return ShowFound(*this, FindById(nullptr, id, false));
}

CKZRData* CKZRDocument::FindObjectByName(const char16_t* name)
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    SetSearchMode(kSearchByName);
    if (!name || !*name)
        return nullptr;
    return ShowFound(*this, FindByName(nullptr, name, false));
}

CKZRData* CKZRDocument::FindObjectByType(std::int32_t typeCode)
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    SetSearchMode(kSearchByType);
    if (typeCode == 0)
        return nullptr;
    return ShowFound(*this, FindByType(nullptr, typeCode, false));
}

CKZRData* CKZRDocument::FindNextObject()
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    return ShowFound(*this, FindNext());
}

CKZRData* CKZRDocument::FindPrevObject()
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    return ShowFound(*this, FindPrevious());
}

// [SECTION] Creation and deletion

CKZRData* CKZRDocument::CreateLayer(std::uint32_t placement, std::uint32_t parentId, CKZRParts* part)
{
    if (!part)
        return CreateLayer(placement, parentId);
    CKZRData* object = nullptr;
    {
        CUndoGroupScope group(&m_undo, kGroupSelect);
        object = m_objects.CreateObjectInTree(placement, parentId, part, 0);
        // The new object takes over the colour of the object it was placed under. The parent is
        // asked from the tree node, and the colour stays as created if there is none.
        if (object && parentId != 0) {
            CTreeContent* parent = object->treeNode ? AsTreeContent(object->treeNode)->Parent() : nullptr;
            if (parent && parent->GetObject()) {
                float rgb[3];
                parent->GetObject()->GetColor(rgb);
                object->SetColor(rgb);
            }
        }
    }
    m_tree.Refresh();
    return object;
}

// Places an object on the active layer and runs the joint, snap, height and train steps for it.
// Null comes back, with nothing made, if that layer is absent, hidden or locked, or if the list
// makes no object.
CKZRData* CKZRDocument::CreateObject(CKZRParts* part, const Vec3d& position, float angle)
{
    CUndoGroupScope group(&m_undo, kGroupFind);
    const std::uint32_t layerId = m_tree.GetActiveLayer();
    CTreeContent* layer = m_tree.FindNode(layerId);
    if (!layer || layer->IsHidden() || layer->IsLocked())
        return nullptr;
    CKZRData* object = nullptr;
    {
        CUndoGroupScope inner(&m_undo, kGroupSelect);
        object = m_objects.CreateObjectInTree(0, layerId, part, 0);
        if (!object)
            return nullptr;
        CTreeContent* parent = object->treeNode ? AsTreeContent(object->treeNode)->Parent() : nullptr;
        if (parent && parent->GetObject()) {
            float rgb[3];
            parent->GetObject()->GetColor(rgb);
            object->SetColor(rgb);
        }
        // No part means a group folder, named after its id, such as Group-12 for id 12.
        if (!part)
            object->SetName(FormatW(u"Group-%d", object->GetObjectId()));
    }
    Vec3d place = position;
    // Without a manual height the y of position is ignored: asked for 40 while the created object
    // stands at 0, it is placed at 0. Only x and z are then taken.
    if (!object->manualHeight)
        place.y = object->position.y;
    object->MoveTo(place, angle, object->manualHeight != 0, false);
    if (object->treeNode && !AsTreeContent(object->treeNode)->IsFolder()) {
        // The snap and the train step go by the selection, so the earlier selection must be
        // cleared and the new object selected before they run. Joints are connected before the
        // snap, and the trains come last, when place and height are settled. Folders skip all of
        // this.
        ClearSelection();
        {
            CUndoGroupScope select(&m_undo, kGroupSelect);
            object->SelectWithGroup(true);
        }
        ConnectJointsOf(*object);
        SnapSelectionToNearestJoint();
        AutoFitHeight(*object);
        ResnapTrainsOfSelection();
    }
    m_tree.Refresh();
    return object;
}

CKZRData* CKZRDocument::CreateObjectAt(CKZRParts* part, const Vec3d& position, float angle)
{
    CKZRData* object = nullptr;
    {
        CUndoGroupScope group(&m_undo, kGroupCreateDelete);
        object = CreateObject(part, position, angle);
        // A sensor placed now starts with the new sensing method; its
        // creation record takes it back on undo.
        if (auto* sensor = dynamic_cast<CKZRSYSATS*>(object))
            sensor->newEngine = 1;
    }
    if (object)
        CAppBase::Get()->AutoShowToolWindow(2);
    return object;
}

void CKZRDocument::AutoAdjustFlexibles()
{
    std::vector<CKZRRailFlexible*> curves;
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        CTreeContent* node = AsTreeContent(object->treeNode);
        // Only unlocked, visible, selected curves are taken; the static_cast below relies on the
        // type code tested here.
        if (object->typeCode != kTypeRailFlexible || !object->isCurve || !node || !node->IsSelected() ||
            node->IsLocked() || node->IsHidden())
            continue;
        curves.push_back(static_cast<CKZRRailFlexible*>(object));
    }
    if (curves.empty())
        return;
    CUndoGroupScope group(&m_undo, kUndoGroupMove);
    for (CKZRRailFlexible* curve : curves) {
        curve->PushUndoFlex();
        curve->PushUndoSetMove();
        curve->ResetCurveStraight();
    }
    RunAfterSteps();
}

// Ends the handle drag and the path edit and drops m_motionPathObject. Delete and cut call it
// after the deletion, because that pointer could otherwise lead to an object that is gone.
void CKZRDocument::ClearViewEdits()
{
    m_flexHandleDrag = false;
    m_motionPathEdit = false;
    m_motionPathObject = nullptr;
}

void CKZRDocument::DeleteObjects(const std::vector<CKZRData*>& objects)
{
    m_objects.DeleteObjects(objects);
}

void CKZRDocument::DeleteSelectedNodes()
{
    // The selected nodes as the tree keeps them: top-most, unlocked, a
    // selected folder with its children.
    std::vector<CKZRData*> objects;
    // The nodes are chained through m_collectLink, so the objects are gathered into a vector
    // before any deletion changes the tree. The caller has to hold the undo group open;
    // DeleteSelection and CutSelection both do.
    for (CTreeContent* node = m_tree.CollectSelected(0); node; node = node->m_collectLink)
        if (CKZRData* object = node->GetObject())
            objects.push_back(object);
    PushUndoResumeLink();
    DeleteObjects(objects);
    // Nodes without an object are removed from the tree as well.
    std::vector<CTreeContent*> bare;
    // Collected anew, because the chain from the first pass can run through nodes that went with
    // their objects. These nodes go into a vector first as well, since DeleteNode removes links of
    // the chain.
    for (CTreeContent* node = m_tree.CollectSelected(0); node; node = node->m_collectLink)
        if (!node->GetObject())
            bare.push_back(node);
    for (CTreeContent* node : bare)
        m_tree.DeleteNode(node);
}

void CKZRDocument::DeleteSelection()
{
    {
        CUndoGroupScope group(&m_undo, kGroupEdit);
        DeleteSelectedNodes();
    }
    ClearViewEdits();
    ResetSelectionBounds();
    m_tree.Refresh();
}

// [SECTION] Moves and numeric edits

void CKZRDocument::ApplyMove(int code, const Vec3d& offset, float angle, const double* pivotXZ)
{
    double box[4];
    const bool several = GetSelectionBox(box);
    // The middle of the selection box is the default pivot: 0, 0, 100, 40 gives x 50 and z 20. A
    // given pivot replaces it only if GetSelectionBox returned true; otherwise no pivot is passed
    // at all.
    Vec3d centre{(box[0] + box[2]) / 2.0, 0.0, (box[1] + box[3]) / 2.0};
    if (pivotXZ && several)
        centre = Vec3d{pivotXZ[0], 0.0, pivotXZ[1]};
    const Vec3d* pivot = several ? &centre : nullptr;
    // Each code goes with its own struct, and ApplyEditParam is given only an address, so code and
    // struct must match. pivot points at the local centre and must not be kept beyond the call.
    if (code == kEditOffset) {
        EditOffsetValue value{offset.x, offset.y, offset.z, angle, pivot, 0};
        m_tree.ApplyEditParam(code, &value);
    } else {
        EditDragValue value{offset.x, offset.y, offset.z, angle, pivot};
        m_tree.ApplyEditParam(code, &value);
    }
}

void CKZRDocument::MoveSelection(const Vec3d& offset, float angle, const double* pivotXZ)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    ApplyMove(kEditOffset, offset, angle, pivotXZ);
    RunAfterSteps();
}

void CKZRDocument::DragSelection(const Vec3d& offset, float angle, const double* pivotXZ)
{
    // With recording off a drag update leaves no undo step, and no joints, heights or trains
    // follow yet; DropSelection does both once at the end.
    RecordingOff off(m_undo);
    ApplyMove(kEditDragUpdate, offset, angle, pivotXZ);
}

void CKZRDocument::DropSelection(const Vec3d& offset, float angle, const double* pivotXZ)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    ApplyMove(kEditDragEnd, offset, angle, pivotXZ);
    ConnectSelectionJoints();
    // The one step RunAfterSteps does not have. It comes after the joints are connected and before
    // heights are fitted and trains placed, which depend on where the selection ends up.
    SnapSelectionToNearestJoint();
    AutoFitSelection();
    ResnapTrainsOfSelection();
}

void CKZRDocument::SetSelectionHeight(double y)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    EditHeightValue value{y};
    m_tree.ApplyEditParam(kEditHeight, &value);
    RunAfterSteps();
}

void CKZRDocument::SetSelectionAngle(float angle)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    m_tree.ApplyEditParam(kEditAngle, &angle);
    RunAfterSteps();
}

void CKZRDocument::SetSelectionXZ(double x, double z)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    EditPlanPositionValue value{x, z};
    m_tree.ApplyEditParam(kEditPlanPosition, &value);
    RunAfterSteps();
}

void CKZRDocument::SetSelectionHeightFlag(bool on)
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    const std::uint8_t flag = on ? 1 : 0;
    m_tree.ApplyEditParam(kEditManualHeight, &flag);
    // Clearing the fixed height lets the objects settle again.
    if (!on)
        RunAfterSteps();
}

void CKZRDocument::EnableUndergroundLight()
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    m_tree.ApplyEditParam(kEditUndergroundLightOn, nullptr);
}

void CKZRDocument::DisableUndergroundLight()
{
    CUndoGroupScope group(&m_undo, kGroupEdit);
    m_tree.ApplyEditParam(kEditUndergroundLightOff, nullptr);
}

// [SECTION] After-steps

namespace {
// The selected objects in the order of the object list (newest first): the
// order decides which object's fit memo a shared neighbour keeps.
std::vector<CKZRData*> SelectedInListOrder(CKZRDataList& list)
{
    std::vector<CKZRData*> objects;
    for (CKZRData* object = list.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (object->treeNode && AsTreeContent(object->treeNode)->IsSelected())
            objects.push_back(object);
    return objects;
}
} // namespace

void CKZRDocument::ConnectSelectionJoints()
{
    for (CKZRData* object : SelectedInListOrder(m_objects))
        ConnectJointsOf(*object);
}

void CKZRDocument::ConnectJointsOf(CKZRData& object)
{
    object.ConnectJoints(false);
}

void CKZRDocument::AutoFitSelection()
{
    // A fitted object's joints and track paths follow its new height.
    for (CKZRData* object : SelectedInListOrder(m_objects)) {
        AutoFitHeight(*object);
        object->RebuildTrackGeometry();
    }
}

void CKZRDocument::AutoFitHeight(CKZRData& object)
{
    // With the plain default service this does nothing, so heights stay as they are until the
    // editor installs its own.
    DocumentFit().AutoFitHeight(*this, object);
}

void CKZRDocument::SnapSelectionToNearestJoint()
{
    DocumentFit().SnapSelectionToNearestJoint(*this);
}

void CKZRDocument::RunAfterSteps()
{
    // The order counts: trains are placed only on a rail within 15 in height, so joints and
    // heights come first. All three steps go by the current selection, so the caller must leave
    // the changed objects selected. No undo group is opened here; the callers hold theirs open.
    ConnectSelectionJoints();
    AutoFitSelection();
    ResnapTrainsOfSelection();
}

// [SECTION] Rename

bool CKZRDocument::RenameObject(CKZRData* object, const char16_t* text)
{
    // The object found for this id must be the very same one, which turns away an object of
    // another document with an equal id.
    if (!object || !text || m_objects.FindById(object->id) != object)
        return false;
    if (object->name == text)
        return true;
    {
        CUndoGroupScope group(&m_undo, kGroupName);
        object->PushUndoName();
        object->SetName(text);
    }
    m_tree.Refresh();
    return true;
}

bool CKZRDocument::RequestName(CKZRData& object, std::u16string& text)
{
    // The shell starts from the current name and gives the answer back in text. The object itself
    // is not changed here; RenameObject does that.
    text = object.name;
    return DocumentShell().AskObjectName(*this, object, text);
}

// [SECTION] Key commands

bool CKZRDocument::RunKeyCommand(int id)
{
    // Indexed by the id less the first id of its range: 103 gives entry 3, -15 degrees, and 113
    // gives -90 from the second table. A new entry needs the id range in the if widened with it,
    // and a range beyond the table would read past its end.
    static constexpr float kTurns[] = {1.0f, -1.0f, 15.0f, -15.0f, 22.5f, -22.5f};
    static constexpr float kBigTurns[] = {90.0f, -90.0f, 180.0f};
    static constexpr int kAlign[][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {2, 0}, {0, 2}, {3, 0}, {0, 3}};
    if (id >= 100 && id <= 105) {
        MoveSelection(Vec3d{}, kTurns[id - 100], nullptr);
        return true;
    }
    if (id >= 112 && id <= 114) {
        MoveSelection(Vec3d{}, kBigTurns[id - 112], nullptr);
        return true;
    }
    if (id >= 200 && id <= 207) {
        AlignSelection(kAlign[id - 200][0], kAlign[id - 200][1]);
        return true;
    }
    // The wire type menu's items.
    if (id >= 400 && id <= 407) {
        SetKasenType(id - 400);
        return true;
    }
    // True means that the id is a known command, not that it changed anything; deleting with
    // nothing selected returns true as well.
    switch (id) {
    case 210:
        SetSelectionHeightFlag(true);
        return true;
    case 211:
        SetSelectionHeightFlag(false);
        return true;
    case 213:
        DuplicateSelection();
        return true;
    case 214:
        CutSelection();
        return true;
    case 215:
        CopySelection();
        return true;
    case 216:
        PasteClipboard();
        return true;
    case 218:
        GroupSelection();
        return true;
    case 219:
        UngroupSelection();
        return true;
    case 220:
        DeleteSelection();
        return true;
    case 226:
        EnableUndergroundLight();
        return true;
    case 227:
        DisableUndergroundLight();
        return true;
    case 271:
        SelectAll();
        return true;
    case 272:
        SelectOutsideLayout();
        return true;
    default:
        // 270 (land display) and 400 to 407 (wire type) come with the land
        // and the overhead wires.
        return false;
    }
}

// [SECTION] Trains on the track

namespace {
bool IsTrack(std::int32_t typeCode)
{
    return typeCode >= 0x1000 && typeCode <= 0x1FFF;
}
} // namespace

void CKZRDocument::ResnapTrainsOfSelection()
{
    std::vector<CKZRData*> objects;
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (object->HasPart() && object->treeNode && AsTreeContent(object->treeNode)->IsSelected())
            objects.push_back(object);
    for (CKZRData* object : objects) {
        // A selected train looks for a rail itself; a selected piece of track looks for the trains
        // near it. Other types need nothing.
        if (object->typeCode == kTypeSysTrain)
            SnapTrainToRail(object);
        else if (IsTrack(object->typeCode))
            SnapTrainsNear(*object);
    }
}

namespace {

// The rail still lies under the train as the snap finds rails: its point
// hit test passes at the train's place, within 15 in height, with a track
// path near enough.
bool StillUnder(CKZRData& rail, const CKZRData& train)
{
    // The limits 15 and 10 are those of SnapTrainToRail and have to change together, or a train
    // could be kept on a rail the snap would refuse. Heights 0 and 12 pass, 0 and 20 do not.
    return rail.pathCount > 0 && std::abs(rail.position.y - train.position.y) <= 15.0 &&
           rail.HitTestPoint(train.position) && rail.FindNearestPath(train.position, 10.0) >= 0;
}

} // namespace

void CKZRDocument::SnapTrainsNear(CKZRData& object)
{
    ObjectHitList hits;
    m_grid.CollectInSquare(object.position, 2000.0, hits);
    std::vector<CKZRData*> trains;
    // Trains go into a list of their own before any is moved, as the hits can hold other kinds of
    // objects too.
    for (std::size_t i = 0; i < hits.GetCount(); ++i)
        if (CKZRData* hit = hits.GetObject(i); hit && hit->typeCode == kTypeSysTrain)
            trains.push_back(hit);
    for (CKZRData* train : trains) {
        auto* standing = dynamic_cast<CKZRSYSTrain*>(train);
        // A train on another rail stays where it stands: that rail did not
        // move. Snapping it again would set it back to the start of a path,
        // or take it off a turntable or points, which no snap puts it on.
        if (standing && standing->rail && standing->rail != &object)
            continue;
        // On the object itself it keeps its place when the object still lies
        // under it (a click, a small nudge): its cars follow the rail.
        if (standing && standing->rail == &object && StillUnder(object, *train)) {
            standing->PlaceCars();
            continue;
        }
        // Reached by trains without a rail and by those whose own rail no longer lies under them.
        SnapTrainToRail(train);
    }
}

void CKZRDocument::SnapTrainToRail(CKZRData& train)
{
    SnapTrainToRail(&train);
}

void CKZRDocument::SnapTrainToRail(CKZRData* train)
{
    if (!train)
        return;
    // Off the rail it stands on first: both ends of the link together.
    auto* trainObject = dynamic_cast<CKZRSYSTrain*>(train);
    if (trainObject)
        trainObject->DetachFromRail();
    // Every object is gone through, so that no rail keeps pointing at this train once it stands
    // elsewhere.
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (object->railTrain == train)
            object->TakeRailTrain();
    ObjectHitList hits;
    m_grid.CollectAtPoint(train->position, hits);
    std::vector<CKZRData*> candidates;
    for (std::size_t i = 0; i < hits.GetCount(); ++i)
        candidates.push_back(hits.GetObject(i));
    // Ordered by id, so that where rails overlap the one with the lowest id is tried first,
    // whatever order the grid gave.
    std::sort(candidates.begin(), candidates.end(), [](const CKZRData* a, const CKZRData* b) { return a->id < b->id; });
    for (CKZRData* rail : candidates) {
        if (!rail || rail->pathCount < 1 || (rail->typeCode != kTypeRail && rail->typeCode != kTypeRailFlexible))
            continue;
        if (std::abs(rail->position.y - train->position.y) > 15.0)
            continue;
        const int path = rail->FindNearestPath(train->position, 10.0);
        // The first rail of a fitting type and height decides: if rail 12 has no path within 10,
        // rail 30 is not tried and the train stays off the rails.
        if (path < 0)
            return;
        if (trainObject)
            trainObject->PutOnRail(rail, path);
        else
            rail->SetRailTrain(train);
        return;
    }
}
