#pragma once
// A text held by a data object (a part name, a product name) that translates
// itself the next time it is read after the language changed.
#include <memory>
#include <string>
#include <string_view>

class CLocalText {
public:
    CLocalText() = default;
    CLocalText(const CLocalText& other);
    CLocalText& operator=(const CLocalText& other);
    CLocalText(CLocalText&&) noexcept = default;
    CLocalText& operator=(CLocalText&&) noexcept = default;
    ~CLocalText();

    // Sets the Japanese source (null empties it). A text already read is
    // translated again at once; one never read is translated when first read.
    void SetText(const char16_t* text);
    void SetText(std::u16string_view text);
    // The translated text, refreshed first.
    const std::u16string& GetWide();
    const std::string& GetUtf8();
    // Translates again when the dictionary changed since the last time (or
    // the text was never translated); true when it did.
    bool Refresh();

    const std::u16string& GetSource() const { return source_; }

private:
    // Made when the text is first read: a library sets tens of thousands of
    // names, most of which are never shown.
    struct Translation {
        int generation = 0; // 0 = to be translated
        std::u16string wide;
        std::string utf8;
    };
    std::u16string source_;
    std::unique_ptr<Translation> translation_;
};
