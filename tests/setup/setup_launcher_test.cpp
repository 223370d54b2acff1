#include "setup/setup_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/io/registry_settings.h"
#include "core/io/version_info.h"
#include "core/store/resource_package.h"
#include "platform/encoding/utf.h"
#include "platform/windows/message_box.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "setup/setup_version.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::u16string U16(const fs::path& path)
{
    return Utf8ToUtf16(path.string());
}

// A program file holding only a version block.
fs::path ProgramWithVersion(const fs::path& folder, const std::string& version)
{
    fs::create_directories(folder);
    const fs::path path = folder / "KZRQJ";
    std::ofstream(path, std::ios::binary)
        << "\x7f"
           "ELF padding "
        << CVersionInfo::EncodeBlock({{0x0411, 0x04b0, u"ProductVersion", Utf8ToUtf16(version)}}) << " tail";
    return path;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SetupVersion, InstalledVersionsAgainstTheRequiredOne)
{
    const fs::path folder = kzr_test::TestHome() / "inst";
    const struct {
        const char* installed; // null: no program file
        const char* required;
        bool sameOrNewer;
    } cases[] = {
        {"6.1.0.500", "6.1.0.500", true},
        {"6.1.0.499", "6.1.0.500", false},
        {"6.2.0.0", "6.1.0.500", true},
        {"6,1,0,500", "6.1.0.500", true},
        {"6,1,0,499", "6.1.0.500", false},
        {"6.1.0.500", "6,1,0,500", true},
        {"6.1", "6.1.0.0", true},
        {"6.1", "6.1.0.1", false},
        {"6.0.9.999", "6.1", false},
        {"7", "6.1.0.500", true},
        {"6.1.0.4294967295", "6.1.1.0", false},
        // A part that reads as -1 is the largest unsigned value.
        {"6.1.0.-1", "6.1.0.500", true},
        {nullptr, "6.1.0.500", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        const fs::path program = c.installed ? ProgramWithVersion(folder, c.installed) : folder / "KZRQJ";
        EXPECT_EQ(CheckInstalledVersion(U16(program), Utf8ToUtf16(c.required)), c.sameOrNewer ? E_FAIL : 0)
            << (c.installed ? c.installed : "(none)") << " vs " << c.required;
    }
    // A program file without a version block counts as older.
    fs::create_directories(folder);
    std::ofstream(folder / "plain", std::ios::binary) << "no block here";
    EXPECT_EQ(CheckInstalledVersion(U16(folder / "plain"), u"1.0.0.0"), 0);
}

TEST(SetupVersion, RequiredVersionFromInstJson)
{
    const fs::path folder = kzr_test::TestHome() / "medium";
    fs::create_directories(folder);
    CAppLog log;
    const fs::path logPath = kzr_test::TestHome() / "setup.log";
    log.Open(U16(logPath).c_str(), true, 0, false);
    const struct {
        const char* content; // null: no file
        const char16_t* required;
        const char* logged; // null: nothing about inst.json
    } cases[] = {
        {"\"6.2.0.1\"", u"6.2.0.1", nullptr},
        {"\"6,2,0,1\"", u"6,2,0,1", nullptr},
        {nullptr, u"6.1.0.500", nullptr},
        {"{ not json", u"6.1.0.500", "inst.json is not JSON: the required version stays 6.1.0.500"},
        {"", u"6.1.0.500", "inst.json is not JSON"},
        {"6.2", u"6.1.0.500", "inst.json holds no version text"},
        {"{\"version\": \"9.0.0.0\"}", u"6.1.0.500", "inst.json holds no version text"},
    };
    for (const auto& c : cases) {
        fs::remove(folder / "inst.json");
        if (c.content)
            std::ofstream(folder / "inst.json", std::ios::binary) << c.content;
        const std::size_t before = ReadText(logPath).size();
        EXPECT_EQ(ReadRequiredVersion(U16(folder) + u"/", &log), c.required) << (c.content ? c.content : "(none)");
        const std::string logged = ReadText(logPath).substr(before);
        if (c.logged) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        } else {
            EXPECT_EQ(logged.find("inst.json"), std::string::npos) << logged;
        }
    }
}

// [SECTION] The window

std::vector<std::u16string> g_boxes;

int RecordBox(const void*, std::u16string_view text, std::u16string_view caption, unsigned)
{
    g_boxes.push_back(std::u16string(caption) + u": " + std::u16string(text));
    return IDOK;
}

// How long a wait for a state may take on a busy machine: the waits end as
// soon as the state is there.
constexpr int kPatienceMs = 30000;

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                continue;
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        ProcessEventsForTesting(5);
    }
    return done();
}

