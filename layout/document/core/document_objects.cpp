// The document's side of the layout objects: what CObjectDocument asks of
// it, answered through the undo history and the layer tree.
#include "layout/document/core/document.h"

#include <cstdint>

#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/structures/structure_crossing.h"

// These undo calls forward to m_undo, so that objects reach the history only through the document.
bool CKZRDocument::IsUndoRecording() const
{
    return m_undo.IsRecording();
}

void CKZRDocument::BeginUndoGroup(std::int32_t kind)
{
    m_undo.BeginGroup(kind);
}

// Closes the group opened by BeginUndoGroup; each begin needs its own end, or later records land
// in the wrong group.
void CKZRDocument::EndUndoGroup()
{
    m_undo.EndGroup();
}

bool CKZRDocument::PushUndoRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                  std::size_t length)
{
    return m_undo.PushRecord(kind, objectId, typeKey, bytes, length);
}

bool CKZRDocument::PushUndoRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                          const void* bytes, std::size_t length, const std::u16string& text)
{
    return m_undo.PushRecordWithText(kind, objectId, typeKey, bytes, length, text);
}

CTreeContent* CKZRDocument::InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId, std::uint32_t parentId)
{
    // Only "no predecessor, but a parent" is the append case. Any other pair of ids goes to
    // InsertNode at the end as given.
    if (afterId == 0 && parentId != 0) {
        // Last under the parent. The list has no tail link: the node added
        // last is remembered (by id, so a deleted one is never followed), and
        // the children are walked only when it is no longer the last.
        CTreeContent* parent = m_tree.FindNode(parentId);
        // An unknown parent, or a node named as its own parent, is not handled here and falls
        // through to the plain InsertNode.
        if (parent && parent != m_tree.FindNode(id)) {
            CTreeContent* last = m_tree.FindNode(m_lastAppendedNode);
            // The remembered node serves only while it still exists, sits under this parent and
            // has no next sibling. After 7 and 8 were appended under 3, node 9 goes straight
            // behind 8; if 8 has since moved to another parent, the children of 3 are walked from
            // the first.
            if (!last || last->Parent() != parent || last->Next()) {
                last = parent->FirstChild();
                while (last && last->Next())
                    last = last->Next();
            }
            // A parent without children leaves last null, which gives 0 as the predecessor.
            CTreeContent* node = m_tree.InsertNode(id, folder, last ? last->GetId() : 0, parentId);
            // Remembered only when the node really arrived under the parent, so a failed insert
            // leaves the earlier memory in place.
            if (node && node->Parent() == parent)
                m_lastAppendedNode = id;
            return node;
        }
    }
    return m_tree.InsertNode(id, folder, afterId, parentId);
}

// Id 0 stands for "no node" and gives null without a search. RelinkTreeNode relies on this for
// links that are 0.
CTreeContent* CKZRDocument::FindTreeNode(std::uint32_t id)
{
    return id ? m_tree.FindNode(id) : nullptr;
}

void CKZRDocument::RemoveTreeNode(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    if (node)
        m_tree.RemoveNode(node);
}

// False means either that the role has no tree node or that SetData did not take the object.
bool CKZRDocument::BindTreeNode(CObjectTreeNode* nodeRole, CKZRData* object)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    return node && node->SetData(object);
}

// Describes the node's place by ids, not pointers, with 0 for a missing neighbour, so the answer
// can outlive the nodes it names. RelinkTreeNode takes the same structure back.
ObjectTreeLinks CKZRDocument::GetTreeLinks(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    ObjectTreeLinks links;
    if (!node)
        return links;
    links.previous = node->Prev() ? node->Prev()->GetId() : 0;
    links.next = node->Next() ? node->Next()->GetId() : 0;
    links.parent = node->Parent() ? node->Parent()->GetId() : 0;
    links.firstChild = node->FirstChild() ? node->FirstChild()->GetId() : 0;
    return links;
}

void CKZRDocument::RelinkTreeNode(CObjectTreeNode* nodeRole, const ObjectTreeLinks& links)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    if (!node)
        return;
    // The ids are looked up now, so a neighbour that is no longer in the tree counts as none. The
    // node itself is placed before its child is fetched.
    node->Relink(FindTreeNode(links.previous), FindTreeNode(links.next), FindTreeNode(links.parent));
    // A first child that sits elsewhere comes back under the node.
    CTreeContent* child = FindTreeNode(links.firstChild);
    // A child already under the node stays where it is, and the node is never made its own child.
    // Otherwise the child goes in front: with children 6 and 7 under node 5 and firstChild 4, node
    // 4 is relinked with no previous, next 6 and parent 5.
    if (child && child != node && child->Parent() != node)
        child->Relink(nullptr, node->FirstChild(), node);
}

