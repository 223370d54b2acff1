// Whether a file's scripts may run: the store of the user's own files and
// answers, and the decision.
#include "core/app/script_trust.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "platform/encoding/sha256.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/system/thread_cpu_time.h"

namespace {

ScriptQuestionFunction g_question;

bool IsDigest(const std::string& digest)
{
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

// [SECTION] The scripts a file carries

std::u16string FirstLinesOfScript(const std::string& text, int lines, std::size_t width)
{
    const std::u16string whole = platform::Utf8ToUtf16(text);
    std::u16string out;
    std::size_t start = 0;
    for (int n = 0; n < lines && start < whole.size(); ++n) {
        std::size_t end = whole.find(u'\n', start);
        if (end == std::u16string::npos)
            end = whole.size();
        std::u16string line = whole.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        std::replace(line.begin(), line.end(), u'\t', u' ');
        if (line.size() > width)
            line = line.substr(0, width) + u"...";
        out += line;
        out += u'\n';
        start = end + 1;
    }
    if (start < whole.size())
        out += u"...\n";
    return out;
}

namespace {

// A SHA-256 over an open file's bytes from where it stands to its end,
// made in steps so that another thread can take it over part way.
struct FileHashing {
    platform::Sha256 digest;
    std::int64_t left = -1; // unknown until the first step
    bool failed = false;

    // Hashes until the end, a failed read or `stop`; true at the end.
    bool Run(CDiskFile& file, const std::atomic<bool>* stop)
    {
        if (left < 0)
            left = file.GetSize() - file.Tell();
        std::vector<std::uint8_t> buffer(1 << 16);
        while (left > 0 && !failed) {
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, std::int64_t(buffer.size())));
            if (file.Read(buffer.data(), n) != 1) {
                failed = true;
                break;
            }
            digest.Update(buffer.data(), n);
            left -= static_cast<std::int64_t>(n);
        }
        return true;
    }

    // Empty when a read failed.
    std::string Result() { return failed || left != 0 ? std::string() : digest.HexDigest(); }
};

// The SHA-256 of an open file's bytes from where it stands to its end;
// empty when a read fails.
std::string Sha256OfOpenFile(CDiskFile& file)
{
    FileHashing hashing;
    hashing.Run(file, nullptr);
    return hashing.Result();
}

} // namespace

std::string Sha256OfFile(const std::u16string& path)
{
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return {};
    std::string digest = Sha256OfOpenFile(file);
    file.Close();
    return digest;
}

std::string FileDigestForTrust(const std::u16string& path)
{
    std::string digest = Sha256OfFile(path);
    return digest.empty() ? std::string("unknown") : digest;
}

std::string FileDigestForTrust(CDiskFile& file)
{
    std::string digest;
    if (file.GetFile()->Seek(0, 0))
        digest = Sha256OfOpenFile(file);
    return digest.empty() ? std::string("unknown") : digest;
}

struct CPendingFileDigest::State {
    CDiskFile file;
    bool opened = false;
    // Set when the digest is dropped (the thread gives up) or asked for (the
    // asker takes over where the thread stands).
    std::atomic<bool> stop{false};
    std::thread thread;
    FileHashing hashing;
    std::string digest;
    bool done = false;
};

CPendingFileDigest::CPendingFileDigest(const std::u16string& path) : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.opened = state.file.Open(path, CDiskFile::kModeBinary) == S_OK;
    if (!state.opened)
        return;
    try {
        // Work ahead of need: the read the user waits for goes first, on a
        // processor short of time as well. Whatever is left when the digest
        // is asked for is hashed on the asker's thread.
        state.thread = std::thread([&state] {
            platform::RunThisThreadWhenIdle();
            state.hashing.Run(state.file, &state.stop);
        });
    } catch (const std::system_error&) {
        // No thread to be had: hashed when asked for.
    }
}

CPendingFileDigest::~CPendingFileDigest()
{
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
}

std::string CPendingFileDigest::Get()
{
    State& state = *m_state;
    if (!state.done) {
        if (state.thread.joinable()) {
            state.stop = true;
            state.thread.join();
        }
        if (state.opened) {
            state.hashing.Run(state.file, nullptr);
            state.digest = state.hashing.Result();
            state.file.Close();
        }
        state.done = true;
    }
    return state.digest.empty() ? std::string("unknown") : state.digest;
}

// [SECTION] The store

CScriptTrustStore::CScriptTrustStore() : m_path(platform::AppDataFolder() + u"/oteran/kzrqj/script_trust.txt")
{
}

CScriptTrustStore::CScriptTrustStore(std::u16string path) : m_path(std::move(path))
{
}

