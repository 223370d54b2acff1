// The motion path: nodes and their Bezier curve, picking, records, older
// records, undo and copy. The panel is in sys_motion_path_panel.cpp.
#include "layout/objects/system/sys_motion_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/image/line2d_mesh.h"
#include "core/image/plan_line_batch.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/object_menu.h"
#include "layout/objects/base/object_panel_drawers.h"
#include "layout/objects/base/plan_view.h"
#include "platform/encoding/byte_order.h"

// Keeps a path of up to 32 nodes joined by cubic Bezier segments, and the motion settings that go
// with it. Node positions and handles are relative to the object's position but already turned
// with its rotation, while localPos holds the unturned position. Picking, plan drawing and the
// length work on a sampled curve, which is derived data: code that changes nodes has to call
// RebuildCurve afterwards. Undoable edits push a snapshot before the first change. Layout records,
// older records and undo records each restore the nodes and then sample the curve again.
bool CKZRSYSMotionPath::s_worldCoordinates = false;

namespace {

// Close to one third, the handle length at which a straight Bezier segment runs at even speed.
// Nodes 150 apart get handles 49.95 long.
constexpr double kHandleFactor = 0.333;

// Tags of the older records. They are only read here, by LoadOldFormatMotionPath; SaveKZR writes
// the newer tags.
constexpr std::uint32_t kOldEnd = 0x20F02;
constexpr std::uint32_t kOldName = 0x20F03;
constexpr std::uint32_t kOldTimes = 0x20F04;
constexpr std::uint32_t kOldTarget = 0x20F05;
constexpr std::uint32_t kOldNode = 0x20F06;
constexpr std::uint32_t kOldOffsetAngle = 0x20F07;
constexpr std::uint32_t kOldSpeed = 0x20F08;
constexpr std::uint32_t kOldAutoStart = 0x20F09;
// Older motion path names are longer than other objects' names.
constexpr std::size_t kMotionPathNameUnits = 64;

double Length(const Vec3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit vector of v; zero for a zero vector.
Vec3d Unit(const Vec3d& v)
{
    const double n = Length(v);
    return n > 0.0 ? v * (1.0 / n) : Vec3d{};
}

void ToArray(const Vec3d& v, double out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Vec3d FromArray(const double in[3])
{
    return {in[0], in[1], in[2]};
}

// Turns v about the vertical axis by `degrees` (the layout's rotation sense).
Vec3d Turn(const Vec3d& v, float degrees)
{
    return RotateY(v, degrees * kDegreesToRadians);
}

std::int32_t ClampTime(std::int32_t ms)
{
    // Negative values read as unsigned are above the limit too.
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(ms), CKZRSYSMotionPath::kMaxTime));
}

float FloatAt(const std::uint8_t* p)
{
    // The bits are assembled as little-endian and then copied into the float, so the pointer needs
    // no alignment and the host's byte order does not matter.
    const std::uint32_t bits = LoadLE32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

// [SECTION] Creation and copy

void CKZRSYSMotionPath::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysMotionPath;
    className = "CKZRSYSMotionPath";
    MakeDefaultName();
    // Comes after the base class's setup because the nodes' local positions and the frame angle
    // are worked out from the rotation.
    ResetNodes();
}

void CKZRSYSMotionPath::ResetNodes()
{
    nodes.clear();
    for (double x : {0.0, 150.0, 300.0})
        AppendNode(Vec3d{x, 0.0, 0.0});
    // A second pass, since a handle depends on the nodes on both sides. For x = 0, 150, 300 the
    // middle node gets handles at 100.05 and 199.95.
    for (int i = 0; i < GetNodeCount(); ++i)
        AutoAdjustHandles(i, true, true);
    nodeFrameAngle = rotation;
    RebuildCurve();
}

void CKZRSYSMotionPath::MakeDefaultName()
{
    SetDefaultName(u"PATH_");
}

void CKZRSYSMotionPath::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    const auto* other = dynamic_cast<const CKZRSYSMotionPath*>(&source);
    if (!other || other == this)
        return;
    targetID = other->targetID;
    nodes = other->nodes;
    // GetMotion gathers the settings in one value. Its targetID is not used, because the target
    // was copied above.
    const KZRDataUndoInfo_MPATH_ANIME motion = other->GetMotion();
    startTime = motion.startTime;
    motionTime = motion.motionTime;
    nextMode = motion.nextMode;
    waitTime = motion.waitTime;
    fixAngle = other->fixAngle;
    startViewSwitch = other->startViewSwitch;
    endViewSwitch = other->endViewSwitch;
    speedMode = other->speedMode;
    speed = other->speed;
    autoStart = other->autoStart;
    offsetAngle = other->offsetAngle;
    nextATS = other->nextATS;
    nextPath = other->nextPath;
    // Belongs with the copied nodes: it is the rotation their handles are turned to, and
    // ApplyRotation measures the next turn from it.
    nodeFrameAngle = other->nodeFrameAngle;
    RebuildCurve();
}

