/*
 * Keeps a document's layer tree: linked nodes with an id index, their lock, hide and selection
 * states, and the chunks they are saved in. NewNode indexes a node and its caller links it;
 * DestroyNode takes the subtree out of the index and off its objects before freeing it. The
 * setters for locking, hiding and selecting push the old flags as undo records before changing
 * them. Collecting walks chain their results through a link inside the nodes, so a new walk
 * overwrites the previous result. On load, LoadChunk takes the records one at a time and
 * FinishLoad closes the sequence.
 */
#include "layout/document/tree/tree_controller.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/undo/undo_history.h"
#include "layout/objects/base/object/layout_object.h"

// Kinds of the undo groups the tree opens.
namespace {
constexpr std::int32_t kGroupSelection = 1;
// The cells are saved as one raw block, so their size is part of the saved format. The assertion
// stops the build if TreeCell or kMaxCells changes it, since older data would then be read at the
// wrong offsets.
constexpr std::size_t kCellBlockBytes = sizeof(TreeCell) * CTreeContent::kMaxCells;
static_assert(kCellBlockBytes == 160);

// Counts every change that may select a node or lock one (a locked node's
// selection is hidden from the walks until it is unlocked).
std::atomic<std::uint64_t> g_selectionChanges{0};
void NoteSelectionChange()
{
    // Relaxed order is enough: readers compare the number alone and do not use it to see other
    // data.
    g_selectionChanges.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// [SECTION] CTreeContent

CTreeContent::~CTreeContent()
{
    // A node without an owner was never indexed and has nothing to withdraw. With an owner, the
    // children go first, while this node is still intact.
    if (m_owner) {
        // Children go through the owner so they leave the id index and
        // their objects too.
        while (CTreeContent* child = FirstChild())
            m_owner->DestroyNode(child);
        m_owner->ForgetNode(this);
        // DestroyNode and RemoveNode have already done this before their delete. The repeat does
        // no harm, because IndexErase removes an entry only if it points to this very node.
        m_owner->IndexErase(this);
    }
    // The object may meanwhile belong to another node; its back link is cleared only if it still
    // points here.
    if (m_object && m_object->GetTreeNode() == this)
        m_object->SetTreeNode(nullptr);
    m_object = nullptr;
}

void CTreeContent::Init(std::uint32_t id, CTreeController* owner, bool folder)
{
    m_id = id;
    m_owner = owner;
    m_folder = folder;
    m_object = nullptr;
}

// Resets the fields without touching the index or the object's back link. NewNode runs it before
// Init, because it would wipe the id and the owner that Init sets.
void CTreeContent::Clear()
{
    m_id = 0;
    m_text.clear();
    m_textUtf8.clear();
    m_owner = nullptr;
    m_object = nullptr;
    m_folder = m_expanded = m_selected = m_locked = m_hidden = false;
    m_rowTop = m_rowHeight = m_level = m_rootIndex = 0;
    m_collectLink = nullptr;
    m_cells.Reset();
    m_cellCount = 0;
}

// Takes either of the two status records; any other type returns false and leaves the node as it
// was. Both carry all four flags, so undoing a selection also writes back locked, expanded and
// hidden as they were when the record was pushed.
bool CTreeContent::ApplyUndo(const UndoRecord& record)
{
    TREEUndoInfo_STATUS status;
    TREEUndoInfo_SELECT selection;
    if (record.Get(selection))
        status = TREEUndoInfo_STATUS{selection.selected, selection.locked, selection.expanded, selection.hidden};
    else if (!record.Get(status))
        return false;
    NoteSelectionChange();
    m_selected = status.selected != 0;
    m_locked = status.locked != 0;
    m_expanded = status.expanded != 0;
    m_hidden = status.hidden != 0;
    return true;
}

// Node records go to the document of the attached object, unlike those of the controller, which
// use the tree's own history. Without an object there is no sink, and PushUndoStatus records
// nothing.
CObjectUndoSink* CTreeContent::GetUndo() const
{
    return m_object ? m_object->GetObjectDocument() : nullptr;
}

// Records the flags as they are now, so a caller must push before it changes them. The record
// finds its node again by id.
void CTreeContent::PushUndoStatus(bool selectionOnly)
{
    CObjectUndoSink* undo = GetUndo();
    if (!undo)
        return;
    TREEUndoInfo_STATUS status{};
    status.selected = m_selected;
    status.locked = m_locked;
    status.expanded = m_expanded;
    status.hidden = m_hidden;
    // The same bytes are pushed under either key, which works only while both structures have one
    // size and the same field order.
    static_assert(sizeof(TREEUndoInfo_SELECT) == sizeof(TREEUndoInfo_STATUS));
    const UndoTypeKey key = selectionOnly ? TREEUndoInfo_SELECT::kUndoType : TREEUndoInfo_STATUS::kUndoType;
    undo->PushUndoRecord(kUndoKindTreeNode, static_cast<std::int32_t>(m_id), key, &status, sizeof(status));
}

// Returns the state before the call. Locking also drops the selection, and unlocking does not
// bring it back. A folder passes the state to its whole subtree, each node pushing its own record
// inside the group opened here.
bool CTreeContent::SetLock(bool on)
{
    const bool old = m_locked;
    CObjectUndoScope group(GetUndo(), kGroupSelection);
    PushUndoStatus();
    NoteSelectionChange();
    m_locked = on;
    if (on)
        m_selected = false;
    if (m_folder)
        for (CTreeContent* child = FirstChild(); child; child = child->Next())
            child->SetLock(on);
    return old;
}

bool CTreeContent::SetHidden(bool on)
{
    const bool old = m_hidden;
    CObjectUndoScope group(GetUndo(), kGroupSelection);
    PushUndoStatus();
    // A locked node keeps its hidden flag, and the nodes below it are not visited either.
    if (!m_locked) {
        m_hidden = on;
        if (m_folder)
            for (CTreeContent* child = FirstChild(); child; child = child->Next())
                child->SetHidden(on);
    }
    return old;
}

// Returns the state before the call. A locked node refuses the change and shields its subtree, so
// selecting a folder passes over the locked branches in it.
bool CTreeContent::SetSelected(bool on)
{
    const bool old = m_selected;
    if (m_locked)
        return old;
    if (old != on) {
        {
            // The record is pushed before the flag changes, and the group closes before the focus
            // and the selection extent are updated.
            CObjectUndoScope group(GetUndo(), kGroupSelection);
            PushUndoStatus(true);
            NoteSelectionChange();
            m_selected = on;
        }
        if (on) {
            // The first leaf selected while there is no focus becomes the focus; later ones leave
            // it alone. DeselectAll clears it, so a fresh selection picks a new one.
            if (m_owner && !m_owner->m_focusNode && !m_folder)
                m_owner->m_focusNode = this;
            if (CObjectDocument* document = m_object ? m_object->GetObjectDocument() : nullptr)
                document->WidenSelectionExtent(*m_object);
        }
    }
    // Runs even when the folder's own flag already matched, which brings differing children into
    // line. The group bounds are updated last, once the children have their new state.
    if (m_folder) {
        for (CTreeContent* child = FirstChild(); child; child = child->Next())
            child->SetSelected(on);
        if (m_object)
            m_object->UpdateGroupBounds();
    }
    return old;
}

// Expanding pushes no undo record and does not count as a selection change, since it cannot alter
// what the selection walks find.
bool CTreeContent::SetExpanded(bool on)
{
    const bool old = m_expanded;
    m_expanded = on;
    return old;
}

// The node itself counts as part of the path, so a locked node with unlocked parents also returns
// true.
bool CTreeContent::IsLockedInPath()
{
    for (CTreeContent* node = this; node; node = node->Parent())
        if (node->m_locked)
            return true;
    return false;
}

// Writes the flags as given: no undo record, nothing passed to the children, and no clearing of
// the selection on a locked node as SetLock does.
void CTreeContent::SetStatusRaw(bool selected, bool locked, bool expanded, bool hidden)
{
    NoteSelectionChange();
    m_selected = selected;
    m_locked = locked;
    m_expanded = expanded;
    m_hidden = hidden;
}

// An object without a part makes the node a folder; a null object makes it a leaf. Only the node's
// side of the link is set here. The object must point back as well, or RemoveDanglingNodes drops
// the node if it has no children.
bool CTreeContent::SetData(CKZRData* object)
{
    m_object = object;
    m_folder = object && !object->HasPart();
    return m_folder;
}

// Keeps the UTF-16 text and its UTF-8 copy in step; writing m_text directly would leave the copy
// stale.
void CTreeContent::SetText(const std::u16string& text)
{
    m_text = text;
    WStringToUtf8(m_textUtf8, m_text);
}

// Moves the node behind `after`, else in front of `before`, else to the first place below
// `parent`, else to the head of the top level. An anchor that is in no list is passed over and the
// next choice applies. Returns false, with the node unmoved, if it has no owner or the place lies
// within its own subtree.
bool CTreeContent::Relink(CTreeContent* after, CTreeContent* before, CTreeContent* parent)
{
    if (!m_owner)
        return false;
    if (after && !after->GetListHead())
        after = nullptr;
    if (before && !before->GetListHead())
        before = nullptr;
    // A node placed inside its own subtree would hang from itself and leave
    // the tree: refuse it.
    CTreeContent* place = after ? after : before ? before : parent;
    // The climb starts at the anchor itself, so naming the node as its own neighbour or parent is
    // refused too. The check has to come before Unlink, or a refusal would leave the node outside
    // the tree.
    for (CTreeContent* node = place; node; node = node->Parent())
        if (node == this)
            return false;
    Unlink();
    if (after)
        InsertAfter(after);
    else if (before)
        InsertBefore(before);
    else if (parent)
        AttachFirstChild(parent);
    else
        InsertHead(m_owner->GetRootList());
    return true;
}

// Climbs to the top-level node of the branch; a top-level node returns itself.
CTreeContent* CTreeContent::GetLayerNode()
{
    CTreeContent* node = this;
    while (node->Parent())
        node = node->Parent();
    return node;
}

// Finds the ancestor just below the top level. In the chain R > A > B > C, both B and C give A,
// while A and R give null.
CTreeContent* CTreeContent::GetTopGroup()
{
    if (!Parent())
        return nullptr;
    CTreeContent* node = this;
    while (node->Parent()->Parent())
        node = node->Parent();
    // Directly below a top-level node there is no group above the node.
    return node == this ? nullptr : node;
}

// Follows the links instead of the index, so it also finds a node that stayed out of the index
// because its id was taken. The start node is tested first.
CTreeContent* CTreeContent::FindInSubtree(std::uint32_t id)
{
    if (m_id == id)
        return this;
    for (CTreeContent* child = FirstChild(); child; child = child->Next())
        if (CTreeContent* found = child->FindInSubtree(id))
            return found;
    return nullptr;
}

namespace {
// Zero stands for no node, which matches FindNode returning null for id 0.
std::int32_t IdOf(CTreeContent* node)
{
    return node ? static_cast<std::int32_t>(node->GetId()) : 0;
}

bool WriteRecord(CChunkRecord& record, CDiskFile& file)
{
    return record.Write(file) >= 0;
}
} // namespace

// Writes one node without its children. The node chunk must come first and the end chunk last:
// LoadChunk creates the node from the first and gives it the chunks that follow until the end. A
// failed write does not stop the rest, but the result is false.
bool CTreeContent::Save(CDiskFile& file)
{
    CChunkRecord record;
    bool ok = true;
    record.Begin(kTreeChunkNode);
    record.PutInt(static_cast<std::int32_t>(m_id));
    record.PutInt(m_folder ? 1 : 0);
    // LoadChunk reads these fields by position. It rebuilds the sibling order from the order of
    // the records and uses only the parent id, yet the other three must stay in place.
    record.PutInt(IdOf(Prev()));
    record.PutInt(IdOf(Next()));
    record.PutInt(IdOf(FirstChild()));
    record.PutInt(IdOf(Parent()));
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkNodeText);
    record.PutWString(m_text);
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkNodeFlags);
    record.PutBool(m_expanded);
    record.PutBool(m_selected);
    record.PutBool(m_locked);
    record.PutBool(m_hidden);
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkNodeRow);
    record.PutInt(m_rowTop);
    record.PutInt(m_rowHeight);
    record.PutInt(m_level);
    record.PutInt(m_rootIndex);
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkNodeCells);
    // The full 160 bytes follow whatever the count says, so the chunk has a fixed length.
    record.PutInt(m_cellCount);
    record.PutBytes(std::as_const(m_cells).data(), static_cast<std::int32_t>(kCellBlockBytes));
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkNodeEnd);
    ok &= WriteRecord(record, file);
    return ok;
}

