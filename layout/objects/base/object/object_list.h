#pragma once
// CKZRDataList: a document's layout objects, their index sorted by id and
// the factory, the only place where layout objects are made.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "core/base/link_tree.h"
#include "layout/objects/base/undo/undo_record.h"

class CKZRData;
class CKZRParts;
class CObjectDocument;

// The class the factory makes for a part template.
enum class ObjectClass {
    Data, // group object (no part) or plain structure
    Rail,
    RailFlexible,
    RailPoint,
    RailSignal,
    RailTurntable,
    RailVariable,
    StructureBillboard,
    StructureCar,
    StructureCrossingQJ,
    StructurePier,
    SysATS,
    SysBell,
    SysCamera,
    SysEmitter,
    SysFeeder,
    SysMotionPath,
    SysTrain,
};

// By the part's kind code, then its rail kind, then its structure kind.
ObjectClass ChooseObjectClass(const CKZRParts* part);
const char* ObjectClassName(ObjectClass objectClass);
// The bytes an object of the class takes (for a loader that tells the
// objects' memory how many it is about to make).
std::size_t ObjectClassSize(ObjectClass objectClass);
// Whether an object of the class gets track paths from its part when made.
bool ObjectClassHasPaths(ObjectClass objectClass);

class CKZRDataList {
public:
    // Finds an installed part template by its id (null when there is none).
    using PartResolver = std::function<CKZRParts*(std::uint32_t partId)>;

    CKZRDataList() = default;
    ~CKZRDataList();
    CKZRDataList(const CKZRDataList&) = delete;
    CKZRDataList& operator=(const CKZRDataList&) = delete;

    void SetDocument(CObjectDocument* document) { m_document = document; }
    void SetPartResolver(PartResolver resolver) { m_partResolver = std::move(resolver); }
    CObjectDocument* GetDocument() const { return m_document; }

    // Id 0 asks for a fresh id (the largest in use plus 1). Null without a
    // document or when the id is in use; then nothing is made or recorded.
    // nameFromFile: a layout file's block names the object (AwaitNameFromFile).
    CKZRData* CreateObject(CKZRParts* part, std::uint32_t id, bool nameFromFile = false);
    CKZRData* CreateObjectInTree(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part, std::uint32_t id);
    CKZRData* CreateCopy(const CKZRData& source, std::uint32_t id);
    CKZRData* FindById(std::uint32_t id) const;
    // Deselects and deletes the object and everything below its tree node.
    void DeleteObject(CKZRData* object);
    // The same for many objects at once: each object's tree children before
    // it, the objects in the order given, every one only once. The others are
    // told of each removal once, and the id index is compacted once.
    void DeleteObjects(const std::vector<CKZRData*>& objects);
    // Between Begin and the matching End, DeleteObject takes objects out of
    // the list, the grid and the tree at once, but the objects left hear of
    // the removals (OnObjectsRemoved) once, at the End, and only then are the
    // removed objects freed: a thousand single deletes cost one pass over
    // the list, not a thousand. Batches nest.
    void BeginDeleteBatch() { ++m_deleteBatch; }
    void EndDeleteBatch();
    // Drops every object without undo, tree, grid or joint work.
    void DeleteAll();

    // What applies a record of kind 1 (object) naming `id`; null when that
    // no longer exists, and the record is then skipped. Cars (10) and scripts
    // (12, 13) join here as they are built.
    CUndoTarget* FindUndoTarget(std::int32_t kind, std::int32_t id);
    // The installed part template with that id; null when there is none.
    CKZRParts* FindPart(std::uint32_t partId) const;
    bool IsPartInstalled(std::int32_t partId) const;
    // A new object from the part (0: a group object) with exactly that id,
    // in the list and its id index. A part id that is not installed makes
    // nothing: the object must not come back as a group object without its
    // part.
    CKZRData* CreateObjectWithId(std::int32_t partId, std::int32_t id, bool nameFromFile = false);

    // Newest first; walk with GetNext.
    CKZRData* GetFirst() const;
    std::size_t GetCount() const { return m_index.size(); }
    // The index, ascending by id.
    std::uint32_t GetIdAt(std::size_t position) const { return m_index[position].id; }
    CKZRData* GetObjectAt(std::size_t position) const { return m_index[position].object; }

private:
    struct IndexEntry {
        std::uint32_t id;
        CKZRData* object;
    };
    // Takes the object and its tree children out of the list, the grid and
    // the tree; only inside a delete batch, which frees them at its end.
    void DeleteRecursive(CKZRData* object);
    // Gathers the object's tree children (deepest first, last child first)
    // and then the object, skipping what is already gathered.
    void GatherForDelete(CKZRData* object, std::unordered_set<CKZRData*>& gathered, std::vector<CKZRData*>& out);

    CObjectDocument* m_document = nullptr;
    int m_deleteBatch = 0;
    std::vector<CKZRData*> m_deletedInBatch;
    PartResolver m_partResolver;
    CLinkTree* m_head = nullptr;
    std::vector<IndexEntry> m_index;
};