void CKZRSYSMotionPath::OnObjectsRemoved(const RemovedObjects& removed)
{
    // All three tests come before any change, so one snapshot covers every reference that is
    // cleared, and an unaffected path pushes none.
    const bool target = removed.ContainsId(targetID);
    const bool ats = removed.ContainsId(nextATS);
    const bool path = removed.ContainsId(nextPath);
    if (!target && !ats && !path)
        return;
    // Recorded with the removal, so undoing it brings the references back.
    PushUndoMotion();
    if (target)
        targetID = 0;
    if (ats)
        nextATS = 0;
    if (path)
        nextPath = 0;
}

PopupMenuItem* CKZRSYSMotionPath::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRData::GetPopupMenu(items));
}

// [SECTION] Nodes

Vec3d CKZRSYSMotionPath::ToLocal(const Vec3d& p) const
{
    // The reverse of the turn in ApplyRotation; p is relative to the object's position, so no
    // offset is taken off.
    return Turn(p, -rotation);
}

// Adds a node whose handles lie on it, and returns its index, or -1 when the path is full. The
// caller sets the handles and rebuilds the curve.
int CKZRSYSMotionPath::AppendNode(const Vec3d& point)
{
    if (GetNodeCount() >= kMaxNodes)
        return -1;
    CMopathNode node;
    node.pos = point;
    node.localPos = ToLocal(point);
    node.handleIn = point;
    node.handleOut = point;
    nodes.push_back(node);
    return GetNodeCount() - 1;
}

// Puts a node behind the one at index, which may be the last, and fits only the new node's
// handles; those of its neighbours stay. It pushes no undo and leaves the curve stale, so both are
// the caller's job. Returns the new index, or -1 for a bad index or a full path.
int CKZRSYSMotionPath::InsertNodeAfter(int index, const Vec3d& point)
{
    if (GetNodeCount() >= kMaxNodes || index < 0 || index >= GetNodeCount())
        return -1;
    CMopathNode node;
    node.pos = point;
    node.localPos = ToLocal(point);
    node.handleIn = point;
    node.handleOut = point;
    nodes.insert(nodes.begin() + index + 1, node);
    AutoAdjustHandles(index + 1, true, true);
    return index + 1;
}

int CKZRSYSMotionPath::InsertNodeAtPoint(const Vec3d& point)
{
    Vec3d onCurve;
    int segment = -1;
    // The search comes before the snapshot, so a click beside the curve leaves no undo step. The
    // point found is relative to the object, as InsertNodeAfter expects.
    if (!FindCurvePoint(point, onCurve, segment))
        return -1;
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    // The height follows the curve at that place.
    const int at = InsertNodeAfter(segment, onCurve);
    RebuildCurve();
    return at;
}

bool CKZRSYSMotionPath::DeleteNode(int index)
{
    // The first and last nodes cannot be deleted, so a deletion leaves at least two nodes and the
    // path keeps a segment.
    if (index <= 0 || index >= GetNodeCount() - 1)
        return false;
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    nodes.erase(nodes.begin() + index);
    RebuildCurve();
    return true;
}

// Shifts a node together with both handles, which keeps the curve's direction there. Without
// undoable no snapshot is pushed, so a caller that wants the move undone has to push one
// beforehand.
void CKZRSYSMotionPath::MoveNode(int index, const Vec3d& delta, bool undoable)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    CObjectUndoScope group(undoable ? document : nullptr, kUndoGroupPath);
    if (undoable)
        PushUndoNodes();
    CMopathNode& node = nodes[static_cast<std::size_t>(index)];
    node.pos = node.pos + delta;
    node.handleIn = node.handleIn + delta;
    node.handleOut = node.handleOut + delta;
    node.localPos = ToLocal(node.pos);
    RebuildCurve();
}

void CKZRSYSMotionPath::MoveNodeHandle(int index, int which, const Vec3d& delta, bool undoable)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    CObjectUndoScope group(undoable ? document : nullptr, kUndoGroupPath);
    if (undoable)
        PushUndoNodes();
    CMopathNode& node = nodes[static_cast<std::size_t>(index)];
    // Zero means the incoming handle and any other value the outgoing one, the same coding that
    // FindHandleAt returns.
    Vec3d& handle = which == 0 ? node.handleIn : node.handleOut;
    handle = handle + delta;
    RebuildCurve();
}

void CKZRSYSMotionPath::SetNodePosition(int index, const Vec3d& point)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    // Passing the difference to MoveNode carries the handles along; setting the position alone
    // would leave them behind and bend the curve.
    const Vec3d delta = point - nodes[static_cast<std::size_t>(index)].pos;
    MoveNode(index, delta, true);
}

void CKZRSYSMotionPath::SetNodeHandle(int index, int which, const Vec3d& point)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    const CMopathNode& node = nodes[static_cast<std::size_t>(index)];
    MoveNodeHandle(index, which, point - (which == 0 ? node.handleIn : node.handleOut), true);
}

