// The document's object search, its object lists for the property panels
// and the selection operations that the edit commands wrap in their groups.
#include <algorithm>
#include <vector>

#include "core/math/geometry.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"

namespace {
CKZRData* Step(CKZRData* object, bool backwards)
{
    // Every loop here ends on the null this gives past the end of the list, in either direction.
    return static_cast<CKZRData*>(backwards ? object->GetPrev() : object->GetNext());
}

bool IsMotionPathTarget(std::int32_t typeCode)
{
    return typeCode == kTypeStructureCar || typeCode == kTypeSysBell || typeCode == kTypeSysCamera ||
           typeCode == kTypeSysEmitter;
}

// Fills the caller's arrays up to its capacity; false when they are full.
bool AddEntry(std::u16string* names, std::int32_t* ids, int capacity, int& count, std::u16string name, std::int32_t id)
{
    // Checked before the write, so count never passes capacity; a list that fits exactly still
    // answers true for its last entry, and false comes only with the next one.
    if (count >= capacity)
        return false;
    names[count] = std::move(name);
    ids[count] = id;
    ++count;
    return true;
}
} // namespace

// [SECTION] Object search

CKZRData* CKZRDocument::FirstObject()
{
    CKZRDataList* list = GetObjectList();
    return list ? list->GetFirst() : nullptr;
}

void CKZRDocument::SetSearchMode(std::int32_t mode)
{
    m_searchMode = mode;
    // Value, text and found id belong to one mode only. Left over from another mode, an old type
    // code could be matched as an object id.
    m_foundId = 0;
    m_searchValue = 0;
    m_searchText.clear();
    ClearSelection();
}

void CKZRDocument::EnterSearchMode(std::int32_t mode)
{
    // Staying in the same mode keeps the last value or text, which lets a zero or null argument
    // repeat the search. It also keeps the current selection.
    if (m_searchMode != mode)
        SetSearchMode(mode);
}

bool CKZRDocument::MatchesSearch(const CKZRData& object) const
{
    switch (m_searchMode) {
    case kSearchByType:
        return object.typeCode == m_searchValue;
    case kSearchById:
        return static_cast<std::int64_t>(object.id) == m_searchValue;
    case kSearchByName:
        return object.name.find(m_searchText) != std::u16string::npos;
    default:
        return false;
    }
}

CKZRData* CKZRDocument::WalkToMatch(CKZRData* start, bool backwards)
{
    for (CKZRData* object = start; object; object = Step(object, backwards)) {
        if (MatchesSearch(*object)) {
            // Selecting adds to what is already selected, because nothing is cleared here;
            // FindAdjacent therefore clears first. A walk without a match leaves m_foundId alone,
            // so FindNext can still continue from the earlier hit.
            object->SelectWithGroup(true);
            m_foundId = static_cast<std::int32_t>(object->id);
            return object;
        }
    }
    return nullptr;
}

CKZRData* CKZRDocument::FindByType(CKZRData* start, std::int32_t typeCode, bool backwards)
{
    EnterSearchMode(kSearchByType);
    // Must follow EnterSearchMode, which zeroes the value when the mode changes.
    if (typeCode != 0)
        m_searchValue = typeCode;
    return WalkToMatch(start ? start : FirstObject(), backwards);
}

CKZRData* CKZRDocument::FindById(CKZRData* start, std::int32_t id, bool backwards)
{
    EnterSearchMode(kSearchById);
    if (id != 0)
        m_searchValue = id;
    return WalkToMatch(start ? start : FirstObject(), backwards);
}

CKZRData* CKZRDocument::FindByName(CKZRData* start, const char16_t* text, bool backwards)
{
    EnterSearchMode(kSearchByName);
    if (text)
        m_searchText = text;
    return WalkToMatch(start ? start : FirstObject(), backwards);
}

CKZRData* CKZRDocument::FindAdjacent(bool backwards)
{
    if (m_foundId == 0)
        return nullptr;
    CKZRDataList* list = GetObjectList();
    CKZRData* found = list ? list->FindById(static_cast<std::uint32_t>(m_foundId)) : nullptr;
    // The found object has left the list since the search. Dropping the mode makes the next Find
    // call go through SetSearchMode, which discards the stale id.
    if (!found) {
        m_searchMode = kSearchNone;
        return nullptr;
    }
    ClearSelection();
    // WalkToMatch tests its start object too, so the walk begins one step further on or it would
    // return the same hit. With matches at positions 3 and 7 and 3 found, it starts at 4 and
    // returns 7; the next call finds nothing and falls through to select 7 again.
    CKZRData* from = Step(found, backwards);
    if (from && (m_searchMode == kSearchByType || m_searchMode == kSearchByName || m_searchMode == kSearchById)) {
        if (CKZRData* match = WalkToMatch(from, backwards))
            return match;
    }
    found->SelectWithGroup(true);
    return found;
}

CKZRData* CKZRDocument::FindNext()
{
    return FindAdjacent(false);
}

CKZRData* CKZRDocument::FindPrevious()
{
    return FindAdjacent(true);
}

// [SECTION] Object lists

