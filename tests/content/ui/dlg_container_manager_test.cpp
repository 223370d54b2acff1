// The container manager driven as a user would: files dropped on it, rows
// drawn with the model's picture and texts at the screen's DPI, and a
// delete that asks first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/cars/container.h"
#include "content/ui/dlg_container_manager.h"
#include "core/app/app_base.h"
#include "core/text/language.h"
#include "platform/encoding/utf.h"
#include "platform/windows/dialog.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window_testing.h"
#include "shell/dialog.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

using namespace platform;

namespace {

constexpr const char16_t* kFolder = u"/oteran/kzrqj";

std::u16string WriteCnt(const std::string& fileName, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path path = kzr_test::TestHome() / "cnt" / fileName;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.u16string();
}

std::u16string ModelFile(const std::string& fileName, const std::u16string& author, const std::u16string& name,
                         std::int32_t type = 9)
{
    const auto blob = kzr_fixture::ContainerModelBlob(kzr_fixture::PictureContainer(author, name, 1, type));
    return WriteCnt(fileName, kzr_fixture::ContainerFile(blob, 4711));
}

std::vector<std::u16string> Rows(HWND list)
{
    std::vector<std::u16string> rows;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::u16string text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.pop_back();
        rows.push_back(text);
    }
    return rows;
}

int g_confirmAnswer = IDCANCEL;
int g_confirmCount = 0;
std::u16string g_confirmText;
int AnswerConfirm(const void*, std::u16string_view text, std::u16string_view, unsigned)
{
    ++g_confirmCount;
    g_confirmText = std::u16string(text);
    return g_confirmAnswer;
}

class ContainerManagerTest : public ::testing::Test {
protected:
    ContainerManagerTest()
    {
        CAppBase::DestroyInstance();
        CAppBase::Get();
        GetLanguageDic()->LoadFromRegistry();
        std::filesystem::remove_all(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        std::filesystem::create_directories(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        models.SetFolder(kFolder);
    }
    ~ContainerManagerTest() override
    {
        SetDialogInitHookForTesting(nullptr);
        SetMessageBoxFunction(nullptr);
        ClearScreensForTesting();
        models.DeleteAll();
        CAppBase::DestroyInstance();
    }

    // Runs the dialog; `act` works in it once it is up and closes it.
    void Run(const std::function<void(HWND dialog, HWND list)>& act)
    {
        SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
            PostMessageW(hwnd, WM_NULL, 0, 0);
            act(hwnd, GetDlgItem(hwnd, CDlgMgrContainer::kList));
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        CDlgMgrContainer dialog(GetModuleHandleW(nullptr), models);
        EXPECT_EQ(dialog.Run(nullptr), 1);
        SetDialogInitHookForTesting(nullptr);
    }

    CContainerList models;
};

// The user is told which dropped files added nothing and why, in one
// message after the drop.
TEST_F(ContainerManagerTest, DroppedContainerFilesEachAddARowAndTheOthersAreNamed)
{
    std::vector<std::u16string> messages;
    static std::vector<std::u16string>* shown = nullptr;
    shown = &messages;
    // The window layer installs the desktop's boxes when it starts: start
    // it first, then answer in place of the user.
    ReleaseDC(nullptr, GetDC(nullptr));
    SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view caption, unsigned) -> int {
        shown->push_back(std::u16string(caption) + u"|" + std::u16string(text));
        return IDOK;
    });
    const std::vector<std::u16string> drop = {
        ModelFile("b.cnt", u"oteran", u"B20"),
        ModelFile("a.CNT", u"oteran", u"A30", 10),
        WriteCnt("text.txt", {'$', '%', '&', 0}),
        WriteCnt("bad.cnt", std::vector<std::uint8_t>(64, 'x')), // no magic
        WriteCnt("short.cnt", {'$', '%', '&'}),
        ModelFile("c.cnt", u"yamada", u"C12", 5),
        ModelFile("b-again.cnt", u"oteran", u"B20"), // the same model twice
    };
    std::vector<std::u16string> rows;
    std::vector<LRESULT> itemData;
    Run([&](HWND dialog, HWND list) {
        EXPECT_TRUE(Rows(list).empty());
        ASSERT_TRUE(DropFilesForTesting(dialog, drop));
        rows = Rows(list);
        for (std::size_t i = 0; i < rows.size(); ++i)
            itemData.push_back(SendMessageW(list, LB_GETITEMDATA, i, 0));
    });
    // Sorted by key, whatever order they were dropped in.
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"oteranA30", u"oteranB20", u"yamadaC12"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"コンテナ管理|追加できなかったファイルがあります。\n"
                           u"コンテナファイル(.cnt)ではありません：" +
                               drop[2] + u"\nコンテナモデルのファイルではありません：" + drop[3] +
                               u"\nコンテナモデルのファイルではありません：" + drop[4]);
    EXPECT_EQ(models.GetCount(), 3);
    // Each row keeps the index the model had in the list.
    ASSERT_EQ(itemData.size(), 3u);
    EXPECT_EQ(itemData, (std::vector<LRESULT>{1, 0, 2}));
    // They are in the store: the next start lists them again.
    CContainerList again;
    again.SetFolder(kFolder);
    again.LoadAll();
    EXPECT_EQ(again.GetCount(), 3);
    again.DeleteAll();
}

