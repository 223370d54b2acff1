#pragma once
// What the layout document, its undo history and its layer tree need of the
// layout objects and their list. The object model implements both classes
// (`CKZRData` derives from CDocumentObject, `CKZRDataList` from
// CDocumentObjectList) and registers a list factory with the document at
// start-up; a document made without one has no objects.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "layout/objects/undo_record.h"

class CKZRDocument;
class CTreeContent;

class CDocumentObject : public CUndoTarget
{
  public:
    virtual std::int32_t GetObjectId() const = 0;
    // The part template's id; 0 for a layer or group object, which has none.
    virtual std::int32_t GetPartId() const = 0;
    virtual bool HasPart() const = 0;
    virtual CKZRDocument* GetDocument() const = 0;
    virtual CTreeContent* GetTreeNode() const = 0;
    // Null unbinds.
    virtual void SetTreeNode(CTreeContent* node) = 0;
    // Position in the plan (x, z), in mm.
    virtual void GetPlanPosition(double& x, double& z) const = 0;
    // Red, green, blue in 0..1.
    virtual void GetColor(float rgb[3]) const = 0;
    virtual void SetColor(const float rgb[3]) = 0;
    virtual void SetName(const std::u16string& name) = 0;
    // Pushes the object's whole state as undo records (before a deletion).
    virtual void PushUndo() = 0;
    // A group object recomputes its bounds from its members.
    virtual void UpdateGroupBounds() = 0;
    // One edit by code inside the object's own undo handling.
    virtual bool SetEditParam(int code, const void* parameter) = 0;
    // Runs the rename dialog.
    virtual void EditName() = 0;

  protected:
    ~CDocumentObject() = default;
};

class CDocumentObjectList
{
  public:
    virtual ~CDocumentObjectList() = default;

    virtual CDocumentObject* FindObject(std::int32_t id) = 0;
    // What applies a record of kind 1 (object), 10 (car), 12 (a car's script)
    // or 13 (an object's script) naming `id`; null when that no longer
    // exists, and the record is then skipped.
    virtual CUndoTarget* FindUndoTarget(std::int32_t kind, std::int32_t id) = 0;
    virtual bool IsPartInstalled(std::int32_t partId) = 0;
    // A new object from the part (0: a group object) with exactly that id,
    // in the list and its id index; null when it cannot be made.
    virtual CDocumentObject* CreateObjectWithId(std::int32_t partId, std::int32_t id) = 0;
    // A new layer or group object with its tree node, placed by
    // CTreeController::InsertNode(placement, parent id).
    virtual CDocumentObject* CreateFolderObjectInTree(std::uint32_t placement, std::uint32_t parentId) = 0;
    // Deselects and deletes the object with its tree children.
    virtual void DeleteObject(CDocumentObject* object) = 0;
    virtual void DeleteAll() = 0;
};

using DocumentObjectListFactory = std::function<std::unique_ptr<CDocumentObjectList>(CKZRDocument&)>;
