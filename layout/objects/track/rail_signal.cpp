// The signal object: settings, records, older records, panel, edit types and
// undo.
#include "layout/objects/track/rail_signal.h"

#include <algorithm>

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

// Tags of the older stream format, used by LoadOldFormatSignal alone; new records go out under
// kChunkSettings.
constexpr std::uint32_t kOldEnd = 0x20E02;
constexpr std::uint32_t kOldName = 0x20E03;
constexpr std::uint32_t kOldSettings = 0x20E04;

} // namespace

CKZRRailSignal::CKZRRailSignal() = default;
CKZRRailSignal::~CKZRRailSignal() = default;

void CKZRRailSignal::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeRailSignal;
    className = "CKZRRailSignal";
    MakeDefaultName();
    // Without a part the head slots keep their zeros, and LampShown draws nothing for a head in
    // state 0.
    if (!part)
        return;
    // Arm entries decide the starting heads: sequence 1 puts state 1 in slot 0, sequence 100 puts
    // state 100 in slot 1, and either one marks the signal as a semaphore. A part with both fills
    // both slots. Lamps and arms with other sequence numbers leave the slots alone, as do null
    // entries.
    for (const auto& aspect : part->signalAspects) {
        if (!aspect || aspect->kind != kAspectKindArm)
            continue;
        if (aspect->sequence == 1) {
            aspectSlots[0] = 1;
            semaphore = 1;
        } else if (aspect->sequence == 100) {
            aspectSlots[1] = 100;
            semaphore = 1;
        }
    }
}

bool CKZRRailSignal::LampShown(int slot, const PartSignalAspect& entry, bool blendPass, double now) const
{
    // The bounds match the four entries of aspectSlots and slotTimes, which are indexed without a
    // further check below.
    if (slot < 0 || slot >= 4)
        return false;
    const std::int32_t state = aspectSlots[slot];
    // An entry belongs to one state of the head: with the slot at 100, only entries whose value is
    // 100 can show.
    if (state == 0 || entry.value != static_cast<std::uint32_t>(state))
        return false;
    // This returns before lampsOff is looked at, so a semaphore with its lamps switched off still
    // shows its arms.
    if (!blendPass)
        return entry.kind == kAspectKindArm;
    // lampsOff counts only together with the semaphore flag; on a signal without arms the lamps go
    // on showing even when it is set.
    if (entry.kind == kAspectKindArm || (semaphore && lampsOff))
        return false;
    if (entry.kind == 1)
        return true;
    if (entry.kind != 3 && entry.kind != 4)
        return false;
    // Dark for the first half second after a change, then lit and dark in
    // turn every half second.
    const double halves = (now - slotTimes[slot]) / 0.5;
    // Written as a negated comparison so that NaN is refused along with a clock that stands before
    // the change. The upper limit keeps the conversion to a 64-bit integer within range.
    if (!(halves >= 0.0) || halves >= 9.0e15)
        return false;
    // Odd half seconds are lit: 0.3 s after the change gives 0.6, cut to 0, dark; 0.7 s gives 1.4,
    // cut to 1, lit; 1.2 s gives 2.4, cut to 2, dark again.
    return static_cast<std::int64_t>(halves) % 2 == 1;
}

void CKZRRailSignal::MakeDefaultName()
{
    SetDefaultName(u"RAILSIGNAL_");
}

void CKZRRailSignal::CopyData(const CKZRData& source)
{
    CKZRRail::CopyData(source);
    if (const auto* other = dynamic_cast<const CKZRRailSignal*>(&source); other && other != this) {
        initialAspect = other->initialAspect;
        lampsOff = other->lampsOff;
        // A copy of a semaphore signal is a semaphore signal: with lamps off
        // its lamps stay dark like the original's.
        semaphore = other->semaphore;
        // Only the states are copied here. slotTimes stays the copy's own, so its blinking is not
        // tied to the original's last change.
        std::copy(std::begin(other->aspectSlots), std::end(other->aspectSlots), std::begin(aspectSlots));
    }
}

