// The pier object: level choice, surface height, plan label, records, older
// records, panel, context menu, commands and undo.
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/base/file/object_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object/replace_unit.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/undo/undo_fields.h"
#include "layout/parts/parts.h"

namespace {

// Keeps a pier's height and level index in step with the list of levels its part offers. A wanted
// height goes through SnapToLevel, which takes the nearest level, and an index goes through
// ChooseLevel, which clamps it; both then have the document fit the object again. Stored values
// take a third way, TakeStoredLevel, which corrects them against the part without that fitting.
// Menu commands, panel values and steps push an undo snapshot before they change the level.
constexpr std::uint32_t kOldLevel = 0x20703;
constexpr std::uint32_t kOldEnd = 0x20702;
constexpr std::int32_t kOldRecordLimit = 1 << 20;
constexpr float kDefaultPierHeight = 5.0f;

} // namespace

void CKZRStructurePier::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    // SnapToLevel reads the levels of the part, so the base call has to come before it.
    CKZRData::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeStructurePier;
    className = "CKZRStructurePier";
    MakeDefaultName();
    const CAppBase* app = CAppBase::Get();
    SnapToLevel(app ? app->GetPierHeight() : kDefaultPierHeight);
}

void CKZRStructurePier::MakeDefaultName()
{
    SetDefaultName(u"STRPIER_");
}

void CKZRStructurePier::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    const auto* other = dynamic_cast<const CKZRStructurePier*>(&source);
    if (!other || other == this)
        return;
    height = other->height;
    levelIndex = other->levelIndex;
}

void CKZRStructurePier::OnObjectRemoved(CKZRData*)
{
}

int CKZRStructurePier::GetLevelCount() const
{
    if (!part)
        return 0;
    // The clamp keeps a count from the part data within the level table. The loops and index
    // checks below rely on it, and 0 also stands for having no part.
    return std::clamp(part->pierLevelCount, 0, CKZRParts::kMaxPierLevels);
}

std::u16string CKZRStructurePier::GetHeightLabel() const
{
    // The cast drops the fraction: 52.9 is shown as "52 mm".
    return FormatW(u"%d mm", static_cast<int>(height));
}

// [SECTION] Levels

void CKZRStructurePier::RestAgain()
{
    if (document)
        document->AutoFitHeight(*this);
}