std::uint32_t Blend(std::uint32_t over, std::uint32_t under, float alpha)
{
    std::uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = static_cast<float>((over >> shift) & 0xFF);
        const float b = static_cast<float>((under >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>(a * alpha + b * (1.0f - alpha) + 0.5f) << shift;
    }
    return out;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 6)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

class SetupLauncherWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_boxes.clear();
        m_medium = kzr_test::TestHome() / "medium";
        fs::create_directories(m_medium / "system");
        fs::copy_file(fs::path(KZR_BIN_DIR) / "base.jpg", m_medium / "base.jpg");
        std::ofstream(m_medium / "inst.json") << "\"6.1.0.500\"";
        ASSERT_EQ(m_archive.ReadFile(Utf8ToUtf16(KZR_BIN_DIR "/setup_r100.res")), 0);
        m_window = std::make_unique<qjsetup::CMainWin>(U16(m_medium) + u"/", &m_archive, nullptr);
        m_hwnd = m_window->Create();
        ASSERT_NE(m_hwnd, nullptr);
        ShowWindow(m_hwnd, SW_SHOW);
        SetMessageBoxFunction(&RecordBox);
        ASSERT_TRUE(PumpUntil([&] { return m_window->Images().size() == 3; }, kPatienceMs));
    }
    void TearDown() override
    {
        if (m_window && m_window->IsInstallerRunning()) {
            ReleaseInstaller(0);
            PumpUntil([&] { return !m_window->IsInstallerRunning(); }, kPatienceMs);
        }
        m_window.reset();
        PumpUntil([] { return false; }, 20);
    }

    // An installer that runs until the test writes its exit code.
    void PutInstaller()
    {
        const fs::path path = m_medium / "system/setup";
        std::ofstream(path) << "#!/bin/sh\nwhile [ ! -e \"$HOME/release\" ]; do sleep 0.02; done\n"
                               "exit $(cat \"$HOME/release\")\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    // The exit code appears whole: the installer may look between the
    // file's creation and its write, and would read an empty code (0).
    static void ReleaseInstaller(int code)
    {
        const fs::path home = kzr_test::TestHome();
        std::ofstream(home / "release.part") << code;
        fs::rename(home / "release.part", home / "release");
    }
    void Click(int x, int y)
    {
        SendMouseForTesting(m_hwnd, TestMouse::Press, TestButton::Left, POINT{x, y}, m_time += 1000);
        SendMouseForTesting(m_hwnd, TestMouse::Release, TestButton::Left, POINT{x, y}, m_time += 10);
        PumpUntil([] { return false; }, 30);
    }
    // Moves the pointer and waits (a few hover ticks at most) until the
    // SETUP button is in the state.
    bool HoverAt(int x, int y, int setupState)
    {
        POINT p{x, y};
        ClientToScreen(m_hwnd, &p);
        SetCursorPos(p.x, p.y);
        return PumpUntil([&] { return Setup().state == setupState; }, kPatienceMs);
    }
    TestImage Grab()
    {
        TestImage image;
        PumpUntil([] { return false; }, 30);
        EXPECT_TRUE(GrabWindowForTesting(m_hwnd, image));
        return image;
    }
    static std::uint32_t Pixel(const platform::Bitmap& image, int x, int y)
    {
        const std::uint8_t* p = image.Bits() + y * image.Stride() + x * 4;
        return 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
    const qjsetup::ImageEntry& Setup() const { return m_window->Images()[1]; }

    fs::path m_medium;
    CAResource m_archive;
    std::unique_ptr<qjsetup::CMainWin> m_window;
    HWND m_hwnd = nullptr;
    unsigned long m_time = 1000;
};

TEST_F(SetupLauncherWindow, HoverClickAndDragFromTheBackground)
{
    const auto& images = m_window->Images();
    EXPECT_EQ(m_window->RequiredVersion(), u"6.1.0.500");
    ASSERT_TRUE(images[0].normal && images[1].normal && images[1].hover && images[2].normal);
    EXPECT_EQ(images[1].x, 300);
    EXPECT_EQ(images[1].y, 230);
    EXPECT_EQ(images[2].y, 274);

    // The window shows the background and the SETUP button's normal look.
    TestImage shown = Grab();
    ASSERT_EQ(shown.width, 640);
    EXPECT_TRUE(Near(shown.At(20, 20), Pixel(*images[0].normal, 20, 20), 12));
    EXPECT_TRUE(Near(shown.At(310, 250), Pixel(*images[1].normal, 10, 20)));

    // Hovering lights the button up within a few ticks, and leaving puts it
    // back.
    EXPECT_TRUE(HoverAt(400, 250, 1));
    EXPECT_EQ(images[2].state, 0);
    shown = Grab();
    EXPECT_TRUE(Near(shown.At(310, 250), Pixel(*images[1].hover, 10, 20)));
    EXPECT_TRUE(HoverAt(100, 100, 0));

    // The background drags the window; the buttons do not.
    Click(100, 100);
    EXPECT_EQ(m_window->WindowDrags(), 1);

    // Installed at the required version: SETUP says so and runs nothing.
    const fs::path installed = kzr_test::TestHome() / ".local/opt/kzrqj/current/bin";
    ProgramWithVersion(installed, "6.1.0.500");
    RegWriteString(kAppSettingsSubKey, u"InstPath", (U16(installed) + u"/").c_str());
    PutInstaller();
    Click(400, 250);
    EXPECT_EQ(m_window->WindowDrags(), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], u"KZRQJ Setup: カゼミルQJはインストールされています。");
    EXPECT_FALSE(m_window->IsInstallerRunning());

    // QUIT closes the window.
    Click(400, 290);
    EXPECT_FALSE(IsWindow(m_hwnd));
    m_window.reset();
}

