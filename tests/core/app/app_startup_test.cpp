/*
 * Runs CAppBase through Init, InitData and Exit against fake services and checks the effects from
 * outside: folders, log lines, settings and saved files. The fakes append texts to one event list
 * owned by the fixture, so a single comparison checks which services were called and in what
 * order. SetUp opens the boot log and installs the common fakes; a test adds its package manager
 * before it calls Init. The fakes that clear lists also note which files exist at that moment,
 * which ties the shutdown's writes to its calls.
 */
#include "core/app/app_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/land_brush.h"
#include "core/base/app_log.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "support/document_stub.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

fs::path DataFolder()
{
    return fs::path(platform::AppDataFolder()) / "oteran" / "kzrqj";
}

// What the shutdown has written so far, seen from a service it calls.
std::string Written()
{
    // Looks at the disk at the moment of the call: "brushes,-" means the brush file exists and the
    // history file does not yet.
    return std::string(fs::exists(CAppBase::BrushFilePath()) ? "brushes" : "-") + "," +
           (fs::exists(CAppBase::HistoryFilePath()) ? "history" : "-");
}

std::string Utf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

// Keeps a reference to the fixture's event list, so that list must outlive the application object
// that owns the service.
class Containers : public ContainerListService {
public:
    explicit Containers(Events& events) : m_events(events) {}
    void SetFolder(std::u16string_view folder) override { m_events.push_back("containers folder " + Utf8(folder)); }
    void Load() override { m_events.push_back("containers load"); }
    void Clear() override { m_events.push_back("containers clear " + Written()); }
    Events& m_events;
};

class UserTrains : public UserTrainListService {
public:
    explicit UserTrains(Events& events) : m_events(events) {}
    void Clear() override { m_events.push_back("user trains clear " + Written()); }
    Events& m_events;
};

// The stop flag becomes the result of Start, and InitData is expected to return the same value:
// true ends the start-up early.
class Packages : public PackageManagerService {
public:
    Packages(Events& events, bool stop) : m_events(events), m_stop(stop) {}
    bool SetPaths(std::u16string_view dataFolder, bool skipCounters, std::u16string_view serverBase,
                  std::u16string_view subKey) override
    {
        // All four arguments go into one event, so swapped or wrongly joined paths show up as a
        // text difference. The flag prints as 0 or 1.
        m_events.push_back("package paths " + Utf8(dataFolder) + " " + std::to_string(skipCounters) + " " +
                           Utf8(serverBase) + " " + Utf8(subKey));
        return true;
    }
    bool Start() override
    {
        m_events.push_back("package start");
        return m_stop;
    }
    void ClearLists() override { m_events.push_back("package lists clear " + Written()); }
    Events& m_events;
    bool m_stop;
};

class ServerList : public ServerListService {
public:
    explicit ServerList(Events& events) : m_events(events) {}
    bool Fetch() override
    {
        m_events.push_back("service list fetch");
        // FirstRunInAnEmptyHome still expects the server base to reach the package manager after
        // this false, so the start-up must not depend on it.
        return false;
    }
    std::u16string GetServerBase() const override { return u"https://content.invalid/"; }
    Events& m_events;
};

class Cloud : public CloudSessionService {
public:
    explicit Cloud(Events& events) : m_events(events) {}
    // Stays logged in even after LogoutNow, so a repeated Exit leaves a second logout event.
    bool IsLoggedIn() const override { return true; }
    void LogoutNow() override { m_events.push_back("cloud logout"); }
    Events& m_events;
};

class Inputs : public InputDeviceService {
public:
    explicit Inputs(Events& events) : m_events(events) {}
    void Init(void*, void*) override { m_events.push_back("input init"); }
    Events& m_events;
};