std::vector<std::string> CScriptTrustStore::ReadLines() const
{
    std::vector<std::string> lines;
    std::string text;
    if (!LoadTextFile(m_path.c_str(), text))
        return lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line that is not "<kind> <digest>" (a damaged file) is left out.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && IsDigest(line.substr(space + 1)))
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool CScriptTrustStore::Add(const std::string& kind, const std::string& digest)
{
    if (!IsDigest(digest))
        return false;
    std::vector<std::string> lines = ReadLines();
    // A line about the same bytes of the same class ("own", or an answer)
    // is replaced; the newest goes last.
    const bool own = kind == "own";
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& line) {
                                   return line.compare(line.size() - 64, 64, digest) == 0 &&
                                          (line.rfind("own ", 0) == 0) == own;
                               }),
                lines.end());
    lines.push_back(kind + " " + digest);
    if (lines.size() > kMaxLines)
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMaxLines));
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    const std::u16string folder = GetFileFolder(m_path.c_str());
    if (!folder.empty() && !FolderExists(folder.c_str()))
        platform::MakeDirectories(folder);
    if (!SaveFileReplacing(m_path.c_str(), text.data(), text.size())) {
        BootLog().PrintW(u"scripts: the list of trusted files cannot be written: %s", m_path.c_str());
        return false;
    }
    return true;
}

bool CScriptTrustStore::RememberOwnFile(const std::string& digest)
{
    return Add("own", digest);
}

bool CScriptTrustStore::IsOwnFile(const std::string& digest) const
{
    const std::string own = "own " + digest;
    const std::vector<std::string> lines = ReadLines();
    return IsDigest(digest) && std::find(lines.begin(), lines.end(), own) != lines.end();
}

bool CScriptTrustStore::RememberAnswer(const std::string& digest, bool run)
{
    return Add(run ? "run" : "norun", digest);
}

std::optional<bool> CScriptTrustStore::GetAnswer(const std::string& digest) const
{
    if (!IsDigest(digest))
        return std::nullopt;
    std::optional<bool> answer;
    for (const std::string& line : ReadLines()) {
        if (line == "run " + digest)
            answer = true;
        else if (line == "norun " + digest)
            answer = false;
    }
    return answer;
}

// [SECTION] The decision

void SetScriptQuestionFunction(ScriptQuestionFunction function)
{
    g_question = std::move(function);
}

ScriptTrustDecision DecideScriptTrust(const std::string& digest, const ScriptQuestion& question,
                                      CScriptTrustStore& store, bool alwaysTrust)
{
    ScriptTrustDecision decision;
    if (digest.empty()) {
        decision = {true, ScriptTrustReason::kNewFile, false};
    } else if (store.IsOwnFile(digest)) {
        decision = {true, ScriptTrustReason::kOwnFile, false};
    } else if (alwaysTrust) {
        decision = {true, ScriptTrustReason::kAlwaysTrust, false};
    } else if (const std::optional<bool> answer = store.GetAnswer(digest)) {
        decision = {*answer, *answer ? ScriptTrustReason::kAllowed : ScriptTrustReason::kRefused, false};
    } else {
        // Nobody to ask (no window): the scripts do not run, and the next
        // time the user is asked.
        const bool run = g_question && g_question(question);
        decision = {run, run ? ScriptTrustReason::kAllowed : ScriptTrustReason::kRefused, true};
        if (g_question)
            store.RememberAnswer(digest, run);
    }
    BootLog().Print("scripts of %s: %s", platform::Utf16ToUtf8(question.fileName).c_str(),
                    DescribeScriptTrust(decision).c_str());
    return decision;
}

ScriptTrustDecision DecideScriptTrust(const std::string& digest, const ScriptQuestion& question)
{
    CScriptTrustStore store;
    const CAppBase* app = CAppBase::Get();
    return DecideScriptTrust(digest, question, store, app && app->Settings().scriptAlwaysTrust);
}

std::string DescribeScriptTrust(const ScriptTrustDecision& decision)
{
    switch (decision.reason) {
    case ScriptTrustReason::kNewFile:
        return "scripts run: made on this computer, not read from a file";
    case ScriptTrustReason::kOwnFile:
        return "scripts run: the file was saved on this computer";
    case ScriptTrustReason::kAlwaysTrust:
        return "scripts run: the setting to run the scripts of every file is on";
    case ScriptTrustReason::kAllowed:
        return decision.askedNow ? "scripts run: you allowed the scripts of this file"
                                 : "scripts run: you allowed the scripts of this file before";
    case ScriptTrustReason::kRefused:
        break;
    }
    return decision.askedNow ? "scripts do not run: you chose not to run the scripts of this file from elsewhere"
                             : "scripts do not run: you chose before not to run the scripts of this file from "
                               "elsewhere (saving it makes it yours; a setting runs the scripts of every file)";
}
