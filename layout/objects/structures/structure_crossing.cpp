// The level crossing object: settings, element timings, records, older
// records, panel and undo; the crossing group registry.
//
// Index
//   [SECTION] Creation and copy
//   [SECTION] Records
//   [SECTION] Panel and edits
//   [SECTION] Undo
//   [SECTION] Group registry
#include "layout/objects/structures/structure_crossing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/panel/object_menu.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/base/undo/undo_fields.h"
#include "layout/parts/parts.h"

namespace {

// Keeps a level crossing's settings and the count of requests that hold its group closed. A new
// object takes its element timings and starting status from its part, while loading, copying,
// panel edits and undo all work on the same three settings: sound resource, group tag and radius.
// SetStatus stores the run-time status or hands it to the installed handler, and GetShownLampParts
// works out from that status and its change time what is lit. The registry at the end keeps one
// list for the whole program, and calls its document only when a group's count leaves or returns
// to 0. Tags are cut the same way for the field and for the registry, so a long tag still finds
// its group.
constexpr std::uint32_t kOldName = 0x20D03;
constexpr std::uint32_t kOldSound = 0x20D04;
constexpr std::uint32_t kOldGroup = 0x20D05;
constexpr std::uint32_t kOldEnd = 0x20D02;
constexpr std::size_t kTagBytes = kCrossingTagUnits * sizeof(char16_t);

// The tag cut to what the field holds (47 units and the NUL), never between
// the two units of a surrogate pair.
std::u16string CutTag(const std::u16string& tag)
{
    // Without a NUL, find gives npos and the limit of 47 applies. A 60-unit tag is cut to 47
    // units, or to 46 when units 46 and 47 (from 0) form one pair.
    return tag.substr(0, Utf16CutLength(tag, std::min<std::size_t>(tag.find(u'\0'), kCrossingTagUnits - 1)));
}

double NowSeconds()
{
    CAppBase* app = CAppBase::Get();
    return app ? app->GetSystemTime() : 0.0;
}

} // namespace

// [SECTION] Creation and copy

CKZRStructureCrossingQJ::CKZRStructureCrossingQJ() = default;

CKZRStructureCrossingQJ::~CKZRStructureCrossingQJ() = default;

// The base call comes first because the name, the part and the id used below depend on it. Without
// a part the object keeps its default timings and stays at status 0.
void CKZRStructureCrossingQJ::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeStructureCrossing;
    className = "CKZRStructureCrossingQJ";
    MakeDefaultName();
    if (!part)
        return;
    const double now = NowSeconds();
    // The tables hold 48 elements; a part that lists more moves only its
    // first 48.
    const std::size_t count = std::min<std::size_t>(part->crossingElements.size(), kCrossingElementSlots);
    for (std::size_t i = 0; i < count; ++i) {
        // The stored timing is divided by 1000, so 2500 becomes 2.5.
        elementTimes[i] = part->crossingElements[i].timing / 1000.0;
        elementChangeTimes[i] = now;
    }
    if (part->crossingElements.size() > count)
        BootLog().Print("crossing %u: part %u lists %zu crossing elements; the first %d are used", id, part->partId,
                        part->crossingElements.size(), kCrossingElementSlots);
    // The change time is stamped together with the status, so that GetShownLampParts counts the
    // blinking from this moment and begins with the first lamp.
    if (part->structureKind == kStructureKindStartsClosed) {
        status = 2;
        motionState = 2;
        statusChangeTime = now;
    }
}

void CKZRStructureCrossingQJ::MakeDefaultName()
{
    SetDefaultName(u"STRCRSQJ_");
}

void CKZRStructureCrossingQJ::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // A source of another class gives only its base data, and copying from itself stops here.
    // Status, timings and the other run-time state are not taken over.
    const auto* other = dynamic_cast<const CKZRStructureCrossingQJ*>(&source);
    if (!other || other == this)
        return;
    soundResourceId = other->soundResourceId;
    soundRadius = other->soundRadius;
    std::memcpy(groupTag, other->groupTag, sizeof(groupTag));
}

