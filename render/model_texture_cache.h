#pragma once
// CModelTextureCache: the texture pages structure models share. Each page
// (texture id) has four size levels, each a 32-bit picture that part data
// draws image sections and tiles into, and per level the set of tiles
// already drawn, so parts that share a page draw each tile once.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/store/hash_database.h"

class CXDevice;
class CXTexture;

constexpr int kModelTextureLevels = 4;

struct ModelTextureEntry {
    ModelTextureEntry();
    ~ModelTextureEntry();
    ModelTextureEntry(const ModelTextureEntry&) = delete;
    ModelTextureEntry& operator=(const ModelTextureEntry&) = delete;

    int index = 0;
    int textureId = 0;
    std::unique_ptr<CXTexture> levels[kModelTextureLevels];
    ModelTextureEntry* next = nullptr;
    CHashDatabase tiles[kModelTextureLevels];
};

// The key of a tile at (x, y) in a level's tile set.
inline std::uint64_t ModelTileKey(std::uint32_t x, std::uint32_t y)
{
    return std::uint64_t(x) | (std::uint64_t(y) << 32);
}

class CModelTextureCache {
public:
    // Largest page side a model stream may ask for; larger pages are refused
    // (a damaged size must not allocate gigabytes).
    static constexpr int kMaxPageSide = 8192;
    // Bytes all pages together may hold (pictures and their bookkeeping).
    // Real libraries use pages of at most 2048 or 4096 on a side and a
    // layout draws from tens to a few hundred of them: 4 GiB holds 64 full
    // pages of 4096 or 256 of 2048 with their second level, more than any
    // graphics card the pages are uploaded to would take, while a damaged
    // package that names page after page of 8192 stops there.
    static constexpr std::uint64_t kDefaultByteBudget = std::uint64_t(4) << 30;

    explicit CModelTextureCache(CXDevice* device = nullptr) : m_device(device) {}
    ~CModelTextureCache();
    CModelTextureCache(const CModelTextureCache&) = delete;
    CModelTextureCache& operator=(const CModelTextureCache&) = delete;

    void SetDevice(CXDevice* device) { m_device = device; }
    CXDevice* GetDevice() const { return m_device; }

    // The entry of the id with the level's picture made (width by height,
    // 32 bits) when it was missing; levels above 3 use level 3. A new id's
    // first level is filled with (16, 16, 16, 255). Null for a size outside
    // 1..kMaxPageSide, and for a level that would take the pages past the
    // byte budget (nothing is made then; what exists stays).
    ModelTextureEntry* GetTexture(int textureId, int level, int width, int height);
    // What a new level of that size would add to the bytes held.
    static std::uint64_t LevelBytes(int width, int height);
    void SetByteBudget(std::uint64_t bytes) { m_byteBudget = bytes; }
    std::uint64_t GetByteBudget() const { return m_byteBudget; }
    // Bytes the pages hold now: every level's picture and bookkeeping.
    std::uint64_t GetBytesHeld() const { return m_bytesHeld; }
    ModelTextureEntry* Find(int textureId) const;
    // Numbers the entries in list order and fills the index; level textures
    // that hold pixels drop their GPU objects so the composed pictures are
    // uploaded at their next use.
    void BuildIndex();
    ModelTextureEntry* GetByIndex(int index) const;
    void ReleaseGpu();
    void Clear();

    ModelTextureEntry* First() const { return m_first; }
    int GetCount() const;

private:
    CXDevice* m_device = nullptr;
    ModelTextureEntry* m_first = nullptr; // newest first
    std::vector<ModelTextureEntry*> m_index;
    std::unordered_map<int, ModelTextureEntry*> m_byId;
    std::uint64_t m_byteBudget = kDefaultByteBudget;
    std::uint64_t m_bytesHeld = 0;
};