// Finds the nearest level by comparing distances. With levels 50 and 60, a wanted 57 gives 60,
// while 55 is a tie and keeps 50, because only a smaller distance replaces the best one.
void CKZRStructurePier::SnapToLevel(float wantedHeight)
{
    const int count = GetLevelCount();
    int best = -1;
    double bestDistance = 9999.0;
    for (int i = 0; i < count; ++i) {
        const double distance = std::fabs(static_cast<double>(part->pierLevels[i].first) - wantedHeight);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    // Reached when the part has no levels, when each is 9999 or more away, or when the wanted
    // height is NaN. Height and index then stay as they were.
    if (best < 0)
        return;
    levelIndex = best;
    height = part->pierLevels[best].first;
    RestAgain();
}

void CKZRStructurePier::SetHeightUndoable(float wantedHeight)
{
    CObjectUndoScope group(document, kUndoGroupPier);
    PushUndoPier();
    SnapToLevel(wantedHeight);
}

void CKZRStructurePier::ChooseLevel(int index)
{
    const int count = GetLevelCount();
    // Must come before the clamp, whose upper bound would otherwise be -1 and lie below its lower
    // bound, which std::clamp does not allow.
    if (count == 0)
        return;
    levelIndex = std::clamp(index, 0, count - 1);
    height = part->pierLevels[levelIndex].first;
    RestAgain();
}

void CKZRStructurePier::SetLevel(int index)
{
    ChooseLevel(index);
}

void CKZRStructurePier::StepLevelUp()
{
    CObjectUndoScope group(document, kUndoGroupPier);
    PushUndoPier();
    // Keeps the addition from overflowing, since TakeStoredLevel can leave an arbitrary stored
    // index when the part has no levels. At the top level ChooseLevel clamps the step back to the
    // same level, though the snapshot has already been pushed.
    if (levelIndex < INT32_MAX)
        ChooseLevel(levelIndex + 1);
}

void CKZRStructurePier::StepLevelDown()
{
    CObjectUndoScope group(document, kUndoGroupPier);
    PushUndoPier();
    if (levelIndex > INT32_MIN)
        ChooseLevel(levelIndex - 1);
}

double CKZRStructurePier::GetSurfaceHeight(const Vec3d&)
{
    // The part's bottom offset is taken off: position 10, height 50 and bottom 2 give 58. The
    // point passed in has no influence, so the surface is flat.
    const double bottom = part ? part->bottomSurface : 0.0;
    return position.y + height - bottom;
}

// [SECTION] Plan label

void CKZRStructurePier::DrawPlanLabel(PlanDrawContext& view)
{
    CKZRData::DrawPlanLabel(view);
    if (!part || !view.font)
        return;
    if (treeNode && GetTreeState().hidden)
        return;
    const CAppBase* app = CAppBase::Get();
    const bool noRotate = app && app->Settings().dataLabelNoRotate;
    // Text that would stand on its head is turned by half a turn: a rotation of 135 is drawn at
    // -45. Exactly 90 and 270 stay as they are.
    float angle = 0.0f;
    if (!noRotate)
        angle = rotation > 90.0f && rotation < 270.0f ? rotation - 180.0f : rotation;
    // The label's distance from the pier grows with the zoom but keeps a fixed share of 16: 24 at
    // zoom 1, 32 at zoom 2. The sine and cosine below turn this offset with the text, so at angle
    // 0 it lies purely along y.
    const double d = 8.0 * view.zoom + 16.0;
    const double radians = angle * kDegreesToRadians;
    const float x = static_cast<float>((position.x - view.viewX) * view.zoom - d * std::sin(radians));
    const float y = static_cast<float>((position.z - view.viewZ) * view.zoom + d * std::cos(radians));
    float previous[4];
    // The font belongs to the view, so its colour is saved here and put back after drawing, or
    // later text would take on the pier colour.
    view.font->GetColour(previous);
    if (app)
        view.font->SetColour(app->Settings().dataLabelColorPier.data());
    view.font->DrawText(x, y, angle, GetHeightLabel());
    view.font->SetColour(previous);
}

// [SECTION] Records

HRESULT CKZRStructurePier::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    CChunkRecord r;
    r.Begin(kChunkLevel);
    r.PutFloat(height);
    r.PutInt(levelIndex);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

// Makes stored values agree with the part as it is now. With 5 levels, a stored index of 7 becomes
// 4 and the height is read from that level. The index decides: a stored height that differs from
// its level is replaced.
void CKZRStructurePier::TakeStoredLevel(float storedHeight, std::int32_t storedIndex)
{
    height = storedHeight;
    levelIndex = storedIndex;
    // A part without levels, or a negative index, leaves the stored values:
    // there is no level to check them against.
    const int count = GetLevelCount();
    if (count == 0 || storedIndex < 0)
        return;
    if (levelIndex >= count)
        levelIndex = count - 1;
    if (height != part->pierLevels[levelIndex].first)
        height = part->pierLevels[levelIndex].first;
}

bool CKZRStructurePier::LoadKZR(CChunkRecord& record)
{
    if (CKZRData::LoadKZR(record))
        return true;
    if (chunkLoadStopped || record.GetTag() != kChunkLevel)
        return false;
    // Read in the order SaveKZR writes them, height before index, and handed on only once the
    // record proved long enough.
    const float storedHeight = record.GetFloat();
    const std::int32_t storedIndex = record.GetInt();
    if (record.IsReadPastEnd()) {
        StopChunkLoad(record, "payload too short");
        return true;
    }
    TakeStoredLevel(storedHeight, storedIndex);
    return true;
}

bool CKZRStructurePier::LoadOldFormatPier(CDiskFile& file)
{
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "pier", id, head))
            return false;
        const auto [tag, size, offset] = head;
        if (tag == kOldEnd)
            return true;
        // The size is checked against the limit and the stream before it is used to allocate the
        // payload.
        if (!OldRecordFits(file, "pier", id, head, kOldRecordLimit))
            return false;
        std::string payload(static_cast<std::size_t>(size), '\0');
        // The payload is read even for tags that are not used, so that the stream stands at the
        // next record head when the loop goes on.
        if (size > 0 && !file.Read(payload.data(), payload.size()))
            return false;
        if (tag != kOldLevel)
            continue;
        if (payload.size() < 8) {
            BootLog().Print("pier %u: older record 0x%X at offset %lld is too short (%d bytes); skipped", id, tag,
                            static_cast<long long>(offset), size);
            continue;
        }
        float storedHeight;
        std::int32_t storedIndex;
        // Copied bytewise because the character buffer holds raw values, not float or integer
        // objects.
        std::memcpy(&storedHeight, payload.data(), 4);
        std::memcpy(&storedIndex, payload.data() + 4, 4);
        TakeStoredLevel(storedHeight, storedIndex);
    }
}

