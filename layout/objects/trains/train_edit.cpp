// The train's car-list and formation-file commands, each one undo group,
// the file dialogs of formation files, and the train's context menu.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/app/app_base.h"
#include "core/app/script_trust.h"
#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/train.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"

namespace {

// These numbers are handed to CObjectUndoScope, one for each command below. Several commands share
// a number because they save the same record: the two option bits, the dummy flag, the underground
// light, the gauge and the sound mode all use kGroupParam with PushUndoParam. The sound radius
// saves that same record but keeps a number of its own.
enum TrainEditGroup : std::int32_t {
    kGroupNumber = 2000,
    kGroupMemo = 2002,
    kGroupTrainCode = 2010,
    kGroupParam = 2020,
    kGroupSoundRadius = 2021,
    kGroupSpeed = 2030,
    kGroupCurve = 2040,
    kGroupMoveCar = 2050,
    kGroupDeleteCar = 2051,
    kGroupInsertCar = 2052,
    kGroupLoadFormation = 2060,
    // The car commands' group of the display flags (reversed, smoke, head
    // marks).
    kGroupCarDisplay = 1,
};

// GetPopupMenu puts these ids in the menu and OnCommand compares against them, so a change here
// reaches both.
constexpr int kCommandFormationEditor = 260;
constexpr int kCommandScriptEditor = 224;

// The start folder for both file dialogs. Without an application object it is an empty string.
std::u16string LastFolder()
{
    CAppBase* app = CAppBase::Get();
    return app ? app->GetLastFolder() : std::u16string();
}

} // namespace

// [SECTION] Settings

void CKZRSYSTrain::EditSetTrainNumber(const std::u16string& text)
{
    // The setters here share one order: open the scope, push the old state, then change the field.
    // Pushing after the change would save the new value and leave undo nothing to go back to. The
    // scope lives until the function returns, so the record and the change fall inside the same
    // group.
    CObjectUndoScope group(document, kGroupNumber);
    PushUndoNumber();
    SetTrainNumber(text.c_str());
}

void CKZRSYSTrain::EditSetMemo(const std::u16string& text)
{
    CObjectUndoScope group(document, kGroupMemo);
    PushUndoMemo();
    SetMemo(text.c_str());
}

void CKZRSYSTrain::EditSetTrainCode(std::int32_t code)
{
    // Tested before the scope is opened, so choosing the current code again leaves no undo step
    // behind.
    if (code == trainClass)
        return;
    CObjectUndoScope group(document, kGroupTrainCode);
    PushUndoTrainCode();
    trainClass = code;
}

void CKZRSYSTrain::EditSetNoTurnKey(bool on)
{
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    // Bit 1 is what IsDirectionKeyDisabled reads, and the other bits must survive. With
    // optionFlags 3, switching this off gives 3 & ~1 = 2, so the coupling ban in bit 2 stays set.
    optionFlags = on ? (optionFlags | 1) : (optionFlags & ~1);
}

void CKZRSYSTrain::EditSetNoCoupling(bool on)
{
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    // The same for bit 2, read by IsCouplingForbidden: flags of 1 become 3 when this is switched
    // on and return to 1 when it is switched off.
    optionFlags = on ? (optionFlags | 2) : (optionFlags & ~2);
}

