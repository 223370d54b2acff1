// The train's car-list and formation-file commands, each one undo group,
// the file dialogs of formation files, and the train's context menu.
#include <string>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/io/file_paths.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/trains/train.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace {

enum TrainEditGroup : std::int32_t {
    kGroupMoveCar = 2050,
    kGroupDeleteCar = 2051,
    kGroupInsertCar = 2052,
    kGroupLoadFormation = 2060,
    // The car commands' group of the display flags (reversed, smoke, head
    // marks).
    kGroupCarDisplay = 1,
};

constexpr int kCommandFormationEditor = 260;
constexpr int kCommandScriptEditor = 224;

std::u16string LastFolder()
{
    CAppBase* app = CAppBase::Get();
    return app ? app->GetLastFolder() : std::u16string();
}

PopupMenuItem* Put(PopupMenuItem* item, int id, const char16_t* text)
{
    item->commandId = id;
    item->type = 1;
    item->text = text;
    item->flags = 0;
    return item + 1;
}

} // namespace

void CKZRSYSTrain::EditMoveCar(int from, int to)
{
    CObjectUndoScope group(document, kGroupMoveCar);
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
    PushUndoCarDelete(*car);
    RemoveCarAt(index);
}

void CKZRSYSTrain::EditClearCars()
{
    if (cars.empty())
        return;
    CObjectUndoScope group(document, kGroupDeleteCar);
    PushUndoCarList();
    for (int i = GetCarCount() - 1; i >= 0; --i) {
        PushUndoCarDelete(*cars[static_cast<std::size_t>(i)]);
        RemoveCarAt(i);
    }
}

CTrainCar* CKZRSYSTrain::EditInsertCar(int index, CKZRTrainParts* carPart)
{
    CObjectUndoScope group(document, kGroupInsertCar);
    PushUndoCarList();
    return CreateCar(index, carPart);
}

void CKZRSYSTrain::EditTurnCar(int index)
{
    CTrainCar* car = GetCar(index);
    if (!car)
        return;
    CObjectUndoScope group(document, kGroupCarDisplay);
    car->PushUndoAll();
    car->SetReversed(!car->IsReversed());
}

HRESULT CKZRSYSTrain::EditLoadFormation(const std::u16string& path, bool takeName)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    PushUndoFormation();
    return LoadFormationFile(path, takeName);
}

HRESULT CKZRSYSTrain::EditLoadOldFormation(const std::u16string& path)
{
    CObjectUndoScope group(document, kGroupLoadFormation);
    PushUndoFormation();
    return LoadOldFormationFile(path);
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
    if (HasFileExtension(path.c_str(), u".qjtrn")) {
        bool takeName = true;
        FormationPreview header;
        if (ReadFormationPreview(path, header) != S_OK) {
            result = E_FAIL;
        } else {
            if (!ObjectPanelServices().ConfirmFormationFile(owner, path, header, takeName))
                return S_OK;
            result = EditLoadFormation(path, takeName);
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
    if (!platform::ChooseFile(request, path))
        return E_FAIL;
    if (SaveFormation(path) != S_OK) {
        platform::ShowMessageBox(owner, u"編成ファイルを保存できませんでした。\n" + path, u"OTERAN_GAMES",
                                 platform::MB_OK);
        return E_FAIL;
    }
    return S_OK;
}

PopupMenuItem* CKZRSYSTrain::GetPopupMenu(PopupMenuItem* items)
{
    PopupMenuItem* item = CKZRData::GetPopupMenu(items);
    item = Put(item, kCommandFormationEditor, u"編成エディター");
    return Put(item, kCommandScriptEditor, u"スクリプトエディター");
}

bool CKZRSYSTrain::OnCommand(int commandId)
{
    if (CKZRData::OnCommand(commandId))
        return true;
    if (commandId != kCommandFormationEditor)
        return false;
    ObjectPanelServices().OpenTrainFormation(this);
    PlaceCars();
    return true;
}