TEST_F(SetupLauncherWindow, WhileSetupRunsTheWindowPaintsWithDisabledButtons)
{
    // Installed, but older than required: setup runs.
    const fs::path installed = kzr_test::TestHome() / "old/bin";
    ProgramWithVersion(installed, "6.1.0.499");
    RegWriteString(kAppSettingsSubKey, u"InstPath", (U16(installed) + u"/").c_str());
    PutInstaller();
    const std::uint32_t background = Pixel(*m_window->Images()[0].normal, 310, 250);
    const std::uint32_t button = Pixel(*Setup().normal, 10, 20);

    Click(400, 250);
    ASSERT_TRUE(m_window->IsInstallerRunning());
    ASSERT_EQ(g_boxes.size(), 1u);
    // The start box speaks of what happens here: the installer works while
    // the window is minimised, and the window comes back when it is done.
    EXPECT_EQ(g_boxes[0], u"KZRQJ Setup: カゼミルQJシステムのセットアップを開始します。\n\n"
                          u"インストーラーの処理に時間がかかる場合があります。この画面が元に戻るまでお待ち下さい。");
    EXPECT_FALSE(Setup().enabled);

    // The loop goes on: the window paints, the buttons at half opacity, and
    // a click on a disabled button drags instead of starting setup again.
    platform::Bitmap painted(640, 380);
    m_window->PaintTo(painted);
    EXPECT_TRUE(Near(Pixel(painted, 310, 250), Blend(button, background, 0.5f)))
        << std::hex << Pixel(painted, 310, 250) << " " << Blend(button, background, 0.5f);
    const TestImage shown = Grab();
    EXPECT_TRUE(Near(shown.At(310, 250), Blend(button, background, 0.5f), 14)) << std::hex << shown.At(310, 250);
    Click(400, 250);
    EXPECT_EQ(m_window->WindowDrags(), 1);

    // A failed setup is said with its code, and the buttons come back.
    ReleaseInstaller(3);
    ASSERT_TRUE(PumpUntil([&] { return !m_window->IsInstallerRunning(); }, kPatienceMs));
    EXPECT_TRUE(Setup().enabled);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_NE(g_boxes[1].find(u"終了コード 3"), std::string::npos);

    // An installer that cannot start is said too.
    fs::remove(m_medium / "system/setup");
    Click(400, 250);
    EXPECT_FALSE(m_window->IsInstallerRunning());
    ASSERT_EQ(g_boxes.size(), 4u);
    EXPECT_NE(g_boxes[3].find(u"セットアップを開始できませんでした。"), std::string::npos);
    EXPECT_TRUE(Setup().enabled);
}

// A setup that succeeds says so and where the program went, from the
// folder the installer recorded.
TEST_F(SetupLauncherWindow, ASuccessfulSetupSaysThatItInstalledAndWhere)
{
    PutInstaller();
    Click(400, 250);
    ASSERT_TRUE(m_window->IsInstallerRunning());
    const std::u16string folder = U16(kzr_test::TestHome() / ".local/opt/kzrqj/current/bin") + u"/";
    RegWriteString(kAppSettingsSubKey, u"InstPath", folder.c_str());
    ReleaseInstaller(0);
    ASSERT_TRUE(PumpUntil([&] { return !m_window->IsInstallerRunning(); }, kPatienceMs));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1], u"KZRQJ Setup: カゼミルQJをインストールしました。\n\nインストール先: " + folder);
    EXPECT_TRUE(Setup().enabled);
}

} // namespace