void CKZRSYSTrain::EditSetDummy(bool on)
{
    // The field is a byte, so it is turned into a truth value before the comparison; any nonzero
    // value counts as on.
    if ((dummy != 0) == on)
        return;
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    dummy = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetUndergroundLightOff(bool on)
{
    if ((undergroundLightOff != 0) == on)
        return;
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    undergroundLightOff = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetGauge(std::uint32_t gauge)
{
    // The range test comes first and on the unsigned value. A caller's -1 arrives as 4294967295
    // and is refused here, so the casts only ever see 0 or 1.
    if (gauge > 1 || static_cast<std::int32_t>(gauge) == wheelGauge)
        return;
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    wheelGauge = static_cast<std::int32_t>(gauge);
}

void CKZRSYSTrain::EditSetSoundMode(std::uint32_t mode)
{
    // Modes 0 to 2 are accepted, the three that soundMode lists.
    if (mode > 2 || static_cast<std::int32_t>(mode) == soundMode)
        return;
    CObjectUndoScope group(document, kGroupParam);
    PushUndoParam();
    soundMode = static_cast<std::int32_t>(mode);
}

void CKZRSYSTrain::EditSetSoundRadius(double radius)
{
    // A number that is not one changes nothing.
    if (!std::isfinite(radius))
        return;
    CObjectUndoScope group(document, kGroupSoundRadius);
    PushUndoParam();
    // Out-of-range radii are pulled to the nearest limit instead of being refused: 0.2 becomes 1
    // and 25000 becomes 10000. The finite test above is needed because clamp would pass a NaN
    // through unchanged.
    soundRadius = static_cast<float>(std::clamp(radius, 1.0, 10000.0));
}

void CKZRSYSTrain::EditSetMaxSpeed(float speed)
{
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. Both
    // limits are allowed. Zero is a valid entry and removes the override: GetEffectiveMaxSpeed
    // then returns maxSpeed, the value UpdateFormation takes from the cars.
    if (!(speed >= 0.0f && speed <= 1000.0f) || speed == maxSpeedOverride)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    maxSpeedOverride = speed;
}

void CKZRSYSTrain::EditSetAccelFactor(float factor)
{
    // The same negated form keeps NaN out; 0 and 10 themselves are accepted.
    if (!(factor >= 0.0f && factor <= 10.0f) || factor == accelerationFactor)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    accelerationFactor = factor;
}

void CKZRSYSTrain::EditSetDecelFactor(float factor)
{
    if (!(factor >= 0.0f && factor <= 10.0f) || factor == decelerationFactor)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    decelerationFactor = factor;
}

void CKZRSYSTrain::EditSetFactorOnVoltage(bool on)
{
    if ((voltageControl != 0) == on)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    voltageControl = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetReverseFormation(bool on)
{
    // Both reversing flags belong to the speed record, which is why they push PushUndoSpeed and
    // not PushUndoParam.
    if ((reverseLayout != 0) == on)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    reverseLayout = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetReverseDirection(bool on)
{
    if ((reverseDirection != 0) == on)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    reverseDirection = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetAutoStart(bool on)
{
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    autoDeparture = on ? 1 : 0;
}

void CKZRSYSTrain::EditSetStartTime(std::uint32_t ms)
{
    // The limit is 1000000 ms, or 16 minutes 40 seconds. Testing before the cast also keeps the
    // value well inside the signed field.
    if (ms > 1000000)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    departureTime = static_cast<std::int32_t>(ms);
}

void CKZRSYSTrain::EditSetTargetSpeed(std::uint32_t speed)
{
    if (speed > 1000)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    targetSpeed = static_cast<std::int32_t>(speed);
}

void CKZRSYSTrain::EditSetTargetDistance(std::uint32_t distance)
{
    // The field is in millimetres, so the longest distance accepted is 10 metres.
    if (distance > 10000)
        return;
    CObjectUndoScope group(document, kGroupSpeed);
    PushUndoSpeed();
    targetDistance = static_cast<std::int32_t>(distance);
}

void CKZRSYSTrain::EditSetStandardCurve()
{
    CObjectUndoScope group(document, kGroupCurve);
    // The curve has to be saved before BuildAccelerationCurve puts the standard one in its place.
    PushUndoGraph();
    BuildAccelerationCurve();
}

// [SECTION] Car list

void CKZRSYSTrain::EditMoveCar(int from, int to)
{
    CObjectUndoScope group(document, kGroupMoveCar);
    // No car is made or destroyed by a move, so the list record is enough and no car snapshot is
    // pushed.
    PushUndoCarList();
    MoveCar(from, to);
}

void CKZRSYSTrain::EditDeleteCar(int index)
{
    CTrainCar* car = GetCar(index);
    if (!car)
        return;
    CObjectUndoScope group(document, kGroupDeleteCar);
    PushUndoCarList();
    // The car must be saved while it still exists: RemoveCarAt drops the train's hold on it, and
    // `car` may dangle afterwards. The list record goes in ahead of it, as in EditClearCars.
    PushUndoCarDelete(*car);
    RemoveCarAt(index);
}

void CKZRSYSTrain::EditClearCars()
{
    if (cars.empty())
        return;
    CObjectUndoScope group(document, kGroupDeleteCar);
    PushUndoCarList();
    // Runs from the last car to the first so that a removal never shifts an index still to come:
    // three cars go as 2, 1, 0. Each car is saved just before its own removal, and one list record
    // taken before the loop covers the whole order.
    for (int i = GetCarCount() - 1; i >= 0; --i) {
        PushUndoCarDelete(*cars[static_cast<std::size_t>(i)]);
        RemoveCarAt(i);
    }
}

CTrainCar* CKZRSYSTrain::EditInsertCar(int index, CKZRTrainParts* carPart)
{
    CObjectUndoScope group(document, kGroupInsertCar);
    PushUndoCarList();
    // The index is passed on as it is, because CreateCar settles the front, middle and end cases.
    // With three cars, index 1 puts the new car second and index 7 puts it last.
    return CreateCar(index, carPart);
}

void CKZRSYSTrain::EditTurnCar(int index)
{
    CTrainCar* car = GetCar(index);
    if (!car)
        return;
    CObjectUndoScope group(document, kGroupCarDisplay);
    // Only the car changes, so the snapshot is the car's own and the train pushes nothing.
    car->PushUndoAll();
    car->SetReversed(!car->IsReversed());
}

HRESULT CKZRSYSTrain::EditLoadFormation(const std::u16string& path, bool takeName, const CFileScriptTrust* scriptTrust)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    // Pushed before the file is touched, since a load replaces cars and settings and may stop
    // halfway in a damaged file. This record is what brings the earlier formation back.
    PushUndoFormation();
    // The pointer is only borrowed for the length of the load. It is cleared straight afterwards,
    // because the caller's object may be gone by the next load; a return added between these lines
    // would have to clear it as well.
    loadFormationTrust = scriptTrust;
    const HRESULT result = LoadFormationFile(path, takeName);
    loadFormationTrust = nullptr;
    return result;
}

namespace {

std::u16string FileNameOf(const std::u16string& path)
{
    char16_t name[kMaxPathChars] = {};
    // Falls back to the whole path when no file name can be taken from it, so the question and the
    // store still get a text to show.
    return GetFileName(name, kMaxPathChars, path.c_str()) ? std::u16string(name) : path;
}

} // namespace

bool CKZRSYSTrain::JudgeFormationScripts(const std::u16string& path, const std::vector<std::uint8_t>& bytes,
                                         CFileScriptTrust& trust)
{
    CDiskFile file;
    std::vector<ScriptSummary> scripts;
    if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK ||
        !ListFormationScripts(file, scripts))
        scripts.clear();
    // Answers are kept at two levels: the digest of the whole file finds the stored entry, and the
    // digest of each script's text finds the state inside it. `trust` is filled here, before any
    // early return, so the caller has the stored states even when no question is asked.
    const std::string digest = FileDigestForTrust(bytes.data(), bytes.size());
    CScriptTrustStore store;
    trust = store.ReadFile(digest);
    ScriptQuestion question;
    question.fileName = FileNameOf(path);
    question.fileKind = u"編成ファイル";
    std::vector<std::string> unanswered;
    for (ScriptSummary& script : scripts) {
        const std::string textDigest = ScriptTextDigest(script.text);
        // Only texts without an answer are put to the user: of three scripts, one allowed, one
        // refused and one new, the question shows just the new one. The digest is taken before the
        // move, which may leave script.text empty.
        if (trust.Of(textDigest).trust == ScriptTrust::kNotAsked) {
            unanswered.push_back(textDigest);
            question.scripts.push_back(std::move(script));
        }
    }
    if (question.scripts.empty() || ScriptsAlwaysTrusted())
        return true;
    const ScriptAnswer answer = AskScriptQuestion(question);
    // Cancelling returns before RecordAnswer, so nothing is stored and the same question comes up
    // next time.
    if (answer == ScriptAnswer::kCancel) {
        ObjectPanelServices().ShowStatusText(u"編成ファイルの読み込みをやめました", 5.0f);
        return false;
    }
    // After the cancel case, anything but kRun counts as a refusal. A refusal still returns true:
    // the formation loads, with those scripts marked refused.
    const bool run = answer == ScriptAnswer::kRun;
    store.RecordAnswer(digest, question.fileName, unanswered, run);
    // The answer holds for this load whether the store took it or not.
    for (const std::string& textDigest : unanswered)
        trust.Set(textDigest, {run ? ScriptTrust::kAllowed : ScriptTrust::kRefused, {}});
    if (!run)
        ObjectPanelServices().ShowStatusText(u"編成ファイルのスクリプトは実行しないものとして読み込みました", 5.0f);
    return true;
}

HRESULT CKZRSYSTrain::EditLoadOldFormation(const std::u16string& path)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    PushUndoFormation();
    return LoadOldFormationFile(path);
}

HRESULT CKZRSYSTrain::EditLoadFormation(CDiskFile& file, bool takeName, const CFileScriptTrust* scriptTrust)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    PushUndoFormation();
    loadFormationTrust = scriptTrust;
    const HRESULT result = LoadFormationFile(file, takeName);
    loadFormationTrust = nullptr;
    return result;
}

HRESULT CKZRSYSTrain::EditLoadOldFormation(const std::uint8_t* data, std::size_t size)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    PushUndoFormation();
    return LoadOldFormationBytes(data, size);
}

