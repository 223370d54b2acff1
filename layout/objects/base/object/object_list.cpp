/*
 * Makes a document's layout objects from part templates and keeps them findable until they are
 * deleted. A part is first mapped to an object class, and a table row for that class supplies the
 * maker, name and size. Each new object enters two structures that must agree: the linked chain
 * from m_head, newest first, and m_index, sorted by id for binary search. Deletion detaches
 * objects from grid, joints, tree and chain first, then tells the remaining objects, and frees the
 * memory last, so that links held by pointer can still be compared while they are dropped.
 */
#include "layout/objects/base/object/object_list.h"

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/structures/structure_billboard.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"

namespace {

// One row of the class table. The make pointer takes no arguments, so an object starts default
// constructed and gets its id and part later through InitFromPart.
struct ObjectClassInfo {
    ObjectClass objectClass;
    const char* name;
    std::size_t size;
    bool hasPaths; // the rails make their paths when made
    CKZRData* (*make)();
};

// T must derive from CKZRData, or the returned pointer does not convert. Each instantiation has
// its own address, which is what a table row stores.
template <class T>
CKZRData* MakeOf()
{
    return new T;
}

// Each class's name, size and maker come from the one type.
template <class T>
constexpr ObjectClassInfo ClassOf(ObjectClass objectClass, const char* name)
{
    // is_base_of_v is also true when T is CKZRRail itself, so the plain rail row gets hasPaths as
    // well as the classes derived from it.
    return {objectClass, name, sizeof(T), std::is_base_of_v<CKZRRail, T>, &MakeOf<T>};
}

// Rows are found by their objectClass value and not by position, so their order is free. A new
// class needs its enumerator, a row here and a case in ChooseObjectClass before the factory can
// make it from a part.
constexpr ObjectClassInfo kObjectClasses[] = {
    ClassOf<CKZRData>(ObjectClass::Data, "CKZRData"),
    ClassOf<CKZRRail>(ObjectClass::Rail, "CKZRRail"),
    ClassOf<CKZRRailFlexible>(ObjectClass::RailFlexible, "CKZRRailFlexible"),
    ClassOf<CKZRRailPoint>(ObjectClass::RailPoint, "CKZRRailPoint"),
    ClassOf<CKZRRailSignal>(ObjectClass::RailSignal, "CKZRRailSignal"),
    ClassOf<CKZRRailTurntable>(ObjectClass::RailTurntable, "CKZRRailTurntable"),
    ClassOf<CKZRRailVariable>(ObjectClass::RailVariable, "CKZRRailVariable"),
    ClassOf<CKZRStructureBillboard>(ObjectClass::StructureBillboard, "CKZRStructureBillboard"),
    ClassOf<CKZRStructureCar>(ObjectClass::StructureCar, "CKZRStructureCar"),
    ClassOf<CKZRStructureCrossingQJ>(ObjectClass::StructureCrossingQJ, "CKZRStructureCrossingQJ"),
    ClassOf<CKZRStructurePier>(ObjectClass::StructurePier, "CKZRStructurePier"),
    ClassOf<CKZRSYSATS>(ObjectClass::SysATS, "CKZRSYSATS"),
    ClassOf<CKZRSYSBell>(ObjectClass::SysBell, "CKZRSYSBell"),
    ClassOf<CKZRSYSCamera>(ObjectClass::SysCamera, "CKZRSYSCamera"),
    ClassOf<CKZRSYSEmitter>(ObjectClass::SysEmitter, "CKZRSYSEmitter"),
    ClassOf<CKZRSYSFeeder>(ObjectClass::SysFeeder, "CKZRSYSFeeder"),
    ClassOf<CKZRSYSMotionPath>(ObjectClass::SysMotionPath, "CKZRSYSMotionPath"),
    ClassOf<CKZRSYSTrain>(ObjectClass::SysTrain, "CKZRSYSTrain"),
};

// Null means the class has no row; each caller then falls back to the values of CKZRData, so that
// name, size and made object agree.
const ObjectClassInfo* FindClassInfo(ObjectClass objectClass)
{
    for (const ObjectClassInfo& info : kObjectClasses) {
        if (info.objectClass == objectClass)
            return &info;
    }
    return nullptr;
}

// Makes an object of the class. A class without a row comes out as the base
// class; the first such object of each class says so in the log.
CKZRData* MakeObjectOfClass(ObjectClass objectClass)
{
    if (const ObjectClassInfo* info = FindClassInfo(objectClass))
        return info->make();
    // Static, so the marks last for the whole run and a layout with a thousand such objects logs
    // one line. The array is indexed by the enum value, and the bounds test below keeps a larger
    // value out of it; such a class is made without a log line.
    static bool s_reported[std::size(kObjectClasses)] = {};
    const auto index = static_cast<std::size_t>(objectClass);
    if (index < std::size(s_reported) && !s_reported[index]) {
        s_reported[index] = true;
        BootLog().Print("object factory: %s is not available, made as CKZRData", ObjectClassName(objectClass));
    }
    return new CKZRData;
}

// Null when no application object exists; InitFromPart is then handed a null device.
RenderDeviceHandle CurrentRenderDevice()
{
    CAppBase* app = CAppBase::Get();
    return app ? app->GetRenderDevice() : nullptr;
}

// Without an application object there are no settings to ask, and copies keep the name that
// CopyData gave them.
bool MakeNameOnCopy()
{
    CAppBase* app = CAppBase::Get();
    return app && app->Settings().makeName;
}

} // namespace

