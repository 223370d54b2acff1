// The automatic height fit and the joint snap of the editor, and the
// installation of the editor's services.
//
// Index
//   [SECTION] Fit points
//   [SECTION] Height fit
//   [SECTION] Joint snap
//   [SECTION] Services
#include "editor/auto_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "editor/document_view.h"
#include "editor/motion_path_edit.h"
#include "layout/document/core/document.h"
#include "layout/document/edit/document_fit.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/parts/parts.h"
#include "shell/document_view.h"

namespace {

// Sets object heights from what lies beneath them and snaps the selection onto a joint. The height
// fit gathers test points of an object and its neighbours as records, sorts them by priority and
// works upwards from the lowest. For a record it collects the objects of lower priority at that
// point, takes the highest of the land and their surfaces, and passes that height to the object.
// The done flag on the records and the height memo on the objects carry state between these steps,
// so their order matters.
constexpr double kNeighbourSquare = 2000.0;
constexpr std::size_t kReservedRecords = 512;
constexpr double kProbeStep = 2.0;
constexpr std::uint32_t kKindRaised = 524;
constexpr std::uint32_t kKindViaduct = 774;
constexpr std::uint32_t kKindEmbankment = 818;

bool PosAi()
{
    // Without an application object the setting counts as on, so the fit still runs.
    const CAppBase* app = CAppBase::Get();
    return !app || app->Settings().posAi;
}

bool TwoHeights(const CKZRData& object)
{
    return object.part && object.part->slopedFlag;
}

bool HasFitOffset(const CKZRData& object)
{
    return object.part && !object.part->probePoints.empty();
}

// The object's position plus its part's first fit offset turned with it.
Vec3d FitOffsetProbe(const CKZRData& object)
{
    // Callers must check HasFitOffset first, since an empty probePoints has no front.
    const PartProbePoint& offset = object.part->probePoints.front();
    const Vec3d turned = RotateY(Vec3d{offset.x, 0.0, offset.z}, object.rotation * 0.01745329);
    return Vec3d{object.position.x + turned.x, object.position.y, object.position.z + turned.z};
}

FitPoint Record(CKZRData& object, int joint, const Vec3d& point, bool whole)
{
    FitPoint r;
    r.object = &object;
    r.joint = joint;
    r.point = point;
    r.wholeObject = whole;
    if (object.part) {
        // A levelTag of 0x00030005 gives priority 5. Without a part the priority stays 0, and
        // CollectFitSupports then finds nothing below it.
        r.priority = object.part->levelTag & 0xFFFFu;
        r.group = static_cast<std::int32_t>(object.part->levelFlags >> 16);
    }
    return r;
}

const Vec3d kProbeOffsets[4] = {{-kProbeStep, 0, 0}, {kProbeStep, 0, 0}, {0, 0, -kProbeStep}, {0, 0, kProbeStep}};

} // namespace

// [SECTION] Fit points

bool FitPointLess(const FitPoint& a, const FitPoint& b)
{
    return a.priority < b.priority;
}

