#pragma once
// CObjectGrid: the document's 500 mm grid of layout objects, with a list of
// objects that are never filed by position (motion paths, curves, large
// parts) and a list of objects whose cell lies outside the grid. Picking,
// snapping, the plan drawing walk and rubber-band selection ask it for the
// objects near a point or a rectangle instead of walking the object list.
//
// Every list is kept sorted by object id without duplicates, so a result
// never holds an object twice even when several search paths reach it.
//
// Each entry also remembers the object's plan reach (the box its hit tests
// can answer true in, CKZRData::GetGridBounds) and each cell the union of its
// entries' reaches. Queries skip cells and entries whose reach cannot meet
// the point or square; the objects' own tests still decide. The reach is
// refreshed by Insert, Move and Refresh (CKZRData::UpdateBounds calls it).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/track/joint_record.h"

class CKZRData;
class CObjectDocument;
struct PlanDrawContext;

constexpr int kObjectGridCellSize = 500;

struct GridEntry {
    std::uint32_t id = 0;
    CKZRData* object = nullptr; // not owned
    void* spare = nullptr;      // always null
};

// A box in plan coordinates.
struct GridBox {
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

// A query's candidate before it goes into the hit list.
struct GridHit {
    std::uint32_t id = 0;
    CKZRData* object = nullptr;
};

// Result of the point and square queries: sorted by id, no duplicates.
class ObjectHitList {
public:
    // False when the id is already listed.
    bool InsertSorted(CKZRData* object);
    // Entries whose object's tree node is selected.
    int CountSelected() const;
    // Drops entries whose object's tree node is locked or hidden.
    void RemoveHiddenOrLocked();

    void Clear() { m_entries.clear(); }
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t GetCount() const { return m_entries.size(); }
    CKZRData* GetObject(std::size_t index) const { return m_entries[index].object; }
    const std::vector<GridEntry>& Entries() const { return m_entries; }

private:
    friend class GridCell;
    friend class CObjectGrid;
    bool InsertEntry(const GridEntry& entry);
    // Adds the candidates (any order, duplicates allowed) in one pass;
    // scratch is working space. Of equal ids the first candidate stays.
    void InsertMany(GridHit* candidates, std::size_t count, std::vector<GridHit>& scratch);
    std::vector<GridEntry> m_entries;
};

class GridCell {
public:
    std::int32_t column = 0;
    std::int32_t row = 0;

    // False when the id is already in the cell.
    bool InsertSorted(CKZRData* object);
    // Filing a whole list at once: room for count more, the objects in any
    // order, then FinishAppend sorts them by id (of equal ids the first stays,
    // so what the cell held before wins, as with InsertSorted) and takes
    // their reaches. Queries must wait for FinishAppend.
    void ReserveForAppend(std::size_t count);
    void AppendUnsorted(CKZRData& object);
    void FinishAppend();
    // False when the id was not there.
    bool RemoveById(std::uint32_t id);
    // Adds every object of the cell whose HitTestPoint passes.
    void CollectPointHits(const Vec3d& point, ObjectHitList& list);
    void CollectPointHits(const Vec3d& point, std::vector<GridHit>& hits);

    GridEntry* FindEntry(std::uint32_t id);
    const std::vector<GridEntry>& Entries() const { return m_entries; }
    void Clear();

private:
    friend class CObjectGrid;
    static constexpr std::size_t kNotFound = ~std::size_t{0};
    std::size_t IndexOf(std::uint32_t id) const;
    void RefreshReach(std::size_t index);
    // The union box of the entries' reaches and plan boxes; recomputed after
    // removals.
    bool ReachMayContain(double x, double z);
    bool ReachMayMeet(double x0, double z0, double x1, double z1);
    void RecomputeReach();
    // The union box (empty: x0 > x1); wider than the entries need while a
    // recompute is due.
    GridBox ReachBox() const;
    void WidenReach(std::size_t index);
    // The plan box around the entries' joints, for the joint queries.
    bool JointsMayMeet(double x0, double z0, double x1, double z1);
    // CollectPointHits writing from out[count] on (out grows as needed, its
    // size is not the count); returns the new count.
    std::size_t AppendPointHits(const Vec3d& point, std::vector<GridHit>& out, std::size_t count);
    // The entries (with an object) whose reach holds the point, from
    // out[count] on, in no particular order. Returns the new count.
    std::size_t ListPointCandidates(double x, double z, std::vector<GridHit>& out, std::size_t count);
    void BuildPointIndex();
    void MarkPointIndexStale();