// The tests run from the strongest mark to the weakest and the first hit decides, so moving one
// changes the class of parts that carry several marks. A part with rail kind 3 and structure kind
// 10, for example, becomes a RailSignal, because the signal test stands before the rail kinds that
// give RailPoint.
ObjectClass ChooseObjectClass(const CKZRParts* part)
{
    if (!part)
        return ObjectClass::Data;
    switch (part->kindCode) {
    case kSystemPartTrain:
        return ObjectClass::SysTrain;
    case kSystemPartCamera:
        return ObjectClass::SysCamera;
    case kSystemPartATS:
        return ObjectClass::SysATS;
    case kSystemPartBell:
        return ObjectClass::SysBell;
    case kSystemPartEmitter:
        return ObjectClass::SysEmitter;
    case kSystemPartMotionPath:
        return ObjectClass::SysMotionPath;
    default:
        break;
    }
    // Either field alone is enough. This has to come before both switches, which have no case for
    // rail kind 8 or structure kind 10 and would let such a part fall through to the later tests.
    if (part->railKind == 8 || part->structureKind == 10)
        return ObjectClass::RailSignal;
    switch (part->railKind) {
    case 1:
        return ObjectClass::RailVariable;
    case 2:
        return ObjectClass::RailTurntable;
    case 3:
    case 4:
    case 5:
    case 10:
    case 16:
    case 17:
    case 18:
        return ObjectClass::RailPoint;
    case 6:
    case 256:
        // The same rail kind gives two classes: kind 6 with a marker of 0 is a plain Rail, with a
        // marker of 1 a RailFlexible.
        return part->flexibleMarker != 0 ? ObjectClass::RailFlexible : ObjectClass::Rail;
    default:
        break;
    }
    switch (part->structureKind) {
    case 1:
    case 14:
    case 15:
        return ObjectClass::StructureCrossingQJ;
    case 4:
        return ObjectClass::StructurePier;
    case 7:
    case 8:
        return ObjectClass::StructureBillboard;
    case 12:
        return ObjectClass::SysFeeder;
    default:
        break;
    }
    // Reached only when neither the rail kind nor the structure kind chose a class, so a steering
    // limit on a pier part does not turn it into a car.
    if (part->steeringLimit != 0.0f)
        return ObjectClass::StructureCar;
    // The marker alone also makes a flexible rail when the rail kind is not listed above, for
    // example rail kind 0 with marker 1.
    if (part->flexibleMarker != 0)
        return ObjectClass::RailFlexible;
    return ObjectClass::Data;
}

const char* ObjectClassName(ObjectClass objectClass)
{
    const ObjectClassInfo* info = FindClassInfo(objectClass);
    return info ? info->name : "CKZRData";
}

std::size_t ObjectClassSize(ObjectClass objectClass)
{
    const ObjectClassInfo* info = FindClassInfo(objectClass);
    // The fallback matches MakeObjectOfClass, which makes a CKZRData for a class without a row, so
    // the size given here is the size really allocated.
    return info ? info->size : sizeof(CKZRData);
}

