// The user's secrets: in a file only the user can read when no secret store
// runs, in the Secret Service (a stand-in on a bus of the test's own) when
// one does, and removed from both.
#include "platform/network/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

#include "platform/encoding/utf.h"
#include "support/fake_secret_service.h"
#include "support/file_bytes.h"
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

} // namespace
