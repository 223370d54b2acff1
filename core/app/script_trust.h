#pragma once
// Whether scripts may run. Scripts run with the program's rights, so the
// program runs, without asking, only the user's own scripts (written or
// edited here, or brought by a layout made here) and those the user allowed.
// For the scripts of a file from elsewhere (a layout or a formation file
// someone else made) it asks once, showing each script whole, and remembers
// the answer. Trust belongs to the scripts, not to whoever saved the file
// last: a save carries each script's state over to the bytes written, so a
// refused script stays refused, an allowed one allowed and one never asked
// about is asked about still. A setting lets the user run every file's
// scripts without being asked.
//
// What the program remembers lives in the data folder, in
// oteran/kzrqj/script_trust.txt, one record a line, newest last:
//   <kind> <file digest>
//   <kind> <file digest> TAB <date> TAB <script digests> TAB <file name>
// The kind is "own", "run" or "norun"; the file digest is the SHA-256 of the
// file's bytes, as the reader read them or the writer wrote them. The second
// form names the scripts it is about by the SHA-256 of their texts, joined by
// ","; without them (and in the first form, which older versions wrote) it
// is about every script of the file. The date is the UTC time of the answer,
// "YYYY-MM-DDTHH:MMZ"; the file name is UTF-8.
//
// [SECTION] States, questions and answers
// [SECTION] Digests of files
// [SECTION] The store
// [SECTION] Asking and telling
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CDiskFile;

// [SECTION] States, questions and answers

// Where a script stands with the user.
enum class ScriptTrust : std::uint8_t {
    kFromFile, // as the store has it for the file it was read from (looked up when it matters)
    kNotAsked, // from elsewhere, the user not asked yet
    kOwn,      // written or edited here, or made here with its layout
    kAllowed,  // the user let it run
    kRefused,  // the user refused it: kept and saved, never run
};

// True for the states a script runs in.
inline bool ScriptTrustRuns(ScriptTrust trust)
{
    return trust == ScriptTrust::kOwn || trust == ScriptTrust::kAllowed;
}

// The SHA-256 of a script's text (UTF-8, as the script holds it): what the
// store knows a script of a file by.
std::string ScriptTextDigest(const std::string& text);

struct ScriptSummary {
    std::u16string ownerKind; // "レイアウト", "ポイント", "車両" ...
    std::int32_t ownerId = 0;
    std::u16string ownerName;
    std::string text; // UTF-8, as the file holds it
};

// What the question shows: the file, and every script of it the user has
// not answered for.
struct ScriptQuestion {
    std::u16string fileName;
    // "レイアウト" or "編成ファイル".
    std::u16string fileKind;
    std::vector<ScriptSummary> scripts;
};

enum class ScriptAnswer {
    kRun,      // run these scripts, now and later
    kDoNotRun, // keep them, never run them
    kCancel,   // neither: what was about to start does not, nothing is remembered
};

// [SECTION] Digests of files

// The SHA-256 of a file's bytes as 64 lower-case hex digits; empty when the
// file cannot be read.
std::string Sha256OfFile(const std::u16string& path);
// The digest an open file (on the disk or in memory) is judged by, read
// from its start through the file itself: its SHA-256, or, when a read
// fails, a digest no store holds (a file from elsewhere).
std::string FileDigestForTrust(CDiskFile& file);
// The same of bytes in memory.
std::string FileDigestForTrust(const void* data, std::size_t size);

// FileDigestForTrust of a file being read, made on a thread of its own while
// the caller reads it: hashing a large layout takes longer than reading it,
// and the digest is wanted only when a run starts. It reads through the
// reader's own open file (a second handle on it, never the path again), so
// the bytes hashed are those of the file being read even if another file
// takes its name meanwhile. Dropped before Get, the thread stops early.
class CPendingFileDigest {
public:
    explicit CPendingFileDigest(CDiskFile& file);
    ~CPendingFileDigest();
    CPendingFileDigest(const CPendingFileDigest&) = delete;
    CPendingFileDigest& operator=(const CPendingFileDigest&) = delete;