// [SECTION] CTreeController

CTreeController::~CTreeController()
{
    // The nodes call back into the controller as they die, so they must go while the index and the
    // selection list still exist.
    DeleteAll();
}

// Passing null detaches the window, after which Refresh does nothing. The window is not freed
// here.
void CTreeController::AttachWindow(CTreeHostWindow* window)
{
    m_window = window;
    if (m_window)
        m_window->RefreshTree(*this);
}

void CTreeController::Refresh()
{
    if (m_window)
        m_window->RefreshTree(*this);
}

// The tree's own history, used for the active layer and for grouping selection commands; null
// without a document.
CUndoHistory* CTreeController::GetUndo() const
{
    return m_document ? m_document->GetTreeUndo() : nullptr;
}

// The node is indexed but not yet linked. The caller must put it into the tree, because DeleteAll
// reaches nodes through the top-level list alone.
CTreeContent* CTreeController::NewNode(std::uint32_t id, bool folder)
{
    auto* node = new CTreeContent;
    node->Clear();
    node->Init(id, this, folder);
    IndexInsert(node);
    return node;
}

void CTreeController::ExpectNodes(std::size_t count)
{
    // A count read from a file may be anything: the index grows no further
    // than the nodes memory could hold.
    constexpr std::size_t kMostExpected = std::size_t{1} << 22;
    // The cap is 4,194,304 nodes per call. This only reserves room, so a larger tree still loads
    // and the index grows as it fills.
    m_index.reserve(m_index.size() + std::min(count, kMostExpected));
}