void CKZRStructureCrossingQJ::OnObjectRemoved(CKZRData*)
{
}

std::u16string CKZRStructureCrossingQJ::GetGroupTag() const
{
    // The bound on n ends the scan even when all 48 units are filled, so a missing NUL cannot lead
    // past the field.
    std::size_t n = 0;
    while (n < kCrossingTagUnits && groupTag[n] != 0)
        ++n;
    return std::u16string(groupTag, n);
}

void CKZRStructureCrossingQJ::SetGroupTag(const std::u16string& tag)
{
    const std::u16string cut = CutTag(tag);
    // The whole field is zeroed first, because SaveKZR and undo take all 48 units and would
    // otherwise carry the tail of a longer earlier tag. CutTag gives at most 47 units, so the last
    // one stays NUL.
    std::fill(std::begin(groupTag), std::end(groupTag), u'\0');
    std::copy(cut.begin(), cut.end(), groupTag);
}

namespace {
CrossingStatusHandler g_statusHandler = nullptr;
} // namespace

void SetCrossingStatusHandler(CrossingStatusHandler handler)
{
    g_statusHandler = handler;
}

void CKZRStructureCrossingQJ::SetStatus(std::int32_t newStatus)
{
    if (newStatus < 0 || newStatus > 2)
        return;
    // With a handler installed, the status is not stored here; changing it is left to the handler.
    if (g_statusHandler)
        g_statusHandler(*this, newStatus);
    else
        status = newStatus;
}

std::vector<std::uint32_t> CKZRStructureCrossingQJ::GetShownLampParts(double now) const
{
    std::vector<std::uint32_t> shown;
    if (status != 2 || !part)
        return shown;
    const std::uint32_t* roles = part->crossingRoleParts;
    // Counts the blink intervals passed since the status changed. At 1.0 s with an interval of
    // 0.45 this is 2.22, cut to 2, and 2 % 2 picks role 0; at 0.5 s it is 1.11 and picks role 1.
    // An interval of 0 or less keeps the first lamp lit.
    const double halves = blinkInterval > 0.0 ? (now - statusChangeTime) / blinkInterval : 0.0;
    // The limits keep the cast to a 64-bit integer defined and also turn away NaN. A time before
    // the status change lights no lamp, yet the direction indicators below are still added.
    if (halves >= 0.0 && halves < 9.0e15) {
        const std::uint32_t lamp = roles[static_cast<std::int64_t>(halves) % 2];
        if (lamp != 0)
            shown.push_back(lamp);
    }
    bool show0 = (directionDisplay & 1) != 0;
    bool show1 = (directionDisplay & 2) != 0;
    // One counter above 0 replaces the display bits for both directions. With counters 1 and 0 and
    // a display of 3, only direction 0 is shown.
    if (directionCounters[0] > 0 || directionCounters[1] > 0) {
        show0 = directionCounters[0] > 0;
        show1 = directionCounters[1] > 0;
    }
    if (show0 && roles[2] != 0)
        shown.push_back(roles[2]);
    if (show1 && roles[3] != 0)
        shown.push_back(roles[3]);
    return shown;
}

bool CKZRStructureCrossingQJ::PlaceElement(const PartCrossingElement& element, double p, ElementPlacement& out)
{
    // The element's three values are raw words: two floats and a third
    // value that the part writes as a float too.
    float v[3];
    std::memcpy(&v[0], &element.pair[0], 4);
    std::memcpy(&v[1], &element.pair[1], 4);
    std::memcpy(&v[2], &element.value, 4);
    // One infinite or NaN component would spoil the whole placement, so each is replaced by 0
    // separately.
    for (float& f : v)
        if (!std::isfinite(f))
            f = 0.0f;
    // Cleared before the kind is looked at, so a caller that gets false holds a zero placement and
    // not the values of an earlier element.
    out = ElementPlacement{};
    if (element.elementId == kElementSwing) {
        // Only the angle is scaled by p: a largest angle of 90 at p = 0.5 gives 45 degrees, while
        // the pivot is passed on in full.
        out.angleDegrees = static_cast<float>(p) * static_cast<float>(element.secondValue);
        out.pivot = Vec3f{v[0], v[1], v[2]};
        return true;
    }
    if (element.elementId == kElementSlide) {
        const float f = static_cast<float>(p);
        out.slide = Vec3f{f * v[0], f * v[1], f * v[2]};
        return true;
    }
    return false;
}

