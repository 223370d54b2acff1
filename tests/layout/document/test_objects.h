/*
 * Lets tests run the undo history and the tree of a CKZRDocument on plain objects kept in a map by
 * id. A document constructed while a ScopedTestObjects lives asks its factory for a
 * TestObjectList, so the scope has to come before the document. The list binds an object and its
 * tree node to each other and reports creations and deletions to the undo history, and undo
 * records find their way back through FindUndoTarget and ApplyUndo.
 */
#pragma once
// A small object model for driving the document without the layout objects:
// objects that carry a position and apply one snapshot record of their own,
// and a list that creates, finds and deletes them the way the document
// expects of its object list.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layout/document/document.h"

namespace kzr_test
{

struct TestUndoInfo_POS {
    // The key travels with the record, which lets ApplyUndo tell its own records from those of
    // another type.
    static constexpr UndoTypeKey kUndoType = 0x0001F001;
    double x;
    double z;
};

class TestObject : public CDocumentObject
{
  public:
    TestObject(CKZRDocument& document, std::int32_t id, std::int32_t partId)
        : m_document(document), m_id(id), m_partId(partId)
    {
    }

    std::int32_t GetObjectId() const override { return m_id; }
    std::int32_t GetPartId() const override { return m_partId; }
    bool HasPart() const override { return m_partId != 0; }
    CKZRDocument* GetDocument() const override { return &m_document; }
    CTreeContent* GetTreeNode() const override { return m_node; }
    void SetTreeNode(CTreeContent* node) override { m_node = node; }
    void GetPlanPosition(double& x, double& z) const override
    {
        x = m_x;
        z = m_z;
    }
    void GetColor(float rgb[3]) const override { std::copy_n(m_colour, 3, rgb); }
    void SetColor(const float rgb[3]) override { std::copy_n(rgb, 3, m_colour); }
    void SetName(const std::u16string& name) override { m_name = name; }
    // Records the position as it is now, so it has to be called before the members change.
    void PushUndo() override { m_document.Undo().Push(kUndoKindObject, m_id, TestUndoInfo_POS{m_x, m_z}); }
    void UpdateGroupBounds() override { ++m_groupBoundsUpdates; }
    bool SetEditParam(int code, const void* parameter) override
    {
        m_editCodes.push_back(code);
        return true;
    }
    void EditName() override { ++m_renames; }
    bool ApplyUndo(const UndoRecord& record) override
    {
        // The record is read into a local first: one of another type returns false and leaves the
        // position and m_applied untouched.
        TestUndoInfo_POS pos;
        if (!record.Get(pos))
            return false;
        m_x = pos.x;
        m_z = pos.z;
        m_applied.push_back(record.typeKey);
        return true;
    }

    // An edit that moves the object inside its own undo group.
    void MoveTo(double x, double z)
    {
        // The group must be open before PushUndo and closes at the end of the function, after the
        // new position is set.
        CUndoGroupScope group(&m_document.Undo(), 2);
        PushUndo();
        m_x = x;
        m_z = z;
    }

    CKZRDocument& m_document;
    std::int32_t m_id;
    std::int32_t m_partId;
    CTreeContent* m_node = nullptr;
    double m_x = 0.0, m_z = 0.0;
    float m_colour[3] = {1.0f, 1.0f, 1.0f};
    std::u16string m_name;
    int m_groupBoundsUpdates = 0;
    int m_renames = 0;
    std::vector<int> m_editCodes;
    std::vector<UndoTypeKey> m_applied;
};

class TestObjectList : public CDocumentObjectList
{
  public:
    explicit TestObjectList(CKZRDocument& document) : m_document(document) {}

    TestObject* Find(std::int32_t id)
    {
        auto at = m_objects.find(id);
        return at == m_objects.end() ? nullptr : at->second.get();
    }
    CDocumentObject* FindObject(std::int32_t id) override { return Find(id); }
    CUndoTarget* FindUndoTarget(std::int32_t kind, std::int32_t id) override
    {
        // An id alone is not enough, as other kinds of target have ids of their own.
        return kind == kUndoKindObject ? Find(id) : nullptr;
    }
    bool IsPartInstalled(std::int32_t partId) override { return m_installedParts.count(partId) != 0; }
    CDocumentObject* CreateObjectWithId(std::int32_t partId, std::int32_t id) override
    {
        return Add(partId, id);
    }
    CDocumentObject* CreateFolderObjectInTree(std::uint32_t placement, std::uint32_t parentId) override
    {
        // Part 0 makes a folder and id 0 asks for the next free number.
        TestObject* object = Add(0, 0);
        Bind(object, m_document.Tree().InsertNode(object->m_id, true, placement, parentId));
        return object;
    }
    void DeleteObject(CDocumentObject* object) override
    {
        auto* test = static_cast<TestObject*>(object);
        // The order matters: the deletion is recorded while the object and its node still exist,
        // then the node goes, and the erase at the end destroys the object, so `object` must not
        // be used afterwards.
        m_document.PushUndoObjectDeleted(*test);
        if (test->m_node)
            m_document.Tree().RemoveNode(test->m_node);
        m_objects.erase(test->m_id);
    }
    void DeleteAll() override { m_objects.clear(); }

    // A part object (a leaf) or a group under `parent`, appended last.
    TestObject* AddInTree(CTreeContent* parent, std::int32_t partId)
    {
        TestObject* object = Add(partId, 0);
        // A null parent is passed on as id 0, which stands for the top level.
        Bind(object,
             m_document.Tree().InsertNode(object->m_id, partId == 0, 0, parent ? parent->GetId() : 0));
        return object;
    }

    std::set<std::int32_t> m_installedParts;
    std::map<std::int32_t, std::unique_ptr<TestObject>> m_objects;

  private:
    TestObject* Add(std::int32_t partId, std::int32_t id)
    {
        // The next number is one above the highest in use: with ids 1, 2 and 5 it is 6. A given id
        // is used as it is, and an object already stored under it is replaced.
        if (id == 0)
            id = m_objects.empty() ? 1 : m_objects.rbegin()->first + 1;
        auto object = std::make_unique<TestObject>(m_document, id, partId);
        TestObject* raw = object.get();
        m_objects[id] = std::move(object);
        // Nothing is pushed while the history is not recording, so creating an object then leaves
        // no new record.
        if (m_document.Undo().IsRecording())
            m_document.PushUndoObjectCreated(id);
        return raw;
    }
    void Bind(TestObject* object, CTreeContent* node)
    {
        node->SetData(object);
        object->SetTreeNode(node);
    }

    CKZRDocument& m_document;
};

// Documents made while this lives get a TestObjectList.
class ScopedTestObjects
{
  public:
    ScopedTestObjects()
    {
        // The factory is static and therefore applies to each document made from now on, not to
        // one that already exists.
        CKZRDocument::SetObjectListFactory(
            [](CKZRDocument& document) { return std::make_unique<TestObjectList>(document); });
    }
    ~ScopedTestObjects() { CKZRDocument::SetObjectListFactory(nullptr); }
};

inline TestObjectList& ListOf(CKZRDocument& document)
{
    // The cast is unchecked, so the document must have been made under a ScopedTestObjects.
    return *static_cast<TestObjectList*>(document.Objects());
}

} // namespace kzr_test