void CTreeController::IndexInsert(CTreeContent* node)
{
    // A second node with an id already indexed stays out of the index.
    m_index.emplace(node->GetId(), node);
}

void CTreeController::IndexErase(CTreeContent* node)
{
    // A node that shares its id with an indexed one was never indexed: the
    // entry belongs to the other node and stays.
    auto at = m_index.find(node->GetId());
    if (at != m_index.end() && at->second == node)
        m_index.erase(at);
}

// Drops the controller's pointers to a node about to be freed. m_activeLayer is an id and not a
// pointer, so it stays as it is.
void CTreeController::ForgetNode(CTreeContent* node)
{
    if (m_focusNode == node)
        m_focusNode = nullptr;
    if (m_readingNode == node)
        m_readingNode = nullptr;
    if (m_singleLeaf == node)
        m_singleLeaf = nullptr;
    if (m_dragSource == node)
        m_dragSource = nullptr;
    if (m_dropTarget == node) {
        m_dropTarget = nullptr;
        // The position has a meaning only together with its target, so both are reset.
        m_dropPosition = 0;
    }
    for (CLinkTree* entry = m_selectionList; entry;) {
        auto* select = static_cast<CTreeSelect*>(entry);
        // The next entry is read before the current one may be deleted.
        entry = entry->GetNext();
        if (select->m_node == node)
            delete select;
    }
}

// Places the new node behind `afterId`, else as the last child of `parentId`, else at the head of
// the top level, where it also becomes the active layer. InsertNode(7, true, 0, 0) takes the last
// way, since id 0 finds no node. m_maxId is not raised here.
CTreeContent* CTreeController::InsertNode(std::uint32_t id, bool folder, std::uint32_t afterId, std::uint32_t parentId)
{
    CTreeContent* node = NewNode(id, folder);
    CTreeContent* after = FindNode(afterId);
    CTreeContent* parent = FindNode(parentId);
    // The new node is already indexed, so an anchor id equal to its own finds the node itself.
    // Linking it to itself would break the tree, hence the comparisons.
    if (after && after != node) {
        node->InsertAfter(after);
    } else if (parent && parent != node) {
        node->AttachLastChild(parent);
    } else {
        node->InsertHead(GetRootList());
        SetActiveLayer(id);
    }
    return node;
}

HRESULT CTreeController::DeleteNode(CTreeContent* node)
{
    if (!node)
        return E_FAIL;
    DestroyNode(node);
    return S_OK;
}

HRESULT CTreeController::DeleteNodeById(std::uint32_t id)
{
    return DeleteNode(FindNode(id));
}

HRESULT CTreeController::RemoveNode(CTreeContent* node)
{
    if (!node)
        return E_FAIL;
    if (CKZRData* object = node->m_object)
        if (object->GetTreeNode() == node)
            object->SetTreeNode(nullptr);
    // With the object let go, the destructor leaves it alone. The children are not destroyed here;
    // the destructor sends them through DestroyNode.
    node->m_object = nullptr;
    node->m_folder = false;
    IndexErase(node);
    delete node;
    return S_OK;
}

// Frees the node and its subtree, children first. The objects survive and lose only their link to
// the tree, provided it points to this node.
void CTreeController::DestroyNode(CTreeContent* node)
{
    if (!node)
        return;
    while (CTreeContent* child = node->FirstChild())
        DestroyNode(child);
    if (CKZRData* object = node->m_object)
        if (object->GetTreeNode() == node)
            object->SetTreeNode(nullptr);
    node->m_object = nullptr;
    node->m_folder = false;
    IndexErase(node);
    delete node;
}

// Empties the tree and resets the scroll and drag state. The active layer id and the style keep
// their values.
void CTreeController::DeleteAll()
{
    while (CTreeContent* root = GetFirstRoot())
        DestroyNode(root);
    FreeSelectionList();
    m_maxId = 0;
    m_totalHeight = 0;
    m_scroll = 0;
    m_viewHeight = 0;
    m_focusNode = nullptr;
    m_readingNode = nullptr;
    m_singleLeaf = nullptr;
    m_dragSource = nullptr;
    m_dropTarget = nullptr;
    m_dropPosition = 0;
}