// Appends to records and returns only the number added. If no point of a neighbour lies on the
// object, the test is turned round and the object's points are tried against the neighbour. The
// object's own records come last.
int GatherFitPoints(CKZRDocument& document, std::vector<FitPoint>& records, CKZRData& object)
{
    const std::size_t first = records.size();
    ObjectHitList neighbours;
    document.GetObjectGrid()->CollectInSquare(object.position, kNeighbourSquare, neighbours);
    for (std::size_t i = 0; i < neighbours.GetCount(); ++i) {
        CKZRData* n = neighbours.GetObject(i);
        if (!n || n == &object || !n->GetTreeNode())
            continue;
        // Hidden and locked neighbours get no record, so the fit does not set their heights.
        const ObjectTreeState state = n->GetTreeState();
        if (state.hidden || state.locked)
            continue;
        const std::size_t before = records.size();
        if (n->jointCount <= 0) {
            if (object.HitTestPoint(n->position)) {
                records.push_back(Record(*n, -1, n->position, true));
                // The fit keeps the larger of this memo and a new height, so a value left from an
                // earlier run would hold the object up.
                n->fitHeightMemo = kFitMemoUnset;
            }
        } else if (TwoHeights(*n)) {
            // Each joint that hits gets its own record, so the two ends can settle at different
            // heights. The offsets let a joint 2 units outside the edge still count.
            for (int j = 0; j < n->jointCount; ++j) {
                const Vec3d& p = n->joints[j].position;
                bool hit = object.HitTestPoint(p);
                for (int k = 0; k < 4 && !hit; ++k)
                    hit = object.HitTestPoint(p + kProbeOffsets[k]);
                if (hit)
                    records.push_back(Record(*n, j, p, false));
            }
        } else if (HasFitOffset(*n)) {
            const Vec3d probe = FitOffsetProbe(*n);
            if (object.HitTestPoint(probe))
                records.push_back(Record(*n, -1, probe, true));
        } else {
            for (int j = 0; j < n->jointCount; ++j) {
                if (object.HitTestPoint(n->joints[j].position)) {
                    records.push_back(Record(*n, j, n->joints[j].position, true));
                    n->fitHeightMemo = kFitMemoUnset;
                    break;
                }
            }
        }
        if (records.size() != before)
            continue;
        // Nothing of N lies on O: the points of O that lie on N only mark N
        // as something under O.
        auto support = [&](int joint, const Vec3d& p) {
            FitPoint r = Record(*n, joint, p, true);
            // The fit loop passes over such a record, and done keeps CollectFitSupports from
            // taking the neighbour as still waiting.
            r.supportOnly = true;
            r.done = true;
            records.push_back(r);
        };
        if (object.jointCount <= 0) {
            if (n->HitTestPoint(object.position))
                support(-1, object.position);
        } else {
            for (int j = 0; j < object.jointCount; ++j)
                if (n->HitTestPoint(object.joints[j].position))
                    support(j, object.joints[j].position);
        }
    }
    object.fitHeightMemo = kFitMemoUnset;
    if (HasFitOffset(object)) {
        const Vec3d probe = FitOffsetProbe(object);
        if (object.HitTestPoint(probe))
            records.push_back(Record(object, -1, probe, true));
    } else if (object.jointCount > 0) {
        const bool whole = !TwoHeights(object);
        for (int j = 0; j < object.jointCount; ++j)
            records.push_back(Record(object, j, object.joints[j].position, whole));
    } else {
        records.push_back(Record(object, -1, object.position, true));
    }
    return static_cast<int>(records.size() - first);
}

// Adds to supports without clearing it, so one record can be tested at several points. Only a
// strictly lower priority carries: a record of priority 5 can rest on 4 but not on another 5.
void CollectFitSupports(CKZRDocument& document, std::vector<FitPoint>& supports, const std::vector<FitPoint>& records,
                        const Vec3d& point, std::uint32_t priority, const CKZRData* own)
{
    ObjectHitList hits;
    document.GetObjectGrid()->CollectAtPoint(point, hits);
    for (std::size_t i = 0; i < hits.GetCount(); ++i) {
        CKZRData* s = hits.GetObject(i);
        if (!s || s == own || !s->part)
            continue;
        const std::uint32_t p = s->part->levelTag & 0xFFFFu;
        if (p >= priority)
            continue;
        // An object with an unfinished record has no settled height to rest on. In the sorted run
        // these are the ones the fit skipped as hidden.
        const bool waiting = std::any_of(records.begin(), records.end(),
                                         [&](const FitPoint& r) { return r.object == s && !r.done; });
        if (waiting)
            continue;
        const bool listed = std::any_of(supports.begin(), supports.end(),
                                        [&](const FitPoint& r) { return r.object == s; });
        if (listed)
            continue;
        FitPoint r = Record(*s, -1, point, true);
        supports.push_back(r);
    }
}

// [SECTION] Height fit

namespace {

double SupportHeight(CKZRData& support, const Vec3d& point)
{
    if (TwoHeights(support) && support.jointCount >= 2) {
        const Vec3d& a = support.joints[0].position;
        const Vec3d& b = support.joints[1].position;
        const double dA = std::hypot(point.x - a.x, point.z - a.z);
        const double dB = std::hypot(point.x - b.x, point.z - b.z);
        // The nearer end weighs more. With dA 25 and dB 75, t is 0.75, so heights 10 and 50 give
        // 0.75 * 10 + 0.25 * 50 = 20 before topSurface is added. When both distances are 0 the
        // quotient would be 0 / 0, so t is set to 1.
        double t = dA == 0.0 && dB == 0.0 ? 1.0 : dB / (dA + dB);
        t = std::clamp(t, 0.0, 1.0);
        return t * support.position.y + (1.0 - t) * support.secondHeight() + support.part->topSurface;
    }
    return support.GetSurfaceHeight(point);
}

} // namespace

