// CKZRData in the three 2D outputs: the editor's plan view (into the frame's
// line batch), the printout and the SVG export; its plan bounds, the hit
// tests the object grid asks, and the per-object states of the rubber band.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/wformat.h"
#include "core/image/plan_line_batch.h"
#include "core/text/xml_writer.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"
#include "platform/paint/bitmap.h"

namespace {

// Compared with the squared distance, so no root is taken. An outline that reaches further than
// this from the object's position is picked only inside the circle.
constexpr double kHitRadiusSq = 1638400.0; // 1280 mm squared

const CAppSettings& Settings()
{
    if (const CAppBase* app = CAppBase::Get())
        return app->Settings();
    // Without an application object the settings are loaded once, on the first call, and the same
    // copy serves every later call.
    static const CAppSettings fallback = [] {
        CAppSettings settings;
        LoadAppSettings(settings);
        return settings;
    }();
    return fallback;
}

Line2DColour ToColour(const float rgba[4])
{
    return Line2DColour{rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Turns every vertex instead of the corners of an unturned box, so the result fits tightly. The
// length scale acts before the turn and so follows the outline's own axis: vertex (100, 0) with
// scale 2 and 90 degrees lands at about (0, 200).
Line2DRect RotatedBounds(const CLine2DMesh& lines, float angleDegrees, float xScale)
{
    const float radians = angleDegrees * kDegreesToRadians;
    const float s = std::sin(radians), c = std::cos(radians);
    // Starts inside out so that the first vertex sets all four sides. A mesh without lines returns
    // it unchanged, with each minimum above its maximum.
    Line2DRect result{99999.0f, 99999.0f, -99999.0f, -99999.0f};
    const Line2DVertex* v = lines.GetVertices();
    for (int i = 0; i < lines.GetLineCount() * 2; ++i) {
        const float x = v[i].x * xScale * c - v[i].y * s;
        const float z = v[i].x * xScale * s + v[i].y * c;
        result.minX = std::min(result.minX, x);
        result.minY = std::min(result.minY, z);
        result.maxX = std::max(result.maxX, x);
        result.maxY = std::max(result.maxY, z);
    }
    return result;
}

// Ranges that only touch count as meeting: 0 to 10 meets 10 to 20.
bool RangesMeet(double min, double max, double bandMin, double bandMax)
{
    return max >= bandMin && min <= bandMax;
}

// The label angle: never upside down, 0 with the "dl_rot" setting.
float LabelAngle(float rotation, bool noRotate)
{
    if (noRotate)
        return 0.0f;
    // Only angles strictly between 90 and 270 are flipped: 135 becomes -45, while 90 and 270 stay
    // as they are.
    return rotation > 90.0f && rotation < 270.0f ? rotation - 180.0f : rotation;
}

bool PartNameShown(std::int32_t typeCode, const CAppSettings& s)
{
    switch (typeCode) {
    case kTypeData:
    case kTypeStructureBillboard:
    case kTypeStructureCar:
    case kTypeStructurePier:
        return s.dispNameStruct;
    case kTypeRail:
    case kTypeRailFlexible:
    case kTypeRailPoint:
    case kTypeRailTurntable:
    case kTypeRailVariable:
        return s.dispNameRail;
    case kTypeRailSignal:
        return s.dispNameSignal;
    case kTypeStructureCrossing:
        return s.dispNameCross;
    case kTypeSysTrain:
        return s.dispNameTrain;
    // Any type code not listed above, a newly added one included, follows the system switch.
    default:
        return s.dispNameSystem;
    }
}

} // namespace

// [SECTION] Marker lines

int CKZRData::MarkerLineCapacity() const
{
    if (!part)
        return 0;
    // A square (4 lines) and a height-mismatch X (2) per joint, a square per
    // attachment point, the origin cross (2); a curve part's two handle lines
    // and four handle squares.
    const int handles = part->flexibleMarker != 0 ? 18 : 0;
    // Has to cover everything FillMarkerLines may add, so a new marker there needs its lines
    // counted here. A curve part with two joints and three attachment points gets 12 + 12 + 2 + 18
    // = 44 lines.
    return 6 * std::max(part->jointCount, 0) + 4 * static_cast<int>(part->catenaryPoints.size()) + 2 + handles;
}

// The capacity is taken from the part at this moment. DrawPlanView calls this only while there is
// no mesh, so after a change of part the old capacity stays until this runs again.
void CKZRData::CreateMarkerLines()
{
    markerLines.reset();
    if (part)
        markerLines = CreateLine2DMesh(device, MarkerLineCapacity());
}

// A curve answers with its own outline even when that is null and never falls back to the part's,
// so callers must test the result. The mesh stays owned by the object or the part.
const CLine2DMesh* CKZRData::GetPlanOutline() const
{
    if (isCurve)
        return curveOutline.get();
    return part ? part->outline.get() : nullptr;
}

// [SECTION] Bounds and hit tests

void CKZRData::UpdateBounds()
{
    if (!part)
        return;
    // The bounds must be placed before the grid is told, because Refresh takes the object's reach
    // as it is at that moment.
    PlaceBounds();
    if (CObjectGrid* grid = Grid())
        grid->Refresh(this);
}

// Sets the bounds without telling the grid. They are kept relative to the position, so a plain
// move leaves them valid, but a new rotation or length scale needs a new call. An object that is
// not a curve must have a part here; UpdateBounds checks that before calling.
void CKZRData::PlaceBounds()
{
    if (HasUsableCurve()) {
        UpdateCurveBounds();
        return;
    }
    // A curve with neither a usable curve nor an outline keeps the bounds it had.
    if (isCurve && !curveOutline)
        return;
    const Line2DRect r = isCurve ? RotatedBounds(*curveOutline, rotation, lengthScale)
                                 : part->GetRotatedBounds(rotation, lengthScale);
    // The y of the 2D outline is z in the plan.
    boundsMinX = r.minX;
    boundsMinZ = r.minY;
    boundsMaxX = r.maxX;
    boundsMaxZ = r.maxY;
}

// The corners may come in any order. The rectangle is moved into coordinates around the object
// while the turn and length scale are handed to the outline test: corners (300, 50) and (100, 250)
// with the object at (100, 50) give the rectangle 0, 0 to 200, 200. Differences are taken in
// double before narrowing to float, which keeps precision far from the origin.
bool CKZRData::HitTestArea(const Vec3d& a, const Vec3d& b)
{
    if (!part)
        return false;
    const Line2DRect rect{
        static_cast<float>(std::min(a.x, b.x) - position.x), static_cast<float>(std::min(a.z, b.z) - position.z),
        static_cast<float>(std::max(a.x, b.x) - position.x), static_cast<float>(std::max(a.z, b.z) - position.z)};
    const float radians = rotation * kDegreesToRadians;
    if (isCurve)
        return curveOutline && curveOutline->IntersectsRect(rect, radians, lengthScale);
    return part->HitTestRect(rect, radians, lengthScale);
}

bool CKZRData::HitTestPoint(const Vec3d& p)
{
    const double dx = p.x - position.x;
    const double dz = p.z - position.z;
    // The cheapest test comes first. An offset of 1000 by 800 gives 1640000 and fails; a point
    // exactly on the circle still passes.
    if (dx * dx + dz * dz > kHitRadiusSq)
        return false;
    if (!part)
        return false;
    const Line2DPoint local{static_cast<float>(dx), static_cast<float>(dz)};
    const float radians = rotation * kDegreesToRadians;
    if (isCurve)
        return curveOutline && curveOutline->ContainsPoint(local, radians, lengthScale);
    // Only parts are filtered by the stored bounds; curves have already returned. Bounds left over
    // from an earlier rotation would reject points that lie on the outline, so UpdateBounds must
    // follow such a change.
    if (dx < boundsMinX || dx > boundsMaxX || dz < boundsMinZ || dz > boundsMaxZ)
        return false;
    return part->HitTestPoint(local, radians, lengthScale);
}

// [SECTION] Plan view

void CKZRData::SetPlanTransform(PlanDrawContext& view, const ObjectTreeState& state) const
{
    CPlanLineBatch& lines = *view.lines;
    lines.ResetTransform();
    // A working copy, so that tint and state colours never reach the object's own colour.
    float c[4] = {colour[0], colour[1], colour[2], colour[3]};
    // Unequal heights are required because their difference is the divisor below. With low 0 and
    // high 200, an object at height 50 gets t = 0.25: three quarters of its own colour and one
    // quarter of the tint. Alpha is not blended.
    if (view.heightTint && view.tintHighHeight != view.tintLowHeight) {
        const float t = std::clamp(
            static_cast<float>((position.y - view.tintLowHeight) / (view.tintHighHeight - view.tintLowHeight)), 0.0f,
            1.0f);
        for (int i = 0; i < 3; ++i)
            c[i] = std::min(c[i] * (1.0f - t) + view.tintColour[i] * t, 1.0f);
    }
    // Locked wins over selected, and either one replaces the tinted colour completely, alpha
    // included.
    if (state.locked)
        std::copy(PlanColour::kLocked, PlanColour::kLocked + 4, c);
    else if (state.selected) {
        const float* s = view.hasSelectionColour ? view.selectionColour : PlanColour::kSelected;
        std::copy(s, s + 4, c);
    }
    lines.SetColour(c);
    lines.SetTranslation(static_cast<float>((position.x - view.viewX) * view.zoom),
                         static_cast<float>((position.z - view.viewZ) * view.zoom));
    lines.SetRotation(rotation * kDegreesToRadians);
    // The length scale stretches only the outline's own x axis; zoom applies to both.
    lines.SetScale(view.zoom * lengthScale, view.zoom);
    lines.SetStretch(fitLength, fitOffsetX, fitOffsetZ);
    int layerIndex = 0, depth = 0;
    if (document && treeNode)
        document->GetTreeDrawOrder(treeNode, layerIndex, depth);
    // Layer 2 at depth 5 gives 205 / 10000 = 0.0205. Layers stay apart only while the depth is
    // below 100, since layer 2 at depth 100 equals layer 3 at depth 0.
    lines.SetDepth(static_cast<float>(layerIndex * 100 + depth) / 10000.0f);
}

void CKZRData::DrawPlanView(PlanDrawContext& view)
{
    if (!treeNode || !part || !view.lines)
        return;
    const ObjectTreeState state = GetTreeState();
    if (state.hidden)
        return;
    // A dragged object is tested against the view at the place it is dragged to, not where it
    // still stands.
    const Vec3d& ref = dragging ? dragPosition : position;
    // The view is widened by its own size on each side: with viewX 1000 and viewWidth 500,
    // anything that touches 500 to 2000 is drawn.
    if (!RangesMeet(ref.x + boundsMinX, ref.x + boundsMaxX, view.viewX - view.viewWidth,
                    view.viewX + 2 * view.viewWidth) ||
        !RangesMeet(ref.z + boundsMinZ, ref.z + boundsMaxZ, view.viewZ - view.viewHeight,
                    view.viewZ + 2 * view.viewHeight))
        return;
    CPlanLineBatch& lines = *view.lines;
    const CLine2DMesh* outline = GetPlanOutline();
    SetPlanTransform(view, state);
    // A dragged object is drawn twice, dimmed at its old place and then at the drag place. The
    // second pass replaces only colour, translation and rotation; scale, stretch and depth remain
    // from SetPlanTransform. Markers are left out during the drag.
    if (dragging) {
        float dim[4] = {std::min(view.dragColour[0] * 0.5f, 1.0f), std::min(view.dragColour[1] * 0.5f, 1.0f),
                        std::min(view.dragColour[2] * 0.5f, 1.0f), view.dragColour[3]};
        lines.SetColour(dim);
        if (outline)
            lines.AddLines(*outline);
        lines.SetColour(PlanColour::kDragImage);
        lines.SetTranslation(static_cast<float>((dragPosition.x - view.viewX) * view.zoom),
                             static_cast<float>((dragPosition.z - view.viewZ) * view.zoom));
        lines.SetRotation(dragRotation * kDegreesToRadians);
        if (outline)
            lines.AddLines(*outline);
        return;
    }
    if (outline)
        lines.AddLines(*outline);
    if (!markerLines)
        CreateMarkerLines();
    if (!markerLines)
        return;
    // Markers: layout units around the object's place, not turned, not
    // stretched, in their own colours.
    lines.SetScale(view.zoom, view.zoom);
    lines.SetRotation(0.0f);
    lines.SetStretch(0.0f, 0.0f, 0.0f);
    lines.ClearColourAlpha();
    // Refilled on every draw, since links, joint heights, selection and focus can change between
    // frames. The lines have to be filled and committed before the batch takes them.
    FillMarkerLines();
    markerLines->Commit();
    lines.AddLines(*markerLines);
}

// Needs markerLines to exist. Joint and attachment positions are plan positions that already
// include the object's turn, so only the object's position is subtracted and the caller draws them
// with rotation 0.
void CKZRData::FillMarkerLines()
{
    CLine2DMesh& m = *markerLines;
    m.Clear();
    const CAppSettings& settings = Settings();
    for (const KasenPoint& point : kasenPoints) {
        const Line2DColour c = ToColour(settings.kasenJointColor[point.kind == 0 ? 0 : 1].data());
        const float x = static_cast<float>(point.position.x - position.x);
        const float z = static_cast<float>(point.position.z - position.z);
        m.AddRect({x - 5.0f, z - 5.0f}, {x + 5.0f, z + 5.0f}, c, c);
    }
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const JointRecord& joint = joints[k];
        const float x = static_cast<float>(joint.position.x - position.x);
        const float z = static_cast<float>(joint.position.z - position.z);
        const bool linked = joint.linkedId != 0;
        // The stretched colour is only for the second joint, and only when it is linked; a free
        // joint shows as free even if fitLength is set.
        const float* rgba = !linked                        ? PlanColour::kFreeJoint
                            : (k == 1 && fitLength > 0.0f) ? PlanColour::kStretchedJoint
                                                           : PlanColour::kLinkedJoint;
        const Line2DColour c = ToColour(rgba);
        m.AddRect({x - 2.0f, z - 2.0f}, {x + 2.0f, z + 2.0f}, c, c);
        const CKZRData* partner = joint.linkedObject;
        // The partner's joint index is checked before use. A link with an id but no object, or
        // with an index outside the partner's joints, gets no height test.
        if (linked && partner && joint.linkedJoint >= 0 && joint.linkedJoint < partner->jointCount) {
            const double dy = partner->joints[joint.linkedJoint].position.y - joint.position.y;
            // Heights of 120 and 120.005 count as equal; 120 and 120.02 get the X.
            if (std::fabs(dy) > 0.01) {
                const Line2DColour red = ToColour(PlanColour::kHeightMismatch);
                m.AddLine({x - 8.0f, z - 8.0f}, {x + 8.0f, z + 8.0f}, red, red);
                m.AddLine({x - 8.0f, z + 8.0f}, {x + 8.0f, z - 8.0f}, red, red);
            }
        }
    }
    m.AddCross({0.0f, 0.0f}, 18.0f, ToColour(PlanColour::kOrigin));
    // A curve shows its handles while it is selected and the current node.
    if (isCurve && document && treeNode && document->GetFocusNode() == treeNode && GetTreeState().selected)
        AddCurveHandleMarkers(m);
}

void CKZRData::DrawPlanLabel(PlanDrawContext& view)
{
    if (view.zoom <= 0.5f || !part || !view.font || !treeNode)
        return;
    const ObjectTreeState state = GetTreeState();
    if (state.hidden)
        return;
    const CAppSettings& settings = Settings();
    if (!PartNameShown(typeCode, settings))
        return;
    const float angle = LabelAngle(rotation, settings.dataLabelNoRotate);
    // Places the label beside the object, at right angles to the text: 36 plan units that grow
    // with zoom plus 16 that do not. At zoom 1, d is -52; angle 0 moves the anchor by -52 in y,
    // angle 90 by +52 in x.
    const double d = -36.0 * view.zoom - 16.0;
    const double radians = angle * kDegreesToRadians;
    const float anchorX = static_cast<float>((position.x - view.viewX) * view.zoom - d * std::sin(radians));
    const float anchorY = static_cast<float>((position.z - view.viewZ) * view.zoom + d * std::cos(radians));
    const bool focus = document && state.selected && document->GetFocusNode() == treeNode;
    // The font is shared through the view, so its colour is saved here and put back at the end.
    float previous[4];
    view.font->GetColour(previous);
    view.font->SetColour(settings.dataLabelColorName.data());
    std::u16string text;
    if (focus) {
        // Without a product the second line is empty. The reference keeps the chosen text alive
        // until the end of this block.
        const std::u16string& product = part->product ? part->product->GetName().GetWide() : std::u16string();
        text = FormatW(u"[%d]%s\n%s", static_cast<int>(id), part->name.GetWide().c_str(), product.c_str());
    } else {
        text = FormatW(u"[%d]%s\n%s", static_cast<int>(id), part->secondName.GetWide().c_str(), u"");
    }
    view.font->DrawText(anchorX, anchorY, angle, text);
    if (focus) {
        view.font->SetColour(settings.dataLabelColorAct.data());
        const std::u16string place = part->slopedFlag
                                         ? FormatW(u"X-Z : %7.2lf, %7.2lf\nY : %7.2lf, %7.2lf (dy=%7.2lf)\nDEG : %3.2f",
                                                   position.x, position.z, position.y, secondHeight(),
                                                   secondHeight() - position.y, static_cast<double>(rotation))
                                         : FormatW(u"X-Z : %7.2lf, %7.2lf\nY : %7.2lf\nROTATE : %3.2f", position.x,
                                                   position.z, position.y, static_cast<double>(rotation));
        // The coordinates are never turned, whatever the angle of the name above them.
        view.font->DrawText(anchorX, anchorY + 100.0f, 0.0f, place);
    }
    view.font->SetColour(previous);
}

// [SECTION] Printing and SVG

void CKZRData::DrawPlan(void* graphics, PrintContext& settings)
{
    const CLine2DMesh* outline = GetPlanOutline();
    if (!part || !graphics)
        return;
    const float* rgba = settings.monochrome ? PlanColour::kMonochrome : colour;
    const float point[2] = {static_cast<float>((position.x - settings.originX) * settings.scale),
                            static_cast<float>((position.z - settings.originZ) * settings.scale)};
    if (outline) {
        // The fit stretch is for parts only; a curve is passed zeros.
        const bool stretch = !isCurve;
        outline->DrawToGraphics(*static_cast<platform::Graphics*>(graphics), point, rotation,
                                settings.scale * lengthScale, settings.scale, rgba, stretch ? fitLength : 0.0f,
                                stretch ? fitOffsetX : 0.0f, stretch ? fitOffsetZ : 0.0f, settings.penWidth);
    }
    const std::u16string& secondName = part->secondName.GetWide();
    // The second name decides whether there is a label at all: when it is empty, nothing is listed
    // even if long names are asked for. Labels are gathered in the list here, not drawn.
    if (!settings.labels || secondName.empty() || !settings.labelList)
        return;
    const std::u16string& name = settings.longNames ? part->name.GetWide() : secondName;
    PrintLabel label;
    label.x = point[0];
    label.y = point[1] - 24.0f * settings.scale;
    label.angle = LabelAngle(rotation, Settings().dataLabelNoRotate);
    label.text = settings.ids ? FormatW(u"[%d] %s", static_cast<int>(id), name.c_str()) : name;
    settings.labelList->push_back(std::move(label));
}

void CKZRData::WriteSvgOutline(CXmlWriter& writer)
{
    const CLine2DMesh* outline = GetPlanOutline();
    if (!part || !outline)
        return;
    // The plan is flat, so the height is written as 0.
    const double origin[3] = {position.x, 0.0, position.z};
    if (isCurve)
        outline->WriteSvg(writer, origin, rotation, lengthScale, 0.0, 0.0, 0.0);
    else
        outline->WriteSvg(writer, origin, rotation, lengthScale, fitLength, fitOffsetX, fitOffsetZ);
}

void CKZRData::WriteSvgLabel(CXmlWriter& writer, const SvgOptions& options)
{
    if (!part)
        return;
    const std::u16string& secondName = part->secondName.GetWide();
    // An empty second name also drops the id and the position text.
    if (secondName.empty())
        return;
    // Track objects are the 0x1xxx classes; a plain structure (type 1) is a
    // structure.
    const bool track = typeCode >= kTypeRail && typeCode < 0x2000;
    // Every object counts as either track or structure, so each one depends on exactly one of the
    // two switches.
    if ((track && !options.showRails) || (!track && !options.showStructures))
        return;
    const std::u16string& name = options.longNames ? part->name.GetWide() : secondName;
    if (options.showIds) {
        // "[id] name", built in one text kept for the whole export.
        thread_local std::u16string text;
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(id)).ptr;
        text.assign(1, u'[');
        // The digits are plain ASCII, so widening them one by one to 16-bit characters is correct.
        text.append(digits, end);
        text += u"] ";
        text += name;
        writer.SvgText(std::u16string_view(text), position.x, position.z - 30.0, 0.0f, false);
    } else {
        writer.SvgText(std::u16string_view(name), position.x, position.z - 30.0, 0.0f, false);
    }
    if (options.showPositions) {
        char place[1600];
        const int n = std::snprintf(place, sizeof place, "pos %6.2f,%6.2f,%6.2f rot %3.2f", position.x, position.y,
                                    position.z, static_cast<double>(rotation));
        // snprintf returns the length the full text would need, even when it was cut, so the
        // length is capped at the 1599 characters that can be in the buffer. A negative result
        // means failure and writes nothing.
        if (n > 0)
            writer.SvgText(std::string_view(place, std::min(static_cast<std::size_t>(n), sizeof place - 1)), position.x,
                           position.z - 18.0, 0.0f, false);
    }
}

