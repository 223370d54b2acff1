#pragma once
// Land strokes: the pointer positions of one press-drag-release of the land
// tool with the operation, its settings and a private copy of the brush.
// The land's stroke list turns the recorded points into evenly spaced
// applications of the operation, once per editor frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/app/land_brush.h"

class CLand;

// The land operations a stroke applies.
enum LandOperation : std::int32_t {
    kLandRaiseLower = 0,
    kLandSmooth = 1,
    kLandFlatten = 2,
    kLandPaintPattern = 10,
    kLandPaintLayer = 11,
    kLandCutHole = 12,
};

struct BrushStrokePoint {
    std::int32_t ordinal = 0; // 1 for the stroke's first point
    double x = 0.0;
    double z = 0.0;
    float pressure = 0.0f;
    double time = 0.0; // seconds
};

class CBrushStroke {
public:
    explicit CBrushStroke(CLand* land) : m_land(land) {}

    // Records a pointer position. While the pointer has not left the first
    // point, positions equal to it within 0.5 s are not recorded.
    void AddPoint(double x, double z, float pressure);
    // Applies the points recorded since the last call; true when anything
    // was applied. A finished stroke is done after this.
    bool Apply();

    std::int32_t number = 0;
    std::int32_t operation = kLandRaiseLower;
    double startTime = 0.0;
    std::int32_t lastApplied = -1;
    double stepFraction = 0.3;
    bool finished = false;
    bool done = false;
    bool moved = false;
    double firstX = 0.0;
    double firstZ = 0.0;
    // A private copy of the preset the stroke was started with.
    std::unique_ptr<CLandBrush> brush;
    std::vector<BrushStrokePoint> points;
    // Limits of the height operations (copied at the start).
    bool roughOn = false;
    float roughLevel = 0.0f;
    bool upperOn = false;
    float upper = 0.0f;
    bool lowerOn = false;
    float lower = 0.0f;
    float strength = 0.0f;
    float level = 0.0f;
    std::int32_t layer = 0;
    std::int32_t pattern = 0;
    std::int32_t patternMode = 0;
    bool multilayer = false;
    bool erase = false;

private:
    void ApplyAt(double x, double z, float pressure);

    CLand* m_land;
};

class CBrushStrokeList {
public:
    CBrushStrokeList() { m_strokes.reserve(96); }

    void SetLand(CLand* land) { m_land = land; }
    // A new stroke starting at the position; with continue, from the end
    // of the previous stroke first. A stroke still open (its release never
    // came) is finished first. The caller sets the operation and brush.
    CBrushStroke* NewStroke(double x, double z, float pressure, bool continueStroke);
    void AddPointToLast(double x, double z, float pressure);
    void EndStroke(double x, double z, float pressure);
    // Finishes the newest stroke where its points end (capture lost).
    void FinishOpenStroke();
    // Applies every stroke not done; drops them all once all are done.
    // True when the list was not empty.
    bool Process();
    void Clear();

    std::size_t GetCount() const { return m_strokes.size(); }
    CBrushStroke* GetLast() const { return m_strokes.empty() ? nullptr : m_strokes.back().get(); }
    bool HasLastEndPoint() const { return m_hasLastEnd; }

private:
    CLand* m_land = nullptr;
    std::vector<std::unique_ptr<CBrushStroke>> m_strokes;
    std::int32_t m_counter = 0;
    double m_stepFraction = 0.3;
    bool m_hasLastEnd = false;
    double m_lastEndX = 0.0;
    double m_lastEndZ = 0.0;
};
