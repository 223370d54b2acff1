#include "layout/objects/base/panel/local_panel_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/text.h"
#include "core/text/local_text.h"

namespace {

// The conversions of a printf format in order ("%d%d"); "%%" is text.
// Flags, width and precision count as part of a conversion.
std::string Conversions(std::string_view format)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        std::size_t end = i + 1;
        while (end < format.size() && std::strchr("-+ #0123456789.*hlLqjzt", format[end]))
            ++end;
        if (end >= format.size()) {
            out += "%?"; // a lone '%' at the end
            break;
        }
        if (format[end] != '%')
            out.append(format.substr(i, end - i + 1));
        i = end;
    }
    return out;
}

} // namespace

const char* LocalisedUtf8(const char* utf8)
{
    static std::unordered_map<const char*, CLocalText> texts;
    auto it = texts.find(utf8);
    if (it == texts.end()) {
        std::u16string wide;
        Utf8ToWString(wide, std::string(utf8));
        it = texts.emplace(utf8, CLocalText()).first;
        it->second.SetText(wide);
    }
    return it->second.GetUtf8().c_str();
}

const char* LocalisedFormatUtf8(const char* utf8)
{
    const char* localised = LocalisedUtf8(utf8);
    return Conversions(localised) == Conversions(utf8) ? localised : utf8;
}