// [SECTION] Rubber band

void CKZRData::BandBeginPass()
{
    // bandState is 0 for an object the band has not touched, 2 when marked in this pass, and 1
    // when marked in an earlier pass but not yet in this one. What is still 1 at the end of the
    // pass has left the band, and BandRestore puts it back.
    bandMarkedThisPass = 0;
    if (bandState == 2)
        bandState = 1;
}

void CKZRData::BandMark(bool select)
{
    if (!treeNode || !document)
        return;
    const ObjectTreeState state = GetTreeState();
    if (state.locked || state.hidden)
        return;
    // Touching one member of a group marks the whole group, starting from its topmost node.
    if (state.hasParent) {
        if (CObjectTreeNode* top = document->GetTopGroupNode(treeNode)) {
            if (CKZRData* group = document->GetTreeNodeObject(top); group && group != this)
                group->BandMarkTree(select);
        }
    }
    // Usually the group walk has already marked this object and the call changes nothing. It
    // matters when the top group is locked or hidden, because BandMarkTree then returns before
    // reaching the members.
    BandMarkTree(select);
}

void CKZRData::BandMarkTree(bool select)
{
    if (!treeNode || !document)
        return;
    ObjectTreeState state = GetTreeState();
    if (state.locked || state.hidden)
        return;
    // Children are visited before the check for an earlier mark, so a folder passes the band on
    // even if it was marked itself. A locked or hidden child stops the walk for everything below
    // it.
    if (state.folder) {
        for (CObjectTreeNode* child = document->GetFirstChildNode(treeNode); child;
             child = document->GetNextSiblingNode(child)) {
            if (CKZRData* object = document->GetTreeNodeObject(child))
                object->BandMarkTree(select);
        }
    }
    if (bandMarkedThisPass)
        return;
    // Saved only on the first touch. In state 1 the flag already holds the band's value, and
    // saving it again would lose the selection from before the band.
    if (bandState == 0)
        bandSavedSelection = state.selected ? 1 : 0;
    state.selected = select;
    document->SetTreeStateRaw(treeNode, state);
    bandState = 2;
    bandMarkedThisPass = 1;
}

