// A car's settings as the train editor panel edits them: the accessors of
// the start switches, option and head-mark display and name, the edit
// commands (each one undo group with the car's snapshot record), and the
// export of the part's built-in body texture.
#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/file_dialog.h"

namespace {

// Undo group kinds of the car commands.
enum CarEditGroup : std::int32_t {
    kGroupPantograph = 1,
    kGroupOption = 2,
    kGroupLight = 3,
    kGroupDisplay = 4,
    kGroupObjectLink = 6,
    kGroupLightParam = 7,
    kGroupName = 8,
};

// Null for a car without a train. The edits still change the car then.
CObjectUndoSink* SinkOf(const CKZRCar& car)
{
    return car.train ? car.train->document : nullptr;
}

bool IsLightIndex(std::int32_t index)
{
    return index >= 0 && index < CKZRCar::kLightParams;
}

} // namespace

// [SECTION] Accessors

std::uint8_t CKZRCar::GetInitOptionDisp(std::int32_t setId) const
{
    // Set ids start at 1 and the array at 0, so id 16 reads entry 15.
    return setId >= 1 && setId <= kOptionSets ? optionDisplay[setId - 1] : 0;
}

void CKZRCar::SetInitOptionDisp(std::int32_t setId, std::uint8_t value)
{
    if (setId >= 1 && setId <= kOptionSets)
        optionDisplay[setId - 1] = value;
}

std::uint8_t CKZRCar::GetInitHeadmarkDisp(std::int32_t index) const
{
    // An index of -3 reads mark 0 and 12 reads mark 7, so the array is not left.
    return headmarkDisplay[std::clamp(index, 0, kHeadmarks - 1)];
}

void CKZRCar::SetInitHeadmarkDisp(std::int32_t index, std::uint8_t value)
{
    headmarkDisplay[std::clamp(index, 0, kHeadmarks - 1)] = value;
}

// Sets both forms of the name together; the wide one is converted from the UTF-8 one, so assigning
// either field alone would let them differ.
void CKZRCar::SetNameUtf8(const std::string& text)
{
    nameUtf8 = text;
    Utf8ToWString(name, nameUtf8);
}

// [SECTION] Switches

namespace {

// One LIGHT group around a switch setter.
void EditLightSwitch(CKZRCar& car, void (CKZRCar::*setter)(std::uint8_t), bool on)
{
    // The order matters: the group opens first, the snapshot goes into it, and only then does the
    // setter run. A snapshot taken after the setter would hold the new value and undo would bring
    // nothing back.
    CObjectUndoScope group(SinkOf(car), kGroupLight);
    car.PushUndoLight();
    (car.*setter)(on ? 1 : 0);
}

} // namespace

// This and the other light switch edits do not compare with the present value, so setting a switch
// to what it already is still makes an undo group.
void CKZRCar::EditHeadlight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitHeadlight, on);
}

void CKZRCar::EditTaillight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitTaillight, on);
}

void CKZRCar::EditRoomLight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitRoomlight, on);
}

void CKZRCar::EditShuntingLight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitSCIndicator, on);
}

void CKZRCar::EditEGLight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitEGIndicator, on);
}

void CKZRCar::EditRollsignLight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitRollsignLight, on);
}

void CKZRCar::EditLEDSign(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitLEDLight, on);
}

void CKZRCar::EditCabLight(bool on)
{
    EditLightSwitch(*this, &CKZRCar::SetInitCabLight, on);
}

// [SECTION] Display, pantographs and options

void CKZRCar::EditSmoke(bool on)
{
    // An unchanged setting makes no undo group. The stored byte may be any non-zero value for on,
    // so it is reduced to a bool before comparing.
    if ((GetInitSmoke() != 0) == on)
        return;
    CObjectUndoScope group(SinkOf(*this), kGroupDisplay);
    // Smoke is stored among the start switches, but its undo goes with the display snapshot and
    // not with the light one.
    PushUndoDisp();
    SetInitSmoke(on ? 1 : 0);
}

void CKZRCar::EditHeadmark(std::int32_t index, bool on)
{
    CObjectUndoScope group(SinkOf(*this), kGroupDisplay);
    PushUndoDisp();
    SetInitHeadmarkDisp(index, on ? 1 : 0);
}

void CKZRCar::EditColorKey(bool on)
{
    CObjectUndoScope group(SinkOf(*this), kGroupDisplay);
    PushUndoDisp();
    textureColourKey = on ? 1 : 0;
}

void CKZRCar::EditPantograph(std::int32_t number, bool raised)
{
    CObjectUndoScope group(SinkOf(*this), kGroupPantograph);
    PushUndoPantograph();
    // This overload goes by node id; the one that takes a CarRunState goes by the place in the
    // list and works on a run's record.
    SetPantograph(number, static_cast<std::uint8_t>(raised ? 1 : 0));
}

void CKZRCar::EditOption(std::int32_t setId, bool shown)
{
    CObjectUndoScope group(SinkOf(*this), kGroupOption);
    PushUndoOption();
    SetInitOptionDisp(setId, shown ? 1 : 0);
}

// [SECTION] Light parameters, name and parts links