CTreeContent* CTreeController::FindNode(std::uint32_t id) const
{
    if (id == 0)
        return nullptr;
    auto at = m_index.find(id);
    return at != m_index.end() ? at->second : nullptr;
}

// The folder itself is part of the search, so its own id returns the folder. A null or a leaf
// returns null.
CTreeContent* CTreeController::FindNodeBelow(std::uint32_t id, CTreeContent* folder)
{
    if (!folder || !folder->IsFolder())
        return nullptr;
    return folder->FindInSubtree(id);
}

// Appends at the end of the top level, while InsertNode puts a new layer at its head.
CTreeContent* CTreeController::AddRootNode(std::uint32_t id)
{
    CTreeContent* node = NewNode(id, true);
    node->InsertTail(GetRootList());
    m_maxId = std::max(m_maxId, static_cast<std::int32_t>(id));
    return node;
}

CTreeContent* CTreeController::AddChildNode(CTreeContent* parent, std::uint32_t id, bool folder)
{
    m_maxId = std::max(m_maxId, static_cast<std::int32_t>(id));
    CTreeContent* node = NewNode(id, folder);
    if (parent)
        node->AttachLastChild(parent);
    else
        node->InsertTail(GetRootList()); // never leave a node outside the tree
    return node;
}

// [SECTION] Context-menu commands

HRESULT CTreeController::CreateFolder(std::uint32_t id)
{
    if (!m_document)
        return E_FAIL;
    // With an id, the new layer is requested under the same parent as that node, 0 meaning the top
    // level. With id 0 the first top-level node is passed instead, so an empty tree fails.
    if (id != 0) {
        CTreeContent* node = FindNode(id);
        if (!node || node->IsLockedInPath())
            return E_FAIL;
        const std::uint32_t parentId = node->Parent() ? node->Parent()->GetId() : 0;
        return m_document->CreateLayer(0, parentId) ? S_OK : E_FAIL;
    }
    CTreeContent* first = GetFirstRoot();
    if (!first)
        return E_FAIL;
    return m_document->CreateLayer(first->GetId(), 0) ? S_OK : E_FAIL;
}

HRESULT CTreeController::CreateSubFolder(std::uint32_t id)
{
    CTreeContent* node = FindNode(id);
    if (!m_document || !node || node->IsLockedInPath())
        return E_FAIL;
    return m_document->CreateLayer(0, id) ? S_OK : E_FAIL;
}

HRESULT CTreeController::RenameNode(std::uint32_t id)
{
    CTreeContent* node = FindNode(id);
    if (!m_document || !node || node->IsLockedInPath() || !node->GetObject())
        return E_FAIL;
    std::u16string text;
    if (!m_document->RequestName(*node->GetObject(), text))
        return E_FAIL;
    // Passes the id and not the node, so the node is looked up and its lock tested again after the
    // name request. A node deleted in the meantime gives E_FAIL instead of a stale pointer.
    return RenameNode(id, text.c_str());
}

HRESULT CTreeController::RenameNode(std::uint32_t id, const char16_t* text)
{
    CTreeContent* node = FindNode(id);
    if (!m_document || !node || node->IsLockedInPath() || !node->GetObject() || !text)
        return E_FAIL;
    if (!m_document->RenameObject(node->GetObject(), text))
        return E_FAIL;
    Refresh();
    return S_OK;
}

// `force` skips the lock test. With a document the deletion goes through the node's object; S_OK
// is returned even if the node has none. Without a document the node is destroyed directly.
HRESULT CTreeController::DeleteEntry(CTreeContent* node, bool force)
{
    if (!node)
        return E_FAIL;
    if (!force && node->IsLockedInPath())
        return E_FAIL;
    if (m_document) {
        if (CKZRData* object = node->GetObject())
            m_document->DeleteObject(object);
    } else {
        DestroyNode(node);
    }
    return S_OK;
}

HRESULT CTreeController::DeleteEntryById(std::uint32_t id, bool force)
{
    return DeleteEntry(FindNode(id), force);
}

// [SECTION] States and selection

void CTreeController::SetActiveLayer(std::uint32_t id)
{
    // Setting the layer that is already active would otherwise add an undo step that changes
    // nothing.
    if (id == m_activeLayer)
        return;
    if (CUndoHistory* undo = GetUndo()) {
        CUndoGroupScope group(undo, kGroupSelection);
        // The record holds the old id: going from layer 3 to layer 5 stores 3.
        TREECTRLUndoInfo_ACTLAYER record{m_activeLayer};
        undo->Push(kUndoKindTree, 0, record);
    }
    m_activeLayer = id;
}

bool CTreeController::ApplyUndo(const UndoRecord& record)
{
    TREECTRLUndoInfo_ACTLAYER active;
    if (!record.Get(active))
        return false;
    // Written directly, because SetActiveLayer would push a new record while one is being undone.
    m_activeLayer = active.activeLayer;
    return true;
}

void CTreeController::ToggleExpand(CTreeContent* node)
{
    if (!node)
        return;
    node->SetExpanded(!node->IsExpanded());
    Refresh();
}

// Has no IsLockedInPath test, unlike ToggleHidden: a locked node would otherwise refuse to be
// unlocked.
void CTreeController::ToggleLock(CTreeContent* node)
{
    if (!node)
        return;
    {
        CObjectUndoScope group(node->GetUndo(), kGroupSelection);
        node->SetLock(!node->IsLocked());
    }
    Refresh();
}

void CTreeController::ToggleHidden(CTreeContent* node)
{
    if (!node || node->IsLockedInPath())
        return;
    {
        CObjectUndoScope group(node->GetUndo(), kGroupSelection);
        // The inner block closes the undo group before the window is redrawn.
        node->SetHidden(!node->IsHidden());
    }
    Refresh();
}

