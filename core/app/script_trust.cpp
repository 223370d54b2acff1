// Whether scripts may run: digests of files and scripts, the store of the
// user's own files and answers, the question and the log line.
#include "core/app/script_trust.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/io/file_replace.h"
#include "platform/encoding/sha256.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/system/clock.h"
#include "platform/system/thread_cpu_time.h"

namespace {

ScriptQuestionFunction g_question;
std::atomic<std::uint64_t> g_storeChanges{0};

constexpr const char* kUnknownDigest = "unknown";

bool IsDigest(std::string_view digest)
{
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

// [SECTION] States, questions and answers

std::string ScriptTextDigest(const std::string& text)
{
    return platform::Sha256Hex(text.data(), text.size());
}

// [SECTION] Digests of files

namespace {

// A SHA-256 over an open file's bytes from its start to the size it had
// when the hashing began, read with ReadAt (which moves no position and
// may run beside the file's reader), made in steps so that another thread
// can take it over part way.
struct FileHashing {
    platform::Sha256 digest;
    std::int64_t size = -1; // unknown until the first step
    std::int64_t at = 0;
    bool failed = false;

    // Hashes until the end, a failed read or `stop`; true at the end.
    bool Run(const platform::File& file, std::int64_t fileSize, const std::atomic<bool>* stop)
    {
        if (size < 0) {
            size = fileSize;
            failed = size < 0;
        }
        std::vector<std::uint8_t> buffer(1 << 16);
        while (at < size && !failed) {
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>(size - at, std::int64_t(buffer.size())));
            if (file.ReadAt(buffer.data(), n, at) != n) {
                failed = true;
                break;
            }
            digest.Update(buffer.data(), n);
            at += static_cast<std::int64_t>(n);
        }
        return true;
    }

    std::string Result() { return failed || at != size ? std::string(kUnknownDigest) : digest.HexDigest(); }
};

} // namespace

std::string Sha256OfFile(const std::u16string& path)
{
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return {};
    const std::string digest = FileDigestForTrust(file);
    file.Close();
    return digest == kUnknownDigest ? std::string() : digest;
}

std::string FileDigestForTrust(CDiskFile& file)
{
    FileHashing hashing;
    hashing.Run(*file.GetFile(), file.GetSize(), nullptr);
    return hashing.Result();
}

std::string FileDigestForTrust(const void* data, std::size_t size)
{
    return platform::Sha256Hex(data, size);
}

struct CPendingFileDigest::State {
    platform::File file;
    std::int64_t size = -1;
    bool opened = false;
    // Set when the digest is dropped (the thread gives up) or asked for (the
    // asker takes over where the thread stands).
    std::atomic<bool> stop{false};
    std::thread thread;
    FileHashing hashing;
    std::string digest;
    bool done = false;
};

CPendingFileDigest::CPendingFileDigest(CDiskFile& file) : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    if (file.GetFile()->IsInMemory()) {
        // Bytes in memory stay only while their reader has them: hashed now.
        state.digest = FileDigestForTrust(file);
        state.done = true;
        return;
    }
    state.opened = state.file.OpenSameFile(*file.GetFile()) == 0;
    if (!state.opened)
        return;
    state.size = state.file.Size();
    try {
        // Work ahead of need: the read the user waits for goes first, on a
        // processor short of time as well. Whatever is left when the digest
        // is asked for is hashed on the asker's thread.
        state.thread = std::thread([&state] {
            platform::RunThisThreadWhenIdle();
            state.hashing.Run(state.file, state.size, &state.stop);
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
            state.hashing.Run(state.file, state.size, nullptr);
            state.digest = state.hashing.Result();
            state.file.Close();
        }
        state.done = true;
    }
    return state.digest.empty() ? std::string(kUnknownDigest) : state.digest;
}

// [SECTION] The store

namespace {

// One line of the store taken apart.
struct StoreLine {
    ScriptTrust trust = ScriptTrust::kNotAsked;
    std::string fileDigest;
    std::string date;
    std::vector<std::string> scripts; // empty: every script of the file
    std::string fileName;             // UTF-8
};

const struct {
    ScriptTrust trust;
    const char* kind;
} kKinds[] = {{ScriptTrust::kOwn, "own"}, {ScriptTrust::kAllowed, "run"}, {ScriptTrust::kRefused, "norun"}};

const char* KindOf(ScriptTrust trust)
{
    for (const auto& k : kKinds)
        if (k.trust == trust)
            return k.kind;
    return nullptr;
}

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// False for a line that is not a record (a damaged file).
bool ParseLine(const std::string& line, StoreLine& out)
{
    const std::vector<std::string> fields = SplitAt(line, '\t');
    const std::size_t space = fields[0].find(' ');
    if (space == std::string::npos || (fields.size() != 1 && fields.size() != 4))
        return false;
    const std::string kind = fields[0].substr(0, space);
    out.trust = ScriptTrust::kNotAsked;
    for (const auto& k : kKinds)
        if (kind == k.kind)
            out.trust = k.trust;
    out.fileDigest = fields[0].substr(space + 1);
    if (out.trust == ScriptTrust::kNotAsked || !IsDigest(out.fileDigest))
        return false;
    out.date.clear();
    out.scripts.clear();
    out.fileName.clear();
    if (fields.size() == 4) {
        out.date = fields[1];
        if (!fields[2].empty())
            out.scripts = SplitAt(fields[2], ',');
        if (!std::all_of(out.scripts.begin(), out.scripts.end(), [](const std::string& d) { return IsDigest(d); }))
            return false;
        out.fileName = fields[3];
    }
    return true;
}

std::string FormatLine(const StoreLine& line)
{
    std::string text = std::string(KindOf(line.trust)) + " " + line.fileDigest;
    // The user's own file, whole, in the form older versions read too.
    if (line.trust == ScriptTrust::kOwn && line.scripts.empty())
        return text;
    std::string scripts;
    for (const std::string& digest : line.scripts)
        scripts += (scripts.empty() ? "" : ",") + digest;
    std::string name = line.fileName;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text + "\t" + line.date + "\t" + scripts + "\t" + name;
}

std::string DateNow()
{
    platform::SystemTime now;
    platform::GetUtcTime(now);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}Z", now.year, now.month, now.day, now.hour, now.minute);
}

bool IsAnswer(const StoreLine& line)
{
    return line.trust == ScriptTrust::kAllowed || line.trust == ScriptTrust::kRefused;
}

} // namespace

