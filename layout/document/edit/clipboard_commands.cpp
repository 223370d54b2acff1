// Copies of layout objects: copy, cut and paste through the application's
// hidden clipboard document, duplicate in place and the clone tool's series
// of transformed copies. Every copy gets a new id and a new tree node; joint
// links among the objects copied together are carried over to the copies,
// and none leads back to an original.
#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/document/core/app_documents.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"

namespace {
constexpr std::int32_t kGroupSelect = 1;
constexpr std::int32_t kGroupEdit = 2;
constexpr std::int32_t kGroupDuplicate = 3;
constexpr std::int32_t kGroupPaste = 4;
constexpr std::int32_t kGroupCopyObject = 14;
constexpr std::int32_t kGroupClone = 20;

using CopyPairs = std::vector<std::pair<CKZRData*, CKZRData*>>;

// The selection list is copied into a vector and freed at once, so callers may change the
// selection or the tree while they go through the nodes.
std::vector<CTreeContent*> SelectedNodes(CTreeController& tree)
{
    std::vector<CTreeContent*> nodes;
    for (CTreeSelect* entry = tree.CollectSelectionList(); entry; entry = entry->Next())
        if (entry->m_node)
            nodes.push_back(entry->m_node);
    tree.FreeSelectionList();
    return nodes;
}

// Hidden nodes count too: a folder with two children, one of which has a child of its own, gives 1
// + 1 + 2 = 4. node must not be null.
int CountWithDescendants(CTreeContent* node)
{
    int count = 1;
    for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
        count += CountWithDescendants(child);
    return count;
}

// Switches a history's recording off for the length of a scope. The destructor restores the
// earlier state instead of switching on, so a scope inside another leaves recording off for the
// outer one.
class RecordingOff {
public:
    explicit RecordingOff(CUndoHistory& undo) : m_undo(undo), m_was(undo.IsRecording()) { undo.SetRecording(false); }
    ~RecordingOff() { m_undo.SetRecording(m_was); }
    RecordingOff(const RecordingOff&) = delete;
    RecordingOff& operator=(const RecordingOff&) = delete;

private:
    CUndoHistory& m_undo;
    bool m_was;
};

CKZRDocument* ClipboardDocument()
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return nullptr;
    if (!GetClipDocument(*app))
        app->CreateClipDocument();
    CKZRDocument* clip = GetClipDocument(*app);
    if (!clip)
        BootLog().Print("clipboard: no clipboard document");
    return clip;
}

// Adds or takes off one turn at most, so input from -360 to 720 ends within 0 to 360: -30 gives
// 330, 400 gives 40, and 360 stays 360.
float WrapOnce(float angle)
{
    if (angle < 0.0f)
        angle += 360.0f;
    if (angle > 360.0f)
        angle -= 360.0f;
    return angle;
}
} // namespace

// Rebuilds the copies' joint links from the sources' links; call it once all copies of one batch
// exist. Say source 5 has joint 0 linked to joint 1 of source 8, and their copies have ids 20 and
// 21: joint 0 of copy 20 gets linkedId 21 and linkedJoint 1. If 8 was not copied, that joint ends
// unlinked.
void RemapCopiedJoints(const std::vector<std::pair<CKZRData*, CKZRData*>>& copies)
{
    std::unordered_map<std::uint32_t, CKZRData*> copyOf;
    copyOf.reserve(copies.size());
    for (const auto& [source, copy] : copies)
        copyOf.emplace(source->id, copy);
    for (const auto& [source, copy] : copies) {
        const std::int32_t count = std::min(source->jointCount, copy->jointCount);
        for (std::int32_t k = 0; k < count; ++k) {
            JointRecord& joint = copy->joints[k];
            // The link is cleared before the tests, so every continue below leaves the joint
            // unlinked; an id of 0 means no link.
            joint.linkedId = 0;
            joint.linkedJoint = 0;
            joint.linkedObject = nullptr;
            const JointRecord& from = source->joints[k];
            if (from.linkedId == 0)
                continue;
            auto found = copyOf.find(static_cast<std::uint32_t>(from.linkedId));
            if (found == copyOf.end())
                continue;
            CKZRData* partner = found->second;
            if (from.linkedJoint < 0 || from.linkedJoint >= partner->jointCount)
                continue;
            // Only this side is written. The partner's own joint is set when its pair comes up in
            // the loop, from what its source holds.
            joint.linkedId = static_cast<std::int32_t>(partner->id);
            joint.linkedJoint = from.linkedJoint;
            joint.linkedObject = partner;
        }
    }
}

