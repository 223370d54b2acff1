// Whether a file's scripts run: the store of the user's own files and of
// answers, and the decision with its question, its reasons and what it
// remembers.
#include "core/app/script_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/encoding/sha256.h"
#include "platform/encoding/utf.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

namespace {

std::string Digest(const std::string& bytes)
{
    return platform::Sha256Hex(bytes.data(), bytes.size());
}

std::u16string StorePath(const char* name)
{
    const std::filesystem::path path = kzr_test::TestHome() / "trust" / name;
    std::filesystem::remove(path);
    return platform::Utf8ToUtf16(path.string());
}

struct AskedQuestions {
    int count = 0;
    bool answer = false;
    ScriptQuestion last;
};

class ScriptTrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScriptQuestionFunction([this](const ScriptQuestion& question) {
            ++asked.count;
            asked.last = question;
            return asked.answer;
        });
    }
    void TearDown() override { SetScriptQuestionFunction(nullptr); }

    ScriptQuestion Question() const
    {
        ScriptQuestion q;
        q.fileName = u"other.kzrqj";
        q.fileKind = u"レイアウト";
        q.scripts.push_back({u"ポイント", 12, u"P1", "import os\nos.remove('x')\n"});
        return q;
    }

    AskedQuestions asked;
};

TEST_F(ScriptTrustTest, OwnFilesAndTheSettingRunWithoutAQuestionAndAnswersAreRememberedPerBytes)
{
    CScriptTrustStore store(StorePath("decide.txt"));
    const std::string own = Digest("saved here");
    ASSERT_TRUE(store.RememberOwnFile(own));

    struct Case {
        const char* what;
        std::string digest;
        bool alwaysTrust;
        bool answer;
        bool run;
        ScriptTrustReason reason;
        int asks;
    };
    const Case cases[] = {
        {"never read from a file", "", false, false, true, ScriptTrustReason::kNewFile, 0},
        {"saved by the program here", own, false, false, true, ScriptTrustReason::kOwnFile, 0},
        {"from elsewhere, the setting on", Digest("a"), true, false, true, ScriptTrustReason::kAlwaysTrust, 0},
        {"from elsewhere, refused", Digest("b"), false, false, false, ScriptTrustReason::kRefused, 1},
        {"the same bytes again: not asked, still refused", Digest("b"), false, true, false, ScriptTrustReason::kRefused,
         0},
        {"from elsewhere, allowed", Digest("c"), false, true, true, ScriptTrustReason::kAllowed, 1},
        {"the same bytes again: not asked", Digest("c"), false, false, true, ScriptTrustReason::kAllowed, 0},
        {"a file that could not be read again is asked about each time", "unknown", false, true, true,
         ScriptTrustReason::kAllowed, 1},
        {"...and again", "unknown", false, false, false, ScriptTrustReason::kRefused, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.count = 0;
        asked.answer = c.answer;
        const ScriptTrustDecision d = DecideScriptTrust(c.digest, Question(), store, c.alwaysTrust);
        EXPECT_EQ(d.run, c.run);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(asked.count, c.asks);
        EXPECT_EQ(d.askedNow, c.asks > 0);
        EXPECT_FALSE(DescribeScriptTrust(d).empty());
        EXPECT_EQ(DescribeScriptTrust(d).rfind(c.run ? "scripts run: " : "scripts do not run: ", 0), 0u);
    }
    // The question named the file and listed its scripts.
    EXPECT_EQ(asked.last.fileName, u"other.kzrqj");
    ASSERT_EQ(asked.last.scripts.size(), 1u);
    EXPECT_EQ(asked.last.scripts[0].ownerId, 12);

    // Saving a refused file makes it the user's own.
    ASSERT_TRUE(store.RememberOwnFile(Digest("b")));
    EXPECT_TRUE(DecideScriptTrust(Digest("b"), Question(), store, false).run);
}

TEST_F(ScriptTrustTest, WithoutAWindowToAskNothingRunsAndNothingIsRemembered)
{
    SetScriptQuestionFunction(nullptr);
    CScriptTrustStore store(StorePath("nobody.txt"));
    const ScriptTrustDecision d = DecideScriptTrust(Digest("x"), Question(), store, false);
    EXPECT_FALSE(d.run);
    EXPECT_FALSE(store.GetAnswer(Digest("x")).has_value());
}

TEST_F(ScriptTrustTest, StoreKeepsTheLatestAnswerSkipsDamagedLinesAndDropsTheOldestPastItsLimit)
{
    const std::u16string path = StorePath("store.txt");
    CScriptTrustStore store(path);
    const std::string a = Digest("a"), b = Digest("b");
    EXPECT_FALSE(store.GetAnswer(a).has_value());
    ASSERT_TRUE(store.RememberAnswer(a, true));
    ASSERT_TRUE(store.RememberAnswer(a, false));
    EXPECT_EQ(store.GetAnswer(a), std::optional<bool>(false));
    // An answer and "own" are kept apart: saving does not forget an answer.
    ASSERT_TRUE(store.RememberOwnFile(b));
    ASSERT_TRUE(store.RememberAnswer(b, false));
    EXPECT_TRUE(store.IsOwnFile(b));
    EXPECT_FALSE(store.IsOwnFile(a));
    EXPECT_FALSE(store.RememberOwnFile("not a digest"));
    EXPECT_FALSE(store.IsOwnFile(""));

    // A damaged line is skipped; the rest is read.
    {
        std::ofstream out(platform::Utf16ToUtf8(path), std::ios::app | std::ios::binary);
        out << "own 12\x01zz\nrubbish\n";
    }
    EXPECT_TRUE(store.IsOwnFile(b));
    ASSERT_TRUE(store.RememberOwnFile(Digest("c")));
    const std::string text = kzr_test::ReadFileBytes(platform::Utf16ToUtf8(path));
    EXPECT_EQ(text.find("rubbish"), std::string::npos);
    EXPECT_EQ(text, "norun " + a + "\nown " + b + "\nnorun " + b + "\nown " + Digest("c") + "\n");

    // Past its limit the oldest lines go first.
    std::string many;
    for (std::size_t i = 0; i < CScriptTrustStore::kMaxLines; ++i)
        many += "own " + Digest(std::to_string(i)) + "\n";
    kzr_test::WriteFileBytes(platform::Utf16ToUtf8(path), many);
    ASSERT_TRUE(store.RememberOwnFile(Digest("newest")));
    EXPECT_FALSE(store.IsOwnFile(Digest("0")));
    EXPECT_TRUE(store.IsOwnFile(Digest("1")));
    EXPECT_TRUE(store.IsOwnFile(Digest("newest")));
}

TEST(ScriptTrustText, FirstLinesAreCutAndTheRestMarked)
{
    EXPECT_EQ(FirstLinesOfScript("a\r\nb\tc\n", 4, 80), u"a\nb c\n");
    EXPECT_EQ(FirstLinesOfScript("1\n2\n3\n4\n5\n", 2, 80), u"1\n2\n...\n");
    EXPECT_EQ(FirstLinesOfScript("abcdef", 4, 3), u"abc...\n");
    EXPECT_EQ(FirstLinesOfScript("", 4, 80), u"");
}

TEST(ScriptTrustText, FileDigestIsTheSha256OfItsBytes)
{
    const std::filesystem::path path = kzr_test::TestHome() / "digest.bin";
    kzr_test::WriteFileBytes(path.string(), std::string("abc"));
    EXPECT_EQ(Sha256OfFile(platform::Utf8ToUtf16(path.string())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256OfFile(u"/no/such/file"), "");
    EXPECT_EQ(FileDigestForTrust(u"/no/such/file"), "unknown");
}

TEST(ScriptTrustText, APendingDigestIsOfTheBytesOpenedEvenWhenAnotherFileTakesTheName)
{
    const std::filesystem::path path = kzr_test::TestHome() / "pending.bin";
    // Several read blocks, so the thread is still at work when asked.
    std::string first(5 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i * 131 + 7);
    kzr_test::WriteFileBytes(path.string(), first);
    const std::u16string name = platform::Utf8ToUtf16(path.string());
    CPendingFileDigest pending(name);
    // Replaced under the same name (a new file, as a save makes one).
    const std::filesystem::path other = kzr_test::TestHome() / "pending.new";
    kzr_test::WriteFileBytes(other.string(), std::string("abc"));
    std::filesystem::rename(other, path);
    EXPECT_EQ(pending.Get(), Digest(first));
    EXPECT_EQ(pending.Get(), Digest(first));
    EXPECT_EQ(FileDigestForTrust(name), Digest("abc"));

    EXPECT_EQ(CPendingFileDigest(u"/no/such/file").Get(), "unknown");
    // One nobody asks is dropped without waiting for the whole file.
    {
        CPendingFileDigest dropped(name);
    }
}

} // namespace