// Lays the chosen handles along the line from the previous to the next node, each about a third of
// the distance to its own neighbour, so the curve passes the node without a kink. An end node uses
// the direction to its only neighbour, and its outer handle falls back onto the node. Coinciding
// neighbours give a zero direction, which also puts the handles on the node. The curve is not
// rebuilt here.
void CKZRSYSMotionPath::AutoAdjustHandles(int index, bool in, bool out)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    CMopathNode& node = nodes[static_cast<std::size_t>(index)];
    if (in)
        node.handleIn = node.pos;
    if (out)
        node.handleOut = node.pos;
    const CMopathNode* previous = index > 0 ? &nodes[static_cast<std::size_t>(index) - 1] : nullptr;
    const CMopathNode* next = index + 1 < GetNodeCount() ? &nodes[static_cast<std::size_t>(index) + 1] : nullptr;
    if (previous && next) {
        const Vec3d d = Unit(next->pos - previous->pos);
        if (in)
            node.handleIn = node.pos - d * (Length(node.pos - previous->pos) * kHandleFactor);
        if (out)
            node.handleOut = node.pos + d * (Length(next->pos - node.pos) * kHandleFactor);
    } else if (previous) {
        const Vec3d d = Unit(node.pos - previous->pos);
        if (in)
            node.handleIn = node.pos - d * (Length(node.pos - previous->pos) * kHandleFactor);
    } else if (next) {
        const Vec3d d = Unit(next->pos - node.pos);
        if (out)
            node.handleOut = node.pos + d * (Length(next->pos - node.pos) * kHandleFactor);
    }
}

void CKZRSYSMotionPath::AutoAdjustHandlesUndoable(int index, bool in, bool out)
{
    if (index < 0 || index >= GetNodeCount())
        return;
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    AutoAdjustHandles(index, in, out);
    RebuildCurve();
}

void CKZRSYSMotionPath::ResetOutHandle(int index)
{
    AutoAdjustHandlesUndoable(index, false, true);
}

void CKZRSYSMotionPath::MirrorNodesX(bool aboutOrigin)
{
    MirrorNodes(&Vec3d::x, aboutOrigin);
}

void CKZRSYSMotionPath::MirrorNodesZ(bool aboutOrigin)
{
    MirrorNodes(&Vec3d::z, aboutOrigin);
}

void CKZRSYSMotionPath::MirrorNodes(double Vec3d::*axis, bool aboutOrigin)
{
    if (nodes.empty())
        return;
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    // The mean is taken over node positions only and before any of them moves. With x at 0, 0 and
    // 300 it is 100, so the nodes go to 200, 200 and -100.
    double mean = 0.0;
    for (const CMopathNode& n : nodes)
        mean += n.pos.*axis;
    mean /= static_cast<double>(nodes.size());
    auto mirror = [&](double v) { return aboutOrigin ? -v : 2.0 * mean - v; };
    for (CMopathNode& n : nodes) {
        n.pos.*axis = mirror(n.pos.*axis);
        n.handleIn.*axis = mirror(n.handleIn.*axis);
        n.handleOut.*axis = mirror(n.handleOut.*axis);
        // The local position must follow, or the next ApplyRotation would bring back the node as
        // it was before mirroring.
        n.localPos = ToLocal(n.pos);
    }
    RebuildCurve();
}

void CKZRSYSMotionPath::ApplyRotation()
{
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    // Handles have no local copy, so they are turned by the difference only, while positions are
    // made afresh from localPos. With a frame angle of 30 and a rotation of 45, handles turn by 15
    // and local positions by 45.
    const float turn = rotation - nodeFrameAngle;
    for (CMopathNode& n : nodes) {
        n.pos = Turn(n.localPos, rotation);
        n.handleIn = Turn(n.handleIn, turn);
        n.handleOut = Turn(n.handleOut, turn);
    }
    // Must follow the loop; with the old angle left in place the next call would turn the handles
    // a second time.
    nodeFrameAngle = rotation;
    RebuildCurve();
}

void CKZRSYSMotionPath::FollowObjectMove()
{
    // A plain shift needs no work because the nodes are relative to the object's position; only a
    // changed rotation reaches them.
    if (rotation != nodeFrameAngle)
        ApplyRotation();
}

int CKZRSYSMotionPath::AddNodeAtEnd()
{
    const int last = GetNodeCount() - 1;
    // At least two nodes are needed, as the last pair gives the direction in which the path is
    // extended.
    if (last < 1)
        return -1;
    const CMopathNode& end = nodes[static_cast<std::size_t>(last)];
    const Vec3d d = Unit(end.pos - nodes[static_cast<std::size_t>(last) - 1].pos);
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoNodes();
    // The new point is worked out before the insertion, which can move the vector's storage; the
    // reference to the end node must not be used after this line. With the last nodes at 150 and
    // 300 the new one lies at 400.
    const int added = InsertNodeAfter(last, end.pos + d * 100.0);
    if (added >= 0)
        AutoAdjustHandles(last, false, true);
    RebuildCurve();
    return added;
}

// [SECTION] Picking

int CKZRSYSMotionPath::SelectNodeAt(const Vec3d& point, bool additive, bool toggle)
{
    // The click is in layout coordinates and the nodes are relative to the object, so the click is
    // brought into their frame.
    const double x = point.x - position.x;
    const double z = point.z - position.z;
    for (int i = 0; i < GetNodeCount(); ++i) {
        CMopathNode& n = nodes[static_cast<std::size_t>(i)];
        // The pick area is a square in plan and height plays no part. The first node in path order
        // wins when several lie within it.
        if (std::fabs(n.pos.x - x) >= kPickDistance || std::fabs(n.pos.z - z) >= kPickDistance)
            continue;
        // The additive flag outranks toggle when both are set. With neither, the node becomes the
        // only one selected; a miss leaves the selection alone.
        if (additive) {
            n.selected = true;
        } else if (toggle) {
            n.selected = !n.selected;
        } else {
            for (CMopathNode& other : nodes)
                other.selected = false;
            n.selected = true;
        }
        return i;
    }
    return -1;
}

