#pragma once
// CKZRStructurePier: a pier that holds track up at one of the heights its
// part offers (the part's pier levels, each a pier height and a second
// height shown beside it). It keeps the chosen level and its height, shows
// the height in the plan, offers the levels in its panel and context menu
// and reports its top surface for what rests on it.
#include <cstdint>
#include <string>
#include <vector>

#include "layout/objects/base/object/layout_object.h"

struct KZRDataUndoInfo_Pier {
    static constexpr UndoTypeKey kUndoType = 0x00012071;
    float height;
    std::int32_t levelIndex;
};

class CKZRStructurePier : public CKZRData {
public:
    static constexpr std::uint32_t kChunkLevel = 0x20120;
    static constexpr std::int32_t kUndoGroupPier = 1000;
    static constexpr int kEditPierHeight = 0x20000001;
    static constexpr int kFirstLevelCommand = 300;
    static constexpr int kLastLevelCommand = 399;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectRemoved(CKZRData* removed) override;
    void DrawPlanLabel(PlanDrawContext& view) override;
    double GetSurfaceHeight(const Vec3d& point) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    bool OnCommand(int commandId) override;
    bool SetEditParam(int editType, const void* value) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;
    // The new part, then the unit's new height (the current one without it)
    // snapped to the new part's levels.
    void ApplyReplacement(CKZRParts* newPart, const ReplaceMatch& match) override;

    // The level whose pier height is nearest (lowest index on a tie) becomes
    // the pier's, and what stands on the pier is rested again. Nothing
    // without levels.
    void SnapToLevel(float wantedHeight);
    // SnapToLevel in an undo group of its own.
    void SetHeightUndoable(float wantedHeight);
    // The level at `index` (kept within the part's levels); no undo record.
    void SetLevel(int index);
    // One level up or down in an undo group (recorded even at the ends).
    void StepLevelUp();
    void StepLevelDown();
    int GetLevelCount() const;
    // "%d mm" with the height truncated.
    std::u16string GetHeightLabel() const;

    // The pier's own records of the older stream format, read from just
    // after its section head up to the section's end record. False when the
    // stream ends or a record's size cannot be right.
    bool LoadOldFormatPier(CDiskFile& file);

    void PushUndoPier();

    float height = 0.0f; // mm
    std::int32_t levelIndex = 0;

private:
    void ChooseLevel(int index);
    void TakeStoredLevel(float storedHeight, std::int32_t storedIndex);
    void RestAgain();
    // The menu keeps pointers to its texts.
    std::vector<std::u16string> m_menuTexts;
};
