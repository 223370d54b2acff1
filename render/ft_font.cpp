/*
 * Draws text by rendering glyphs with FreeType, packing them into page textures and queuing a
 * sprite for each on the page that holds it. The font system must be initialised before a font is
 * loaded, because fonts take the library and the device from the global one. For a frame, Begin
 * sets the shared state, BeginText empties the sprite lists, DrawText fills them and adds new
 * glyphs to the pages, UploadDirtyPages invalidates changed textures and DrawPages issues the
 * draws. Glyphs stay cached until LoadFont runs again or the font is destroyed.
 */
#include "render/ft_font.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "platform/encoding/utf.h"
#include "render/device.h"
#include "render/sprite2d.h"
#include "render/texture.h"

namespace {

CFT_FontSystem* g_fontSystem = nullptr;
std::uint64_t g_freeTypeCalls = 0;

// Every FreeType call goes through here so that the count is complete.
template <typename Call>
auto FreeType(Call call)
{
    ++g_freeTypeCalls;
    return call();
}

// Sizes come from scripts as well: a glyph bitmap of this size is already
// 16 MiB, and larger ones are not rendered at all.
constexpr int kMaxPixelSize = 4096;

// Size in the high half, code point in the low half: size 24 and U+0041 give 0x0000001800000041.
std::uint64_t GlyphKey(int pixelSize, char32_t codePoint)
{
    return std::uint64_t(std::uint32_t(pixelSize)) << 32 | std::uint32_t(codePoint);
}

int HexDigit(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

} // namespace

std::uint64_t FreeTypeCallCount()
{
    return g_freeTypeCalls;
}

CFT_FontSystem* GetFontSystem()
{
    return g_fontSystem;
}

// [SECTION] CFT_FontSystem

CFT_FontSystem::CFT_FontSystem()
{
    g_fontSystem = this;
}

CFT_FontSystem::~CFT_FontSystem()
{
    Release();
    if (g_fontSystem == this)
        g_fontSystem = nullptr;
}

HRESULT CFT_FontSystem::Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource,
                             std::size_t psSize)
{
    m_device = device;
    m_shader = std::make_unique<CXSprite2DShader>();
    m_shader->Init(device, 1, vsSource, vsSize, psSource, psSize);
    m_shader->SetDpiScaling(m_dpiScaling);
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipLinear;
    desc.comparison = platform::GpuComparison::Always;
    desc.maxAnisotropy = 0;
    desc.minLod = desc.maxLod = 0.0f;
    std::fill(desc.borderColor, desc.borderColor + 4, 0.0f);
    m_sampler = std::make_unique<CXTextureSampler>();
    const HRESULT sampler = m_sampler->Create(device, 1, desc);
    if (sampler != S_OK)
        return sampler;
    // A second Init keeps the library, since loaded faces belong to it.
    if (!m_library && FreeType([&] { return FT_Init_FreeType(&m_library); }) != 0) {
        m_library = nullptr;
        BootLog().Print("font system: FreeType did not start");
        return E_FAIL;
    }
    return S_OK;
}

void CFT_FontSystem::SetDpiScaling(bool on)
{
    m_dpiScaling = on;
    if (m_shader)
        m_shader->SetDpiScaling(on);
}

void CFT_FontSystem::Begin(const platform::RECT& rect)
{
    // Preset 5 blends colour by source alpha over the destination; End goes back to preset 0,
    // which has blending off.
    if (m_device)
        m_device->SetBlendState(5);
    if (m_sampler)
        m_sampler->Set(0);
    if (m_shader)
        m_shader->SetViewSize(float(rect.right - rect.left), float(rect.bottom - rect.top));
}

void CFT_FontSystem::End()
{
    if (m_device)
        m_device->SetBlendState(0);
}

void CFT_FontSystem::Release()
{
    m_sampler.reset();
    m_shader.reset();
    if (m_library) {
        // This also destroys faces still open on the library, so fonts must release theirs
        // earlier.
        FreeType([&] { return FT_Done_FreeType(m_library); });
        m_library = nullptr;
    }
}

// [SECTION] CFT_TexCache

CFT_TexCache::CFT_TexCache() = default;

CFT_TexCache::~CFT_TexCache() = default;

