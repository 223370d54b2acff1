/*
 * Turns a layout's embedded image resources into textures on demand and keeps the results in a
 * linked chain. A lookup walks the chain first, and only on a miss asks the resource list and
 * passes the answer to Make, which checks, decodes or copies the pixels, creates the texture and
 * links a new node. The chain owns the textures, so a returned pointer is good only until Clear or
 * the list's destruction. Failures are not remembered: asking again for a bad resource repeats the
 * work and the log line.
 */
#include "viewer/view_res_texture.h"

#include <cstring>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "layout/objects/base/models/layout_resources.h"
#include "render/device.h"
#include "render/texture.h"

int ImageKindOf(const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes)
        return 0;
    // Two bytes decide, yet a third must exist: FF D8 alone gives 0, FF D8 FF gives 1.
    if (length > 2 && ((bytes[0] == 0xFF && bytes[1] == 0xD8) || (bytes[0] == 0x42 && bytes[1] == 0x4D)))
        return 1;
    if (length > 4) {
        if (bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47)
            return 2;
        if (bytes[0] == 0x47 && bytes[1] == 0x49 && bytes[2] == 0x46 && bytes[3] == 0x38)
            return 3;
    }
    return 0;
}

CViewResTextureInfo::CViewResTextureInfo() = default;
CViewResTextureInfo::~CViewResTextureInfo() = default;

CXTexture* CViewResTextureList::FindTexture(std::int32_t id)
{
    for (auto* info = static_cast<CViewResTextureInfo*>(m_head); info; info = info->Next()) {
        if (info->id == id)
            return info->texture.get();
    }
    if (!m_resources)
        return nullptr;
    // FindById's result goes on unchecked because Make turns null into null.
    return Make(m_resources->FindById(id));
}

CXTexture* CViewResTextureList::FindTextureByName(const std::u16string& name)
{
    for (auto* info = static_cast<CViewResTextureInfo*>(m_head); info; info = info->Next()) {
        if (info->name == name)
            return info->texture.get();
    }
    if (!m_resources)
        return nullptr;
    return Make(m_resources->FindByName(name));
}

CXTexture* CViewResTextureList::Make(const void* found)
{
    const auto* resource = static_cast<const COptionResource*>(found);
    if (!resource)
        return nullptr;
    CGPicture picture;
    if (resource->kind == kResourceBmp || resource->kind == kResourcePng || resource->kind == kResourceJpeg) {
        // Any recognised signature passes, even one that differs from the declared kind; empty
        // data gives 0 and stops here.
        if (ImageKindOf(resource->data.data(), resource->data.size()) == 0)
            return nullptr;
        // Counted before the attempt, so a picture that fails to decode also raises the count.
        ++m_decodes;
        // A texture is made only from a whole picture: bytes that start like
        // an image but do not decode give none.
        if (picture.LoadFromMemory(resource->data.data(), resource->data.size()) != S_OK || !picture.HasPixels()) {
            BootLog().Print("viewer: resource %d does not decode as a picture", int(resource->id));
            return nullptr;
        }
    } else if (resource->kind == kResourceTexture) {
        ++m_decodes;
        // The stored size comes from the file: the pixels must fill exactly
        // the picture the width, height and depth describe.
        if (resource->width <= 0 || resource->height <= 0 ||
            picture.Create(resource->width, resource->height, resource->bitsPerPixel) != S_OK ||
            picture.GetByteSize() != resource->data.size()) {
            BootLog().Print("viewer: resource %d holds %zu bytes, not a %dx%d picture of %d bits", int(resource->id),
                            resource->data.size(), int(resource->width), int(resource->height),
                            int(resource->bitsPerPixel));
            return nullptr;
        }
        // The size test above makes this copy fit exactly: a 2x2 picture of 32 bits takes 16
        // bytes, so 15 or 17 never get here.
        std::memcpy(picture.GetPixels(), resource->data.data(), resource->data.size());
        picture.SetRGBOrder(resource->rgbOrder);
    } else {
        return nullptr;
    }
    picture.FlipVertical();
    auto texture = std::make_unique<CXTexture>();
    if (texture->Create(m_device ? m_device : GetDevice(), kTextureId, picture) != S_OK) {
        BootLog().Print("viewer: resource %d has a picture depth textures cannot take (%d bits)", int(resource->id),
                        picture.GetBitsPerPixel());
        return nullptr;
    }
    // The node is made only once the texture exists, so the early returns leave the cache
    // unchanged.
    auto* info = new CViewResTextureInfo();
    info->name = resource->name;
    info->id = resource->id;
    info->texture = std::move(texture);
    info->InsertHead(&m_head);
    return info->texture.get();
}

void CViewResTextureList::Clear()
{
    CLinkTree::DeleteChain(m_head);
    // DeleteChain leaves this pointer dangling; resetting it lets later lookups start from an
    // empty cache and makes a second Clear harmless.
    m_head = nullptr;
}