// [SECTION] Copy into a document

CKZRData* CKZRDocument::CopyNodeInto(CTreeContent* node, CTreeContent* parent, const double* sourceBounds,
                                     CopyPairs* copies)
{
    // Null means nothing was copied, and as the return comes before the child loop, a hidden node
    // or one without an object takes its whole subtree out of the copy.
    if (!node || node->IsHidden())
        return nullptr;
    CKZRData* source = node->GetObject();
    if (!source)
        return nullptr;
    // A part that is not installed here cannot be copied: skip the object
    // with its children.
    if (source->part && !m_objects.FindPart(source->part->partId))
        return nullptr;
    CKZRData* copy = m_objects.CreateCopy(*source, 0);
    if (!copy)
        return nullptr;
    CTreeContent* copyNode = InsertTreeNode(copy->id, node->IsFolder(), 0, parent ? parent->GetId() : 0);
    copy->BindTree(copyNode);

    Vec3d offset{25.0, 0.0, 25.0};
    double centreX = 0.0, centreZ = 0.0, zoom = 0.0;
    if (sourceBounds && DocumentShell().GetViewCentre(*this, centreX, centreZ, zoom)) {
        if (zoom == 1.0) {
            centreX = std::trunc(centreX + 0.5);
            centreZ = std::trunc(centreZ + 0.5);
        }
        // sourceBounds is read as smallest x, smallest z, largest x, largest z. With x from 100 to
        // 300 the middle is 200, and a view centre at 500 gives an offset of 300. Nodes of one
        // batch share the bounds, so they keep their places relative to each other.
        offset.x = centreX - (sourceBounds[0] + (sourceBounds[2] - sourceBounds[0]) / 2.0);
        offset.z = centreZ - (sourceBounds[1] + (sourceBounds[3] - sourceBounds[1]) / 2.0);
    }
    // The move comes before the children are copied, so it acts on this copy alone; each child
    // moves itself by its own call.
    copy->MoveBy(offset, 0.0f, nullptr);
    if (copies)
        copies->emplace_back(source, copy);
    for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
        CopyNodeInto(child, copyNode, sourceBounds, copies);
    return copy;
}

bool CKZRDocument::CopyObjectInto(CKZRData& object, CObjectDocument* target, CObjectTreeNode* parentNode)
{
    if (!target || !object.treeNode)
        return false;
    CKZRData* copy = target->CopyObjectHere(object, parentNode, m_selectionBounds);
    if (!copy)
        return false;
    copy->SelectWithGroup(true);
    return true;
}

CKZRData* CKZRDocument::CopyObjectHere(CKZRData& object, CObjectTreeNode* parentNodeRole, const double* sourceBounds)
{
    CTreeContent* parentNode = AsTreeContent(parentNodeRole);
    return object.treeNode ? CopyNodeInto(AsTreeContent(object.treeNode), parentNode, sourceBounds, nullptr) : nullptr;
}

void CKZRDocument::CopySelectionTo(CKZRDocument& target, CKZRDocument& source)
{
    // The clipboard is never undone: its history records nothing.
    RecordingOff off(target.m_undo);
    const std::vector<CTreeContent*> nodes = SelectedNodes(source.m_tree);
    target.DeleteAllObjects();
    CKZRData* layer = target.CreateLayer(0, 0);
    if (!layer)
        return;
    target.m_clipboardLayer = layer;
    CopyPairs copies;
    copies.reserve(nodes.size());
    for (CTreeContent* node : nodes)
        if (CKZRData* copy = target.CopyNodeInto(node, AsTreeContent(layer->treeNode), source.m_selectionBounds,
                                                 &copies))
            copy->SelectWithGroup(true);
    RemapCopiedJoints(copies);
}

