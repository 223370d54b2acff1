// The named lock behind the single-instance test, across processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/single_instance.h"

TEST(SingleInstance, SecondProcessCannotTakeAHeldName)
{
    ASSERT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_PROC_TEST"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 0: the child was refused, as a second instance must be.
        _exit(platform::TryHoldNamedLock(u"KZRQJ_PROC_TEST") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_OTHER_NAME"));
    EXPECT_FALSE(platform::TryHoldNamedLock(u""));
}

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_testing.h"

// A later start hands its message to the listener, which takes it on the
// UI thread; with nobody listening the send fails at once.
TEST(SingleInstance, MessagesReachTheListenerInOrder)
{
    EXPECT_FALSE(platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"nobody", 500));
    std::vector<std::u16string> received;
    ASSERT_TRUE(platform::ListenForInstanceMessages(u"KZRQJ_MSG_TEST",
                                                    [&](const std::u16string& m) { received.push_back(m); }));
    bool sent1 = false, sent2 = false;
    std::thread sender([&] {
        sent1 = platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"/home/user/レイアウト 1.kzrqj", 3000);
        sent2 = platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"", 3000);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < 2 && std::chrono::steady_clock::now() < end)
        platform::ProcessEventsForTesting(10);
    sender.join();
    platform::StopListeningForInstanceMessages();
    EXPECT_TRUE(sent1);
    EXPECT_TRUE(sent2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], u"/home/user/レイアウト 1.kzrqj");
    EXPECT_EQ(received[1], u"");
    EXPECT_FALSE(platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"after stop", 500));
}
