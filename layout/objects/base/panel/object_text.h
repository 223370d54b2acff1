#pragma once
// Interface texts of the layout objects' panels and menus by number, in the
// current language; the built-in Japanese text where the table has none
// (before the language is loaded, in tests).
#include <string>

#include "core/text/ui_text.h"

inline const char16_t* ObjectUiText(int number, const char16_t* fallback)
{
    if (number > 0 && number < static_cast<int>(UiTextW.size()) && !UiTextW[number].empty())
        return UiTextW[number].c_str();
    return fallback;
}

inline const char* ObjectUiTextUtf8(int number, const char* fallback)
{
    if (number > 0 && number < static_cast<int>(UiTextUtf8.size()) && !UiTextUtf8[number].empty())
        return UiTextUtf8[number].c_str();
    return fallback;
}
