/*
 * Turns the compiled-in table of numbered texts into records and looks texts up by number.
 * BuiltinUiText parses the table once and keeps it for the rest of the run. UiTextOrBuiltin
 * prefers the current language's text in UiTextW and falls back to those records when that slot is
 * empty.
 */
#include "core/text/ui_text.h"

#include <cstddef>

#include "platform/encoding/utf.h"

extern const unsigned char kBuiltinUiTextData[];
extern const size_t kBuiltinUiTextSize;

// Sized from the start so that a text looked up before the first rebuild is
// an empty string, not an access out of range.
std::vector<std::u16string> UiTextW(kUiTextCount);
std::vector<std::string> UiTextUtf8(kUiTextCount);

std::vector<BuiltinUiTextRecord> ParseUiTextTable(std::string_view utf8)
{
    std::vector<BuiltinUiTextRecord> records;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t eol = utf8.find('\n', pos);
        // The last line may lack a line feed; it then runs to the end of the data.
        if (eol == std::string_view::npos)
            eol = utf8.size();
        std::string_view line = utf8.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        // At most five characters may stand before the tab, so the number stays at or below 99999
        // and cannot overflow.
        if (tab == std::string_view::npos || tab == 0 || tab > 5)
            continue;
        int32_t number = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            if (c < '0' || c > '9')
                digits = false;
            // "12" gives 1, then 1 * 10 + 2 = 12. A non-digit spoils the sum, but the line is then
            // dropped through the flag.
            number = number * 10 + (c - '0');
        }
        if (!digits || number >= kUiTextCount)
            continue;
        std::string text;
        std::string_view raw = line.substr(tab + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                text.push_back(raw[i]);
                continue;
            }
            switch (raw[++i]) {
            case 'n':
                text.push_back('\n');
                break;
            case 'r':
                text.push_back('\r');
                break;
            case 't':
                text.push_back('\t');
                break;
            case '\\':
                text.push_back('\\');
                break;
            default:
                // An unknown escape keeps both characters: "\q" stays "\q".
                text.push_back('\\');
                text.push_back(raw[i]);
            }
        }
        // Unescaping on bytes cannot split a character, because every byte of a multi-byte UTF-8
        // sequence is 0x80 or above.
        records.push_back({number, platform::Utf8ToUtf16(text)});
    }
    return records;
}

const std::vector<BuiltinUiTextRecord>& BuiltinUiText()
{
    static const std::vector<BuiltinUiTextRecord> table = ParseUiTextTable(
        std::string_view(reinterpret_cast<const char*>(kBuiltinUiTextData), kBuiltinUiTextSize));
    return table;
}

const std::u16string& UiTextOrBuiltin(int number)
{
    static const std::u16string empty;
    if (number < 0 || number >= kUiTextCount)
        return empty;
    // The size is tested as well, since UiTextW is a global that other code can resize.
    if (std::size_t(number) < UiTextW.size() && !UiTextW[std::size_t(number)].empty())
        return UiTextW[std::size_t(number)];
    // The built-in records by number; a number listed twice keeps its first.
    static const std::vector<const std::u16string*> builtin = [] {
        std::vector<const std::u16string*> byNumber(kUiTextCount, nullptr);
        for (const BuiltinUiTextRecord& record : BuiltinUiText())
            if (!byNumber[std::size_t(record.number)])
                byNumber[std::size_t(record.number)] = &record.text;
        return byNumber;
    }();
    const std::u16string* text = builtin[std::size_t(number)];
    return text ? *text : empty;
}