int CKZRSYSMotionPath::FindHandleAt(const Vec3d& point, int& which) const
{
    const double x = point.x - position.x;
    const double z = point.z - position.z;
    auto near = [&](const Vec3d& h) {
        return std::fabs(h.x - x) <= kPickDistance && std::fabs(h.z - z) <= kPickDistance;
    };
    // A handle that lies on its node in plan is passed over, as it is in DrawPlanView, where no
    // mark is drawn for it.
    auto differs = [](const Vec3d& h, const Vec3d& p) { return h.x != p.x || h.z != p.z; };
    for (int i = 0; i < GetNodeCount(); ++i) {
        const CMopathNode& n = nodes[static_cast<std::size_t>(i)];
        if (!n.selected)
            continue;
        // Only selected nodes offer handles, and the incoming handle of the first node and the
        // outgoing one of the last are skipped, since no segment uses them. On a miss which is
        // left untouched.
        if (i > 0 && differs(n.handleIn, n.pos) && near(n.handleIn)) {
            which = 0;
            return i;
        }
        if (i + 1 < GetNodeCount() && differs(n.handleOut, n.pos) && near(n.handleOut)) {
            which = 1;
            return i;
        }
    }
    return -1;
}

// Finds the first sampled pair of curve points that passes within the pick distance in plan, not
// the nearest one. The result is relative to the object, and segment is the index of the node that
// starts the Bezier segment, ready for InsertNodeAfter. On a miss both outputs keep their values.
bool CKZRSYSMotionPath::FindCurvePoint(const Vec3d& point, Vec3d& onCurve, int& segment) const
{
    const Vec3d p{point.x - position.x, 0.0, point.z - position.z};
    for (std::size_t k = 0; k + 1 < curve.size(); ++k) {
        const Vec3d a{curve[k].x, 0.0, curve[k].z};
        const Vec3d b{curve[k + 1].x, 0.0, curve[k + 1].z};
        Vec3d foot;
        if (DistancePointToLine(a, b, p, &foot) >= kPickDistance)
            continue;
        // The point must lie between the two ends along the line.
        const Vec3d dir = b - a;
        // For a at 0, b at 10 and a point at 4 these are -40 and 60, and the opposite signs put
        // the point between the ends. The start counts as inside and the end does not. Where two
        // segments meet the pair has no length, both products are zero and it is skipped.
        const double fromA = (a.x - p.x) * dir.x + (a.z - p.z) * dir.z;
        const double fromB = (b.x - p.x) * dir.x + (b.z - p.z) * dir.z;
        if (!((fromA <= 0.0 && fromB > 0.0) || (fromB <= 0.0 && fromA > 0.0)))
            continue;
        // The height along the pair where the foot lies.
        const double len2 = dir.x * dir.x + dir.z * dir.z;
        // The foot's share of the way from a to b, 0.4 for a foot at 4 on a pair 10 long; the
        // height is blended by the same share.
        const double t = len2 > 0.0 ? ((foot.x - a.x) * dir.x + (foot.z - a.z) * dir.z) / len2 : 0.0;
        onCurve = {foot.x, curve[k].y + (curve[k + 1].y - curve[k].y) * t, foot.z};
        // RebuildCurve stores a fixed number of points per segment, so a whole division gives back
        // the segment.
        segment = static_cast<int>(k / kPointsPerSegment);
        return true;
    }
    return false;
}

bool CKZRSYSMotionPath::HitTestPoint(const Vec3d& point)
{
    Vec3d onCurve;
    int segment = 0;
    return FindCurvePoint(point, onCurve, segment);
}

bool CKZRSYSMotionPath::HitTestArea(const Vec3d& cornerA, const Vec3d& cornerB)
{
    // The corners may come in any order. Only nodes are tested, so a rectangle that crosses the
    // curve between two nodes does not hit.
    const double x0 = std::min(cornerA.x, cornerB.x), x1 = std::max(cornerA.x, cornerB.x);
    const double z0 = std::min(cornerA.z, cornerB.z), z1 = std::max(cornerA.z, cornerB.z);
    for (const CMopathNode& n : nodes) {
        const double x = position.x + n.pos.x, z = position.z + n.pos.z;
        if (x >= x0 && x <= x1 && z >= z0 && z <= z1)
            return true;
    }
    return false;
}

void CKZRSYSMotionPath::GetGridBounds(double& x0, double& z0, double& x1, double& z1) const
{
    // The curve and the nodes reach far beyond the part's outline.
    CKZRData::GetGridBounds(x0, z0, x1, z1);
    // The pick distance is added as a margin, so a click that still hits the curve from the side
    // lies within the bounds.
    auto widen = [&](double x, double z) {
        x0 = std::min(x0, position.x + x - kPickDistance);
        x1 = std::max(x1, position.x + x + kPickDistance);
        z0 = std::min(z0, position.z + z - kPickDistance);
        z1 = std::max(z1, position.z + z + kPickDistance);
    };
    for (const Vec3f& p : curve)
        widen(p.x, p.z);
    for (const CMopathNode& n : nodes)
        widen(n.pos.x, n.pos.z);
}