    // Side by side with the entries, so that the square query reads only
    // the boxes and the point query only the reaches. Each entry keeps the
    // object's plan reach (the box its hit tests can answer true in) and its
    // plan bounds shifted by its position (the box the square query tests
    // corners of) from when it was last filed or refreshed, so queries decide
    // without touching the object.
    std::vector<GridEntry> m_entries;
    std::vector<GridBox> m_reaches;
    std::vector<GridBox> m_boxes;
    // Each entry's box around its joints (empty: x0 > x1), as the object
    // placed them when it was last filed or refreshed.
    std::vector<GridBox> m_jointBoxes;
    GridBox m_jointReach{1, 1, -1, -1};

    // The point index of a crowded cell, made by the first point query after
    // the cell changed. Entries whose reach is small beside the cell are
    // filed in a grid of buckets by the low corner of their reach, so a
    // point looks only at the few buckets a reach around it can start in;
    // the others ("wide", after the buckets) are looked at by every query.
    // Each keeps a copy of its reach, id and object, so that a query reads
    // the few buckets it looks at and then only the objects that pass: in a
    // large layout the entries' own arrays would cost a memory fetch each.
    struct IndexedReach {
        double x0, z0, x1, z1;
        CKZRData* object;
        std::uint32_t id;
    };
    std::vector<IndexedReach> m_indexed;
    std::vector<std::uint32_t> m_bucketStarts; // bucket by bucket, row by row; last: start of the wide entries
    double m_indexX0 = 0, m_indexZ0 = 0, m_indexScaleX = 0, m_indexScaleZ = 0;
    double m_indexPadX = 0, m_indexPadZ = 0; // widest and deepest filed reach, and a margin
    std::int32_t m_indexColumns = 0, m_indexRows = 0;
    bool m_pointIndexStale = true;
    std::uint32_t m_queriesWhileStale = 0; // point queries since the cell changed
    double m_reachX0 = 0, m_reachZ0 = 0, m_reachX1 = 0, m_reachZ1 = 0;
    bool m_reachEmpty = true;
    bool m_reachStale = false;
};

struct GridRange {
    std::int32_t firstColumn = 0;
    std::int32_t firstRow = 0;
    std::int32_t lastColumn = -1;
    std::int32_t lastRow = -1;
};

class CObjectGrid {
public:
    CObjectGrid() = default;
    CObjectGrid(const CObjectGrid&) = delete;
    CObjectGrid& operator=(const CObjectGrid&) = delete;

    void SetDocument(CObjectDocument* document) { m_document = document; }
    CObjectDocument* GetDocument() const { return m_document; }

    // Maintenance
    void Resize(std::int32_t width, std::int32_t depth);
    void Clear();
    void Insert(CKZRData* object);
    void Remove(CKZRData* object);
    void Move(CKZRData* object, const Vec3d& oldPosition);
    // Takes the object's current reach after its bounds changed in place.
    void Refresh(CKZRData* object);
    void Rebuild();

    // While a layout is read its objects are made at the origin and then
    // moved to their places one by one; filing each move would shift one
    // crowded cell again and again. A suspended grid files nothing and
    // answers every query empty; when the last suspension ends, every
    // object of the list is filed at once.
    void Suspend();
    void Resume();
    bool IsSuspended() const { return m_suspensions > 0; }
    class Suspension {
    public:
        explicit Suspension(CObjectGrid* grid) : m_grid(grid)
        {
            if (m_grid)
                m_grid->Suspend();
        }
        ~Suspension() { End(); }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;
        void End()
        {
            if (m_grid)
                m_grid->Resume();
            m_grid = nullptr;
        }