bool ObjectClassHasPaths(ObjectClass objectClass)
{
    const ObjectClassInfo* info = FindClassInfo(objectClass);
    return info && info->hasPaths;
}

CKZRDataList::~CKZRDataList()
{
    DeleteAll();
}

CKZRData* CKZRDataList::GetFirst() const
{
    // The cast is unchecked and relies on the chain holding nothing but CKZRData; CreateObject is
    // what puts objects into it.
    return static_cast<CKZRData*>(m_head);
}

CKZRData* CKZRDataList::CreateObject(CKZRParts* part, std::uint32_t id, bool nameFromFile)
{
    if (!m_document)
        return nullptr;
    if (id == 0) {
        // The index is sorted, so its last entry holds the largest id. Ids 3, 7 and 9 give 10;
        // gaps are not filled. With 4294967295 in use the unsigned sum wraps to 0, which the next
        // test catches.
        id = m_index.empty() ? 1 : m_index.back().id + 1;
        if (id == 0) {
            BootLog().Print("object factory: no object id left above %u", m_index.back().id);
            return nullptr;
        }
    }
    // A layout file names its objects in rising id order: each goes to the
    // end of the index without a search.
    auto at = m_index.end();
    // Only an id at or below the largest one needs the search. With ids 3, 7 and 9, id 8 finds the
    // position of 9 and goes before it, while id 7 finds itself and is refused before anything has
    // been made.
    if (!m_index.empty() && m_index.back().id >= id) {
        at = std::lower_bound(m_index.begin(), m_index.end(), id,
                              [](const IndexEntry& entry, std::uint32_t key) { return entry.id < key; });
        if (at != m_index.end() && at->id == id)
            return nullptr;
    }

    CKZRData* object = MakeObjectOfClass(ChooseObjectClass(part));
    // Both marks are set before InitFromPart, which therefore already runs on an object marked as
    // coming from a file.
    if (nameFromFile) {
        // Read from a layout file, whose FinishLoad runs AfterLoad on it.
        object->AwaitNameFromFile();
        object->readState = CKZRData::kReadGeometryAwaitsLoad;
    }
    object->InitFromPart(id, part, CurrentRenderDevice());
    object->InsertHead(&m_head);
    object->SetDocument(m_document);
    // The iterator was found before the object was made, so nothing in between may add to or
    // remove from m_index, or it would no longer be valid. Inserting at this place keeps the ids
    // ascending, which every lower_bound in this class depends on.
    m_index.insert(at, IndexEntry{id, object});
    if (CObjectGrid* grid = m_document->GetObjectGrid())
        grid->Insert(object);
    // Recorded last, when the object has its id, document and index entry, so a refused creation
    // leaves no undo record behind.
    m_document->PushUndoObjectCreated(static_cast<std::int32_t>(id));
    return object;
}

CKZRData* CKZRDataList::CreateObjectInTree(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part,
                                           std::uint32_t id)
{
    CKZRData* object = CreateObject(part, id);
    if (!object)
        return nullptr;
    // The node takes object->id and not the parameter, which may have been 0 to ask for a fresh
    // id. m_document needs no test here: CreateObject returns null without one.
    CObjectTreeNode* node = m_document->InsertTreeNode(object->id, part == nullptr, afterId, parentId);
    object->BindTree(node);
    return object;
}

CKZRData* CKZRDataList::CreateCopy(const CKZRData& source, std::uint32_t id)
{
    // The copy is built from the same part, so it gets the same class as any other object of that
    // part, and its id follows the same rules as in CreateObject.
    CKZRData* copy = CreateObject(source.part, id);
    if (!copy)
        return nullptr;
    // Each class copies its own fields after the shared ones.
    copy->CopyData(source);
    // Runs after CopyData, so the default name replaces the copied one and not the other way
    // round.
    if (MakeNameOnCopy())
        copy->MakeDefaultName();
    return copy;
}

CKZRData* CKZRDataList::FindById(std::uint32_t id) const
{
    auto at = std::lower_bound(m_index.begin(), m_index.end(), id,
                               [](const IndexEntry& entry, std::uint32_t key) { return entry.id < key; });
    if (at == m_index.end() || at->id != id)
        return nullptr;
    return at->object;
}

