// The ATS log's entries: the maximum count, parameter texts, message
// entries and the switch.
#include "layout/objects/base/ats_log.h"

#include <gtest/gtest.h>

#include "layout/objects/base/event_command.h"

namespace {

TEST(ATSLog, OldestEntryGoesAtTheMaximum)
{
    ATSLog log;
    EXPECT_EQ(log.GetMaxCount(), 3000);
    log.SetMaxCount(5);
    EXPECT_EQ(log.GetMaxCount(), 100);
    log.SetMaxCount(20000);
    EXPECT_EQ(log.GetMaxCount(), 10000);
    log.SetMaxCount(100);
    log.WriteMessage(1, "not on", 0.0);
    EXPECT_TRUE(log.Entries().empty());
    log.SetEnabled(true);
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
    const ATSLogEntry& message = log.Entries()[1];
    EXPECT_EQ(message.targetId, 0);
    EXPECT_DOUBLE_EQ(message.entryTime, 0.0);
    EXPECT_DOUBLE_EQ(message.execTime, 4000.0);
    EXPECT_EQ(message.command, "System : delay cmd.");
    EXPECT_EQ(ATSLog::ParameterText({}), "");
}

} // namespace