// [SECTION] Panel, menu and commands

void CKZRStructurePier::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRStructurePier), *this);
}

PopupMenuItem* CKZRStructurePier::GetPopupMenu(PopupMenuItem* items)
{
    PopupMenuItem* item = CKZRData::GetPopupMenu(items);
    const int count = GetLevelCount();
    // The texts are sized once before the loop, because the menu items keep pointers into them;
    // growing the list later could move the strings. The pointers hold until the menu is built
    // again. The caller's array needs room for one item per level and the blank one at the end.
    m_menuTexts.assign(static_cast<std::size_t>(count), std::u16string());
    for (int i = 0; i < count; ++i) {
        m_menuTexts[i] = FormatW(u"%3.1fmm (%3.1fmm)", static_cast<double>(part->pierLevels[i].second),
                                 static_cast<double>(part->pierLevels[i].first));
        *item = PopupMenuItem{};
        item->commandId = kFirstLevelCommand + i;
        item->type = 1;
        item->text = m_menuTexts[i].c_str();
        ++item;
    }
    *item = PopupMenuItem{};
    // Returns the blank end item, which is where further entries can be written.
    return item;
}

bool CKZRStructurePier::OnCommand(int commandId)
{
    if (CKZRData::OnCommand(commandId))
        return true;
    if (commandId < kFirstLevelCommand || commandId > kLastLevelCommand)
        return false;
    const int level = commandId - kFirstLevelCommand;
    // A command in the range but beyond the part's levels changes nothing, yet it counts as
    // handled.
    if (level < GetLevelCount())
        SetHeightUndoable(part->pierLevels[level].first);
    return true;
}

bool CKZRStructurePier::SetEditParam(int editType, const void* value)
{
    if (CKZRData::SetEditParam(editType, value))
        return true;
    if (editType != kEditPierHeight)
        return false;
    // A null value changes nothing but still returns true, because the edit type belongs to this
    // class. Otherwise the pointer must lead to at least four bytes holding a float.
    if (value) {
        float wanted;
        std::memcpy(&wanted, value, sizeof wanted);
        SetHeightUndoable(wanted);
    }
    return true;
}

void CKZRStructurePier::ApplyReplacement(CKZRParts* newPart, const ReplaceMatch& match)
{
    CObjectUndoScope group(document, kUndoGroupPier);
    PushUndoPier();
    // The matched height counts only when the unit lists pier heights and the value is above 0;
    // otherwise the current height is the aim. Either is settled before the base call, and
    // SnapToLevel then looks for the nearest level afterwards.
    const bool newHeight = match.unit && !match.unit->pierHeights.empty() && match.pierHeight > 0.0f;
    const float wanted = newHeight ? match.pierHeight : height;
    CKZRData::ApplyReplacement(newPart, match);
    SnapToLevel(wanted);
}

// [SECTION] Undo

namespace {

constexpr auto kPierFields = std::tuple{
    UndoField(&CKZRStructurePier::height, &KZRDataUndoInfo_Pier::height),
    UndoField(&CKZRStructurePier::levelIndex, &KZRDataUndoInfo_Pier::levelIndex),
};

} // namespace

void CKZRStructurePier::PushUndoPier()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_Pier>(*this, kPierFields));
}

// Adds the level snapshot ahead of the base class's own, so height and index are kept along with
// the general data.
void CKZRStructurePier::PushUndo()
{
    PushUndoPier();
    CKZRData::PushUndo();
}

bool CKZRStructurePier::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_Pier info;
    if (!record.Get(info))
        return false;
    // Height and index come back as a pair from one snapshot, so they are not snapped to a level
    // again here.
    RestoreUndoSnapshot(*this, info, kPierFields);
    return true;
}