// [SECTION] Records

HRESULT CKZRStructureCrossingQJ::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kChunkSoundAndTag);
    r.PutInt(soundResourceId);
    // The tag is written as a fixed block of 96 bytes (48 units of 2), padding included. LoadKZR
    // reads the values back in this same order.
    r.PutBytes(groupTag, static_cast<std::int32_t>(kTagBytes));
    if (r.Write(file) < 0)
        return E_FAIL;
    r.Begin(kChunkRadius);
    r.PutDouble(soundRadius);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

bool CKZRStructureCrossingQJ::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    // The base class may have stopped the load while returning false, so its flag is tested before
    // this class reads from the record.
    if (chunkLoadStopped)
        return false;
    switch (record.GetTag()) {
    case kChunkSoundAndTag: {
        const std::int32_t resource = record.GetInt();
        // Both values go into locals first, so a payload that ends early changes neither the sound
        // nor the tag. True is still returned, since the tag was recognised.
        char16_t tag[kCrossingTagUnits] = {};
        const bool tagTaken = record.GetBytes(tag, kTagBytes);
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        soundResourceId = resource;
        // A longer tag block is skipped and the tag kept; a shorter one is
        // taken. Either way the field ends with its NUL.
        if (tagTaken) {
            std::memcpy(groupTag, tag, sizeof(groupTag));
            groupTag[kCrossingTagUnits - 1] = 0;
        } else {
            BootLog().Print("crossing %u: group tag block at offset %lld is longer than %zu bytes; skipped", id,
                            static_cast<long long>(record.GetOffset()), kTagBytes);
        }
        return true;
    }
    case kChunkRadius: {
        const double radius = record.GetDouble();
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        // Taken as stored: older files may hold a radius outside the panel's range.
        soundRadius = radius;
        return true;
    }
    default:
        return false;
    }
}

bool CKZRStructureCrossingQJ::LoadOldFormatCrossing(CDiskFile& file)
{
    const bool ended = ReadOldNamedClassRecords(
        file, *this, "crossing", kOldEnd, kOldName, {{kOldSound, 4}, {kOldGroup, 8}},
        [this](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
            // Only two tags are listed in the call, so whatever is not the sound is the group
            // number. Its first four bytes are used: a group 3 becomes the tag "3", which the
            // registry then matches as text.
            if (tag == kOldSound) {
                std::memcpy(&soundResourceId, payload.data(), 4);
            } else {
                // Older layouts number the groups; the number becomes the tag.
                std::int32_t group = 0;
                std::memcpy(&group, payload.data(), 4);
                SetGroupTag(FormatW(u"%d", static_cast<int>(group)));
            }
        });
    // Values already taken from earlier records stay in the object when the section does not reach
    // its end record.
    if (!ended)
        return false;
    // Older layouts have no radius: they all sound within 400 mm.
    soundRadius = 400.0;
    return true;
}

// [SECTION] Panel and edits

void CKZRStructureCrossingQJ::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRStructureCrossingQJ), *this);
}

PopupMenuItem* CKZRStructureCrossingQJ::GetPopupMenu(PopupMenuItem* items)
{
    return PutScriptEditorCommand(CKZRData::GetPopupMenu(items));
}

void CKZRStructureCrossingQJ::EditGroupTag(const std::u16string& tag)
{
    // The scope opens before the snapshot, and the snapshot is taken before the change; after it,
    // undo would only bring back the new tag.
    CObjectUndoScope group(document, kUndoGroupCrossing);
    PushUndoCrossingParam();
    SetGroupTag(tag);
}

void CKZRStructureCrossingQJ::EditRadius(double radius)
{
    CObjectUndoScope group(document, kUndoGroupCrossing);
    PushUndoCrossingParam();
    // A NaN typed in becomes the smallest radius rather than passing the clamp.
    soundRadius = radius >= kMinRadius ? std::min(radius, kMaxRadius) : kMinRadius;
}

