#include "layout/objects/base/ats_log.h"

#include <algorithm>

#include <fmt/format.h>

#include "layout/objects/base/event_command.h"

void ATSLog::SetMaxCount(std::int64_t count)
{
    m_maxCount = std::clamp(count, kMinMaxCount, kMaxMaxCount);
}

void ATSLog::Add(ATSLogEntry&& entry)
{
    // A lowered maximum trims the log at the next entry instead of keeping
    // it over the maximum for good.
    while (!m_entries.empty() && static_cast<std::int64_t>(m_entries.size()) >= m_maxCount)
        m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

void ATSLog::WriteMessage(std::int32_t atsId, std::string_view message, double nowSeconds)
{
    if (!m_enabled)
        return;
    ATSLogEntry entry;
    entry.logTime = nowSeconds * 1000.0;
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
