// The named lock behind the single-instance test, across processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/single_instance.h"
#include "support/patience.h"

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

#include "platform/windows/window_testing.h"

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
        sent1 = platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"/home/user/レイアウト 1.kzrqj", 30000);
        sent2 = platform::SendInstanceMessage(u"KZRQJ_MSG_TEST", u"", 30000);
    });
    const auto end = std::chrono::steady_clock::now() + kzr_test::kPatience;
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

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>

#include "support/test_home.h"

namespace {

// Points XDG_RUNTIME_DIR elsewhere for one test.
class RuntimeFolderScope {
public:
    explicit RuntimeFolderScope(const std::filesystem::path& folder)
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_old = old ? old : "";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~RuntimeFolderScope() { ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// Sends one message from another thread while the UI thread takes it.
bool HandOver(const char16_t* name, const std::u16string& message, std::vector<std::u16string>& received)
{
    bool sent = false;
    const std::size_t before = received.size();
    std::thread sender([&] { sent = platform::SendInstanceMessage(name, message, 30000); });
    const auto end = std::chrono::steady_clock::now() + kzr_test::kPatience;
    while (received.size() == before && std::chrono::steady_clock::now() < end)
        platform::ProcessEventsForTesting(10);
    sender.join();
    return sent && received.size() == before + 1 && received.back() == message;
}

} // namespace

// A runtime folder deeper than a socket path may be (108 bytes) still lets a
// later start hand over; another runtime folder is another session.
TEST(SingleInstance, HandOverWorksFromARuntimeFolderOfAnyDepth)
{
    const std::filesystem::path deep = kzr_test::TestHome() / std::string(120, 'd') / std::string(120, 'e');
    ASSERT_GT(deep.string().size(), 240u);
    std::vector<std::u16string> received;
    {
        RuntimeFolderScope scope(deep);
        ASSERT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_DEEP_TEST"));
        ASSERT_TRUE(platform::ListenForInstanceMessages(u"KZRQJ_DEEP_TEST",
                                                        [&](const std::u16string& m) { received.push_back(m); }));
        EXPECT_TRUE(HandOver(u"KZRQJ_DEEP_TEST", u"/deep/レイアウト.kzrqj", received));
        EXPECT_LE(platform::InstanceSocketName(u"KZRQJ_DEEP_TEST").size(), sizeof(sockaddr_un::sun_path) - 1);
    }
    {
        RuntimeFolderScope other(kzr_test::TestHome() / "other-session");
        EXPECT_FALSE(platform::SendInstanceMessage(u"KZRQJ_DEEP_TEST", u"elsewhere", 500));
    }
    platform::StopListeningForInstanceMessages();
    EXPECT_EQ(received.size(), 1u);
}

// Without a file mode to guard it, the listener serves only its own user.
TEST(SingleInstance, MessagesFromAnotherUserAreRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    std::vector<std::u16string> received;
    ASSERT_TRUE(platform::ListenForInstanceMessages(u"KZRQJ_USER_TEST",
                                                    [&](const std::u16string& m) { received.push_back(m); }));
    const std::string name = platform::InstanceSocketName(u"KZRQJ_USER_TEST");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 0: connected as another user and was not answered.
        if (::setuid(65534) != 0)
            _exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0)
            _exit(3);
        const char message[] = "\x04\0\0\0evil";
        if (::send(fd, message, 8, MSG_NOSIGNAL) != 8)
            _exit(0); // cut off before the message: refused
        char ack = 0;
        _exit(::recv(fd, &ack, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + kzr_test::kPatience;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        platform::ProcessEventsForTesting(10);
    platform::StopListeningForInstanceMessages();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(received.empty());
}
