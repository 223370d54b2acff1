// The HTTP client: the byte-exact bodies and encodings the servers read,
// and the result codes of requests against the local server.
#include "online/inet_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/io/file_paths.h"
#include "core/math/random.h"
#include "online/inet_http_form.h"
#include "online_test_server.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Undoes the scrambling. The first four bytes are the seed, lowest byte first, and each later byte
// was XORed with the low 8 bits of the next random number. The input must hold at least those four
// bytes.
std::vector<std::uint8_t> Unscramble(const std::vector<std::uint8_t>& scrambled)
{
    const std::uint32_t seed = scrambled[0] | scrambled[1] << 8 | scrambled[2] << 16 | scrambled[3] << 24;
    // The same seed gives the same sequence, and XOR with the same value restores the byte. This
    // holds only with exactly one draw per byte, in order.
    CRandom random(static_cast<int>(seed));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 4; i < scrambled.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(scrambled[i] ^ (random.NextInt() & 0xFF)));
    return out;
}

TEST(InetHttpEncoding, UrlEncodeKeepsOnlyItsSetAndSpellsTheRestInUpperHex)
{
    // A space becomes "+" and not "%20", and "~" is escaped as well. Text beyond ASCII is escaped
    // byte by byte. The explicit length of 2 keeps the zero byte in the string, which would
    // otherwise end at it.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a+b"},
        {"/", "%2F"},
        {"~", "%7E"},
        {"\xE3\x81\x82", "%E3%81%82"},
        {"*-.09@AZ_az", "*-.09@AZ_az"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(UrlEncode(in), out) << in;
}

// In this variant a lead byte forces the byte after it to be escaped too, even one that would
// normally stay. "A" comes out as "%41" after 0x82 but as "A" after 0xA0. The effect covers one
// byte only: the "z" after 0xE0 0x61 is kept.
TEST(InetHttpEncoding, BufferVariantEncodesTheByteAfterALeadByte)
{
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"\x82\x41", "%82%41"},                      // "A" after a lead byte
        {"\xE0\x61z", "%E0%61z"}, {"a\x9F", "a%9F"}, // a lead byte at the end stands alone
        {"\xA0\x41", "%A0A"},                        // not a lead byte
        {"x y", "x+y"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filled with '#' so that the zero found at buffer[n] must have been written by the
        // encoder. The returned length does not count that zero.
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t n = UrlEncodeToBuffer(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), buffer,
                                                sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.out);
        EXPECT_EQ(buffer[n], '\0');
    }
    // The size check goes by the worst case of three characters per byte plus the terminator. "ab"
    // would really need only 3 bytes, but 7 are asked for, so a buffer of 6 is refused with 0 and
    // left untouched.
    char small[6];
    std::memset(small, '#', sizeof small);
    const std::uint8_t two[] = {'a', 'b'}; // needs 3 x 2 + 1 = 7
    EXPECT_EQ(UrlEncodeToBuffer(two, 2, small, sizeof small), 0u);
    EXPECT_EQ(small[0], '#');
}

TEST(InetHttpEncoding, ContentTypesById)
{
    const char* types[] = {
        "text/plain", "text/html", "text/xml",  "application/vnd.oteran-kzr", "image/jpeg", "image/bmp",
        "image/png",  "image/gif", "audio/wav", "application/octet-stream"};
    // Ids start at 1, so id 1 belongs to types[0]. The ids on either side of the range, 0 and 11,
    // give a null pointer.
    for (int id = 1; id <= 10; ++id)
        EXPECT_STREQ(GetMimeType(id), types[id - 1]);
    EXPECT_EQ(GetMimeType(0), nullptr);
    EXPECT_EQ(GetMimeType(11), nullptr);
}