TEST_F(ContainerManagerTest, RowsScaleWithTheScreenDpi)
{
    ModelFile("m.cnt", u"oteran", u"M20");
    ASSERT_EQ(ImportContainerFile(models, (kzr_test::TestHome() / "cnt/m.cnt").u16string().c_str()), S_OK);
    struct Case {
        int dpi;
        int rowHeight;
        int textLeft; // pixels right of the row's left edge
    };
    for (const Case& c : {Case{96, 44, 200}, Case{144, 66, 300}}) {
        SCOPED_TRACE(c.dpi);
        SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, c.dpi}});
        LRESULT height = 0;
        TestImage image;
        RECT viewport{};
        Run([&](HWND, HWND list) {
            height = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
            ShowWindow(GetParent(list), SW_SHOW);
            ProcessEventsForTesting(20);
            GetClientRect(list, &viewport);
            GrabWindowForTesting(list, image);
        });
        EXPECT_EQ(height, c.rowHeight);
        ASSERT_GT(image.width, c.textLeft + 40);
        // The list's frame: the first row starts where the white field
        // inside the border starts.
        int frame = 0;
        while (frame < 6 && (image.At(frame, image.height / 2) & 0xFFFFFF) != 0xFFFFFF)
            ++frame;
        // The picture (red) at the row's left, scaled.
        const std::uint32_t picture = image.At(frame + 4 + 3, frame + 3);
        EXPECT_GT((picture >> 16) & 0xFF, 150u);
        EXPECT_LT((picture >> 8) & 0xFF, 90u);
        EXPECT_LT(picture & 0xFF, 90u) << std::hex << picture;
        // Dark text pixels start at the text column (a glyph's side
        // bearing of a pixel or two aside), within the row.
        int firstText = -1, lowestText = -1;
        for (int y = frame; y < frame + c.rowHeight; ++y)
            for (int x = frame; x < image.width - 20; ++x) {
                const std::uint32_t p = image.At(x, y);
                if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) {
                    if (firstText < 0 || x < firstText)
                        firstText = x;
                    lowestText = y;
                }
            }
        EXPECT_GE(firstText - frame, c.textLeft);
        EXPECT_LE(firstText - frame, c.textLeft + 3 * c.dpi / 96);
        // Three lines: the last one ends in the lower part of the row.
        EXPECT_GT(lowestText - frame, c.rowHeight * 2 / 3);
        ClearScreensForTesting();
    }
}

