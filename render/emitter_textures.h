#pragma once
// The emitter texture maker of the render layer: a texture from an encoded
// picture of the resource package, installed in the application object at
// start-up.
#include "core/app/app_services.h"

class CAppBase;
class CXTexture;

class CEmitterTextureMaker : public EmitterTextureService {
public:
    RenderTextureHandle CreateTexture(RenderDeviceHandle device, int textureId, const std::uint8_t* encoded,
                                      std::uint64_t size) override;
    void DeleteTexture(RenderTextureHandle texture) override;
};

// The application object's emitter texture by index, as the texture this
// layer made for it; null where the application object has none.
CXTexture* GetEmitterTexture(const CAppBase& app, int index);
