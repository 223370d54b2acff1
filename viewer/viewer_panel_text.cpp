/*
 * Turns a Japanese literal into a local text made on first use and cached, falling back to the
 * literal while that text is empty.
 */
#include "viewer/viewer_panel_text.h"

#include <map>
#include <string>

#include "core/base/text.h"
#include "core/text/local_text.h"

const char* ViewerPanelText(const char* japaneseUtf8)
{
    // Keyed by the literal's address: every caller passes a literal.
    static std::map<const char*, CLocalText> texts;
    auto found = texts.find(japaneseUtf8);
    if (found == texts.end()) {
        std::u16string source;
        Utf8CharToWString(source, japaneseUtf8);
        // Map nodes do not move, so adding a text leaves earlier entries in place.
        found = texts.emplace(japaneseUtf8, CLocalText()).first;
        found->second.SetText(source);
    }
    const std::string& text = found->second.GetUtf8();
    return text.empty() ? japaneseUtf8 : text.c_str();
}