TEST_F(ContainerManagerTest, DeleteAsksFirstAndCancelKeepsTheModel)
{
    ModelFile("m.cnt", u"oteran", u"M20");
    ASSERT_EQ(ImportContainerFile(models, (kzr_test::TestHome() / "cnt/m.cnt").u16string().c_str()), S_OK);
    // The window layer installs the desktop's boxes when it starts: start
    // it first, then answer in place of the user.
    ReleaseDC(nullptr, GetDC(nullptr));
    SetMessageBoxFunction(&AnswerConfirm);
    struct Case {
        const char* what;
        bool select;
        int answer;
        int asked;
        std::size_t rowsAfter;
    };
    const Case cases[] = {
        {"nothing selected", false, IDOK, 0, 1},
        {"cancelled", true, IDCANCEL, 1, 1},
        {"confirmed", true, IDOK, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_confirmAnswer = c.answer;
        g_confirmCount = 0;
        std::size_t rows = 99;
        Run([&](HWND dialog, HWND list) {
            if (c.select)
                SendMessageW(list, LB_SETCURSEL, 0, 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CDlgMgrContainer::kDeleteButton, BN_CLICKED), 0);
            rows = Rows(list).size();
        });
        EXPECT_EQ(g_confirmCount, c.asked);
        EXPECT_EQ(rows, c.rowsAfter);
        EXPECT_EQ(models.GetCount(), static_cast<int>(c.rowsAfter));
        if (c.asked) {
            EXPECT_EQ(g_confirmText, u"登録されているコンテナ[oteranM20]を削除しますか？");
        }
    }
}

TEST_F(ContainerManagerTest, AddButtonImportsTheChosenFileAndTextsComeFromTheLanguage)
{
    const std::u16string file = ModelFile("chosen.cnt", u"oteran", u"K40", 12);
    FileDialogRequest asked;
    SetFileDialogFunction([&](const FileDialogRequest& request, std::u16string& path) {
        asked = request;
        path = file;
        return true;
    });
    std::vector<std::u16string> rows;
    std::u16string caption, add, remove, hint;
    static std::u16string message;
    message.clear();
    ReleaseDC(nullptr, GetDC(nullptr));
    SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) -> int {
        message = text;
        return IDOK;
    });
    Run([&](HWND dialog, HWND list) {
        char16_t text[64] = {};
        GetWindowTextW(dialog, text, 64);
        caption = text;
        GetDlgItemTextW(dialog, CDlgMgrContainer::kAddButton, text, 64);
        add = text;
        GetDlgItemTextW(dialog, CDlgMgrContainer::kDeleteButton, text, 64);
        remove = text;
        GetDlgItemString(dialog, CDlgMgrContainer::kHint, hint);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CDlgMgrContainer::kAddButton, BN_CLICKED), 0);
        rows = Rows(list);
    });
    EXPECT_TRUE(message.empty());
    // A chosen file that holds no model is refused with a message.
    const std::u16string notAModel = WriteCnt("notes.cnt", std::vector<std::uint8_t>(64, 'x'));
    SetFileDialogFunction([&](const FileDialogRequest&, std::u16string& path) {
        path = notAModel;
        return true;
    });
    Run([&](HWND dialog, HWND) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CDlgMgrContainer::kAddButton, BN_CLICKED), 0);
    });
    EXPECT_EQ(message, u"追加できなかったファイルがあります。\nコンテナモデルのファイルではありません：" + notAModel);
    SetFileDialogFunction(nullptr);
    // The hint names what there is on this system to drop files from.
    EXPECT_NE(hint.find(u"ファイルマネージャーから"), std::u16string::npos) << platform::Utf16ToUtf8(hint);
    EXPECT_EQ(rows, std::vector<std::u16string>{u"oteranK40"});
    EXPECT_EQ(asked.title, u"コンテナファイルを開く");
    EXPECT_EQ(asked.filterPattern, u"*.cnt");
    EXPECT_TRUE(asked.fileMustExist);
    EXPECT_EQ(caption, u"コンテナ管理");
    EXPECT_EQ(add, u"コンテナ追加");
    EXPECT_EQ(remove, u"コンテナ削除");
}

} // namespace
