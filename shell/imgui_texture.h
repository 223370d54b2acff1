#pragma once
// Pictures shown in Dear ImGui panels (thumbnails of the sky, cloud and land
// pictures): the CPU picture waits until the document window's next frame,
// which uploads every pending one to the render device as a 32-bit texture
// of its display size; panels then draw it with ImGui's Image.
//
// The textures live in one list that owns them; the objects that create
// them keep plain pointers, which stay valid while the program runs.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <imgui.h>

#include "core/image/picture.h"

class CXTexture;

class CIMGUITexture {
public:
    CIMGUITexture();
    ~CIMGUITexture();
    CIMGUITexture(const CIMGUITexture&) = delete;
    CIMGUITexture& operator=(const CIMGUITexture&) = delete;

    // A new empty texture at the head of the list, which owns it.
    static CIMGUITexture* Create();
    // A copy of the picture, shown at the display size (0 wide: its own);
    // the render texture made from it carries `textureId`.
    static void SetPicture(CIMGUITexture* texture, const CGPicture& picture, int displayWidth, int displayHeight,
                           int textureId = 0);
    // A PNG, JPEG, BMP or GIF file's bytes. Bytes that do not decode leave
    // the texture empty: it shows nothing.
    static void LoadImage(CIMGUITexture* texture, const void* bytes, std::size_t length, int displayWidth,
                          int displayHeight);
    // Raw rows packed without padding: 8 bits grey, 24 bits R, G, B or 32
    // bits R, G, B, A (alpha used only with the alpha flag). Pixels fewer
    // than width x height need, or sizes out of range, leave it empty.
    static void SetPixels(CIMGUITexture* texture, const void* pixels, std::size_t byteCount, int bitsPerPixel,
                          int width, int height, bool alpha, int displayWidth, int displayHeight);
    // Once per frame, on the current render device: every pending picture
    // becomes its texture and its CPU copy is let go.
    static void UploadPending();
    // ImGui's Image at the uploaded size with a half-transparent white
    // border; nothing without a texture.
    static void DrawImage(CIMGUITexture* texture);
    // The texture for ImGui (null without one).
    static ImTextureID GetTextureId(CIMGUITexture* texture);

    int GetUploadedWidth() const { return m_uploadedWidth; }
    int GetUploadedHeight() const { return m_uploadedHeight; }
    bool IsUploadPending() const { return m_pending; }
    bool HasPicture() const { return m_picture.HasPixels(); }
    // The picture waiting for the next upload (empty once uploaded).
    const CGPicture& GetPendingPicture() const { return m_picture; }
    // The id the render texture is made with.
    int GetResourceId() const { return m_textureId; }
    // The GPU texture's name (0 without one).
    std::uint32_t GetTextureName() const;
    // Lets go of the GPU texture and the picture: the texture shows nothing.
    void Release();

private:
    void Upload();

    std::unique_ptr<CXTexture> m_texture;
    CGPicture m_picture;
    bool m_alpha = false;
    int m_textureId = 0;
    int m_displayWidth = 0, m_displayHeight = 0;
    int m_uploadedWidth = 0, m_uploadedHeight = 0;
    bool m_pending = false;
};

// Every texture of the list gives up its GPU texture and picture (the render
// device goes); the objects themselves stay, empty, for their owners' pointers.
void DeleteAllImGuiTextures();
// How many textures the list holds.
std::size_t CountImGuiTextures();
