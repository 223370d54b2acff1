#pragma once
// What the layout objects, their list and the object grid need of the
// document that owns them, in four small roles. The layout document
// (subsystem 3) implements all four; the objects never include the
// document's headers. Tree nodes are the document's `CObjectTreeNode`, handled
// here only by pointer.
//
// Every role answers with a plain default (nothing recorded, no node, no
// grid, flat land), so a stand-in document overrides only what it uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_roles.h"
#include "layout/objects/base/undo/undo_record.h"

class CDiskFile;
class CKZRData;
class CKZRDataList;
class CObjectDocument;
class CKZRParts;
class CObjectGrid;

// The ids around a tree node (0 for each that is missing).
struct ObjectTreeLinks {
    std::uint32_t previous = 0;
    std::uint32_t next = 0;
    std::uint32_t parent = 0;
    std::uint32_t firstChild = 0;
};

struct ObjectTreeState {
    bool selected = false;
    bool locked = false;
    bool expanded = false;
    bool hidden = false;
    bool folder = false;
    bool hasParent = false;
};

// The undo history as the objects see it. Records pushed outside an open
// group are dropped.
class CObjectUndoSink {
public:
    virtual bool IsUndoRecording() const { return false; }
    virtual void BeginUndoGroup(std::int32_t kind) {}
    virtual void EndUndoGroup() {}
    virtual bool PushUndoRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                std::size_t length)
    {
        return false;
    }
    virtual bool PushUndoRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                        const void* bytes, std::size_t length, const std::u16string& text)
    {
        return false;
    }
    // The document's record whose undo deletes the object again.
    virtual void PushUndoObjectCreated(std::int32_t objectId) {}
    // The object's full snapshot, then the document's record whose undo makes
    // the object again from its part with the same id; nothing while the
    // history is off.
    virtual void PushUndoObjectDeleted(CKZRData& object) {}

protected:
    ~CObjectUndoSink() = default;
};

// The layer tree: the objects' nodes, their links, flags and selection.
class CObjectLayerTree {
public:
    virtual CObjectTreeNode* InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId,
                                            std::uint32_t parentId)
    {
        return nullptr;
    }
    virtual CObjectTreeNode* FindTreeNode(std::uint32_t id) { return nullptr; }
    // Unbinds the node's object and deletes the node.
    virtual void RemoveTreeNode(CObjectTreeNode* node) {}
    // Binds the node to the object (null unbinds); true when the node became
    // a folder (the object has no part).
    virtual bool BindTreeNode(CObjectTreeNode* node, CKZRData* object) { return false; }
    virtual ObjectTreeLinks GetTreeLinks(CObjectTreeNode* node) { return {}; }
    // Places the node among the nodes with these ids (0 = none).
    virtual void RelinkTreeNode(CObjectTreeNode* node, const ObjectTreeLinks& links) {}
    virtual ObjectTreeState GetTreeState(CObjectTreeNode* node) { return {}; }
    // Sets the four flags as they are, without undo.
    virtual void SetTreeStateRaw(CObjectTreeNode* node, const ObjectTreeState& state) {}
    // Selection through the tree's undoable select.
    virtual void SelectTreeNode(CObjectTreeNode* node, bool select) {}
    virtual CKZRData* GetTreeNodeObject(CObjectTreeNode* node) { return nullptr; }
    virtual CObjectTreeNode* GetFirstChildNode(CObjectTreeNode* node) { return nullptr; }
    virtual CObjectTreeNode* GetNextSiblingNode(CObjectTreeNode* node) { return nullptr; }
    // The ancestor directly in a top-level node; null for a node directly in
    // a layer or at the top.
    virtual CObjectTreeNode* GetTopGroupNode(CObjectTreeNode* node) { return nullptr; }
    virtual CObjectTreeNode* GetFocusNode() { return nullptr; }
    virtual void SetFocusNode(CObjectTreeNode* node) {}
    virtual void WidenSelectionExtent(CKZRData& object) {}
    // The node's locked or hidden flag through the tree's own undo record.
    virtual void SetTreeNodeLocked(CObjectTreeNode* node, bool locked) {}
    virtual void SetTreeNodeHidden(CObjectTreeNode* node, bool hidden) {}
    // Shows the tree's changed flags in its window.
    virtual void RefreshTreeWindow() {}
    // Where the node's lines lie in the plan's depth order: the index of its
    // layer among the layers and its nesting depth below it.
    virtual void GetTreeDrawOrder(CObjectTreeNode* node, int& layerIndex, int& depth)
    {
        layerIndex = 0;
        depth = 0;
    }
    // A new layer (no parent) or group object with its tree node, inside an
    // undo group; used to keep one layer in an emptied layout.
    virtual CKZRData* CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part)
    {
        return nullptr;
    }

