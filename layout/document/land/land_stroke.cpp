// Land strokes: recording pointer points, stepping along them with the
// brush, the point throttle and how each land tool mode starts its stroke.
#include "layout/document/land/land_stroke.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "layout/document/land/land.h"

namespace {

// Takes the limits from the stroke's own copy, filled in NewStroke, so a change of the brush
// settings in the middle of a stroke does not alter it.
LandStrokeLimits LimitsOf(const CBrushStroke& stroke)
{
    LandStrokeLimits limits;
    limits.roughOn = stroke.roughOn;
    limits.roughLevel = stroke.roughLevel;
    limits.upperOn = stroke.upperOn;
    limits.upper = stroke.upper;
    limits.lowerOn = stroke.lowerOn;
    limits.lower = stroke.lower;
    return limits;
}

} // namespace

// [SECTION] One stroke

void CBrushStroke::AddPoint(double x, double z, float pressure)
{
    // The time comes from the land's replaceable clock, the same one ThrottlePoint reads.
    const double now = m_land->GetSources().seconds();
    if (points.empty()) {
        startTime = now;
        firstX = x;
        firstZ = z;
        moved = false;
    } else if (!moved) {
        // A press that has not moved yet records nothing more at its first
        // point for half a second.
        if (now - startTime <= 0.5 && x == firstX && z == firstZ)
            return;
        // Set by the first point that is elsewhere or late enough, after which repeats at one spot
        // are recorded too. With a press at (100, 100), a repeat after 0.3 s is dropped and one
        // after 0.6 s is kept, so holding the pointer still goes on working the land.
        moved = true;
    }
    BrushStrokePoint point;
    // Ordinals start at 1; Apply recognises the stroke's first point by that value.
    point.ordinal = static_cast<std::int32_t>(points.size()) + 1;
    point.x = x;
    point.z = z;
    point.pressure = pressure;
    point.time = now;
    points.push_back(point);
}

void CBrushStroke::ApplyAt(double x, double z, float pressure)
{
    const LandStrokeLimits limits = LimitsOf(*this);
    const CLandBrush& brush = *this->brush;
    const float s = pressure * strength;
    switch (operation) {
    case kLandRaiseLower:
        m_land->RaiseLower(limits, brush, x, z, s);
        break;
    case kLandSmooth:
        m_land->Smooth(limits, brush, x, z, s);
        break;
    case kLandFlatten:
        m_land->Flatten(limits, brush, x, z, s, level);
        break;
    case kLandPaintPattern:
        m_land->PaintPattern(layer, brush, x, z, s, pattern, patternMode, multilayer);
        break;
    case kLandPaintLayer:
        m_land->PaintLayerWeight(layer, brush, x, z, s, erase);
        break;
    case kLandCutHole:
        m_land->CutHole(brush, x, z);
        break;
    default:
        break;
    }
}

// Works through the points added since the last call, so it can run repeatedly while the stroke is
// still being drawn. lastApplied is the index of the last point handled, -1 before the first.
// Returns whether a point was handled in this call.
bool CBrushStroke::Apply()
{
    const auto count = static_cast<std::int32_t>(points.size());
    bool applied = false;
    if (brush && count > 0 && count != lastApplied) {
        // The brush width in mm, at 20 mm per cell, kept at 1 or more so that a tiny brush cannot
        // make the step length vanish.
        const double brushSpan = std::max(1.0, brush->GetWidth() * 20.0);
        for (std::int32_t i = lastApplied + 1; i < count; ++i) {
            // Must be read before lastApplied moves on to i. For the first point the index is
            // clamped to 0, so the point is its own predecessor: the length is 0 and it gets
            // exactly one step.
            const BrushStrokePoint previous = points[static_cast<std::size_t>(std::max(lastApplied, 0))];
            const BrushStrokePoint& point = points[static_cast<std::size_t>(i)];
            const double dx = point.x - previous.x;
            const double dz = point.z - previous.z;
            const double length = std::sqrt(dx * dx + dz * dz);
            const float dp = point.pressure - previous.pressure;
            lastApplied = i;
            // Even steps of a fraction of the brush along the segment; a
            // pointer jump across the layout is bounded by the grid anyway.
            const double steps = std::trunc(length / (brushSpan * stepFraction)) + 1.0;
            // Example: a brush 5 cells wide spans 100 mm; with a step fraction of 0.25 a 110 mm
            // segment gives trunc(4.4) + 1 = 5 steps of 22 mm. An infinite or NaN count, as from a
            // step fraction of 0, becomes one step, and the cap keeps the conversion to int in
            // range.
            const int n = std::isfinite(steps) ? static_cast<int>(std::min(steps, 1.0e6)) : 1;
            // The snapshot is taken when the first point is applied, not when the pointer is
            // pressed, so it includes the strokes applied before this one. The comparison relies
            // on the height operations having the lowest operation values.
            if (point.ordinal == 1) {
                if (operation <= kLandFlatten)
                    m_land->SnapshotHeights();
                else
                    m_land->SnapshotLayer(operation == kLandCutHole ? 0 : layer);
            }
            double x = previous.x;
            double z = previous.z;
            float p = previous.pressure;
            // Steps from the start of the segment and stops one step short of its end, because the
            // next segment begins there. Pressure is interpolated along with the position.
            for (int k = 0; k < n; ++k) {
                ApplyAt(x, z, p);
                x += dx / n;
                z += dz / n;
                p += dp / static_cast<float>(n);
            }
            applied = true;
        }
    }
    // Also reached without a brush or new points, so a finished stroke cannot keep the list from
    // emptying.
    if (finished)
        done = true;
    return applied;
}

