// The turntable object: divisions and their end styles, plan drawing, hit
// tests, records, older records, panel and undo, and the joints its bridge
// serves for the track walk.
//
// Index
//   [SECTION] Creation and copy
//   [SECTION] Divisions
//   [SECTION] Plan, print and SVG
//   [SECTION] Hit tests
//   [SECTION] Records
//   [SECTION] Panel, menu and undo
//   [SECTION] Track walk
#include "layout/objects/track/rail_turntable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/image/plan_line_batch.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/local_panel_text.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/object_menu.h"
#include "layout/objects/base/object_panel_drawers.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/base/object_services.h"
#include "layout/objects/base/plan_view.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "platform/encoding/byte_order.h"

namespace {

// Tags of the older stream format, used by LoadOldFormatTurntable alone.
constexpr std::uint32_t kOldEnd = 0x20C02;
constexpr std::uint32_t kOldName = 0x20C03;
constexpr std::uint32_t kOldEndStyles = 0x20C04;
// An old end-style record has a fixed 12 entries of four bytes, 48 bytes in all, whatever the
// part's own division angle would give.
constexpr int kOldDivisions = 12;
// The size of the whole style table in a new record: 16 entries of four bytes make 64.
constexpr std::int32_t kEndStyleBytes = 4 * CKZRRailTurntable::kMaxDivisions;

} // namespace

// [SECTION] Creation and copy

CKZRRailTurntable::CKZRRailTurntable() = default;
CKZRRailTurntable::~CKZRRailTurntable() = default;

void CKZRRailTurntable::OnObjectsRemoved(const RemovedObjects& removed)
{
    CKZRRail::OnObjectsRemoved(removed);
    // The bridge holds a plain pointer to the train, so it has to be let go when that train is
    // among the removed objects; otherwise it would dangle.
    if (bridge.carriedTrain && removed.Contains(bridge.carriedTrain))
        SetCarriedTrain(nullptr);
}

void CKZRRailTurntable::SetCarriedTrain(CKZRSYSTrain* train)
{
    // Pointer and id are changed together here so that they cannot disagree; id 0 goes with no
    // train.
    bridge.carriedTrain = train;
    bridge.carriedTrainId = train ? train->GetObjectId() : 0;
}

void CKZRRailTurntable::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeRailTurntable;
    className = "CKZRRailTurntable";
    MakeDefaultName();
    // Cleared before the checks, so a missing part or an unusable angle returns with no divisions.
    divisionCount = 0;
    if (!part)
        return;
    const float angle = part->divisionAngle;
    // A part without a usable division angle gets no divisions rather than a
    // division by zero; one with more divisions than the table holds gets
    // the first 16.
    if (!(angle > 0.0f) || !std::isfinite(angle)) {
        BootLog().Print("turntable %u: part %u has division angle %g; no divisions", id, part->partId,
                        static_cast<double>(angle));
        return;
    }
    // A remainder of the circle is dropped: 30 degrees give 12 divisions, 50 degrees give 7.2 and
    // so 7. The count stays a double until it has been compared with the table size, because a
    // tiny angle could give a number too large for a 32-bit integer.
    const double count = std::trunc(360.0 / angle);
    if (count > kMaxDivisions) {
        BootLog().Print("turntable %u: part %u divides the circle into %.0f; the table holds %d", id, part->partId,
                        count, kMaxDivisions);
        divisionCount = kMaxDivisions;
        return;
    }
    divisionCount = static_cast<std::int32_t>(count);
}

void CKZRRailTurntable::MakeDefaultName()
{
    SetDefaultName(u"RAILTT_");
}

void CKZRRailTurntable::CopyData(const CKZRData& source)
{
    CKZRRail::CopyData(source);
    if (const auto* other = dynamic_cast<const CKZRRailTurntable*>(&source); other && other != this) {
        divisionCount = other->divisionCount;
        // The whole table is copied, including entries past divisionCount.
        std::copy(std::begin(other->endStyles), std::end(other->endStyles), std::begin(endStyles));
    }
}

// [SECTION] Divisions

int CKZRRailTurntable::StartDivision() const
{
    // With a pit the drawing loops leave out division 0. The others keep their index, so division
    // 1 is still drawn one step round.
    return part && part->turntablePit ? 1 : 0;
}

int CKZRRailTurntable::UsableDivisions() const
{
    // The loops index endStyles up to this value, so it is held to 0..kMaxDivisions whatever
    // divisionCount contains.
    return std::clamp(divisionCount, 0, kMaxDivisions);
}