void CKZRDataList::DeleteObject(CKZRData* object)
{
    if (!object)
        return;
    // Done while the object still has its tree node and its place in the list, both of which
    // DeleteRecursive takes away.
    object->SelectWithGroup(false);
    // A group's children and the group hear nothing of each other; the
    // objects left hear of them all once.
    BeginDeleteBatch();
    DeleteRecursive(object);
    EndDeleteBatch();
    // A document is not left without objects. Objects leave the chain at once, so this test also
    // holds inside an outer batch that has yet to free them.
    if (!m_head && m_document)
        m_document->CreateLayerOrGroup(0, 0, nullptr);
}

void CKZRDataList::EndDeleteBatch()
{
    // An End without a Begin does nothing. With two batches open the inner End only lowers the
    // count from 2 to 1; the outer one brings it to 0 and does the work.
    if (m_deleteBatch == 0 || --m_deleteBatch > 0 || m_deletedInBatch.empty())
        return;
    std::vector<CKZRData*> removed;
    // The member is emptied before any object is notified, so a deletion started from
    // OnObjectsRemoved gathers into a fresh vector and not into the one being walked.
    removed.swap(m_deletedInBatch);
    // An id given again within the batch names the new object: links held by
    // id must not let go of it. Links held by pointer still see the old one.
    RemovedObjects notice(removed);
    for (const CKZRData* object : removed) {
        // DeleteRecursive has already erased the removed objects from the index, so a hit here can
        // only be a newer object with the same id.
        if (FindById(object->id))
            notice.ForgetId(object->GetObjectId());
    }
    for (CKZRData* other = GetFirst(); other; other = static_cast<CKZRData*>(other->GetNext()))
        other->OnObjectsRemoved(notice);
    // Freed only after the last notice, because the notice refers to these objects and the
    // receivers compare pointers with them.
    for (CKZRData* object : removed)
        delete object;
}

void CKZRDataList::GatherForDelete(CKZRData* object, std::unordered_set<CKZRData*>& gathered,
                                   std::vector<CKZRData*>& out)
{
    // The set stops a second visit, which matters when both a group and one of its children are in
    // the caller's list: without it the child would be deleted twice.
    if (!gathered.insert(object).second)
        return;
    CObjectDocument* document = m_document;
    if (object->treeNode && document) {
        std::vector<CKZRData*> children;
        for (CObjectTreeNode* child = document->GetFirstChildNode(object->treeNode); child;
             child = document->GetNextSiblingNode(child))
            if (CKZRData* childObject = document->GetTreeNodeObject(child))
                children.push_back(childObject);
        // Walked backwards, so a group with children A, B and C gives C, B, A and then the group.
        // A node therefore goes only after everything below it.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            GatherForDelete(*it, gathered, out);
    }
    out.push_back(object);
}

void CKZRDataList::DeleteObjects(const std::vector<CKZRData*>& objects)
{
    std::unordered_set<CKZRData*> gathered;
    std::vector<CKZRData*> doomed;
    doomed.reserve(objects.size());
    for (CKZRData* object : objects) {
        // Only objects of this list are deleted.
        if (object && FindById(object->id) == object)
            GatherForDelete(object, gathered, doomed);
    }
    if (doomed.empty())
        return;
    CObjectDocument* document = m_document;
    // All are deselected before the first one is detached, so SelectWithGroup finds the groups and
    // the tree still complete.
    for (CKZRData* object : doomed)
        object->SelectWithGroup(false);
    for (CKZRData* object : doomed) {
        if (document) {
            // The undo record is taken ahead of the steps below, while the object still has its
            // joint links and tree node.
            if (document->IsUndoRecording())
                document->PushUndoObjectDeleted(*object);
            if (CObjectGrid* grid = document->GetObjectGrid())
                grid->Remove(object);
        }
        object->DisconnectJoints();
        if (object->treeNode && document)
            document->RemoveTreeNode(object->treeNode);
        object->treeNode = nullptr;
        object->Unlink();
    }
    // The objects left hear of the removals once; the removed ones among
    // themselves need not.
    const RemovedObjects removed(doomed);
    for (CKZRData* other = GetFirst(); other; other = static_cast<CKZRData*>(other->GetNext()))
        other->OnObjectsRemoved(removed);
    // One pass over the index replaces a search and a shift for each object, and remove_if keeps
    // the remaining ids in order. It runs before the objects are freed, so no entry outlives its
    // object.
    m_index.erase(std::remove_if(m_index.begin(), m_index.end(),
                                 [&](const IndexEntry& entry) { return gathered.count(entry.object) != 0; }),
                  m_index.end());
    for (CKZRData* object : doomed)
        delete object;
    if (!m_head && m_document)
        m_document->CreateLayerOrGroup(0, 0, nullptr);
}

