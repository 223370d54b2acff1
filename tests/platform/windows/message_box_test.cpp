// Message boxes and file dialogs while the program is being ended: an open
// modal dialog closes as cancelled, and later ones answer at once without
// asking anybody, never with a yes.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window_qt.h"

using namespace platform;

namespace {

int g_shown = 0;

int AnswerYes(const void*, std::u16string_view, std::u16string_view, unsigned type)
{
    ++g_shown;
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

// A box whose own loop is ended by the refusal, then reports OK.
int RefuseWhileAsking(const void*, std::u16string_view, std::u16string_view, unsigned)
{
    RefuseDialogs();
    return IDOK;
}

class RefusedDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        detail::EnsureApplication();
        g_shown = 0;
        SetMessageBoxFunction(&AnswerYes);
    }
    void TearDown() override
    {
        AllowDialogsForTesting();
        SetMessageBoxFunction(nullptr);
        SetFileDialogFunction(nullptr);
    }
};

TEST_F(RefusedDialogs, BoxesAnswerTheCautiousWayWithoutShowing)
{
    EXPECT_EQ(ShowMessageBox(nullptr, u"q", u"c", MB_YESNO), IDYES);
    EXPECT_EQ(g_shown, 1);
    RefuseDialogs();
    struct Case {
        unsigned type;
        int answer;
    } cases[] = {{MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_OK, IDOK}};
    for (const Case& c : cases)
        EXPECT_EQ(ShowMessageBox(nullptr, u"q", u"c", c.type), c.answer) << c.type;
    EXPECT_EQ(g_shown, 1);

    int dialogs = 0;
    SetFileDialogFunction([&](const FileDialogRequest&, std::u16string& path) {
        ++dialogs;
        path = u"/tmp/x.kzrqj";
        return true;
    });
    std::u16string path;
    EXPECT_FALSE(ChooseFile(FileDialogRequest{}, path));
    EXPECT_EQ(dialogs, 0);
}

// The refusal arrives while a modal dialog waits for its answer (from a
// signal handled inside the dialog's own loop).
TEST_F(RefusedDialogs, OpenModalDialogClosesAsCancelled)
{
    QDialog dialog;
    dialog.setModal(true);
    QTimer::singleShot(50, [] { RefuseDialogs(); });
    // A stuck dialog must not hang the test.
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    // A box whose loop was ended by the refusal is never taken as OK.
    AllowDialogsForTesting();
    SetMessageBoxFunction(&RefuseWhileAsking);
    EXPECT_EQ(ShowMessageBox(nullptr, u"q", u"c", MB_OKCANCEL), IDCANCEL);
}

} // namespace
