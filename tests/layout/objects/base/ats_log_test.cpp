// The ATS log's entries: the maximum count, parameter texts, message
// entries and the switch.
#include "layout/objects/base/ats_log.h"

#include <gtest/gtest.h>

#include "layout/objects/base/event_command.h"
#include "platform/encoding/utf.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

TEST(ATSLog, OldestEntryGoesAtTheMaximum)
{
    ATSLog log;
    EXPECT_EQ(log.GetMaxCount(), 3000);
    // The maximum is held between 100 and 10000: 5 is raised to the lower bound and 20000 cut to
    // the upper one.
    log.SetMaxCount(5);
    EXPECT_EQ(log.GetMaxCount(), 100);
    log.SetMaxCount(20000);
    EXPECT_EQ(log.GetMaxCount(), 10000);
    log.SetMaxCount(100);
    // The switch starts off, and an entry written meanwhile is dropped, not stored for later.
    log.WriteMessage(1, "not on", 0.0);
    EXPECT_TRUE(log.Entries().empty());
    log.SetEnabled(true);
    // The 101st entry pushes out the first, so the ids left run from 2 to 101.
    for (int i = 1; i <= 101; ++i)
        log.WriteMessage(i, "m", i);
    ASSERT_EQ(log.Entries().size(), 100u);
    EXPECT_EQ(log.Entries().front().atsId, 2);
    EXPECT_EQ(log.Entries().back().atsId, 101);
    // A lowered maximum trims at the next entry.
    log.SetMaxCount(100);
    for (int i = 0; i < 300; ++i)
        log.WriteMessage(0, "m", 0.0);
    EXPECT_EQ(log.Entries().size(), 100u);
}

TEST(ATSLog, CommandEntryCarriesTimesTargetAndParameterText)
{
    ATSLog log;
    log.SetEnabled(true);
    ATSRunCommand command;
    command.atsId = 4;
    command.targetId = 0;
    command.targetName = "LAYOUT";
    command.postedTime = 1500.0;
    command.startTime = 2500.0;
    command.params = {ATSParamToken{ATSParamToken::kInt, 0.0, 5, {}}, ATSParamToken{ATSParamToken::kFloat, 2.5, 0, {}},
                      ATSParamToken{ATSParamToken::kText, 0.0, 0, "abc"},
                      ATSParamToken{ATSParamToken::kStatus, 0.0, 0, "speed"}};
    // The last argument is the log time in seconds and is stored as 3000 ms, while the command's
    // own posted and start times are in milliseconds already and are copied as they are.
    log.WriteCommand(command, "Ticker : clear", "detail", 3.0);
    log.WriteMessage(9, "System : delay cmd.", 4.0);
    ASSERT_EQ(log.Entries().size(), 2u);
    const ATSLogEntry& entry = log.Entries()[0];
    EXPECT_EQ(entry.params, "int 5, float 2.5, text [abc], status [speed]");
    EXPECT_EQ(entry.targetName, "LAYOUT");
    EXPECT_DOUBLE_EQ(entry.entryTime, 1500.0);
    EXPECT_DOUBLE_EQ(entry.execTime, 2500.0);
    EXPECT_DOUBLE_EQ(entry.logTime, 3000.0);
    EXPECT_EQ(entry.status, "detail");
    // A message has no posting time, so its entry time stays 0 and the time passed in becomes the
    // execution time, 4.0 s as 4000 ms.
    const ATSLogEntry& message = log.Entries()[1];
    EXPECT_EQ(message.targetId, 0);
    EXPECT_DOUBLE_EQ(message.entryTime, 0.0);
    EXPECT_DOUBLE_EQ(message.execTime, 4000.0);
    EXPECT_EQ(message.command, "System : delay cmd.");
    EXPECT_EQ(ATSLog::ParameterText({}), "");
}

} // namespace

