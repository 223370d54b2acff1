#pragma once
// CKZRRail: a piece of track, the base of every track class. What makes a
// rail a rail: it gets track paths from its part, a train can stand on it,
// and its context menu places a new train on it. CKZRRailVariable: a
// straight rail whose length the user chooses between the part's limits.
#include "layout/objects/base/object/layout_object.h"

class CDiskFile;

class CKZRRail : public CKZRData {
public:
    static constexpr int kCommandPlaceTrain = 250;
    // The part the place-train command makes a train from.
    static constexpr std::uint32_t kTrainPartId = 55000;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void OnObjectsRemoved(const RemovedObjects& removed) override;
    // The common items, then 250 when the rail has a path. Returns the slot
    // after the last item, which holds an end entry (command id 0).
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    bool OnCommand(int commandId) override;

    // Places a new train from part 55000 near joint 0 and opens its
    // formation; nothing when that part is not installed or no train comes.
    void PlaceTrain();

    // Older layouts: records {tag, length, payload} up to the rail's end tag
    // 0x20302; 0x20303 holds the length scale. 0 at the end tag, -1 when the
    // stream ends first or a length runs past it.
    int ReadOldChunks(CDiskFile& file);
};

class CKZRRailVariable : public CKZRRail {
public:
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;

    // The length in mm (length scale times the part's base length).
    float GetVariableLength() const;
    // Stretches or shortens the rail so that joint 1 meets the first joint of
    // another object straight ahead (within 4 mm across the line in x and z)
    // that faces the way joint 0 does and lies within the part's shortest and
    // longest lengths of the start: one move undo group; nothing without one.
    void AutoFit();
};
