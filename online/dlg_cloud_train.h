#pragma once
// The user-made train box (template 305): the registered trains with check
// boxes, adding train files by the file dialog or by dropping them on the
// box, deleting the checked ones. Resizable; its rectangle is kept.
#include <string>

#include "shell/dialog.h"

class CUserTrainList;

class CDLGCloudTrain : public CDialog {
public:
    static constexpr int kTemplate = 305;
    static constexpr int kList = 1016;
    static constexpr int kAdd = 1014;
    static constexpr int kDelete = 1015;
    static constexpr int kAddText = 1007;
    static constexpr int kDeleteText = 1055;
    static constexpr int kGuideText = 1056;
    static constexpr int kCountText = 1002;
    static constexpr int kSeparator = 1057;
    static constexpr const char16_t* kRectName = u"DLGCLOUDTRAIN2";
    static constexpr const char16_t* kCaption = u"KZR CLOUD 自作車両管理";
    static constexpr const char16_t* kLayoutOpenRefusal = u"レイアウトを開いているときは操作できません。";
    static constexpr const char16_t* kInUseRefusal = u"データが使用されているため削除できません。";

    explicit CDLGCloudTrain(platform::HINSTANCE instance);
    ~CDLGCloudTrain() override;

    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    bool Run(platform::HWND owner, CUserTrainList& list, bool layoutOpen);
    static void RegisterTemplate();
    // "登録自作車両数 n/max".
    static std::u16string CountText(int count, int maximum);
    // Why a file was not added, for the user; null when nothing needs saying.
    static const char16_t* RefusalText(int refusal);

private:
    void FillList(platform::HWND hwnd);
    void AddFile(platform::HWND hwnd, const std::u16string& path);
    void DeleteChecked(platform::HWND hwnd);
    void OnDropFiles(platform::HWND hwnd, platform::WPARAM drop);

    bool m_result = false;
    CUserTrainList* m_list = nullptr;
    bool m_layoutOpen = false;
    int m_row = 0;
    CDialogLayout m_layout;
};