float CKZRRailTurntable::DivisionAngle(int division) const
{
    const float step = part ? part->divisionAngle : 0.0f;
    // The result is the angle in the plan, with the object's rotation included: division 11 at 30
    // degrees on a turntable rotated by 45 gives 375, brought back to 15. One subtraction is
    // enough while both the division's own angle and the rotation are below 360.
    float angle = static_cast<float>(division) * step + rotation;
    if (angle >= 360.0f)
        angle -= 360.0f;
    return angle;
}

const CLine2DMesh* CKZRRailTurntable::DivisionOutline(int division) const
{
    if (!part || division < 0 || division >= kMaxDivisions)
        return nullptr;
    // Style 0 passes the count test even when the part counts no end styles, since the count is
    // raised to at least 1.
    const std::int32_t style = endStyles[division];
    // Stored indices come from files unchecked: one the part does not have
    // draws nothing.
    if (style < 0 || style >= CKZRParts::kMaxSubOutlines || style >= std::max(part->endStyleCount, 1))
        return nullptr;
    // Borrowed from the part, and null when the slot is empty, so callers test the result before
    // drawing.
    return part->subOutlines[style].get();
}

// [SECTION] Plan, print and SVG

void CKZRRailTurntable::DrawPlan(void* graphics, PrintContext& settings)
{
    CKZRRail::DrawPlan(graphics, settings);
    // An object without a tree node is still drawn; only a node marked hidden suppresses the
    // divisions.
    if (!part || !graphics || (treeNode && GetTreeState().hidden))
        return;
    const float* rgba = settings.monochrome ? PlanColour::kMonochrome : colour;
    // The origin is subtracted in double and only the scaled result is narrowed, which keeps
    // precision far from the layout's origin. With position 1200, origin 200 and scale 0.1 the
    // page coordinate is 100.
    const float point[2] = {static_cast<float>((position.x - settings.originX) * settings.scale),
                            static_cast<float>((position.z - settings.originZ) * settings.scale)};
    for (int i = StartDivision(); i < UsableDivisions(); ++i) {
        if (const CLine2DMesh* outline = DivisionOutline(i)) {
            outline->DrawToGraphics(*static_cast<platform::Graphics*>(graphics), point, DivisionAngle(i),
                                    settings.scale, settings.scale, rgba, 0.0f, 0.0f, 0.0f, settings.penWidth);
        }
    }
}

void CKZRRailTurntable::SetDivisionTransform(PlanDrawContext& view, bool drag, float divisionAngle) const
{
    // `divisionAngle` is the division's angle without the object's rotation; the branches below
    // add either the drag rotation or the placed one. The line batch keeps its state between
    // calls, so it is reset first and this method has to run before each AddLines.
    CPlanLineBatch& lines = *view.lines;
    lines.ResetTransform();
    if (drag) {
        lines.SetColour(PlanColour::kDragImage);
        lines.SetTranslation(static_cast<float>((dragPosition.x - view.viewX) * view.zoom),
                             static_cast<float>((dragPosition.z - view.viewZ) * view.zoom));
        lines.SetRotation((divisionAngle + dragRotation) * kDegreesToRadians);
    } else {
        const bool selected = treeNode && GetTreeState().selected;
        lines.SetColour(selected ? PlanColour::kSelected : colour);
        lines.SetTranslation(static_cast<float>((position.x - view.viewX) * view.zoom),
                             static_cast<float>((position.z - view.viewZ) * view.zoom));
        // Division 3 at 30 degrees on an object rotated by 45 comes to 135 degrees before the
        // conversion to radians.
        lines.SetRotation((divisionAngle + rotation) * kDegreesToRadians);
    }
    lines.SetScale(view.zoom, view.zoom);
    if (!drag && document && treeNode) {
        int layerIndex = 0, depth = 0;
        document->GetTreeDrawOrder(treeNode, layerIndex, depth);
        // Each layer gets a band of 100 steps: layer 2 at depth 5 gives 205 / 10000 = 0.0205. A
        // depth under 100 stays inside its own layer's band.
        lines.SetDepth(static_cast<float>(layerIndex * 100 + depth) / 10000.0f);
    }
}

