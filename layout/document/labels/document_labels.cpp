// The document's labels: creation and deletion with their undo records,
// selection and the rubber band, dragging the selection, the search by
// place and id, and the plan drawing of labels and wires.
#include <algorithm>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/plan/plan_view.h"

// [SECTION] Creation and deletion

CLabel* CKZRDocument::CreateLabel()
{
    CUndoGroupScope group(&m_undo, 3);
    CLabel* label = CreateLabelForLoad();
    // The id is only known once the label exists, so the record follows the creation. Both fall
    // within the same undo group.
    PushUndoLabelCreated(label->GetId());
    return label;
}

// Appends a new label to the chain, which owns it, and pushes no undo record. Pass defaults as
// false when the content will be read from a file; FinishRead then has to complete the label.
CLabel* CKZRDocument::CreateLabelForLoad(bool defaults)
{
    auto* label = new CLabel;
    if (defaults)
        label->Init(m_nextLabelId++);
    else
        label->InitForRead(m_nextLabelId++);
    label->SetDocument(this);
    // The remembered tail saves a walk along the chain. It is null when the chain is empty and
    // also after the last label was deleted, in which case the label is added by way of the head.
    if (m_labelTail)
        label->InsertAfter(m_labelTail);
    else
        label->InsertTail(&m_labelHead);
    m_labelTail = label;
    return label;
}

void CKZRDocument::DeleteLabel(CLabel* label)
{
    if (!label)
        return;
    // The record is made from the label, so it must come before the delete.
    PushUndoLabelDeleted(*label);
    delete label;
}

void CKZRDocument::DeleteSelectedLabels()
{
    CUndoGroupScope group(&m_undo, 4);
    for (CLabel* label = GetFirstLabel(); label;) {
        // Taken before the label may be deleted, since its links are gone afterwards.
        CLabel* next = label->Next();
        if (label->IsSelected())
            DeleteLabel(label);
        label = next;
    }
}

void CKZRDocument::DeleteAllLabelsUndoable()
{
    CUndoGroupScope group(&m_undo, 4);
    // The loop relies on a deleted label leaving the chain, so that the head moves on to the next
    // one. It ends when the chain is empty.
    while (CLabel* label = GetFirstLabel())
        DeleteLabel(label);
}

// Clears the chain without undo records. Only the head is reset here, because each label's
// destructor calls ForgetLabel, which drops the tail.
void CKZRDocument::DeleteAllLabels()
{
    CLinkTree::DeleteChain(m_labelHead);
    m_labelHead = nullptr;
}

CLabel* CKZRDocument::GetFirstLabel() const
{
    return static_cast<CLabel*>(m_labelHead);
}

int CKZRDocument::GetLabelCount() const
{
    return CLinkTree::CountChain(m_labelHead);
}

void CKZRDocument::SortLabelsById()
{
    std::vector<CLabel*> labels;
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        labels.push_back(label);
    auto higherFirst = [](const CLabel* a, const CLabel* b) { return a->GetId() > b->GetId(); };
    // A file written by this program holds them in that order already.
    if (labels.size() < 2 || std::is_sorted(labels.begin(), labels.end(), higherFirst))
        return;
    // Labels that share an id keep their present order.
    std::stable_sort(labels.begin(), labels.end(), higherFirst);
    // All labels are taken out before any goes back in. Inserting at the head from the lowest id
    // upwards restores the sorted order: for 7, 5, 2 the insertions are 2, 5, 7, and the chain
    // reads 7, 5, 2 with 2 as the tail.
    for (CLabel* label : labels)
        label->Unlink();
    for (auto it = labels.rbegin(); it != labels.rend(); ++it)
        (*it)->InsertHead(&m_labelHead);
    m_labelTail = labels.back();
}

// Called from the label's destructor. The tail is not moved to the label before it; null makes the
// next creation go through the head instead.
void CKZRDocument::ForgetLabel(const CLabel* label)
{
    if (m_labelTail == label)
        m_labelTail = nullptr;
}

// [SECTION] Selection and rubber band

void CKZRDocument::SetLabelSelected(CLabel* label, bool on)
{
    if (label)
        label->SetSelected(on);
}

void CKZRDocument::DeselectAllLabels()
{
    // Holds the changes of all labels in one group. Labels that were not selected add no record.
    CUndoGroupScope group(&m_undo, 5);
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        label->SetSelected(false);
}

// Call this when a rubber band begins. It clears what the last band left and records the
// selections undo must return to: SetSelected records the labels it changes, and without deselect
// every label's present selection is pushed.
void CKZRDocument::ResetLabelRubberBand(bool deselect)
{
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        label->bandState = 0;
        label->bandCovered = false;
    }
    CUndoGroupScope group(&m_undo, 5);
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (deselect)
            label->SetSelected(false);
        else
            label->PushUndoSelect();
    }
}

