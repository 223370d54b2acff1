// Texture pages of structure models.
#include "render/model_texture_cache.h"

#include <algorithm>

#include "render/texture.h"

// Keeps texture pages by id, each with several detail levels, under a byte budget. GetTexture
// finds or creates a level, and the linked list from m_first owns the entries, while the id map
// and the index array only point into it. BuildIndex numbers the entries for GetByIndex and has to
// run again before entries added since can be reached that way.
ModelTextureEntry::ModelTextureEntry() = default;
ModelTextureEntry::~ModelTextureEntry() = default;

CModelTextureCache::~CModelTextureCache()
{
    Clear();
}

ModelTextureEntry* CModelTextureCache::GetTexture(int textureId, int level, int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide)
        return nullptr;
    const int slot = std::clamp(level, 0, kModelTextureLevels - 1);
    ModelTextureEntry* entry = Find(textureId);
    // A level that exists is returned as it is; the width and height asked for are not compared
    // with it.
    if (entry && entry->levels[slot])
        return entry;
    const bool created = !entry;
    const std::uint64_t adds = LevelBytes(width, height) + (created ? sizeof(ModelTextureEntry) : 0);
    // The min keeps the unsigned subtraction from wrapping when more is held than the budget
    // allows. With a budget of 100 and 70 held, 30 remain and a request for 40 is refused before
    // anything is changed.
    if (adds > m_byteBudget - std::min(m_bytesHeld, m_byteBudget))
        return nullptr;
    m_bytesHeld += adds;
    if (created) {
        auto fresh = std::make_unique<ModelTextureEntry>();
        fresh->textureId = textureId;
        // New entries go to the front, so BuildIndex numbers the newest one 0.
        fresh->next = m_first;
        m_first = fresh.release();
        entry = m_first;
        m_byId.emplace(textureId, entry);
    }
    auto texture = std::make_unique<CXTexture>();
    texture->CreateEmpty(m_device, slot + 1, width, height, 32);
    if (created)
        texture->GetPicture().FillRect(0, 0, width - 1, height - 1, 16, 16, 16, 255);
    entry->levels[slot] = std::move(texture);
    return entry;
}

std::uint64_t CModelTextureCache::LevelBytes(int width, int height)
{
    // Widened before multiplying so that large sides cannot overflow int; 256 x 256 at 4 bytes per
    // pixel is 262144 bytes plus the texture object.
    return std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4 + sizeof(CXTexture);
}

ModelTextureEntry* CModelTextureCache::Find(int textureId) const
{
    const auto found = m_byId.find(textureId);
    return found == m_byId.end() ? nullptr : found->second;
}

void CModelTextureCache::BuildIndex()
{
    m_index.clear();
    int index = 0;
    for (ModelTextureEntry* e = m_first; e; e = e->next) {
        e->index = index++;
        // Resources are released only for levels that still hold CPU pixels.
        for (auto& level : e->levels)
            if (level && level->GetPicture().HasPixels())
                level->ReleaseResource();
        m_index.push_back(e);
    }
}

ModelTextureEntry* CModelTextureCache::GetByIndex(int index) const
{
    if (index < 0 || std::size_t(index) >= m_index.size())
        return nullptr;
    return m_index[std::size_t(index)];
}

void CModelTextureCache::ReleaseGpu()
{
    // Entries, index and byte count stay as they are; only the GPU side goes.
    for (ModelTextureEntry* e = m_first; e; e = e->next)
        for (auto& level : e->levels)
            if (level)
                level->ReleaseResource();
}

void CModelTextureCache::Clear()
{
    while (m_first) {
        // Read before the delete, since the link lives in the entry. Pointers handed out earlier
        // are invalid after this loop, which is why the index and the map are emptied too.
        ModelTextureEntry* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_index.clear();
    m_byId.clear();
    m_bytesHeld = 0;
}

int CModelTextureCache::GetCount() const
{
    int count = 0;
    for (ModelTextureEntry* e = m_first; e; e = e->next)
        ++count;
    return count;
}
