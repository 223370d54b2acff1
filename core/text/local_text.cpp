/*
 * Keeps a Japanese source text together with a cached translation in UTF-16 and UTF-8. Both
 * getters go through Refresh, which compares the cached generation with the dictionary's and
 * translates only when they differ or the cache is empty. Nothing is allocated for the translation
 * until a non-empty text is first read.
 */
#include "core/text/local_text.h"

#include "core/base/text.h"
#include "core/text/language.h"

// The cache is copied in depth with its generation, so a copy of an up-to-date text need not be
// translated again.
CLocalText::CLocalText(const CLocalText& other)
    : source_(other.source_),
      translation_(other.translation_ ? std::make_unique<Translation>(*other.translation_) : nullptr)
{
}

CLocalText& CLocalText::operator=(const CLocalText& other)
{
    if (this != &other) {
        source_ = other.source_;
        if (!other.translation_)
            translation_.reset();
        else if (translation_)
            *translation_ = *other.translation_;
        else
            translation_ = std::make_unique<Translation>(*other.translation_);
    }
    return *this;
}

CLocalText::~CLocalText() = default;

void CLocalText::SetText(const char16_t* text)
{
    SetText(text ? std::u16string_view(text) : std::u16string_view());
}

void CLocalText::SetText(std::u16string_view text)
{
    source_.assign(text);
    if (translation_) {
        // The dictionary's generation starts at 1, so 0 forces Refresh to translate the new
        // source.
        translation_->generation = 0;
        Refresh();
    }
}

const std::u16string& CLocalText::GetWide()
{
    static const std::u16string kEmpty;
    Refresh();
    // There is still no cache here when the source is empty and was never read. The reference
    // points into the cache, so a later refresh changes the string behind it.
    return translation_ ? translation_->wide : kEmpty;
}

const std::string& CLocalText::GetUtf8()
{
    static const std::string kEmpty;
    Refresh();
    return translation_ ? translation_->utf8 : kEmpty;
}

bool CLocalText::Refresh()
{
    if (source_.empty()) {
        // A text set to empty shows empty, not its old translation.
        if (translation_) {
            translation_->wide.clear();
            translation_->utf8.clear();
        }
        return false;
    }
    const CLanguageDic& dictionary = GetLanguageDic()->GetDictionary();
    if (!translation_)
        translation_ = std::make_unique<Translation>();
    Translation& t = *translation_;
    if (t.generation == dictionary.GetGeneration() && !t.wide.empty())
        return false;
    t.generation = dictionary.GetGeneration();
    // Data names mix Japanese with ASCII model numbers; those are never
    // looked up, so a dictionary word cannot break up "EF65" and the like.
    dictionary.Translate(t.wide, source_, true);
    // Converted from the wide text just made, so both forms always belong to the same generation.
    WStringToUtf8(t.utf8, t.wide);
    return true;
}
