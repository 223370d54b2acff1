#pragma once
// The "バージョン情報" box of command 32700: the program's picture, its name
// with the version and copyright compiled into it, and how many part
// templates the two parts libraries hold.
#include <memory>

#include "platform/paint/bitmap.h"
#include "shell/dialog.h"

class CDlgAbout : public CDialog {
public:
    static constexpr int kTemplate = 103;
    static constexpr int kStatisticsEdit = 1029;
    static constexpr int kVersionEdit = 1050;
    static constexpr int kPicturePlace = 1059;

    explicit CDlgAbout(platform::HINSTANCE instance);
    ~CDlgAbout() override;

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Registers the template (once) and runs the box over the owner.
    static platform::INT_PTR Run(platform::HINSTANCE instance, platform::HWND owner);
    static void RegisterTemplate();

    // Where the picture goes: the placeholder's rectangle in client pixels;
    // the picture keeps its aspect ratio, so its height follows the width.
    const platform::RECT& GetPictureRect() const { return m_pictureRect; }
    platform::RECT GetPictureDestination() const;
    const platform::Bitmap* GetPicture() const { return m_picture.get(); }

    // "%s\r\nVersion %s\r\n%s\r\n" with the program name, the product version
    // and the copyright; empty without a version block.
    static std::u16string BuildVersionText();

private:
    void Paint(platform::HWND hwnd);

    std::unique_ptr<platform::Bitmap> m_picture;
    platform::RECT m_pictureRect{};
};