void AutoFitObjectHeight(CKZRDocument& document, CKZRData& object)
{
    if (!PosAi() || !object.part)
        return;
    std::vector<FitPoint> records;
    records.reserve(kReservedRecords);
    GatherFitPoints(document, records, object);
    // Ascending priority settles an object before anything that may rest on it; the stable sort
    // keeps the gathering order among equals.
    std::stable_sort(records.begin(), records.end(), FitPointLess);
    std::vector<FitPoint> supports;
    supports.reserve(kReservedRecords);
    for (FitPoint& r : records) {
        if (r.supportOnly)
            continue;
        CKZRData& o = *r.object;
        if (o.GetTreeNode() && o.GetTreeState().hidden)
            continue;
        supports.clear();
        CollectFitSupports(document, supports, records, r.point, r.priority, &o);
        // A joint also looks 2 units to each side, so one that ends just short of a support still
        // finds it.
        if (r.joint >= 0)
            for (const Vec3d& d : kProbeOffsets)
                CollectFitSupports(document, supports, records, r.point + d, r.priority, &o);
        std::stable_sort(supports.begin(), supports.end(), FitPointLess);
        bool raise = false;
        // Only this kind gets its part's bottomSurface added to the height, and only when the
        // supports include kKindEmbankment but not kKindViaduct.
        if (o.part && o.part->kindCode == kKindRaised) {
            const auto has = [&](std::uint32_t kind) {
                return std::any_of(supports.begin(), supports.end(),
                                   [&](const FitPoint& s) { return s.object->part->kindCode == kind; });
            };
            raise = has(kKindEmbankment) && !has(kKindViaduct);
        }
        // The land is the starting height: with no support the object rests on it, and a support
        // lower than the land changes nothing.
        double h = document.GetLandHeight(r.point.x, r.point.z);
        for (const FitPoint& s : supports)
            h = std::max(h, SupportHeight(*s.object, r.point));
        if (raise)
            h += o.part->bottomSurface;
        // Several records of one object must agree on a height, so the highest so far wins: 100 at
        // the first joint and 80 at the second leaves 100, while 120 would replace it. Objects
        // with two heights skip this, as their joints are fitted one by one.
        if (!TwoHeights(o)) {
            if (o.fitHeightMemo != kFitMemoUnset && o.fitHeightMemo > h)
                h = o.fitHeightMemo;
            else
                o.fitHeightMemo = h;
        }
        o.SetHeightFromSurface(r.point, h, r.wholeObject ? -1 : r.joint);
        r.done = true;
    }
    // Each fitted object once, in the order of its first record.
    std::vector<CKZRData*> fitted;
    for (const FitPoint& r : records)
        if (!r.supportOnly && std::find(fitted.begin(), fitted.end(), r.object) == fitted.end())
            fitted.push_back(r.object);
    // Two separate loops, so that every fitted object is raised before the joints of any are
    // updated.
    for (CKZRData* o : fitted)
        o->RaiseToNeighbourHeights();
    for (CKZRData* o : fitted)
        o->UpdateJoints();
}

// [SECTION] Joint snap

void SnapSelectionToJoint(CKZRDocument& document)
{
    double best = 99999980000001.0;
    bool found = false;
    Vec3d kept;
    CKZRDataList* list = document.GetObjectList();
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (!o->GetTreeNode() || !o->GetTreeState().selected || o->GetTreeState().hidden)
            continue;
        Vec3d offset;
        if (!o->OffsetToLinkedJoint(offset))
            continue;
        const double length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        // The strict comparison keeps the first of equal moves in list order: offsets (3, 0, 4)
        // and (0, 5, 0) are both 5 long, so the earlier one stays.
        if (length < best) {
            best = length;
            kept = offset;
            found = true;
        }
    }
    // One offset moves the whole selection, not just the object it was found on.
    if (found)
        document.MoveSelection(kept, 0.0f, nullptr);
}

// [SECTION] Services

namespace {

class EditorFitService : public DocumentFitService {
public:
    void AutoFitHeight(CKZRDocument& document, CKZRData& object) override { AutoFitObjectHeight(document, object); }
    void SnapSelectionToNearestJoint(CKZRDocument& document) override { SnapSelectionToJoint(document); }
};

} // namespace

void InstallEditorServices()
{
    SetDocumentFitService(std::make_unique<EditorFitService>());
    SetDocumentViewFactory(&CAPDocumentView::Create);
    SetMotionPathEditingLookup(&MotionPathEditingOf);
}
