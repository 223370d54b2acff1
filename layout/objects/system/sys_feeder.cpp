// The feeder object: identification colour from the feeder palette, the
// auxiliary flag, records, panel and undo.
#include "layout/objects/system/sys_feeder.h"

#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/undo_fields.h"

namespace {

// Gives a feeder made from a part the next colour of an eight-entry palette, and carries that
// colour and the auxiliary flag through copying, records, edits and undo. A program-wide counter
// picks the entry and moves on in InitFromPart. Copying, saving, loading and undo run the base
// class's share as well as the two fields here, and an edit snapshots both fields before it
// changes one.
constexpr std::uint8_t kPalette[CKZRSYSFeeder::kPaletteSize][3] = {
    {247, 182, 16}, {205, 67, 132}, {176, 216, 246}, {37, 86, 246},
    {47, 152, 129}, {244, 38, 73},  {178, 141, 225}, {133, 215, 139},
};

// Touched only on the UI thread.
std::uint32_t g_paletteCounter = 0;

} // namespace

std::uint32_t CKZRSYSFeeder::GetPaletteCounter()
{
    return g_paletteCounter;
}
void CKZRSYSFeeder::SetPaletteCounter(std::uint32_t value)
{
    g_paletteCounter = value;
}

void CKZRSYSFeeder::GetPaletteColour(std::uint32_t index, float out[4])
{
    // The index wraps, so any value is valid: 10 gives entry 2, whose 176, 216, 246 become about
    // 0.690, 0.847, 0.965.
    const std::uint8_t* rgb = kPalette[index % kPaletteSize];
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(rgb[i]) / 255.0f;
    out[3] = 1.0f;
}

void CKZRSYSFeeder::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeSysFeeder;
    className = "CKZRSYSFeeder";
    MakeDefaultName();
    // The colour is taken before the counter moves, so a count of 0 gives entry 0 and a count of 8
    // gives entry 0 again.
    GetPaletteColour(g_paletteCounter, feederColour);
    ++g_paletteCounter;
}

void CKZRSYSFeeder::MakeDefaultName()
{
    SetDefaultName(u"FEEDER_");
}

void CKZRSYSFeeder::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // A source of another class yields null here; the base part has then been copied and the
    // feeder fields stay as they were.
    const auto* other = dynamic_cast<const CKZRSYSFeeder*>(&source);
    if (!other || other == this)
        return;
    for (int i = 0; i < 4; ++i)
        feederColour[i] = other->feederColour[i];
    auxiliary = other->auxiliary;
}

// The colour and the flag refer to no other object, so there is nothing to clear.
void CKZRSYSFeeder::OnObjectRemoved(CKZRData*)
{
}

// [SECTION] Records

HRESULT CKZRSYSFeeder::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kChunkColour);
    for (float v : feederColour)
        r.PutFloat(v);
    bool failed = r.Write(file) < 0;
    r.Begin(kChunkAuxiliary);
    r.PutBool(auxiliary != 0);
    // Write stands first in the condition so that it runs even after the colour record failed; the
    // other order would skip it.
    failed = r.Write(file) < 0 || failed;
    return failed ? E_FAIL : S_OK;
}

bool CKZRSYSFeeder::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    // The base class can refuse a record because loading has stopped, so its tag must not be tried
    // here.
    if (chunkLoadStopped)
        return false;
    switch (record.GetTag()) {
    case kChunkColour: {
        // Read into a local array first, so a payload that is too short leaves the present colour
        // whole.
        float v[4];
        for (float& f : v)
            f = record.GetFloat();
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        for (int i = 0; i < 4; ++i)
            feederColour[i] = v[i];
        return true;
    }
    case kChunkAuxiliary: {
        const bool flag = record.GetBool();
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        auxiliary = flag ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Panel

void CKZRSYSFeeder::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRSYSFeeder), *this);
}

void CKZRSYSFeeder::EditColour(const float rgb[3])
{
    CObjectUndoScope group(document, kUndoGroupFeeder);
    PushUndoFeederParam();
    feederColour[0] = rgb[0];
    feederColour[1] = rgb[1];
    feederColour[2] = rgb[2];
    feederColour[3] = 1.0f;
}

void CKZRSYSFeeder::EditAuxiliary(bool flag)
{
    CObjectUndoScope group(document, kUndoGroupFeeder);
    PushUndoFeederParam();
    auxiliary = flag ? 1 : 0;
}

// [SECTION] Undo

namespace {

// Pairs each field with its place in the snapshot. ApplyUndo copies the fields back by hand, so a
// new field has to be added in both places.
constexpr auto kFeederParamFields = std::tuple{
    UndoField(&CKZRSYSFeeder::feederColour, &KZRDataUndoInfo_FEEDER_PARAM::colour),
    UndoField(&CKZRSYSFeeder::auxiliary, &KZRDataUndoInfo_FEEDER_PARAM::auxiliary),
};

} // namespace

void CKZRSYSFeeder::PushUndoFeederParam()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_FEEDER_PARAM>(*this, kFeederParamFields));
}

void CKZRSYSFeeder::PushUndo()
{
    PushUndoFeederParam();
    CKZRData::PushUndo();
}

bool CKZRSYSFeeder::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_FEEDER_PARAM info;
    // A record of another type is reported as not handled, before any field changes.
    if (!record.Get(info))
        return false;
    for (int i = 0; i < 4; ++i)
        feederColour[i] = info.colour[i];
    auxiliary = info.auxiliary ? 1 : 0;
    return true;
}