int CKZRDocument::ListObjectsOfType(std::int32_t typeCode, std::u16string* names, std::int32_t* ids, int capacity)
{
    if (!names || !ids || capacity <= 0)
        return 0;
    int count = 0;
    if (typeCode > kLastObjectTypeCode) {
        AddEntry(names, ids, capacity, count, u"-", 0);
        return count;
    }
    CKZRData* first = FirstObject();
    CKZRData* last = first ? static_cast<CKZRData*>(first->GetLast()) : nullptr;
    // Walks from the last object to the first and stops early once the caller's arrays are full.
    for (CKZRData* object = last; object; object = Step(object, true))
        if (object->typeCode == typeCode &&
            !AddEntry(names, ids, capacity, count, object->name, static_cast<std::int32_t>(object->id)))
            break;
    return count;
}

int CKZRDocument::ListObjectsOfKinds(std::u16string* names, std::int32_t* ids, int capacity)
{
    if (!names || !ids || capacity <= 0)
        return 0;
    int count = 0;
    for (CKZRData* object = FirstObject(); object; object = Step(object, false))
        if (IsMotionPathTarget(object->typeCode) &&
            !AddEntry(names, ids, capacity, count, object->name, static_cast<std::int32_t>(object->id)))
            break;
    return count;
}

// [SECTION] Selection

int CKZRDocument::ClearSelection()
{
    m_tree.ClearSelection(); // in its own kind-1 group
    // The bounds describe the selection, so they have to be emptied together with it.
    ResetSelectionBounds();
    return 0;
}

void CKZRDocument::SelectObjectsOutside()
{
    ClearSelection();
    const double width = m_width;
    const double depth = m_depth;
    for (CKZRData* object = FirstObject(); object; object = Step(object, false)) {
        // Objects without a tree node have no state to test and nothing to select.
        if (!object->treeNode)
            continue;
        const ObjectTreeState state = object->GetTreeState();
        if (state.folder || state.hidden || state.locked)
            continue;
        const double x = object->position.x;
        const double z = object->position.z;
        // The bounds are relative to the position. With a width of 4000 and boundsMinX -5, an
        // object at x 4010 starts at 4005 and is selected, while one at 4003 starts at 3998 and is
        // not. The comparisons are strict, so a box that only touches the border counts as inside.
        if (object->boundsMinX + x > width || object->boundsMinZ + z > depth || object->boundsMaxX + x < 0.0 ||
            object->boundsMaxZ + z < 0.0)
            AsTreeContent(object->treeNode)->SetSelected(true);
    }
}

bool CKZRDocument::GetSelectionBox(double box[4])
{
    std::fill(box, box + 4, 0.0);
    // The tree holds this list until FreeSelectionList, so no path may return before that call.
    CTreeSelect* list = m_tree.CollectSelectionList();
    bool first = true;
    for (CTreeSelect* entry = list; entry; entry = entry->Next()) {
        CKZRData* object = GetTreeNodeObject(entry->m_node);
        if (!object)
            continue;
        double x0, z0, x1, z1;
        if (entry->m_node->IsFolder()) {
            // Group bounds are stored values and must be recomputed before they are read; unlike
            // an object's bounds they are used without adding the position.
            object->UpdateGroupBounds();
            x0 = object->groupBounds[0];
            z0 = object->groupBounds[1];
            x1 = object->groupBounds[2];
            z1 = object->groupBounds[3];
        } else {
            x0 = object->position.x + object->boundsMinX;
            z0 = object->position.z + object->boundsMinZ;
            x1 = object->position.x + object->boundsMaxX;
            z1 = object->position.z + object->boundsMaxZ;
        }
        // The first box replaces the zeros instead of being merged with them, which would stretch
        // the result to the origin. Boxes (10, 20, 30, 40) and (5, 25, 50, 35) give (5, 20, 50,
        // 40).
        if (first) {
            box[0] = x0, box[1] = z0, box[2] = x1, box[3] = z1;
            first = false;
        } else {
            box[0] = std::min(box[0], x0);
            box[1] = std::min(box[1], z0);
            box[2] = std::max(box[2], x1);
            box[3] = std::max(box[3], z1);
        }
    }
    // Worked out before the list is freed, because it reads the entries.
    const bool single = list && CTreeController::CountNodes(list) == 1 && !list->m_node->IsFolder();
    m_tree.FreeSelectionList();
    return !single;
}

void CKZRDocument::SnapSelectionToFocus(int xMode, int zMode)
{
    CTreeContent* focus = m_tree.GetFocusNode();
    CKZRData* reference = GetTreeNodeObject(focus);
    if (!reference)
        return;
    double box[4];
    // The box is measured once, before anything moves, so every object snaps against the same
    // rectangle. The call frees the list it collects, hence the second collection below.
    GetSelectionBox(box);
    const RectXZf rect{static_cast<float>(box[0]), static_cast<float>(box[1]), static_cast<float>(box[2]),
                       static_cast<float>(box[3])};
    // Taken first: snapping moves objects, which may walk the tree again.
    std::vector<CKZRData*> objects;
    for (CTreeSelect* entry = m_tree.CollectSelectionList(); entry; entry = entry->Next())
        if (CKZRData* object = GetTreeNodeObject(entry->m_node))
            objects.push_back(object);
    m_tree.FreeSelectionList();
    for (CKZRData* object : objects)
        object->SnapTo(reference, xMode, zMode, &rect);
}

void CKZRDocument::ScrollViewToNode(CTreeContent* node)
{
    CKZRData* object = node ? node->GetObject() : nullptr;
    // A node may carry an object of another document, which this view cannot show. The cast picks
    // the base class that GetObjectDocument returns, so that the two pointers are comparable.
    if (object && object->GetObjectDocument() == static_cast<CObjectDocument*>(this))
        DocumentShell().ScrollViewToObject(*this, *object);
}
