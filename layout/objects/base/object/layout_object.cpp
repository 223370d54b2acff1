/*
 * Keeps a layout object's place, part, name, tree links and derived geometry in step while it is
 * created, copied, moved and undone. A move stores the old place in previousPosition, sets
 * position and tells the grid; joints, paths and bounds are then worked out again from the part's
 * own coordinates. A group hands a move on to the objects below it in the document's tree. The
 * Push methods store the present state as records filed under the object's id, and ApplyUndo picks
 * them out again by record type. CopyData and ApplyUndo take the object out of the grid before its
 * part or curve flag changes and file it again afterwards, and the part's use count follows the
 * part pointer.
 */
#include "layout/objects/base/object/layout_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/base/undo/object_undo.h"
#include "layout/objects/base/undo/undo_fields.h"
#include "layout/parts/parts.h"

namespace {
// Start value of the minimum and maximum search in UpdateGroupBounds: far outside the coordinates
// of a layout, so the first child found replaces it on all four sides.
constexpr double kGroupBoundsStart = 99999999.0;

// A turn about the vertical axis with its cosine and sine taken once, for
// the many points of one object: the same products as RotateY, so every
// point comes out as RotateY gives it, to the last bit.
class TurnAboutY {
public:
    explicit TurnAboutY(double radians) : m_cos(std::cos(radians)), m_sin(std::sin(radians)) {}
    Vec3d operator()(Vec3d p) const
    {
        // The new x waits in a local because the z product below still needs the old p.x. A turn
        // of 90 degrees takes (1, 0, 0) to (0, 0, 1).
        const double x = p.x * m_cos - p.z * m_sin;
        p.z = p.x * m_sin + p.z * m_cos;
        p.x = x;
        return p;
    }

private:
    double m_cos, m_sin;
};
} // namespace

// [SECTION] Construction and destruction

CKZRData::CKZRData() = default;

// Gives back the use of the part, deletes the script and lets go of the train. The train is told
// while part and document are still set, so its handler can still read them from this object.
CKZRData::~CKZRData()
{
    if (part)
        --part->useCount;
    if (script)
        ObjectScriptServices().DeleteScript(script);
    script = nullptr;
    FreePaths();
    joints.reset();
    jointCount = 0;
    if (railTrain)
        ReleaseRailTrain();
    part = nullptr;
    document = nullptr;
}

// Brings an angle into [0, 360): -90 gives 270, 725 gives 5 and 360 gives 0.
float CKZRData::NormalizeAngle(float degrees)
{
    // The remainder of an infinity is NaN, and NaN would pass both comparisons below unchanged, so
    // such input becomes 0 here.
    if (!std::isfinite(degrees))
        return 0.0f;
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f)
        a += 360.0f;
    // A tiny negative remainder plus 360 rounds to 360 in single precision.
    if (a >= 360.0f)
        a = 0.0f;
    return a;
}

// [SECTION] Creation from a part, names, copy

void CKZRData::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    // The id must be set before the default name is made, because the name is built from it.
    id = newId;
    typeCode = kTypeData;
    className = "CKZRData";
    MakeDefaultName();
    // The old part is released before the new one is counted. If both are the same part, its count
    // goes down and up by one and ends unchanged.
    if (part)
        --part->useCount;
    part = newPart;
    device = newDevice;
    if (part) {
        ++part->useCount;
        undergroundLight = part->lightMode == 3 ? 0 : part->defaultUndergroundLight;
    }
    // Made when the object is first drawn in the plan: reading a layout of
    // many objects allocates none.
    markerLines.reset();
    // Sizes the joint array from the part and, unless the geometry still waits for the load,
    // places the joints.
    AllocJoints();
    // The points copied here are in the part's own coordinates; the next TransformJoints turns and
    // moves them to the object's place.
    CopyKasenFromPart();
}

void CKZRData::MakeDefaultName()
{
    SetDefaultName(u"DATA_");
}

// Joins the prefix and the id, so prefix DATA_ with id 12 gives DATA_12, and sets both forms of
// the name.
void CKZRData::SetDefaultName(const char16_t* prefix)
{
    // While the flag is set, the name is left open for the file reader. SetName and SetNameUtf8
    // clear the flag when a name arrives; FinishNameFromFile clears it when none did.
    if (nameAwaitsFile)
        return;
    // The id as a signed decimal, as the names were always written.
    char digits[16];
    // An id above 2147483647 comes out negative: 4294967295 gives -1. The longest result,
    // -2147483648, has 11 characters and fits the buffer. std::to_chars writes no terminating
    // zero, so the end pointer marks the length.
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(id)).ptr;
    // Built in place: a layout read makes one for every object that has none.
    const std::u16string_view head(prefix);
    name.clear();
    name.reserve(head.size() + static_cast<std::size_t>(end - digits));
    name.append(head);
    for (const char* d = digits; d != end; ++d)
        name.push_back(static_cast<char16_t>(*d));
    WStringToUtf8(nameUtf8, name);
}

void CKZRData::FinishNameFromFile()
{
    if (!nameAwaitsFile)
        return;
    // Cleared first, since SetDefaultName returns at once while the flag is set.
    nameAwaitsFile = false;
    MakeDefaultName();
}

void CKZRData::SetName(const char16_t* text)
{
    // Null leaves the name, its UTF-8 form and the waiting flag as they were; an empty text is
    // taken as a name.
    if (!text)
        return;
    nameAwaitsFile = false;
    name = text;
    WStringToUtf8(nameUtf8, name);
}

void CKZRData::SetNameUtf8(const char* text)
{
    if (!text)
        return;
    nameAwaitsFile = false;
    nameUtf8 = text;
    // The two forms must stay equal, so whichever one is given, the other is derived from it.
    Utf8ToWString(name, nameUtf8);
}

