#pragma once
// CKZRRailSignal: a rail with a signal head on it. The part lists the
// signal's aspects (lamps, semaphore arms); the editor keeps the basic aspect
// shown when the viewer starts and whether a semaphore signal's lamps stay
// dark. Aspects while the layout runs belong to the runtime and scripts.
#include <cstdint>
#include <memory>

#include "layout/objects/track/rail.h"

class CDiskFile;

struct KZRDataUndoInfo_SIGNAL_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00011031;
    std::int32_t initialAspect;
    std::uint8_t lampsOff;
};

struct PartSignalAspect;

class CKZRRailSignal : public CKZRRail {
public:
    // Initial aspect, lamps off, semaphore (32-bit bools).
    static constexpr std::uint32_t kChunkSettings = 0x20140;
    static constexpr std::int32_t kUndoGroupSignal = 1013;
    static constexpr int kCommandScriptEditor = 224;
    // Basic aspects: 0 none, 1 stop, 2 to 5 the restricting ones, 6 proceed.
    static constexpr std::int32_t kAspectStop = 1;
    static constexpr std::int32_t kAspectProceed = 6;
    static constexpr int kAspectCount = 7;
    // An arm aspect (kind 2) numbered 1 or 100 makes the signal a semaphore.
    static constexpr std::uint32_t kAspectKindArm = 2;

    CKZRRailSignal();
    ~CKZRRailSignal() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    // Keeps the initial aspect, lamps off and the semaphore flag with the
    // aspect slots the part gave; the copy has its own script wrapper.
    void CopyData(const CKZRData& source) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    // Edit types 310, 311: initial aspect stop, proceed.
    bool SetEditParam(int editType, const void* value) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // One undo group each; the aspect is taken as given.
    void SetInitialAspect(std::int32_t aspect);
    void EditLampsOff(bool flag);
    void PushParamUndo();

    // Whether a lamp entry of the part shows in head `slot` now. The main
    // pass draws the opaque entries (kind 2); the blended pass the others:
    // steady lamps (kind 1) always, blinking ones (3 and 4) in the odd half
    // seconds after the head's change, none of them on a semaphore whose
    // lamps are switched off. A head in state 0 shows nothing.
    bool LampShown(int slot, const PartSignalAspect& entry, bool blendPass, double now) const;

    // The signal's own records of the older stream format, read from just
    // after its section head up to the section's end record. False when the
    // stream ends or a record's size cannot be right.
    bool LoadOldFormatSignal(CDiskFile& file);

    std::int32_t initialAspect = kAspectStop;
    std::uint8_t lampsOff = 0;
    // Run-time aspect numbers of the four heads and when each last changed.
    std::int32_t aspectSlots[4] = {};
    double slotTimes[4] = {};
    std::uint8_t semaphore = 0;
    CKZRRailSignal* nextSignal = nullptr; // run-time chain in the viewer

private:
};