ObjectTreeState CKZRDocument::GetTreeState(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    ObjectTreeState state;
    if (!node)
        return state;
    state.selected = node->IsSelected();
    state.locked = node->IsLocked();
    state.expanded = node->IsExpanded();
    state.hidden = node->IsHidden();
    state.folder = node->IsFolder();
    state.hasParent = node->Parent() != nullptr;
    return state;
}

// Writes back four flags of GetTreeState's answer. The folder and hasParent fields are ignored
// here; the parent is set by RelinkTreeNode.
void CKZRDocument::SetTreeStateRaw(CObjectTreeNode* nodeRole, const ObjectTreeState& state)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    if (node)
        node->SetStatusRaw(state.selected, state.locked, state.expanded, state.hidden);
}

void CKZRDocument::SelectTreeNode(CObjectTreeNode* nodeRole, bool select)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    if (node)
        node->SetSelected(select);
}

CKZRData* CKZRDocument::GetTreeNodeObject(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    return node ? node->GetObject() : nullptr;
}

CTreeContent* CKZRDocument::GetFirstChildNode(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    return node ? node->FirstChild() : nullptr;
}

CTreeContent* CKZRDocument::GetNextSiblingNode(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    return node ? node->Next() : nullptr;
}

CTreeContent* CKZRDocument::GetTopGroupNode(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    return node ? node->GetTopGroup() : nullptr;
}

CTreeContent* CKZRDocument::GetFocusNode()
{
    return m_tree.GetFocusNode();
}

void CKZRDocument::SetFocusNode(CObjectTreeNode* nodeRole)
{
    CTreeContent* node = AsTreeContent(nodeRole);
    // A null node is passed on to the tree here, unlike in the other setters, which return without
    // a call.
    m_tree.SetFocusNode(node);
}

void CKZRDocument::WidenSelectionExtent(CKZRData& object)
{
    // The extent only grows with this call; ResetSelectionBounds starts it afresh.
    ExtendSelectionBounds(object);
}

CKZRData* CKZRDocument::CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part)
{
    // CreateLayer opens its own undo group, so the scope below is needed only when there is a
    // part. An object with a part gets neither the name nor the parent's colour that CreateLayer
    // gives.
    if (!part)
        return CreateLayer(afterId, parentId);
    CUndoGroupScope group(&m_undo, 1);
    return m_objects.CreateObjectInTree(afterId, parentId, part, 0);
}

std::int32_t CKZRDocument::TakeNextScriptId()
{
    // Hands out the present value and then steps on; ReserveScriptId keeps the counter above ids
    // already in use.
    return m_nextScriptId++;
}

// Command ids are unique in the whole layout. A counter that cannot go on
// (a damaged file) answers 0, and the sensor numbers on from its own list.
std::int32_t CKZRDocument::TakeNextATSCommandId()
{
    // INT32_MAX is refused because stepping on from it would overflow. The highest id handed out
    // is therefore INT32_MAX - 1.
    if (m_nextAtsCommandId <= 0 || m_nextAtsCommandId == INT32_MAX)
        return 0;
    return m_nextAtsCommandId++;
}

void CKZRDocument::ReserveScriptId(std::int32_t usedId)
{
    // The counter only moves up: at 5, a used id 9 makes it 10, while a used id 3 leaves it at 5.
    // INT32_MAX is skipped, since adding 1 would overflow.
    if (usedId < INT32_MAX && m_nextScriptId <= usedId)
        m_nextScriptId = usedId + 1;
}

float CKZRDocument::GetLandHeight(double x, double z)
{
    return m_land.GetHeight(x, z);
}

void CKZRDocument::CrossingGroupCTRL(const std::u16string& groupTag, std::int32_t status)
{
    // Only the states 0, 1 and 2 are passed on; any other value changes no crossing.
    if (status < 0 || status > 2)
        return;
    // The list holds objects of all kinds, so the cast picks out the crossings. The walk does not
    // stop at the first match, because several crossings can share a tag.
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        if (auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(object);
            crossing && crossing->GetGroupTag() == groupTag)
            crossing->SetStatus(status);
}