// Makes this object a copy of the source but keeps its own id and document. Ties to other objects
// (linked joints, tree node, train) are not taken over. The source may be the object itself: the
// guarded blocks are then skipped, since they would free the joints, paths or script that they are
// about to read.
void CKZRData::CopyData(const CKZRData& source)
{
    // The copied part and curve flag may choose another grid list than the
    // one the object is filed in: take it out first, file it again at the end.
    if (CObjectGrid* grid = Grid())
        grid->Remove(this);
    className = source.className;
    if (&source != this) {
        name = source.name;
        nameUtf8 = source.nameUtf8;
        nameAwaitsFile = false;
    }
    // Both counts change only when the part differs, so a copy between two objects of one part
    // leaves its count alone.
    if (source.part != part) {
        if (part)
            --part->useCount;
        part = source.part;
        if (part)
            ++part->useCount;
    }
    typeCode = source.typeCode;
    position = source.position;
    secondPoint = source.secondPoint;
    rotation = source.rotation;
    rotationZ = source.rotationZ;
    lengthScale = source.lengthScale;
    manualHeight = source.manualHeight;
    // The copy starts without a fit: TransformPaths applies the offsets only when fitLength is
    // above zero.
    fitOffsetX = fitOffsetZ = fitLength = 0.0f;
    roundNextMove = 0;
    hideModel = source.hideModel;
    scriptable = source.scriptable;

    // The old script goes first; if the source has none, the object ends without a script.
    if (script && &source != this) {
        ObjectScriptServices().DeleteScript(script);
        script = nullptr;
    }
    if (source.script && &source != this) {
        // The new script takes its number from this object's document, which may not be the
        // source's. Without a document the number is 0.
        const std::int32_t scriptId = document ? document->TakeNextScriptId() : 0;
        script = ObjectScriptServices().CopyScript(*source.script, scriptId, this);
    }

    if (&source != this) {
        jointCount = source.jointCount;
        joints.reset();
        if (jointCount > 0) {
            joints = std::make_unique<JointRecord[]>(static_cast<std::size_t>(jointCount));
            for (std::int32_t k = 0; k < jointCount; ++k) {
                joints[k] = source.joints[k];
                // The source's neighbours are joined to the source, not to the copy, so the places
                // are kept and the links dropped.
                joints[k].linkedId = 0;
                joints[k].linkedObject = nullptr;
            }
        }
        noJointAcrossLevelTags = source.noJointAcrossLevelTags;
        kasenPoints = source.kasenPoints;
        CopyPaths(source);
        routeSetting = source.routeSetting;
        isCurve = source.isCurve;
        curvePoints = source.curvePoints;
        curveHandles = source.curveHandles;
    }
    dragging = 0;
    std::copy(std::begin(source.colour), std::end(source.colour), colour);
    // The copy stands outside the tree until BindTree gives it a node. Until then
    // UpdateDerivedGeometry does nothing for it, and UpdateGroupBounds and SelectWithGroup return
    // at once.
    treeNode = nullptr;
    device = source.device;
    if (source.markerLines)
        CreateMarkerLines();
    else
        markerLines.reset();
    // Cloned, so that the copy and the source hold separate outlines and either can change or drop
    // its own.
    if (&source != this)
        curveOutline = source.curveOutline ? source.curveOutline->Clone() : nullptr;

    boundsMinX = source.boundsMinX;
    boundsMinZ = source.boundsMinZ;
    boundsMaxX = source.boundsMaxX;
    boundsMaxZ = source.boundsMaxZ;
    bandState = 0;
    bandSavedSelection = 0;
    trainOnRail = 0;
    railTrain = nullptr;
    undergroundLight = source.undergroundLight;
    // Filed only now, when part, curve flag, position and bounds all have their new values.
    if (CObjectGrid* grid = Grid())
        grid->Insert(this);
}

// [SECTION] Default virtual operations

void CKZRData::OnObjectRemoved(CKZRData* removed)
{
    // Wraps a single object for OnObjectsRemoved, so a class that overrides the list form handles
    // both cases.
    if (removed)
        OnObjectsRemoved(RemovedObjects(removed));
}

void CKZRData::OnObjectsRemoved(const RemovedObjects&)
{
}

// The single form keeps just the pointer and leaves both sets empty; the lookups then compare
// against that pointer.
RemovedObjects::RemovedObjects(const CKZRData* single) : m_single(single)
{
}

// Stores pointers and ids side by side, so links kept in either form can be looked up without
// walking the list. The list must not hold null, since the id of each entry is read.
RemovedObjects::RemovedObjects(const std::vector<CKZRData*>& objects)
{
    m_objects.reserve(objects.size());
    m_ids.reserve(objects.size());
    for (const CKZRData* object : objects) {
        m_objects.insert(object);
        m_ids.insert(object->GetObjectId());
    }
}

bool RemovedObjects::Contains(const CKZRData* object) const
{
    if (!object)
        return false;
    return m_single ? object == m_single : m_objects.count(object) != 0;
}

bool RemovedObjects::ContainsId(std::int32_t id) const
{
    // Id 0 stands for no object, so an unlinked joint with linkedId 0 never matches.
    if (id == 0)
        return false;
    return m_single ? id == m_single->GetObjectId() : m_ids.count(id) != 0;
}

