// The service list: which server is chosen, and what a failed fetch leaves.
#include "online/server_url.h"

#include <gtest/gtest.h>

#include "boot_log_capture.h"
#include "online_test_server.h"
#include "support/manual_clock.h"

namespace {

// Checks how CQJ2024ServerURL turns a service list into one server address. Most tests put a list
// on the local HTTPS server, call send_getxml and read the choice back with GetServerURL. A server
// must pass several filters to be chosen, and the clock picks among those that do. When none
// passes or the fetch fails, the fallback address from the settings stays. The last test calls
// Parse directly and needs no server.
std::string Server(const char* name, const char* type, const char* live, const char* url)
{
    return std::string("<server><name>") + name + "</name><type>" + type + "</type><live>" + live + "</live><url>" +
           url + "</url></server>";
}

class ServerListTest : public OnlineServerTest {
protected:
    void SetUp() override
    {
        OnlineServerTest::SetUp();
        RegWriteWString(kAppSettingsSubKey, u"NetServiceListUrl", Https("/apridata/qj2024service.xml"));
        RegWriteWString(kAppSettingsSubKey, u"NetPackageFallbackUrl", u"https://fallback.example/qjserv2/");
        RegWriteWString(kAppSettingsSubKey, u"NetAllowedHosts", u"a.example, B.example c.example");
    }

    // An empty declaration leaves a list without its XML header, which the fetch must reject.
    void PutList(const std::string& servers, const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>")
    {
        ASSERT_TRUE(m_server.PutFile("apridata/qj2024service.xml", std::string(declaration) + "\n" + servers));
    }

    BootLogCapture m_log;
};

TEST_F(ServerListTest, ChoosesALiveDataServerByTheClock)
{
    // Only "one", "two" and "three" qualify: each is live, of type qjdata, and has an https
    // address on an allowed host. A live value of 7 counts as live like 1. The entry under "other"
    // is not read at all, while both qjservice blocks are.
    PutList("<qjservice>" + Server("dead", "qjdata", "0", "https://a.example/dead/") +
            Server("one", "qjdata", "1", "https://a.example/one/") +
            Server("other type", "qjweb", "1", "https://a.example/web/") + Server("no url", "qjdata", "1", "") +
            Server("plain http", "qjdata", "1", "http://a.example/plain/") +
            Server("foreign", "qjdata", "1", "https://evil.example/") +
            Server("two", "qjdata", "1", "https://b.example/two/") + "</qjservice><other>" +
            Server("ignored", "qjdata", "1", "https://c.example/ignored/") + "</other><qjservice>" +
            Server("three", "qjdata", "7", "https://c.example/three/") + "</qjservice>");
    kzr_test::ManualClock clock;
    const char16_t* expected[] = {u"https://a.example/one/", u"https://b.example/two/", u"https://c.example/three/"};
    // Six rounds pass through the three candidates twice. 3000000 is a multiple of 3, so k = 4
    // gives 3000004 ms, remainder 1, and the second candidate.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        clock.SetMonotonicNs((3000000LL + k) * 1000000LL); // TimeMs() % 3 == k % 3
        CQJ2024ServerURL list;
        ASSERT_TRUE(list.send_getxml());
        // Unusable servers stay in the list: seven from the first block and one from the second,
        // so "three" has index 7.
        ASSERT_EQ(list.GetServers().size(), 8u);
        EXPECT_EQ(list.GetServers()[7].name, u"three");
        EXPECT_EQ(list.GetServerURL(), expected[k % 3]);
    }
    EXPECT_TRUE(m_log.Has("CQJ2024ServerURL OK [https://b.example/two/]")) << m_log.All();
    EXPECT_TRUE(m_log.Has("CQJ2024ServerURL server not allowed [http://a.example/plain/]")) << m_log.All();
}

TEST_F(ServerListTest, ListWithoutUsableServerKeepsTheFallback)
{
    PutList("<qjservice>" + Server("dead", "qjdata", "0", "https://a.example/") +
            Server("foreign", "qjdata", "1", "https://evil.example/") + "</qjservice>");
    CQJ2024ServerURL list;
    // The result tells that a list with servers was read, not that one was usable; the selected
    // index of -1 tells that.
    EXPECT_TRUE(list.send_getxml());
    EXPECT_EQ(list.GetSelected(), -1);
    EXPECT_EQ(list.GetServerURL(), u"https://fallback.example/qjserv2/");
}

TEST_F(ServerListTest, FailedFetchesAreLoggedAndKeepTheFallback)
{
    struct Case {
        const char* what;
        std::u16string url;
        const char* declaration;
        std::vector<std::string> lines;
    };
    // An empty url keeps the address from the settings, so the first and last cases read the list
    // put below. The last one is well formed but holds no server, which counts as a failure,
    // unlike a list whose servers are all unusable.
    const Case cases[] = {
        {"no XML declaration", u"", "", {"send_getxml error", "error : CQJ2024ServerURL send_getxml [-1]"}},
        {"status 404", Https("/status/404"), "", {"error : CQJ2024ServerURL network error"}},
        {"nobody listening", u"https://127.0.0.1:1/list.xml", "", {"error : CQJ2024ServerURL send_getxml [-6]"}},
        {"list without servers",
         u"",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
         {"error : CQJ2024ServerURL no data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutList(std::string(c.declaration).empty() ? Server("x", "qjdata", "1", "https://a.example/")
                                                   : "<qjservice></qjservice>",
                c.declaration);
        CQJ2024ServerURL list;
        list.SetUrl(c.url);
        EXPECT_FALSE(list.send_getxml());
        for (const std::string& line : c.lines)
            EXPECT_TRUE(m_log.Has(line)) << m_log.All();
        EXPECT_EQ(list.GetServerURL(), u"https://fallback.example/qjserv2/");
    }
}

TEST_F(ServerListTest, NoAddressSetFetchesNothing)
{
    // A lone space counts as no address, and the empty SetUrl below adds none, so there is nothing
    // to fetch.
    RegWriteWString(kAppSettingsSubKey, u"NetServiceListUrl", u" ");
    CQJ2024ServerURL list;
    list.SetUrl(u"");
    EXPECT_FALSE(list.send_getxml());
    EXPECT_TRUE(list.GetServers().empty());
}

TEST(ServerListParse, ServerCountIsBounded)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><qjservice>";
    // The 300 entries must stay above kMaxServers, or the limit would not be reached.
    for (int i = 0; i < 300; ++i)
        xml += Server("s", "qjdata", "1", "https://a.example/");
    xml += "</qjservice>";
    CQJ2024ServerURL list;
    // Servers past the limit are dropped and the list is still accepted.
    EXPECT_TRUE(list.Parse(xml));
    EXPECT_EQ(list.GetServers().size(), CQJ2024ServerURL::kMaxServers);
    EXPECT_FALSE(list.Parse("<qjservice></qjservice>"));
}

} // namespace
