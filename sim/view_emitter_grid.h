#pragma once
// CViewEmitterGrid: the emitters of a run, sorted into 500 x 500 cells over
// the layout so that only those near the camera make and draw particles.
// Emitters that move (carried by cars, the weather), spray over a large
// plane or stand outside the layout are kept in one list that is looked at
// every frame instead.
//
// Each frame the world step lets every shown emitter run its commands and
// lights (FrameUpdate); the render asks for the emitters in six rectangles
// from the camera's target back to its eye (Query), which moves their
// particles and builds their sprites farthest first, and draws them in that
// order in the particle passes (DrawNear). Beside each emitter the grid
// keeps its record in the run, found once when it is registered; an
// emitter the run keeps no record of (its document is not running) is
// placed and drawn but makes no particles.
#include <cstdint>
#include <vector>

#include "core/math/geometry.h"

class CKZRSYSEmitter;
struct EmitterRunState;

struct EmitterGridCell {
    std::int32_t column = 0;
    std::int32_t row = 0;
    // A slot is null once its emitter moved to the moving list.
    std::vector<CKZRSYSEmitter*> emitters;
    std::vector<EmitterRunState*> records; // beside `emitters`
    std::uint8_t marked = 0;
};

struct EmitterDistance {
    CKZRSYSEmitter* emitter = nullptr;
    EmitterRunState* record = nullptr;
    double distanceSquared = 0.0;
};

// Draws one emitter's sprites for a particle pass from its record in the
// run (null when the run keeps none) (the viewer's scene installs it;
// without one nothing is drawn).
class CEmitterDrawer {
public:
    virtual void DrawEmitter(CKZRSYSEmitter& emitter, const EmitterRunState* record, int pass) = 0;

protected:
    ~CEmitterDrawer() = default;
};

class CViewEmitterGrid {
public:
    static constexpr std::int32_t kCellSize = 500;
    static constexpr double kQueryRange = 3400.0;
    // A generating plane wider than this in either direction is never culled.
    static constexpr double kLargePlane = 200.0;

    CViewEmitterGrid() = default;

    void Init(std::int32_t width, std::int32_t depth);
    void Register(CKZRSYSEmitter* emitter);
    // Into the moving list for good (once; its cell slot becomes null).
    void SetMoving(CKZRSYSEmitter* emitter);
    void FrameUpdate();
    void Query(const Vec3d& eye, const Vec3d& target, double range = kQueryRange);
    void DrawNear(CEmitterDrawer& drawer, int pass);
    void Clear();

    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    const EmitterGridCell* GetCell(std::int32_t column, std::int32_t row) const;
    const std::vector<CKZRSYSEmitter*>& GetMoving() const { return m_moving; }
    const std::vector<EmitterDistance>& GetNear() const { return m_near; }
    std::int64_t GetRegistrationCount() const { return m_registrations; }
    // Smallest and largest column, then row, of the last query.
    void GetVisibleRange(std::int32_t out[4]) const;

private:
    bool IsMoving(const CKZRSYSEmitter* emitter) const;
    void AppendIfShown(CKZRSYSEmitter* emitter, EmitterRunState* record, const Vec3d& eye);

    std::vector<EmitterGridCell> m_cells;
    std::vector<CKZRSYSEmitter*> m_moving;
    std::vector<EmitterRunState*> m_movingRecords; // beside m_moving
    std::int32_t m_width = 0, m_depth = 0;
    std::int32_t m_columns = 0, m_rows = 0;
    std::int32_t m_minColumn = 0, m_maxColumn = 0, m_minRow = 0, m_maxRow = 0;
    std::vector<EmitterDistance> m_near;
    std::int64_t m_registrations = 0;
};
