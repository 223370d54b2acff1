#pragma once
// CKZRRailPoint: a point (turnout) or crossing: a rail whose part offers more
// than one route through it. The track walk follows `routeSetting`. In the
// editor the point keeps how it is powered, the branch it shows when the
// viewer starts and the gap-switch option; switching it while the layout runs
// belongs to the runtime.
#include <cstdint>
#include <memory>

#include "layout/objects/track/rail.h"

class CDiskFile;
class CKZRSYSTrain;

struct KZRDataUndoInfo_POINT_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00011021;
    std::int32_t powerSetting;
    std::int32_t initialBranch;
    std::uint8_t gapSwitch;
};

class CKZRRailPoint : public CKZRRail {
public:
    static constexpr std::uint32_t kChunkSettings = 0x20130;  // power setting, initial branch
    static constexpr std::uint32_t kChunkGapSwitch = 0x20132; // 32-bit bool
    static constexpr std::int32_t kUndoGroupPoint = 1012;
    static constexpr int kCommandScriptEditor = 224;
    // Power settings: powered, branch side unpowered, full selection.
    static constexpr int kPowerSettingCount = 3;
    static constexpr int kMaxBranchNames = 8;

    CKZRRailPoint();
    ~CKZRRailPoint() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    // Keeps the three settings; the copy's route is 0 and it has a script
    // wrapper of its own.
    void CopyData(const CKZRData& source) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    // Edit types 300, 301, 302: initial branch 0, 1, 2.
    bool SetEditParam(int editType, const void* value) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // One undo group: the initial branch and the route, both clamped to
    // 0..the part's highest branch.
    void SetInitialBranch(std::int32_t branch);
    // One undo group each.
    void EditPowerSetting(std::int32_t setting);
    void EditGapSwitch(bool flag);
    void PushParamUndo();
    // The largest branch index the part allows (0 without a part).
    std::int32_t HighestBranch() const;

    // The point's own records of the older stream format, read from just
    // after its section head up to the section's end record. False when the
    // stream ends or a record's size cannot be right.
    bool LoadOldFormatPoint(CDiskFile& file);

    std::int32_t powerSetting = 0;
    std::int32_t initialBranch = 0;
    std::uint8_t gapSwitch = 0;
    // Run-time: the viewer's chain of points and the point's viewer data.
    CKZRRailPoint* nextPoint = nullptr;
    void* viewerState = nullptr;
    // Run-time: the train whose car the last placement put on the point
    // (not owned; dropped when no car of it stands here any more and at the
    // run's end).
    CKZRSYSTrain* trainOnPoint = nullptr;

private:
};
