// Script sprites: loading their texture and atlas, filling and drawing their
// quad batches, and the document's list of them.
#include "viewer/script_sprite.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "layout/objects/base/models/layout_resources.h"
#include "render/device.h"
#include "render/image_atlas.h"
#include "render/texture.h"

namespace {

// Builds and draws the sprites a script fills with quads. A sprite gets its batch on creation and
// its texture afterwards; until it has both, quads are refused and the sprite is passed over when
// drawing. The texture's size sets the range that quad coordinates are checked against. Sprites
// live in a linked list that the static methods walk to clear, draw by layer or delete. Colour
// channels are clamped to 0..1, and a NaN or infinite one becomes 0.
float Clamp01(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

} // namespace

CKZRSprite::~CKZRSprite() = default;

CKZRSprite* CKZRSprite::Create(CLinkTree*& head, CXDevice* device)
{
    auto batch = std::make_unique<CXSprite2D>();
    // The batch is tested before the sprite exists, so a failure leaves the list unchanged.
    if (batch->Create(device, kQuadCapacity) != S_OK)
        return nullptr;
    auto* sprite = new CKZRSprite();
    sprite->m_device = device;
    sprite->m_batch = std::move(batch);
    // From here the sprite belongs to the list, and DeleteAll ends its life.
    sprite->InsertHead(&head);
    return sprite;
}

bool CKZRSprite::TakeTexture(const void* bytes, std::size_t size, std::int32_t id)
{
    // Loading goes into a separate object, so a failed or zero-sized picture leaves the current
    // texture and batch size untouched.
    auto texture = std::make_unique<CXTexture>();
    if (texture->LoadEncoded(m_device, id, bytes, size, false) != S_OK || texture->GetWidth() <= 0 ||
        texture->GetHeight() <= 0)
        return false;
    m_texture = std::move(texture);
    m_batch->SetTextureSize(float(m_texture->GetWidth()), float(m_texture->GetHeight()));
    return true;
}

bool CKZRSprite::LoadTexture(const COptionResourceList& resources, std::int32_t id)
{
    const COptionResource* resource = resources.FindById(id);
    return resource && !resource->data.empty() && TakeTexture(resource->data.data(), resource->data.size(), id);
}

bool CKZRSprite::LoadTextureByName(const COptionResourceList& resources, const std::u16string& name)
{
    const COptionResource* resource = resources.FindByName(name);
    return resource && !resource->data.empty() &&
           TakeTexture(resource->data.data(), resource->data.size(), resource->id);
}

bool CKZRSprite::LoadCluster(const COptionResourceList& resources, std::int32_t jsonId, std::int32_t textureId)
{
    // The result is ignored on purpose: the atlas is still loaded when the picture fails.
    LoadTexture(resources, textureId);
    const COptionResource* resource = resources.FindById(jsonId);
    if (!resource)
        return false;
    // The batch holds a plain pointer to the atlas, so it must let go before the atlas is
    // destroyed.
    m_batch->SetAtlas(nullptr);
    m_atlas.reset();
    auto atlas = std::make_unique<CXImageAtlas>();
    // The description comes with the layout: a text that is no description
    // is a failed load, not an error that ends the run.
    bool parsed = false;
    try {
        parsed = atlas->ParseJson(std::string(resource->data.begin(), resource->data.end()));
    } catch (const std::exception& e) {
        BootLog().Print("sprite: atlas description %d unreadable: %s", static_cast<int>(jsonId), e.what());
        parsed = false;
    }
    if (!parsed)
        return false;
    m_atlas = std::move(atlas);
    m_batch->SetAtlas(m_atlas.get());
    return true;
}

void CKZRSprite::AddQuad(const Sprite2DPoint corners[4], Sprite2DPoint uv1, Sprite2DPoint uv2, const float colour[4])
{
    if (!m_batch || !m_texture)
        return;
    const float clamped[4] = {Clamp01(colour[0]), Clamp01(colour[1]), Clamp01(colour[2]), Clamp01(colour[3])};
    const float width = m_batch->GetTextureWidth(), height = m_batch->GetTextureHeight();
    for (const Sprite2DPoint& uv : {uv1, uv2}) {
        // Coordinates are in texels, and the far edge is allowed: with a width of 256, x = 256
        // passes and 257 drops the whole quad. The negated form also rejects NaN, for which each
        // comparison is false.
        if (!(uv.x >= 0.0f && uv.y >= 0.0f && uv.x <= width && uv.y <= height))
            return;
    }
    m_batch->AddQuad(corners, uv1, uv2, clamped);
}

void CKZRSprite::ClearAll(CLinkTree* head)
{
    for (auto* sprite = static_cast<CKZRSprite*>(head); sprite; sprite = sprite->NextSprite())
        if (sprite->m_batch && sprite->m_texture)
            sprite->m_batch->Clear();
}

int CKZRSprite::DrawLayer(CLinkTree* head, std::int32_t layer)
{
    int drawn = 0;
    for (auto* sprite = static_cast<CKZRSprite*>(head); sprite; sprite = sprite->NextSprite()) {
        if (sprite->m_layer != layer || !sprite->m_batch || !sprite->m_texture)
            continue;
        // Empty batches are skipped before the texture is bound and are not counted in the result.
        if (sprite->m_batch->GetCount() == 0)
            continue;
        sprite->m_texture->Set(0);
        // The quads gathered in the batch must be committed before Draw can use them.
        sprite->m_batch->Commit();
        sprite->m_batch->Draw();
        ++drawn;
    }
    return drawn;
}

void CKZRSprite::DeleteAll(CLinkTree*& head)
{
    CLinkTree::DeleteChain(head);
    // Leaves a valid empty list, so Create can start again from the same head.
    head = nullptr;
}
