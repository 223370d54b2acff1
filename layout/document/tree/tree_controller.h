#pragma once
// The model and controller of a tree of named nodes: the layer tree of a
// layout document (layers, groups and the layout objects, with selection,
// lock and visibility, saved in the layout file and undoable) and the parts
// trees of the parts palette. Row layout, drawing and the mouse belong to the
// tree's rows and its host window.
//
// Index
//   [SECTION] Undo records
//   [SECTION] CTreeContent
//   [SECTION] CTreeSelect
//   [SECTION] CTreeController
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/out_of_line_array.h"
#include "core/base/result.h"
#include "core/base/slot_pool.h"
#include "layout/objects/base/services/object_roles.h"
#include "layout/objects/base/undo/undo_record.h"

namespace platform {
class Bitmap;
class Graphics;
} // namespace platform

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CObjectUndoSink;
class CTreeContent;
class CTreeController;
class CUndoHistory;

// [SECTION] Undo records

// Kind 3, object id = node id.
struct TREEUndoInfo_STATUS {
    static constexpr UndoTypeKey kUndoType = 0x00030001;
    std::uint8_t selected;
    std::uint8_t locked;
    std::uint8_t expanded;
    std::uint8_t hidden;
};

// Kind 3 as TREEUndoInfo_STATUS, pushed when only the selection changes:
// undone the same way, but no edit of the layout (see
// CKZRDocument::IsViewStateRecord).
struct TREEUndoInfo_SELECT {
    static constexpr UndoTypeKey kUndoType = 0x00030002;
    std::uint8_t selected;
    std::uint8_t locked;
    std::uint8_t expanded;
    std::uint8_t hidden;
};

// Kind 4, object id 0.
struct TREECTRLUndoInfo_ACTLAYER {
    static constexpr UndoTypeKey kUndoType = 0x00040001;
    std::uint32_t activeLayer; // before the change
};

// `TreeStyle` bits of the style word.
enum TreeStyle : std::int32_t {
    kTreeStyleFolderLock = 0x0001,
    kTreeStyleFolderVisibility = 0x0004,
    kTreeStyleLeafIcon = 0x0008,
    kTreeStyleFolderColour = 0x0010,
    kTreeStyleFolderTag = 0x0020,
    kTreeStyleDragOut = 0x0100,
    kTreeStyleDragReorder = 0x0200,
    kTreeStyleClickSelectsOne = 0x0400,
    kTreeStyleClickModifiers = 0x0800,
    kTreeStyleContextMenu = 0x2000,
    kTreeStyleIdInText = 0x4000,
};

// Key flags of the mouse messages.
constexpr std::uint32_t kTreeKeyShift = 0x0004;
constexpr std::uint32_t kTreeKeyControl = 0x0008;

// Chunk tags of the tree inside the layout file.
enum TreeChunkTag : std::uint32_t {
    kTreeChunkHead = 0x11000,
    kTreeChunkScroll = 0x11002,
    kTreeChunkHeadEnd = 0x110FF,
    kTreeChunkNode = 0x11100,
    kTreeChunkNodeText = 0x11102,
    kTreeChunkNodeFlags = 0x11103,
    kTreeChunkNodeRow = 0x11104,
    kTreeChunkNodeCells = 0x11105,
    kTreeChunkNodeEnd = 0x111FF,
};

// `TreeCellCode`: the cells of a row.
enum TreeCellCode : std::int32_t {
    kTreeCellRow = 0x0001,
    kTreeCellExpand = 0x0101,
    kTreeCellLock = 0x0201,
    kTreeCellLeafIcon = 0x0301,
    kTreeCellColour = 0x0401,
    kTreeCellTag = 0x0501,
    kTreeCellVisibility = 0x0601,
    kTreeCellName = 0x0701,
    kTreeCellIndent = 0x1000,
};

// Where a dragged node lands relative to the drop target.
enum TreeDropPosition : std::int32_t {
    kTreeDropNone = 0,
    kTreeDropBefore = 1,
    kTreeDropAfter = 2,
    kTreeDropInto = 3,
};

// What one paint of the rows needs; the window fills the size, the scale and
// the images, the controller the rest. Images may be null (not drawn).
struct TreeDrawContext {
    std::int32_t scroll = 0;
    std::int32_t width = 0;  // client pixels
    std::int32_t height = 0; // client pixels
    std::int32_t style = 0;
    std::uint32_t activeLayer = 0;
    std::uint32_t dropTarget = 0;
    std::int32_t dropPosition = 0;
    float scale = 1.0f; // dpi / 96 of the paint surface
    const platform::Bitmap* collapsed = nullptr;
    const platform::Bitmap* expanded = nullptr;
    const platform::Bitmap* unlocked = nullptr;
    const platform::Bitmap* locked = nullptr;
    const platform::Bitmap* shown = nullptr;
    const platform::Bitmap* hidden = nullptr;
    const platform::Bitmap* leaf = nullptr;
    const platform::Bitmap* tag = nullptr;
    const platform::Bitmap* palette = nullptr;
};

