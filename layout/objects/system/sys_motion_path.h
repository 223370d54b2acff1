#pragma once
// CKZRSYSMotionPath: a smooth 3D curve of up to 32 nodes joined by cubic
// Bezier segments, and the settings of a motion along it (which object
// travels, when it starts, how long it takes, what happens at the end). The
// editor edits the nodes and settings; the run time moves the target.
//
// Node positions are offsets from the object's position: `localPos` in the
// object's own axes, `pos` and the two handles in layout axes (turned by the
// object's rotation).
#include <cstdint>
#include <vector>

#include "layout/objects/base/object/layout_object.h"

class CDiskFile;

struct CMopathNode {
    Vec3d localPos;
    Vec3d pos;
    std::int32_t kind = 3;
    bool selected = false;
    Vec3d handleIn;
    Vec3d handleOut;
};

struct KZRDataUndoInfo_MPATH_ANIME {
    static constexpr UndoTypeKey kUndoType = 0x00013071;
    std::int32_t targetID;
    std::int32_t startTime;
    std::int32_t motionTime;
    std::int32_t nextMode;
    std::int32_t waitTime;
    std::uint8_t fixAngle;
    std::uint8_t startViewSwitch;
    std::uint8_t endViewSwitch;
    std::uint8_t pad0;
    std::int32_t speedMode;
    float speed;
    std::int32_t autoStart;
    float offsetAngle;
    std::int32_t nextATS;
    std::int32_t nextPath;
};
static_assert(sizeof(KZRDataUndoInfo_MPATH_ANIME) == 48);

// The node snapshot: this header, then one entry per node in list order.
struct KZRDataUndoInfo_MPATH_NODE {
    static constexpr UndoTypeKey kUndoType = 0x00013072;
    std::int32_t count;
    float nodeFrameAngle;
};
struct MopathNodeSnapshot {
    double localPos[3];
    double pos[3];
    std::int32_t kind;
    std::int32_t selected;
    double handleIn[3];
    double handleOut[3];
};
static_assert(sizeof(MopathNodeSnapshot) == 104);

class CKZRSYSMotionPath : public CKZRData {
public:
    enum Tag : std::uint32_t {
        kTagTarget = 0x20400,
        kTagMotion = 0x20402, // the motion settings, 52 bytes
        kTagEnd = 0x20410,    // last: the curve is built
        kTagNode = 0x20420,   // one node, 104 bytes; nodes are written last first
        kTagNodeEnd = 0x2042F,
    };
    static constexpr int kMaxNodes = 32;
    static constexpr int kPointsPerSegment = 24;
    static constexpr std::int32_t kUndoGroupPath = 1023;
    static constexpr std::int32_t kMaxTime = 10800000; // ms
    static constexpr double kPickDistance = 4.0;       // mm

    CKZRSYSMotionPath() = default;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    void DrawPlanView(PlanDrawContext& view) override;
    // The base label, then each node's index and absolute height.
    void DrawPlanLabel(PlanDrawContext& view) override;
    void UpdateJoints() override {}
    bool HitTestArea(const Vec3d& cornerA, const Vec3d& cornerB) override;
    bool HitTestPoint(const Vec3d& point) override;
    void GetGridBounds(double& x0, double& z0, double& x1, double& z1) const override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void AfterLoad() override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // The path's records of the older stream format, from just after its
    // section head up to the section's end record. False when the stream
    // ends or a record's size cannot be right.
    bool LoadOldFormatMotionPath(CDiskFile& file);

    // [SECTION] Nodes (by index in path order). The undoable ones run in
    // undo group 1023 after a node snapshot; each rebuilds the curve except
    // AppendNode and InsertNodeAfter, which leave that to their caller.
    int GetNodeCount() const { return static_cast<int>(nodes.size()); }
    // The new node's index, or -1 at 32 nodes.
    int AppendNode(const Vec3d& point);
    int InsertNodeAfter(int index, const Vec3d& point);
    // A node on the curve near a plan point (layout coordinates); -1 when
    // the point is not on the curve or the path is full.
    int InsertNodeAtPoint(const Vec3d& point);
    // Removes an interior node; the first and the last stay.
    bool DeleteNode(int index);
    void MoveNode(int index, const Vec3d& delta, bool undoable);
    void MoveNodeHandle(int index, int which, const Vec3d& delta, bool undoable);
    void SetNodePosition(int index, const Vec3d& point);
    void SetNodeHandle(int index, int which, const Vec3d& point);
    void AutoAdjustHandles(int index, bool in, bool out);
    void AutoAdjustHandlesUndoable(int index, bool in, bool out);
    void ResetOutHandle(int index);
    void MirrorNodesX(bool aboutOrigin);
    void MirrorNodesZ(bool aboutOrigin);
    // Mirrors the nodes and their handles along one axis, about the origin
    // or about the nodes' mean; one undo step.
    void MirrorNodes(double Vec3d::*axis, bool aboutOrigin);
    // After the object turned: `pos` and the handles follow the rotation.
    void ApplyRotation();
    // The panel's "add node": a node 100 mm past the last one.
    int AddNodeAtEnd();
    // Picking for the path tool (layout coordinates, x and z only).
    int SelectNodeAt(const Vec3d& point, bool additive, bool toggle);
    int FindHandleAt(const Vec3d& point, int& which) const;
    // The curve position near a plan point: the point on the curve and the
    // segment index; false when none lies within 4 mm.
    bool FindCurvePoint(const Vec3d& point, Vec3d& onCurve, int& segment) const;

    // [SECTION] Curve
    // The cubic Bezier point of a segment at t in 0..1 (offset from the
    // object's position, layout axes).
    Vec3d EvaluateSegment(int segment, double t) const;
    void RebuildCurve();
    float GetLength() const;

    // [SECTION] Motion settings (undoable, group 1023, each kept in range)
    void SetMotion(const KZRDataUndoInfo_MPATH_ANIME& motion);
    KZRDataUndoInfo_MPATH_ANIME GetMotion() const;
    void PushUndoNodes();
    void PushUndoMotion();

    std::int32_t targetID = 0;
    std::vector<CMopathNode> nodes;
    std::int32_t startTime = 0;
    std::int32_t motionTime = 0;
    std::int32_t nextMode = 0; // 0 stop, 1 run again
    std::int32_t waitTime = 0;
    bool fixAngle = false;
    bool startViewSwitch = true;
    bool endViewSwitch = false;
    std::int32_t speedMode = 0; // 0 time, 1 speed was edited last
    float speed = 0.0f;         // km/h
    bool autoStart = true;
    float offsetAngle = 0.0f; // degrees, -180..180
    std::int32_t nextATS = 0;
    std::int32_t nextPath = 0;
    std::vector<Vec3f> curve; // (nodes - 1) x 24 points
    float nodeFrameAngle = 0.0f;

    // The panel shows node coordinates with the object's position added
    // (shared by all paths, not saved).
    static bool s_worldCoordinates;

protected:
    void FollowObjectMove() override;

private:
    Vec3d ToLocal(const Vec3d& p) const;
    void ResetNodes();
    bool nodesFromFile = false; // the creation nodes were replaced while reading
};
