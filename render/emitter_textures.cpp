/*
 * Decodes encoded pictures into textures for the application object, passing them across the layer
 * boundary as handles that are cast back to CXTexture here.
 */
#include "render/emitter_textures.h"

#include <limits>
#include <memory>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "render/texture.h"

RenderTextureHandle CEmitterTextureMaker::CreateTexture(RenderDeviceHandle device, int textureId,
                                                        const std::uint8_t* encoded, std::uint64_t size)
{
    // The 64-bit size must fit size_t, or the cast below would cut it short.
    if (!encoded || size == 0 || size > std::numeric_limits<std::size_t>::max())
        return nullptr;
    auto texture = std::make_unique<CXTexture>();
    if (texture->LoadEncoded(static_cast<CXDevice*>(device), textureId, encoded, static_cast<std::size_t>(size),
                             false) != S_OK) {
        BootLog().Print("emitter texture %d: the picture cannot be decoded", textureId);
        return nullptr;
    }
    // Ownership passes to the caller, who gives it back through DeleteTexture.
    return static_cast<RenderTextureHandle>(texture.release());
}

void CEmitterTextureMaker::DeleteTexture(RenderTextureHandle texture)
{
    delete static_cast<CXTexture*>(texture);
}

CXTexture* GetEmitterTexture(const CAppBase& app, int index)
{
    return static_cast<CXTexture*>(app.GetEmitterTexture(index));
}