// [SECTION] Undo

namespace {

using CrossingParam = KZRDataUndoInfo_POINTQJ_PARAM;
// The group tag is terminated when it comes back.
constexpr auto kCrossingParamFields = std::tuple{
    UndoField(&CKZRStructureCrossingQJ::soundResourceId, &CrossingParam::soundResourceId),
    UndoField(&CKZRStructureCrossingQJ::groupTag, &CrossingParam::groupTag),
    UndoField(&CKZRStructureCrossingQJ::soundRadius, &CrossingParam::soundRadius),
};

} // namespace

void CKZRStructureCrossingQJ::PushUndoCrossingParam()
{
    PushSnapshot(MakeUndoSnapshot<CrossingParam>(*this, kCrossingParamFields));
}

void CKZRStructureCrossingQJ::PushUndo()
{
    PushUndoCrossingParam();
    CKZRData::PushUndo();
}

// The base class gets the record first. False means that the record holds neither its data nor
// this snapshot type, and nothing here was changed.
bool CKZRStructureCrossingQJ::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_POINTQJ_PARAM info;
    if (!record.Get(info))
        return false;
    RestoreUndoSnapshot(*this, info, kCrossingParamFields);
    groupTag[kCrossingTagUnits - 1] = 0;
    return true;
}

// [SECTION] Group registry

namespace {

struct CrossingGroupEntry {
    std::int32_t count = 0;
    std::u16string tag;
};

struct CrossingGroupState {
    std::vector<CrossingGroupEntry> entries;
    CObjectDocument* document = nullptr;
};

CrossingGroupState& GroupState()
{
    // Built on the first call and kept until the program ends, so all registry functions share one
    // list and one document.
    static CrossingGroupState state;
    return state;
}

// The reference points into a vector and holds only until another tag is added or the list is
// cleared. An entry whose count falls to 0 stays in the list.
CrossingGroupEntry& FindOrAddGroup(const std::u16string& tag)
{
    const std::u16string key = CutTag(tag);
    std::vector<CrossingGroupEntry>& entries = GroupState().entries;
    for (CrossingGroupEntry& entry : entries)
        if (entry.tag == key)
            return entry;
    return entries.emplace_back(CrossingGroupEntry{0, key});
}

} // namespace

void CrossingGroupRegistry::Reset(CObjectDocument* document)
{
    GroupState().entries.clear();
    GroupState().document = document;
}

void CrossingGroupRegistry::Clear()
{
    GroupState().entries.clear();
    GroupState().document = nullptr;
}

void CrossingGroupRegistry::Up(const std::u16string& tag)
{
    CrossingGroupEntry& entry = FindOrAddGroup(tag);
    // Two calls of Up and two of Down for one tag reach the document twice: status 2 at the first
    // Up and status 1 at the last Down. The count is raised before the document is called, and the
    // entry is not touched afterwards.
    if (++entry.count == 1 && GroupState().document)
        GroupState().document->CrossingGroupCTRL(tag, 2);
}

void CrossingGroupRegistry::Down(const std::u16string& tag)
{
    CrossingGroupEntry& entry = FindOrAddGroup(tag);
    // A release that was never requested must not leave the group owing one:
    // the count stays at 0 and the next request closes the crossings again.
    if (entry.count <= 0) {
        entry.count = 0;
        return;
    }
    // The comparison sees the count before it is lowered, so 1 means that the last request has
    // just gone. Without a document the count still changes.
    if (entry.count-- == 1 && GroupState().document)
        GroupState().document->CrossingGroupCTRL(tag, 1);
}

std::int32_t CrossingGroupRegistry::GetCount(const std::u16string& tag)
{
    // Searches by itself and does not use FindOrAddGroup, so asking for a count never adds an
    // entry.
    const std::u16string key = CutTag(tag);
    for (const CrossingGroupEntry& entry : GroupState().entries)
        if (entry.tag == key)
            return entry.count;
    return 0;
}