// The messages a part dragged out of a tree sends to the drop target window.
// Points are screen pixels; the records belong to the tree and are valid
// during the call only.
constexpr std::uint32_t kMsgTreePartDrag = 0x8398;  // TreePartDragRecord*
constexpr std::uint32_t kMsgTreePartTurn = 0x839A;  // float* degrees
constexpr std::uint32_t kMsgTreePartDrop = 0x839B;  // TreeDropPointRecord*
constexpr std::uint32_t kMsgTreePartLeave = 0x839C; // 0: cancel
constexpr std::uint32_t kMsgTreePartReset = 0x839D; // 0: turn back to 0
struct TreePartDragRecord {
    std::uint32_t nodeId;
    std::int32_t x, y;
};
struct TreeDropPointRecord {
    std::int32_t x, y;
};

// The window a part is dragged out to (the document window).
class CTreeDropTarget {
public:
    // True when this window is the one under the screen point (pixels).
    virtual bool IsDropWindowAt(int screenX, int screenY) = 0;
    // One drag-out message; `wParam` points at its record (or is 0).
    virtual std::intptr_t OnTreeDragMessage(std::uint32_t message, std::uintptr_t wParam) = 0;

protected:
    ~CTreeDropTarget() = default;
};

// The window that shows a tree. Refresh asks it to lay the rows out again,
// update its scroll bar and redraw.
class CTreeHostWindow {
public:
    virtual void RefreshTree(CTreeController& tree) = 0;
    // The DPI of the window's screen.
    virtual float GetTreeDpi() { return 96.0f; }
    // Client size in pixels.
    virtual void GetTreeClientSize(int& width, int& height)
    {
        width = 0;
        height = 0;
    }
    virtual void CaptureTreeMouse(bool capture) {}
    // Client pixels to screen pixels.
    virtual void TreeClientToScreen(int& x, int& y) {}
    // Asks for a colour (0x00BBGGRR in and out); false when none was chosen.
    virtual bool ChooseTreeColour(std::uint32_t& colour) { return false; }

protected:
    ~CTreeHostWindow() = default;
};

// What the layer tree asks of the document that owns it. A tree without a
// document (the parts trees) records no undo and makes no objects.
class CTreeDocument {
public:
    virtual CUndoHistory* GetTreeUndo() { return nullptr; }
    // A new layer (top level) or group object with its node; null when none
    // was made.
    virtual CKZRData* CreateLayer(std::uint32_t placement, std::uint32_t parentId) { return nullptr; }
    // Deletes the object with its tree node (and its children).
    virtual void DeleteObject(CKZRData* object) {}
    virtual void ScrollViewToNode(CTreeContent* node) {}
    // Asks the user for the object's new name; false when none was given.
    virtual bool RequestName(CKZRData& object, std::u16string& text) { return false; }
    // Renames the object undoably; false when nothing was renamed.
    virtual bool RenameObject(CKZRData* object, const char16_t* text) { return false; }

protected:
    ~CTreeDocument() = default;
};

// [SECTION] CTreeContent

struct TreeCell {
    std::int32_t code;
    std::int32_t x0, y0, x1, y1;
};

class CTreeContent : public CLinkTree, public CUndoTarget, public CObjectTreeNode {
public:
    static constexpr int kMaxCells = 8;

