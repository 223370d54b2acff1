#pragma once
// CKZRRailTurntable: a rail whose bridge turns in a round pit. The circle is
// cut into equal divisions by the part's division angle; each division shows
// one of the part's end styles (a flat rim, a track leading away, a buffer
// stop), drawn in the plan and kept in the layout file. The track walk
// enters the turntable only through the joints its bridge serves; turning
// the bridge belongs to the runtime.
#include <cstdint>
#include <memory>

#include "layout/objects/track/rail.h"
#include "layout/objects/track/turntable_joints.h"

class CDiskFile;
class CKZRSYSTrain;

// The bridge while the viewer runs the layout: the current stop is the
// object's `routeSetting` and the turn direction `turnDirection`; angles in
// degrees, times in seconds of the viewer clock.
struct TurntableBridgeRun {
    std::int32_t targetStop = 0;
    float angle = 0.0f;
    float targetAngle = 0.0f;
    float startAngle = 0.0f;
    double startTime = 0.0;
    float speed = 4.0f; // degrees per second
    // The train standing on the turntable (not owned) and its object id (0
    // for none), both set through CKZRRailTurntable::SetCarriedTrain; its
    // head and tail relative to the centre when it was attached, and the
    // bridge angle then.
    CKZRSYSTrain* carriedTrain = nullptr;
    std::int32_t carriedTrainId = 0;
    Vec3d headOffset;
    Vec3d tailOffset;
    float linkAngle = 0.0f;
    bool trainInside = false;
};

struct KZRDataUndoInfo_TURN_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00011041;
    std::int32_t endStyles[16];
};

class CKZRRailTurntable : public CKZRRail, public CTurntableJoints {
public:
    // Division count, then a byte block of the 16 end-style indices.
    static constexpr std::uint32_t kChunkDivisions = 0x20131;
    static constexpr std::int32_t kUndoGroupTurntable = 1021;
    static constexpr int kCommandScriptEditor = 224;
    static constexpr int kMaxDivisions = 16;

    CKZRRailTurntable();
    ~CKZRRailTurntable() override;

    // Divisions from the part's division angle: none for an angle that is not
    // above 0, at most 16 (each refusal one log line).
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void DrawPlan(void* graphics, PrintContext& settings) override;
    void DrawPlanView(PlanDrawContext& view) override;
    void WriteSvgOutline(CXmlWriter& writer) override;
    // True when a joint lies inside the rectangle, edges included.
    bool HitTestArea(const Vec3d& cornerA, const Vec3d& cornerB) override;
    // True within half the part's turntable length of the centre (plan).
    bool HitTestPoint(const Vec3d& point) override;
    // The plan bounds widened by that circle and the joints.
    void GetGridBounds(double& x0, double& z0, double& x1, double& z1) const override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // A train going away lets go of the bridge it stands on.
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    // The train the bridge carries (null for none), with its id.
    void SetCarriedTrain(CKZRSYSTrain* train);

    // False while the bridge turns; otherwise true for the two joints of the
    // bridge's current stop (`routeSetting`; stops of the second half turn
    // serve the same joints as the first half).
    bool TurntableJointUsable(int joint) const override;

    // The first division with an end style: 1 when the part has a pit
    // (division 0 is the pit's own), else 0.
    int StartDivision() const;
    // The number of divisions the table holds (divisionCount within 0..16).
    int UsableDivisions() const;
    // Division i's angle in degrees: i times the division angle plus the
    // rotation, taken modulo 360 once.
    float DivisionAngle(int division) const;
    // The sub-outline of division i's end style; null when it has none or
    // the stored index is not one of the part's.
    const CLine2DMesh* DivisionOutline(int division) const;
    // One undo group; nothing for a division outside the count.
    void EditEndStyle(int division, std::int32_t style);
    void PushParamUndo();
    // The plan view's line settings for one division: the object's place and
    // colour (white while selected), or the drag image's place.
    void SetDivisionTransform(PlanDrawContext& view, bool drag, float divisionAngle) const;

    // The turntable's own records of the older stream format, read from just
    // after its section head up to the section's end record: older
    // turntables always have 12 divisions. False when the stream ends or a
    // record's size cannot be right.
    bool LoadOldFormatTurntable(CDiskFile& file);

    std::int32_t divisionCount = 0;
    std::int32_t endStyles[kMaxDivisions] = {};
    // Run-time bridge state: 0 at rest, +1 or -1 while turning.
    std::int32_t turnDirection = 0;
    TurntableBridgeRun bridge;
    CKZRRailTurntable* nextTurntable = nullptr; // run-time chain in the viewer

private:
};