// [SECTION] The stroke list

CBrushStroke* CBrushStrokeList::NewStroke(double x, double z, float pressure, bool continueStroke)
{
    if (!m_land)
        return nullptr;
    // A stroke whose release never came (the pointer capture was lost) is
    // finished here, so it is applied and dropped instead of kept forever.
    FinishOpenStroke();
    auto stroke = std::make_unique<CBrushStroke>(m_land);
    stroke->stepFraction = m_stepFraction;
    stroke->number = ++m_counter;
    stroke->lastApplied = -1;
    stroke->startTime = m_land->GetSources().seconds();
    const CAppSettings& settings = CAppBase::Get()->Settings();
    stroke->roughOn = settings.brushRoughOn;
    stroke->roughLevel = settings.brushRoughLevel;
    stroke->upperOn = settings.brushHighOn;
    stroke->upper = settings.brushHighLevel;
    stroke->lowerOn = settings.brushLowOn;
    stroke->lower = settings.brushLowLevel;
    // Starting at the previous stroke's end makes the first segment a straight line from there to
    // the new press, at the new pressure throughout.
    if (continueStroke && m_hasLastEnd)
        stroke->AddPoint(m_lastEndX, m_lastEndZ, pressure);
    stroke->AddPoint(x, z, pressure);
    m_strokes.push_back(std::move(stroke));
    return m_strokes.back().get();
}

void CBrushStrokeList::AddPointToLast(double x, double z, float pressure)
{
    if (CBrushStroke* stroke = GetLast(); stroke && !stroke->finished)
        stroke->AddPoint(x, z, pressure);
}

// Only a stroke ended here sets the position a continued stroke starts from. A second release
// finds the stroke finished and changes nothing.
void CBrushStrokeList::EndStroke(double x, double z, float pressure)
{
    CBrushStroke* stroke = GetLast();
    if (!stroke || stroke->finished)
        return;
    stroke->AddPoint(x, z, pressure);
    stroke->finished = true;
    m_hasLastEnd = true;
    m_lastEndX = x;
    m_lastEndZ = z;
}

// Adds no point and leaves the remembered end position as it was.
void CBrushStrokeList::FinishOpenStroke()
{
    if (CBrushStroke* stroke = GetLast(); stroke && !stroke->finished)
        stroke->finished = true;
}

// Applies strokes in the order they were started. The list is emptied only when every stroke is
// done, so an open stroke stays and receives further points; the result is true even if this call
// had nothing new to apply.
bool CBrushStrokeList::Process()
{
    if (m_strokes.empty())
        return false;
    bool allDone = true;
    for (const auto& stroke : m_strokes) {
        if (!stroke->done)
            stroke->Apply();
        allDone = allDone && stroke->done;
    }
    if (allDone)
        m_strokes.clear();
    return true;
}

// Drops pending strokes without applying them; the remembered end position stays.
void CBrushStrokeList::Clear()
{
    m_strokes.clear();
}

