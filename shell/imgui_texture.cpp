// CIMGUITexture: the list of ImGui textures, their pictures and uploads.
#include "shell/imgui_texture.h"

#include <algorithm>
#include <vector>

#include "render/device.h"
#include "render/texture.h"

namespace {

// Newest first, as the textures are made. The list lives as long as the
// process: owners that go at exit (parts of a static library) may still let
// go of their texture then.
std::vector<std::unique_ptr<CIMGUITexture>>& TextureList()
{
    // The vector is allocated once and not deleted, so no static destructor ends it before late
    // owners call in.
    static auto* list = new std::vector<std::unique_ptr<CIMGUITexture>>;
    return *list;
}

// The largest side accepted for a picture or a display size: ImGui panels
// show thumbnails, and a size from a damaged file must not allocate without
// bound.
constexpr int kMaxSide = 8192;

bool SizeInRange(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

} // namespace

CIMGUITexture::CIMGUITexture() = default;

CIMGUITexture::~CIMGUITexture() = default;

CIMGUITexture* CIMGUITexture::Create()
{
    auto& list = TextureList();
    // The list holds pointers, so inserting at the front moves those pointers but not the
    // textures; addresses handed out earlier stay valid.
    list.insert(list.begin(), std::make_unique<CIMGUITexture>());
    return list.front().get();
}

void CIMGUITexture::SetPicture(CIMGUITexture* texture, const CGPicture& picture, int displayWidth, int displayHeight,
                               int textureId)
{
    if (!texture)
        return;
    texture->m_textureId = textureId;
    texture->m_picture.CopyFrom(picture);
    // Only a 32-bit picture has an alpha byte to use; for other depths Upload writes 255.
    texture->m_alpha = picture.GetBitsPerPixel() == 32;
    texture->m_displayWidth = displayWidth;
    texture->m_displayHeight = displayHeight;
    texture->m_pending = true;
}

void CIMGUITexture::LoadImage(CIMGUITexture* texture, const void* bytes, std::size_t length, int displayWidth,
                              int displayHeight)
{
    if (!texture)
        return;
    CGPicture picture;
    // A failed load may leave a partly filled picture, so it is replaced by an empty one. The
    // texture is still marked pending, and UploadPending then removes the previous image.
    if (!bytes || picture.LoadFromMemory(bytes, length) != S_OK || !picture.HasPixels())
        picture = CGPicture();
    texture->m_textureId = 0;
    texture->m_picture = picture;
    texture->m_alpha = picture.GetBitsPerPixel() == 32;
    texture->m_displayWidth = displayWidth;
    texture->m_displayHeight = displayHeight;
    texture->m_pending = true;
}

void CIMGUITexture::SetPixels(CIMGUITexture* texture, const void* pixels, std::size_t byteCount, int bitsPerPixel,
                              int width, int height, bool alpha, int displayWidth, int displayHeight)
{
    if (!texture)
        return;
    // The texture is emptied and marked pending before the input is checked. Each early return
    // below therefore ends in an empty texture at the next upload, not in the old image.
    texture->m_picture = CGPicture();
    texture->m_textureId = 0;
    texture->m_displayWidth = displayWidth;
    texture->m_displayHeight = displayHeight;
    texture->m_alpha = alpha && bitsPerPixel == 32;
    texture->m_pending = true;
    const bool depthKnown = bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (!pixels || !depthKnown || !SizeInRange(width, height))
        return;
    // SizeInRange ran first, so the sides are at most 8192 and the product stays small. A 100 x 50
    // picture of 24 bits needs 300 bytes a row and 15000 in all.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel / 8);
    if (byteCount < rowBytes * static_cast<std::size_t>(height))
        return;
    CGPicture picture;
    if (picture.CreateFromRows(width, height, bitsPerPixel, static_cast<const std::uint8_t*>(pixels),
                               static_cast<int>(rowBytes)) != S_OK)
        return;
    // The rows arrive as R, G, B, and order 1 tells Upload not to swap red and blue.
    picture.SetRGBOrder(1);
    texture->m_picture = picture;
}

std::uint32_t CIMGUITexture::GetTextureName() const
{
    return m_texture ? m_texture->GetTexture() : 0;
}

// Turns the waiting picture into a texture of the display size. UploadPending calls it only when
// the picture has pixels, which the sampling loop relies on. The old texture goes first, so a
// failure on the way leaves nothing to draw and an uploaded size of 0; the CPU picture is emptied
// on each path.
void CIMGUITexture::Upload()
{
    m_texture.reset();
    m_uploadedWidth = m_uploadedHeight = 0;
    // The display width decides for both sides: 0 takes the picture's own width and height. A
    // width with a height of 0 fails the range check and shows nothing.
    const int width = m_displayWidth != 0 ? m_displayWidth : m_picture.GetWidth();
    const int height = m_displayWidth != 0 ? m_displayHeight : m_picture.GetHeight();
    CXDevice* device = GetDevice();
    if (!device || !SizeInRange(width, height)) {
        m_picture = CGPicture();
        return;
    }
    // Nearest neighbour into R, G, B, A; grey and 24-bit pictures become
    // opaque colours.
    CGPicture out;
    if (out.Create(width, height, 32) != S_OK) {
        m_picture = CGPicture();
        return;
    }
    out.SetRGBOrder(1);
    const int sourceWidth = m_picture.GetWidth(), sourceHeight = m_picture.GetHeight();
    const int bytes = m_picture.GetBitsPerPixel() / 8;
    const bool bgra = m_picture.GetBitsPerPixel() == 32 && m_picture.GetRGBOrder() != 1;
    const std::uint8_t* source = m_picture.GetPixels();
    std::uint8_t* target = out.GetPixels();
    for (int y = 0; y < height; ++y) {
        // Scaling 4 rows to 8 reads rows 0, 0, 1, 1, 2, 2, 3, 3; scaling 4 to 2 reads 0 and 2. As
        // y is below height, the result stays below sourceHeight. The product is taken in 64 bits
        // so that a tall source cannot overflow it.
        const int sy = static_cast<int>(static_cast<long long>(y) * sourceHeight / height);
        const std::uint8_t* sourceRow = source + static_cast<std::ptrdiff_t>(sy) * m_picture.GetStride();
        std::uint8_t* targetRow = target + static_cast<std::ptrdiff_t>(y) * out.GetStride();
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>(static_cast<long long>(x) * sourceWidth / width);
            const std::uint8_t* p = sourceRow + static_cast<std::ptrdiff_t>(sx) * bytes;
            std::uint8_t* q = targetRow + static_cast<std::ptrdiff_t>(x) * 4;
            if (bytes == 1) {
                q[0] = q[1] = q[2] = p[0];
                q[3] = 255;
            } else {
                q[0] = bgra ? p[2] : p[0];
                q[1] = p[1];
                q[2] = bgra ? p[0] : p[2];
                q[3] = bytes == 4 && m_alpha ? p[3] : 255;
            }
        }
    }
    auto texture = std::make_unique<CXTexture>();
    // The new texture is kept only when it has a GL name, so the uploaded size is nonzero only
    // together with a drawable texture.
    if (texture->Create(device, m_textureId, out) == S_OK && texture->CreateResource() == S_OK &&
        texture->GetTexture()) {
        m_texture = std::move(texture);
        m_uploadedWidth = width;
        m_uploadedHeight = height;
    }
    m_picture = CGPicture();
}

