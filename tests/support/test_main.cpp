// Shared main of every test executable.
//
// Each test process gets its own HOME and XDG folders inside the build tree,
// so nothing a test writes reaches the real home folder or /tmp, and tests
// running in parallel never see each other's settings or files.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path g_home;

void MakePrivateHome()
{
    const char* root = std::getenv("KZR_TEST_ROOT");
    std::filesystem::path base = root && *root ? root : "test-home";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_home = std::filesystem::absolute(pattern);
    const struct { const char* var; const char* sub; } folders[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& f : folders) {
        std::filesystem::path p = g_home / f.sub;
        std::filesystem::create_directories(p);
        setenv(f.var, p.c_str(), 1);
    }
    chmod((g_home / "runtime").c_str(), 0700);
    setenv("XDG_DOCUMENTS_DIR", (g_home / "Documents").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void RemovePrivateHome()
{
    if (g_home.empty() || std::getenv("KZR_KEEP_TEST_HOME"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
}

} // namespace

namespace kzr_test {
// The private home of this test process (for tests that inspect files).
const std::filesystem::path& TestHome() { return g_home; }
} // namespace kzr_test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names: no folders for it.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0)
            listing = true;
    if (!listing)
        MakePrivateHome();
    std::setlocale(LC_NUMERIC, "C");
    int rc = RUN_ALL_TESTS();
    RemovePrivateHome();
    return rc;
}
