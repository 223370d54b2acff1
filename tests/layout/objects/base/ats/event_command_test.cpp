// The command queue: copies with their posting time, due order, records
// leaving the queue once taken.
#include "layout/objects/base/ats/event_command.h"

#include <gtest/gtest.h>

namespace {

// The one parameter lets a test see that the queue's copy carries the list too.
ATSRunCommand Delayed(std::int32_t code, double delayMs)
{
    ATSRunCommand command;
    command.code = code;
    command.delay = delayMs;
    command.params.push_back(ATSParamToken{ATSParamToken::kText, 0.0, 0, "p"});
    return command;
}

TEST(CommandQueue, TakesTheFirstDueRecordAndDropsIt)
{
    CommandQueue queue;
    EXPECT_FALSE(queue.Push(nullptr, 1, 0.0));
    const ATSRunCommand a = Delayed(1, 1000.0);
    const ATSRunCommand b = Delayed(2, 0.0);
    const ATSRunCommand c = Delayed(3, 200.0);
    // Posting times are passed in seconds and kept in milliseconds. Posted at 1000 ms, the three
    // fall due at 2000, 1000 and 1200, so b leaves first although a stands ahead of it.
    EXPECT_TRUE(queue.Push(&a, 1, 1.0));
    EXPECT_TRUE(queue.Push(&b, 0, 1.0));
    EXPECT_TRUE(queue.Push(&c, 1, 1.0));

    ATSRunCommand out;
    ASSERT_TRUE(queue.TakeDue(1.0, out));
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(out.value, 0);
    EXPECT_TRUE(out.taken);
    EXPECT_DOUBLE_EQ(out.postedTime, 1000.0);
    EXPECT_DOUBLE_EQ(out.startTime, 1000.0);
    EXPECT_EQ(out.params.size(), 1u);
    EXPECT_FALSE(queue.TakeDue(1.2, out)); // not yet past 1200 ms
    ASSERT_TRUE(queue.TakeDue(1.25, out));
    EXPECT_EQ(out.code, 3);
    // Taken records wait behind the delayed one and leave with it.
    EXPECT_EQ(queue.Size(), 3u);
    // At exactly 1000 + 1000 = 2000 ms the delayed record is still held; it needs a later time.
    EXPECT_FALSE(queue.TakeDue(2.0, out));
    ASSERT_TRUE(queue.TakeDue(2.5, out));
    EXPECT_EQ(out.code, 1);
    EXPECT_TRUE(queue.Empty());
}

TEST(CommandQueue, LengthStaysFlatWhenFedEveryFrame)
{
    CommandQueue queue;
    const ATSRunCommand every = Delayed(1, 0.0);
    ATSRunCommand out;
    for (int frame = 0; frame < 1000; ++frame) {
        // Each record is posted and taken at the same time with no delay, so a queue that kept
        // taken records would grow to 1000 here.
        queue.Push(&every, 1, frame / 60.0);
        while (queue.TakeDue(frame / 60.0, out)) {
        }
    }
    EXPECT_TRUE(queue.Empty());
}

} // namespace
