// Building structure part models and attaching them to the part.
#include "shell/part_models.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Borrowed, not owned. Each build reads it afresh, so a new cache affects only later builds.
CModelTextureCache* g_textures = nullptr;
std::function<std::int32_t(std::int32_t, const std::uint8_t*, std::size_t)> g_waveSink;

} // namespace

// The result is null both for a part without models and for one whose models are of another
// CPartModels type.
StructurePartModels* GetStructureModels(const CKZRParts& part)
{
    return dynamic_cast<StructurePartModels*>(part.GetModels());
}

std::unique_ptr<CPartModels> BuildStructurePartModels(CKZRParts& part, RenderDeviceHandle device,
                                                      const std::uint8_t* data, std::size_t size)
{
    StructureStreamOptions options;
    options.textures = g_textures;
    options.addWave = g_waveSink;
    // The stream is read against the part's own list sizes, so these lists must be filled before
    // the build.
    options.nodeListSizes[kNodeListCrossingElements] = std::uint32_t(part.crossingElements.size());
    options.nodeListSizes[kNodeListCrossingParts] = std::uint32_t(part.crossingParts.size());
    options.nodeListSizes[kNodeListSignalAspects] = std::uint32_t(part.signalAspects.size());
    options.subModelEntries = std::uint32_t(part.endStyleCount);
    auto models = std::make_unique<StructurePartModels>();
    // A failed read returns before any node is touched, so the part's model fields keep their
    // earlier values.
    if (ReadStructureModelStream(static_cast<CXDevice*>(device), data, size, options, models->set) != S_OK)
        return nullptr;
    CStructureModelSet& set = models->set;
    for (const auto& slot : set.slots) {
        if (!slot)
            continue;
        // Vertices are read as StructureVertex below, which holds only when the stride matches.
        if (slot->GetStride() != sizeof(StructureVertex)) {
            // Another vertex layout: no bound is known, so nothing is culled.
            models->reach = std::numeric_limits<float>::infinity();
            break;
        }
        const StructureVertex* v = slot->Vertices();
        // Distance from the origin does not change under rotation: a vertex at (3, 4, 0) gives 5
        // however the object turns. The largest over all slots is kept.
        for (std::uint32_t i = 0; i < slot->GetVertexCount(); ++i)
            models->reach = std::max(models->reach, std::sqrt(v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z));
    }
    for (PartCrossingElement& element : part.crossingElements)
        element.model = set.GetNodeModel(kNodeListCrossingElements, element.recordNumber);
    for (PartCrossingPart& crossingPart : part.crossingParts)
        crossingPart.model = set.GetNodeModel(kNodeListCrossingParts, crossingPart.recordNumber);
    for (auto& aspect : part.signalAspects)
        aspect->model = set.GetNodeModel(kNodeListSignalAspects, aspect->recordNumber);
    // Both bounds are needed: a count of 3 with two stored styles fills only styles 0 and 1.
    for (int i = 0; i < part.endStyleCount && std::size_t(i) < part.endStyles.size(); ++i)
        part.endStyles[i].model = set.GetSubModel(std::size_t(i));
    return models;
}

void SetPartModelTextureCache(CModelTextureCache* cache)
{
    g_textures = cache;
}

void SetPartModelWaveSink(std::function<std::int32_t(std::int32_t, const std::uint8_t*, std::size_t)> sink)
{
    g_waveSink = std::move(sink);
}

void InstallPartModelBuilder()
{
    // The builder looks up the cache and the wave sink when it runs, so they may be set before or
    // after this call, but before the first build that needs them.
    SetPartModelBuilder(&BuildStructurePartModels);
}

std::unique_ptr<CTrainModel> MakeRenderTrainModel(RenderDeviceHandle device, const std::uint8_t* data,
                                                  std::size_t length)
{
    auto made = std::make_unique<RenderTrainModel>();
    // On failure the half-built model is destroyed with its unique_ptr.
    if (made->model.Build(static_cast<CXDevice*>(device), data, length) != S_OK)
        return nullptr;
    return made;
}

void InstallTrainModelMaker()
{
    SetTrainModelMaker(&MakeRenderTrainModel);
}