// [SECTION] Records

HRESULT CKZRRailSignal::SaveKZR(CDiskFile& file)
{
    if (CKZRRail::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    // LoadKZR reads these three values back in the same order, so the two methods have to change
    // together.
    r.Begin(kChunkSettings);
    r.PutInt(initialAspect);
    r.PutBool(lampsOff != 0);
    r.PutBool(semaphore != 0);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

bool CKZRRailSignal::LoadKZR(CChunkRecord& record)
{
    if (CKZRRail::LoadKZR(record))
        return true;
    if (chunkLoadStopped || record.GetTag() != kChunkSettings)
        return false;
    const std::int32_t aspect = record.GetInt();
    const bool off = record.GetBool();
    const bool arms = record.GetBool();
    // Nothing is assigned until all three reads are known to lie inside the payload; a short
    // record stops the load with the members unchanged.
    if (record.IsReadPastEnd()) {
        StopChunkLoad(record, "payload too short");
        return true;
    }
    // Taken as stored: an aspect outside the list shows no item in the panel.
    initialAspect = aspect;
    lampsOff = off ? 1 : 0;
    // The stored flag replaces the one InitFromPart derived from the part's arms. The head states
    // are not in the record.
    semaphore = arms ? 1 : 0;
    return true;
}

bool CKZRRailSignal::LoadOldFormatSignal(CDiskFile& file)
{
    // The payload is two 32-bit values and the first is the initial aspect. lampsOff and semaphore
    // keep what they had before the call.
    return ReadOldNamedClassRecords(file, *this, "signal", kOldEnd, kOldName, {{kOldSettings, 8}},
                                    [this](std::uint32_t, const std::vector<std::uint8_t>& payload, std::int64_t) {
                                        // The second value is not used.
                                        initialAspect = static_cast<std::int32_t>(LoadLE32(payload.data()));
                                    });
}

// [SECTION] Panel, menu and edit types

void CKZRRailSignal::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRRailSignal), *this);
}

PopupMenuItem* CKZRRailSignal::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRRail::GetPopupMenu(items));
}

bool CKZRRailSignal::SetEditParam(int editType, const void* value)
{
    if (editType < kEditFirstSignalType || editType > kEditLastSignalType)
        return CKZRRail::SetEditParam(editType, value);
    if (typeCode != kTypeRailSignal)
        return false;
    // Anything in the range but the first type means proceed, so a further signal type would need
    // a case here. `value` is not read.
    SetInitialAspect(editType == kEditFirstSignalType ? kAspectStop : kAspectProceed);
    return true;
}

void CKZRRailSignal::SetInitialAspect(std::int32_t aspect)
{
    // Opened before the snapshot, which in turn precedes the assignment: the record then lies in
    // this group and carries the old aspect.
    CObjectUndoScope group(document, kUndoGroupSignal);
    PushParamUndo();
    initialAspect = aspect;
}

void CKZRRailSignal::EditLampsOff(bool flag)
{
    CObjectUndoScope group(document, kUndoGroupSignal);
    PushParamUndo();
    lampsOff = flag ? 1 : 0;
}

// [SECTION] Undo

void CKZRRailSignal::PushParamUndo()
{
    // The semaphore flag is left out because neither edit of this class changes it.
    KZRDataUndoInfo_SIGNAL_PARAM info{};
    info.initialAspect = initialAspect;
    info.lampsOff = lampsOff;
    PushSnapshot(info);
}

void CKZRRailSignal::PushUndo()
{
    PushParamUndo();
    CKZRRail::PushUndo();
}

bool CKZRRailSignal::ApplyUndo(const UndoRecord& record)
{
    // Records the base recognises end here; only the rest are tried as a signal snapshot, and a
    // type that does not match returns false with the members untouched.
    if (CKZRRail::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_SIGNAL_PARAM info;
    if (!record.Get(info))
        return false;
    initialAspect = info.initialAspect;
    lampsOff = info.lampsOff ? 1 : 0;
    return true;
}
