#pragma once
// CKZRSYSFeeder: the place where power is fed into the track. It carries an
// identification colour for the editor's display and an auxiliary flag that
// keeps it out of the layout's polarity check.
#include <cstdint>

#include "layout/objects/base/object/layout_object.h"

struct KZRDataUndoInfo_FEEDER_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00013061;
    float colour[4];
    std::uint8_t auxiliary;
};

class CKZRSYSFeeder : public CKZRData {
public:
    static constexpr std::uint32_t kChunkColour = 0x20600;
    static constexpr std::uint32_t kChunkAuxiliary = 0x20601;
    static constexpr std::int32_t kUndoGroupFeeder = 1024;
    static constexpr int kPaletteSize = 8;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void CopyData(const CKZRData& source) override;
    void OnObjectRemoved(CKZRData* removed) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;

    // Undoable edits (one group each). The colour edit stores alpha 1.
    void EditColour(const float rgb[3]);
    void EditAuxiliary(bool flag);
    void PushUndoFeederParam();

    // The program-wide count of feeders made from a part; the next feeder
    // takes palette entry (count mod 8).
    static std::uint32_t GetPaletteCounter();
    static void SetPaletteCounter(std::uint32_t value);
    // Palette entry `index` mod 8 as red, green, blue, alpha in 0..1.
    static void GetPaletteColour(std::uint32_t index, float out[4]);

    float feederColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t auxiliary = 0;
};