void CKZRRailTurntable::DrawPlanView(PlanDrawContext& view)
{
    CKZRRail::DrawPlanView(view);
    // Stricter than DrawPlan: the tree node is required here, as GetTreeState is then called
    // without a further test.
    if (!treeNode || !part || !view.lines || GetTreeState().hidden)
        return;
    const float step = part->divisionAngle;
    for (int i = StartDivision(); i < UsableDivisions(); ++i) {
        const CLine2DMesh* outline = DivisionOutline(i);
        if (!outline)
            continue;
        // Not DivisionAngle(), which already contains the rotation: SetDivisionTransform would add
        // it a second time.
        const float angle = static_cast<float>(i) * step;
        SetDivisionTransform(view, false, angle);
        view.lines->AddLines(*outline);
        // During a drag the outline is added twice, once at the placed position and once at the
        // dragged one, each under its own transform.
        if (dragging) {
            SetDivisionTransform(view, true, angle);
            view.lines->AddLines(*outline);
        }
    }
}

void CKZRRailTurntable::WriteSvgOutline(CXmlWriter& writer)
{
    CKZRRail::WriteSvgOutline(writer);
    if (!part || (treeNode && GetTreeState().hidden))
        return;
    // The outline is written at scale 1, in layout units, and the height is given as 0 because the
    // plan uses x and z only.
    const double origin[3] = {position.x, 0.0, position.z};
    for (int i = StartDivision(); i < UsableDivisions(); ++i) {
        if (const CLine2DMesh* outline = DivisionOutline(i))
            outline->WriteSvg(writer, origin, DivisionAngle(i), 1.0, 0.0, 0.0, 0.0);
    }
}

// [SECTION] Hit tests

bool CKZRRailTurntable::HitTestArea(const Vec3d& a, const Vec3d& b)
{
    // The corners may come in any order, so they are sorted into a low and a high edge for each
    // axis.
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double z0 = std::min(a.z, b.z), z1 = std::max(a.z, b.z);
    // Only joints count, edges included and height ignored. A rectangle drawn inside the circle
    // that encloses no joint does not hit the turntable.
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const Vec3d& p = joints[k].position;
        if (p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1)
            return true;
    }
    return false;
}

bool CKZRRailTurntable::HitTestPoint(const Vec3d& point)
{
    if (!part)
        return false;
    // The hit area is the full disc around the position. For a length of 200 the radius is 100,
    // and a point 60 and 80 away gives 3600 + 6400 = 10000, which is on the rim and still a hit.
    // Comparing squares saves the root.
    const double radius = 0.5 * part->turntableLength;
    const double dx = point.x - position.x, dz = point.z - position.z;
    return dx * dx + dz * dz <= radius * radius;
}

void CKZRRailTurntable::GetGridBounds(double& x0, double& z0, double& x1, double& z1) const
{
    // The base's rectangle is the starting point and is only ever widened below, so that it also
    // covers the disc of HitTestPoint and the joints of HitTestArea.
    CKZRRail::GetGridBounds(x0, z0, x1, z1);
    if (part && part->turntableLength > 0.0f) {
        const double radius = 0.5 * part->turntableLength;
        x0 = std::min(x0, position.x - radius);
        z0 = std::min(z0, position.z - radius);
        x1 = std::max(x1, position.x + radius);
        z1 = std::max(z1, position.z + radius);
    }
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const Vec3d& p = joints[k].position;
        x0 = std::min(x0, p.x);
        z0 = std::min(z0, p.z);
        x1 = std::max(x1, p.x);
        z1 = std::max(z1, p.z);
    }
}

// [SECTION] Records