void CIMGUITexture::UploadPending()
{
    for (const auto& texture : TextureList()) {
        if (!texture->m_pending)
            continue;
        // Cleared before the attempt, so an upload that fails is not tried again on each frame; a
        // new picture has to be set.
        texture->m_pending = false;
        if (texture->m_picture.HasPixels()) {
            texture->Upload();
        } else {
            // An empty picture (one that did not decode) shows nothing.
            texture->m_texture.reset();
            texture->m_uploadedWidth = texture->m_uploadedHeight = 0;
        }
    }
}

ImTextureID CIMGUITexture::GetTextureId(CIMGUITexture* texture)
{
    // Covers both a null pointer and a texture not uploaded yet, so callers may draw before the
    // first upload.
    if (!texture || !texture->GetTextureName())
        return ImTextureID{};
    // The OpenGL back end takes the GL texture name as the id.
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture->GetTextureName()));
}

void CIMGUITexture::DrawImage(CIMGUITexture* texture)
{
    const ImTextureID id = GetTextureId(texture);
    if (!id)
        return;
    ImGui::Image(
        id, ImVec2(static_cast<float>(texture->m_uploadedWidth), static_cast<float>(texture->m_uploadedHeight)),
        ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 0.5019608f));
}

void CIMGUITexture::Release()
{
    // Clearing the pending flag along with the picture withdraws an upload that was still waiting.
    m_texture.reset();
    m_picture = CGPicture();
    m_pending = false;
    m_uploadedWidth = m_uploadedHeight = 0;
}

void DeleteAllImGuiTextures()
{
    for (const auto& texture : TextureList())
        texture->Release();
}

std::size_t CountImGuiTextures()
{
    return TextureList().size();
}