HRESULT CFT_TexCache::Create(CXDevice* device, int width, int height, int sprites, bool single)
{
    m_device = device;
    m_width = width;
    m_height = height;
    m_single = single;
    m_texture = std::make_unique<CXTexture>();
    if (m_texture->CreateEmpty(device, 1, width, height, 32) != S_OK || !m_texture->GetPicture().HasPixels())
        return E_FAIL;
    m_sprite = std::make_unique<CXSprite2D>();
    if (m_sprite->Create(device, sprites) != S_OK)
        return E_FAIL;
    m_sprite->SetTextureSize(float(width), float(height));
    return S_OK;
}

// Packs glyphs left to right in rows, each new row starting below the tallest glyph so far. On a
// page 100 wide, a 60x20 glyph lands at (0, 0); a 50x10 one no longer fits beside it and goes to
// (0, 20). False means the glyph does not fit on this page.
bool CFT_TexCache::Place(int width, int rows, const std::uint8_t* bitmap, int pitch, int& x, int& y)
{
    if (m_penX + width > m_width) {
        if (m_rowBottom + rows > m_height)
            return false;
        m_penX = 0;
        m_rowTop = m_rowBottom;
    }
    if (m_rowTop + rows > m_height || width > m_width)
        return false;
    x = m_penX;
    y = m_rowTop;
    if (width > 0 && rows > 0 && bitmap)
        m_texture->Blit(x, y, width, rows, 8, bitmap, pitch);
    ++m_dirty;
    m_penX += width;
    m_rowBottom = std::max(m_rowBottom, m_rowTop + rows);
    return true;
}

// [SECTION] CFT_Font

CFT_Font::CFT_Font() = default;

CFT_Font::~CFT_Font()
{
    m_glyphs.clear();
    m_pages.clear();
    ReleaseFace();
}

void CFT_Font::ReleaseFace()
{
    if (m_face) {
        FreeType([&] { return FT_Done_Face(m_face); });
        m_face = nullptr;
    }
}

HRESULT CFT_Font::LoadFont(const std::u16string& path)
{
    // The face goes first because it reads from m_fileBytes. A failure further down leaves the
    // font empty, not with its former face.
    ReleaseFace();
    m_glyphs.clear();
    m_pages.clear();
    m_fileBytes.clear();
    CFT_FontSystem* system = GetFontSystem();
    if (!system || !system->GetLibrary()) {
        BootLog().Print("font %s: no font system", platform::Utf16ToUtf8(path).c_str());
        return E_FAIL;
    }
    if (!LoadFileBytes(path.c_str(), m_fileBytes) || m_fileBytes.empty()) {
        BootLog().Print("font %s: cannot be read", platform::Utf16ToUtf8(path).c_str());
        m_fileBytes.clear();
        return E_FAIL;
    }
    FT_Face face = nullptr;
    const FT_Error error = FreeType([&] {
        // FreeType does not copy the memory, so m_fileBytes must stay unchanged while the face
        // lives. Index 0 takes the first face of the file.
        return FT_New_Memory_Face(system->GetLibrary(), m_fileBytes.data(), FT_Long(m_fileBytes.size()), 0, &face);
    });
    if (error != 0 || !face) {
        BootLog().Print("font %s: no face (FreeType error %d)", platform::Utf16ToUtf8(path).c_str(), int(error));
        m_fileBytes.clear();
        return E_FAIL;
    }
    m_face = face;
    return S_OK;
}

void CFT_Font::SetColour(float r, float g, float b, float a)
{
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
    m_colour[3] = a;
}

void CFT_Font::BeginText()
{
    for (auto& page : m_pages) {
        page->m_sprite->Clear();
        page->m_sprite->SetDepth(m_depth);
    }
}

CFT_TexCache* CFT_Font::PlaceGlyph(int width, int rows, const std::uint8_t* bitmap, int pitch, int& x, int& y)
{
    CXDevice* device = GetFontSystem() ? GetFontSystem()->GetDeviceRef() : nullptr;
    // A glyph larger than a page gets a page of its own size, made once and
    // kept with the glyph, rather than a new full page on every call.
    if (width > CFT_TexCache::kPageSize || rows > CFT_TexCache::kPageSize) {
        auto page = std::make_unique<CFT_TexCache>();
        if (page->Create(device, std::max(width, 1), std::max(rows, 1), 64, true) != S_OK ||
            !page->Place(width, rows, bitmap, pitch, x, y))
            return nullptr;
        // The container holds owning pointers, so inserting moves no page object and the pointers
        // in cached glyphs stay valid.
        m_pages.insert(m_pages.begin(), std::move(page));
        return m_pages.front().get();
    }
    // Pages run newest first, but an older one can still take a glyph small enough for its last
    // row.
    for (auto& page : m_pages)
        if (!page->m_single && page->Place(width, rows, bitmap, pitch, x, y))
            return page.get();
    auto page = std::make_unique<CFT_TexCache>();
    if (page->Create(device, CFT_TexCache::kPageSize, CFT_TexCache::kPageSize, CFT_TexCache::kPageSprites, false) !=
        S_OK)
        return nullptr;
    page->m_sprite->SetDepth(m_depth);
    const bool placed = page->Place(width, rows, bitmap, pitch, x, y);
    m_pages.insert(m_pages.begin(), std::move(page));
    return placed ? m_pages.front().get() : nullptr;
}