namespace {

// The message box hook is a plain function here, which cannot reach the fixture, so the text goes
// through a global.
std::u16string g_lastMessage;
int RecordMessage(const void*, std::u16string_view text, std::u16string_view, unsigned)
{
    g_lastMessage = text;
    return platform::IDOK;
}

class ATSLogExport : public ::testing::Test {
protected:
    ATSLogExport()
    {
        log.SetEnabled(true);
        platform::SetMessageBoxFunction(&RecordMessage);
        // The global outlives each test, so text from an earlier one has to be cleared.
        g_lastMessage.clear();
    }
    ~ATSLogExport() override
    {
        // Both hooks would outlive the fixture, and the dialog's lambda holds its this pointer, so
        // they are taken out before the object goes.
        platform::SetFileDialogFunction(nullptr);
        platform::SetMessageBoxFunction(nullptr);
    }
    // The dialog answers `path`; the request it got is kept.
    void AnswerDialog(const std::u16string& path)
    {
        platform::SetFileDialogFunction([this, path](const platform::FileDialogRequest& request, std::u16string& out) {
            asked = request;
            ++dialogs;
            // An empty path stands for the user cancelling: the request is still recorded and
            // counted, but out is left alone.
            if (path.empty())
                return false;
            out = path;
            return true;
        });
    }
    ATSLog log;
    platform::FileDialogRequest asked;
    int dialogs = 0;
};

TEST_F(ATSLogExport, WritesOneQuotedLinePerEntry)
{
    ATSRunCommand command;
    command.atsId = 4;
    command.targetName = "LAYOUT";
    command.postedTime = 1500.0;
    command.startTime = 2500.0;
    command.params = {ATSParamToken{ATSParamToken::kText, 0.0, 0, "say \"hi\", then"}};
    log.WriteCommand(command, "Ticker : show", "", 3.0);
    command.targetId = 12;
    command.targetName = "Pt, \"A\"";
    command.params.clear();
    // Times are exported in seconds with six significant digits: 1234.5678 ms becomes 1.2345678
    // and is written as 1.23457.
    command.postedTime = 1234.5678;
    command.startTime = 0.0;
    log.WriteCommand(command, "Point : switch", "branch 0 -> 1", 4.0);
    log.WriteMessage(9, "System : Delay exec. over time", 5.0);
    const auto path = kzr_test::TestHome() / "atslog.txt";
    AnswerDialog(platform::Utf8ToUtf16(path.string()));
    EXPECT_TRUE(log.Export());
    EXPECT_EQ(asked.title, u"Export ATS LOG");
    EXPECT_EQ(asked.filterName, u"ATS Log(*.txt)");
    EXPECT_EQ(asked.defaultExtension, u"txt");
    EXPECT_TRUE(asked.save);
    EXPECT_TRUE(asked.confirmOverwrite);
    // The columns are line number, target id, target name, ATS id, entry time, execution time,
    // command, parameters and status. Texts are quoted with inner quotes doubled, so commas inside
    // them do not split a column, and lines end in CR LF.
    EXPECT_EQ(kzr_test::ReadFileBytes(path),
              "1, 0, \"LAYOUT\", 4, 1.5, 2.5, \"Ticker : show\", \"text [say \"\"hi\"\", then]\", \"\"\r\n"
              "2, 12, \"Pt, \"\"A\"\"\", 4, 1.23457, 0, \"Point : switch\", \"\", \"branch 0 -> 1\"\r\n"
              "3, 0, \"\", 9, 0, 5, \"System : Delay exec. over time\", \"\", \"\"\r\n");
    EXPECT_TRUE(g_lastMessage.empty());
}

// Export returns true when there was nothing to write or the user backed out; false is kept for a
// file that could not be written.
TEST_F(ATSLogExport, EmptyLogAndCancelWriteNothing)
{
    AnswerDialog(u"");
    EXPECT_TRUE(log.Export()); // empty: no dialog
    EXPECT_EQ(dialogs, 0);
    log.WriteMessage(1, "m", 0.0);
    EXPECT_TRUE(log.Export()); // cancelled
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(g_lastMessage.empty());
}

TEST_F(ATSLogExport, UnwritableFileIsReported)
{
    log.WriteMessage(1, "m", 0.0);
    // The folder does not exist, so opening the file fails after the dialog has answered.
    const auto path = kzr_test::TestHome() / "no such folder" / "atslog.txt";
    AnswerDialog(platform::Utf8ToUtf16(path.string()));
    EXPECT_FALSE(log.Export());
    EXPECT_NE(g_lastMessage.find(u"atslog.txt"), std::u16string::npos);
}

} // namespace
