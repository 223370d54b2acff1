#pragma once
// What the layout objects, their list and the object grid need of the
// document that owns them. The layout document (subsystem 3) implements this
// interface; the objects never include the document's headers. Tree nodes
// are the document's `CTreeContent`, handled here only by pointer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/objects/undo_record.h"

class CDocumentObject;
class CKZRData;
class CKZRDataList;
class CKZRDocument;
class CKZRParts;
class CObjectGrid;
class CTreeContent;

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

class CObjectDocument
{
  public:
    virtual CKZRDocument* AsKZRDocument() = 0;
    virtual CKZRDataList* GetObjectList() = 0;
    virtual CObjectGrid& GetObjectGrid() = 0;

    // Undo history. Records pushed outside an open group are dropped.
    virtual bool IsUndoRecording() const = 0;
    virtual void BeginUndoGroup(std::int32_t kind) = 0;
    virtual void EndUndoGroup() = 0;
    virtual bool PushUndoRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                const void* bytes, std::size_t length) = 0;
    virtual bool PushUndoRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey,
                                        const void* bytes, std::size_t length, const std::u16string& text) = 0;
    // The document's record whose undo deletes the object again.
    virtual void PushUndoObjectCreated(std::int32_t objectId) = 0;
    // The object's full snapshot, then the document's record whose undo makes
    // the object again from its part with the same id; nothing while the
    // history is off.
    virtual void PushUndoObjectDeleted(CDocumentObject& object) = 0;

    // Layer tree.
    virtual CTreeContent* InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId,
                                         std::uint32_t parentId) = 0;
    virtual CTreeContent* FindTreeNode(std::uint32_t id) = 0;
    // Unbinds the node's object and deletes the node.
    virtual void RemoveTreeNode(CTreeContent* node) = 0;
    // Binds the node to the object (null unbinds); true when the node became
    // a folder (the object has no part).
    virtual bool BindTreeNode(CTreeContent* node, CKZRData* object) = 0;
    virtual ObjectTreeLinks GetTreeLinks(CTreeContent* node) = 0;
    // Places the node among the nodes with these ids (0 = none).
    virtual void RelinkTreeNode(CTreeContent* node, const ObjectTreeLinks& links) = 0;
    virtual ObjectTreeState GetTreeState(CTreeContent* node) = 0;
    // Sets the four flags as they are, without undo.
    virtual void SetTreeStateRaw(CTreeContent* node, const ObjectTreeState& state) = 0;
    // Selection through the tree's undoable select.
    virtual void SelectTreeNode(CTreeContent* node, bool select) = 0;
    virtual CKZRData* GetTreeNodeObject(CTreeContent* node) = 0;
    virtual CTreeContent* GetFirstChildNode(CTreeContent* node) = 0;
    virtual CTreeContent* GetNextSiblingNode(CTreeContent* node) = 0;
    // The ancestor directly in a top-level node; null for a node directly in
    // a layer or at the top.
    virtual CTreeContent* GetTopGroupNode(CTreeContent* node) = 0;
    virtual CTreeContent* GetFocusNode() = 0;
    virtual void SetFocusNode(CTreeContent* node) = 0;
    virtual void WidenSelectionExtent(CKZRData& object) = 0;

    // A new layer (no parent) or group object with its tree node, inside an
    // undo group; used to keep one layer in an emptied layout.
    virtual CKZRData* CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part) = 0;
    // Hands out the next script id.
    virtual std::int32_t TakeNextScriptId() = 0;
    virtual float GetLandHeight(double x, double z) = 0;

  protected:
    ~CObjectDocument() = default;
};

// Opens an undo group of the document for its lifetime; null does nothing.
class CObjectUndoScope
{
  public:
    CObjectUndoScope(CObjectDocument* document, std::int32_t kind) : m_document(document)
    {
        if (m_document)
            m_document->BeginUndoGroup(kind);
    }
    ~CObjectUndoScope()
    {
        if (m_document)
            m_document->EndUndoGroup();
    }
    CObjectUndoScope(const CObjectUndoScope&) = delete;
    CObjectUndoScope& operator=(const CObjectUndoScope&) = delete;

  private:
    CObjectDocument* m_document;
};