// [SECTION] Curve

Vec3d CKZRSYSMotionPath::EvaluateSegment(int segment, double t) const
{
    // A segment needs a node at both ends; any other index gives the zero vector. The shape comes
    // from the outgoing handle of the first node and the incoming handle of the second.
    if (segment < 0 || segment + 1 >= GetNodeCount())
        return {};
    const CMopathNode& a = nodes[static_cast<std::size_t>(segment)];
    const CMopathNode& b = nodes[static_cast<std::size_t>(segment) + 1];
    return {CubicBezier(a.pos.x, a.handleOut.x, b.handleIn.x, b.pos.x, t),
            CubicBezier(a.pos.y, a.handleOut.y, b.handleIn.y, b.pos.y, t),
            CubicBezier(a.pos.z, a.handleOut.z, b.handleIn.z, b.pos.z, t)};
}

void CKZRSYSMotionPath::RebuildCurve()
{
    curve.clear();
    if (GetNodeCount() < 2)
        return;
    curve.reserve(static_cast<std::size_t>(GetNodeCount() - 1) * kPointsPerSegment);
    for (int s = 0; s + 1 < GetNodeCount(); ++s) {
        for (int k = 0; k < kPointsPerSegment; ++k) {
            // Dividing by one less than the point count makes t run from 0 to exactly 1. Each
            // segment thus stores both its ends, and an inner node appears twice in a row.
            const Vec3d p = EvaluateSegment(s, static_cast<double>(k) / (kPointsPerSegment - 1));
            curve.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
    }
}

float CKZRSYSMotionPath::GetLength() const
{
    float length = 0.0f;
    for (std::size_t s = 0; s * kPointsPerSegment < curve.size(); ++s) {
        // Starts at 1 within each segment, so the doubled point at a joint is never measured. The
        // sum of straight pieces falls slightly short of a bent curve's true length.
        for (std::size_t k = 1; k < kPointsPerSegment; ++k) {
            const Vec3f d = curve[s * kPointsPerSegment + k] - curve[s * kPointsPerSegment + k - 1];
            length += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        }
    }
    return length;
}

// [SECTION] Plan drawing

void CKZRSYSMotionPath::DrawPlanView(PlanDrawContext& view)
{
    // The tree state is read only after the tree node is known to exist.
    if (!treeNode || !part || !view.lines)
        return;
    const ObjectTreeState state = GetTreeState();
    if (state.hidden)
        return;
    CPlanLineBatch& lines = *view.lines;
    CLine2DMesh curveLines;
    curveLines.CreateLines(std::max<int>(1, static_cast<int>(curve.size())));
    const Line2DColour white;
    for (std::size_t k = 0; k + 1 < curve.size(); ++k)
        curveLines.AddLine({curve[k].x, curve[k].z}, {curve[k + 1].x, curve[k + 1].z}, white, white);
    // Has to come before the rotation, scale and stretch below, which replace what it sets for the
    // part.
    SetPlanTransform(view, state);
    // The curve is in layout axes around the position: no turn, no stretch.
    lines.SetRotation(0.0f);
    lines.SetScale(view.zoom, view.zoom);
    lines.SetStretch(0.0f, 0.0f, 0.0f);
    lines.AddLines(curveLines);
    // While dragging, a second copy of the curve at half brightness shows the place it would move
    // to. The return leaves out the node marks, which would otherwise be drawn with the drag
    // translation.
    if (dragging) {
        float dim[4] = {view.dragColour[0] * 0.5f, view.dragColour[1] * 0.5f, view.dragColour[2] * 0.5f,
                        view.dragColour[3]};
        lines.SetColour(dim);
        lines.SetTranslation(static_cast<float>((dragPosition.x - view.viewX) * view.zoom),
                             static_cast<float>((dragPosition.z - view.viewZ) * view.zoom));
        lines.AddLines(curveLines);
        return;
    }
    if (!state.selected)
        return;
    // Node squares (6 x 6 mm) and, for selected nodes, their handles.
    CLine2DMesh marks;
    // A selected node adds at most three squares and two lines, 14 lines at four to a square, so
    // 16 per node is enough.
    marks.CreateLines(static_cast<int>(nodes.size()) * 16 + 1);
    const Line2DColour nodeColour{0.2f, 0.8f, 1.0f, 1.0f};
    const Line2DColour selectedColour{1.0f, 0.5f, 0.0f, 1.0f};
    const Line2DColour handleColour{1.0f, 1.0f, 0.0f, 1.0f};
    auto square = [&](const Vec3d& c, const Line2DColour& colour) {
        const float x = static_cast<float>(c.x), z = static_cast<float>(c.z);
        marks.AddRect({x - 3.0f, z - 3.0f}, {x + 3.0f, z + 3.0f}, colour, colour);
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const CMopathNode& n = nodes[i];
        square(n.pos, n.selected ? selectedColour : nodeColour);
        if (!n.selected)
            continue;
        const Line2DPoint at{static_cast<float>(n.pos.x), static_cast<float>(n.pos.z)};
        for (const Vec3d* h : {&n.handleIn, &n.handleOut}) {
            if (h->x == n.pos.x && h->z == n.pos.z)
                continue;
            marks.AddLine(at, {static_cast<float>(h->x), static_cast<float>(h->z)}, handleColour, handleColour);
            square(*h, handleColour);
        }
    }
    lines.AddLines(marks);
}

void CKZRSYSMotionPath::DrawPlanLabel(PlanDrawContext& view)
{
    CKZRData::DrawPlanLabel(view);
    if (!part || !view.font || !treeNode || GetTreeState().hidden)
        return;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const CMopathNode& n = nodes[i];
        const float x = static_cast<float>((position.x + n.pos.x - view.viewX) * view.zoom);
        // The 12 is added after zooming, so the label keeps the same distance from its node at
        // every zoom.
        const float y = static_cast<float>((position.z + n.pos.z - view.viewZ) * view.zoom) + 12.0f;
        // Shows the node's index from 0 and its height in the layout, which is the object's height
        // plus the node's own.
        view.font->DrawText(x, y, 0.0f, FormatW(u"#%d\n%3.2f", static_cast<int>(i), n.pos.y + position.y));
    }
}

