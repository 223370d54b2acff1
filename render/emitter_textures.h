#pragma once
// The emitter texture maker of the render layer: a texture from an encoded
// picture of the resource package, installed in the application object at
// start-up.
#include "core/app/app_services.h"

class CEmitterTextureMaker : public EmitterTextureService {
public:
    CXTexture* CreateTexture(CXDevice* device, int textureId, const std::uint8_t* encoded, std::uint64_t size) override;
    void DeleteTexture(CXTexture* texture) override;
};