// Height of the object's surface at a plan point. A flat part adds its top surface to position.y;
// without a part the result is position.y alone. A sloped part goes from position.y to the second
// height along its own x axis: with heights 10 and 30, a part 200 long and a local x of 50, f is
// 0.25 and the result 15.
double CKZRData::GetSurfaceHeight(const Vec3d& point)
{
    if (!part || !part->slopedFlag)
        return (part ? part->topSurface : 0.0) + position.y;
    // The opposite turn brings the point back into the part's own axes, where the slope runs along
    // x.
    const Vec3d local = RotateY(point - position, -rotation * kDegreesToRadians);
    const double extent = std::fabs(static_cast<double>(part->outlineBox.maxX) - part->outlineBox.minX);
    // A part of no extent would divide by zero; f is then 0 and the result is the height of the
    // first end. Points past the ends are not clamped.
    const double f = extent > 0.0 ? local.x / extent : 0.0;
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const double dx = point.x - joints[k].position.x;
        const double dz = point.z - joints[k].position.z;
        // 64 is 8 squared: a point closer than 8 units to a joint in the plan takes the exact
        // height of that end instead of the share along the slope.
        if (dx * dx + dz * dz < 64.0)
            return joints[k].secondEnd ? secondHeight() : position.y;
    }
    return position.y + (secondHeight() - position.y) * f;
}

// The stored bounds are offsets from position, so a move needs no new bounds: position.x 1000 with
// boundsMinX -50 gives 950.
void CKZRData::GetGridBounds(double& x0, double& z0, double& x1, double& z1) const
{
    x0 = position.x + boundsMinX;
    z0 = position.z + boundsMinZ;
    x1 = position.x + boundsMaxX;
    z1 = position.z + boundsMaxZ;
}

void CKZRData::DrawPropertyPanel()
{
}

// [SECTION] Script, tree and groups

CObjectScript* CKZRData::GetOrCreateScript()
{
    // A number is drawn from the document only when a script is really created, so repeated calls
    // use up none.
    if (script)
        return script;
    const std::int32_t scriptId = document ? document->TakeNextScriptId() : 0;
    script = ObjectScriptServices().CreateScript(document, scriptId, this);
    return script;
}

std::int32_t CKZRData::GetPartId() const
{
    return part ? static_cast<std::int32_t>(part->partId) : 0;
}

// Null without a document; callers test the result before use.
CObjectGrid* CKZRData::Grid() const
{
    return document ? document->GetObjectGrid() : nullptr;
}

void CKZRData::GetPlanPosition(double& x, double& z) const
{
    x = position.x;
    z = position.z;
}

void CKZRData::GetColor(float rgb[3]) const
{
    std::copy(colour, colour + 3, rgb);
}

void CKZRData::SetColor(const float rgb[3])
{
    std::copy(rgb, rgb + 3, colour);
}

void CKZRData::EditName()
{
    std::u16string text;
    // A refused request or an unchanged text ends here, before the overload that applies the name.
    if (!document || !document->RequestName(*this, text) || text == name)
        return;
    EditName(text.c_str());
}

ObjectTreeState CKZRData::GetTreeState() const
{
    if (!treeNode || !document)
        return {};
    return document->GetTreeState(treeNode);
}

bool CKZRData::IsFolderNode() const
{
    return treeNode && GetTreeState().folder;
}

bool CKZRData::IsLockedOrHidden() const
{
    const ObjectTreeState state = GetTreeState();
    return state.locked || state.hidden;
}

// Ties the object to a tree node, or with null releases it. The same node again changes nothing
// and leaves no undo record.
void CKZRData::BindTree(CObjectTreeNode* node)
{
    if (node == treeNode)
        return;
    CObjectUndoScope group(document, 5);
    // Pushed before treeNode changes, so the record holds the links of the old node.
    PushUndoBindTree();
    if (node) {
        // Set before SetTreeNeighbours is called, which returns at once while treeNode is null.
        treeNode = node;
        if (!document)
            return;
        document->BindTreeNode(node, this);
        const ObjectTreeLinks links = document->GetTreeLinks(node);
        SetTreeNeighbours(links.previous, links.next, links.parent, links.firstChild);
        return;
    }
    if (document) {
        // The node is unbound and its links cleared while treeNode still names it; the pointer is
        // dropped last.
        document->BindTreeNode(treeNode, nullptr);
        SetTreeNeighbours(0, 0, 0, 0);
    }
    treeNode = nullptr;
}

// Relinks the node under the given neighbours, where 0 means none. An object placed under a parent
// also takes that parent's colour, so a caller who wants to keep the object's own colour must set
// it afterwards.
void CKZRData::SetTreeNeighbours(std::uint32_t previousId, std::uint32_t nextId, std::uint32_t parentId,
                                 std::uint32_t firstChildId)
{
    if (!document || !treeNode)
        return;
    document->RelinkTreeNode(treeNode, ObjectTreeLinks{previousId, nextId, parentId, firstChildId});
    if (parentId == 0 || !document->GetObjectList())
        return;
    if (const CKZRData* parent = document->GetObjectList()->FindById(parentId))
        std::copy(std::begin(parent->colour), std::end(parent->colour), colour);
}

// Works out the rectangle round the objects directly below a group and keeps it twice: in layout
// coordinates in groupBounds, and as offsets from its centre in the bounds. Children from x 100 to
// 300 give a centre of 200 and offsets of -100 and 100. It does nothing for a plain object or for
// a folder that has no parent.
void CKZRData::UpdateGroupBounds()
{
    if (!document || !treeNode)
        return;
    const ObjectTreeState state = document->GetTreeState(treeNode);
    if (!state.folder || !state.hasParent)
        return;
    double minX = kGroupBoundsStart, minZ = kGroupBoundsStart;
    double maxX = -kGroupBoundsStart, maxZ = -kGroupBoundsStart;
    for (CObjectTreeNode* child = document->GetFirstChildNode(treeNode); child;
         child = document->GetNextSiblingNode(child)) {
        CKZRData* object = document->GetTreeNodeObject(child);
        if (!object)
            continue;
        // An inner group is brought up to date first, because its bounds are read just below.
        if (document->GetTreeState(child).folder)
            object->UpdateGroupBounds();
        minX = std::min(minX, object->position.x + object->boundsMinX);
        maxX = std::max(maxX, object->position.x + object->boundsMaxX);
        minZ = std::min(minZ, object->position.z + object->boundsMinZ);
        maxZ = std::max(maxZ, object->position.z + object->boundsMaxZ);
    }
    groupBounds[0] = minX;
    groupBounds[1] = minZ;
    groupBounds[2] = maxX;
    groupBounds[3] = maxZ;
    const double centreX = (maxX - minX) / 2 + minX;
    const double centreZ = (maxZ - minZ) / 2 + minZ;
    boundsMinX = static_cast<float>(minX - centreX);
    boundsMaxX = static_cast<float>(maxX - centreX);
    boundsMinZ = static_cast<float>(minZ - centreZ);
    boundsMaxZ = static_cast<float>(maxZ - centreZ);
}

