#pragma once
// CKZRSprite: a 2D overlay that a layout script makes while the layout runs:
// a texture (from the layout's or a train's resources, optionally with an
// image atlas) and a batch of up to 256 textured, coloured quads the script
// fills each frame. The document keeps its sprites in one list, newest
// first; the viewer empties every batch at the start of a frame, draws the
// sprites of each layer over the picture and deletes them all when the run
// ends.
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/link_tree.h"
#include "render/sprite2d.h"

class COptionResourceList;
class CXDevice;
class CXImageAtlas;
class CXTexture;

class CKZRSprite : public CLinkTree {
public:
    static constexpr int kQuadCapacity = 256;
    static constexpr std::int32_t kDefaultLayer = 1;

    ~CKZRSprite() override;

    // A new sprite of layer 1 at the head of the list, with an empty batch
    // (made on the device; the batch's GPU side follows when drawn). Null
    // when the batch cannot be made.
    static CKZRSprite* Create(CLinkTree*& head, CXDevice* device);

    // False, with the old texture kept, for a resource that is missing or
    // not a picture. The batch takes the picture's size.
    bool LoadTexture(const COptionResourceList& resources, std::int32_t id);
    bool LoadTextureByName(const COptionResourceList& resources, const std::u16string& name);
    // The texture (whatever its result), then the atlas description of the
    // resource `jsonId`; false when that resource is missing or does not
    // describe an atlas (the sprite then has no atlas).
    bool LoadCluster(const COptionResourceList& resources, std::int32_t jsonId, std::int32_t textureId);
    // Needs a texture. The colour is kept within 0..1; a quad whose texture
    // coordinates lie outside the texture (below 0, or beyond its width or
    // height) is not added, nor one beyond the batch's room.
    void AddQuad(const Sprite2DPoint corners[4], Sprite2DPoint uv1, Sprite2DPoint uv2, const float colour[4]);

    // The list's operations (head: the document's sprite list).
    static void ClearAll(CLinkTree* head);
    // Binds each texture of the layer's sprites in list order and draws
    // their batches with the sprite shader the caller applied.
    static int DrawLayer(CLinkTree* head, std::int32_t layer);
    static void DeleteAll(CLinkTree*& head);

    CKZRSprite* NextSprite() { return static_cast<CKZRSprite*>(GetNext()); }
    std::int32_t GetLayer() const { return m_layer; }
    const CXSprite2D* GetBatch() const { return m_batch.get(); }
    const CXTexture* GetTexture() const { return m_texture.get(); }
    const CXImageAtlas* GetAtlas() const { return m_atlas.get(); }

private:
    CKZRSprite() = default;
    bool TakeTexture(const void* bytes, std::size_t size, std::int32_t id);

    CXDevice* m_device = nullptr;
    std::unique_ptr<CXTexture> m_texture;
    std::unique_ptr<CXImageAtlas> m_atlas;
    std::unique_ptr<CXSprite2D> m_batch;
    std::int32_t m_layer = kDefaultLayer;
};