    // Waits for the digest.
    std::string Get();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// [SECTION] The store

// What the store holds about the scripts of one file.
class CFileScriptTrust {
public:
    struct State {
        ScriptTrust trust = ScriptTrust::kNotAsked;
        std::string date; // of the answer; empty for older records and own scripts
    };
    // The state of the file's script with this text digest: a record naming
    // it, else one about every script of the file, else not asked.
    State Of(const std::string& textDigest) const;
    // What the question just decided for the script with this text digest.
    void Set(const std::string& textDigest, State state) { m_scripts[textDigest] = std::move(state); }

private:
    friend class CScriptTrustStore;
    std::optional<State> m_everyScript;
    std::unordered_map<std::string, State> m_scripts;
};

// One remembered answer, as the layout tools window lists it.
struct ScriptTrustAnswer {
    std::string fileDigest;
    std::u16string fileName; // empty for an answer older versions remembered
    std::string date;        // "YYYY-MM-DDTHH:MMZ"; empty likewise
    bool run = false;
    std::size_t scripts = 0; // 0: every script of the file
    std::string line;        // the record as stored, to forget it by
};

// The scripts of a file with their states, as a save carries them over.
struct ScriptTrustEntry {
    std::string textDigest;
    ScriptTrust trust = ScriptTrust::kNotAsked;
    std::string date; // of the answer it carries; empty: now
};

class CScriptTrustStore {
public:
    // The store of the user's data folder.
    CScriptTrustStore();
    explicit CScriptTrustStore(std::u16string path);

    CFileScriptTrust ReadFile(const std::string& fileDigest) const;
    // The user's answer about these scripts of the file (their text
    // digests), dated now.
    bool RecordAnswer(const std::string& fileDigest, const std::u16string& fileName,
                      const std::vector<std::string>& scripts, bool run);
    // A file was written with these scripts: their states (those not asked
    // about are left out) replace whatever was held for those bytes. A save
    // over the file it was read from names the bytes it replaced: their
    // answers go with it rather than stay behind as a second entry of the
    // same file in the list.
    bool RecordFile(const std::string& fileDigest, const std::u16string& fileName,
                    const std::vector<ScriptTrustEntry>& scripts, const std::string& replacedDigest = {});

    // The remembered answers, newest last.
    std::vector<ScriptTrustAnswer> Answers() const;
    // Forgetting an answer makes the question come again; the user's own
    // files stay the user's own.
    bool Forget(const ScriptTrustAnswer& answer);
    bool ForgetAll();

    const std::u16string& GetPath() const { return m_path; }
    // The oldest lines go when the store grows past this many (a file that
    // old is asked about again, nothing worse).
    static constexpr std::size_t kMaxLines = 20000;
    // Counts every change this process made to any store, so a list shown
    // from it knows when to read it again.
    static std::uint64_t ChangeCount();

private:
    std::vector<std::string> ReadLines() const;
    bool WriteLines(std::vector<std::string> lines);

    std::u16string m_path;
};

// [SECTION] Asking and telling

// Asks the user about scripts. Installed by the window framework; without
// one nobody is asked (kCancel: nothing runs, nothing is remembered).
using ScriptQuestionFunction = std::function<ScriptAnswer(const ScriptQuestion& question)>;
void SetScriptQuestionFunction(ScriptQuestionFunction function);
ScriptAnswer AskScriptQuestion(const ScriptQuestion& question);

// The user's setting to run every file's scripts without a question.
bool ScriptsAlwaysTrusted();

// How the scripts of a run or a file stood when they were counted.
struct ScriptTrustCount {
    int own = 0;
    int allowed = 0;
    int refused = 0;
    int notAsked = 0; // and nobody answered
    bool alwaysTrust = false;
    bool readFromFile = true; // false: a layout made here, never read
    bool askedNow = false;    // the allowed or refused ones were answered now
};

// One line for the script log: which scripts run and why.
std::string DescribeScriptTrust(const ScriptTrustCount& count);