void CTreeController::DeselectAllAfterLoad()
{
    // The walk of DeselectAll: a locked node keeps its state and stops the
    // walk below it; a group's bounds are computed unless FinishLoad already
    // did (a group object just below a root, and every folder with an
    // object below one whose bounds were computed). Each node comes before
    // those below it, and siblings in their order: a large tree is read in
    // the order its nodes were made.
    struct Level {
        CTreeContent* next; // the next sibling to visit on this level
        bool parentIsRoot;
        bool parentComputed;
    };
    // An explicit stack takes the place of recursion, with one entry for each level that is being
    // walked.
    std::vector<Level> levels{{GetFirstRoot(), false, false}};
    while (!levels.empty()) {
        CTreeContent* node = levels.back().next;
        if (!node) {
            levels.pop_back();
            continue;
        }
        // Copied, and the level moved on to its next sibling, before the push_back below: that
        // call may move the stack's storage and makes the child level the last entry.
        const Level at = levels.back();
        levels.back().next = node->Next();
        if (node->IsLocked())
            continue;
        const bool root = node->Parent() == nullptr;
        if (node->m_selected) {
            if (!root) // as SetSelected does; DeselectAll clears a root quietly
                NoteSelectionChange();
            node->m_selected = false;
        }
        if (!node->IsFolder())
            continue;
        bool computed = false;
        // Take a top-level R with a group object G below it and a folder F with an object in G. G
        // counts as computed because its parent is a root, and F because G was computed, so
        // neither is computed again. If G were not a group object, its bounds would be computed
        // here.
        if (CKZRData* object = node->GetObject(); object && !root) {
            // A damaged file can leave a node whose object sits elsewhere.
            computed = object->GetTreeNode() == node &&
                       (at.parentComputed || (at.parentIsRoot && object->IsGroupObject()));
            if (!computed)
                object->UpdateGroupBounds();
            computed = true;
        }
        if (CTreeContent* child = node->FirstChild())
            levels.push_back({child, root, computed});
    }
}

void CTreeController::DeselectAll()
{
    // A locked root is skipped with everything below it. The caller opens the undo group if the
    // whole step should be undone as one.
    for (CTreeContent* root = GetFirstRoot(); root; root = root->Next()) {
        if (root->IsLocked())
            continue;
        if (root->IsSelected()) {
            CObjectUndoScope group(root->GetUndo(), kGroupSelection);
            root->PushUndoStatus(true);
            // Cleared without counting a selection change: the no-selection mark stays true when
            // one node fewer is selected.
            root->m_selected = false;
        }
        if (root->IsFolder()) {
            for (CTreeContent* child = root->FirstChild(); child; child = child->Next())
                child->SetSelected(false);
            if (root->GetObject())
                root->GetObject()->UpdateGroupBounds();
        }
    }
    m_focusNode = nullptr;
}

void CTreeController::SelectOnly(CTreeContent* node)
{
    // Tested before anything is cleared, so a refused click on a locked node leaves the old
    // selection in place.
    if (!node || node->IsLockedInPath())
        return;
    DeselectAll();
    node->SetSelected(true);
    if (m_document)
        m_document->ScrollViewToNode(node);
}

void CTreeController::SelectNode(CTreeContent* node)
{
    {
        // One group spans both the deselection and the new selection. It closes before the window
        // is refreshed.
        CUndoGroupScope group(GetUndo(), kGroupSelection);
        SelectOnly(node);
    }
    Refresh();
}

void CTreeController::ClearSelection()
{
    {
        CUndoGroupScope group(GetUndo(), kGroupSelection);
        DeselectAll();
    }
    Refresh();
}

void CTreeController::SelectAll()
{
    {
        CUndoGroupScope group(GetUndo(), kGroupSelection);
        // Clearing first also resets the focus, so it goes to the first leaf that this walk
        // selects.
        DeselectAll();
        for (CTreeContent* root = GetFirstRoot(); root; root = root->Next())
            if (!root->IsLocked())
                root->SetSelected(true);
    }
    Refresh();
}

void CTreeController::SelectWithModifiers(CTreeContent* node, std::uint32_t keyFlags)
{
    if (!node)
        return;
    // Control toggles this node and leaves the rest of the selection as it is. Nothing in this
    // method redraws the window; that is up to the caller.
    if (keyFlags & kTreeKeyControl) {
        if (!node->IsLockedInPath())
            node->SetSelected(!node->IsSelected());
        return;
    }
    if (keyFlags & kTreeKeyShift) {
        if (node->IsLockedInPath())
            return;
        // The range runs from the farthest selected sibling to the node,
        // looking before the node first and after it only if none is found.
        using Step = CTreeContent* (CTreeContent::*)();
        for (auto [away, back] : {std::pair<Step, Step>{&CTreeContent::Prev, &CTreeContent::Next},
                                  std::pair<Step, Step>{&CTreeContent::Next, &CTreeContent::Prev}}) {
            CTreeContent* farthest = nullptr;
            // Among siblings A to E with B and C selected, a shift click on E looks back through
            // D, C and B. The farthest selected one is B, so the range becomes B to E. Without a
            // selected sibling on either side, the click counts as a plain one.
            for (CTreeContent* sibling = (node->*away)(); sibling; sibling = (sibling->*away)())
                if (sibling->IsSelected())
                    farthest = sibling;
            if (!farthest)
                continue;
            // Must follow the search, which reads the flags cleared here.
            DeselectAll();
            for (CTreeContent* run = farthest; run; run = (run->*back)()) {
                // Locked siblings inside the range refuse the selection, and the run goes on past
                // them.
                run->SetSelected(true);
                if (run == node)
                    break;
            }
            return;
        }
    }
    // A plain click on a selected node keeps a multiple selection as it is.
    if (node->IsSelected())
        return;
    SelectOnly(node);
}

// [SECTION] Collecting walks