void CKZRDataList::DeleteRecursive(CKZRData* object)
{
    CObjectDocument* document = m_document;
    if (object->treeNode && document) {
        CObjectTreeNode* child = document->GetFirstChildNode(object->treeNode);
        while (child) {
            // The sibling is fetched first, because the recursive call removes the child's node
            // and nothing can be asked of it afterwards.
            CObjectTreeNode* next = document->GetNextSiblingNode(child);
            if (CKZRData* childObject = document->GetTreeNodeObject(child))
                DeleteRecursive(childObject);
            child = next;
        }
    }
    if (document) {
        if (document->IsUndoRecording())
            document->PushUndoObjectDeleted(*object);
        if (CObjectGrid* grid = document->GetObjectGrid())
            grid->Remove(object);
    }
    object->DisconnectJoints();
    if (object->treeNode && document)
        document->RemoveTreeNode(object->treeNode);
    object->treeNode = nullptr;

    object->Unlink();
    auto at = std::lower_bound(m_index.begin(), m_index.end(), object->id,
                               [](const IndexEntry& entry, std::uint32_t key) { return entry.id < key; });
    // The pointer is compared as well as looked up by id, so an entry that belongs to another
    // object stays.
    if (at != m_index.end() && at->object == object)
        m_index.erase(at);
    // Freed, and the objects left told, when the batch DeleteObject opened
    // (or an outer one) ends.
    m_deletedInBatch.push_back(object);
}

CUndoTarget* CKZRDataList::FindUndoTarget(std::int32_t kind, std::int32_t id)
{
    if (kind == kUndoKindCar || kind == kUndoKindCarScript) {
        // Car ids are unique within the document: the first train holding it.
        for (CKZRData* object = GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(object))
                if (CTrainCar* car = train->FindCar(id)) {
                    if (kind == kUndoKindCar)
                        return car;
                    // Car and car script records both carry the car's id; the script is reached
                    // through the car. A car without a script gives null.
                    CObjectScript* script = car->GetScript();
                    return script ? ObjectScriptServices().GetUndoTarget(*script) : nullptr;
                }
        return nullptr;
    }
    if (kind == kUndoKindObjectScript) {
        CKZRData* object = FindById(static_cast<std::uint32_t>(id));
        CObjectScript* script = object ? object->GetScript() : nullptr;
        return script ? ObjectScriptServices().GetUndoTarget(*script) : nullptr;
    }
    if (kind != kUndoKindObject)
        return nullptr;
    return FindById(static_cast<std::uint32_t>(id));
}

CKZRParts* CKZRDataList::FindPart(std::uint32_t partId) const
{
    return m_partResolver ? m_partResolver(partId) : nullptr;
}

bool CKZRDataList::IsPartInstalled(std::int32_t partId) const
{
    return FindPart(static_cast<std::uint32_t>(partId)) != nullptr;
}

CKZRData* CKZRDataList::CreateObjectWithId(std::int32_t partId, std::int32_t id, bool nameFromFile)
{
    CKZRParts* part = nullptr;
    if (partId != 0) {
        part = FindPart(static_cast<std::uint32_t>(partId));
        // Part id 0 skips this lookup and goes on with a null part, which ChooseObjectClass turns
        // into a Data object.
        if (!part) {
            BootLog().Print("object factory: part %u of object %d is not installed", static_cast<unsigned>(partId), id);
            return nullptr;
        }
    }
    // CreateObject would read 0 as a request for a fresh id, and the caller asked for an exact
    // one.
    if (id == 0)
        return nullptr;
    return CreateObject(part, static_cast<std::uint32_t>(id), nameFromFile);
}

void CKZRDataList::DeleteAll()
{
    // Cleared before the chain is deleted, so FindById cannot return an object that is already
    // being destroyed.
    m_index.clear();
    CLinkTree::DeleteChain(m_head);
    m_head = nullptr;
}
