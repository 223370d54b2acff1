// Whether scripts run: the store of the user's own files and of answers
// (per file's bytes and per script), what a save records, the list of
// answers and forgetting them, the digests of files and the log line.
#include "core/app/script_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/io/disk_file.h"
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
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    return platform::Utf8ToUtf16(path.string());
}

std::string StoreText(const CScriptTrustStore& store)
{
    return kzr_test::ReadFileBytes(platform::Utf16ToUtf8(store.GetPath()));
}

ScriptTrust StateOf(const CScriptTrustStore& store, const std::string& file, const std::string& script)
{
    return store.ReadFile(file).Of(script).trust;
}

TEST(ScriptTrustStore, AnswersAreHeldPerFileAndScriptAndTheNewestWins)
{
    CScriptTrustStore store(StorePath("answers.txt"));
    const std::string file = Digest("layout"), other = Digest("other layout");
    const std::string a = ScriptTextDigest("print('a')"), b = ScriptTextDigest("print('b')");
    EXPECT_EQ(StateOf(store, file, a), ScriptTrust::kNotAsked);
    ASSERT_TRUE(store.RecordAnswer(file, u"よその.kzrqj", {a}, false));
    ASSERT_TRUE(store.RecordAnswer(file, u"よその.kzrqj", {b}, true));
    EXPECT_EQ(StateOf(store, file, a), ScriptTrust::kRefused);
    EXPECT_EQ(StateOf(store, file, b), ScriptTrust::kAllowed);
    // The same text in other bytes is another file's script: not answered.
    EXPECT_EQ(StateOf(store, other, a), ScriptTrust::kNotAsked);
    // Answered again: the newest answer holds.
    ASSERT_TRUE(store.RecordAnswer(file, u"よその.kzrqj", {a}, true));
    EXPECT_EQ(StateOf(store, file, a), ScriptTrust::kAllowed);
    EXPECT_FALSE(store.RecordAnswer("not a digest", u"x", {a}, true));
    EXPECT_FALSE(store.RecordAnswer(file, u"x", {}, true));
}

// The lines older versions wrote ("own", "run", "norun" and a digest) stand
// for every script of the file; a record naming a script wins over them.
TEST(ScriptTrustStore, OlderRecordsHoldForEveryScriptOfTheFile)
{
    CScriptTrustStore store(StorePath("older.txt"));
    const std::string own = Digest("own"), allowed = Digest("allowed"), refused = Digest("refused");
    const std::string script = ScriptTextDigest("x = 1");
    kzr_test::WriteFileBytes(platform::Utf16ToUtf8(store.GetPath()),
                             "own " + own + "\nrun " + allowed + "\nnorun " + refused + "\n");
    EXPECT_EQ(StateOf(store, own, script), ScriptTrust::kOwn);
    EXPECT_EQ(StateOf(store, allowed, script), ScriptTrust::kAllowed);
    EXPECT_EQ(StateOf(store, refused, script), ScriptTrust::kRefused);
    // Listed as answers, without a name or date.
    const std::vector<ScriptTrustAnswer> answers = store.Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].run);
    EXPECT_EQ(answers[0].fileDigest, allowed);
    EXPECT_TRUE(answers[0].fileName.empty());
    EXPECT_EQ(answers[0].scripts, 0u);
    ASSERT_TRUE(store.RecordAnswer(refused, u"r.kzrqj", {script}, true));
    EXPECT_EQ(StateOf(store, refused, script), ScriptTrust::kAllowed);
    EXPECT_EQ(StateOf(store, refused, ScriptTextDigest("y = 2")), ScriptTrust::kRefused);
    // Rewritten by this version, the older lines stay as they were.
    EXPECT_EQ(StoreText(store).rfind("own " + own + "\nrun " + allowed + "\nnorun " + refused + "\n", 0), 0u);
}

