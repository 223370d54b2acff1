#pragma once
// Whether the scripts of a file may run. Scripts run with the program's
// rights, so the program runs, without asking, only the scripts of files
// that are the user's own: files it saved itself on this machine, known by
// the SHA-256 of the bytes it wrote. For a file from elsewhere (a layout or
// a formation file someone else made) it asks once, listing the scripts,
// and remembers the answer for exactly those bytes. A setting lets the user
// run every file's scripts without being asked.
//
// What the program remembers lives in the data folder, in
// oteran/kzrqj/script_trust.txt: one line per file, "own <digest>",
// "run <digest>" or "norun <digest>", newest last.
//
// [SECTION] The scripts a file carries
// [SECTION] The store
// [SECTION] The decision
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDiskFile;

// [SECTION] The scripts a file carries

struct ScriptSummary {
    std::u16string ownerKind; // "レイアウト", "ポイント", "車両" ...
    std::int32_t ownerId = 0;
    std::u16string ownerName;
    std::string text; // UTF-8, as the file holds it
};

// What the question shows: the file, and every script it would bring.
struct ScriptQuestion {
    std::u16string fileName;
    // "レイアウト" or "編成ファイル".
    std::u16string fileKind;
    std::vector<ScriptSummary> scripts;
};

// The first lines of a script for the question: at most `lines` lines,
// each cut to `width` characters, with "..." when more follows.
std::u16string FirstLinesOfScript(const std::string& text, int lines = 8, std::size_t width = 80);

// The SHA-256 of a file's bytes as 64 lower-case hex digits; empty when the
// file cannot be read.
std::string Sha256OfFile(const std::u16string& path);
// The digest a file read from disk is judged by: its SHA-256, or, when it
// cannot be read again, a digest no store holds (a file from elsewhere).
std::string FileDigestForTrust(const std::u16string& path);
// The same of an open file (on the disk or in memory), read from its start.
std::string FileDigestForTrust(CDiskFile& file);

// FileDigestForTrust made on a thread of its own while the caller reads the
// file: hashing a large layout takes longer than reading it, and the digest
// is wanted only when a run starts. The file is opened when this is made,
// so the bytes hashed are those of the file being read even if another file
// takes its name meanwhile. Dropped before Get, the thread stops early.
class CPendingFileDigest {
public:
    explicit CPendingFileDigest(const std::u16string& path);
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

class CScriptTrustStore {
public:
    // The store of the user's data folder.
    CScriptTrustStore();
    explicit CScriptTrustStore(std::u16string path);

    // The program saved a file with these bytes on this machine.
    bool RememberOwnFile(const std::string& digest);
    bool IsOwnFile(const std::string& digest) const;
    // The user's answer about a file from elsewhere; nothing when never
    // asked.
    bool RememberAnswer(const std::string& digest, bool run);
    std::optional<bool> GetAnswer(const std::string& digest) const;

    const std::u16string& GetPath() const { return m_path; }
    // The oldest lines go when the store grows past this many (a file that
    // old is asked about again, nothing worse).
    static constexpr std::size_t kMaxLines = 20000;

private:
    std::vector<std::string> ReadLines() const;
    bool Add(const std::string& kind, const std::string& digest);

    std::u16string m_path;
};

// [SECTION] The decision

enum class ScriptTrustReason {
    kNewFile,     // not read from a file: made here
    kOwnFile,     // saved by this program on this machine
    kAlwaysTrust, // the user's setting
    kAllowed,     // the user allowed these bytes' scripts
    kRefused,     // the user refused them
};

struct ScriptTrustDecision {
    bool run = false;
    ScriptTrustReason reason = ScriptTrustReason::kRefused;
    // The user was asked now (not an answer remembered from before).
    bool askedNow = false;
};

// Asks the user whether the scripts may run; true to run them. Installed
// by the window framework; without one nothing is shown and the scripts do
// not run.
using ScriptQuestionFunction = std::function<bool(const ScriptQuestion& question)>;
void SetScriptQuestionFunction(ScriptQuestionFunction function);

// The decision for a file with the digest (empty: not read from a file)
// that brings the question's scripts; asks when nothing decides it and
// remembers the answer.
ScriptTrustDecision DecideScriptTrust(const std::string& digest, const ScriptQuestion& question);
// The same with another store (tests).
ScriptTrustDecision DecideScriptTrust(const std::string& digest, const ScriptQuestion& question,
                                      CScriptTrustStore& store, bool alwaysTrust);

// One line for the script log: whether the scripts run and why.
std::string DescribeScriptTrust(const ScriptTrustDecision& decision);