    // One node per layout object, made by the ten thousand when a layout is
    // read: memory from the slot pool.
    static void* operator new(std::size_t size) { return PoolAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { PoolFree(p, size); }

    CTreeContent() = default;
    // A folder's children leave the id index and their objects with it.
    ~CTreeContent() override;

    virtual void Init(std::uint32_t id, CTreeController* owner, bool folder);
    // Every field to 0, false or empty.
    virtual void Clear();
    // TREEUndoInfo_STATUS or TREEUndoInfo_SELECT of exactly 4 bytes sets the
    // four flags.
    bool ApplyUndo(const UndoRecord& record) override;

    CTreeContent* Next() { return static_cast<CTreeContent*>(GetNext()); }
    CTreeContent* Prev() { return static_cast<CTreeContent*>(GetPrev()); }
    CTreeContent* Parent() { return static_cast<CTreeContent*>(GetParent()); }
    CTreeContent* FirstChild() { return static_cast<CTreeContent*>(GetFirstChild()); }

    // Each returns the old value. Lock, hide and select spread to the whole
    // subtree and push the status of every node before it changes.
    bool SetLock(bool on);
    bool SetHidden(bool on);
    bool SetSelected(bool on);
    bool SetExpanded(bool on);
    bool IsLockedInPath();
    // The four flags as they are; `selectionOnly` for a change of the
    // selection alone.
    void PushUndoStatus(bool selectionOnly = false);
    // Sets the four flags as given, without undo and without touching the
    // children (undo of a layout object's tree status).
    void SetStatusRaw(bool selected, bool locked, bool expanded, bool hidden);

    // Binds an object (or none); a node bound to an object without a part
    // is a folder. Returns the folder flag.
    bool SetData(CKZRData* object);
    void SetText(const std::u16string& text);
    // Moves the node after `after`, else before `before`, else first under
    // `parent`, else to the head of the roots. False (nothing moved) for a
    // node without owner or a place inside the node's own subtree.
    bool Relink(CTreeContent* after, CTreeContent* before, CTreeContent* parent);

    CTreeContent* GetLayerNode();
    CTreeContent* GetTopGroup();
    CTreeContent* FindInSubtree(std::uint32_t id);

    // Writes the node's six chunks; false when a write failed.
    bool Save(CDiskFile& file);

    // Rows (tree_rows.cpp). Cells are laid out in 96-dpi units, row tops in
    // pixels; `width` is the client width in 96-dpi units.
    void LayoutRows(std::int32_t& top, float scale, std::int32_t width);
    void LayoutCells(std::int32_t width);
    // False when the row lies below the view (drawing stops there).
    bool Draw(platform::Graphics& graphics, TreeDrawContext& context);
    // The cell as drawn, in 96-dpi units of the surface; false when absent.
    bool GetCellRect(std::int32_t code, float scale, std::int32_t rowOffset, float rect[4]) const;
    // The node (this or a shown descendant) and cell under the point; the
    // point is in client pixels with the scroll added to y.
    CTreeContent* HitTest(float x, float y, float scale, std::int32_t& code);
    const TreeCell* FindCell(std::int32_t code) const;

    std::uint32_t GetId() const { return m_id; }
    const std::u16string& GetText() const { return m_text; }
    const std::string& GetTextUtf8() const { return m_textUtf8; }
    CTreeController* GetOwner() const { return m_owner; }
    CKZRData* GetObject() const { return m_object; }
    bool IsFolder() const { return m_folder; }
    void SetFolder(bool folder) { m_folder = folder; }
    bool IsExpanded() const { return m_expanded; }
    bool IsSelected() const { return m_selected; }
    bool IsLocked() const { return m_locked; }
    bool IsHidden() const { return m_hidden; }

    // Row layout, kept and saved for the tree's rows.
    std::int32_t m_rowTop = 0;
    std::int32_t m_rowHeight = 0;
    std::int32_t m_level = 0;
    std::int32_t m_rootIndex = 0;
    // Kept outside the node (all zero until laid out): the nodes of a layout
    // read from a file are mostly never laid out.
    OutOfLineArray<TreeCell, kMaxCells> m_cells;
    std::int32_t m_cellCount = 0;
    // Link of the collecting walks of the controller.
    CTreeContent* m_collectLink = nullptr;

private:
    friend class CTreeController;
    // The undo history of the bound object's document; null without one.
    CObjectUndoSink* GetUndo() const;

    std::uint32_t m_id = 0;
    std::u16string m_text;
    std::string m_textUtf8;
    CTreeController* m_owner = nullptr;
    CKZRData* m_object = nullptr;
    bool m_folder = false;
    bool m_expanded = false;
    bool m_selected = false;
    bool m_locked = false;
    bool m_hidden = false;
};

// The tree node behind the role the layout objects hold: every
// CObjectTreeNode is a CTreeContent of the document's tree.
inline CTreeContent* AsTreeContent(CObjectTreeNode* node)
{
    return static_cast<CTreeContent*>(node);
}

// [SECTION] CTreeSelect

class CTreeSelect : public CLinkTree {
public:
    explicit CTreeSelect(CTreeContent* node) : m_node(node) {}
    ~CTreeSelect() override = default;
    CTreeSelect* Next() { return static_cast<CTreeSelect*>(GetNext()); }
    CTreeContent* m_node;
};

// [SECTION] CTreeController

class CTreeController {
public:
    // Nesting deeper than this is not read from a file: the walks over the
    // tree recurse once per level.
    static constexpr int kMaxLoadDepth = 1024;