protected:
    ~CObjectLayerTree() = default;
};

// Where the objects stand: their list, the grid that files them by place,
// and the land under them.
class CObjectSpace {
public:
    virtual CKZRDataList* GetObjectList() { return nullptr; }
    virtual CObjectGrid* GetObjectGrid() { return nullptr; }
    virtual float GetLandHeight(double x, double z) { return 0.0f; }
    // The automatic fit at joints: the flag word of the object families that
    // take part (bit 0 rails …) and the largest gap it closes, in mm.
    virtual std::int32_t GetAutoFitTargets() const { return 0; }
    virtual double GetAutoFitDistance() const { return 0.0; }

protected:
    ~CObjectSpace() = default;
};

// The document's id counters the objects draw from.
class CObjectIdSource {
public:
    // Hands out the next script id; 0 where there is no counter.
    virtual std::int32_t TakeNextScriptId() { return 0; }
    // A script id read from a file is in use: the next id handed out is
    // above it.
    virtual void ReserveScriptId(std::int32_t usedId) {}
    // Hands out the next car id; 0 where there is no counter.
    virtual std::int32_t TakeNextCarId() { return 0; }
    // Hands out the next sensor command id; 0 where there is no counter.
    virtual std::int32_t TakeNextATSCommandId() { return 0; }

protected:
    ~CObjectIdSource() = default;
};

// What an edit of an object asks of its document once the object has moved
// or changed: the height fit, the trains on the track, copies into another
// document.
class CObjectEditHost {
public:
    // Rests the object (and touching neighbours) on what lies below it when
    // the document's automatic height fit is on.
    virtual void AutoFitHeight(CKZRData& object) {}
    // Puts a train object on the rail under it, or takes it off the track.
    virtual void SnapTrainToRail(CKZRData& train) {}
    // Puts the trains near a track object on the rails again.
    virtual void SnapTrainsNear(CKZRData& object) {}
    // Copies the object with its tree children into the target document under
    // the node, at the centre of that document's view, and selects the copy.
    virtual bool CopyObjectInto(CKZRData& object, CObjectDocument* target, CObjectTreeNode* parentNode)
    {
        return false;
    }
    // The target's side of that copy: the object of another document with
    // its tree children copied into this one under the node, moved as a
    // paste from a selection spanning sourceBounds (min x, min z, max x,
    // max z; null for the plain offset) would be. The copy, or null when
    // this document takes none.
    virtual CKZRData* CopyObjectHere(CKZRData& object, CObjectTreeNode* parentNode, const double* sourceBounds)
    {
        return nullptr;
    }
    // An object from the part at the point in the current layer (undoable);
    // null when none is made.
    virtual CKZRData* CreateObjectAt(CKZRParts* part, const Vec3d& position, float angle) { return nullptr; }
    // Resets every selected, visible, unlocked curve object to a straight
    // curve in one undo group.
    virtual void AutoAdjustFlexibles() {}
    // Sets the run-time status (0 to 2) of every level crossing whose group
    // tag equals the text exactly; another status does nothing.
    virtual void CrossingGroupCTRL(const std::u16string& groupTag, std::int32_t status) {}
    // Asks the user for a new name of the object, starting from its current
    // one; false when the user cancelled or nobody can ask.
    virtual bool RequestName(CKZRData& object, std::u16string& text) { return false; }

protected:
    ~CObjectEditHost() = default;
};

// The document as its objects hold it: the roles together.
class CObjectDocument : public CObjectUndoSink,
                        public CObjectLayerTree,
                        public CObjectSpace,
                        public CObjectIdSource,
                        public CObjectEditHost,
                        public CObjectRunHost {
protected:
    ~CObjectDocument() = default;
};

// Opens an undo group of the document for its lifetime; null does nothing.
class CObjectUndoScope {
public:
    CObjectUndoScope(CObjectUndoSink* sink, std::int32_t kind) : m_sink(sink)
    {
        if (m_sink)
            m_sink->BeginUndoGroup(kind);
    }
    ~CObjectUndoScope()
    {
        if (m_sink)
            m_sink->EndUndoGroup();
    }
    CObjectUndoScope(const CObjectUndoScope&) = delete;
    CObjectUndoScope& operator=(const CObjectUndoScope&) = delete;

private:
    CObjectUndoSink* m_sink;
};
