#pragma once
// CViewResTextureList: textures made from the pictures a layout embeds as
// resources, for the sky, sprites, emitters and scripts of a run. Each
// resource is turned into a CXTexture on first use and kept until Clear;
// lookups by id and by name share one cache, so either finds a texture the
// other made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/link_tree.h"

class COptionResourceList;
class CXDevice;
class CXTexture;

// 1 for JPEG or BMP bytes, 2 for PNG, 3 for GIF, 0 for anything else.
int ImageKindOf(const std::uint8_t* bytes, std::size_t length);

class CViewResTextureInfo : public CLinkTree {
public:
    CViewResTextureInfo();
    ~CViewResTextureInfo() override;

    std::u16string name;
    std::int32_t id = 0;
    std::unique_ptr<CXTexture> texture;

    CViewResTextureInfo* Next() { return static_cast<CViewResTextureInfo*>(GetNext()); }
};

class CViewResTextureList {
public:
    // Every texture is made with this id.
    static constexpr int kTextureId = 100;

    CViewResTextureList() = default;
    ~CViewResTextureList() { Clear(); }
    CViewResTextureList(const CViewResTextureList&) = delete;
    CViewResTextureList& operator=(const CViewResTextureList&) = delete;

    void SetResourceList(COptionResourceList* list) { m_resources = list; }
    // The device new textures are made on; null: the render layer's current.
    void SetDevice(CXDevice* device) { m_device = device; }

    // The texture of the resource, made on first use; null (nothing cached)
    // for no such resource, a kind that holds no picture, or bytes that do
    // not make one.
    CXTexture* FindTexture(std::int32_t id);
    CXTexture* FindTextureByName(const std::u16string& name);
    // Deletes every cached texture.
    void Clear();

    int GetCount() const { return CLinkTree::CountChain(m_head); }
    // How many pictures were decoded or copied since construction.
    int GetDecodeCount() const { return m_decodes; }

private:
    CXTexture* Make(const void* resource);

    COptionResourceList* m_resources = nullptr;
    CXDevice* m_device = nullptr;
    CLinkTree* m_head = nullptr;
    int m_decodes = 0;
};
