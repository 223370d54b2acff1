// The user-made train box driven as a user would: dropped files (only
// ".k5t", in any case, are added), the rows and the count, deleting the
// checked rows with one box for the trains in use, and the refusals while
// a layout is open.
#include "online/dlg_cloud_train.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "online/user_trains.h"
#include "platform/windows/dialog.h"
#include "platform/windows/drop_files.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"
#include "support/test_home.h"
#include "support/user_train_file.h"

using namespace platform;

namespace {

// Texts of the message boxes a test brought up, in order. It is a global because the replacement
// box function captures nothing. SetUp empties it for the next test.
std::vector<std::u16string> g_boxes;

class CloudTrainDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test of this run a folder of its own, cloud_train_dialog_1, then
        // _2, so files written by an earlier test are not picked up.
        static int n = 0;
        folder = kzr_test::TestFile("cloud_train_dialog_" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        list.SetDataFolder(kzr_test::ToU16(folder) + u"/");
        list.SetSuffix(u"U1");
        list.SetMaxCount(CUserTrainList::kLoggedInMaximum);
        // The parts library is reached through PartsCatalog() and outlives the fixture. It is
        // cleared here and again in TearDown so that trains registered by one test do not turn up
        // in another.
        PartsCatalog().GetTrainPartsLibrary().Clear();
        g_boxes.clear();
    }
    void TearDown() override
    {
        // Both hooks outlive the fixture unless they are taken out. The init hook holds a copy of
        // the test's lambda, whose references point to locals of a test body that has already
        // returned.
        SetMessageBoxFunction(nullptr);
        SetDialogInitHookForTesting(nullptr);
        PartsCatalog().GetTrainPartsLibrary().Clear();
    }

    // Writes a train file under the file name `name`, with `trainName` stored inside and the other
    // fields left at their defaults, and returns its full path. The two names are independent, so
    // a test can vary the extension alone.
    std::u16string TrainFile(const std::string& name, const char16_t* trainName)
    {
        kzr_test::UserTrainSpec spec;
        spec.name = trainName;
        kzr_test::WriteFileBytes(folder / name, kzr_test::UserTrainFile(spec));
        return kzr_test::ToU16(folder / name);
    }

    // Runs the box; `act` works on it once it is up, then OK ends it.
    bool Run(bool layoutOpen, const std::function<void(HWND)>& act)
    {
        SetDialogInitHookForTesting([act](CDialog&, HWND hwnd) {
            // The window layer puts its own boxes in place when it starts.
            SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) {
                g_boxes.emplace_back(text);
                // Answering at once keeps the test from waiting for someone to press a button.
                return static_cast<int>(IDOK);
            });
            act(hwnd);
            // Posted rather than sent, so the OK is handled from the message queue after this hook
            // has returned and not in the middle of it.
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        CDLGCloudTrain dialog(GetModuleHandleW(nullptr));
        return dialog.Run(nullptr, list, layoutOpen);
    }

    static int Rows(HWND hwnd)
    {
        return static_cast<int>(SendMessageW(GetDlgItem(hwnd, CDLGCloudTrain::kList), LVM_GETITEMCOUNT, 0, 0));
    }

    std::filesystem::path folder;
    CUserTrainList list;
};

} // namespace