    CTreeController() = default;
    virtual ~CTreeController();
    CTreeController(const CTreeController&) = delete;
    CTreeController& operator=(const CTreeController&) = delete;

    virtual void AttachWindow(CTreeHostWindow* window);
    virtual CTreeHostWindow* GetWindow() const { return m_window; }
    virtual void SetDocument(CTreeDocument* document) { m_document = document; }
    CTreeDocument* GetDocument() const { return m_document; }

    // A new node after the node `afterId`, else last under `parentId`, else
    // at the head of the roots, where it becomes the active layer.
    virtual CTreeContent* InsertNode(std::uint32_t id, bool folder, std::uint32_t afterId, std::uint32_t parentId);
    virtual HRESULT DeleteNode(CTreeContent* node);
    virtual HRESULT DeleteNodeById(std::uint32_t id);
    // Unbinds, unindexes, unlinks and deletes one node without visiting its
    // children first.
    virtual HRESULT RemoveNode(CTreeContent* node);
    virtual void DeleteAll();
    virtual CTreeContent* FindNode(std::uint32_t id) const;
    virtual CTreeContent* FindNodeBelow(std::uint32_t id, CTreeContent* folder);
    virtual CTreeContent* AddRootNode(std::uint32_t id);
    virtual CTreeContent* AddChildNode(CTreeContent* parent, std::uint32_t id, bool folder);
    virtual CTreeContent* GetFirstRoot() const { return static_cast<CTreeContent*>(m_roots); }
    virtual CLinkTree** GetRootList() { return &m_roots; }

    // Context-menu commands of the layer tree (menu ids 100, 400, 300, 200).
    virtual HRESULT CreateFolder(std::uint32_t id);
    virtual HRESULT CreateSubFolder(std::uint32_t id);
    // Asks the document for the new name; E_FAIL for no node, a locked
    // node, no object or no name given.
    virtual HRESULT RenameNode(std::uint32_t id);
    HRESULT RenameNode(std::uint32_t id, const char16_t* text);
    virtual HRESULT DeleteEntry(CTreeContent* node, bool force);
    virtual HRESULT DeleteEntryById(std::uint32_t id, bool force);

    virtual void SetActiveLayer(std::uint32_t id);
    // TREECTRLUndoInfo_ACTLAYER of exactly 4 bytes sets the active layer.
    virtual bool ApplyUndo(const UndoRecord& record);
    virtual void ToggleExpand(CTreeContent* node);
    virtual void ToggleLock(CTreeContent* node);
    virtual void ToggleHidden(CTreeContent* node);

    void SetStyle(std::int32_t style) { m_style = style; }
    std::int32_t GetStyle() const { return m_style; }
    std::int32_t GetScrollPos() const { return m_scroll; }
    std::uint32_t GetActiveLayer() const { return m_activeLayer; }
    std::int32_t GetMaxId() const { return m_maxId; }
    std::int32_t AdvanceMaxId() { return ++m_maxId; }
    CTreeContent* GetFocusNode() const { return m_focusNode; }
    void SetFocusNode(CTreeContent* node) { m_focusNode = node; }
    // The host window lays the rows out again and redraws.
    void Refresh();

    // [SECTION] Rows, drawing, mouse (tree_rows.cpp)
    void UpdateLayout();
    // The scale of the host window (dpi / 96), 1 without one.
    float GetLayoutScale() const;
    void Draw(platform::Graphics& graphics, TreeDrawContext& context);
    // Point in client pixels; the code of the cell hit goes to `code`.
    CTreeContent* HitTest(float x, float y, std::int32_t& code);
    CTreeContent* NodeAtPoint(float x, float y);
    void ClampScroll();
    void ScrollBy(std::int32_t delta);
    void SetScrollPos(std::int32_t position);
    // True while there is more below the view.
    bool GetScrollMetrics(std::int32_t& minimum, std::int32_t& range, std::int32_t& position, std::int32_t& page);
    void OnLButtonDown(CTreeHostWindow* window, bool doubleClick, float x, float y, std::uint32_t keyFlags);
    void OnLButtonUp(float x, float y, std::uint32_t keyFlags);
    void OnRButtonUp(float x, float y, std::uint32_t keyFlags);
    void OnMButtonUp(float x, float y, std::uint32_t keyFlags);
    void OnMouseMove(float x, float y, std::uint32_t keyFlags);
    void UpdateDropTarget(CTreeContent* node, float x, float y);
    void MoveSelectionTo(CTreeContent* target, std::int32_t position);
    bool DragToWindow(float x, float y, bool buttonDown, bool turn, bool reset, bool fine, bool negative);
    void SetDropTargetWindow(CTreeDropTarget* window) { m_dropTargetWindow = window; }
    CTreeDropTarget* GetDropTargetWindow() const { return m_dropTargetWindow; }
    bool IsDragging() const { return m_dragSource != nullptr; }
    CTreeContent* GetDragSource() const { return m_dragSource; }
    CTreeContent* GetDropTarget() const { return m_dropTarget; }
    std::int32_t GetDropPosition() const { return m_dropPosition; }

