/*
 * Makes heap textures for train parts from pictures and deletes them; the caller owns each one
 * until passing it to DeleteTrainTexture.
 */
#include "render/train_textures.h"

#include <memory>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "render/texture.h"

CXTexture* CreateTrainTexture(CXDevice* device, int id, const CGPicture& picture)
{
    if (!picture.HasPixels())
        return nullptr;
    auto texture = std::make_unique<CXTexture>();
    if (texture->Create(device, id, picture) != S_OK) {
        BootLog().Print("train texture %d: a %d-bit picture cannot be a texture", id, picture.GetBitsPerPixel());
        return nullptr;
    }
    return texture.release();
}

void DeleteTrainTexture(CXTexture* texture)
{
    // Deleting null does nothing, so the result of a failed creation may be passed too.
    delete texture;
}