void CKZRDocument::CopySelection()
{
    if (CKZRDocument* clip = ClipboardDocument())
        CopySelectionTo(*clip, *this);
}

void CKZRDocument::CutSelection()
{
    CKZRDocument* clip = ClipboardDocument();
    // Without a clipboard nothing may be deleted, since the objects would have been copied
    // nowhere.
    if (!clip)
        return;
    CopySelectionTo(*clip, *this);
    {
        CUndoGroupScope group(&m_undo, kGroupEdit);
        DeleteSelectedNodes();
    }
    ClearViewEdits();
    ResetSelectionBounds();
    m_tree.Refresh();
}

bool CKZRDocument::PasteFrom(CKZRDocument& source, CKZRDocument& target)
{
    {
        RecordingOff off(source.m_undo);
        // Selecting everything is only a means to gather the nodes, so the source's history must
        // not record it.
        source.SelectAll();
    }
    CTreeContent* layer = target.m_tree.FindNode(target.m_tree.GetActiveLayer());
    if (!layer || layer->IsHidden())
        return false;
    // The old selection goes first, so that the pasted objects alone are selected at the end;
    // PasteClipboard's after-steps work on the selection.
    target.ClearSelection();
    const std::vector<CTreeContent*> nodes = SelectedNodes(source.m_tree);
    CopyPairs copies;
    copies.reserve(nodes.size());
    std::vector<CKZRData*> made;
    made.reserve(nodes.size());
    for (CTreeContent* node : nodes)
        if (CKZRData* copy = target.CopyNodeInto(node, layer, source.m_selectionBounds, &copies))
            made.push_back(copy);
    RemapCopiedJoints(copies);
    for (CKZRData* copy : made)
        copy->SelectWithGroup(true);
    if (CKZRData* focus = target.GetTreeNodeObject(target.m_tree.GetFocusNode()))
        DocumentShell().ScrollViewToObject(target, *focus);
    return true;
}

void CKZRDocument::PasteClipboard()
{
    CKZRDocument* clip = ClipboardDocument();
    if (!clip || clip == this)
        return;
    {
        CUndoGroupScope group(&m_undo, kGroupPaste);
        PasteFrom(*clip, *this);
        RunAfterSteps();
    }
    m_tree.Refresh();
}

// [SECTION] Copies in this document

CKZRData* CKZRDocument::CopyObjectUnder(CKZRData* object, std::uint32_t parentId)
{
    if (!object)
        return nullptr;
    CUndoGroupScope group(&m_undo, kGroupCopyObject);
    CKZRData* copy = m_objects.CreateCopy(*object, 0);
    if (!copy)
        return nullptr;
    // An object without a part gets a folder node. Its children are not copied here; DuplicateNode
    // and CloneNode go through them.
    copy->BindTree(InsertTreeNode(copy->id, !object->HasPart(), 0, parentId));
    return copy;
}

CKZRData* CKZRDocument::CopyObjectToActiveLayer(CKZRData* object)
{
    CUndoGroupScope group(&m_undo, kGroupCopyObject);
    const std::uint32_t layer = m_tree.GetActiveLayer();
    if (layer == 0 || !m_tree.FindNode(layer))
        return nullptr;
    return CopyObjectUnder(object, layer);
}