// Moves the group to the centre of groupBounds, so UpdateGroupBounds must have run before. With x
// from 100 to 300 the new x is (300 - 100) / 2 + 100 = 200, the same centre from which the bounds
// offsets were taken.
void CKZRData::PlaceGroupOnLand()
{
    previousPosition = position;
    position.x = (groupBounds[2] - groupBounds[0]) / 2 + groupBounds[0];
    position.z = (groupBounds[3] - groupBounds[1]) / 2 + groupBounds[1];
    position.y = document ? document->GetLandHeight(previousPosition.x, previousPosition.z) : 0.0;
    RefileInGrid();
}

void CKZRData::SelectWithGroup(bool select)
{
    if (!treeNode || !document)
        return;
    // An object inside groups is selected through its topmost group; one outside any group is
    // selected by its own node.
    CObjectTreeNode* top = document->GetTopGroupNode(treeNode);
    document->SelectTreeNode(top ? top : treeNode, select);
}

// The pointer and the id in trainOnRail must change together. The train that was there before is
// handed back to the caller and is not told.
CKZRData* CKZRData::SetRailTrain(CKZRData* train)
{
    CKZRData* previous = railTrain;
    railTrain = train;
    trainOnRail = train ? static_cast<std::int32_t>(train->id) : 0;
    return previous;
}

CKZRData* CKZRData::TakeRailTrain()
{
    CKZRData* train = railTrain;
    railTrain = nullptr;
    trainOnRail = 0;
    return train;
}

void CKZRData::ReleaseRailTrain()
{
    // The link is cleared before the train is told, so if the train's handler comes back to this
    // object it finds no train to release a second time.
    if (CKZRData* train = TakeRailTrain())
        train->OnObjectRemoved(this);
}

// [SECTION] Joints, paths and attachment points

void CKZRData::AllocJoints()
{
    if (!part)
        return;
    joints.reset();
    // Clamped, because the part's count decides the size of the allocation: a negative count gives
    // 0 and no array.
    jointCount = std::clamp(part->jointCount, 0, CKZRParts::kMaxJoints);
    if (jointCount > 0)
        joints = std::make_unique<JointRecord[]>(static_cast<std::size_t>(jointCount));
    // While a layout is being read, the joints are sized but not placed; their transform is left
    // until the flag is gone.
    if (readState & kReadGeometryAwaitsLoad)
        return;
    TransformJoints();
    UpdateBounds();
}

void CKZRData::CopyKasenFromPart()
{
    if (!part)
        return;
    // Rebuilt from nothing, so a call after a change of part leaves no points of the old one.
    // Without a part the present points stay.
    kasenPoints.clear();
    for (const PartCatenaryPoint& source : part->catenaryPoints) {
        KasenPoint point;
        point.kind = source.kind;
        point.parameter = source.parameter;
        point.position = Vec3d{source.x, source.y, source.z};
        point.values = source.values;
        kasenPoints.push_back(std::move(point));
    }
}

void CKZRData::CopyPaths(const CKZRData& source)
{
    // Done before the count is tested, so a source without paths leaves this object with none. It
    // also means that the object must not be passed as its own source; CopyData guards against
    // that.
    FreePaths();
    if (source.pathCount <= 0)
        return;
    paths.CopyFrom(source.paths);
    pathCount = source.pathCount;
}

void CKZRData::SizePaths(std::span<const std::size_t> pointArrays)
{
    paths.Allocate(pointArrays);
    pathCount = static_cast<std::int32_t>(pointArrays.size());
}

// The path storage and pathCount describe the same thing, and SizePaths, CopyPaths and FreePaths
// change them as a pair.
void CKZRData::FreePaths()
{
    paths.Reset();
    pathCount = 0;
}

// Places the catenary points and joints in the layout. It starts from the part's own values on
// each call, so repeated calls do not add up errors. Flexible track takes its joints from the
// curve instead and returns before the grid is refreshed here.
void CKZRData::TransformJoints(bool refile)
{
    if (!part)
        return;
    if (HasUsableCurve()) {
        PlaceFlexibleJoints();
        return;
    }
    const TurnAboutY turn(rotation * kDegreesToRadians);
    // Both lists bound the loop, since the object's points may have been copied from a part with
    // another number of them.
    for (std::size_t i = 0; i < kasenPoints.size() && i < part->catenaryPoints.size(); ++i) {
        const PartCatenaryPoint& source = part->catenaryPoints[i];
        kasenPoints[i].position = turn(Vec3d{source.x, source.y, source.z}) + position;
    }
    for (std::int32_t k = 0; k < jointCount && k < part->jointCount; ++k) {
        const PartJoint& source = part->joints[k];
        JointRecord& joint = joints[k];
        joint.secondEnd = source.endFlag == 1 ? 1 : 0;
        // The length scale stretches the part along its own x axis only; height and width stay.
        Vec3d local{source.x * lengthScale, source.y, source.z};
        // The second end is lifted by the slope: with position.y 10 and a second height of 30,
        // local.y gains 20, and adding position below brings the joint to 30 plus its own height.
        if (part->slopedFlag && joint.secondEnd)
            local.y += secondHeight() - position.y;
        // One wrap each way is enough for sums from -360 up to 720: 180 + 270 = 450 becomes 90.
        // The second test is separate from the first, so a tiny negative angle that rounds to 360
        // after the addition still ends at 0.
        float angle = source.angle + rotation;
        if (angle < 0.0f)
            angle += 360.0f;
        if (angle >= 360.0f)
            angle -= 360.0f;
        joint.angle = angle;
        joint.position = turn(local) + position;
    }
    // The grid keeps each object's joint box for the joint queries.
    if (CObjectGrid* grid = refile ? Grid() : nullptr)
        grid->Refresh(this);
}