TEST(InetHttpEncoding, ScrambleRoundTripsAndKeepsTheLength)
{
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 5);
    std::vector<std::uint8_t> scrambled;
    const std::uint32_t seed = ScrambleBytes(data.data(), data.size(), scrambled);
    // The top four bits of the seed are clear, so it stays positive when Unscramble casts it to
    // int.
    EXPECT_EQ(seed & 0xF0000000u, 0u);
    ASSERT_EQ(scrambled.size(), data.size() + 4);
    // Without this check a routine that only copied the data behind some seed could fail to be
    // noticed as such.
    EXPECT_NE(std::vector<std::uint8_t>(scrambled.begin() + 4, scrambled.end()), data);
    EXPECT_EQ(Unscramble(scrambled), data);

    // Empty input still yields the four seed bytes, lowest first: 0x01020304 becomes 4, 3, 2, 1.
    // The output vector is replaced rather than appended to, as it held 1004 bytes before.
    ScrambleBytesWithSeed(0x01020304, nullptr, 0, scrambled);
    EXPECT_EQ(scrambled, (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

TEST(InetHttpForm, ScrambledFieldMakesTheExactMultipartBody)
{
    CInetHttpForm form;
    form.Reset();
    const char data[] = "0123456789";
    ASSERT_TRUE(form.AddScrambledField(data, 10));
    const std::int64_t length = form.BuildBody();
    ASSERT_EQ(length, static_cast<std::int64_t>(form.GetBody().size()));

    const std::string head = "--xXxYYyZZZcccTtT\r\n"
                             "Content-disposition: form-data; name=\"file[]\"; filename=\"commPOST\"\r\n"
                             "Content-Type: text/xml;\r\n"
                             "Content-Transfer-Encoding: binary\r\n\r\n";
    const std::vector<std::uint8_t>& body = form.GetBody();
    ASSERT_GT(body.size(), head.size() + 14);
    // Ten bytes of data plus the four of the seed make 14. The test does not know the seed in
    // advance, so it takes the payload from the body, checks it by unscrambling, and then compares
    // everything around it byte for byte.
    const std::vector<std::uint8_t> payload(body.begin() + head.size(), body.begin() + head.size() + 14);
    EXPECT_EQ(Unscramble(payload), Bytes(data));

    std::vector<std::uint8_t> want = Bytes(head);
    want.insert(want.end(), payload.begin(), payload.end());
    for (std::uint8_t b : Bytes("\r\n--xXxYYyZZZcccTtT--\r\n\r\n"))
        want.push_back(b);
    EXPECT_EQ(body, want);
    // Content-Length counts the whole body, including the closing boundary and the blank line
    // after it.
    EXPECT_EQ(form.GetHeaders(), "Content-Type: multipart/form-data; boundary=\"xXxYYyZZZcccTtT\"\r\n"
                                 "Content-Length: " +
                                     std::to_string(want.size()) + "\r\n\r\n");
}

TEST(InetHttpForm, TextAndPlainDataPartsUseTheirOwnSpellings)
{
    CInetHttpForm form;
    // Name and value are both URL-encoded inside the multipart part: "user id" becomes "user+id"
    // and "a&b" becomes "a%26b".
    form.AddTextField("user id", "a&b");
    const char text[] = "hi";
    // The folder is dropped from the file name and the rest is encoded, giving "note+1.txt", while
    // the two data bytes go in unchanged. Unlike the scrambled field, this part has no transfer
    // encoding line, and the text field spells "Content-Disposition" with a capital D.
    ASSERT_TRUE(form.AddDataField(1, "C:\\dir\\note 1.txt", text, 2, 1));
    ASSERT_GT(form.BuildBody(), 0);
    const std::string body(form.GetBody().begin(), form.GetBody().end());
    EXPECT_EQ(body, "--xXxYYyZZZcccTtT\r\nContent-Disposition: form-data; name=\"user+id\"\r\n\r\na%26b\r\n"
                    "--xXxYYyZZZcccTtT\r\nContent-disposition: form-data; name=\"file[]\"; filename=\"note+1.txt\"\r\n"
                    "Content-Type: text/plain;\r\n\r\nhi\r\n"
                    "--xXxYYyZZZcccTtT--\r\n\r\n");
}

TEST(InetHttpForm, FormatterRefusesWhatItWouldCut)
{
    std::string out = "x";
    // Text too long for the formatter is refused as a whole: the result is -1 and `out` keeps its
    // old content instead of gaining a shortened piece.
    const std::string big(70000, 'a');
    EXPECT_EQ(AppendFormat(out, "%s", big.c_str()), -1);
    EXPECT_EQ(out, "x");
    // The result is the number of characters added, not the new length: "<id>7</id>" has 10, while
    // `out` then holds 11 with the "x" in front.
    EXPECT_EQ(AppendFormat(out, "<%s>%u</%s>", "id", 7u, "id"), 10);
    EXPECT_EQ(out, "x<id>7</id>");
    std::vector<std::uint8_t> le;
    AppendInt32LE(le, 0x11223344u);
    EXPECT_EQ(le, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

// [SECTION] Against the local server

using InetHttpServerTest = OnlineServerTest;

TEST_F(InetHttpServerTest, FormWithoutFieldsIsAPlainGet)
{
    CInetHttpForm form;
    form.Reset();
    // With no field added there is no body to post, so the request turns into a GET and must not
    // carry the headers that describe a body.
    ASSERT_EQ(form.Send(Https("/echo")), 0);
    std::string reply;
    form.GetRequest().GetResponse(reply);
    EXPECT_NE(reply.find("\"method\": \"GET\""), std::string::npos) << reply;
    EXPECT_EQ(reply.find("content-type"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("content-length"), std::string::npos) << reply;
}

TEST_F(InetHttpServerTest, FormPostArrivesAsBuilt)
{
    CInetHttpForm form;
    form.AddScrambledField("<a/>", 4);
    ASSERT_EQ(form.Send(Https("/echo")), 0);
    std::string reply;
    form.GetRequest().GetResponse(reply);
    EXPECT_NE(reply.find("\"method\": \"POST\""), std::string::npos);
    EXPECT_NE(reply.find("multipart/form-data; boundary=\\\"xXxYYyZZZcccTtT\\\""), std::string::npos) << reply;
    std::string hex;
    // The echo reply gives the received body as lower-case hex, so the sent body is spelled the
    // same way: two digits per byte, with the third char for the terminator.
    for (std::uint8_t b : form.GetBody()) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    EXPECT_NE(reply.find("\"body\": \"" + hex + "\""), std::string::npos);
}

TEST_F(InetHttpServerTest, SynchronousCodes)
{
    ASSERT_TRUE(m_server.PutFile("ok.txt", "fine"));
    struct Case {
        std::u16string url;
        int code;
        int status;
    };
    // The status tells how far a request got. It stays 0 when the URL is rejected or sending
    // fails, and is kept at 404 when the server answers with an error. The last case has status
    // 200 and still fails while reading the data, so the status alone does not prove success.
    const Case cases[] = {
        {Https("/ok.txt"), 0, 200},
        {Https("/status/404"), INETHTTP_ERROR_QUERYNOOK, 404},
        {u"ftp://127.0.0.1/x", INETHTTP_ERROR_CRACKURL, 0},
        {platform::Utf8ToUtf16(m_server.WrongNameUrl("/ok.txt")), INETHTTP_ERROR_SENDREQ, 0},
        {Https("/cut/100/50"), INETHTTP_ERROR_READDATA, 200},
    };
    for (const Case& c : cases) {
        // A new client for each case, so that no status or data is carried over from the one
        // before.
        CInetHttp http;
        EXPECT_EQ(http.Request(c.url, u"", nullptr, 0), c.code);
        EXPECT_EQ(http.GetStatus(), c.status);
        std::string response;
        http.GetResponse(response);
        if (c.code == INETHTTP_ERROR_QUERYNOOK) {
            EXPECT_EQ(response, "");
        }
        EXPECT_EQ(http.EndedWell(), c.code == 0);
    }
}

TEST_F(InetHttpServerTest, StalledRequestEndsWithinItsLimit)
{
    CInetHttp http;
    // The second argument is the time limit in milliseconds.
    http.SetLimits(1 << 20, 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.Request(Https("/stall"), u"", nullptr, 0), INETHTTP_ERROR_RESVREQ);
    // The limit ended it, not the server (which stalls for 60 s), however
    // slow the machine.
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the request really waited, with 100 ms of slack for timing. The
    // upper one stays well below the server's 60 s.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(30));
}

// Counts callbacks through the context pointer that is handed over with the static function. The
// counter is atomic because the callback may arrive on another thread while the test is reading
// it.
struct CallbackCount {
    std::atomic<int> calls{0};
    static void Count(void* context) { ++static_cast<CallbackCount*>(context)->calls; }
    // Waits for the first call, for as long as a loaded machine may need.
    void WaitForFirst() const
    {
        // Running out of time is not reported here. The caller finds out from its own checks
        // afterwards.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (calls.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST_F(InetHttpServerTest, AsynchronousStatus500CallsBackOnce)
{
    // Declared before the client, so it is destroyed after it and the context pointer stays valid
    // for the client's whole life.
    CallbackCount count;
    CInetHttp http;
    // The 0 only says that the request was started. The server's error shows up later, in
    // GetResult().
    ASSERT_EQ(http.RequestAsync(&CallbackCount::Count, &count, Https("/status/500"), u"", nullptr, 0), 0);
    count.WaitForFirst();
    // The wait above ends with the first call. This pause gives a wrong second one time to show up
    // before the count is compared with 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count.calls.load(), 1);
    EXPECT_EQ(http.GetResult(), INETHTTP_ERROR_QUERYNOOK);
    EXPECT_EQ(http.GetStatus(), 500);
    EXPECT_FALSE(http.IsAllData());
    EXPECT_EQ(http.GetResponseSize(), 0u);
}

TEST_F(InetHttpServerTest, AsynchronousBadUrlFailsAtOnceWithoutCallback)
{
    CallbackCount count;
    CInetHttp http;
    // A bad URL is reported by the return value alone. The caller must not wait for a callback
    // after a non-zero result.
    EXPECT_EQ(http.RequestAsync(&CallbackCount::Count, &count, u"file:///etc/passwd", u"", nullptr, 0),
              INETHTTP_ERROR_CRACKURL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count.calls.load(), 0);
}

TEST_F(InetHttpServerTest, UploadPostsTheScrambledFileAndKeepsTheSource)
{
    char16_t folder[260];
    ASSERT_TRUE(GetAppDataFolder(folder));
    const std::u16string source = std::u16string(folder) + u"/train.k5t";
    ASSERT_TRUE(SaveFileBytes(source.c_str(), Bytes("train data")));

    CInetHttpFileUpload upload;
    CallbackCount count;
    // Set before Send, since the request may finish at any moment after it starts.
    upload.SetCallback(&CallbackCount::Count, &count);
    upload.sourcePath = source;
    ASSERT_EQ(upload.Send(Https("/echo")), 0);
    count.WaitForFirst();
    EXPECT_TRUE(upload.GetRequest().EndedWell());
    EXPECT_TRUE(FileExists(source.c_str()));
    const std::string body(upload.GetBody().begin(), upload.GetBody().end());
    // The posted file name begins with "tag", so the name of the source file is not what the
    // server sees. Only this start is compared.
    EXPECT_EQ(body.rfind("--xXxYYyZZZcccTtT\r\nContent-disposition: form-data; name=\"file[]\"; filename=\"tag", 0),
              0u);
    // The first blank line ends the headers of the part, and the payload begins right after its
    // four characters. "train data" has 10 bytes, so with the seed 14 are taken.
    const std::size_t start = body.find("\r\n\r\n") + 4;
    const std::vector<std::uint8_t> payload(upload.GetBody().begin() + start, upload.GetBody().begin() + start + 14);
    EXPECT_EQ(Unscramble(payload), Bytes("train data"));

    // A source that cannot be read is not posted at all.
    CInetHttpFileUpload missing;
    // The failure comes back from Send itself. The upload counts as finished at once, and no body
    // has been built.
    missing.sourcePath = std::u16string(folder) + u"/no-such-file";
    EXPECT_EQ(missing.Send(Https("/echo")), INETHTTP_ERROR_SENDREQ);
    EXPECT_TRUE(missing.IsFinished());
    EXPECT_TRUE(missing.GetBody().empty());
}

} // namespace