HRESULT CKZRRailTurntable::SaveKZR(CDiskFile& file)
{
    if (CKZRRail::SaveKZR(file) != S_OK)
        return E_FAIL;
    std::uint8_t block[kEndStyleBytes];
    // Every entry is written, not just the divisions in use, which keeps the block at 64 bytes.
    // The values are stored little-endian, as LoadKZR reads them.
    for (int i = 0; i < kMaxDivisions; ++i)
        StoreLE32(block + 4 * i, static_cast<std::uint32_t>(endStyles[i]));
    CChunkRecord r;
    r.Begin(kChunkDivisions);
    r.PutInt(divisionCount);
    r.PutBytes(block, kEndStyleBytes);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

bool CKZRRailTurntable::LoadKZR(CChunkRecord& record)
{
    if (CKZRRail::LoadKZR(record))
        return true;
    if (chunkLoadStopped || record.GetTag() != kChunkDivisions)
        return false;
    const std::int32_t count = record.GetInt();
    // The block goes over the table as it is: a shorter block leaves the
    // later entries, a longer one is skipped whole.
    std::uint8_t block[kEndStyleBytes];
    // Filled with the present styles first, so that bytes the record does not supply decode to
    // what was there: a block of 48 bytes replaces entries 0 to 11, and 12 to 15 come back
    // unchanged.
    for (int i = 0; i < kMaxDivisions; ++i)
        StoreLE32(block + 4 * i, static_cast<std::uint32_t>(endStyles[i]));
    const bool taken = record.GetBytes(block, sizeof block);
    // Tested before any member is touched, so a record cut short leaves both the count and the
    // styles alone.
    if (record.IsReadPastEnd()) {
        StopChunkLoad(record, "payload too short");
        return true;
    }
    // A count outside the table is logged but does not stop the load; the clamp below turns 20
    // into 16 and -3 into 0.
    if (count < 0 || count > kMaxDivisions) {
        BootLog().Print("turntable %u: record 0x%X at offset %lld holds %d divisions; the table holds %d", id,
                        record.GetTag(), static_cast<long long>(record.GetOffset()), count, kMaxDivisions);
    }
    divisionCount = std::clamp(count, 0, kMaxDivisions);
    if (taken) {
        for (int i = 0; i < kMaxDivisions; ++i)
            endStyles[i] = static_cast<std::int32_t>(LoadLE32(block + 4 * i));
    }
    return true;
}

bool CKZRRailTurntable::LoadOldFormatTurntable(CDiskFile& file)
{
    return ReadOldNamedClassRecords(file, *this, "turntable", kOldEnd, kOldName, {{kOldEndStyles, 4 * kOldDivisions}},
                                    [this](std::uint32_t, const std::vector<std::uint8_t>& payload, std::int64_t) {
                                        // Set only when the style record turns up, replacing the
                                        // count taken from the part. Styles 12 to 15 are not in
                                        // the old record and stay as they are.
                                        divisionCount = kOldDivisions;
                                        for (int i = 0; i < kOldDivisions; ++i)
                                            endStyles[i] = static_cast<std::int32_t>(LoadLE32(payload.data() + 4 * i));
                                    });
}

// [SECTION] Panel, menu and undo

void CKZRRailTurntable::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRRailTurntable), *this);
}

PopupMenuItem* CKZRRailTurntable::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRRail::GetPopupMenu(items));
}

void CKZRRailTurntable::EditEndStyle(int division, std::int32_t style)
{
    // Checked before the undo group is opened, so a division out of range leaves no trace in the
    // undo history.
    if (division < 0 || division >= UsableDivisions())
        return;
    CObjectUndoScope group(document, kUndoGroupTurntable);
    PushParamUndo();
    // The index is stored as given; DivisionOutline returns null for one the part does not have.
    endStyles[division] = style;
}

void CKZRRailTurntable::PushParamUndo()
{
    // The whole table is recorded though one entry changes at a time. divisionCount is left out
    // because no edit here alters it.
    KZRDataUndoInfo_TURN_PARAM info{};
    std::copy(std::begin(endStyles), std::end(endStyles), std::begin(info.endStyles));
    PushSnapshot(info);
}

void CKZRRailTurntable::PushUndo()
{
    PushParamUndo();
    CKZRRail::PushUndo();
}

bool CKZRRailTurntable::ApplyUndo(const UndoRecord& record)
{
    if (CKZRRail::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_TURN_PARAM info;
    // `info` has no values until Get succeeds, so the copy must stay behind this test.
    if (!record.Get(info))
        return false;
    std::copy(std::begin(info.endStyles), std::end(info.endStyles), std::begin(endStyles));
    return true;
}

// [SECTION] Track walk

bool CKZRRailTurntable::TurntableJointUsable(int joint) const
{
    // While the bridge is turning, no joint can be used, whatever the route says.
    if (turnDirection != 0 || joint < 0)
        return false;
    const float step = part ? part->stopAngle : 0.0f;
    // A part without a stop angle has no stops to fold.
    const int stops = step > 0.0f && std::isfinite(step) ? static_cast<int>(360.0f / step) : 0;
    // Stops half a turn apart put the bridge on the same line, so the second half of the circle is
    // folded onto the first. With a stop angle of 15 there are 24 stops and half is 12: route 14
    // becomes stop 2. With no stops half is 0 and the route is compared as it stands.
    const int half = stops / 2;
    int stop = routeSetting;
    if (half > 0 && stop >= half)
        stop -= half;
    // Joints are numbered in pairs, two to a stop: stop 2 serves joints 4 and 5, and the rest are
    // closed to the track walk.
    return joint / 2 == stop;
}
