// Local sockets wherever the files lie: every kind of socket the program and
// its tests make is bound and reached under a deep home, runtime and
// temporary folder, and a socket that cannot be made says which and why.
#include "platform/system/local_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/single_instance.h"
#include "platform/windows/window_testing.h"
#include "support/fake_secret_service.h"
#include "support/patience.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

// HOME, XDG_RUNTIME_DIR and TMPDIR under a root of at least 150 characters
// (more than a socket address holds); test_main restores the test's own
// folders after the test.
class DeepFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = (kzr_test::TestHome() / "deep-").string();
        if (root.size() < 150)
            root.append(150 - root.size(), 'r');
        m_root = root;
        ASSERT_GE(m_root.string().size(), 150u);
        for (const char* sub : {"runtime", "tmp"})
            fs::create_directories(m_root / sub);
        ::chmod((m_root / "runtime").c_str(), 0700);
        ::setenv("HOME", m_root.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
    }
    fs::path m_root;
};

TEST_F(DeepFolders, EverySocketKindIsBoundAndReached)
{
    // The single-instance socket: a later start hands its message over.
    {
        std::vector<std::u16string> received;
        ASSERT_TRUE(platform::TryHoldNamedLock(u"KZRQJ_SOCKET_KINDS"));
        ASSERT_TRUE(platform::ListenForInstanceMessages(u"KZRQJ_SOCKET_KINDS",
                                                        [&](const std::u16string& m) { received.push_back(m); }));
        bool sent = false;
        std::thread sender([&] { sent = platform::SendInstanceMessage(u"KZRQJ_SOCKET_KINDS", u"deep", 30000); });
        const auto end = std::chrono::steady_clock::now() + kzr_test::kPatience;
        while (received.empty() && std::chrono::steady_clock::now() < end)
            platform::ProcessEventsForTesting(10);
        sender.join();
        platform::StopListeningForInstanceMessages();
        EXPECT_TRUE(sent);
        EXPECT_EQ(received, std::vector<std::u16string>{u"deep"});
    }
    // The stand-in secret store's session bus: it listens on a socket of its
    // own that fits, and the socket's folder goes with the bus. (The client
    // library keeps its connection for the process, so the secret store tests
    // show the service working on the bus.)
    {
        std::string socketFolder;
        {
            kzr_test::FakeSecretService service;
            ASSERT_TRUE(service.Start((m_root / "secret-service").string())) << service.Error();
            const platform::LocalSocketAddress& bus = service.BusSocket();
            EXPECT_LE(bus.path.size(), platform::MaxLocalSocketPathBytes());
            EXPECT_EQ(service.Address().rfind(bus.DbusAddress() + ",", 0), 0u) << service.Address();
            std::string error;
            const int fd = platform::ConnectToLocalSocket(bus, error);
            EXPECT_GE(fd, 0) << error;
            if (fd >= 0)
                ::close(fd);
            socketFolder = fs::path(bus.path).parent_path().string();
            EXPECT_TRUE(fs::exists(socketFolder));
        }
        EXPECT_FALSE(fs::exists(socketFolder)) << "left behind";
    }
    // A socket file in a private folder of its own: short, only the user's,
    // gone once removed.
    {
        std::string error;
        const std::string folder = platform::MakeSocketFolder(8, error);
        ASSERT_FALSE(folder.empty()) << error;
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        platform::LocalSocketAddress address;
        ASSERT_TRUE(platform::SocketFileAddress(folder, "listener", address, error)) << error;
        EXPECT_LE(address.path.size(), platform::MaxLocalSocketPathBytes());
        const int listener = platform::ListenOnLocalSocket(address, 1, error);
        ASSERT_GE(listener, 0) << error;
        const int client = platform::ConnectToLocalSocket(address, error);
        EXPECT_GE(client, 0) << error;
        ::close(client);
        ::close(listener);
        platform::RemoveSocketFolder(folder);
        EXPECT_FALSE(fs::exists(folder));
    }
}