void CKZRCar::EditLightColor(std::int32_t index, const float rgb[3], bool withUndo)
{
    // The checks come before the group, so a refused value leaves no empty undo step. NaN has to
    // be caught here because std::clamp would let it through.
    if (!IsLightIndex(index) || !std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2]))
        return;
    // The later changes of a drag pass a null sink and skip the snapshot, so undo returns to the
    // colour from before the drag, which its first change recorded.
    CObjectUndoScope group(withUndo ? SinkOf(*this) : nullptr, kGroupLightParam);
    if (withUndo)
        PushUndoLightParam();
    CarLightParam& entry = lightParams[index];
    // Each channel is limited by itself: 1.3 is stored as 1 and -0.2 as 0.
    for (int c = 0; c < 3; ++c)
        entry.colour[c] = std::clamp(rgb[c], 0.0f, 1.0f);
    // The fourth component is not taken from the caller, whose array has only three.
    entry.colour[3] = 1.0f;
}

void CKZRCar::EditLightIntensity(std::int32_t index, float intensity, bool withUndo)
{
    if (!IsLightIndex(index) || !std::isfinite(intensity))
        return;
    CObjectUndoScope group(withUndo ? SinkOf(*this) : nullptr, kGroupLightParam);
    if (withUndo)
        PushUndoLightParam();
    // Finite values out of range are limited, not refused: 1.5 is stored as 1.
    lightParams[index].intensity = std::clamp(intensity, 0.0f, 1.0f);
}

void CKZRCar::EditResetLightParams()
{
    CObjectUndoScope group(SinkOf(*this), kGroupLightParam);
    PushUndoLightParam();
    // Every entry gets its default first, so a car without a part, and entries beyond the part's
    // beam lights, end up with defaults and not with old edits.
    std::fill(std::begin(lightParams), std::end(lightParams), CarLightParam{});
    if (!part)
        return;
    // The shorter of the two lists sets the limit: with 3 beam lights, entries 0 to 2 take the
    // part's values and the rest stay at their defaults.
    const std::size_t definitions = std::min<std::size_t>(part->beamLights.size(), kLightParams);
    for (std::size_t i = 0; i < definitions; ++i) {
        const TrainBeamLight& light = part->beamLights[i];
        std::copy(std::begin(light.colour), std::end(light.colour), lightParams[i].colour);
        // The part's own values are taken as they are, without the 0 to 1 limit the edits apply.
        lightParams[i].intensity = light.values[2];
    }
}

void CKZRCar::EditCustomName(const std::string& utf8)
{
    CObjectUndoScope group(SinkOf(*this), kGroupName);
    PushUndoName();
    SetNameUtf8(utf8);
}

void CKZRCar::EditObjectLink(std::int32_t index, const CarObjectLink& link)
{
    // One bad number refuses the whole link, so an entry is not left half changed. The object id
    // is stored without a check.
    if (index < 0 || index >= kObjectLinks || !std::isfinite(link.angle) || !std::isfinite(link.offset[0]) ||
        !std::isfinite(link.offset[1]) || !std::isfinite(link.offset[2]))
        return;
    CObjectUndoScope group(SinkOf(*this), kGroupObjectLink);
    PushUndoObjLink();
    objectLinks[index] = link;
    // The angle is limited, not wrapped: 370 becomes 360, not 10, and -90 becomes 0.
    objectLinks[index].angle = std::clamp(link.angle, 0.0f, 360.0f);
}

// [SECTION] Built-in texture

std::u16string CKZRCar::WriteBuiltInTexture(const std::u16string& path) const
{
    // Only borrowed: the part keeps owning the bitmap.
    platform::Bitmap* texture = part ? part->image1500.get() : nullptr;
    if (!texture || texture->IsNull() || path.empty())
        return {};
    if (HasFileExtension(path.c_str(), u".bmp"))
        return texture->SaveBmp(path) == platform::kBitmapOk ? path : std::u16string();
    // Any other name is written as PNG, with the extension that says so.
    std::u16string target = path;
    // The extension is added, not replaced: "body.jpg" is written as "body.jpg.png". The changed
    // path is what the caller gets back.
    if (!HasFileExtension(target.c_str(), u".png"))
        target += u".png";
    return texture->SavePng(target) == platform::kBitmapOk ? target : std::u16string();
}

HRESULT CKZRCar::ExportTexture(platform::HWND owner)
{
    // Checked before the dialog opens, so nobody is asked for a file name when there is nothing to
    // save.
    if (!part || !part->image1500 || part->image1500->IsNull())
        return E_FAIL;
    platform::FileDialogRequest request;
    request.owner = owner;
    request.filterName = u"PNG(*.png) / Bitmap(*.bmp)";
    request.filterPattern = u"*.png;*.bmp";
    request.title = u"車両テクスチャーを保存する";
    CAppBase* app = CAppBase::Get();
    request.initialFolder = app ? app->GetLastFolder() : std::u16string();
    request.initialFileName = part->name.GetWide();
    request.defaultExtension = u"png";
    request.save = true;
    // Saving makes a new file: only replacing one is asked about.
    request.confirmOverwrite = true;
    std::u16string path;
    // A cancelled dialog ends here with nothing written.
    if (!platform::ChooseFile(request, path))
        return E_FAIL;
    // An empty path is the one sign of a failed write, so the reason for it does not reach the
    // caller.
    return WriteBuiltInTexture(path).empty() ? E_FAIL : S_OK;
}
