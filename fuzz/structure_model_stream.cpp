// Feeds arbitrary bytes to the structure model reader as a part's model
// data would arrive from a package store: models, texture pages, tiles and
// sections, then walks what it built.
#include <cstddef>
#include <cstdint>

#include "render/model_texture_cache.h"
#include "render/structure_model_stream.h"
#include "render/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Pages may hold 64 MiB here: a page of 4096 on a side still fits, the
    // budget is reached often, and an input that names page after page stays
    // cheap (runs making hundreds of megabytes of pages took most of a long
    // run's time).
    CModelTextureCache pages;
    pages.SetByteBudget(std::uint64_t(64) << 20);
    StructureStreamOptions options;
    options.textures = &pages;
    options.addWave = [](std::int32_t key, const std::uint8_t* wave, std::size_t length) {
        volatile std::uint8_t sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum = std::uint8_t(sum + wave[i]);
        return key;
    };
    options.nodeListSizes[0] = 3;
    options.nodeListSizes[1] = 2;
    options.nodeListSizes[2] = 1;
    options.subModelEntries = 2;
    CStructureModelSet models;
    if (ReadStructureModelStream(nullptr, data, size, options, models) != S_OK)
        return 0;
    if (models.subModels.size() > 2)
        __builtin_trap();
    for (int list = 0; list < kNodeListCount; ++list)
        for (const StructureNodeModel& node : models.nodeModels[list])
            if (node.number == 0 || node.number > options.nodeListSizes[list])
                __builtin_trap();
    for (const auto& slot : models.slots) {
        if (!slot)
            continue;
        const StructureVertex* v = slot->Vertices();
        volatile float sum = 0;
        for (std::uint32_t i = 0; i < slot->GetVertexCount(); ++i)
            sum = sum + v[i].x + v[i].v;
        for (std::uint32_t index : slot->IndexData())
            if (index >= slot->GetVertexCount())
                __builtin_trap();
    }
    for (ModelTextureEntry* e = pages.First(); e; e = e->next)
        for (const auto& level : e->levels)
            if (level && level->GetPicture().GetWidth() > CModelTextureCache::kMaxPageSide)
                __builtin_trap();
    if (pages.GetBytesHeld() > pages.GetByteBudget())
        __builtin_trap();
    models.ReleaseBuffers();
    return 0;
}