// The member order matters: m_app is declared last and so destroyed first, while the event list
// and the deletion counter that its services and documents use still exist.
class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_logPath = kzr_test::TestFile("boot.log");
        ASSERT_EQ(BootLog().Open(kzr_test::ToU16(m_logPath).c_str(), true, 7, false), S_OK);
        m_app.SetContainers(std::make_unique<Containers>(m_events));
        m_app.SetUserTrains(std::make_unique<UserTrains>(m_events));
        m_app.SetServerList(std::make_unique<ServerList>(m_events));
        m_app.SetInputDevices(std::make_unique<Inputs>(m_events));
        // Documents are numbered from 0 in order of creation and share one deletion counter, so a
        // test can count them after they are gone.
        m_app.SetDocumentFactory([this] { return new CStubDocument(m_nextNumber++, &m_deletedDocuments); });
    }

    // The log lines written since the header, in order.
    std::vector<std::string> LogLines() const
    {
        std::istringstream in(kzr_test::ReadFileBytes(m_logPath));
        std::vector<std::string> lines;
        bool pastHeader = false;
        for (std::string line; std::getline(in, line);) {
            // getline splits at the newline alone, so a carriage return would stay on the line and
            // defeat the exact comparisons.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (pastHeader)
                lines.push_back(line);
            // Updated after the push, so the line of 32 dashes that closes the header is itself
            // left out.
            pastHeader = pastHeader || line == std::string(32, '-');
        }
        return lines;
    }

    // True when `wanted` appear in this order among the log lines (other
    // lines, such as the resource package's own, may come between).
    static ::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                              const std::vector<std::string>& wanted)
    {
        // Index of the next wanted text. With wanted a, b the lines a, x, b move it to 1, 1, 2,
        // which is success; the lines b, a leave it at 1, and b is reported as missing.
        size_t next = 0;
        for (const std::string& line : lines) {
            if (next < wanted.size() && line == wanted[next])
                ++next;
        }
        if (next == wanted.size())
            return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string& line : lines)
            all += "\n  " + line;
        return ::testing::AssertionFailure() << "missing \"" << wanted[next] << "\" in order; log:" << all;
    }

    fs::path m_logPath;
    Events m_events;
    int m_deletedDocuments = 0;
    int m_nextNumber = 0;
    CAppBase m_app;
};

TEST_F(AppStartupTest, FirstRunInAnEmptyHome)
{
    // The folder checks below prove that the start-up made the folders only if they were absent
    // before.
    ASSERT_FALSE(fs::exists(DataFolder()));
    m_app.SetPackageManager(std::make_unique<Packages>(m_events, false));

    EXPECT_EQ(m_app.Init(nullptr), 0);
    EXPECT_TRUE(m_app.IsResourceLoaded());
    EXPECT_FALSE(m_app.InitData());

    EXPECT_TRUE(fs::is_directory(DataFolder()));
    EXPECT_TRUE(fs::is_directory(DataFolder() / "python" / "Lib" / "site-packages"));
    const std::string dataFolder = DataFolder().string() + "/";
    EXPECT_EQ(Utf8(m_app.GetAppDataFolder()), dataFolder);
    EXPECT_EQ(Utf8(m_app.GetPythonLibFolder()), dataFolder + "python/Lib/");
    EXPECT_EQ(Utf8(m_app.GetPythonSitePackagesFolder()), dataFolder + "python/Lib/site-packages/");
    const std::string documents = Utf8(platform::DocumentsFolder());
    if (documents.find('.') == std::string::npos) { // a dotted folder keeps only its parent
        EXPECT_EQ(Utf8(m_app.GetLastFolder()), documents + "/");
    }

    EXPECT_TRUE(
        InOrder(LogLines(), {"init xinput", "get doc dir", "make appdata dir", "get url info", "init pack pathinfo",
                             "load resource", "load resource OK", "init brush", "init container", "init qjpack"}));
    EXPECT_EQ(m_events, (Events{"input init", "service list fetch",
                                "package paths " + dataFolder + " 0 https://content.invalid/ KZRQJ",
                                "containers folder /oteran/kzrqj", "containers load", "package start"}));
    // The settings were loaded as the stage's last step.
    EXPECT_EQ(m_app.Settings().brushHighPower, 4.0f);
    EXPECT_EQ(m_app.Settings().gridStep, 100.0);

    EXPECT_EQ(m_app.CountBrushes(), 3);
    EXPECT_EQ(m_app.GetCurrentBrushId(), 3);
    m_app.Exit();
    const std::string bytes = kzr_test::ReadFileBytes(CAppBase::BrushFilePath());
    // The header: 6000, next id 4, current id 3; then the presets 1, 2, 3.
    ASSERT_GE(bytes.size(), 36u);
    // Six ints from offset 12 end at 12 + 6 * 4 = 36, hence the size check above; in a shorter
    // file substr could throw.
    const int header[6] = {6000, 4, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bytes.substr(12 + 4 * i, 4), std::string(reinterpret_cast<const char*>(&header[i]), 4)) << i;
    // Init is not called on this second object, so the ids it lists come from the file and not
    // from freshly made presets.
    CAppBase next;
    ASSERT_EQ(next.LoadBrushFile(CAppBase::BrushFilePath()), S_OK);
    std::vector<int> ids;
    for (CLinkTree* node = next.GetBrushList(); node; node = node->GetNext())
        ids.push_back(static_cast<CLandBrush*>(node)->GetId());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
}