// A save records every script's state for the bytes written: one record
// when they all stand alike (the user's own in the older form), one per
// state otherwise, nothing for a script nobody answered for. Over the file
// it was read from, the answers move with it.
TEST(ScriptTrustStore, ASaveRecordsEachScriptsStateForTheNewBytes)
{
    CScriptTrustStore store(StorePath("save.txt"));
    const std::string a = ScriptTextDigest("a"), b = ScriptTextDigest("b"), c = ScriptTextDigest("c");
    const std::string mine = Digest("mine"), mixed = Digest("mixed"), older = Digest("older"), newer = Digest("newer");
    ASSERT_TRUE(store.RecordFile(mine, u"mine.kzrqj", {{a, ScriptTrust::kOwn, {}}, {b, ScriptTrust::kOwn, {}}}));
    EXPECT_EQ(StoreText(store), "own " + mine + "\n");
    EXPECT_EQ(StateOf(store, mine, ScriptTextDigest("anything")), ScriptTrust::kOwn);

    ASSERT_TRUE(store.RecordFile(mixed, u"mixed.kzrqj",
                                 {{a, ScriptTrust::kOwn, {}},
                                  {b, ScriptTrust::kRefused, "2024-05-06T07:08Z"},
                                  {c, ScriptTrust::kNotAsked, {}}}));
    EXPECT_EQ(StateOf(store, mixed, a), ScriptTrust::kOwn);
    EXPECT_EQ(StateOf(store, mixed, b), ScriptTrust::kRefused);
    EXPECT_EQ(StateOf(store, mixed, c), ScriptTrust::kNotAsked);
    EXPECT_EQ(StateOf(store, mixed, ScriptTextDigest("other")), ScriptTrust::kNotAsked);
    // The refusal keeps the date it was given.
    ASSERT_EQ(store.Answers().size(), 1u);
    EXPECT_EQ(store.Answers()[0].date, "2024-05-06T07:08Z");
    EXPECT_EQ(store.Answers()[0].fileName, u"mixed.kzrqj");
    EXPECT_EQ(store.Answers()[0].scripts, 1u);
    // One text for two scripts in two states: running one runs the other,
    // so the less trusted state holds for both.
    ASSERT_TRUE(store.RecordFile(mixed, u"mixed.kzrqj", {{a, ScriptTrust::kOwn, {}}, {a, ScriptTrust::kRefused, {}}}));
    EXPECT_EQ(StateOf(store, mixed, a), ScriptTrust::kRefused);
    EXPECT_EQ(StateOf(store, mixed, b), ScriptTrust::kRefused) << "every script of the file";

    // Saved over itself, the answer of the old bytes goes to the new ones.
    ASSERT_TRUE(store.RecordAnswer(older, u"x.kzrqj", {a}, true));
    ASSERT_TRUE(store.RecordFile(newer, u"x.kzrqj", {{a, ScriptTrust::kAllowed, {}}}, older));
    EXPECT_EQ(StateOf(store, older, a), ScriptTrust::kNotAsked);
    EXPECT_EQ(StateOf(store, newer, a), ScriptTrust::kAllowed);
    std::size_t forX = 0;
    for (const ScriptTrustAnswer& answer : store.Answers())
        forX += answer.fileName == u"x.kzrqj";
    EXPECT_EQ(forX, 1u);
}

TEST(ScriptTrustStore, ForgettingAnAnswerMakesTheScriptsUnansweredAndKeepsOwnFiles)
{
    CScriptTrustStore store(StorePath("forget.txt"));
    const std::string a = ScriptTextDigest("a");
    const std::string one = Digest("one"), two = Digest("two"), mine = Digest("mine");
    ASSERT_TRUE(store.RecordFile(mine, u"mine.kzrqj", {{a, ScriptTrust::kOwn, {}}}));
    ASSERT_TRUE(store.RecordAnswer(one, u"one.kzrqj", {a}, false));
    ASSERT_TRUE(store.RecordAnswer(two, u"two.kzrqj", {a}, true));
    const std::uint64_t changes = CScriptTrustStore::ChangeCount();
    std::vector<ScriptTrustAnswer> answers = store.Answers();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].fileName, u"one.kzrqj");
    EXPECT_FALSE(answers[0].run);
    EXPECT_EQ(answers[0].date.size(), 17u) << answers[0].date;
    ASSERT_TRUE(store.Forget(answers[0]));
    EXPECT_GT(CScriptTrustStore::ChangeCount(), changes);
    EXPECT_EQ(StateOf(store, one, a), ScriptTrust::kNotAsked);
    EXPECT_EQ(StateOf(store, two, a), ScriptTrust::kAllowed);
    // Already gone: nothing to forget.
    EXPECT_FALSE(store.Forget(answers[0]));
    ASSERT_TRUE(store.ForgetAll());
    EXPECT_TRUE(store.Answers().empty());
    EXPECT_EQ(StateOf(store, two, a), ScriptTrust::kNotAsked);
    EXPECT_EQ(StateOf(store, mine, a), ScriptTrust::kOwn);
}