// Places the part's path polylines in the layout, in a fixed order: fit, length scale, turn,
// slope, position. Fit and scale work along the part's own x axis and so must come before the
// turn.
void CKZRData::TransformPaths()
{
    if (!part)
        return;
    if (HasUsableCurve()) {
        TransformCurvePaths();
        return;
    }
    const TurnAboutY turn(rotation * kDegreesToRadians);
    const double rise = secondHeight() - position.y;
    for (std::int32_t i = 0; i < pathCount; ++i) {
        if (static_cast<std::size_t>(i) >= part->GetPathPolylines().size())
            break;
        const std::vector<Vec3d>& polyline = part->GetPathPolylines()[i].points;
        TrackPath& path = paths[i];
        // The shorter of the two lists sets the count, so neither the stored path nor the part's
        // polyline is overrun.
        const std::int32_t n = std::min<std::int32_t>(path.pointCount, static_cast<std::int32_t>(polyline.size()));
        // In these paths the slope is counted from the last point backwards: with 5 points and a
        // rise of 20, point 0 gets the full 20 and point 4 gets 0.
        const bool reversed = part->railKind == 4 && (i == 2 || i == 3 || i == 6 || i == 7);
        for (std::int32_t l = 0; l < n; ++l) {
            Vec3d p = polyline[l];
            if (pathCount == 1 && fitLength > 0.0f) {
                // The fit offset grows with the distance along the part: with fitLength 100 and
                // fitOffsetZ 2, a point at x 50 shifts by 1 and one at x 100 by 2. The share is
                // taken before p.x changes.
                const double t = p.x / fitLength;
                p.z += fitOffsetZ * t;
                p.x += fitOffsetX * t;
            }
            p.x *= lengthScale;
            p = turn(p);
            // A single point would divide by zero below. The rise is shared out by point number,
            // not by distance: 5 points and a rise of 20 give 0, 5, 10, 15 and 20.
            if (part->slopedFlag && n > 1) {
                const double u = reversed ? (n - 1 - l) : l;
                p.y += rise * u / (n - 1);
            }
            path.points[l] = p + position;
        }
    }
    // Must follow the loop, as it works on the finished points.
    UpdatePathValues();
}

void CKZRData::RebuildGeometry()
{
    if (!part)
        return;
    AllocJoints();
    CopyKasenFromPart();
    // Needed again although AllocJoints may have placed the joints already: CopyKasenFromPart has
    // since put its points back into the part's own coordinates. Paths are not touched, so a
    // caller that needs them runs TransformPaths as well.
    TransformJoints();
}

// [SECTION] Transform primitives

void CKZRData::RoundPlanPosition(Vec3d& target, bool forDragEnd) const
{
    if (!part)
        return;
    // A drag end goes by the part's rotation step alone; other moves also round when roundNextMove
    // asks for it. That flag counts for one move: MoveBy and MoveTo clear it after this call.
    const bool round = forDragEnd ? part->menuRotationStep != 0.0f : (roundNextMove || part->menuRotationStep != 0.0f);
    if (!round)
        return;
    // Three decimals in the plan, so 12.34567 becomes 12.346. The height is left exact.
    target.x = RoundDecimals(target.x, 3);
    target.z = RoundDecimals(target.z, 3);
}

// Tells the grid where the object came from, so the caller must have stored the old place in
// previousPosition before it changed position.
void CKZRData::RefileInGrid()
{
    if (CObjectGrid* grid = Grid())
        grid->Move(this, previousPosition);
}

void CKZRData::UpdateDerivedGeometry()
{
    // Groups have no joints or paths of their own, and an object outside the tree is not brought
    // up to date here.
    if (!treeNode || IsFolderNode())
        return;
    TransformJoints();
    TransformPaths();
    UpdateBounds();
}

// Moves and turns the object by differences, about the pivot if one is given and otherwise in
// place. Locked or hidden objects stay, also when the move comes from their group, since the test
// runs again for each child.
void CKZRData::MoveBy(const Vec3d& offset, float angleDelta, const Vec3d* pivot)
{
    if (IsLockedOrHidden())
        return;
    if (IsFolderNode() && document) {
        // A copy, so that all children turn about one fixed point. Inner groups receive the same
        // pivot and pass it on.
        const Vec3d groupPivot = pivot ? *pivot : position;
        for (CObjectTreeNode* child = document->GetFirstChildNode(treeNode); child;
             child = document->GetNextSiblingNode(child)) {
            if (CKZRData* object = document->GetTreeNodeObject(child))
                object->MoveBy(offset, angleDelta, &groupPivot);
        }
        UpdateGroupBounds();
    }
    // Pushed before the first change. Children have pushed their own records by now.
    PushUndoSetMove();
    rotation = NormalizeAngle(rotation + angleDelta);
    // The height difference between the two ends is kept: from 10 and 30, a move to 15 gives 35.
    const double rise = secondHeight() - position.y;
    Vec3d target = pivot ? *pivot + RotateY(position - *pivot, angleDelta * kDegreesToRadians) + offset
                         : position + offset;
    RoundPlanPosition(target, false);
    roundNextMove = 0;
    // Without a manual height the y part of the offset is dropped and the object stays at its
    // present height.
    if (!manualHeight)
        target.y = position.y;
    previousPosition = position;
    position = target;
    secondHeight() = position.y + rise;
    RefileInGrid();
    UpdateDerivedGeometry();
}

