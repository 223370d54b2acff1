// HTTP transfers against the local test server: what arrives, every way a
// transfer fails, and that a cancelled transfer never completes.
#include "platform/network/http_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/http_test_server.h"
#include "support/test_home.h"

using namespace platform;

namespace {

// Runs transfers against a server that the fixture starts for each test, and checks their failure
// class, status, byte counts and body. Get blocks until the transfer has ended and uses m_settings
// as they stand at the call, so a test changes them first. The last two tests use
// StartHttpTransfer instead, whose callback reports the end, and check that it comes once after a
// failure and not at all after Cancel has returned.
class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start((kzr_test::TestHome() / "www").string()));
        // Lets the test server's certificate be verified; the failure cases swap this file to have
        // the same server refused.
        m_settings.caFile = m_server.CaFile();
        m_settings.proxy = "";
        // Far beyond what the local server needs on a loaded machine; the
        // test of the stall limit sets its own.
        m_settings.connectTimeoutMs = 30000;
        m_settings.stallTimeoutMs = 30000;
    }

    std::shared_ptr<HttpTransfer> Get(const std::string& url)
    {
        return RunHttpTransfer({url, {}, false, {}}, m_settings);
    }

    kzr_test::LocalHttpServer m_server;
    HttpSettings m_settings;
};

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    // Built from the range and not from a C string, so zero bytes in a body survive into the
    // comparison.
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(HttpTransferTest, FileArrivesWholeOverVerifiedHttps)
{
    std::string bytes(70000, '\0');
    // The step of 7 runs through all 256 byte values before it repeats (i = 37 gives 259, stored
    // as 3), so a body cut at a zero byte or converted as text would not match.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(m_server.PutFile("update/setup.bin", bytes));
    auto t = Get(m_server.HttpsUrl("/update/setup.bin"));
    EXPECT_EQ(t->Failure(), HttpFailure::None);
    EXPECT_EQ(t->Status(), 200);
    EXPECT_EQ(t->ExpectedBytes(), 70000);
    EXPECT_EQ(t->ReceivedBytes(), 70000u);
    EXPECT_EQ(Text(t->TakeBody()), bytes);
}

TEST_F(HttpTransferTest, PostSendsBodyAndHeaders)
{
    HttpRequestData request{m_server.HttpsUrl("/echo"), {"Content-Type: text/xml", "X-Probe: 1"}, true, {}};
    // A zero byte and one above 0x7F show that the body goes out by its length and unchanged. The
    // server echoes it in hex, so these four bytes come back as 0001ff61.
    request.body = {0x00, 0x01, 0xFF, 'a'};
    auto t = RunHttpTransfer(request, m_settings);
    ASSERT_EQ(t->Failure(), HttpFailure::None);
    const std::string echo = Text(t->TakeBody());
    EXPECT_NE(echo.find("\"method\": \"POST\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"body\": \"0001ff61\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"x-probe\": \"1\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"content-type\": \"text/xml\""), std::string::npos) << echo;
}

