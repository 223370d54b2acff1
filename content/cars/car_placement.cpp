// Placing a car on the track: one walk from its front coupler to its rear
// coupler puts every tire on the track at its distance from the previous
// tire, every truck and body between its first and last child, and the
// attachments on the body; the truck trees are walked from their own start.
#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/train_parts.h"

namespace {

// Puts a car on the track by stepping a shared walkPosition through its body tree and then through
// its two truck trees. Tires get their place from the walk, and a parent is computed afterwards
// from its outermost children. The body pass has to come first, because it records the coupler
// positions from which the truck passes take their starts. When it succeeds it also hands the far
// coupler position back to the caller and sets onRail. A reversed car visits children from last to
// first, so its tires are still met in track order.
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// (0, yaw, pitch) in degrees of a unit direction.
void RotationOf(const Vec3d& u, float rotation[3])
{
    // Yaw comes from x and z, pitch from y: (0, 0, 1) gives yaw 90 and pitch 0. The clamp keeps a
    // y rounded slightly past 1 from making asin return NaN.
    rotation[0] = 0.0f;
    rotation[1] = static_cast<float>(std::atan2(u.z, u.x) * kRadiansToDegrees);
    rotation[2] = static_cast<float>(std::asin(std::clamp(u.y, -1.0, 1.0)) * kRadiansToDegrees);
}

Vec3d PositionOf(const CKZRCarNode* node)
{
    return Vec3d{node->position[0], node->position[1], node->position[2]};
}

void SetPosition(CKZRCarNode* node, const Vec3d& p)
{
    node->position[0] = p.x;
    node->position[1] = p.y;
    node->position[2] = p.z;
}

float Longitudinal(const CTrainSrcModel* source)
{
    return source ? source->absolute[0] : 0.0f;
}
float OffsetInParent(const CTrainSrcModel* source)
{
    return source ? source->local[0] : 0.0f;
}

// The first (or last) tire of a truck source node, or the truck itself.
CTrainSrcModel* EndTire(CTrainSrcModel* truck, bool last)
{
    // A truck without tires stands for itself, in step with ResolveNode, which walks a childless
    // truck like a tire. A null truck gives null, which Longitudinal turns into 0.
    if (!truck)
        return nullptr;
    CTrainSrcModel* first = truck->FirstChildNode();
    if (!first)
        return truck;
    return last ? static_cast<CTrainSrcModel*>(first->GetLast()) : first;
}

} // namespace

bool CKZRCar::PlaceOnTrack(TrackPosition& walk)
{
    // Cleared first so that a walk that fails part way does not leave the car marked as on the
    // rail.
    onRail = 0;
    turntable = nullptr;
    point = nullptr;
    firstTireRecorded = 0;
    CKZRCarNode* body = GetList(kBodyTree);
    if (!body)
        return false;
    if (!body->FirstChildNode()) {
        // A car without trucks stands where the rail object is; the walk
        // does not move and the car is not on the rail.
        if (walk.object)
            SetPosition(body, *walk.object->GetPosition());
        body->rotation[0] = static_cast<float>(walk.segDir.x);
        body->rotation[1] = static_cast<float>(walk.segDir.y);
        body->rotation[2] = static_cast<float>(walk.segDir.z);
        body->placed = 1;
        return true;
    }
    PlaceNodeTree(walk, body, 0);
    for (int truck = 1; truck <= 2; ++truck) {
        CKZRCarNode* tree = GetList(truck == 1 ? kFirstTruckTree : kSecondTruckTree);
        if (!tree)
            continue;
        TrackPosition start;
        GetTruckStart(start, truck);
        PlaceNodeTree(start, tree, truck);
    }
    return true;
}