void CKZRData::BandRestore()
{
    // An unselected object marked in pass one has state 2 and saved value 0. If the band shrinks
    // away from it, the next pass lowers it to 1, no mark follows, and here it becomes unselected
    // with state 0.
    if (bandState != 1)
        return;
    if (treeNode && document) {
        ObjectTreeState state = GetTreeState();
        if (!state.locked && !state.hidden) {
            state.selected = bandSavedSelection != 0;
            document->SetTreeStateRaw(treeNode, state);
        }
    }
    // Reached for locked or hidden objects too: their flag is left alone, but the band forgets
    // them.
    bandState = 0;
}

void CKZRData::BandCommit()
{
    // Only objects marked in the last pass are committed. State 1 is cleared without its flag
    // being put back, so BandRestore must have run for the last pass before this.
    if (bandState == 2 && treeNode && document) {
        ObjectTreeState state = GetTreeState();
        if (!state.locked && !state.hidden) {
            const bool marked = state.selected;
            // Focus is set only while no node has it, so the first marked object that is not a
            // folder gets it and later ones leave it there.
            if (marked && !state.folder && !document->GetFocusNode())
                document->SetFocusNode(treeNode);
            // The flag goes back to what it was before the band, then takes
            // the band's value through the tree's undoable selection: undo
            // gives every node its own flag back, and a band that deselects
            // ends deselected.
            state.selected = bandSavedSelection != 0;
            document->SetTreeStateRaw(treeNode, state);
            document->SelectTreeNode(treeNode, marked);
        }
    }
    bandState = 0;
    bandMarkedThisPass = 0;
}

void CKZRData::BandReset()
{
    // A dropped band leaves every flag as it was before the band.
    if (bandState != 0 && treeNode && document) {
        ObjectTreeState state = GetTreeState();
        if (!state.locked && !state.hidden) {
            state.selected = bandSavedSelection != 0;
            document->SetTreeStateRaw(treeNode, state);
        }
    }
    bandState = 0;
    bandMarkedThisPass = 0;
}