// Sets an absolute place and angle. Unlike MoveBy it pushes no undo record, so a caller that wants
// the step undone pushes one first; ApplyUndo relies on this when it moves the object back.
void CKZRData::MoveTo(const Vec3d& target, float angle, bool applyHeight, bool flattenSecondHeight)
{
    if (IsLockedOrHidden())
        return;
    if (document && treeNode) {
        const ObjectTreeState state = document->GetTreeState(treeNode);
        if (state.folder && state.hasParent) {
            // The group's own shift and turn are handed to the children as differences. Each child
            // turns in place, not about the group's centre.
            const Vec3d delta = target - position;
            const float turn = angle - rotation;
            for (CObjectTreeNode* child = document->GetFirstChildNode(treeNode); child;
                 child = document->GetNextSiblingNode(child)) {
                if (CKZRData* object = document->GetTreeNodeObject(child))
                    object->MoveTo(object->position + delta, object->rotation + turn, applyHeight, flattenSecondHeight);
            }
            UpdateGroupBounds();
        }
    }
    // An object with a manual height keeps it unless applyHeight is set; others take the target's
    // height.
    const double newY = (applyHeight || !manualHeight) ? target.y : position.y;
    // Shifted before position changes, because the old position.y is needed: heights 10 and 30
    // with newY 15 give 35. Flattening then puts the second end level with the first.
    secondHeight() = secondHeight() - position.y + newY;
    if (flattenSecondHeight)
        secondHeight() = newY;
    Vec3d place{target.x, newY, target.z};
    RoundPlanPosition(place, false);
    roundNextMove = 0;
    previousPosition = position;
    position = place;
    RefileInGrid();
    // One wrap each way is not enough for angles from sums of turns: any
    // angle is brought into [0, 360).
    rotation = NormalizeAngle(angle);
    UpdateDerivedGeometry();
}

// Sets the place and refiles the object, nothing more: no lock test, rounding or undo record, and
// the second point, joints, paths and bounds are left to the caller.
void CKZRData::SetPositionRaw(const Vec3d& newPosition)
{
    previousPosition = position;
    position = newPosition;
    RefileInGrid();
}

// [SECTION] Undo snapshots

bool CKZRData::PushSnapshot(UndoTypeKey key, const void* bytes, std::size_t size)
{
    // Without a document there is nowhere to store the record. Records name the object by id, not
    // by pointer.
    if (!document)
        return false;
    return document->PushUndoRecord(kUndoKindObject, static_cast<std::int32_t>(id), key, bytes, size);
}

void CKZRData::PushUndoLinkId()
{
    KZRDataUndoInfo_LINKID info{};
    if (treeNode && document) {
        const ObjectTreeLinks links = document->GetTreeLinks(treeNode);
        info.parentId = static_cast<std::int32_t>(links.parent);
        info.previousId = static_cast<std::int32_t>(links.previous);
        info.nextId = static_cast<std::int32_t>(links.next);
        info.firstChildId = static_cast<std::int32_t>(links.firstChild);
    }
    PushSnapshot(info);
}

void CKZRData::PushUndoName()
{
    if (!document)
        return;
    KZRDataUndoInfo_NAME info{};
    // The fixed record holds just the length; the text travels beside it and comes back in
    // ApplyUndo as the record's wide text.
    info.length = static_cast<std::int32_t>(name.size());
    document->PushUndoRecordWithText(kUndoKindObject, static_cast<std::int32_t>(id), info.kUndoType, &info,
                                     sizeof(info), name);
}

void CKZRData::PushUndoBindTree()
{
    KZRDataUndoInfo_BINDTREE info{};
    if (treeNode && document) {
        const ObjectTreeLinks links = document->GetTreeLinks(treeNode);
        // Set only for an object that has a node; a nodeId of 0 tells ApplyUndo that there is no
        // binding to restore.
        info.nodeId = static_cast<std::int32_t>(id);
        info.parentId = static_cast<std::int32_t>(links.parent);
        info.previousId = static_cast<std::int32_t>(links.previous);
        info.nextId = static_cast<std::int32_t>(links.next);
        info.firstChildId = static_cast<std::int32_t>(links.firstChild);
    }
    PushSnapshot(info);
}