HRESULT CKZRSYSTrain::SaveFormation(const std::u16string& path)
{
    return SaveFormationFile(path);
}

bool CKZRSYSTrain::CheckFormationFile(platform::HWND owner, const std::u16string& path, bool& takeName)
{
    FormationPreview header;
    if (ReadFormationPreview(path, header) != S_OK)
        return false;
    return ObjectPanelServices().ConfirmFormationFile(owner, path, header, takeName);
}

HRESULT CKZRSYSTrain::OpenFormationDialog(platform::HWND owner)
{
    platform::FileDialogRequest request;
    request.owner = owner;
    request.filterName = u"TRAIN DATA(*.qjtrn,*.trn)";
    request.filterPattern = u"*.qjtrn;*.trn";
    request.title = u"編成ファイルを開く";
    request.initialFolder = LastFolder();
    request.defaultExtension = u"qjtrn";
    request.fileMustExist = true;
    std::u16string path;
    if (!platform::ChooseFile(request, path))
        return S_OK;
    HRESULT result = S_OK;
    // The extension decides which reader is used. A name with neither extension ends the command
    // without a message.
    if (HasFileExtension(path.c_str(), u".qjtrn")) {
        // Read once: the header shown, the scripts judged and the train
        // loaded are all of the same bytes.
        std::vector<std::uint8_t> bytes;
        // The starting choice handed to the confirmation, which takes it by reference and can
        // change it.
        bool takeName = true;
        FormationPreview header;
        CDiskFile file;
        if (!LoadFileBytes(path.c_str(), bytes) ||
            file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK ||
            ReadFormationHeader(file, header) != S_OK) {
            result = E_FAIL;
        } else {
            if (!ObjectPanelServices().ConfirmFormationFile(owner, path, header, takeName))
                return S_OK;
            // Scripts from someone else run only when the user lets them;
            // they come with the cars either way.
            CFileScriptTrust trust;
            if (!JudgeFormationScripts(path, bytes, trust))
                return S_OK;
            // Opened a second time because reading the header has moved the position in the file,
            // and the load has to begin at the first byte.
            if (file.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary) != S_OK)
                result = E_FAIL;
            else
                result = EditLoadFormation(file, takeName, &trust);
        }
    } else if (HasFileExtension(path.c_str(), u".trn")) {
        result = EditLoadOldFormation(path);
    } else {
        return S_OK;
    }
    // The user hears of a file that could not be read; what was read of a
    // damaged one stays and is one undo away.
    if (result != S_OK)
        platform::ShowMessageBox(owner, u"編成ファイルを読み込めませんでした。\n" + path, u"OTERAN_GAMES",
                                 platform::MB_OK);
    return S_OK;
}