TEST(ScriptTrustStore, DamagedLinesAreSkippedAndTheOldestGoPastTheLimit)
{
    CScriptTrustStore store(StorePath("store.txt"));
    const std::string a = Digest("a"), s = ScriptTextDigest("s");
    {
        std::ofstream out(platform::Utf16ToUtf8(store.GetPath()), std::ios::binary);
        out << "own 12\x01zz\nrubbish\nmaybe " << a << "\nnorun " << a << "\tdate\tnot-a-digest\tname\nrun " << a
            << "\t\t\n";
    }
    EXPECT_EQ(StateOf(store, a, s), ScriptTrust::kNotAsked);
    ASSERT_TRUE(store.RecordAnswer(a, u"a\tb\nc", {s}, false));
    const std::string text = StoreText(store);
    EXPECT_EQ(text.find("rubbish"), std::string::npos);
    EXPECT_EQ(text.find("maybe"), std::string::npos);
    // Tabs and line ends of a name cannot break the record.
    ASSERT_EQ(store.Answers().size(), 1u);
    EXPECT_EQ(store.Answers()[0].fileName, u"a b c");

    std::string many;
    for (std::size_t i = 0; i < CScriptTrustStore::kMaxLines; ++i)
        many += "own " + Digest(std::to_string(i)) + "\n";
    kzr_test::WriteFileBytes(platform::Utf16ToUtf8(store.GetPath()), many);
    ASSERT_TRUE(store.RecordFile(Digest("newest"), u"n", {{s, ScriptTrust::kOwn, {}}}));
    EXPECT_EQ(StateOf(store, Digest("0"), s), ScriptTrust::kNotAsked);
    EXPECT_EQ(StateOf(store, Digest("1"), s), ScriptTrust::kOwn);
    EXPECT_EQ(StateOf(store, Digest("newest"), s), ScriptTrust::kOwn);
}

TEST(ScriptTrustQuestion, WithoutAWindowNobodyIsAsked)
{
    SetScriptQuestionFunction(nullptr);
    EXPECT_EQ(AskScriptQuestion(ScriptQuestion{}), ScriptAnswer::kCancel);
    int asked = 0;
    SetScriptQuestionFunction([&](const ScriptQuestion&) {
        ++asked;
        return ScriptAnswer::kDoNotRun;
    });
    EXPECT_EQ(AskScriptQuestion(ScriptQuestion{}), ScriptAnswer::kDoNotRun);
    EXPECT_EQ(asked, 1);
    SetScriptQuestionFunction(nullptr);
}

TEST(ScriptTrustQuestion, TheLogLineSaysWhichScriptsRunAndWhy)
{
    struct Case {
        ScriptTrustCount count;
        const char* line;
    };
    const Case cases[] = {
        {{2, 0, 0, 0, false, false, false}, "scripts run: made on this computer, not read from a file"},
        {{2, 0, 0, 0, false, true, false}, "scripts run: they are your own"},
        {{1, 1, 0, 0, false, true, true}, "scripts run: you allowed the scripts of this file"},
        {{0, 1, 0, 0, false, true, false}, "scripts run: you allowed the scripts of this file before"},
        {{0, 0, 1, 1, true, true, false}, "scripts run: the setting"},
        {{0, 0, 2, 0, false, true, true}, "scripts do not run: you chose not to run"},
        {{0, 0, 2, 0, false, true, false}, "scripts do not run: you chose before not to run"},
        {{1, 0, 2, 0, false, true, false}, "2 of 3 scripts do not run: you chose before"},
        {{0, 0, 0, 1, false, true, false}, "scripts do not run: nobody answered"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeScriptTrust(c.count).rfind(c.line, 0), 0u) << DescribeScriptTrust(c.count);
}

TEST(ScriptTrustDigest, AFileIsJudgedByTheBytesItsReaderHasOpen)
{
    const std::filesystem::path path = kzr_test::TestHome() / "pending.bin";
    // Several read blocks, so the thread is still at work when asked.
    std::string first(5 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i * 131 + 7);
    kzr_test::WriteFileBytes(path.string(), first);
    const std::u16string name = platform::Utf8ToUtf16(path.string());
    EXPECT_EQ(Sha256OfFile(name), Digest(first));
    EXPECT_EQ(Sha256OfFile(u"/no/such/file"), "");

    CDiskFile reader;
    ASSERT_EQ(reader.Open(name, CDiskFile::kModeBinary), S_OK);
    // Another file takes the name before the digest is made, and the
    // reader is done with its file before the digest is asked for.
    const std::filesystem::path other = kzr_test::TestHome() / "pending.new";
    kzr_test::WriteFileBytes(other.string(), std::string("abc"));
    std::filesystem::rename(other, path);
    CPendingFileDigest pending(reader);
    EXPECT_EQ(FileDigestForTrust(reader), Digest(first));
    reader.Close();
    EXPECT_EQ(pending.Get(), Digest(first));
    EXPECT_EQ(pending.Get(), Digest(first));
    EXPECT_EQ(Sha256OfFile(name), Digest("abc"));

    // Bytes in memory are hashed as they lie.
    CDiskFile memory;
    ASSERT_EQ(memory.OpenMemory("abc", 3, CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(CPendingFileDigest(memory).Get(), Digest("abc"));
    EXPECT_EQ(FileDigestForTrust("abc", 3), Digest("abc"));
    // A file not open has no digest any store holds.
    CDiskFile none;
    EXPECT_EQ(CPendingFileDigest(none).Get(), "unknown");
    // One nobody asks is dropped without waiting for the whole file.
    {
        CDiskFile again;
        ASSERT_EQ(again.Open(name, CDiskFile::kModeBinary), S_OK);
        CPendingFileDigest dropped(again);
    }
}

} // namespace