// Applies the band's current rectangle and can be called for each mouse movement, as it sets the
// selection without undo records. bandState is 0 for a label outside the band, 2 for one inside
// it, and 1 for one that was inside and is being checked again.
void CKZRDocument::RectSelectLabelsPreview(double x0, double z0, double x1, double z1, bool on)
{
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (label->bandState == 2) {
            label->bandState = 1;
            label->bandCovered = false;
        }
    }
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (label->bandCovered || !label->CoveredByRect(x0, z0, x1, z1))
            continue;
        // The selection is remembered only on first entry. In state 1 the label already shows the
        // band's selection, and storing that would lose the original.
        if (label->bandState == 0)
            label->bandRemembered = label->IsSelected();
        label->bandState = 2;
        label->SetSelectedRaw(on);
        label->bandCovered = true;
    }
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        // Still 1 means the band has moved off the label, so its earlier selection returns. An
        // unselected label thus goes 0, 2 and shows selected, then 1, 0 and is unselected again.
        if (label->bandState == 1) {
            label->SetSelectedRaw(label->bandRemembered);
            label->bandState = 0;
        }
    }
}

void CKZRDocument::RectSelectLabelsCommit(double x0, double z0, double x1, double z1, bool on)
{
    // Brings the states up to date for the final rectangle, so that exactly the labels it covers
    // are in state 2 below.
    RectSelectLabelsPreview(x0, z0, x1, z1, on);
    CUndoGroupScope group(&m_undo, 5);
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (label->bandState != 2)
            continue;
        // Recorded as having had the other selection, so that the records
        // made when the band began bring back what each label had before.
        label->SetSelectedRaw(!on);
        label->PushUndoSelect();
        label->SetSelectedRaw(on);
        label->bandState = 0;
        label->bandCovered = false;
    }
}

// [SECTION] Moving the selection

int CKZRDocument::SelectedLabelsCentre(double& x, double& z)
{
    // Finds the middle of the box around the selected anchors, not their average: x values 0, 10
    // and 50 give 25. With nothing selected the centre is (0, 0) and the count 0.
    int count = 0;
    double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (!label->IsSelected())
            continue;
        const Vec3d& p = label->GetPosition();
        // The first label sets all four limits, so the zeros they start with do not count as a
        // point.
        if (count == 0) {
            minX = maxX = p.x;
            minZ = maxZ = p.z;
        } else {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
        ++count;
    }
    x = (minX + maxX) / 2;
    z = (minZ + maxZ) / 2;
    return count;
}

namespace {
// The turning centre of a move: the given pivot when at least two labels
// move and one is given, else their centre when at least two move, else
// none (a single label turns about its own anchor).
bool MoveCentre(CKZRDocument& document, const Vec3d* pivot, Vec3d& centre, int& count)
{
    double x = 0, z = 0;
    // The count is filled in even when the result is false, because the callers stop on zero but
    // still move a single label.
    count = document.SelectedLabelsCentre(x, z);
    if (count < 2)
        return false;
    // The height of 0 has no effect on the result, as the pivot is subtracted before the turn
    // about the vertical axis and added back afterwards.
    centre = pivot ? *pivot : Vec3d{x, 0.0, z};
    return true;
}
} // namespace

// Previews a move; offset and angle are totals since the drag began. The stored positions do not
// change meanwhile, so the centre stays the same from call to call.
void CKZRDocument::MoveSelectedLabels(const Vec3d& offset, float angle, const Vec3d* pivot)
{
    Vec3d centre;
    int count = 0;
    const bool turnAbout = MoveCentre(*this, pivot, centre, count);
    if (count == 0)
        return;
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        if (label->IsSelected())
            label->DragMove(offset, angle, turnAbout ? &centre : nullptr);
}

void CKZRDocument::MoveSelectedLabelsCommit(const Vec3d& offset, float angle, const Vec3d* pivot)
{
    Vec3d centre;
    int count = 0;
    // The centre must be found before the loop, since each DragCommit changes a position it is
    // computed from.
    const bool turnAbout = MoveCentre(*this, pivot, centre, count);
    if (count == 0)
        return;
    CUndoGroupScope group(&m_undo, 6);
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        if (label->IsSelected())
            label->DragCommit(offset, angle, turnAbout ? &centre : nullptr);
}

// [SECTION] Search

CLabel* CKZRDocument::FindLabelAt(double x, double z)
{
    // Where labels overlap, the one nearest the head of the chain wins.
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        if (label->HitTestPoint(x, z))
            return label;
    return nullptr;
}

CLabel* CKZRDocument::FindLabelById(std::int32_t id)
{
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        if (label->GetId() == id)
            return label;
    return nullptr;
}

// Links the selected labels through their own nextSelected fields, so a later call rewrites the
// chain. Each is put in front, which reverses the order: A, B, C come out as C, B, A. Pass null
// for head to get only the count.
int CKZRDocument::CollectSelectedLabels(CLabel** head)
{
    int count = 0;
    CLabel* chain = nullptr;
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        if (!label->IsSelected())
            continue;
        label->nextSelected = chain;
        chain = label;
        ++count;
    }
    if (head)
        *head = chain;
    return count;
}

// [SECTION] Plan drawing

void CKZRDocument::DrawKasenAndLabels(PlanDrawContext& view, bool withTexts)
{
    // Wires go first, so that the labels are drawn over them.
    for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
        wire->DrawPlan(view);
    for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
        label->DrawPlan(view);
        if (withTexts)
            label->DrawText(view);
    }
}

void CKZRDocument::DrawPlanTexts(PlanDrawContext& view)
{
    for (CLabel* label = GetFirstLabel(); label; label = label->Next())
        label->DrawText(view);
    // Part names crowd the plan when zoomed out.
    if (view.zoom >= 0.75f)
        m_grid.DrawRangeLabels(view);
}