    private:
        CObjectGrid* m_grid;
    };

    // Queries; the list is not emptied first.
    void CollectAtPoint(const Vec3d& point, ObjectHitList& list);
    void CollectInSquare(const Vec3d& point, double size, ObjectHitList& list);
    CKZRData* FindById(const Vec3d& point, std::uint32_t id);
    // The joints of the objects within two cells of the point's cell and in
    // the two extra lists: each object offers its nearest free joint (any
    // joint) within tolerance; the list is emptied first and sorted by
    // ascending distance. True when it is not empty.
    bool CollectFreeJointsNear(bool threeD, double tolerance, const CKZRData* asker, const Vec3d& point,
                               std::vector<JointCandidate>& list);
    bool CollectJointsNear(double tolerance, const CKZRData* asker, const Vec3d& point,
                           std::vector<JointCandidate>& list);

    // Plan view: box = {x0, x1, z0, z1}.
    void SetDrawRange(const double box[4]);
    void DrawRange(PlanDrawContext& context);
    void DrawRangeLabels(PlanDrawContext& context);

    // Rubber band: for every change of the band rectangle BeginRectSelect,
    // RectSelect with the rectangle's low and high corners, EndRectSelect;
    // when the button is released CommitRectSelect (inside the document's
    // undo group), or CancelRectSelect to drop the band. Begin, End, Commit
    // and Cancel walk the document's object list; RectSelect walks the grid.
    void BeginRectSelect();
    void RectSelect(const Vec3d& low, const Vec3d& high, bool select);
    void EndRectSelect();
    void CommitRectSelect();
    void CancelRectSelect();

    // Where an object is filed (for tests and diagnostics).
    enum class Place { None, Cell, Large, OutOfArea };
    Place FindPlace(const CKZRData* object, std::int32_t* column = nullptr, std::int32_t* row = nullptr) const;

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetDepth() const { return m_depth; }
    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    const GridRange& GetQueryRange() const { return m_queryRange; }
    const GridRange& GetDrawRange() const { return m_drawRange; }
    const GridCell& GetLargeList() const { return m_largeList; }
    const GridCell& GetOutOfAreaList() const { return m_outOfAreaList; }
    const GridCell* GetCell(std::int32_t column, std::int32_t row) const;

    // Objects never filed by position.
    static bool IsLargeObject(const CKZRData& object);

private:
    template <typename Test>
    bool CollectJoints(double tolerance, const Vec3d& point, std::vector<JointCandidate>& list, Test&& test);
    GridCell* CellFor(const Vec3d& position);
    GridCell* ListFor(const CKZRData& object);
    void SetQueryWindow(double x0, double z0, double x1, double z1, int reach);
    template <typename Visit>
    void WalkQueryRange(const GridRange& range, Visit&& visit);

    // The large list's objects filed again by the cells their joints lie in
    // (slot -1: outside the grid), so that a joint query looks only near its
    // point instead of walking every curve of the layout; each object keeps
    // the slots it is filed in.
    std::int64_t JointSlot(const Vec3d& point) const;
    void FileLargeJoints(CKZRData& object);
    void UnfileLargeJoints(std::uint32_t id);
    std::unordered_map<std::int64_t, std::vector<GridHit>> m_largeJointCells;
    std::unordered_map<std::uint32_t, std::vector<std::int64_t>> m_largeJointSlots;
    std::vector<CKZRData*> m_largeJointScratch;

    CObjectDocument* m_document = nullptr;
    int m_suspensions = 0;
    std::int32_t m_width = 0;
    std::int32_t m_depth = 0;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::vector<GridCell> m_cells;
    // Each cell's ReachBox as it was when the grid last changed or asked the
    // cell, never narrower than the cell's own: the point query skips cells
    // through these without touching them.
    std::vector<GridBox> m_cellReaches;
    void NoteCellReach(const GridCell& cell);
    GridCell m_outOfAreaList;
    GridCell m_largeList;
    GridRange m_queryRange;
    GridRange m_drawRange;
    std::vector<GridHit> m_candidates;
    std::vector<GridHit> m_scratch;
};