TEST_F(HttpTransferTest, EveryFailureIsClassified)
{
    // 1 MiB, or 1048576 bytes: less than the 2000000 that one case announces, and soon passed by
    // the endless body.
    m_settings.maxBodyBytes = 1 << 20;
    struct Case {
        const char* what;
        std::string url;
        std::string caFile;
        HttpFailure failure;
    };
    const std::string trusted = m_server.CaFile();
    // The expected class tells how far a transfer got: BadUrl for an address that is not accepted,
    // Connect when no verified connection came about, Status for an error reply or a refused
    // redirect, Body when the body breaks off or passes the limit.
    const Case cases[] = {
        {"status 404", m_server.HttpsUrl("/status/404"), trusted, HttpFailure::Status},
        {"missing file", m_server.HttpsUrl("/no-such-file"), trusted, HttpFailure::Status},
        {"untrusted certificate", m_server.HttpsUrl("/echo"), m_server.OtherCaFile(), HttpFailure::Connect},
        {"system store does not know the test certificate", m_server.HttpsUrl("/echo"), "", HttpFailure::Connect},
        {"certificate of another name", m_server.WrongNameUrl("/echo"), trusted, HttpFailure::Connect},
        {"redirect from https to http", m_server.HttpsUrl("/redirect?to=" + m_server.HttpUrl("/echo")), trusted,
         HttpFailure::Status},
        {"body shorter than announced", m_server.HttpsUrl("/cut/100/50"), trusted, HttpFailure::Body},
        {"endless body passes the limit", m_server.HttpsUrl("/endless"), trusted, HttpFailure::Body},
        {"announced body over the limit", m_server.HttpsUrl("/bytes/2000000"), trusted, HttpFailure::Body},
        {"no server on the port", "https://127.0.0.1:1/x", trusted, HttpFailure::Connect},
        {"file scheme", "file:///etc/passwd", trusted, HttpFailure::BadUrl},
        {"other scheme", "ftp://127.0.0.1/x", trusted, HttpFailure::BadUrl},
        {"no scheme", "127.0.0.1/x", trusted, HttpFailure::BadUrl},
        {"space in the address", m_server.HttpsUrl("/a b"), trusted, HttpFailure::BadUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_settings.caFile = c.caFile;
        auto t = Get(c.url);
        EXPECT_TRUE(t->Finished());
        EXPECT_EQ(t->Failure(), c.failure);
        // The limit holds for the count even when the server sends more.
        EXPECT_LE(t->ReceivedBytes(), m_settings.maxBodyBytes);
        if (c.failure == HttpFailure::Status) {
            // A transfer that fails on its status counts no body bytes, and neither does the
            // refused redirect.
            EXPECT_EQ(t->ReceivedBytes(), 0u);
        }
    }
}

TEST_F(HttpTransferTest, RedirectFromHttpToHttpsIsFollowed)
{
    ASSERT_TRUE(m_server.PutFile("a.txt", "hello"));
    // Only this direction is followed; the table above has https to http refused.
    auto t = Get(m_server.HttpUrl("/redirect?to=" + m_server.HttpsUrl("/a.txt")));
    EXPECT_EQ(t->Failure(), HttpFailure::None);
    EXPECT_EQ(Text(t->TakeBody()), "hello");
}

TEST_F(HttpTransferTest, StalledServerEndsWithinTheStallLimit)
{
    m_settings.stallTimeoutMs = 1000;
    for (const char* path : {"/stall", "/stall-body"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        auto t = Get(m_server.HttpsUrl(path));
        const auto took = std::chrono::steady_clock::now() - start;
        // The first path stalls before any status has come, the second after it, while the body is
        // due.
        EXPECT_EQ(t->Failure(), std::string(path) == "/stall" ? HttpFailure::NoStatus : HttpFailure::Body);
        // The limit ended it, not the server (which stalls for 60 s): however
        // slow the machine, the transfer took at least the limit and ended
        // long before the server would have.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(30));
    }
}

TEST_F(HttpTransferTest, AsyncFailureCompletesOnce)
{
    std::atomic<int> calls{0};
    auto t = StartHttpTransfer({m_server.HttpsUrl("/status/500"), {}, false, {}}, m_settings, [&] { ++calls; });
    t->Wait();
    // Leaves time for a second, unwanted completion to arrive before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(t->Failure(), HttpFailure::Status);
    EXPECT_EQ(t->Status(), 500);
}

// The owner may be destroyed right after Cancel: no completion may follow
// it, whether the transfer was just starting, running or ending.
TEST_F(HttpTransferTest, NoCompletionAfterCancel)
{
    ASSERT_TRUE(m_server.PutFile("small.txt", "ok"));
    std::atomic<int> late{0};
    std::atomic<int> completed{0};
    const std::string urls[] = {m_server.HttpUrl("/small.txt"), m_server.HttpUrl("/drip")};
    for (int run = 0; run < 1000; ++run) {
        // Each run has a flag of its own, shared with the callback, so a completion that comes
        // after this loop pass still finds its own run's flag alive.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto t = StartHttpTransfer({urls[run % 2], {}, false, {}}, m_settings, [cancelled, &late, &completed] {
            if (cancelled->load())
                ++late;
            ++completed;
        });
        // A third of the runs wait up to 697 microseconds, the others cancel at once. Run 4 waits
        // 4 microseconds on the small file, run 301 waits 301 on the other address, so both are
        // cancelled at varied moments.
        if (run % 3 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(run % 700));
        t->Cancel();
        // Set only once Cancel has returned: a completion that runs during Cancel is allowed, a
        // later one counts as late.
        cancelled->store(true);
    }
    // Gives stray completions of the last runs time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(late.load(), 0);
}

} // namespace