// Returns a cached record, or renders, packs and stores a new one. The font owns the record, and
// the pointer holds until the cache is cleared. Failures are not stored, so the next call tries
// again.
const CFT_FontCache* CFT_Font::GetGlyph(char32_t codePoint, int pixelSize)
{
    if (codePoint < 32 || !m_face || pixelSize <= 0 || pixelSize > kMaxPixelSize)
        return nullptr;
    const std::uint64_t key = GlyphKey(pixelSize, codePoint);
    if (auto found = m_glyphs.find(key); found != m_glyphs.end())
        return found->second.get();

    // The size is a state of the face, so it is set before each load; a width of 0 means the same
    // as the height.
    if (FreeType([&] { return FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(pixelSize)); }) != 0)
        return nullptr;
    // A character the font lacks gives index 0, the missing-glyph shape, which is drawn and cached
    // like the rest.
    const FT_UInt index = FreeType([&] { return FT_Get_Char_Index(m_face, FT_ULong(codePoint)); });
    if (FreeType([&] { return FT_Load_Glyph(m_face, index, FT_LOAD_RENDER); }) != 0)
        return nullptr;
    // The next load overwrites the slot, so its pixels are copied out here.
    const FT_GlyphSlot slot = m_face->glyph;
    if (!slot || slot->format != FT_GLYPH_FORMAT_BITMAP)
        return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int width = int(bitmap.width), rows = int(bitmap.rows);
    if (width > 0 && rows > 0 && !bitmap.buffer)
        return nullptr;

    // Coverage bytes, top row first; embedded 1-bit bitmaps become 0 / 255.
    std::vector<std::uint8_t> coverage(std::size_t(width) * std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        // Source rows can be padded, so they are stepped by pitch; the copy is packed to width
        // bytes per row.
        const std::uint8_t* source = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
        std::uint8_t* out = coverage.data() + std::size_t(row) * std::size_t(width);
        // In 1-bit rows the leftmost pixel is the highest bit: column 10 is in byte 1 under mask
        // 0x20.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            std::copy(source, source + width, out);
        else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
            for (int i = 0; i < width; ++i)
                out[i] = (source[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
        else
            return nullptr;
    }

    int x = 0, y = 0;
    CFT_TexCache* page = PlaceGlyph(width, rows, coverage.data(), width, x, y);
    if (!page)
        return nullptr;
    auto glyph = std::make_unique<CFT_FontCache>();
    glyph->face = m_face;
    glyph->codePoint = codePoint;
    glyph->pixelSize = pixelSize;
    glyph->top = slot->bitmap_top;
    glyph->width = width;
    glyph->rows = rows;
    glyph->page = page;
    glyph->x = x;
    glyph->y = y;
    const CFT_FontCache* result = glyph.get();
    m_glyphs.emplace(key, std::move(glyph));
    return result;
}

// Queues sprites without drawing them. The extent ignores the rotation and is zeroed before the
// checks, so a failed call reports 0 by 0.
HRESULT CFT_Font::DrawText(float x, float y, bool dpiAware, float size, float alpha, float angle, float scale,
                           float lineSpacing, const char16_t* text, float* extent)
{
    if (extent)
        extent[0] = extent[1] = 0.0f;
    if (!m_face || !text)
        return E_FAIL;
    CFT_FontSystem* system = GetFontSystem();
    const bool dpiScaled = dpiAware && system && system->GetDpiScaling() && system->GetDeviceRef();
    const float dpiScale = dpiScaled ? system->GetDeviceRef()->GetDpiScale() : 1.0f;
    // H is the layout size, S the size glyphs are rendered at: size 20 at a DPI scale of 1.5
    // renders at 30 pixels, and the measures are divided by 1.5 again for layout.
    const float H = size;
    const float S = size * dpiScale;
    const float cosA = std::cos(angle), sinA = std::sin(angle);
    float penX = 0, lineOffset = 0, width = 0, height = 0;
    // The alpha argument replaces the one from SetColour. Colour codes change this copy, so they
    // last until the end of the call.
    float colour[4] = {m_colour[0], m_colour[1], m_colour[2], alpha};

    const char16_t* p = text;
    while (*p) {
        char32_t unit = *p++;
        bool afterCode = false;
        // A tilde, # and six hex digits change the colour, and the next character is taken
        // literally, as after a bare tilde, so ~~ draws one tilde. "~#FF8000A" draws A with 1.0,
        // 0.502 and 0.0. The first character that is not a hex digit ends the code, and the digits
        // not given count as 0.
        if (unit == u'~' && m_colourCodes) {
            if (*p == u'#') {
                ++p;
                int bytes[3] = {0, 0, 0};
                for (int digit = 0; digit < 6; ++digit, ++p) {
                    const int value = HexDigit(*p);
                    if (value < 0)
                        break;
                    bytes[digit / 2] |= (digit % 2 == 0) ? value << 4 : value;
                }
                colour[0] = float(bytes[0]) / 255.0f;
                colour[1] = float(bytes[1]) / 255.0f;
                colour[2] = float(bytes[2]) / 255.0f;
            }
            unit = *p;
            if (unit == 0)
                break;
            ++p;
            if (unit < 32)
                continue;
            afterCode = true;
        }
        if (!afterCode) {
            if (unit == 10) {
                lineOffset += H * lineSpacing;
                penX = 0;
                continue;
            }
            if (unit < 32)
                continue;
            if (unit == 32 || unit == 0x2003) {
                // Spaces need no glyph; at size 20 this one is 7 units wide and U+3000 is 20.
                penX += 0.35f * H;
                width = std::max(width, penX);
                continue;
            }
            if (unit == 0x3000) {
                penX += H;
                width = std::max(width, penX);
                continue;
            }
        }
        // A surrogate pair is one character.
        if (unit >= 0xD800 && unit <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF) {
            // 0xD83D with 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
            ++p;
        }
        const CFT_FontCache* glyph = GetGlyph(unit, int(S));
        if (!glyph)
            continue;
        float w = float(glyph->width) * scale;
        float h = float(glyph->rows) * scale;
        // Drop from the line's top to the bitmap's top, with the baseline S below the line's top:
        // S 24 and top 18 give 6.
        float d = (S - float(glyph->top)) * scale;
        if (dpiScaled) {
            w /= dpiScale;
            h /= dpiScale;
            d /= dpiScale;
        }
        const float q = lineOffset + d;
        // Turns the pen offset around (x, y): at a quarter turn the offset (10, 6) becomes (-6,
        // 10).
        const float ox = penX * cosA - q * sinA;
        const float oy = penX * sinA + q * cosA;
        CXSprite2D* sprite = glyph->page->m_sprite.get();
        // A full sprite list drops the glyph, but the pen and extent still move on as if it were
        // drawn.
        if (!sprite->IsFull())
            sprite->AddTransformed(x + ox, y + oy, w, h, float(glyph->x), float(glyph->y), float(glyph->width),
                                   float(glyph->rows), angle, 1.0f, colour);
        // The advance is the bitmap's width in whole units, so 10.7 moves the pen by 10.
        penX += std::trunc(w);
        height = std::max(height, lineOffset + d + h);
        width = std::max(width, penX);
    }
    if (extent) {
        extent[0] = width;
        extent[1] = height;
    }
    return S_OK;
}

// Runs after DrawText has added glyphs and before DrawPages binds the textures. However many
// glyphs a page gained, it is invalidated once.
void CFT_Font::UploadDirtyPages()
{
    for (auto& page : m_pages)
        if (page->m_dirty != 0) {
            page->m_texture->Invalidate();
            page->m_dirty = 0;
        }
}

// Makes one draw per page that has sprites. The lists are not emptied here; BeginText does that
// for the next text.
void CFT_Font::DrawPages()
{
    for (auto& page : m_pages) {
        // A page with nothing to draw this frame keeps its texture unmade.
        if (page->m_sprite->GetCount() == 0)
            continue;
        page->m_texture->Set(0);
        page->m_sprite->Commit();
        page->m_sprite->Draw();
    }
}
