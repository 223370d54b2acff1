// The update-check maker and the progress text of the main window.
#include "shell/update_check.h"

#include <charconv>
#include <string>

#include "platform/encoding/utf.h"

namespace {
UpdateCheckMaker g_maker;
} // namespace

void SetUpdateCheckMaker(UpdateCheckMaker maker)
{
    g_maker = std::move(maker);
}

std::unique_ptr<UpdateCheckService> MakeUpdateCheck()
{
    // Calling an empty std::function would throw, so a maker that was not installed is answered
    // with null here; an installed one may return null itself.
    return g_maker ? g_maker() : nullptr;
}

std::u16string FormatUpdateProgress(const UpdateCheckProgress& progress)
{
    char percent[32];
    // Without a format or precision to_chars writes the shortest text and no terminator, so the
    // string is built up to the returned end: a fraction of 0.25 gives 25.
    const auto end = std::to_chars(percent, percent + sizeof percent, progress.fraction * 100.0f).ptr;
    const std::string text = "Download Update [" + std::to_string(progress.index + 1) + "](" +
                             platform::Utf16ToUtf8(progress.fileName) + ") " + std::to_string(progress.received) + "/" +
                             std::to_string(progress.size) + " (" + std::string(percent, end) + "per)";
    return platform::Utf8ToUtf16(text);
}
