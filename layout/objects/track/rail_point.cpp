// The point object: settings, records, older records, panel, edit types and
// undo.
#include "layout/objects/track/rail_point.h"

#include <algorithm>
#include <cstring>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/edit_param.h"
#include "layout/objects/base/local_panel_text.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/object_menu.h"
#include "layout/objects/base/object_panel_drawers.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/base/object_services.h"
#include "layout/parts/parts.h"
#include "platform/encoding/byte_order.h"

namespace {

// Tags of the older stream format, used by LoadOldFormatPoint alone. SaveKZR writes kChunkSettings
// and kChunkGapSwitch instead, so these numbers have to stay as old layouts hold them.
constexpr std::uint32_t kOldEnd = 0x20902;
constexpr std::uint32_t kOldName = 0x20903;
constexpr std::uint32_t kOldPowerSetting = 0x20904;
constexpr std::uint32_t kOldInitialBranch = 0x20905;

} // namespace

CKZRRailPoint::CKZRRailPoint() = default;
CKZRRailPoint::~CKZRRailPoint() = default;

void CKZRRailPoint::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    // The base runs first because `part` is read further down, and the type code and class name
    // set here then stand over whatever the base assigned. SetEditParam later refuses the object
    // unless typeCode is kTypeRailPoint.
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeRailPoint;
    className = "CKZRRailPoint";
    MakeDefaultName();
    powerSetting = part ? static_cast<std::int32_t>(part->powerSetting) : 0;
}

void CKZRRailPoint::MakeDefaultName()
{
    SetDefaultName(u"RAILPOINT_");
}

void CKZRRailPoint::CopyData(const CKZRData& source)
{
    CKZRRail::CopyData(source);
    // A source of another class fails the cast and leaves the three settings as they are.
    if (const auto* other = dynamic_cast<const CKZRRailPoint*>(&source); other && other != this) {
        powerSetting = other->powerSetting;
        initialBranch = other->initialBranch;
        gapSwitch = other->gapSwitch;
    }
    // Outside the test above, so the route is cleared for any source: a copy whose initialBranch
    // came over as 1 still begins on route 0.
    routeSetting = 0;
}

std::int32_t CKZRRailPoint::HighestBranch() const
{
    // A negative count from the part is raised to 0. SetInitialBranch needs that, since std::clamp
    // is undefined when the upper bound lies below the lower one.
    return part ? std::max(part->pointHighestBranch, 0) : 0;
}

// [SECTION] Records

HRESULT CKZRRailPoint::SaveKZR(CDiskFile& file)
{
    if (CKZRRail::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kChunkSettings);
    r.PutInt(powerSetting);
    r.PutInt(initialBranch);
    bool failed = r.Write(file) < 0;
    r.Begin(kChunkGapSwitch);
    r.PutBool(gapSwitch != 0);
    // The write stands before `|| failed`, so the gap-switch record is still attempted after the
    // settings record failed, and either failure is reported.
    failed = r.Write(file) < 0 || failed;
    return failed ? E_FAIL : S_OK;
}

bool CKZRRailPoint::LoadKZR(CChunkRecord& record)
{
    // The base sees each record first; true means the record has been dealt with, and the tags
    // below are tried only when it was not.
    if (CKZRRail::LoadKZR(record))
        return true;
    if (chunkLoadStopped)
        return false;
    switch (record.GetTag()) {
    case kChunkSettings: {
        const std::int32_t power = record.GetInt();
        const std::int32_t branch = record.GetInt();
        // Both values sit in locals until this check, so a short record changes neither setting.
        // It still returns true, because the tag was this class's own.
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        // Taken as stored: the viewer checks the branch against the part.
        powerSetting = power;
        initialBranch = branch;
        return true;
    }
    case kChunkGapSwitch: {
        const bool flag = record.GetBool();
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        gapSwitch = flag ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

bool CKZRRailPoint::LoadOldFormatPoint(CDiskFile& file)
{
    // The handler tells just the two listed tags apart: a tag that is not the power setting goes
    // to initialBranch, so a third entry in the list would need its own case. LoadLE32 takes four
    // bytes, the size listed for both.
    return ReadOldNamedClassRecords(
        file, *this, "point", kOldEnd, kOldName, {{kOldPowerSetting, 4}, {kOldInitialBranch, 4}},
        [this](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
            (tag == kOldPowerSetting ? powerSetting
                                     : initialBranch) = static_cast<std::int32_t>(LoadLE32(payload.data()));
        });
}

// [SECTION] Panel, menu and edit types

void CKZRRailPoint::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRRailPoint), *this);
}

PopupMenuItem* CKZRRailPoint::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRRail::GetPopupMenu(items));
}

bool CKZRRailPoint::SetEditParam(int editType, const void* value)
{
    if (editType < kEditFirstPointType || editType > kEditLastPointType)
        return CKZRRail::SetEditParam(editType, value);
    if (typeCode != kTypeRailPoint)
        return false;
    // The branch is coded in the edit type and `value` is not read. Type 302 asks for branch 2,
    // which SetInitialBranch brings down to 1 on a part whose highest branch is 1.
    SetInitialBranch(editType - kEditFirstPointType);
    return true;
}

void CKZRRailPoint::SetInitialBranch(std::int32_t branch)
{
    // The group is opened before the snapshot so that the snapshot falls inside it, and the
    // snapshot is taken before the change so that undo brings back the old values. The other two
    // edits keep the same order.
    CObjectUndoScope group(document, kUndoGroupPoint);
    PushParamUndo();
    initialBranch = std::clamp(branch, 0, HighestBranch());
    // The route follows at once, taken from the clamped value rather than the argument.
    routeSetting = initialBranch;
}

void CKZRRailPoint::EditPowerSetting(std::int32_t setting)
{
    CObjectUndoScope group(document, kUndoGroupPoint);
    PushParamUndo();
    powerSetting = setting;
}

void CKZRRailPoint::EditGapSwitch(bool flag)
{
    CObjectUndoScope group(document, kUndoGroupPoint);
    PushParamUndo();
    gapSwitch = flag ? 1 : 0;
}

// [SECTION] Undo

void CKZRRailPoint::PushParamUndo()
{
    // All three settings are recorded whichever one is edited, so a single record type serves each
    // edit and PushUndo.
    KZRDataUndoInfo_POINT_PARAM info{};
    info.powerSetting = powerSetting;
    info.initialBranch = initialBranch;
    info.gapSwitch = gapSwitch;
    PushSnapshot(info);
}

void CKZRRailPoint::PushUndo()
{
    PushParamUndo();
    CKZRRail::PushUndo();
}

bool CKZRRailPoint::ApplyUndo(const UndoRecord& record)
{
    if (CKZRRail::ApplyUndo(record))
        return true;
    // Left uninitialised: it holds values only once Get has succeeded, so nothing may read it on
    // the false path.
    KZRDataUndoInfo_POINT_PARAM info;
    if (!record.Get(info))
        return false;
    powerSetting = info.powerSetting;
    initialBranch = info.initialBranch;
    gapSwitch = info.gapSwitch ? 1 : 0;
    return true;
}
