#pragma once
// The shared text-layout factory made at start-up, and the text formats it
// makes. A text format is a description (family, weight, style, stretch,
// size, locale); the platform's text layer maps the family to an installed
// font when something is drawn with it. Nothing in the program draws with
// the three formats Init makes; they exist for the start-up order.
#include <memory>
#include <string>

#include "core/base/result.h"

struct TextFormat {
    std::u16string family;
    int weight = 400;
    int style = 0;   // normal
    int stretch = 5; // normal
    float size = 0.0f;
    std::u16string locale;
};

class CDirectW {
public:
    CDirectW() = default;
    CDirectW(const CDirectW&) = delete;
    CDirectW& operator=(const CDirectW&) = delete;
    virtual ~CDirectW();

    // Creates the factory and the three shared formats ("メイリオ", 400,
    // sizes 14, 12 and 10, "ja-jp").
    HRESULT Init();
    bool HasFactory() const { return m_factory; }
    // A new format from the factory; E_FAIL without a factory, an empty
    // family or a size that is not positive.
    HRESULT CreateTextFormat(const std::u16string& family, int weight, int style, int stretch, float size,
                             const std::u16string& locale, std::unique_ptr<TextFormat>& format) const;

private:
    bool m_factory = false;
};

// The three shared formats made by CDirectW::Init (null before, and after the
// holder is gone).
const TextFormat* SharedTextFormat(int index);