TEST_F(CloudTrainDialog, DroppedTrainFilesAreAddedAndListedWithTheirCount)
{
    // Only the first should pass: "K5T" differs in case alone, while "k5tx" merely begins with the
    // right letters.
    const std::vector<std::u16string> dropped = {TrainFile("a.K5T", u"A1"), TrainFile("b.txt", u"B1"),
                                                 TrainFile("c.k5tx", u"C1")};
    int rows = -1;
    std::u16string count, name, maker, column;
    DWORD style = 0;
    // A failing ASSERT inside the lambda leaves only the lambda. The OK is still posted, so the
    // dialog closes, and `rows` stays at -1 for the check below.
    ASSERT_TRUE(Run(false, [&](HWND hwnd) {
        ASSERT_TRUE(DropFilesForTesting(hwnd, dropped));
        HWND view = GetDlgItem(hwnd, CDLGCloudTrain::kList);
        rows = Rows(hwnd);
        style = ListViewGetExtendedStyle(view);
        name = ListViewGetItemText(view, 0, 0);
        maker = ListViewGetItemText(view, 0, 2);
        column = ListViewGetColumnTitle(view, 3);
        std::u16string text;
        GetDlgItemString(hwnd, CDLGCloudTrain::kCountText, text);
        count = text;
    }));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(name, u"A1");
    EXPECT_EQ(maker, u"工房A");
    EXPECT_EQ(column, u"説明");
    // The mask ignores any further style bits the list may carry.
    EXPECT_EQ(style & (LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
              LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(count, u"登録自作車両数 1/4096");
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(CloudTrainDialog, DeletingTwoCheckedRowsOfWhichOneIsInUseShowsOneBox)
{
    // The file name is made by narrowing the two UTF-16 units of the train name, which works
    // because they are ASCII: u"A1" gives "A1.k5t".
    for (const char16_t* name : {u"A1", u"A2", u"A3"})
        ASSERT_NE(list.AddTrainFile(TrainFile(std::string(name, name + 2) + ".k5t", name)), nullptr);
    // The gid leads from a list entry to its train in the parts library. Entry 1 is A2, and a
    // count of 1 marks it as in use.
    CKZRTrainParts* used = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(list.Entries()[1].gid);
    ASSERT_NE(used, nullptr);
    used->inUseCount = 1;
    int rowsAfter = -1;
    ASSERT_TRUE(Run(false, [&](HWND hwnd) {
        HWND view = GetDlgItem(hwnd, CDLGCloudTrain::kList);
        // Rows 0 and 1 are A1 and A2. A1 goes, A2 is refused with the one box, and A3 was never
        // checked, so 3 - 1 = 2 rows remain and A2 moves up to the front.
        ListViewSetCheckState(view, 0, true);
        ListViewSetCheckState(view, 1, true);
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CDLGCloudTrain::kDelete, BN_CLICKED), 0);
        rowsAfter = Rows(hwnd);
    }));
    used->inUseCount = 0;
    EXPECT_EQ(rowsAfter, 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(std::u16string(list.Entries()[0].name), u"A2");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], CDLGCloudTrain::kInUseRefusal);
}

TEST_F(CloudTrainDialog, WithALayoutOpenDeleteIsRefusedButAddingWorks)
{
    ASSERT_NE(list.AddTrainFile(TrainFile("a.k5t", u"A1")), nullptr);
    bool deleteEnabled = true;
    ASSERT_TRUE(Run(true, [&](HWND hwnd) {
        deleteEnabled = IsWindowEnabled(GetDlgItem(hwnd, CDLGCloudTrain::kDelete));
        ListViewSetCheckState(GetDlgItem(hwnd, CDLGCloudTrain::kList), 0, true);
        // The command goes straight to the dialog and so gets past the disabled button. The
        // handler itself has to refuse, which is what the single box shows.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CDLGCloudTrain::kDelete, BN_CLICKED), 0);
        DropFilesForTesting(hwnd, {TrainFile("b.k5t", u"B1")});
    }));
    EXPECT_FALSE(deleteEnabled);
    EXPECT_EQ(list.Count(), 2);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], CDLGCloudTrain::kLayoutOpenRefusal);
}

TEST_F(CloudTrainDialog, ARefusedFileSaysWhy)
{
    // Two files with different faults in one drop: the first is cut to 40 bytes, the second is
    // whole but has an empty maker. Each gets its own box, in the order dropped.
    std::vector<std::uint8_t> cut = kzr_test::UserTrainFile({});
    cut.resize(40);
    kzr_test::WriteFileBytes(folder / "cut.k5t", cut);
    kzr_test::UserTrainSpec nameless;
    nameless.maker = u"";
    kzr_test::WriteFileBytes(folder / "nameless.k5t", kzr_test::UserTrainFile(nameless));
    ASSERT_TRUE(Run(false, [&](HWND hwnd) {
        DropFilesForTesting(hwnd, {kzr_test::ToU16(folder / "cut.k5t"), kzr_test::ToU16(folder / "nameless.k5t")});
    }));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0], CDLGCloudTrain::RefusalText(static_cast<int>(UserTrainRefusal::Damaged)));
    EXPECT_EQ(g_boxes[1], CDLGCloudTrain::RefusalText(static_cast<int>(UserTrainRefusal::NoNameOrMaker)));
    EXPECT_EQ(list.Count(), 0);
}
