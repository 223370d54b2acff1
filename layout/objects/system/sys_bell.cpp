// The bell object: settings, records, older records, panel and undo.
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/base/file/object_chunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/panel/object_menu.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/undo_fields.h"

namespace {

// Record tags of the older stream format, used only by LoadOldFormatBell. SaveKZR writes
// kChunkSettings, which has a different layout.
constexpr std::uint32_t kOldName = 0x20B03;
constexpr std::uint32_t kOldSettings = 0x20B04;
constexpr std::uint32_t kOldEnd = 0x20B02;

} // namespace

void CKZRSYSBell::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    // The base runs first so that the script flag, type code and class name set below are the
    // values that remain.
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysBell;
    className = "CKZRSYSBell";
    MakeDefaultName();
}

void CKZRSYSBell::MakeDefaultName()
{
    SetDefaultName(u"BELL_");
}

void CKZRSYSBell::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // The cast gives null when the source is some other kind of object; then only the base data
    // has been copied. nextBellId is left out on purpose of the list below: it links bells within
    // one viewer run and is no setting.
    const auto* other = dynamic_cast<const CKZRSYSBell*>(&source);
    if (!other || other == this)
        return;
    soundResourceId = other->soundResourceId;
    sound3D = other->sound3D;
    loop = other->loop;
    autoStart = other->autoStart;
    audibleRadius = other->audibleRadius;
}

void CKZRSYSBell::OnObjectRemoved(CKZRData*)
{
}

// [SECTION] Records

HRESULT CKZRSYSBell::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kChunkSettings);
    // LoadKZR reads these five values back in exactly this order, so a change here needs the same
    // change there.
    r.PutInt(soundResourceId);
    r.PutBool(sound3D != 0);
    r.PutBool(loop != 0);
    r.PutBool(autoStart != 0);
    r.PutDouble(audibleRadius);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

bool CKZRSYSBell::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    // The base may have stopped the load while still returning false, so the stop flag is tested
    // before the tag.
    if (chunkLoadStopped || record.GetTag() != kChunkSettings)
        return false;
    // All values go into locals first and the end is tested once after the last read. A short
    // record therefore leaves the bell's settings as they were instead of half replaced.
    const std::int32_t resource = record.GetInt();
    const bool flag3D = record.GetBool();
    const bool flagLoop = record.GetBool();
    const bool flagAuto = record.GetBool();
    const double radius = record.GetDouble();
    if (record.IsReadPastEnd()) {
        StopChunkLoad(record, "payload too short");
        // True means the record was dealt with, not that it was good; the failure is reported
        // through StopChunkLoad.
        return true;
    }
    // Taken as stored: older files may hold a radius outside the panel's range.
    soundResourceId = resource;
    sound3D = flag3D ? 1 : 0;
    loop = flagLoop ? 1 : 0;
    autoStart = flagAuto ? 1 : 0;
    audibleRadius = radius;
    return true;
}

bool CKZRSYSBell::LoadOldFormatBell(CDiskFile& file)
{
    // The 20 beside the settings tag must cover what the callback copies without a check of its
    // own: four 32-bit integers (16 bytes) and a float at offset 16.
    return ReadOldNamedClassRecords(file, *this, "bell", kOldEnd, kOldName, {{kOldSettings, 20}},
                                    [this](std::uint32_t, const std::vector<std::uint8_t>& payload, std::int64_t) {
                                        std::int32_t v[4];
                                        float radius;
                                        std::memcpy(v, payload.data(), 16);
                                        std::memcpy(&radius, payload.data() + 16, 4);
                                        soundResourceId = v[0];
                                        // The older format keeps each flag as a whole integer;
                                        // anything but zero becomes 1.
                                        sound3D = v[1] != 0 ? 1 : 0;
                                        loop = v[2] != 0 ? 1 : 0;
                                        autoStart = v[3] != 0 ? 1 : 0;
                                        audibleRadius = radius;
                                    });
}

// [SECTION] Panel and commands

void CKZRSYSBell::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRSYSBell), *this);
}

PopupMenuItem* CKZRSYSBell::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRData::GetPopupMenu(items));
}

void CKZRSYSBell::EditFlags(bool newSound3D, bool newLoop, bool newAutoStart)
{
    // The group is opened and the snapshot taken before the first assignment, because the snapshot
    // reads the current fields and must hold the old values.
    CObjectUndoScope group(document, kUndoGroupBell);
    PushUndoBellParam();
    sound3D = newSound3D ? 1 : 0;
    loop = newLoop ? 1 : 0;
    autoStart = newAutoStart ? 1 : 0;
}

// Limits the radius to the panel's range: 0.5 becomes 1 and 25000 becomes 10000. Loading does not
// pass through here, so audibleRadius may still lie outside that range.
void CKZRSYSBell::EditRadius(double radius)
{
    CObjectUndoScope group(document, kUndoGroupBell);
    PushUndoBellParam();
    // A NaN typed in becomes the smallest radius rather than passing the clamp.
    audibleRadius = radius >= kMinRadius ? std::min(radius, kMaxRadius) : kMinRadius;
}

// [SECTION] Undo

namespace {

using Bell = KZRDataUndoInfo_BELL_PARAM;
// Pairs each setting with its place in the undo record. The list serves the push only; ApplyUndo
// assigns the fields by hand, so a new setting has to be added in both places.
constexpr auto kBellParamFields = std::tuple{
    UndoField(&CKZRSYSBell::soundResourceId, &Bell::soundResourceId),
    UndoField(&CKZRSYSBell::sound3D, &Bell::sound3D),
    UndoField(&CKZRSYSBell::loop, &Bell::loop),
    UndoField(&CKZRSYSBell::autoStart, &Bell::autoStart),
    UndoField(&CKZRSYSBell::audibleRadius, &Bell::audibleRadius),
};

} // namespace

void CKZRSYSBell::PushUndoBellParam()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_BELL_PARAM>(*this, kBellParamFields));
}

void CKZRSYSBell::PushUndo()
{
    // Records the bell's own settings as well as the base state, so the two together cover a
    // change to the whole object.
    PushUndoBellParam();
    CKZRData::PushUndo();
}

bool CKZRSYSBell::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_BELL_PARAM info;
    // Get fails when the record is of another type; returning false then tells the caller that the
    // bell did not use it.
    if (!record.Get(info))
        return false;
    soundResourceId = info.soundResourceId;
    sound3D = info.sound3D ? 1 : 0;
    loop = info.loop ? 1 : 0;
    autoStart = info.autoStart ? 1 : 0;
    audibleRadius = info.audibleRadius;
    return true;
}

// While the layout runs, the bell sounds where the run put it.
Vec3d* CKZRSYSBell::GetPosition()
{
    // Without a document, a run or a place kept by that run for this bell, the object's own
    // position is returned. The pointer gives direct access to whichever one was chosen.
    CObjectRun* run = document ? document->GetRun() : nullptr;
    Vec3d* place = run ? run->RunningPlace(*this) : nullptr;
    return place ? place : CKZRData::GetPosition();
}

void CKZRSYSBell::SetPosition(const Vec3d& point)
{
    // Follows the same choice as GetPosition, so a point set here is the one read back. During a
    // run only the running place changes and the stored position stays.
    CObjectRun* run = document ? document->GetRun() : nullptr;
    if (Vec3d* place = run ? run->RunningPlace(*this) : nullptr)
        *place = point;
    else
        CKZRData::SetPosition(point);
}