CFileScriptTrust::State CFileScriptTrust::Of(const std::string& textDigest) const
{
    if (auto found = m_scripts.find(textDigest); found != m_scripts.end())
        return found->second;
    return m_everyScript.value_or(State{});
}

CScriptTrustStore::CScriptTrustStore() : m_path(platform::AppDataFolder() + u"/oteran/kzrqj/script_trust.txt")
{
}

CScriptTrustStore::CScriptTrustStore(std::u16string path) : m_path(std::move(path))
{
}

std::uint64_t CScriptTrustStore::ChangeCount()
{
    return g_storeChanges.load();
}

std::vector<std::string> CScriptTrustStore::ReadLines() const
{
    std::vector<std::string> lines;
    std::string text;
    if (!LoadTextFile(m_path.c_str(), text))
        return lines;
    std::size_t start = 0;
    StoreLine parsed;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line that is not a record (a damaged file) is left out.
        if (ParseLine(line, parsed))
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool CScriptTrustStore::WriteLines(std::vector<std::string> lines)
{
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
    ++g_storeChanges;
    return true;
}

CFileScriptTrust CScriptTrustStore::ReadFile(const std::string& fileDigest) const
{
    CFileScriptTrust out;
    if (!IsDigest(fileDigest))
        return out;
    StoreLine line;
    // Newest last: a later record about the same script wins.
    for (const std::string& text : ReadLines()) {
        if (!ParseLine(text, line) || line.fileDigest != fileDigest)
            continue;
        const CFileScriptTrust::State state{line.trust, IsAnswer(line) ? line.date : std::string()};
        if (line.scripts.empty())
            out.m_everyScript = state;
        for (const std::string& script : line.scripts)
            out.m_scripts[script] = state;
    }
    return out;
}

bool CScriptTrustStore::RecordAnswer(const std::string& fileDigest, const std::u16string& fileName,
                                     const std::vector<std::string>& scripts, bool run)
{
    if (!IsDigest(fileDigest) || scripts.empty())
        return false;
    StoreLine line;
    line.trust = run ? ScriptTrust::kAllowed : ScriptTrust::kRefused;
    line.fileDigest = fileDigest;
    line.date = DateNow();
    line.scripts = scripts;
    std::sort(line.scripts.begin(), line.scripts.end());
    line.scripts.erase(std::unique(line.scripts.begin(), line.scripts.end()), line.scripts.end());
    line.fileName = platform::Utf16ToUtf8(fileName);
    std::vector<std::string> lines = ReadLines();
    lines.push_back(FormatLine(line));
    return WriteLines(std::move(lines));
}

namespace {

// The least trusted state wins where one text stands for two scripts of a
// file in different states: running one is running the other.
int Rank(ScriptTrust trust)
{
    switch (trust) {
    case ScriptTrust::kRefused:
        return 0;
    case ScriptTrust::kNotAsked:
    case ScriptTrust::kFromFile:
        return 1;
    case ScriptTrust::kAllowed:
        return 2;
    case ScriptTrust::kOwn:
        break;
    }
    return 3;
}

} // namespace

bool CScriptTrustStore::RecordFile(const std::string& fileDigest, const std::u16string& fileName,
                                   const std::vector<ScriptTrustEntry>& scripts, const std::string& replacedDigest)
{
    if (!IsDigest(fileDigest))
        return false;
    std::map<std::string, ScriptTrustEntry> byText;
    for (const ScriptTrustEntry& entry : scripts) {
        auto [it, added] = byText.emplace(entry.textDigest, entry);
        if (!added && Rank(entry.trust) < Rank(it->second.trust))
            it->second = entry;
    }
    // One record a state; one about every script of the file when they all
    // stand alike.
    std::map<ScriptTrust, StoreLine> records;
    bool alike = true;
    for (const auto& [text, entry] : byText) {
        if (!KindOf(entry.trust)) {
            alike = false; // not asked: no record names it
            continue;
        }
        StoreLine& line = records[entry.trust];
        line.trust = entry.trust;
        line.fileDigest = fileDigest;
        line.fileName = platform::Utf16ToUtf8(fileName);
        line.date = std::max(line.date, entry.date);
        line.scripts.push_back(text);
    }
    alike = alike && records.size() == 1;
    std::vector<std::string> lines = ReadLines();
    const std::size_t before = lines.size();
    StoreLine old;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& text) {
                                   return ParseLine(text, old) && (old.fileDigest == fileDigest ||
                                                                   (old.fileDigest == replacedDigest && IsAnswer(old)));
                               }),
                lines.end());
    // A file without scripts leaves the store as it was.
    if (records.empty() && lines.size() == before)
        return true;
    for (auto& [trust, line] : records) {
        if (line.date.empty())
            line.date = DateNow();
        if (alike)
            line.scripts.clear();
        lines.push_back(FormatLine(line));
    }
    return WriteLines(std::move(lines));
}

