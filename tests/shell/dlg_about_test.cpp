// CDlgAbout: its texts from the UI text table, the compiled-in version and
// the parts libraries, and the picture kept at its own aspect ratio.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/image/bitmap_utils.h"
#include "core/text/language.h"
#include "kzr_version.h"
#include "layout/parts/parts_catalog.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/dialog.h"
#include "shell/dlg_about.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

using namespace platform;

namespace {

// Fills a picture with one colour, saves it through the platform's own PNG writer and returns the
// file's bytes, since the image lookup deals in encoded files, not bitmaps. Each call overwrites
// about.png in the test home, so keep the returned bytes, not the path.
std::vector<unsigned char> Png(int width, int height)
{
    Bitmap bitmap(width, height);
    Graphics(bitmap).Clear(0xFF2080C0);
    const std::filesystem::path p = kzr_test::TestHome() / "about.png";
    EXPECT_EQ(bitmap.SavePng(FromNativePath(p.string())), 0);
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// The parts catalogue is reached apart from the application object, so it is cleared in its own
// step as well as the instance being destroyed. The starting text "old" shows that
// BuildStatisticsText replaces its argument and does not append to it.
TEST(AboutDialog, StatisticsCountThePartsOfBothLibraries)
{
    CAppBase::DestroyInstance();
    CAppBase* app = CAppBase::Get();
    PartsCatalog().ClearPartsLibraries();
    std::u16string text = u"old";
    app->BuildStatisticsText(text);
    EXPECT_EQ(text, u"統計情報\r\n\r\n車輌 0\r\n建物レール 0\r\n");
    // Two rails with different ids take the second count from 0 to 2, while the first stays 0
    // because nothing is added to the train library.
    for (std::uint32_t id : {9101u, 9102u}) {
        const std::vector<std::uint8_t> rail = kzr_fixture::StraightRail(id);
        PartsCatalog().GetPartsLibrary().AddParts(rail.data(), rail.size());
    }
    app->BuildStatisticsText(text);
    EXPECT_EQ(text, u"統計情報\r\n\r\n車輌 0\r\n建物レール 2\r\n");
    // The next test expects both counts to be 0 and does not clear the catalogue itself, so the
    // rails must go here.
    PartsCatalog().ClearPartsLibraries();
    CAppBase::DestroyInstance();
}

TEST(AboutDialog, ShowsNameVersionStatisticsAndThePictureAtItsRatio)
{
    CAppBase::DestroyInstance();
    CAppBase::Get();
    GetLanguageDic()->LoadFromRegistry();
    // A picture of 2:1, wider in ratio than the 264 x 78 placeholder's.
    const std::vector<unsigned char> png = Png(200, 100);
    // The lookup holds png by reference, so it has to be removed before this test returns. Every
    // other name is answered with false.
    SetImageResourceLookup([&](const std::u16string& name, const std::u16string&, std::vector<unsigned char>& out) {
        if (name != u"DLGIMG_ABOUTQJ")
            return false;
        out = png;
        return true;
    });
    std::u16string caption, version, statistics;
    RECT place{}, destination{};
    // The hook runs while the dialog exists and copies what the checks need into locals, because
    // the controls are gone once Run returns. OK is posted, not sent, so it is handled only after
    // initialisation has finished.
    SetDialogInitHookForTesting([&](CDialog& dialog, HWND hwnd) {
        auto& about = static_cast<CDlgAbout&>(dialog);
        char16_t title[64] = {};
        GetWindowTextW(hwnd, title, 64);
        caption = title;
        GetDlgItemString(hwnd, CDlgAbout::kVersionEdit, version);
        GetDlgItemString(hwnd, CDlgAbout::kStatisticsEdit, statistics);
        place = about.GetPictureRect();
        destination = about.GetPictureDestination();
        EXPECT_NE(about.GetPicture(), nullptr);
        EXPECT_EQ(GetDlgItem(hwnd, CDlgAbout::kPicturePlace), nullptr) << "the placeholder goes";
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(CDlgAbout::Run(GetModuleHandleW(nullptr), nullptr), IDOK);
    SetDialogInitHookForTesting(nullptr);
    SetImageResourceLookup(nullptr);

    EXPECT_EQ(caption, u"バージョン情報");
    // Name, version and copyright, each line ended by CR LF.
    const std::u16string head = u"カゼミルQJ\r\nVersion " + Utf8ToUtf16(KZR_VERSION_STRING) + u"\r\n";
    EXPECT_EQ(version.substr(0, head.size()), head);
    // More than two characters beyond the head means that a further line with text of its own
    // follows, not just a bare CR LF.
    EXPECT_GT(version.size(), head.size() + 2);
    EXPECT_EQ(version.rfind(u"\r\n"), version.size() - 2);
    EXPECT_EQ(statistics, u"統計情報\r\n\r\n車輌 0\r\n建物レール 0\r\n");
    const int width = place.right - place.left;
    ASSERT_GT(width, 0);
    EXPECT_EQ(destination.left, place.left);
    EXPECT_EQ(destination.top, place.top);
    EXPECT_EQ(destination.right - destination.left, width);
    // The picture is 200 x 100, so its height is half the width it is given: a placeholder 264
    // wide and 78 high would get a picture 132 high, which passes its bottom edge.
    EXPECT_EQ(destination.bottom - destination.top, width / 2);
    EXPECT_GT(destination.bottom, place.bottom) << "a wider picture reaches below the placeholder";
    CAppBase::DestroyInstance();
}