// treeKind 0 is the body tree, 1 and 2 are the truck trees. A failed walk returns before walk is
// written, so the caller's position stays where it was.
bool CKZRCar::PlaceNodeTree(TrackPosition& walk, CKZRCarNode* first, int treeKind)
{
    ClearPlaced(first);
    treeStartPosition = walk;
    walkPosition = walk;
    std::uint8_t savedRecorded = 0;
    TrackPosition savedTires[2];
    if (treeKind == 0) {
        couplerPositions[0] = walk;
        // The first leaf is placed without moving, so the gap between coupler and first tire is
        // covered here. A reversed car leads with its rear end and uses the rear overhang.
        MoveTrackPosition(reversed ? part->rearOverhang : -part->frontOverhang, walkPosition, nullptr);
        previousLeafPosition = Longitudinal(reversed ? EndTire(part->lastTruck, true)
                                                     : EndTire(part->firstTruck, false));
    } else {
        // The tire positions of the body pass are the ones to keep. Later leaves of a truck tree
        // overwrite tirePositions[1], so the values are set aside here and put back after the
        // walk.
        savedRecorded = firstTireRecorded;
        savedTires[0] = tirePositions[0];
        savedTires[1] = tirePositions[1];
        CTrainSrcModel* truck = part->GetTruckList(treeKind - 1);
        if (CTrainSrcModel* tire = truck ? truck->FirstChildNode() : nullptr)
            previousLeafPosition = Longitudinal(reversed ? static_cast<CTrainSrcModel*>(tire->GetLast()) : tire);
    }
    firstLeafPending = 1;
    for (CKZRCarNode* node = first; node; node = node->NextNode())
        if (!ResolveNode(node))
            return false;
    if (treeKind == 0) {
        ApplyBodyTransform();
        MoveTrackPosition(reversed ? -part->frontOverhang : part->rearOverhang, walkPosition, nullptr);
        couplerPositions[1] = walkPosition;
        walk = walkPosition;
        exitPosition = walkPosition;
        onRail = 1;
    } else {
        firstTireRecorded = savedRecorded;
        tirePositions[0] = savedTires[0];
        tirePositions[1] = savedTires[1];
    }
    return true;
}

// Measures from the coupler nearest to the truck: couplerPositions[0] if the truck leads,
// couplerPositions[1] if it trails. With a front coupler at -10 and a tire offset of -8, the move
// is -(-10 + 8) = 2. From the trailing coupler the position is reversed, moved and reversed again,
// so the result faces the way of the walk.
void CKZRCar::GetTruckStart(TrackPosition& out, int truck)
{
    const float front = part->frontCoupler;
    const float rear = part->rearCoupler;
    TrackPosition t;
    if (truck == 1 && !reversed) {
        out = couplerPositions[0];
        MoveTrackPosition(-(front - truckTireOffsets[0]), out, nullptr);
    } else if (truck == 1) {
        ReverseTrackPosition(t, couplerPositions[1]);
        MoveTrackPosition(-(front - truckTireOffsets[2]), t, nullptr);
        ReverseTrackPosition(out, t);
    } else if (reversed) {
        out = couplerPositions[0];
        MoveTrackPosition(rear - truckTireOffsets[3], out, nullptr);
    } else {
        ReverseTrackPosition(t, couplerPositions[1]);
        MoveTrackPosition(rear - truckTireOffsets[1], t, nullptr);
        ReverseTrackPosition(out, t);
    }
}

