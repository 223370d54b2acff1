#pragma once
// CKasenView: the layout's overhead wires in 3D. Every wire becomes a set
// of straight segments that show its kind (contact wire, messenger sagging
// along a curve, droppers, auxiliary wire, power and communication lines);
// the segments are grouped by the 800-unit ground cell of the wire's end A
// into CKasenArea objects, each with one 3D line set whose vertices are
// relative to the area's origin. A frame draws the areas in view into the
// G-buffer, each moved by its origin minus the camera's target.
//
// Index
//   [SECTION] Segments and the sag curve
//   [SECTION] Areas
//   [SECTION] The view
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/link_tree.h"
#include "core/math/geometry.h"

class CKasen;
class CKZRDocument;
class CViewCamera;
class CViewScene;
class CXDevice;
class CXLine3D;
class CXLine3DShader;

// [SECTION] Segments and the sag curve

struct KasenSegment {
    Vec3d from;
    Vec3d to;
};

// A hanging wire through P0 (one end), P1 (the middle) and P2 (the other
// end): two cubic Hermite halves, sampled by horizontal distance along the
// span so that samples lie straight above the matching points of the
// contact wire.
struct KasenCurve {
    static constexpr int kChordCount = 24;
    struct Chord {
        Vec3d from, to;
        double length = 0.0;
        double start = 0.0; // normalised by the total length
    };

    KasenCurve(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2);
    void BuildChordTable();
    static Vec3d Evaluate(const Vec3d& pa, const Vec3d& pb, const Vec3d& ta, const Vec3d& tb, double u);
    // The curve at parameter t in [0, 1].
    Vec3d Position(double t) const;
    // The point at normalised horizontal distance s in [0, 1].
    Vec3d PointAt(double s) const;

    Vec3d P0, P1, P2;
    Vec3d T0, T1, T2;
    Chord chords[kChordCount];
};

// [SECTION] Areas

class CKasenArea : public CLinkTree {
public:
    static constexpr int kCellSize = 800;

    CKasenArea(std::int32_t cellX, std::int32_t cellZ);
    ~CKasenArea() override;

    void Add(const CKasen* wire);
    // Builds the segments of every wire and, on a device, the line set.
    void BuildLines(CXDevice* device, bool testDisplay);

    // The kind builders: each appends the wire's segments.
    static void BuildSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildCompoundCatenary(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildPowerLine(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildCommunicationLine(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildPowerLine2(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildDoubleSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out);
    static void BuildDMSimpleCatenary(const CKasen& wire, std::vector<KasenSegment>& out);
    // Every kind, 0 to 7; another kind appends nothing.
    static void BuildWire(const CKasen& wire, std::vector<KasenSegment>& out);

    CKasenArea* Next() { return static_cast<CKasenArea*>(GetNext()); }

    std::int32_t cellX = 0, cellZ = 0;
    Vec3d origin;
    std::vector<const CKasen*> wires;
    std::unique_ptr<CXLine3D> lines;
    std::vector<KasenSegment> segments;
};

// The cell of a ground coordinate: its integer part divided by the cell
// size, both truncating toward zero.
std::int32_t KasenCellOf(double coordinate);

// [SECTION] The view

class CKasenView {
public:
    CKasenView();
    ~CKasenView();
    CKasenView(const CKasenView&) = delete;
    CKasenView& operator=(const CKasenView&) = delete;

    // The line shaders on the device (a missing or failing source leaves
    // the wires undrawn, with one log line).
    void Init(CXDevice* device);
    // Groups the document's wires into areas and builds their lines.
    void Build(const CKZRDocument& document, bool testDisplay);
    // The same from the head of a wire list.
    void BuildFrom(const CKasen* first, bool testDisplay);
    // The lines of the existing areas again in the other colour.
    void Rebuild(bool testDisplay);
    void AddWire(const CKasen* wire);
    // Every area in view into the G-buffer (deferred) or the back buffer.
    void Draw(const CViewScene& scene, const CViewCamera& camera, float width, float height, bool deferred);
    void Reset();
    void Release();

    CKasenArea* GetFirstArea() const { return static_cast<CKasenArea*>(m_areas); }
    int GetAreaCount() const { return CLinkTree::CountChain(m_areas); }
    // The areas the last Draw drew.
    int GetDrawnAreaCount() const { return m_drawnAreas; }

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXLine3DShader> m_shader;
    CLinkTree* m_areas = nullptr;
    int m_drawnAreas = 0;
};
