// The user's secrets: in a file only the user can read when no secret store
// runs, in the Secret Service (a stand-in on a bus of the test's own) when
// one does, and removed from both. The file is refused when it is a link or
// another user's; a Secret Service that never answers keeps the windows
// waiting no longer than the time limit, their timers ticking, and the
// file stands in for it.
#include "platform/network/secret_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding/utf.h"
#include "platform/system/diagnostics.h"
#include "platform/windows/window.h"
#include "platform/windows/window_qt.h"
#include "support/fake_secret_service.h"
#include "support/file_bytes.h"
#include "support/loop_ticks.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

platform::SecretStore Store(const fs::path& file)
{
    return platform::SecretStore("org.oteran.kzrqj.Test", platform::Utf8ToUtf16(file.string()));
}

TEST(SecretStore, WithoutASecretServiceTheSecretGoesToAFileOnlyTheUserCanRead)
{
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    const fs::path file = kzr_test::TestHome() / ".config" / "private" / "logins";
    platform::SecretStore store = Store(file);
    EXPECT_FALSE(platform::SecretServiceRuns());
    EXPECT_EQ(store.WhereToPut(), platform::SecretPlace::File);
    ASSERT_EQ(store.Put("me", "label", "5f4dcc3b"), platform::SecretPlace::File);
    ASSERT_EQ(store.Put("other", "label", "s e\ncret"), platform::SecretPlace::File);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);

    std::string secret;
    platform::SecretPlace from = platform::SecretPlace::None;
    ASSERT_TRUE(store.Get("me", secret, &from));
    EXPECT_EQ(secret, "5f4dcc3b");
    EXPECT_EQ(from, platform::SecretPlace::File);
    ASSERT_TRUE(store.Get("other", secret));
    EXPECT_EQ(secret, "s e\ncret");
    // A second put of the account replaces its secret.
    ASSERT_EQ(store.Put("me", "label", "new"), platform::SecretPlace::File);
    ASSERT_TRUE(store.Get("me", secret));
    EXPECT_EQ(secret, "new");

    // A file others can read is made private again before it is used.
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    ASSERT_TRUE(store.Get("me", secret));
    EXPECT_EQ(ModeOf(file), 0600u);

    EXPECT_TRUE(store.Remove("me"));
    EXPECT_FALSE(store.Get("me", secret));
    EXPECT_TRUE(store.Get("other", secret));
    EXPECT_TRUE(store.Remove("other"));
    EXPECT_FALSE(fs::exists(file)) << "no file stays behind without secrets";
}

TEST(SecretStore, WithASecretServiceTheSecretLivesThereAndLeavesNoCopyInTheFile)
{
    kzr_test::FakeSecretService service;
    ASSERT_TRUE(service.Start((kzr_test::TestHome() / "secret-service").string())) << service.Error();
    const fs::path file = kzr_test::TestHome() / ".config" / "logins";
    platform::SecretStore store = Store(file);
    // A secret kept in the file while no service ran.
    ASSERT_EQ(store.Put("me", "label", "from before"), platform::SecretPlace::File);

    setenv("DBUS_SESSION_BUS_ADDRESS", service.Address().c_str(), 1);
    EXPECT_TRUE(platform::SecretServiceRuns());
    EXPECT_EQ(store.WhereToPut(), platform::SecretPlace::SecretService);
    std::string secret;
    platform::SecretPlace from = platform::SecretPlace::None;
    ASSERT_TRUE(store.Get("me", secret, &from));
    EXPECT_EQ(from, platform::SecretPlace::File);
    EXPECT_EQ(secret, "from before");

    ASSERT_EQ(store.Put("me", "KZRQJ test login", "5f4dcc3b"), platform::SecretPlace::SecretService);
    EXPECT_FALSE(fs::exists(file)) << "moved out of the file";
    std::vector<kzr_test::FakeSecret> items = service.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].account, "me");
    EXPECT_EQ(items[0].secret, "5f4dcc3b");
    EXPECT_EQ(items[0].label, "KZRQJ test login");
    ASSERT_TRUE(store.Get("me", secret, &from));
    EXPECT_EQ(from, platform::SecretPlace::SecretService);
    EXPECT_EQ(secret, "5f4dcc3b");
    EXPECT_FALSE(store.Get("nobody", secret));

    EXPECT_TRUE(store.Remove("me"));
    EXPECT_TRUE(service.Items().empty());
    EXPECT_FALSE(store.Get("me", secret));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A login file that is a symbolic link (to a file of the user's own, which
// someone who may write the folder could have pointed it at) or that
// another user owns is neither read nor written, nor made private through
// the link; the file it points at stays as it was.
TEST(SecretStore, ALinkedOrForeignFileIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ(::geteuid(), 0u) << "the foreign owner needs chown";
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case c : {Case{"a symbolic link", true}, Case{"another user's file", false}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = kzr_test::TestHome() / (c.link ? "linked" : "foreign");
        const fs::path file = folder / "logins";
        const fs::path real = c.link ? folder / "elsewhere" : file;
        // A file with the account's line, readable by others.
        {
            platform::SecretStore writer = Store(real);
            ASSERT_EQ(writer.Put("me", "label", "5f4dcc3b"), platform::SecretPlace::File);
        }
        fs::permissions(real, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
        if (c.link)
            fs::create_symlink(real, file);
        else
            ASSERT_EQ(::chown(real.c_str(), 12345, 12345), 0);
        const std::string before = kzr_test::ReadFileBytes(real);

        platform::SecretStore store = Store(file);
        std::string secret;
        EXPECT_FALSE(store.Get("me", secret));
        EXPECT_EQ(store.Put("other", "label", "secret"), platform::SecretPlace::None);
        EXPECT_FALSE(store.Remove("me"));
        EXPECT_EQ(kzr_test::ReadFileBytes(real), before);
        EXPECT_EQ(ModeOf(real), 0644u) << "made private through the link";
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), c.link);
    }
}

