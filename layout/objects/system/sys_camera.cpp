// The ground camera: settings, records, older records, panel and undo.
#include "layout/objects/system/sys_camera.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/panel/object_menu.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/panel/panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/undo_fields.h"
#include "platform/encoding/byte_order.h"

namespace {

// Record tags of the older stream format, used only by LoadOldFormatCamera. There the switches are
// spread over several records, while SaveKZR writes them as one.
constexpr std::uint32_t kOldEnd = 0x20802;
constexpr std::uint32_t kOldName = 0x20803;
constexpr std::uint32_t kOldModes = 0x20804;
constexpr std::uint32_t kOldFov = 0x20805;
constexpr std::uint32_t kOldRange = 0x20806;
constexpr std::uint32_t kOldTail = 0x20807;
constexpr std::uint32_t kOldParked = 0x20808;
constexpr std::uint32_t kOldOutView = 0x2080A;
constexpr std::uint32_t kOldReservedFlag = 0x2080B;
constexpr std::uint32_t kOldReservedValues = 0x2080C;
constexpr std::uint32_t kOldTrainFilter = 0x2080D;
constexpr std::uint32_t kOldNoPanning = 0x2080E;
// Size of the train number in a file: 24 UTF-16 units of 2 bytes, 48 bytes.
constexpr std::size_t kNumberBytes = 2 * CKZRSYSCamera::kNumberUnits;

// Copies a train number into the field: at most 23 units, never half a
// surrogate pair, NUL-filled.
void SetNumber(char16_t (&out)[CKZRSYSCamera::kNumberUnits], const char16_t* text)
{
    // The whole field is cleared first, so nothing of a longer earlier number stays behind the new
    // one and the last unit is always NUL. A text of 30 units keeps its first 23, or 22 if the cut
    // would split a pair. The text must not point into the field itself, since it would be erased
    // before the copy.
    std::fill(std::begin(out), std::end(out), u'\0');
    if (text)
        std::copy_n(text, Utf16CutLength(text, CKZRSYSCamera::kNumberUnits - 1), out);
}

// A fixed field of 24 units read from little-endian bytes, kept terminated.
void ReadNumber(char16_t (&out)[CKZRSYSCamera::kNumberUnits], const std::uint8_t* bytes)
{
    // Reads all 24 units without looking for an end, so the caller must have made sure that 48
    // bytes are there. The last unit is then overwritten, because a file may fill the field
    // completely.
    LoadUtf16LE(bytes, CKZRSYSCamera::kNumberUnits, out);
    out[CKZRSYSCamera::kNumberUnits - 1] = 0;
}

} // namespace

void CKZRSYSCamera::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    // The base runs first so that the script flag, type code and class name set below are the
    // values that remain.
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysCamera;
    className = "CKZRSYSCamera";
    MakeDefaultName();
}

void CKZRSYSCamera::MakeDefaultName()
{
    SetDefaultName(u"CAMERA_");
}

void CKZRSYSCamera::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // A source of another class gives null here, and then only the base data is copied. Copying a
    // camera onto itself also ends here, which keeps memcpy below from getting the same array as
    // source and target.
    const auto* other = dynamic_cast<const CKZRSYSCamera*>(&source);
    if (!other || other == this)
        return;
    traceRange = other->traceRange;
    fov = other->fov;
    traceTailMode = other->traceTailMode;
    traceMode = other->traceMode;
    parkedTrainAct = other->parkedTrainAct;
    inViewMode = other->inViewMode;
    outViewMode = other->outViewMode;
    noPanning = other->noPanning;
    reservedFlag = other->reservedFlag;
    reservedValue1 = other->reservedValue1;
    reservedValue2 = other->reservedValue2;
    trainFilterMode = other->trainFilterMode;
    trainFilterID = other->trainFilterID;
    trainFilterType = other->trainFilterType;
    std::memcpy(trainFilterNumber, other->trainFilterNumber, sizeof trainFilterNumber);
}

void CKZRSYSCamera::OnObjectsRemoved(const RemovedObjects& removed)
{
    // The filter refers to its train by id, so a removed train must not stay named in it. Cameras
    // that filter on some other id return here and add no undo record.
    if (!removed.ContainsId(trainFilterID))
        return;
    // Recorded with the removal, so undoing it brings the filter back too.
    PushUndoTrain();
    // Only the id is cleared; the mode, type and number of the filter stay. The snapshot above has
    // to come first, as it records the id that is lost here.
    trainFilterID = 0;
}

// [SECTION] Records

