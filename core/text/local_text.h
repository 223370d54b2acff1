#pragma once
// A text held by a data object (a part name, a product name) that translates
// itself the next time it is read after the language changed.
#include <string>
#include <string_view>

class CLocalText {
public:
    CLocalText() = default;

    // Sets the Japanese source (null empties it) and translates it.
    void SetText(const char16_t* text);
    void SetText(std::u16string_view text);
    // The translated text, refreshed first.
    const std::u16string& GetWide();
    const std::string& GetUtf8();
    // Translates again when the dictionary changed since the last time; true
    // when it did.
    bool Refresh();

    const std::u16string& GetSource() const { return source_; }

private:
    int generation_ = 0; // 0 = never translated
    std::u16string localised_;
    std::string localisedUtf8_;
    std::u16string source_;
};
