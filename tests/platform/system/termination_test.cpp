// The desktop's end request: listeners hear of the signal at once, while
// the UI thread is still busy; the UI thread's callback runs when its loop
// comes round.
#include "platform/system/termination.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include "platform/windows/window_testing.h"
#include "support/patience.h"

namespace {

TEST(Termination, ListenersHearTheSignalWhileTheUiThreadIsBusy)
{
    int uiCalls = 0;
    ASSERT_TRUE(platform::OnTerminationRequest([&] { ++uiCalls; }));
    std::promise<void> heard;
    int listenerCalls = 0;
    const int id = platform::AddTerminationSignalListener([&] {
        if (++listenerCalls == 1)
            heard.set_value();
    });
    const int removed = platform::AddTerminationSignalListener([] { ADD_FAILURE() << "a removed listener ran"; });
    platform::RemoveTerminationSignalListener(removed);

    std::raise(SIGTERM);
    // The UI thread does not pump its loop here: the listener runs anyway.
    ASSERT_EQ(heard.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(uiCalls, 0);
    kzr_test::WaitUntil([&] { return uiCalls != 0; }, [] { platform::ProcessEventsForTesting(10); });
    EXPECT_EQ(uiCalls, 1);
    EXPECT_EQ(listenerCalls, 1);

    platform::RemoveTerminationSignalListener(id);
    platform::OnTerminationRequest([] {});
}

} // namespace