HRESULT CKZRSYSCamera::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    // Collects the result of the four writes. A failed write does not end the method: the later
    // records are still tried, and one failure is enough to make the result E_FAIL.
    bool written = true;
    CChunkRecord r;
    r.Begin(kTagRangeAndFov);
    r.PutFloat(traceRange);
    r.PutFloat(fov);
    written &= r.Write(file) >= 0;
    r.Begin(kTagSwitches);
    // The order of this list is the file format: LoadKZR assigns flags[0] to flags[5] by position.
    // A new switch inserted in the middle would shift the meaning of those after it in existing
    // files.
    for (bool flag : {traceTailMode, traceMode, parkedTrainAct, inViewMode, outViewMode, noPanning})
        r.PutBool(flag);
    written &= r.Write(file) >= 0;
    r.Begin(kTagReserved);
    r.PutBool(reservedFlag);
    r.PutFloat(reservedValue1);
    r.PutFloat(reservedValue2);
    written &= r.Write(file) >= 0;
    // The payload is three integers and the number, 12 + 48 = 60 bytes. In the loop the first unit
    // of a pair goes into the low half: "12" is 0x0031 and 0x0032 and gives 0x00320031, which in
    // little-endian order is again the plain UTF-16 text that ReadNumber expects.
    r.Begin(kTagTrainFilter);
    r.PutInt(trainFilterMode);
    r.PutInt(trainFilterID);
    r.PutInt(trainFilterType);
    // The number as 48 raw bytes, two UTF-16 units per little-endian int.
    for (int i = 0; i < kNumberUnits; i += 2)
        r.PutInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(trainFilterNumber[i]) |
                                           static_cast<std::uint32_t>(trainFilterNumber[i + 1]) << 16));
    written &= r.Write(file) >= 0;
    return written ? S_OK : E_FAIL;
}

bool CKZRSYSCamera::LoadKZR(CChunkRecord& record)
{
    // The base sees every record first; the tags below are tried only for those it did not take.
    if (CKZRData::LoadKZR(record))
        return true;
    // The base can stop the load and still return false, so this has to be tested before the tag.
    if (IsChunkLoadStopped())
        return false;
    const std::uint32_t tag = record.GetTag();
    // Shared end for a payload that is too small. It returns true because the record was
    // recognised and must not be offered elsewhere; the failure itself is reported through
    // StopChunkLoad.
    auto tooShort = [&] {
        StopChunkLoad(record, "payload too short");
        return true;
    };
    switch (tag) {
    case kTagRangeAndFov: {
        // As in the other cases, values are read into locals and assigned only after the end
        // check, so a short record changes none of the camera's fields. They are taken as stored,
        // without the limits the edit methods apply.
        const float range = record.GetFloat();
        const float angle = record.GetFloat();
        if (record.IsReadPastEnd())
            return tooShort();
        traceRange = range;
        fov = angle;
        return true;
    }
    case kTagSwitches: {
        // Same order as the list in SaveKZR.
        bool flags[6];
        for (bool& flag : flags)
            flag = record.GetBool();
        if (record.IsReadPastEnd())
            return tooShort();
        traceTailMode = flags[0];
        traceMode = flags[1];
        parkedTrainAct = flags[2];
        inViewMode = flags[3];
        outViewMode = flags[4];
        noPanning = flags[5];
        return true;
    }
    case kTagReserved: {
        const bool flag = record.GetBool();
        const float v1 = record.GetFloat();
        const float v2 = record.GetFloat();
        if (record.IsReadPastEnd())
            return tooShort();
        reservedFlag = flag;
        reservedValue1 = v1;
        reservedValue2 = v2;
        return true;
    }
    case kTagTrainFilter: {
        const std::int32_t mode = record.GetInt();
        const std::int32_t trainId = record.GetInt();
        const std::int32_t type = record.GetInt();
        // IsReadPastEnd covers only the three integers read so far. The number is taken straight
        // from the payload bytes, so the length must be checked separately: at least 12 + 48 = 60
        // bytes, and the data pointer must not be null.
        if (record.IsReadPastEnd() || record.GetLength() < 12 + kNumberBytes || !record.GetReadData())
            return tooShort();
        trainFilterMode = mode;
        trainFilterID = trainId;
        trainFilterType = type;
        // Offset 12 skips the three integers already read.
        ReadNumber(trainFilterNumber, record.GetReadData() + 12);
        return true;
    }
    default:
        // Leaves an unknown tag to the caller.
        return false;
    }
}