namespace {
// Puts the node at the head, so a collected list runs in reverse walking order. The link lives in
// the node, so a node can be in just one such list at a time.
void Take(CTreeContent*& head, CTreeContent* node)
{
    node->m_collectLink = head;
    head = node;
}

void WalkSelected(CTreeContent*& head, CTreeContent* first, std::uint32_t excludedId)
{
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (node->IsLocked())
            continue;
        // A selected folder stands for its whole subtree and is not searched further. The excluded
        // node is left out together with what lies below it.
        if (node->IsSelected()) {
            if (node->GetId() != excludedId)
                Take(head, node);
            continue;
        }
        if (node->IsFolder())
            WalkSelected(head, node->FirstChild(), excludedId);
    }
}

// The walk of the visible selection: top-level folders are searched whatever
// their flags and never taken; locked and hidden nodes are skipped.
template <typename TakeNode>
void WalkVisible(CTreeContent* first, bool foldersOnly, TakeNode&& take)
{
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (node->IsFolder() && !node->Parent()) {
            WalkVisible(node->FirstChild(), foldersOnly, take);
            continue;
        }
        if (node->IsLocked() || node->IsHidden())
            continue;
        if (foldersOnly && !node->IsFolder())
            continue;
        // A selected folder is taken whole; an unselected one is searched, even when only folders
        // are wanted, since a selected folder may lie deeper.
        if (node->IsSelected())
            take(node);
        else if (node->IsFolder())
            WalkVisible(node->FirstChild(), foldersOnly, take);
    }
}

int CountBelow(CTreeContent* node)
{
    int count = 0;
    for (CTreeContent* child = node->FirstChild(); child; child = child->Next())
        count += 1 + CountBelow(child);
    return count;
}
} // namespace

// Returns the head of a list chained through m_collectLink, or null if nothing is selected. It
// must be used up before the next collecting walk. Hidden nodes are included, locked ones are not.
CTreeContent* CTreeController::CollectSelected(std::uint32_t excludedId)
{
    CTreeContent* head = nullptr;
    WalkSelected(head, GetFirstRoot(), excludedId);
    return head;
}

// Given a start node, the search covers what lies below it and does not take the node itself.
CTreeContent* CTreeController::CollectSelectedVisible(CTreeContent* start)
{
    CTreeContent* head = nullptr;
    WalkVisible(start ? start->FirstChild() : GetFirstRoot(), false, [&](CTreeContent* node) { Take(head, node); });
    return head;
}

// As CollectSelectedVisible, but leaves are passed over.
CTreeContent* CTreeController::CollectSelectedGroups(CTreeContent* start)
{
    CTreeContent* head = nullptr;
    WalkVisible(start ? start->FirstChild() : GetFirstRoot(), true, [&](CTreeContent* node) { Take(head, node); });
    return head;
}

CTreeSelect* CTreeController::CollectSelectionList()
{
    // The list belongs to the controller: the previous one is freed here, and the new one lasts
    // until the next call or DeleteAll. Unlike the linked walks, it runs in tree order.
    FreeSelectionList();
    // Appended after the entry made last: the list has no tail link, and
    // walking to its end for every entry would cost the square of the count.
    CLinkTree* last = nullptr;
    WalkVisible(GetFirstRoot(), false, [&](CTreeContent* node) {
        auto* entry = new CTreeSelect(node);
        if (last)
            entry->InsertAfter(last);
        else
            entry->InsertHead(&m_selectionList);
        last = entry;
    });
    return static_cast<CTreeSelect*>(m_selectionList);
}

void CTreeController::FreeSelectionList()
{
    CLinkTree::DeleteChain(m_selectionList);
    m_selectionList = nullptr;
}

// Counts each entry and, for a folder, all nodes below it, subfolders included. A folder with two
// leaves plus a single leaf gives 1 + 2 + 1 = 4.
int CTreeController::CountNodes(CTreeSelect* list)
{
    int count = 0;
    for (CTreeSelect* entry = list; entry; entry = entry->Next()) {
        ++count;
        if (entry->m_node && entry->m_node->IsFolder())
            count += CountBelow(entry->m_node);
    }
    return count;
}

// Counts leaves only and leaves the last one found in m_singleLeaf, which is therefore the single
// leaf when the total is 1.
int CTreeController::CountLeaves(CTreeContent* folder)
{
    int count = 0;
    for (CTreeContent* child = folder->FirstChild(); child; child = child->Next()) {
        if (child->IsFolder()) {
            count += CountLeaves(child);
        } else {
            ++count;
            m_singleLeaf = child;
        }
    }
    return count;
}

// Ignores locks, so it sees selected nodes that the collecting walks pass over.
bool CTreeController::AnySelected(CTreeContent* first)
{
    for (CTreeContent* node = first; node; node = node->Next())
        if (node->m_selected || AnySelected(node->FirstChild()))
            return true;
    return false;
}

int CTreeController::GetSingleSelection(CTreeContent** leaf)
{
    m_singleLeaf = nullptr;
    // The mark remembers the counter value at which nothing was selected. With the counter at 41
    // the mark is 42, and later calls return 0 without a walk until some change raises the
    // counter. Adding 1 keeps a fresh counter from giving the mark 0. The counter is shared by all
    // trees, so a change in another one just costs an extra walk.
    const std::uint64_t mark = g_selectionChanges.load(std::memory_order_relaxed) + 1;
    if (m_noSelectionMark == mark) {
        if (leaf)
            *leaf = nullptr;
        return 0;
    }
    CTreeContent* selected = CollectSelected(0);
    // Nodes under a locked one are not walked: the mark is set only when no
    // node at all is selected.
    if (!selected && !AnySelected(GetFirstRoot()))
        m_noSelectionMark = mark;
    int count = 0;
    for (CTreeContent* entry = selected; entry; entry = entry->m_collectLink) {
        if (entry->IsFolder()) {
            count += CountLeaves(entry);
        } else {
            ++count;
            m_singleLeaf = entry;
        }
    }
    // The leaf is meaningful as the single selection when the returned count is 1; with more it is
    // merely the last one counted.
    if (leaf)
        *leaf = m_singleLeaf;
    return count;
}

// [SECTION] Edits reaching the objects

