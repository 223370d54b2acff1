// The document's overhead wires: creation and deletion with their undo
// records, selection and the rubber band, the edits of the selected wires,
// the search by place and id, and the attachment-point search of the wire
// tool.
#include <algorithm>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "layout/document/core/document.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"

// [SECTION] Creation and deletion

CKasen* CKZRDocument::CreateKasen(const Vec3d ends[2], const float* offsetsA, std::size_t countA, const float* offsetsB,
                                  std::size_t countB)
{
    CUndoGroupScope group(&m_undo, 2);
    auto* wire = new CKasen;
    // The id is taken from m_nextWireId and counted up at once, so each wire made here or by
    // CreateKasenForLoad takes the next number. The creation record below needs this id, so Init
    // comes first.
    wire->Init(m_nextWireId++, m_wireType, nullptr);
    wire->SetDocument(this);
    wire->InsertHead(&m_kasenHead);
    PushUndoWireCreated(wire->GetId());
    wire->SetEnds(ends);
    wire->SetOffsets(0, offsetsA, countA);
    wire->SetOffsets(1, offsetsB, countB);
    return wire;
}

// The loading counterpart of CreateKasen: it opens no undo group, pushes no record and leaves ends
// and offsets to the caller. A null predecessor puts the wire at the head of the list.
CKasen* CKZRDocument::CreateKasenForLoad(CKasen* after)
{
    auto* wire = new CKasen;
    wire->Init(m_nextWireId++, m_wireType, nullptr);
    wire->SetDocument(this);
    if (after)
        wire->InsertAfter(after);
    else
        wire->InsertHead(&m_kasenHead);
    return wire;
}

void CKZRDocument::DeleteKasen(CKasen* wire)
{
    if (!wire)
        return;
    // The record is made from the living wire, so it must come before the delete. No group is
    // opened here; DeleteSelectedKasen wraps its calls in one, so that one undo step covers them
    // all.
    PushUndoWireDeleted(*wire);
    delete wire; // unlinks itself
}

void CKZRDocument::DeleteSelectedKasen()
{
    CUndoGroupScope group(&m_undo, 3);
    for (CKasen* wire = GetFirstKasen(); wire;) {
        // The successor is read first, since DeleteKasen may free the wire and its link with it.
        CKasen* next = wire->Next();
        if (wire->IsSelected())
            DeleteKasen(wire);
        wire = next;
    }
}

void CKZRDocument::DeleteAllKasen()
{
    CLinkTree::DeleteChain(m_kasenHead);
    m_kasenHead = nullptr;
}

void CKZRDocument::RestoreKasenFileOrder()
{
    // The reader puts each wire at the head; turning the list once keeps
    // the file's order, so saving again writes the same bytes.
    std::vector<CKasen*> wires;
    // The pointers are collected first because unlinking changes the links this walk follows. Each
    // insertion at the head then reverses the order: a list C, B, A is reinserted as C, then B,
    // then A, and reads A, B, C.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        wires.push_back(wire);
    for (CKasen* wire : wires)
        wire->Unlink();
    for (CKasen* wire : wires)
        wire->InsertHead(&m_kasenHead);
}

CKasen* CKZRDocument::GetFirstKasen() const
{
    return static_cast<CKasen*>(m_kasenHead);
}

int CKZRDocument::GetKasenCount() const
{
    return CLinkTree::CountChain(m_kasenHead);
}

// [SECTION] Edits of the selected wires

void CKZRDocument::SetSelectedKasenType(std::int32_t type)
{
    // Checked before the group opens, so a refused type leaves no empty group in the history.
    if (type < 0 || type >= kKasenTypeCount)
        return;
    CUndoGroupScope group(&m_undo, 1);
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->IsSelected())
            wire->SetType(type);
}

void CKZRDocument::SetSelectedKasenHeight(double y)
{
    CUndoGroupScope group(&m_undo, 1);
    // End 0 is the reference, and each wire gets its own offset: with end 0 at 5.0 and y at 6.5,
    // MoveBy receives 1.5. The height of the other end is not looked at.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->IsSelected())
            wire->MoveBy(Vec3d{0.0, y - wire->GetEnd(0).y, 0.0}, Vec3d{}, 0.0f);
}

void CKZRDocument::MoveSelectedKasen(double dx, double dy, double dz)
{
    CUndoGroupScope group(&m_undo, 1);
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->IsSelected())
            wire->MoveBy(Vec3d{dx, dy, dz}, Vec3d{}, 0.0f);
}

// Sets the type given to wires created from now on, which also decides the attachment points the
// searches below accept. Existing wires keep theirs.
void CKZRDocument::SetKasenType(std::int32_t type)
{
    // The type comes from files and commands: anything else is no type.
    if (type >= 0 && type < kKasenTypeCount)
        m_wireType = type;
}

// [SECTION] Selection and rubber band

void CKZRDocument::SetKasenSelected(CKasen* wire, bool on)
{
    if (wire)
        wire->SetSelected(on);
}

void CKZRDocument::DeselectAllKasen()
{
    CUndoGroupScope group(&m_undo, 3);
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        wire->SetSelected(false);
}

