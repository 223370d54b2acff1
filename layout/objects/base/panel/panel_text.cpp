/*
 * Turns a Japanese UTF-8 literal into interface text through one cached CLocalText per literal
 * address, so the conversion to UTF-16 runs only on first use.
 */
#include "layout/objects/base/panel/panel_text.h"

#include <string>
#include <unordered_map>

#include "core/base/text.h"
#include "core/text/local_text.h"

const char* PanelText(const char* utf8)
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