// A Secret Service that takes its name on the bus but never answers: the
// window's timer goes on ticking while the store waits, the wait ends at
// the time limit, the secret comes from the file, and the service is not
// asked again (a second call does not wait).
TEST(SecretStore, AServiceThatNeverAnswersLeavesTheWindowRunningAndTheFileIsUsed)
{
    const fs::path file = kzr_test::TestHome() / ".config" / "logins";
    platform::SecretStore store = Store(file);
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::milliseconds(1500);
    platform::ResetSecretServiceForTesting(static_cast<int>(limit.count()));
    ASSERT_EQ(store.Put("me", "label", "from the file"), platform::SecretPlace::File);
    kzr_test::FakeSecretService service;
    ASSERT_TRUE(service.Start((kzr_test::TestHome() / "secret-service").string(), true));
    setenv("DBUS_SESSION_BUS_ADDRESS", service.Address().c_str(), 1);

    platform::detail::EnsureApplication();
    static std::vector<std::string> waitsReported;
    waitsReported.clear();
    platform::SetDiagnosticSink([](std::string_view line) {
        if (line.find("did not answer") != std::string_view::npos)
            waitsReported.emplace_back(line);
    });
    static kzr_test::LoopTicks ticks;
    ticks.Clear();
    const platform::UINT_PTR timer = platform::SetTimer(
        nullptr, 0, 50, [](platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD) { ticks.Tick(); });
    ASSERT_NE(timer, 0u);
    const Clock::time_point start = Clock::now();
    std::string secret;
    platform::SecretPlace from = platform::SecretPlace::None;
    ASSERT_TRUE(store.Get("me", secret, &from));
    const Clock::time_point end = Clock::now();
    const double waited = kzr_test::Seconds(end - start);
    EXPECT_EQ(secret, "from the file");
    EXPECT_EQ(from, platform::SecretPlace::File);
    EXPECT_TRUE(platform::SecretServiceDidNotAnswer());
    EXPECT_EQ(waitsReported.size(), 1u);
    // The limit ended the wait (the service counts as silent, above): not
    // before the limit, and not hung.
    EXPECT_GE(waited, 1.4);
    EXPECT_LT(waited, 20.0);
    // The timer went on ticking: a thread held by the wait stands still
    // for all of it, however long a busy machine makes it.
    const Clock::duration stillness = ticks.LongestStillness(start, end);
    EXPECT_LT(stillness, (end - start) / 2)
        << "the window's timer stood still for " << kzr_test::Seconds(stillness) << " s of " << waited << " s";

    // The service is not waited for again.
    EXPECT_EQ(store.Put("me", "label", "new"), platform::SecretPlace::File);
    ASSERT_TRUE(store.Get("me", secret, &from));
    EXPECT_EQ(secret, "new");
    EXPECT_EQ(waitsReported.size(), 1u) << "the service was waited for again";
    platform::SetDiagnosticSink(nullptr);
    platform::KillTimer(nullptr, timer);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    platform::ResetSecretServiceForTesting(0);
}

// The wait's limit tells a service that never answers, also when the
// windows' loop looks late (a busy machine): the check left running past
// the limit must not end first and make the service look absent, which
// would have the next call wait for it again.
TEST(SecretStore, AServiceThatNeverAnswersCountsAsSilentWhenTheLoopLooksLate)
{
    const fs::path file = kzr_test::TestHome() / ".config" / "logins";
    platform::SecretStore store = Store(file);
    platform::ResetSecretServiceForTesting(1500);
    ASSERT_EQ(store.Put("me", "label", "from the file"), platform::SecretPlace::File);
    kzr_test::FakeSecretService service;
    ASSERT_TRUE(service.Start((kzr_test::TestHome() / "secret-service").string(), true));
    setenv("DBUS_SESSION_BUS_ADDRESS", service.Address().c_str(), 1);

    platform::detail::EnsureApplication();
    // A window's timer that holds the loop from just before the limit to
    // well after it, as a loaded machine may.
    using Clock = std::chrono::steady_clock;
    static Clock::time_point start;
    static bool held = false;
    held = false;
    const platform::UINT_PTR timer = platform::SetTimer(
        nullptr, 0, 50, [](platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD) {
            if (!held && Clock::now() - start > std::chrono::milliseconds(1300)) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            }
        });
    ASSERT_NE(timer, 0u);
    start = Clock::now();
    std::string secret;
    platform::SecretPlace from = platform::SecretPlace::None;
    ASSERT_TRUE(store.Get("me", secret, &from));
    platform::KillTimer(nullptr, timer);
    EXPECT_TRUE(held);
    EXPECT_EQ(secret, "from the file");
    EXPECT_TRUE(platform::SecretServiceDidNotAnswer());
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    platform::ResetSecretServiceForTesting(0);
}

} // namespace