void CKZRDocument::ResetKasenRubberBand(bool deselect)
{
    // Only the band marks are dropped; bandRemembered is not put back, so without a deselection
    // the wires keep the selection the preview gave them.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        wire->bandState = 0;
    // Without a deselection there is nothing to undo: no (empty) group.
    if (!deselect)
        return;
    CUndoGroupScope group(&m_undo, 4);
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        wire->SetSelected(false);
}

void CKZRDocument::RectSelectKasenPreview(double x0, double z0, double x1, double z1, bool on)
{
    // Between calls a wire is in state 0 (outside the band) or 2 (covered). State 1 exists only
    // within this call: covered last time, not yet found covered again.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->bandState == 2)
            wire->bandState = 1;
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next()) {
        if (!wire->CoveredByRect(x0, z0, x1, z1))
            continue;
        // The selection is remembered only on entry from state 0. A wire in state 1 already shows
        // the preview's selection, and storing that would lose the real one.
        if (wire->bandState == 0)
            wire->bandRemembered = wire->IsSelected();
        wire->bandState = 2;
        wire->SetSelectedRaw(on);
    }
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next()) {
        // Still 1 means the band has left the wire, so it gets its earlier selection back. An
        // unselected wire covered with on true goes 0 to 2 and selected, then 2, 1, 0 and
        // unselected.
        if (wire->bandState == 1) {
            wire->SetSelectedRaw(wire->bandRemembered);
            wire->bandState = 0;
        }
    }
}

void CKZRDocument::RectSelectKasenCommit(double x0, double z0, double x1, double z1, bool on)
{
    RectSelectKasenPreview(x0, z0, x1, z1, on);
    // Going from 2 to 0 without restoring makes the previewed selection stay. The next band
    // remembers it as the starting state.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->bandState == 2)
            wire->bandState = 0;
}

// [SECTION] Search

CKasen* CKZRDocument::FindKasenAt(double x, double z)
{
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->HitTest(x, z))
            return wire;
    return nullptr;
}

CKasen* CKZRDocument::FindKasenById(std::int32_t id)
{
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        if (wire->GetId() == id)
            return wire;
    return nullptr;
}

int CKZRDocument::CollectSelectedKasen(CKasen** head)
{
    int count = 0;
    CKasen* chain = nullptr;
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next()) {
        if (!wire->IsSelected())
            continue;
        // Each wire is put in front of the chain, so it runs against list order: with A and C
        // selected in A, B, C, the head is C, followed by A. The links are rewritten even when
        // head is null and only the count is wanted.
        wire->nextSelected = chain;
        chain = wire;
        ++count;
    }
    if (head)
        *head = chain;
    return count;
}

bool CKZRDocument::PickKasenPoint(double x, double y, double z, KasenPoint& out, double reach)
{
    const bool trolley = IsTrolleyType(m_wireType);
    const Vec3d low{x - reach, y, z - reach}, high{x + reach, y, z + reach};
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (!object->treeNode || object->kasenPoints.empty())
            continue;
        const ObjectTreeState state = object->GetTreeState();
        if (state.hidden || state.locked)
            continue;
        // The first object in list order with a fitting point wins, not the nearest one. When
        // nothing fits, out is left untouched.
        const int index = object->FindKasenPointInRect(low, high, trolley);
        if (index < 0)
            continue;
        out = object->kasenPoints[static_cast<std::size_t>(index)];
        return true;
    }
    return false;
}

std::u16string CKZRDocument::ExplainNoKasenPoint(double x, double z, double reach)
{
    const bool trolley = IsTrolleyType(m_wireType);
    // The value indexes kKasenTypeNames below, so it is kept within the table.
    const std::int32_t type = std::clamp(m_wireType, 0, kKasenTypeCount - 1);
    const Vec3d low{x - reach, 0.0, z - reach}, high{x + reach, 0.0, z + reach};
    bool anyOfType = false, otherKindHere = false;
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (!object->treeNode || object->kasenPoints.empty())
            continue;
        const ObjectTreeState state = object->GetTreeState();
        if (state.hidden || state.locked)
            continue;
        // Kind 0 fits trolley types and any other kind fits the rest: kind 1 with trolley false
        // compares false with false and counts. Points of hidden or locked objects never get here.
        for (const KasenPoint& point : object->kasenPoints)
            anyOfType = anyOfType || (point.kind == 0) == trolley;
        // The same filters as in PickKasenPoint; an empty text means a usable point is in reach
        // and there is nothing to explain.
        if (object->FindKasenPointInRect(low, high, trolley) >= 0)
            return {};
        otherKindHere = otherKindHere || object->FindKasenPointInRect(low, high, !trolley) >= 0;
    }
    // Asked before anyOfType, so a joint of the other kind under the cursor is reported even when
    // the layout has none of the fitting kind.
    if (otherKindHere)
        return FormatW(u"架線を張れません：ここの架線ジョイントは架線タイプ「%s」では使えません"
                       u"（トロリー線と電線は別のジョイントにつなぎます）。",
                       kKasenTypeNames[type]);
    if (!anyOfType)
        return FormatW(u"架線を張れません：架線タイプ「%s」で使える架線ジョイントを持つ部品がレイアウトにありません"
                       u"（架線柱を置いてください）。",
                       kKasenTypeNames[type]);
    return u"架線を張れません：ここに架線ジョイントがありません。架線ジョイントから架線ジョイントへドラッグしてください"
           u"。";
}
