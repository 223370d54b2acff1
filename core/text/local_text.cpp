#include "core/text/local_text.h"

#include "core/base/text.h"
#include "core/text/language.h"

void CLocalText::SetText(const char16_t* text)
{
    SetText(text ? std::u16string_view(text) : std::u16string_view());
}

void CLocalText::SetText(std::u16string_view text)
{
    source_.assign(text);
    generation_ = 0;
    Refresh();
}

const std::u16string& CLocalText::GetWide()
{
    Refresh();
    return localised_;
}

const std::string& CLocalText::GetUtf8()
{
    Refresh();
    return localisedUtf8_;
}

bool CLocalText::Refresh()
{
    if (source_.empty()) {
        // A text set to empty shows empty, not its old translation.
        localised_.clear();
        localisedUtf8_.clear();
        return false;
    }
    const CLanguageDic& dictionary = GetLanguageDic()->GetDictionary();
    if (generation_ == dictionary.GetGeneration() && !localised_.empty())
        return false;
    generation_ = dictionary.GetGeneration();
    // Data names mix Japanese with ASCII model numbers; those are never
    // looked up, so a dictionary word cannot break up "EF65" and the like.
    dictionary.Translate(localised_, source_, true);
    WStringToUtf8(localisedUtf8_, localised_);
    return true;
}
