#pragma once
// The container manager: the container models the program holds, shown
// with their pictures; models are added from ".cnt" files (file dialog or
// files dropped on the dialog) and deleted after a confirmation.
#include <string>
#include <vector>

#include "shell/dialog.h"

class CContainer;
class CContainerList;

class CDlgMgrContainer : public CDialog {
public:
    static constexpr int kTemplate = 301;
    static constexpr int kList = 1010;
    static constexpr int kAddButton = 1011;
    static constexpr int kDeleteButton = 1012;
    static constexpr int kHint = 1007;
    static constexpr const char16_t* kPlacement = u"DLGMGRCNT";

    // `list` is the application's container list (tests give their own).
    CDlgMgrContainer(platform::HINSTANCE instance, CContainerList& list);
    ~CDlgMgrContainer() override;

    // Runs the dialog modally over `owner`; 1 once OK or Cancel closed it.
    int Run(platform::HWND owner);
    static void RegisterTemplate();

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Reads, unscrambles and imports one ".cnt" file, then refills the list;
    // a file that cannot be read or is no container file changes nothing.
    // Empty when the model was added, else a line that says why not.
    std::u16string ImportFile(const char16_t* path);
    void RefreshList();

private:
    void DrawListItem(const platform::DRAWITEMSTRUCT& item);
    void OnDrawItem(const platform::DRAWITEMSTRUCT& item);
    void OnDropFiles(platform::WPARAM drop);
    void DeleteSelected();
    void AddFromFileDialog();
    // One message box for the files that added nothing, each with its reason.
    void ReportRefusedFiles(const std::vector<std::u16string>& lines);

    CContainerList& m_models;
    platform::HWND m_list = nullptr;
    bool m_result = false;
    CDialogLayout m_layout;
};

// Fills an owner-drawn row: the selection colour for a selected row, else
// the list background.
void FillOwnerDrawBackground(const platform::DRAWITEMSTRUCT& item);
// The row of a container model as both container dialogs draw it: picture,
// key, "TYPE:<label>", and `third` below.
void DrawContainerRow(const platform::DRAWITEMSTRUCT& item, const CContainer& model, const std::u16string& third);
// Draws the focus rectangle of an owner-drawn row.
void DrawOwnerDrawFocus(const platform::DRAWITEMSTRUCT& item);

// The main window's "コンテナ管理" command: the manager over the
// application's container list (nothing when the program has none).
void OpenContainerManager(platform::HINSTANCE instance, platform::HWND owner);
