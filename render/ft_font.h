#pragma once
// Glyph cache text: FreeType rasterises each character once per font, pixel
// size and code point into 2048 x 2048 page bitmaps; the pages become
// textures and every glyph drawn is one sprite quad in its page's batch.
//
// CFT_FontSystem: the one FreeType library, the text sprite shader and a
// sampler. CFT_Font: one face with its pages (CFT_TexCache) and glyphs
// (CFT_FontCache). Per frame: BeginText on the fonts, DrawText any number of
// times, CFT_FontSystem::Begin, UploadDirtyPages and DrawPages on each font,
// CFT_FontSystem::End.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"
#include "platform/windows/win_types.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
class CXDevice;
class CXSprite2D;
class CXSprite2DShader;
class CXTexture;
class CXTextureSampler;

// Every FreeType call the text layer makes, counted (drawing from a warm
// cache makes none).
std::uint64_t FreeTypeCallCount();

class CFT_FontSystem {
public:
    // Becomes the process-wide font system.
    CFT_FontSystem();
    ~CFT_FontSystem();
    CFT_FontSystem(const CFT_FontSystem&) = delete;
    CFT_FontSystem& operator=(const CFT_FontSystem&) = delete;

    // The text sprite shader (kind 1) from the given sources, the sampler,
    // then the FreeType library. E_FAIL when the sampler or the library
    // cannot be made.
    HRESULT Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    void SetDpiScaling(bool on);
    // Blend preset 5, the samplers and the text shader for a view of the
    // rectangle's size.
    void Begin(const platform::RECT& rect);
    void End();
    void Release();

    CXDevice* GetDeviceRef() const { return m_device; }
    FT_LibraryRec_* GetLibrary() const { return m_library; }
    bool GetDpiScaling() const { return m_dpiScaling; }
    CXSprite2DShader* GetShader() const { return m_shader.get(); }

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXSprite2DShader> m_shader;
    FT_LibraryRec_* m_library = nullptr;
    bool m_dpiScaling = false;
    std::unique_ptr<CXTextureSampler> m_sampler;
};

// The process-wide font system, or null.
CFT_FontSystem* GetFontSystem();

// One glyph page: the page texture with its bitmap, the sprite batch that
// draws from it and the packing state. A glyph too large for a page gets a
// page of its own size that holds only it.
class CFT_TexCache {
public:
    static constexpr int kPageSize = 2048;
    static constexpr int kPageSprites = 10000;

    CFT_TexCache();
    virtual ~CFT_TexCache();
    CFT_TexCache(const CFT_TexCache&) = delete;
    CFT_TexCache& operator=(const CFT_TexCache&) = delete;

    HRESULT Create(CXDevice* device, int width, int height, int sprites, bool single);
    // Places a width x rows bitmap on the page; false when it has no room.
    bool Place(int width, int rows, const std::uint8_t* bitmap, int pitch, int& x, int& y);

    CXDevice* m_device = nullptr;
    std::unique_ptr<CXTexture> m_texture;
    std::unique_ptr<CXSprite2D> m_sprite;
    int m_penX = 0;
    int m_rowTop = 0;
    int m_rowBottom = 0;
    int m_dirty = 0;
    int m_width = 0, m_height = 0;
    bool m_single = false; // a one-off page of one large glyph
};

// One glyph: where its bitmap lies and how it sits on the baseline.
struct CFT_FontCache {
    FT_FaceRec_* face = nullptr;
    char32_t codePoint = 0;
    int pixelSize = 0;
    int top = 0;   // rows from the glyph's top to the baseline
    int width = 0; // bitmap width, also the advance
    int rows = 0;
    CFT_TexCache* page = nullptr;
    int x = 0, y = 0;
};

class CFT_Font {
public:
    CFT_Font();
    ~CFT_Font();
    CFT_Font(const CFT_Font&) = delete;
    CFT_Font& operator=(const CFT_Font&) = delete;

    // Reads the file and opens its face 0 with the font system's library.
    // E_FAIL when the file cannot be read or holds no face: the font then
    // has no face and draws nothing.
    HRESULT LoadFont(const std::u16string& path);
    bool HasFace() const { return m_face != nullptr; }
    void BeginText();
    // Adds the quads of a zero-terminated UTF-16 text at (x, y) in 96-dpi
    // pixels; `extent` (when given) receives width and height. "~" starts a
    // colour code ("~#RRGGBB") while colour codes are on. E_FAIL without a
    // face (nothing drawn, extent 0 x 0).
    HRESULT DrawText(float x, float y, bool dpiAware, float size, float alpha, float angle, float scale,
                     float lineSpacing, const char16_t* text, float* extent);
    // The glyph of a code point at a pixel size, rendered and packed on first
    // use; null below 32, without a face or a glyph image, and for pixel
    // sizes above 4096.
    const CFT_FontCache* GetGlyph(char32_t codePoint, int pixelSize);
    void UploadDirtyPages();
    void DrawPages();

    void SetColour(float r, float g, float b, float a);
    void SetDepth(float depth) { m_depth = depth; }
    void SetColourCodes(bool on) { m_colourCodes = on; }
    // Newest page first.
    const std::vector<std::unique_ptr<CFT_TexCache>>& GetPages() const { return m_pages; }
    std::size_t GetGlyphCount() const { return m_glyphs.size(); }

private:
    CFT_TexCache* PlaceGlyph(int width, int rows, const std::uint8_t* bitmap, int pitch, int& x, int& y);
    void ReleaseFace();

    FT_FaceRec_* m_face = nullptr;
    std::vector<std::unique_ptr<CFT_TexCache>> m_pages; // newest first
    // Keyed by pixel size and code point: one face per font, and a glyph
    // rendered at one size never stands in for another size.
    std::unordered_map<std::uint64_t, std::unique_ptr<CFT_FontCache>> m_glyphs;
    bool m_colourCodes = true;
    float m_colour[4] = {1, 1, 1, 1};
    float m_depth = 0.0f;
    std::vector<std::uint8_t> m_fileBytes;
};