// A short scratch folder of the test's own in /tmp, for paths that must fit
// however deep the test home lies.
class LocalSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kzrqj-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_scratch, ec);
    }

    fs::path m_scratch;
};

// The private folder goes under the runtime folder while a socket fits
// there, and elsewhere (past the too deep temporary folder, to /tmp) once it
// does not.
TEST_F(LocalSocket, TheSocketFolderIsTheFirstPlaceASocketFitsIn)
{
    const fs::path runtime = m_scratch / "runtime";
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", (kzr_test::TestHome() / std::string(110, 't')).c_str(), 1);
    std::string error;
    const std::string near = platform::MakeSocketFolder(8, error);
    EXPECT_EQ(fs::path(near).parent_path(), runtime) << error;
    EXPECT_EQ(fs::path(near).filename().string().rfind("kzrqj-", 0), 0u) << near;
    platform::RemoveSocketFolder(near);

    const std::size_t room = platform::MaxLocalSocketPathBytes() - (runtime / "kzrqj-XXXXXX/").string().size();
    const std::string beside = platform::MakeSocketFolder(room + 1, error);
    ASSERT_FALSE(beside.empty()) << error;
    EXPECT_EQ(fs::path(beside).parent_path(), "/tmp");
    platform::RemoveSocketFolder(beside);
    EXPECT_FALSE(fs::exists(beside));
}

// A socket that cannot be made names its address and says why.
TEST_F(LocalSocket, ASocketThatCannotBeMadeNamesItsAddress)
{
    std::string error;
    platform::LocalSocketAddress address;
    const std::string deep = "/tmp/" + std::string(120, 'd');
    EXPECT_FALSE(platform::SocketFileAddress(deep, "bus", address, error));
    EXPECT_NE(error.find(deep + "/bus"), std::string::npos) << error;

    error.clear();
    EXPECT_LT(platform::ListenOnLocalSocket(address, 1, error), 0);
    EXPECT_NE(error.find(deep + "/bus"), std::string::npos) << error;

    // A folder that is not there.
    const std::string missing = (m_scratch / "missing").string();
    ASSERT_TRUE(platform::SocketFileAddress(missing, "s", address, error)) << error;
    EXPECT_LT(platform::ListenOnLocalSocket(address, 1, error), 0);
    EXPECT_NE(error.find(missing + "/s"), std::string::npos) << error;
    EXPECT_LT(platform::ConnectToLocalSocket(address, error), 0);
    EXPECT_NE(error.find(missing + "/s"), std::string::npos) << error;

    // No place holds a socket name that long: every place tried is named.
    EXPECT_TRUE(platform::MakeSocketFolder(100, error).empty());
    EXPECT_NE(error.find("/tmp"), std::string::npos) << error;
    EXPECT_NE(error.find(std::getenv("XDG_RUNTIME_DIR")), std::string::npos) << error;

    EXPECT_FALSE(platform::AbstractSocketAddress(std::string(200, 'a'), address, error));
    EXPECT_NE(error.find("@aaaa"), std::string::npos) << error;
}

// Paths with characters a D-Bus address escapes still reach the bus.
TEST_F(LocalSocket, DbusAddressesEscapeWhatTheyMust)
{
    platform::LocalSocketAddress address;
    std::string error;
    ASSERT_TRUE(platform::SocketFileAddress("/run/a b,c=d", "bus", address, error));
    EXPECT_EQ(address.DbusAddress(), "unix:path=/run/a%20b%2cc%3dd/bus");
    ASSERT_TRUE(platform::AbstractSocketAddress("kzrqj.bus-1", address, error));
    EXPECT_EQ(address.DbusAddress(), "unix:abstract=kzrqj.bus-1");
    EXPECT_EQ(address.Describe(), "@kzrqj.bus-1");
}

} // namespace