TEST_F(AppStartupTest, MissingResourcePackageIsLoggedAndTheStartUpGoesOn)
{
    m_app.SetPackageManager(std::make_unique<Packages>(m_events, false));
    m_app.SetResourcePackageName(u"no_such_package");
    EXPECT_EQ(m_app.Init(nullptr), 0);
    EXPECT_FALSE(m_app.IsResourceLoaded());
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "load resource OK"), 0);
    // rfind from position 0 tests how the line begins; the reason follows a path, so it is
    // searched for anywhere in the line.
    bool said = false;
    for (const std::string& line : lines)
        said = said || (line.rfind("load resource failed: ", 0) == 0 &&
                        line.find("no_such_package.res : cannot be opened") != std::string::npos);
    EXPECT_TRUE(said);
    // The later steps still ran.
    EXPECT_TRUE(fs::is_directory(DataFolder() / "python" / "Lib" / "site-packages"));
    EXPECT_EQ(m_app.Settings().gridStep, 100.0);
}

TEST_F(AppStartupTest, PackageManagerCanStopTheStartUp)
{
    m_app.SetPackageManager(std::make_unique<Packages>(m_events, true));
    m_app.Init(nullptr);
    EXPECT_TRUE(m_app.InitData());
    const std::vector<std::string> lines = LogLines();
    // The stop falls after the container step and before "init qjpack" is logged, so the absence
    // of that line marks where the start-up ended.
    EXPECT_TRUE(InOrder(lines, {"init brush", "init container"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "init qjpack"), 0);
}

TEST_F(AppStartupTest, ShutdownWritesTheBrushesThenTheHistoryOnce)
{
    m_app.SetPackageManager(std::make_unique<Packages>(m_events, false));
    m_app.SetCloudSession(std::make_unique<Cloud>(m_events));
    m_app.Init(nullptr);
    m_app.InitData();
    m_app.NewDocument();
    m_app.NewDocument();
    m_app.CreateClipDocument();
    m_app.SelectDocument(0);
    ASSERT_NE(m_app.GetCurrentDocument(), nullptr);
    // Changed in memory alone; the registry check after Exit shows that the shutdown stored it.
    m_app.MutableSettings().dispMoveWin = true;
    m_events.clear();

    m_app.Exit();
    // No file exists when the containers are cleared, the brush file is there when the user trains
    // are, and the history file follows after the package lists.
    EXPECT_EQ(m_events, (Events{"cloud logout", "containers clear -,-", "user trains clear brushes,-",
                                "package lists clear brushes,-"}));
    EXPECT_TRUE(fs::exists(CAppBase::HistoryFilePath()));
    EXPECT_EQ(m_deletedDocuments, 3); // the clipboard too, and without asking
    EXPECT_EQ(m_app.GetDocumentList(), nullptr);
    EXPECT_EQ(m_app.GetCurrentDocument(), nullptr);
    EXPECT_EQ(m_app.CountBrushes(), 0);
    EXPECT_EQ(m_app.GetStarted(), 0);
    // The default 7 is neither 0 nor 1, so a value that was not written cannot pass.
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"DispMoveWin", 7), 1u);

    m_events.clear();
    m_app.Exit(); // only the cloud check runs again
    EXPECT_EQ(m_events, (Events{"cloud logout"}));
}

} // namespace