// [SECTION] Motion settings

KZRDataUndoInfo_MPATH_ANIME CKZRSYSMotionPath::GetMotion() const
{
    // The single collection point for the settings, used by both PushUndoMotion and CopyData; a
    // new setting has to be added here and in the places that unpack it.
    KZRDataUndoInfo_MPATH_ANIME m{};
    m.targetID = targetID;
    m.startTime = startTime;
    m.motionTime = motionTime;
    m.nextMode = nextMode;
    m.waitTime = waitTime;
    m.fixAngle = fixAngle;
    m.startViewSwitch = startViewSwitch;
    m.endViewSwitch = endViewSwitch;
    m.speedMode = speedMode;
    m.speed = speed;
    m.autoStart = autoStart ? 1 : 0;
    m.offsetAngle = offsetAngle;
    m.nextATS = nextATS;
    m.nextPath = nextPath;
    return m;
}

// Takes a whole set of settings as one undo step and brings the times, nextMode, the speed and the
// angle into range. The target, speedMode and the two next ids are stored as given.
void CKZRSYSMotionPath::SetMotion(const KZRDataUndoInfo_MPATH_ANIME& m)
{
    CObjectUndoScope group(document, kUndoGroupPath);
    PushUndoMotion();
    targetID = m.targetID;
    startTime = ClampTime(m.startTime);
    motionTime = ClampTime(m.motionTime);
    nextMode = std::clamp(m.nextMode, 0, 1);
    waitTime = ClampTime(m.waitTime);
    fixAngle = m.fixAngle != 0;
    startViewSwitch = m.startViewSwitch != 0;
    endViewSwitch = m.endViewSwitch != 0;
    speedMode = m.speedMode;
    speed = m.speed > 0.0f ? m.speed : 0.0f; // NaN too
    autoStart = m.autoStart != 0;
    // An angle of 200 becomes 180 and one of -200 becomes -180. NaN fails the comparison and also
    // ends as -180, so it cannot reach the field.
    offsetAngle = m.offsetAngle >= -180.0f ? std::min(m.offsetAngle, 180.0f) : -180.0f;
    nextATS = m.nextATS;
    nextPath = m.nextPath;
}

// [SECTION] Undo

void CKZRSYSMotionPath::PushUndoMotion()
{
    PushSnapshot(GetMotion());
}

void CKZRSYSMotionPath::PushUndoNodes()
{
    // One block holds the header followed by one fixed-size snapshot per node. ApplyUndo checks
    // the total size against the count, so both must change together.
    std::vector<std::uint8_t> bytes(sizeof(KZRDataUndoInfo_MPATH_NODE) + nodes.size() * sizeof(MopathNodeSnapshot));
    // The frame angle is saved with the nodes because their handles are turned to it; restored
    // without it, the next ApplyRotation would turn them by the wrong amount.
    const KZRDataUndoInfo_MPATH_NODE head{static_cast<std::int32_t>(nodes.size()), nodeFrameAngle};
    std::memcpy(bytes.data(), &head, sizeof head);
    std::size_t at = sizeof head;
    for (const CMopathNode& n : nodes) {
        MopathNodeSnapshot s{};
        ToArray(n.localPos, s.localPos);
        ToArray(n.pos, s.pos);
        s.kind = n.kind;
        s.selected = n.selected ? 1 : 0;
        ToArray(n.handleIn, s.handleIn);
        ToArray(n.handleOut, s.handleOut);
        std::memcpy(bytes.data() + at, &s, sizeof s);
        at += sizeof s;
    }
    PushSnapshot(KZRDataUndoInfo_MPATH_NODE::kUndoType, bytes.data(), bytes.size());
}

void CKZRSYSMotionPath::PushUndo()
{
    PushUndoNodes();
    PushUndoMotion();
    CKZRData::PushUndo();
}