namespace {

// The fields each object snapshot keeps. Only the colour and the Z turn come
// back by a plain copy; the others move, turn or re-file the object when
// they are applied (ApplyUndo).
constexpr auto kSetColorFields = std::tuple{
    UndoField(&CKZRData::colour, &KZRDataUndoInfo_SETCOLOR::colour),
    UndoField(&CKZRData::hideModel, &KZRDataUndoInfo_SETCOLOR::hideModel),
    UndoField(&CKZRData::undergroundLight, &KZRDataUndoInfo_SETCOLOR::undergroundLight),
};
constexpr auto kEditPosFields = std::tuple{
    UndoField(&CKZRData::position, &KZRDataUndoInfo_EDITPOS::position),
    UndoField(&CKZRData::secondPoint, &KZRDataUndoInfo_EDITPOS::secondPoint),
    UndoField(&CKZRData::previousPosition, &KZRDataUndoInfo_EDITPOS::previousPosition),
};
constexpr auto kEditRotateYFields = std::tuple{UndoField(&CKZRData::rotation, &KZRDataUndoInfo_EDITROTATEY::rotation)};
constexpr auto kEditRotateZFields = std::tuple{
    UndoField(&CKZRData::rotationZ, &KZRDataUndoInfo_EDITROTATEZ::rotationZ)};
// ApplyUndo restores these by hand through MoveTo, not from this table, so a field added here
// needs a line in the SETMOVE branch too.
constexpr auto kSetMoveFields = std::tuple{
    UndoField(&CKZRData::position, &KZRDataUndoInfo_SETMOVE::position),
    UndoField(&CKZRData::secondPoint, &KZRDataUndoInfo_SETMOVE::secondPoint),
    UndoField(&CKZRData::rotation, &KZRDataUndoInfo_SETMOVE::rotation),
    UndoField(&CKZRData::rotationZ, &KZRDataUndoInfo_SETMOVE::rotationZ),
    UndoField(&CKZRData::lengthScale, &KZRDataUndoInfo_SETMOVE::lengthScale),
    UndoField(&CKZRData::fitLength, &KZRDataUndoInfo_SETMOVE::fitLength),
    UndoField(&CKZRData::fitOffsetX, &KZRDataUndoInfo_SETMOVE::fitOffsetX),
    UndoField(&CKZRData::fitOffsetZ, &KZRDataUndoInfo_SETMOVE::fitOffsetZ),
    UndoField(&CKZRData::manualHeight, &KZRDataUndoInfo_SETMOVE::manualHeight),
    UndoField(&CKZRData::previousPosition, &KZRDataUndoInfo_SETMOVE::previousPosition),
};
constexpr auto kFlexFields = std::tuple{
    UndoField(&CKZRData::isCurve, &KZRDataUndoInfo_FLEX::isCurve),
    UndoField(&CKZRData::curvePoints, &KZRDataUndoInfo_FLEX::curvePoints),
};
constexpr auto kLevelTagFields = std::tuple{
    UndoField(&CKZRData::noJointAcrossLevelTags, &KZRDataUndoInfo_LEVELTAG::noJointAcrossLevelTags)};
// The part goes by its id (below), never by pointer.
constexpr auto kReplaceFields = std::tuple{
    UndoField(&CKZRData::position, &KZRDataUndoInfo_REPLACE::position),
    UndoField(&CKZRData::secondPoint, &KZRDataUndoInfo_REPLACE::secondPoint),
    UndoField(&CKZRData::rotation, &KZRDataUndoInfo_REPLACE::rotation),
    UndoField(&CKZRData::lengthScale, &KZRDataUndoInfo_REPLACE::lengthScale),
};

} // namespace

void CKZRData::PushUndoSetColor()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_SETCOLOR>(*this, kSetColorFields));
}

void CKZRData::PushUndoEditPos()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_EDITPOS>(*this, kEditPosFields));
}

void CKZRData::PushUndoEditRotateY()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_EDITROTATEY>(*this, kEditRotateYFields));
}

void CKZRData::PushUndoEditRotateZ()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_EDITROTATEZ>(*this, kEditRotateZFields));
}

void CKZRData::PushUndoSetMove()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_SETMOVE>(*this, kSetMoveFields));
}

void CKZRData::PushUndoFlex()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_FLEX>(*this, kFlexFields));
}

void CKZRData::PushUndoLevelTag()
{
    // Objects with paths push no level tag record.
    if (pathCount > 0)
        return;
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_LEVELTAG>(*this, kLevelTagFields));
}

void CKZRData::PushUndoReplace()
{
    auto info = MakeUndoSnapshot<KZRDataUndoInfo_REPLACE>(*this, kReplaceFields);
    // 0 records that the object had no part, which ApplyUndo turns back into a null part.
    info.partId = part ? part->partId : 0;
    PushSnapshot(info);
}

// Pushes the records that together bring back the whole object. Undo applies them from the last to
// the first: the tree binding comes back before the links and the tree status, which both need a
// node.
void CKZRData::PushUndo()
{
    if (script && document) {
        // The script's own record goes in first and so is applied last, after the ScriptDelete
        // record has made a script with the old number.
        ObjectScriptServices().PushUndo(*script);
        KZRDataUndoInfo_ScriptDelete info{};
        info.scriptId = ObjectScriptServices().GetScriptId(*script);
        PushSnapshot(info);
    }
    if (!document)
        return;
    if (treeNode) {
        const ObjectTreeState state = document->GetTreeState(treeNode);
        KZRDataUndoInfo_TreeStatus info{};
        info.objectId = static_cast<std::int32_t>(id);
        info.selected = state.selected;
        info.locked = state.locked;
        info.expanded = state.expanded;
        info.hidden = state.hidden;
        PushSnapshot(info);
    }
    PushUndoSetMove();
    // Restoring the tree links takes the parent's colour, so the colour must
    // be applied after the links (undo runs newest first) or an object in a
    // group would come back in the group's colour instead of its own.
    PushUndoSetColor();
    PushUndoLinkId();
    PushUndoLevelTag();
    PushUndoFlex();
    PushUndoName();
    PushUndoBindTree();
}