HRESULT CTreeController::ApplyEditParam(int code, const void* value)
{
    // Taken first: an edit may walk the tree again and reuse the links.
    std::vector<CTreeContent*> nodes;
    for (CTreeContent* entry = CollectSelectedVisible(nullptr); entry; entry = entry->m_collectLink)
        nodes.push_back(entry);
    // For a selected folder the edit goes to the folder's own object; its children are not visited
    // here.
    for (CTreeContent* node : nodes)
        if (node->GetObject())
            node->GetObject()->SetEditParam(code, value);
    return S_OK;
}

namespace {
void GatherSelectedLeaves(CTreeContent* first, std::vector<CTreeContent*>& out)
{
    for (CTreeContent* node = first; node; node = node->Next()) {
        // Children are gathered before their node. The lock is tested on the node alone, not on
        // its parents, and folders are sorted out by the caller.
        GatherSelectedLeaves(node->FirstChild(), out);
        if (node->IsSelected() && !node->IsLocked() && node->GetId() != 0)
            out.push_back(node);
    }
}
} // namespace

HRESULT CTreeController::ApplyEditParamToLeaves(int code, const void* value)
{
    std::vector<CTreeContent*> nodes;
    GatherSelectedLeaves(GetFirstRoot(), nodes);
    for (CTreeContent* node : nodes)
        if (!node->IsFolder() && node->GetObject())
            node->GetObject()->SetEditParam(code, value);
    return S_OK;
}

HRESULT CTreeController::ApplyEditParamSubtree(CTreeContent* node, int code, const void* value)
{
    if (!node)
        return E_FAIL;
    // A locked node ends the walk of its branch but counts as success, so its siblings still get
    // the edit. Selection and hidden state play no part.
    if (node->IsLocked())
        return S_OK;
    if (node->IsFolder())
        for (CTreeContent* child = node->FirstChild(); child; child = child->Next()) {
            const HRESULT result = ApplyEditParamSubtree(child, code, value);
            if (result < 0)
                return result;
        }
    // The node's own object comes after its children, so a folder's object gets the edit once its
    // contents have it.
    if (node->GetObject())
        node->GetObject()->SetEditParam(code, value);
    return S_OK;
}

// [SECTION] Persistence

HRESULT CTreeController::Save(CDiskFile& file)
{
    // The largest id of the tree as it stands: nodes made without raising
    // the count (the first layer of a new layout) and nodes deleted since
    // would otherwise give another value than the one the file is read
    // back with, and saving the same layout twice would differ.
    RecomputeMaxId();
    CChunkRecord record;
    bool ok = true;
    record.Begin(kTreeChunkHead);
    // The order of the fields is the one LoadChunk reads them in.
    record.PutInt(m_maxId);
    record.PutInt(m_style);
    record.PutInt(static_cast<std::int32_t>(m_activeLayer));
    ok &= WriteRecord(record, file);

    record.Begin(kTreeChunkScroll);
    record.PutInt(m_totalHeight);
    record.PutInt(m_scroll);
    record.PutInt(m_viewHeight);
    ok &= WriteRecord(record, file);

    // Written before the nodes; readers take it and ignore it.
    record.Begin(kTreeChunkHeadEnd);
    ok &= WriteRecord(record, file);

    SaveSiblings(file, GetFirstRoot(), ok);
    return ok ? S_OK : E_FAIL;
}

// One level last to first, then each node's children the same way, so a
// parent is always written before its children.
void CTreeController::SaveSiblings(CDiskFile& file, CTreeContent* first, bool& ok)
{
    // LoadChunk puts each node in front of its siblings, so they are written in reverse. Siblings
    // A, B, C are written as C, B, A; on reading, B goes before C and A before B, which gives A,
    // B, C again.
    CTreeContent* last = first ? static_cast<CTreeContent*>(first->GetLast()) : nullptr;
    for (CTreeContent* node = last; node; node = node->Prev())
        ok &= node->Save(file);
    for (CTreeContent* node = last; node; node = node->Prev())
        SaveSiblings(file, node->FirstChild(), ok);
}

namespace {
// Levels from the node up to the top, counting no further than `limit`.
int DepthOf(CTreeContent* node, int limit)
{
    // A top-level node has depth 1. The count stops at limit + 1, so the cost stays bounded
    // however long the chain is.
    int depth = 0;
    for (; node && depth <= limit; node = node->Parent())
        ++depth;
    return depth;
}
} // namespace