bool CKZRSYSCamera::LoadOldFormatCamera(CDiskFile& file)
{
    // The number beside each tag is the payload size in bytes that the callback counts on. The
    // callback has no checks of its own, so an offset added there needs a matching size here. The
    // train filter takes four integers and the number, 16 + 48 = 64 bytes.
    return ReadOldNamedClassRecords(file, *this, "camera", kOldEnd, kOldName,
                                    {{kOldModes, 8},
                                     {kOldReservedValues, 8},
                                     {kOldFov, 4},
                                     {kOldRange, 4},
                                     {kOldTail, 4},
                                     {kOldParked, 4},
                                     {kOldOutView, 4},
                                     {kOldReservedFlag, 4},
                                     {kOldNoPanning, 4},
                                     {kOldTrainFilter, 16 + kNumberBytes}},
                                    [this](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
                                        const std::uint8_t* p = payload.data();
                                        // Builds the integer from little-endian bytes at any
                                        // offset, so neither alignment nor the byte order of the
                                        // machine matters.
                                        auto intAt = [&](std::size_t at) {
                                            return static_cast<std::int32_t>(LoadLE32(p + at));
                                        };
                                        auto floatAt = [&](std::size_t at) {
                                            // The bits are fetched as an integer and then copied
                                            // into the float; memcpy reinterprets them without
                                            // breaking the aliasing rules, and no numeric
                                            // conversion takes place.
                                            const std::uint32_t bits = LoadLE32(p + at);
                                            float v;
                                            std::memcpy(&v, &bits, 4);
                                            return v;
                                        };
                                        switch (tag) {
                                        // One record holds two of the switches, each as a 32-bit
                                        // integer where anything but zero means on.
                                        case kOldModes:
                                            traceMode = intAt(0) != 0;
                                            inViewMode = intAt(4) != 0;
                                            break;
                                        // A stored 44.5 becomes 45. Only this path adds the half:
                                        // SaveKZR writes fov as it is and LoadKZR reads it
                                        // unchanged, so a file saved again is not shifted twice.
                                        case kOldFov:
                                            // Older files hold the angle of view less one half.
                                            fov = floatAt(0) + 0.5f;
                                            break;
                                        case kOldRange:
                                            traceRange = floatAt(0);
                                            break;
                                        case kOldTail:
                                            traceTailMode = intAt(0) != 0;
                                            break;
                                        case kOldParked:
                                            parkedTrainAct = intAt(0) != 0;
                                            break;
                                        case kOldOutView:
                                            outViewMode = intAt(0) != 0;
                                            break;
                                        case kOldReservedFlag:
                                            reservedFlag = intAt(0) != 0;
                                            break;
                                        case kOldReservedValues:
                                            reservedValue1 = floatAt(0);
                                            reservedValue2 = floatAt(4);
                                            break;
                                        // The integer at offset 0 is not used. Mode, id and type
                                        // follow at 4, 8 and 12, and the number fills bytes 16 to
                                        // 63. The newer record has no such leading integer, which
                                        // is why its number starts at 12 instead.
                                        case kOldTrainFilter:
                                            trainFilterMode = intAt(4);
                                            trainFilterID = intAt(8);
                                            trainFilterType = intAt(12);
                                            ReadNumber(trainFilterNumber, p + 16);
                                            break;
                                        case kOldNoPanning:
                                            noPanning = intAt(0) != 0;
                                            break;
                                        default:
                                            break;
                                        }
                                    });
}

// [SECTION] Edits

void CKZRSYSCamera::SetViewSettings(float newFov, bool newTraceMode)
{
    // The scope groups the undo records pushed while it lives. The snapshot must be taken before
    // the assignments, since it reads the current fields. The resulting angle lies within 10 to
    // 220: 5 becomes 10 and 300 becomes 220.
    CObjectUndoScope group(document, kUndoGroupCamera);
    PushUndoParam();
    // A NaN typed in becomes the smallest value rather than passing the clamp.
    fov = newFov >= 10.0f ? std::min(newFov, 220.0f) : 10.0f;
    traceMode = newTraceMode;
}

void CKZRSYSCamera::SetTraceSettings(float range, bool inView, bool tail, bool parked, bool outView, bool noPan)
{
    CObjectUndoScope group(document, kUndoGroupCamera);
    PushUndoParam();
    // The comparison is written so that a NaN fails it and gives 20, as with the angle above.
    // Otherwise 9000 becomes 8000 and 5 becomes 20. The switches are taken as given.
    traceRange = range >= 20.0f ? std::min(range, 8000.0f) : 20.0f;
    inViewMode = inView;
    traceTailMode = tail;
    parkedTrainAct = parked;
    outViewMode = outView;
    noPanning = noPan;
}