bool CKZRSYSMotionPath::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    // The values came from GetMotion, so they go back as they were, without the limits of
    // SetMotion.
    if (KZRDataUndoInfo_MPATH_ANIME m; record.Get(m)) {
        targetID = m.targetID;
        startTime = m.startTime;
        motionTime = m.motionTime;
        nextMode = m.nextMode;
        waitTime = m.waitTime;
        fixAngle = m.fixAngle != 0;
        startViewSwitch = m.startViewSwitch != 0;
        endViewSwitch = m.endViewSwitch != 0;
        speedMode = m.speedMode;
        speed = m.speed;
        autoStart = m.autoStart != 0;
        offsetAngle = m.offsetAngle;
        nextATS = m.nextATS;
        nextPath = m.nextPath;
        return true;
    }
    if (record.typeKey != KZRDataUndoInfo_MPATH_NODE::kUndoType ||
        record.payload.size() < sizeof(KZRDataUndoInfo_MPATH_NODE))
        return false;
    KZRDataUndoInfo_MPATH_NODE head;
    std::memcpy(&head, record.payload.data(), sizeof head);
    // The count and the exact size are checked before the present nodes are cleared, so a record
    // that does not fit leaves the path as it is.
    if (head.count < 0 || head.count > kMaxNodes ||
        record.payload.size() != sizeof head + static_cast<std::size_t>(head.count) * sizeof(MopathNodeSnapshot))
        return false;
    nodeFrameAngle = head.nodeFrameAngle;
    nodes.clear();
    for (std::int32_t i = 0; i < head.count; ++i) {
        MopathNodeSnapshot s;
        std::memcpy(&s, record.payload.data() + sizeof head + static_cast<std::size_t>(i) * sizeof s, sizeof s);
        CMopathNode n;
        n.localPos = FromArray(s.localPos);
        n.pos = FromArray(s.pos);
        n.kind = s.kind;
        n.selected = s.selected != 0;
        n.handleIn = FromArray(s.handleIn);
        n.handleOut = FromArray(s.handleOut);
        nodes.push_back(n);
    }
    // The sampled curve is not part of the record and has to be made again from the restored
    // nodes.
    RebuildCurve();
    return true;
}

// [SECTION] Layout file

HRESULT CKZRSYSMotionPath::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    bool written = true;
    CChunkRecord r;
    // The target record has to come before the nodes, because reading it empties the node list.
    r.Begin(kTagTarget);
    r.PutInt(targetID);
    // Writing goes on after a failure, and the flag remembers it for the result at the end.
    written &= r.Write(file) >= 0;
    r.Begin(kTagMotion);
    r.PutInt(startTime);
    r.PutInt(motionTime);
    r.PutInt(nextMode);
    r.PutInt(waitTime);
    r.PutBool(fixAngle);
    r.PutBool(startViewSwitch);
    r.PutBool(endViewSwitch);
    r.PutInt(speedMode);
    r.PutFloat(speed);
    // The order here is the file's order, with the angle before autoStart; LoadKZR reads the
    // fields in the same sequence.
    r.PutFloat(offsetAngle);
    r.PutBool(autoStart);
    r.PutInt(nextATS);
    r.PutInt(nextPath);
    written &= r.Write(file) >= 0;
    // Nodes are written last to first because LoadKZR puts each one at the front. Nodes 0, 1, 2
    // are stored as 2, 1, 0 and come back as 0, 1, 2.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        r.Begin(kTagNode);
        r.PutVector(it->localPos.x, it->localPos.y, it->localPos.z);
        r.PutVector(it->pos.x, it->pos.y, it->pos.z);
        r.PutInt(it->kind);
        r.PutBool(it->selected);
        r.PutVector(it->handleIn.x, it->handleIn.y, it->handleIn.z);
        r.PutVector(it->handleOut.x, it->handleOut.y, it->handleOut.z);
        written &= r.Write(file) >= 0;
        r.Begin(kTagNodeEnd);
        written &= r.Write(file) >= 0;
    }
    r.Begin(kTagEnd);
    written &= r.Write(file) >= 0;
    return written ? S_OK : E_FAIL;
}