// Takes one record and returns true if its tag belongs to the tree. Node chunks apply to the node
// made by the latest node record, so records must arrive in the order Save wrote them.
bool CTreeController::LoadChunk(CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    switch (tag) {
    case kTreeChunkHead:
        m_maxId = record.GetInt();
        m_style = record.GetInt();
        m_activeLayer = static_cast<std::uint32_t>(record.GetInt());
        return true;
    case kTreeChunkScroll:
        m_totalHeight = record.GetInt();
        m_scroll = record.GetInt();
        m_viewHeight = record.GetInt();
        return true;
    case kTreeChunkHeadEnd:
        return true;
    case kTreeChunkNode: {
        const auto id = static_cast<std::uint32_t>(record.GetInt());
        const bool folder = record.GetInt() != 0;
        record.GetInt(); // previous sibling
        record.GetInt(); // next sibling
        record.GetInt(); // first child
        const auto parentId = static_cast<std::uint32_t>(record.GetInt());
        // Cleared at once, in case the previous node had no end chunk; its state must not leak
        // into this one.
        m_readingNode = nullptr;
        m_skippingNode = false;
        // Tested after the last field is read, so a record that is too short is caught as well.
        if (record.IsReadPastEnd() || id == 0) {
            BootLog().Print("layer tree: node record without a valid id dropped");
            m_skippingNode = true; // its own chunks up to 0x111FF go with it
            return true;
        }
        CTreeContent* node = NewNode(id, folder);
        // Only nodes already read can be found, so a parent must come before its children. The new
        // node is indexed by now, which lets a record naming itself as parent be recognised.
        CTreeContent* parent = FindNode(parentId);
        if (parent == node) {
            BootLog().Print("layer tree: node %u is its own parent; placed at the top level", id);
            parent = nullptr;
        } else if (parentId != 0 && !parent) {
            // A parent already at the depth limit takes no more children. This bounds the
            // recursive walks over a loaded tree, such as DestroyNode and SaveSiblings.
            BootLog().Print("layer tree: node %u has an unknown parent %u; placed at the top level", id, parentId);
        } else if (parent && DepthOf(parent, kMaxLoadDepth) >= kMaxLoadDepth) {
            BootLog().Print("layer tree: node %u nested deeper than %d levels; placed at the top level", id,
                            kMaxLoadDepth);
            parent = nullptr;
        }
        if (parent)
            node->AttachFirstChild(parent);
        else
            node->InsertHead(GetRootList());
        m_readingNode = node;
        return true;
    }
    case kTreeChunkNodeEnd:
        m_readingNode = nullptr;
        m_skippingNode = false;
        return true;
    default:
        break;
    }

    CTreeContent* node = m_readingNode;
    // Without a current node, the chunks of a dropped node are accepted and ignored; any other tag
    // is reported as not taken.
    if (!node)
        return m_skippingNode && tag >= kTreeChunkNodeText && tag <= kTreeChunkNodeCells;
    switch (tag) {
    case kTreeChunkNodeText:
        node->SetText(record.GetWCString());
        return true;
    case kTreeChunkNodeFlags:
        NoteSelectionChange();
        // Read in the order Save writes them: expanded, selected, locked, hidden.
        node->m_expanded = record.GetBool();
        node->m_selected = record.GetBool();
        node->m_locked = record.GetBool();
        node->m_hidden = record.GetBool();
        // Restores the rule of SetLock that a locked node is not selected, whatever the record
        // says.
        if (node->m_locked)
            node->m_selected = false;
        return true;
    case kTreeChunkNodeRow:
        node->m_rowTop = record.GetInt();
        node->m_rowHeight = record.GetInt();
        node->m_level = record.GetInt();
        node->m_rootIndex = record.GetInt();
        return true;
    case kTreeChunkNodeCells: {
        std::int32_t count = record.GetInt();
        TreeCell cells[CTreeContent::kMaxCells] = {};
        // A block that cannot be read counts as all zero, which the comparison below treats as no
        // cells.
        if (!record.GetBytes(cells, sizeof(cells)))
            std::fill(std::begin(cells), std::end(cells), TreeCell{});
        // A node never laid out before the save keeps no cells.
        static constexpr TreeCell kNoCells[CTreeContent::kMaxCells] = {};
        if (std::memcmp(cells, kNoCells, sizeof cells) == 0)
            node->m_cells.Reset();
        else
            std::copy(std::begin(cells), std::end(cells), std::begin(node->m_cells));
        // Keeps m_cellCount within 0 to kMaxCells, whatever number was stored.
        if (count < 0 || count > CTreeContent::kMaxCells) {
            BootLog().Print("layer tree: node %u has %d cells; cells dropped", node->GetId(), count);
            count = 0;
        }
        node->m_cellCount = count;
        return true;
    }
    default:
        return false;
    }
}

namespace {
// The largest id of the nodes from `first` on and all below them, read in
// the order the nodes were made.
std::uint32_t LargestId(CTreeContent* first)
{
    // Covers the following siblings of `first` as well as all levels below them. A null start
    // gives 0.
    std::uint32_t largest = 0;
    std::vector<CTreeContent*> levels{first}; // the next node on each level
    while (!levels.empty()) {
        CTreeContent* node = levels.back();
        if (!node) {
            levels.pop_back();
            continue;
        }
        // The level moves on before the children are pushed, as the last entry is then theirs.
        levels.back() = node->Next();
        largest = std::max(largest, node->GetId());
        if (node->FirstChild())
            levels.push_back(node->FirstChild());
    }
    return largest;
}
} // namespace

// Destroys nodes that no object points back to and returns the largest id kept among these
// siblings and below. A folder with children stays even without an object; an empty folder is
// judged like a leaf. For folder 3 with leaves 4 and 5, where 5 has no object, leaf 5 goes and the
// result is 4.
std::uint32_t CTreeController::RemoveDanglingNodes(CTreeContent* first)
{
    std::uint32_t largest = 0;
    for (CTreeContent* node = first; node;) {
        // Read first, because the node may be destroyed below.
        CTreeContent* next = node->Next();
        if (node->IsFolder() && node->FirstChild()) {
            largest = std::max({largest, node->GetId(), RemoveDanglingNodes(node->FirstChild())});
        } else if (!node->GetObject() || node->GetObject()->GetTreeNode() != node) {
            DestroyNode(node);
        } else {
            largest = std::max(largest, node->GetId());
            if (node->FirstChild()) // not a folder: its children are kept as they stand
                largest = std::max(largest, LargestId(node->FirstChild()));
        }
        node = next;
    }
    return largest;
}

void CTreeController::FinishLoad()
{
    // Run this after the objects are linked to their nodes. Before that, every childless node
    // would look dangling and be destroyed.
    m_readingNode = nullptr;
    m_skippingNode = false;
    // The walk that drops the dangling nodes finds the largest id kept: a
    // large tree is walked once.
    m_maxId = static_cast<std::int32_t>(RemoveDanglingNodes(GetFirstRoot()));
}

// Walks the whole tree, since the index does not hold nodes whose id was already taken. An empty
// tree gives 0.
void CTreeController::RecomputeMaxId()
{
    m_maxId = static_cast<std::int32_t>(LargestId(GetFirstRoot()));
}

// [SECTION] Undo

namespace {
// Children before their parent, so undo (newest first) restores a parent
// before its children.
void PushStatusOfSiblings(CTreeContent* first)
{
    // Every node is visited, locked and hidden ones included; one without an object adds no
    // record.
    for (CTreeContent* node = first; node; node = node->Next()) {
        PushStatusOfSiblings(node->FirstChild());
        node->PushUndoStatus();
    }
}
} // namespace

void CTreeController::PushUndoAll()
{
    // Opens no undo group of its own, so a caller that wants a single undo step has to open one
    // around the call.
    if (m_document)
        PushStatusOfSiblings(GetFirstRoot());
}