void CKZRSYSCamera::SetTrainFilter(int mode, int type, const char16_t* number, std::int64_t trainId)
{
    CObjectUndoScope group(document, kUndoGroupCamera);
    // The filter has a snapshot of its own, so this edit does not record the view and trace
    // settings, which it leaves alone.
    PushUndoTrain();
    // Values outside the range move to the nearest end: mode 9 becomes 3 and type -1 becomes 0.
    trainFilterMode = std::clamp(mode, 0, 3);
    trainFilterType = std::clamp(type, 0, 7);
    // A null number clears the field.
    SetNumber(trainFilterNumber, number ? number : u"");
    // A negative id read as unsigned is above the limit too.
    const auto asUnsigned = static_cast<std::uint32_t>(trainId);
    // The comparison is unsigned: an id of 70000 gives 65535, and -1, read as 4294967295, gives
    // 65535 as well. The stored id is therefore never negative after this edit.
    trainFilterID = static_cast<std::int32_t>(std::min<std::uint32_t>(asUnsigned, 65535u));
}

// [SECTION] Panel and menu

void CKZRSYSCamera::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRSYSCamera), *this);
}

PopupMenuItem* CKZRSYSCamera::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRData::GetPopupMenu(items));
}

// [SECTION] Undo

namespace {

using Camera = CKZRSYSCamera;
using CameraParam = KZRDataUndoInfo_CAMERA_PARAM;
using CameraTrain = KZRDataUndoInfo_CAMERA_TRAIN;
// This one list drives both directions, the snapshot in PushUndoParam and the restore in
// ApplyUndo, so a setting added here with its record field is covered in both. The order has no
// bearing on the file format.
constexpr auto kParamFields = std::tuple{
    UndoField(&Camera::traceRange, &CameraParam::traceRange),
    UndoField(&Camera::traceTailMode, &CameraParam::traceTailMode),
    UndoField(&Camera::traceMode, &CameraParam::traceMode),
    UndoField(&Camera::inViewMode, &CameraParam::inViewMode),
    UndoField(&Camera::fov, &CameraParam::fov),
    UndoField(&Camera::parkedTrainAct, &CameraParam::parkedTrainAct),
    UndoField(&Camera::outViewMode, &CameraParam::outViewMode),
    UndoField(&Camera::noPanning, &CameraParam::noPanning),
    UndoField(&Camera::reservedFlag, &CameraParam::reservedFlag),
    UndoField(&Camera::reservedValue1, &CameraParam::reservedValue1),
    UndoField(&Camera::reservedValue2, &CameraParam::reservedValue2),
};
// The number is terminated when it comes back.
constexpr auto kTrainFields = std::tuple{
    UndoField(&Camera::trainFilterMode, &CameraTrain::trainFilterMode),
    UndoField(&Camera::trainFilterID, &CameraTrain::trainFilterID),
    UndoField(&Camera::trainFilterType, &CameraTrain::trainFilterType),
    UndoField(&Camera::trainFilterNumber, &CameraTrain::trainFilterNumber),
};

} // namespace

void CKZRSYSCamera::PushUndoParam()
{
    // Reads the fields as they are now, so callers push before they change anything.
    PushSnapshot(MakeUndoSnapshot<CameraParam>(*this, kParamFields));
}

void CKZRSYSCamera::PushUndoTrain()
{
    PushSnapshot(MakeUndoSnapshot<CameraTrain>(*this, kTrainFields));
}

void CKZRSYSCamera::PushUndo()
{
    // Both snapshots and the base state are needed to cover the whole camera; the single edits
    // push only the one they touch.
    PushUndoParam();
    PushUndoTrain();
    CKZRData::PushUndo();
}

bool CKZRSYSCamera::ApplyUndo(const UndoRecord& record)
{
    // Records of the base state are used up here. What remains is tried against the camera's two
    // record types in turn.
    if (CKZRData::ApplyUndo(record))
        return true;
    // Get succeeds only for a record of the matching type, so at most one of the two groups of
    // fields is restored by a call.
    if (CameraParam info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kParamFields);
        return true;
    }
    if (CameraTrain info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kTrainFields);
        trainFilterNumber[kNumberUnits - 1] = 0;
        return true;
    }
    // Neither type matched and nothing was changed; the caller learns that the record is still
    // unused.
    return false;
}

// [SECTION] Viewer

// While the layout runs, the camera stands where the run put it.
Vec3d* CKZRSYSCamera::GetPosition()
{
    // Each step may be missing: no document, no run, or a run that keeps no place for this camera.
    // In all three cases the object's own position is returned.
    CObjectRun* run = document ? document->GetRun() : nullptr;
    Vec3d* place = run ? run->RunningPlace(*this) : nullptr;
    return place ? place : CKZRData::GetPosition();
}

void CKZRSYSCamera::SetPosition(const Vec3d& point)
{
    // Makes the same choice as GetPosition, so a point set here is the one read back. A move
    // during a run goes to the running place alone and the stored position is not changed.
    CObjectRun* run = document ? document->GetRun() : nullptr;
    if (Vec3d* place = run ? run->RunningPlace(*this) : nullptr)
        *place = point;
    else
        CKZRData::SetPosition(point);
}