std::vector<ScriptTrustAnswer> CScriptTrustStore::Answers() const
{
    std::vector<ScriptTrustAnswer> answers;
    StoreLine line;
    for (const std::string& text : ReadLines()) {
        if (!ParseLine(text, line) || !IsAnswer(line))
            continue;
        answers.push_back({line.fileDigest, platform::Utf8ToUtf16(line.fileName), line.date,
                           line.trust == ScriptTrust::kAllowed, line.scripts.size(), text});
    }
    return answers;
}

bool CScriptTrustStore::Forget(const ScriptTrustAnswer& answer)
{
    std::vector<std::string> lines = ReadLines();
    const auto found = std::find(lines.begin(), lines.end(), answer.line);
    if (found == lines.end())
        return false;
    lines.erase(found);
    return WriteLines(std::move(lines));
}

bool CScriptTrustStore::ForgetAll()
{
    std::vector<std::string> lines = ReadLines();
    StoreLine line;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& text) { return ParseLine(text, line) && IsAnswer(line); }),
                lines.end());
    return WriteLines(std::move(lines));
}

// [SECTION] Asking and telling

void SetScriptQuestionFunction(ScriptQuestionFunction function)
{
    g_question = std::move(function);
}

ScriptAnswer AskScriptQuestion(const ScriptQuestion& question)
{
    // Nobody to ask (no window): nothing runs, and the next time the user
    // is asked.
    const ScriptAnswer answer = g_question ? g_question(question) : ScriptAnswer::kCancel;
    BootLog().Print("scripts of %s: %s", platform::Utf16ToUtf8(question.fileName).c_str(),
                    answer == ScriptAnswer::kRun        ? "the user allowed them"
                    : answer == ScriptAnswer::kDoNotRun ? "the user refused them"
                                                        : "no answer");
    return answer;
}

bool ScriptsAlwaysTrusted()
{
    const CAppBase* app = CAppBase::Get();
    return app && app->Settings().scriptAlwaysTrust;
}

std::string DescribeScriptTrust(const ScriptTrustCount& count)
{
    const int foreign = count.allowed + count.refused + count.notAsked;
    const int all = count.own + foreign;
    if (count.alwaysTrust && foreign > 0)
        return "scripts run: the setting to run the scripts of every file is on";
    if (count.refused == 0 && count.notAsked == 0) {
        if (count.allowed > 0)
            return count.askedNow ? "scripts run: you allowed the scripts of this file"
                                  : "scripts run: you allowed the scripts of this file before";
        return count.readFromFile ? "scripts run: they are your own, written or saved on this computer"
                                  : "scripts run: made on this computer, not read from a file";
    }
    std::string line = count.refused + count.notAsked == all
                           ? std::string("scripts do not run: ")
                           : fmt::format("{} of {} scripts do not run: ", count.refused + count.notAsked, all);
    if (count.refused > 0)
        line += count.askedNow ? "you chose not to run the scripts of this file from elsewhere"
                               : "you chose before not to run the scripts of this file from elsewhere (the layout "
                                 "tools window forgets the answer; a setting runs the scripts of every file)";
    if (count.notAsked > 0)
        line += std::string(count.refused > 0 ? "; " : "") +
                "nobody answered the question about the scripts of this file from elsewhere";
    return line;
}