HRESULT CKZRSYSTrain::SaveFormationDialog(platform::HWND owner)
{
    // SaveFormationFile fails for a train without cars, so the user is not asked for a file name
    // in vain.
    if (cars.empty())
        return S_OK;
    platform::FileDialogRequest request;
    request.owner = owner;
    request.filterName = u"TRAIN DATA(*.qjtrn)";
    request.filterPattern = u"*.qjtrn";
    request.title = u"編成ファイルを保存する";
    request.initialFolder = LastFolder();
    request.defaultExtension = u"qjtrn";
    request.save = true;
    // A new file must be allowed: only the overwrite prompt is asked for.
    request.confirmOverwrite = true;
    std::u16string path;
    // A cancelled save returns E_FAIL, whereas a cancelled open returns S_OK; callers cannot tell
    // a cancel from a failed write by the result.
    if (!platform::ChooseFile(request, path))
        return E_FAIL;
    // The states of the train's and its cars' scripts go with the bytes
    // written: what the user made here comes back unasked, what was refused
    // stays refused.
    std::vector<ScriptTrustEntry> states;
    CObjectScriptServices& services = ObjectScriptServices();
    // Adds one entry per script that has text and passes over missing or empty ones. The key is
    // ScriptTextDigest of the text, the same one JudgeFormationScripts looks up when the file is
    // opened again.
    const auto keep = [&](const CObjectScript* held) {
        const std::string text = held ? services.GetScriptText(*held) : std::string();
        if (!text.empty())
            states.push_back({ScriptTextDigest(text), services.ResolveScriptTrust(*held), {}});
    };
    keep(script);
    for (const std::shared_ptr<CTrainCar>& car : cars)
        keep(car ? car->GetScript() : nullptr);
    std::string digest;
    if (SaveFormationFile(path, &digest) != S_OK) {
        platform::ShowMessageBox(owner, u"編成ファイルを保存できませんでした。\n" + path, u"OTERAN_GAMES",
                                 platform::MB_OK);
        return E_FAIL;
    }
    // Recorded only after the write succeeded, because the key is the digest SaveFormationFile
    // returned for the bytes it wrote.
    CScriptTrustStore().RecordFile(digest, FileNameOf(path), states);
    return S_OK;
}

PopupMenuItem* CKZRSYSTrain::GetPopupMenu(PopupMenuItem* items)
{
    // The base class fills its entries first and returns the place for the next one; each
    // PutMenuCommand continues from there. The caller's array needs room for two entries beyond
    // the base ones.
    PopupMenuItem* item = CKZRData::GetPopupMenu(items);
    item = PutMenuCommand(item, kCommandFormationEditor, u"編成エディター");
    return PutMenuCommand(item, kCommandScriptEditor, u"スクリプトエディター");
}

bool CKZRSYSTrain::OnCommand(int commandId)
{
    // The base class has the first say, and an id it handles never reaches the test below.
    if (CKZRData::OnCommand(commandId))
        return true;
    if (commandId != kCommandFormationEditor)
        return false;
    ObjectPanelServices().OpenTrainFormation(this);
    // The cars are laid out along the track again once the call to the formation editor returns.
    PlaceCars();
    return true;
}