// Children are resolved before their parent, because the parent's position is computed from
// theirs. False means that a tire could not be placed, and it ends the walk of the whole tree.
bool CKZRCar::ResolveNode(CKZRCarNode* node)
{
    CKZRCarNode* firstChild = node->FirstChildNode();
    if (firstChild) {
        if (reversed) {
            for (CKZRCarNode* child = node->LastChildNode(); child; child = static_cast<CKZRCarNode*>(child->GetPrev()))
                if (!ResolveNode(child))
                    return false;
        } else {
            for (CKZRCarNode* child = firstChild; child; child = child->NextNode())
                if (!ResolveNode(child))
                    return false;
        }
        CKZRCarNode* a = reversed ? node->LastChildNode() : firstChild;
        CKZRCarNode* b = reversed ? firstChild : node->LastChildNode();
        Vec3d A = PositionOf(a);
        double h = OffsetInParent(a->source);
        // A child with a single child of its own is replaced by that grandchild, and both offsets
        // are added: -5 and 0.5 give h = -4.5.
        if (a->CountChildren() == 1) {
            A = PositionOf(a->FirstChildNode());
            h += OffsetInParent(a->FirstChildNode()->source);
        }
        const Vec3d B = b->CountChildren() == 1 ? PositionOf(b->FirstChildNode()) : PositionOf(b);
        // h is the offset of A within the parent, so the parent lies -h along the walk, or +h in a
        // reversed car. With A at x = 0, B at x = 10 and h = -5, w is 5 and the node lands at x =
        // 5.
        const double w = reversed ? h : -h;
        const Vec3d d = B - A;
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A and B coincide when there is just one child. No direction can be taken from them, so
        // the track direction at the walk is used for the offset.
        if (length == 0.0) {
            SetPosition(node, A + walkPosition.segDir * w);
            if (CKZRCarNode* grandChild = a->FirstChildNode())
                std::copy(std::begin(grandChild->rotation), std::end(grandChild->rotation), node->rotation);
            else
                RotationOf(walkPosition.segDir, node->rotation);
        } else {
            const Vec3d u = d * (1.0 / length);
            SetPosition(node, A + u * w);
            RotationOf(u, node->rotation);
        }
        node->placed = 1;
        if (node->kind == kCarNodeTruck)
            for (CKZRCarNode* child = firstChild; child; child = child->NextNode()) {
                std::copy(std::begin(node->rotation), std::end(node->rotation), child->rotation);
                child->placed = 1;
            }
        return true;
    }
    // The first leaf sits where the walk already stands. Its rotation is kept for the later
    // leaves, and its source position becomes the start of the next distance.
    if (firstLeafPending) {
        firstLeafPending = 0;
        SetPosition(node, walkPosition.point);
        RotationOf(walkPosition.segDir, node->rotation);
        node->placed = 1;
        previousLeafPosition = Longitudinal(node->source);
        std::copy(std::begin(node->rotation), std::end(node->rotation), leafRotation);
        if (!firstTireRecorded) {
            firstTireRecorded = 1;
            tirePositions[0] = walkPosition;
            tirePositions[1] = walkPosition;
        }
        return true;
    }
    // Other leaves do not move the walk and stay unplaced; in the body tree FillUnplaced deals
    // with them.
    if (node->kind != kCarNodeTire && node->kind != kCarNodeTruck)
        return true;
    // The absolute difference serves both directions: source positions -7 then -5, or 7 then 5 in
    // a reversed car, both give 2.
    const double distance = std::fabs(static_cast<double>(Longitudinal(node->source)) - previousLeafPosition);
    const double moved = MoveTrackPosition(distance, walkPosition, nullptr);
    // The walk reports what it covered; short of the distance means the
    // track ends under this tire (a tiny rounding difference does not).
    if (moved < distance - 1e-6 || !walkPosition.object)
        return false;
    SetPosition(node, walkPosition.point);
    std::copy(std::begin(leafRotation), std::end(leafRotation), node->rotation);
    node->placed = 1;
    if (CKZRData* under = walkPosition.object) {
        if (under->typeCode == kTypeRailTurntable)
            turntable = under;
        else if (under->typeCode == kTypeRailPoint)
            point = under;
    }
    previousLeafPosition = Longitudinal(node->source);
    tirePositions[1] = walkPosition;
    return true;
}

void CKZRCar::ApplyBodyTransform()
{
    FillUnplaced(GetList(kBodyTree));
    CKZRCarNode* body = GetList(kBodyTree);
    const Vec3d P = PositionOf(body);
    for (auto* node = static_cast<CKZRCarListNode*>(GetList(kEmitters)); node;
         node = static_cast<CKZRCarListNode*>(node->GetNext())) {
        const float* s = node->listSource->absolute;
        SetPosition(node, Vec3d{P.x + s[0], P.y + s[1], P.z + s[2]});
        std::copy(std::begin(body->rotation), std::end(body->rotation), node->rotation);
        node->placed = 1;
    }
    for (NodeList list : {kPantos, kLods, kLights, kOptions, kDoors, kHeadmarkList, kSigns})
        for (CKZRCarNode* node = GetList(list); node; node = node->NextNode()) {
            SetPosition(node, P);
            std::copy(std::begin(body->rotation), std::end(body->rotation), node->rotation);
            node->placed = 1;
        }
}

// An unplaced node copies the first node of its own sibling list, not the body. An unplaced first
// node is left as it is, since it has nothing to copy from.
void CKZRCar::FillUnplaced(CKZRCarNode* first)
{
    for (CKZRCarNode* node = first; node; node = node->NextNode()) {
        FillUnplaced(node->FirstChildNode());
        if (node->placed || node == first)
            continue;
        std::copy(std::begin(first->position), std::end(first->position), node->position);
        std::copy(std::begin(first->rotation), std::end(first->rotation), node->rotation);
        node->placed = 1;
    }
}

// Clears the flag through the whole tree, since FillUnplaced would otherwise take a flag from an
// earlier placement as current.
void CKZRCar::ClearPlaced(CKZRCarNode* first)
{
    for (CKZRCarNode* node = first; node; node = node->NextNode()) {
        node->placed = 0;
        ClearPlaced(node->FirstChildNode());
    }
}
