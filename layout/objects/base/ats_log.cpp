/*
 * Collects executed commands and ATS messages in a bounded queue and turns that queue into
 * comma-separated text for a file. WriteMessage and WriteCommand return at once while the switch
 * is off; otherwise they fill an entry and pass it to Add, which applies the maximum. The clock
 * arrives in seconds, is stored as milliseconds and is divided back to seconds by ExportText.
 * Export picks a path and leaves building and saving the text to WriteExportFile.
 */
#include "layout/objects/base/ats_log.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include <fmt/format.h>

#include "core/app/app_base.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "layout/objects/base/event_command.h"
#include "platform/windows/file_dialog.h"

void ATSLog::SetMaxCount(std::int64_t count)
{
    // A count of 50 becomes 100 and 20000 becomes 10000. The lower bound also means that Add does
    // not have to empty the log to make room for an entry.
    m_maxCount = std::clamp(count, kMinMaxCount, kMaxMaxCount);
}

void ATSLog::Add(ATSLogEntry&& entry)
{
    // A lowered maximum trims the log at the next entry instead of keeping
    // it over the maximum for good.
    while (!m_entries.empty() && static_cast<std::int64_t>(m_entries.size()) >= m_maxCount)
        m_entries.pop_front();
    // The trim comes before the append: with a maximum of 3000 and 3000 entries held, one leaves
    // and this one brings the size back to 3000.
    m_entries.push_back(std::move(entry));
}

void ATSLog::WriteMessage(std::int32_t atsId, std::string_view message, double nowSeconds)
{
    if (!m_enabled)
        return;
    ATSLogEntry entry;
    entry.logTime = nowSeconds * 1000.0;
    // A message has a single time and no target, so targetId and entryTime stay 0 and are exported
    // as 0.
    entry.execTime = entry.logTime;
    entry.atsId = atsId;
    entry.command = message;
    Add(std::move(entry));
}

void ATSLog::WriteCommand(const ATSRunCommand& command, std::string_view message, std::string_view detail,
                          double nowSeconds)
{
    if (!m_enabled)
        return;
    ATSLogEntry entry;
    entry.logTime = nowSeconds * 1000.0;
    entry.atsId = command.atsId;
    entry.targetId = command.targetId;
    // The command's times are already in milliseconds, set by CommandQueue::Push and TakeDue; only
    // nowSeconds needs the factor of 1000.
    entry.entryTime = command.postedTime;
    entry.execTime = command.startTime;
    entry.targetName = command.targetName;
    entry.command = message;
    entry.params = ParameterText(command.params);
    entry.status = detail;
    Add(std::move(entry));
}

std::string ATSLog::ParameterText(const std::vector<ATSParamToken>& params)
{
    std::string out;
    for (const ATSParamToken& token : params) {
        if (!out.empty())
            out += ", ";
        switch (token.kind) {
        case ATSParamToken::kInt:
            out += fmt::format("int {}", token.intValue);
            break;
        case ATSParamToken::kFloat:
            out += fmt::format("float {}", token.floatValue);
            break;
        case ATSParamToken::kText:
            out += fmt::format("text [{}]", token.text);
            break;
        case ATSParamToken::kStatus:
            out += fmt::format("status [{}]", token.text);
            break;
        default:
            break;
        }
    }
    return out;
}

namespace {

// A text field of the export: in double quotes, a quote inside doubled, so
// that a name or parameter holding ", " cannot shift the fields after it.
void PutQuoted(std::ostringstream& out, const std::string& text)
{
    out << '"';
    for (char c : text) {
        // The text A"B is written as "A""B".
        if (c == '"')
            out << '"';
        out << c;
    }
    out << '"';
}

} // namespace

std::string ATSLog::ExportText() const
{
    std::ostringstream out;
    // Another global locale could group digits or use a decimal comma: row 1000 written as 1,000
    // would look like two fields.
    out.imbue(std::locale::classic());
    std::size_t row = 0;
    for (const ATSLogEntry& e : m_entries) {
        out << ++row << ", " << e.targetId << ", ";
        PutQuoted(out, e.targetName);
        out << ", " << e.atsId << ", " << e.entryTime / 1000.0 << ", " << e.execTime / 1000.0 << ", ";
        PutQuoted(out, e.command);
        out << ", ";
        PutQuoted(out, e.params);
        out << ", ";
        PutQuoted(out, e.status);
        out << "\r\n";
    }
    return out.str();
}

bool ATSLog::WriteExportFile(const std::u16string& path) const
{
    const std::string text = ExportText();
    return SaveFileData(path.c_str(), text.data(), text.size());
}

bool ATSLog::Export() const
{
    if (m_entries.empty())
        return true;
    platform::FileDialogRequest request;
    request.filterName = u"ATS Log(*.txt)";
    request.filterPattern = u"*.txt";
    request.title = u"Export ATS LOG";
    if (const CAppBase* app = CAppBase::Get())
        request.initialFolder = app->GetLastFolder();
    request.defaultExtension = u"txt";
    request.save = true;
    request.confirmOverwrite = true;
    std::u16string path;
    // A cancelled dialog is not a failure, so the caller gets true and no message appears.
    if (!platform::ChooseFile(request, path))
        return true;
    if (WriteExportFile(path))
        return true;
    MessageBoxF(u"ATS LOGを書き込めませんでした。\n%s", path.c_str());
    return false;
}