void CKZRDocument::DuplicateNode(CTreeContent* node, CTreeContent* parent, bool single, CopyPairs& copies)
{
    CKZRData* source = node ? node->GetObject() : nullptr;
    if (!source)
        return;
    // A top node has no parent here and goes to the active layer, whatever layer its source is on;
    // a child goes under the copy of its parent.
    CKZRData* copy = parent ? CopyObjectUnder(source, parent->GetId()) : CopyObjectToActiveLayer(source);
    if (!copy)
        return;
    copies.emplace_back(source, copy);
    copy->PlaceCopyAtFreeJoint(*source, single);
    // single holds only when the selection with all descendants is one object, so the selection
    // can be replaced at once. For more, DuplicateSelection does it after its loop.
    if (single) {
        ClearSelection();
        {
            CUndoGroupScope group(&m_undo, kGroupSelect);
            copy->SelectWithGroup(true);
        }
        if (!parent && CAppBase::Get()->Settings().pasteScroll)
            DocumentShell().CentreViewOn(*this, copy->position.x, copy->position.z);
    }
    for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
        DuplicateNode(child, AsTreeContent(copy->treeNode), single, copies);
}

void CKZRDocument::DuplicateSelection()
{
    const std::vector<CTreeContent*> nodes = SelectedNodes(m_tree);
    if (nodes.empty())
        return;
    int count = 0;
    for (CTreeContent* node : nodes)
        count += CountWithDescendants(node);
    const bool single = count == 1;
    {
        CUndoGroupScope group(&m_undo, kGroupDuplicate);
        CopyPairs copies;
        for (CTreeContent* node : nodes)
            DuplicateNode(node, nullptr, single, copies);
        RemapCopiedJoints(copies);
        if (!single && !copies.empty()) {
            ClearSelection();
            for (const auto& [source, copy] : copies) {
                CUndoGroupScope select(&m_undo, kGroupSelect);
                copy->SelectWithGroup(true);
            }
        }
        m_tree.Refresh();
        RunAfterSteps();
    }
    m_tree.Refresh();
}

// [SECTION] Clone

double CKZRDocument::CloneJitter(double range)
{
    if (range <= 0.0)
        return 0.0;
    double r;
    if (m_cloneRandom) {
        r = m_cloneRandom();
    } else {
        static std::mt19937 generator{std::random_device{}()};
        r = std::uniform_real_distribution<double>(0.0, 1.0)(generator);
    }
    // Maps 0 to 1 onto range down to -range: with a range of 10, 0 gives 10, 0.5 gives 0 and 0.75
    // gives -5. m_cloneRandom has to stay within 0 to 1 as well.
    return (1.0 - 2.0 * r) * range;
}

void CKZRDocument::CloneNode(int index, const Vec3d& base, const CloneParams& params, CTreeContent* node,
                             CTreeContent* parent, std::vector<CKZRData*>& copies, CopyPairs& pairs)
{
    CKZRData* source = node ? node->GetObject() : nullptr;
    if (!source)
        return;
    CKZRData* copy = parent ? CopyObjectUnder(source, parent->GetId()) : CopyObjectToActiveLayer(source);
    if (!copy)
        return;
    pairs.emplace_back(source, copy);
    const Vec3d d = source->position - base;
    const double jitterX = CloneJitter(params.randomRange[0]);
    const double jitterZ = CloneJitter(params.randomRange[2]);
    const double jitterAngle = CloneJitter(params.randomAngle);
    // Starts at 1, so the first copy is already one step away and not on its source.
    const double n = index + 1;
    const Vec3d offset{n * params.step[0] + jitterX + d.x, n * params.step[1] + d.y,
                       n * params.step[2] + jitterZ + d.z};
    const float a = WrapOnce(static_cast<float>(n * params.angleStep + params.baseAngle));
    // The steps are part of what is turned, so a series with an angle step bends round the base.
    // Without turning, a source 50 from the base in x with a step of 100 lands at 2 * 100 + 50 =
    // 250 from the base for index 1. An angle step of 90 turns that by 180 degrees, to -250.
    const Vec3d place = RotateY(offset, a * kDegreesToRadians) + base;
    float angle = copy->rotation;
    if (params.turnObjects)
        angle = WrapOnce(static_cast<float>(copy->rotation + a + jitterAngle));
    copy->MoveTo(place, angle, true, false);
    if (params.heightStepOn) {
        copy->manualHeight = 1;
        // Both heights rise by the same amount, so the distance between them stays; a height step
        // of 5 adds 15 in the third round.
        copy->position.y += n * params.heightStep;
        copy->secondHeight() += n * params.heightStep;
    }
    copy->SelectWithGroup(true);
    copies.push_back(copy);
    // Children take the same index and base and work out their place from their own source, so a
    // group keeps its shape apart from the jitter.
    for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
        CloneNode(index, base, params, child, AsTreeContent(copy->treeNode), copies, pairs);
}

