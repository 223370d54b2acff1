/*
 * Builds text format descriptions and keeps three of them in a file-wide array that
 * SharedTextFormat hands out by index.
 */
#include "render/direct_write.h"

namespace {

constexpr int kSharedFormats = 3;
std::unique_ptr<TextFormat> g_sharedFormats[kSharedFormats];

} // namespace

CDirectW::~CDirectW()
{
    // The array is shared between instances, so only one on which Init was called empties it.
    if (m_factory)
        for (auto& format : g_sharedFormats)
            format.reset();
}

HRESULT CDirectW::Init()
{
    m_factory = true;
    const float sizes[kSharedFormats] = {14.0f, 12.0f, 10.0f};
    HRESULT result = S_OK;
    for (int i = 0; i < kSharedFormats; ++i) {
        result = CreateTextFormat(u"メイリオ", 400, 0, 5, sizes[i], u"ja-jp", g_sharedFormats[i]);
        // Only the first format is needed; the 12-point one may fail.
        if (i == 0 && result != S_OK)
            return result;
    }
    return result;
}

HRESULT CDirectW::CreateTextFormat(const std::u16string& family, int weight, int style, int stretch, float size,
                                   const std::u16string& locale, std::unique_ptr<TextFormat>& format) const
{
    // Written as a negated comparison so that a NaN size fails too.
    if (!m_factory || family.empty() || !(size > 0.0f))
        return E_FAIL;
    format = std::make_unique<TextFormat>(TextFormat{family, weight, style, stretch, size, locale});
    return S_OK;
}

// The array keeps ownership of the format; an index outside 0 to 2 gives null.
const TextFormat* SharedTextFormat(int index)
{
    return index >= 0 && index < kSharedFormats ? g_sharedFormats[index].get() : nullptr;
}