// [SECTION] The land tool's strokes

namespace {
// Shared start of all tools. The points are recorded before the operation and brush are set, which
// works because recording does not use them.
CBrushStroke* StartStroke(CLand& land, const CLandBrush& brush, double x, double z, float pressure, bool continueStroke,
                          std::int32_t operation)
{
    land.ResetThrottle();
    CBrushStroke* stroke = land.Strokes().NewStroke(x, z, pressure, continueStroke);
    if (!stroke)
        return nullptr;
    stroke->operation = operation;
    // The stroke owns a copy of the brush, so it does not depend on the caller's brush when it is
    // applied later.
    stroke->brush = std::make_unique<CLandBrush>(brush);
    return stroke;
}
} // namespace

void CLand::BeginRaise(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandRaiseLower))
        stroke->strength = CAppBase::Get()->Settings().brushHighPower;
}

void CLand::BeginLower(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    // Lowering is the raise operation with a negated strength.
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandRaiseLower))
        stroke->strength = -CAppBase::Get()->Settings().brushRoughPower;
}

void CLand::BeginSmooth(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandSmooth))
        stroke->strength = CAppBase::Get()->Settings().brushSmoothPower;
}

void CLand::BeginFlatten(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandFlatten)) {
        stroke->strength = CAppBase::Get()->Settings().brushFlatPower;
        // The level is fixed at the start, so the whole stroke flattens toward one height.
        stroke->level = CAppBase::Get()->Settings().brushFlatLevel;
    }
}

void CLand::BeginPaintPattern(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandPaintPattern)) {
        const CAppSettings& settings = CAppBase::Get()->Settings();
        stroke->layer = CAppBase::Get()->GetBrushLayer();
        stroke->strength = settings.brushTexPower;
        stroke->pattern = m_currentPattern;
        stroke->patternMode = settings.brushTexRandMode;
        // Compatibility mode paints layer 0 only; the others are derived.
        stroke->multilayer = settings.brushMultiLayer && !m_compatMode;
    }
}

void CLand::BeginPaintLayer(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandPaintLayer)) {
        const CAppSettings& settings = CAppBase::Get()->Settings();
        stroke->layer = CAppBase::Get()->GetBrushLayer();
        stroke->strength = settings.brushAlphaPower;
        stroke->erase = settings.brushAlphaErase;
    }
}

void CLand::BeginCutHole(const CLandBrush& brush, double x, double z, float pressure, bool continueStroke)
{
    if (CBrushStroke* stroke = StartStroke(*this, brush, x, z, pressure, continueStroke, kLandCutHole))
        stroke->layer = 0;
}

void CLand::AddStrokePoint(double x, double z, float pressure)
{
    if (ThrottlePoint(x, z))
        m_strokes.AddPointToLast(x, z, pressure);
}

// Bypasses the throttle, so a release soon after the last accepted point still reaches the stroke.
void CLand::EndStrokeAt(double x, double z, float pressure)
{
    m_strokes.EndStroke(x, z, pressure);
}

void CLand::EndStrokeOnCaptureLost()
{
    m_strokes.FinishOpenStroke();
}

// Accepts a point only when more than the interval has passed since the last accepted one: by
// default 1/20 s for a new position and 1/8 s for the same one. A rejected point leaves the state
// untouched, so the wait is not extended.
bool CLand::ThrottlePoint(double x, double z)
{
    const double now = m_sources.seconds();
    const bool same = x == m_lastPointX && z == m_lastPointZ;
    const double interval = same ? m_stationaryInterval : m_movingInterval;
    if (!(now - m_lastPointTime > interval))
        return false;
    m_lastPointX = x;
    m_lastPointZ = z;
    m_lastPointTime = now;
    return true;
}

// Derives the intervals from the rates; a rate of 0 or less gives interval 0, which lets through
// any point with a later time than the last.
void CLand::ResetThrottle()
{
    m_movingInterval = m_movingRate > 0 ? 1.0 / m_movingRate : 0.0;
    m_stationaryInterval = m_stationaryRate > 0 ? 1.0 / m_stationaryRate : 0.0;
    m_lastPointX = 0.0;
    m_lastPointZ = 0.0;
    m_lastPointTime = 0.0;
}