std::int64_t CKZRDocument::CountCloneCopies(const CloneSettings& settings)
{
    std::int64_t count = 0;
    for (CTreeContent* node : SelectedNodes(m_tree))
        count += CountWithDescendants(node);
    // Negative counts give 0. A folder with three children and one single object, cloned 10 times,
    // gives (4 + 1) * 10 = 50.
    return count * std::max(settings.count, 0);
}

void CKZRDocument::CloneSelection(CloneParams params)
{
    // Clones are laid out in the plan, so the y of base, step, jitter and centre is cleared;
    // heightStep is the setting that raises the copies. params is the function's own copy.
    params.base[1] = 0.0;
    params.step[1] = 0.0;
    params.randomRange[1] = 0.0;
    params.centre[1] = 0.0;
    const std::vector<CTreeContent*> nodes = SelectedNodes(m_tree);
    if (nodes.empty())
        return;
    int count = 0;
    for (CTreeContent* node : nodes)
        count += CountWithDescendants(node);
    // A large selection times a large count would ask for millions of
    // objects: refuse instead of running out of memory.
    if (std::int64_t(std::max(params.count, 0)) * count > kMaxCloneCopies) {
        BootLog().PrintW(u"clone: %d copies of %d objects refused (at most %d)", int(params.count), count,
                         int(kMaxCloneCopies));
        return;
    }
    {
        CUndoGroupScope group(&m_undo, kGroupClone);
        Vec3d centre{params.centre[0], params.centre[1], params.centre[2]};
        if (!params.fixedCentre) {
            // One object uses its position itself; several use the mean of their plan middles,
            // bounds being relative to position. Bounds from -10 to 30 at x 100 give 110; with a
            // second middle at 210 the centre is 160.
            if (count == 1) {
                centre = nodes.front()->GetObject() ? nodes.front()->GetObject()->position : Vec3d{};
            } else {
                centre = Vec3d{};
                int used = 0;
                for (CTreeContent* node : nodes) {
                    const CKZRData* object = node->GetObject();
                    if (!object)
                        continue;
                    centre.x += (object->boundsMinX + object->boundsMaxX) / 2.0 + object->position.x;
                    centre.y += object->position.y;
                    centre.z += (object->boundsMinZ + object->boundsMaxZ) / 2.0 + object->position.z;
                    ++used;
                }
                if (used > 0)
                    centre = centre * (1.0 / used);
            }
        }
        Vec3d base{params.base[0], params.base[1], params.base[2]};
        if (params.relative)
            base = centre + base;
        std::vector<CKZRData*> copies;
        for (int i = 0; i < params.count; ++i) {
            // Each round's copies join among themselves only.
            CopyPairs pairs;
            // Every round copies the originals again, with a larger index, not the copies of the
            // round before.
            for (CTreeContent* node : nodes)
                CloneNode(i, base, params, node, nullptr, copies, pairs);
            RemapCopiedJoints(pairs);
        }
        // These steps go by the selection, which the copies joined as CloneNode made them. The
        // selection is reduced to the copies only afterwards.
        ConnectSelectionJoints();
        AutoFitSelection();
        ResnapTrainsOfSelection();
        ClearSelection();
        for (CKZRData* copy : copies) {
            CUndoGroupScope select(&m_undo, kGroupSelect);
            copy->SelectWithGroup(true);
        }
        m_tree.Refresh();
    }
}