bool CKZRSYSMotionPath::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    if (IsChunkLoadStopped())
        return false;
    // Returns true because the record was recognised, even though its content is not used; false
    // would mean a tag unknown to this class.
    auto tooShort = [&] {
        StopChunkLoad(record, "payload too short");
        return true;
    };
    auto vector = [&] {
        const double(&v)[3] = record.GetVector();
        return Vec3d{v[0], v[1], v[2]};
    };
    switch (record.GetTag()) {
    case kTagTarget: {
        const std::int32_t target = record.GetInt();
        if (record.IsReadPastEnd())
            return tooShort();
        targetID = target;
        nodes.clear(); // the nodes made at creation
        nodesFromFile = true;
        return true;
    }
    case kTagMotion: {
        // Everything is read into a temporary first, so a record that ends early changes no
        // setting. The target stays out of it, since it has its own record.
        KZRDataUndoInfo_MPATH_ANIME m{};
        m.startTime = record.GetInt();
        m.motionTime = record.GetInt();
        m.nextMode = record.GetInt();
        m.waitTime = record.GetInt();
        m.fixAngle = record.GetBool();
        m.startViewSwitch = record.GetBool();
        m.endViewSwitch = record.GetBool();
        m.speedMode = record.GetInt();
        m.speed = record.GetFloat();
        m.offsetAngle = record.GetFloat();
        m.autoStart = record.GetBool();
        m.nextATS = record.GetInt();
        m.nextPath = record.GetInt();
        if (record.IsReadPastEnd())
            return tooShort();
        startTime = m.startTime;
        motionTime = m.motionTime;
        nextMode = m.nextMode;
        waitTime = m.waitTime;
        fixAngle = m.fixAngle != 0;
        startViewSwitch = m.startViewSwitch != 0;
        endViewSwitch = m.endViewSwitch != 0;
        speedMode = m.speedMode;
        speed = m.speed;
        offsetAngle = m.offsetAngle;
        autoStart = m.autoStart != 0;
        nextATS = m.nextATS;
        nextPath = m.nextPath;
        return true;
    }
    case kTagNode: {
        CMopathNode n;
        n.localPos = vector();
        n.pos = vector();
        n.kind = record.GetInt();
        n.selected = record.GetBool();
        n.handleIn = vector();
        n.handleOut = vector();
        if (record.IsReadPastEnd())
            return tooShort();
        if (!nodesFromFile) {
            nodes.clear(); // a file without the target record still replaces them
            nodesFromFile = true;
        }
        // Checked before the insertion, so loading stops at the 33rd node and the first 32 read
        // are kept.
        if (GetNodeCount() >= kMaxNodes) {
            StopChunkLoad(record, "more than 32 nodes");
            return true;
        }
        nodes.insert(nodes.begin(), n);
        return true;
    }
    // Carries nothing to read, but has to be accepted here or it would be reported as an unknown
    // tag.
    case kTagNodeEnd:
        return true;
    case kTagEnd:
        // The file holds no frame angle; the stored handles are taken as already turned to the
        // object's rotation.
        nodeFrameAngle = rotation;
        RebuildCurve();
        return true;
    default:
        return false;
    }
}

void CKZRSYSMotionPath::AfterLoad()
{
    CKZRData::AfterLoad();
    // Cleared so that a later load replaces the nodes again instead of adding to them.
    nodesFromFile = false;
    // Gives the path a curve even when the file had no end record.
    RebuildCurve();
}

bool CKZRSYSMotionPath::LoadOldFormatMotionPath(CDiskFile& file)
{
    // The nodes made at creation must go first, since the older nodes are appended one by one.
    nodes.clear();
    const bool ended = ReadOldNamedClassRecords(
        file, *this, "motion path", kOldEnd, kOldName,
        {{kOldTimes, 20}, {kOldNode, 20}, {kOldTarget, 12}, {kOldOffsetAngle, 4}, {kOldAutoStart, 4}, {kOldSpeed, 8}},
        [this](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
            const std::uint8_t* p = payload.data();
            auto intAt = [&](std::size_t at) { return static_cast<std::int32_t>(LoadLE32(p + at)); };
            switch (tag) {
            case kOldTimes: {
                startTime = intAt(0);
                motionTime = intAt(4);
                nextMode = intAt(8);
                waitTime = intAt(12);
                // Three switches share one number: 5 turns on fixAngle and endViewSwitch and
                // leaves startViewSwitch off.
                const std::int32_t flags = intAt(16);
                fixAngle = (flags & 1) != 0;
                startViewSwitch = (flags & 2) != 0;
                endViewSwitch = (flags & 4) != 0;
                break;
            }
            case kOldTarget:
                targetID = intAt(0);
                break;
            case kOldNode: {
                // Surplus nodes are logged and skipped while reading goes on, unlike in LoadKZR,
                // which stops the load.
                if (GetNodeCount() >= kMaxNodes) {
                    BootLog().Print("motion path %u: more than %d nodes in the older records; the rest skipped", id,
                                    kMaxNodes);
                    break;
                }
                CMopathNode n;
                n.localPos = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8)};
                n.pos = n.localPos;
                n.handleIn = n.pos;
                n.handleOut = n.pos;
                n.kind = intAt(12);
                n.selected = intAt(16) != 0;
                // Older nodes come in path order, so they go to the back and not to the front.
                nodes.push_back(n);
                break;
            }
            case kOldOffsetAngle:
                // Stored as a whole number in the older records, so it is converted by value and
                // not read as float bits.
                offsetAngle = static_cast<float>(intAt(0));
                break;
            case kOldSpeed:
                speedMode = intAt(0);
                speed = FloatAt(p + 4);
                break;
            case kOldAutoStart:
                autoStart = intAt(0) != 0;
                break;
            default:
                break;
            }
        },
        kMotionPathNameUnits);
    if (!ended)
        return false;
    nodeFrameAngle = rotation;
    // The older node record has no handles. They can be fitted only now, when the neighbours of
    // each node are known, and the curve is sampled after that.
    for (int i = 0; i < GetNodeCount(); ++i)
        AutoAdjustHandles(i, true, true);
    RebuildCurve();
    return true;
}

// [SECTION] Property panel (drawn by the panels library)

void CKZRSYSMotionPath::DrawPropertyPanel()
{
    // The panel is looked up by the class's type, which keeps the drawing code out of this class.
    DrawRegisteredPropertyPanel(typeid(CKZRSYSMotionPath), *this);
}