// Offers the record to each known type in turn and applies the one that matches. True means that
// the type was recognised, even if there was nothing to restore; false leaves the record to the
// caller.
bool CKZRData::ApplyUndo(const UndoRecord& record)
{
    if (KZRDataUndoInfo_LINKID info; record.Get(info)) {
        SetTreeNeighbours(static_cast<std::uint32_t>(info.previousId), static_cast<std::uint32_t>(info.nextId),
                          static_cast<std::uint32_t>(info.parentId), static_cast<std::uint32_t>(info.firstChildId));
        return true;
    }
    if (KZRDataUndoInfo_NAME info; record.Get(info)) {
        SetName(record.wideText);
        return true;
    }
    if (KZRDataUndoInfo_BINDTREE info; record.Get(info)) {
        if (info.nodeId != 0 && document) {
            const auto nodeId = static_cast<std::uint32_t>(info.nodeId);
            // A node that still exists under this id is used again; otherwise one is inserted at
            // the old place.
            CObjectTreeNode* node = document->FindTreeNode(nodeId);
            if (!node)
                node = document->InsertTreeNode(nodeId, false, static_cast<std::uint32_t>(info.previousId),
                                                static_cast<std::uint32_t>(info.parentId));
            // Set directly and not through BindTree, which would push a new undo record in the
            // middle of the undo.
            treeNode = node;
            if (node)
                document->BindTreeNode(node, this);
            SetTreeNeighbours(static_cast<std::uint32_t>(info.previousId), static_cast<std::uint32_t>(info.nextId),
                              static_cast<std::uint32_t>(info.parentId), static_cast<std::uint32_t>(info.firstChildId));
        }
        return true;
    }
    if (KZRDataUndoInfo_SETMOVE info; record.Get(info)) {
        secondPoint = info.secondPoint;
        lengthScale = info.lengthScale;
        fitLength = info.fitLength;
        rotationZ = info.rotationZ;
        fitOffsetX = info.fitOffsetX;
        fitOffsetZ = info.fitOffsetZ;
        manualHeight = info.manualHeight;
        // Despite the name, this is the saved second height itself, not a difference as in MoveBy.
        const double rise = secondPoint.y;
        // MoveTo is called without applyHeight, so an object with a manual height would keep its
        // present y. Setting the saved height first makes both cases end there.
        position.y = info.position.y;
        MoveTo(info.position, info.rotation, false, false);
        // MoveTo may shift the second height along with position.y, so the saved value is put back
        // afterwards.
        secondPoint.y = rise;
        // Follows MoveTo, because joints can be matched only at their restored places.
        ConnectJoints(false);
        return true;
    }
    if (KZRDataUndoInfo_FLEX info; record.Get(info)) {
        // The curve flag decides the grid list.
        if (CObjectGrid* grid = Grid())
            grid->Remove(this);
        // Changed only between the removal above and the insertion below.
        isCurve = info.isCurve;
        std::copy(std::begin(info.curvePoints), std::end(info.curvePoints), std::begin(curvePoints));
        if (CObjectGrid* grid = Grid())
            grid->Insert(this);
        if (HasUsableCurve())
            CommitCurve();
        else
            UpdateBounds();
        return true;
    }
    if (KZRDataUndoInfo_LEVELTAG info; record.Get(info)) {
        noJointAcrossLevelTags = info.noJointAcrossLevelTags;
        TransformJoints();
        ConnectJoints(false);
        UpdateBounds();
        return true;
    }
    if (KZRDataUndoInfo_SETCOLOR info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kSetColorFields);
        return true;
    }
    if (KZRDataUndoInfo_EDITPOS info; record.Get(info)) {
        secondPoint = info.secondPoint;
        const double rise = secondPoint.y;
        MoveTo(info.position, rotation, false, false);
        secondPoint.y = rise;
        return true;
    }
    if (KZRDataUndoInfo_EDITROTATEY info; record.Get(info)) {
        // A turn leaves position alone, so no grid move is needed, but joints and paths must be
        // placed again before the joints are connected.
        rotation = NormalizeAngle(info.rotation);
        TransformJoints();
        TransformPaths();
        ConnectJoints(false);
        UpdateBounds();
        return true;
    }
    if (KZRDataUndoInfo_EDITROTATEZ info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kEditRotateZFields);
        return true;
    }
    if (KZRDataUndoInfo_REPLACE info; record.Get(info)) {
        // If the saved id matches the present part, that part is kept and no list is searched.
        CKZRParts* restored = part;
        if (info.partId == 0) {
            restored = nullptr;
        } else if (!part || part->partId != info.partId) {
            CKZRDataList* list = document ? document->GetObjectList() : nullptr;
            restored = list ? list->FindPart(info.partId) : nullptr;
            if (!restored) {
                // The part was uninstalled meanwhile: the object keeps its
                // present part and place.
                BootLog().Print("undo: object %u keeps its part, part %u is not installed", id, info.partId);
                return true;
            }
        }
        // The part decides the grid list: take the object out under the
        // current part and file it again under the restored one.
        if (CObjectGrid* grid = Grid())
            grid->Remove(this);
        // The object is out of the grid here, so the place can be set directly and no move has to
        // be reported.
        previousPosition = position;
        position = info.position;
        secondPoint = info.secondPoint;
        rotation = NormalizeAngle(info.rotation);
        lengthScale = info.lengthScale;
        if (restored != part) {
            if (part)
                --part->useCount;
            part = restored;
            if (part)
                ++part->useCount;
        }
        if (CObjectGrid* grid = Grid())
            grid->Insert(this);
        // Runs after part, position, rotation and scale are restored, since all of them enter the
        // joints. The paths follow separately because RebuildGeometry leaves them out.
        RebuildGeometry();
        TransformPaths();
        UpdateBounds();
        return true;
    }
    if (KZRDataUndoInfo_ScriptDelete info; record.Get(info)) {
        if (CObjectScript* restored = GetOrCreateScript()) {
            // GetOrCreateScript may have drawn a fresh number; the saved one replaces it, so
            // records that name the script by number find it again.
            ObjectScriptServices().SetScriptId(*restored, info.scriptId);
            ObjectScriptServices().SetOwner(*restored, this);
        }
        return true;
    }
    if (KZRDataUndoInfo_TreeStatus info; record.Get(info)) {
        if (!treeNode || !document)
            return true;
        // Starts from the present state, so that values the record does not hold, such as the
        // folder mark, stay as they are.
        ObjectTreeState state = document->GetTreeState(treeNode);
        state.selected = info.selected != 0;
        state.locked = info.locked != 0;
        state.expanded = info.expanded != 0;
        state.hidden = info.hidden != 0;
        document->SetTreeStateRaw(treeNode, state);
        // A restored selection takes the focus only if nothing has it and the node is no folder;
        // the selection extent grows to take in the object either way.
        if (state.selected) {
            if (!document->GetFocusNode() && !state.folder)
                document->SetFocusNode(treeNode);
            document->WidenSelectionExtent(*this);
        }
        return true;
    }
    return false;
}