    // Selection
    void SelectAll();
    void SelectNode(CTreeContent* node);
    void ClearSelection();
    void SelectOnly(CTreeContent* node);
    void DeselectAll();
    // DeselectAll for a layout just read, after CKZRDocument::FinishLoad:
    // the same nodes lose their selection, but the group bounds FinishLoad
    // has just computed are not computed again (a large layout walks every
    // member of every group for each pass).
    void DeselectAllAfterLoad();
    void SelectWithModifiers(CTreeContent* node, std::uint32_t keyFlags);

    // Collecting walks: singly linked through the nodes' collect link, in
    // reverse tree order.
    CTreeContent* CollectSelected(std::uint32_t excludedId);
    CTreeContent* CollectSelectedVisible(CTreeContent* start);
    CTreeContent* CollectSelectedGroups(CTreeContent* start);
    // The same walk as CollectSelectedVisible, in tree order.
    CTreeSelect* CollectSelectionList();
    void FreeSelectionList();
    static int CountNodes(CTreeSelect* list);
    int GetSingleSelection(CTreeContent** leaf);

    // Edits reaching the objects
    HRESULT ApplyEditParam(int code, const void* value);
    HRESULT ApplyEditParamToLeaves(int code, const void* value);
    HRESULT ApplyEditParamSubtree(CTreeContent* node, int code, const void* value);

    // Persistence inside the layout file; Save returns E_FAIL when a write
    // failed.
    HRESULT Save(CDiskFile& file);
    bool LoadChunk(CChunkRecord& record);
    // A read about to make `count` nodes says so first: the index of nodes by
    // id then grows once instead of rehashing as it fills.
    void ExpectNodes(std::size_t count);
    void FinishLoad();
    void RecomputeMaxId();

    void PushUndoAll();

    // Removes the node's children (recursively), unbinds, unindexes,
    // unlinks and deletes it.
    void DestroyNode(CTreeContent* node);

    std::int32_t m_totalHeight = 0;
    std::int32_t m_viewHeight = 0;
    std::int32_t m_scroll = 0;

private:
    friend class CTreeContent;
    CTreeContent* NewNode(std::uint32_t id, bool folder);
    void IndexInsert(CTreeContent* node);
    void IndexErase(CTreeContent* node);
    void ForgetNode(CTreeContent* node);
    CUndoHistory* GetUndo() const;
    void SaveSiblings(CDiskFile& file, CTreeContent* first, bool& ok);
    // Returns the largest id of the nodes kept.
    std::uint32_t RemoveDanglingNodes(CTreeContent* first);
    int CountLeaves(CTreeContent* folder);
    static bool AnySelected(CTreeContent* first);

    CTreeHostWindow* m_window = nullptr;
    CTreeDocument* m_document = nullptr;
    std::int32_t m_maxId = 0;
    std::int32_t m_style = 0;
    CLinkTree* m_roots = nullptr;
    std::uint32_t m_activeLayer = 0;
    // Nodes by id; a layout file's nodes arrive in any id order.
    std::unordered_map<std::uint32_t, CTreeContent*> m_index;
    CTreeContent* m_focusNode = nullptr;
    // The editor asks for the single selection every frame, and the walk over
    // a large tree costs milliseconds: once a walk finds no node of this tree
    // selected, the answer stays none until some node anywhere is selected or
    // locked again (the mark is that change count plus one; 0: not known).
    std::uint64_t m_noSelectionMark = 0;
    CTreeContent* m_readingNode = nullptr;
    // Set while the chunks of a dropped node record are being passed over.
    bool m_skippingNode = false;
    CTreeContent* m_singleLeaf = nullptr;
    CLinkTree* m_selectionList = nullptr;
    CTreeContent* m_dragSource = nullptr;
    CTreeContent* m_dropTarget = nullptr;
    std::int32_t m_dropPosition = 0;
    CTreeDropTarget* m_dropTargetWindow = nullptr;
};
