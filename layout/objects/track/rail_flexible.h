#pragma once
// CKZRRailFlexible: a track piece (or a bendable structure) whose plan shape
// the user bends along a cubic Bezier curve of four control points, within
// the part's shortest and longest lengths. The curve geometry is CKZRData's
// (flexible_curve.h); this class holds the editing operations (handles,
// typed coordinates, AUTO, RESET, COPY, PASTE), the panel and the menu.
#include <vector>

#include "layout/objects/track/rail.h"

class CDiskFile;

class CKZRRailFlexible : public CKZRRail {
public:
    static constexpr std::int32_t kUndoGroupCurve = 1019;
    static constexpr int kCommandAuto = 230;
    static constexpr int kCommandReset = 231;
    static constexpr int kCommandCopy = 233;
    static constexpr int kCommandPaste = 234;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void AfterLoad() override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    bool OnCommand(int commandId) override;

    // Curve flag on, control points zero, the outline a copy of the part's.
    void InitCurve();
    // Straight along local x over the nominal length, handles at a quarter.
    void ResetCurveDefault();
    // Straight along the rotated direction, handles at a fifth; committed.
    void ResetCurveStraight();
    // The part's nominal length and the three offsets into the application's
    // curve clipboard.
    void CopyHandles();
    // The clipboard's offsets onto this curve (one undo group) when it was
    // copied from a part of the same nominal length; else nothing changes.
    void PasteHandles();
    // 0 start, 1 end, 2 start handle, 3 end handle within 3 units of the
    // point (plan); -1 none.
    int HitHandle(const Vec3d& point) const;
    // Drags control point `which` by the plan offset (x, z).
    void MoveHandle(int which, const Vec3d& delta, bool keepDirection, bool withUndo);
    // Sets the rotated copy of control point `which` (relative to the
    // position) and the control points from it.
    void SetControlPoint(int which, const Vec3d& value, bool withUndo);
    // AUTO: bends the ends onto the nearest joints of other objects.
    void AutoFit(bool keepConnected, double handleRatio);

    // Older layouts: records up to the end tag 0x20402; 0x20410 holds the
    // four rotated points. 0 at the end tag, -1 when the stream ends first
    // or a length runs past it.
    int ReadOldCurveChunks(CDiskFile& file);

    // The panel's handle ratio (not saved): the choice 0..5 and the typed
    // ratio, clamped to 0.1..0.75.
    static double HandleRatio(int choice, double customRatio);
    static int s_ratioChoice;
    static double s_customRatio;

    // While the viewer runs the layout: the part's models of slots 1 to 8,
    // 10 and 11 bent along the curve (and ramped between the two end
    // heights), in that order; none outside a run.
    static constexpr int kBentModelCount = 10;
    std::vector<ObjectModelPtr> bentModels;
    // One bent model (index 0..9 in the order above); null when there is
    // none or while the object is hidden in the viewer.
    PartModelHandle GetBentModel(int index) const;

private:
    // Sets the control points when the curve they make has an allowed
    // length; true when they were taken (and committed).
    bool TryControlPoints(const Vec3d local[4]);
    // Turns rotated copies back into control points.
    void ViewToControlPoints(const Vec3d view[4], Vec3d local[4]) const;
    void ResnapStandingTrain();
    bool LengthAllowed(double length) const;
};
