#pragma once
// The model builder of structure and track parts: reads a part's model
// records into render models (CStructureModelSet) and attaches them to the
// part's node lists and end styles. The composition root installs it as the
// parts' model builder; the texture pages go to the cache set here (none:
// pages are not kept).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "layout/parts/parts.h"
#include "layout/parts/train_source.h"
#include "render/structure_model_stream.h"
#include "render/train_model.h"

class CModelTextureCache;

class StructurePartModels : public CPartModels {
public:
    void ReleaseBuffers() override { set.ReleaseBuffers(); }
    PartModelHandle GetSlotModel(std::uint32_t tag) const override { return set.GetSlot(tag); }
    CStructureModelSet set;
    // How far from the part's origin any vertex of its slot models lies
    // (0: no vertex): whatever the object's turn, its models stay within
    // this distance of its position (infinite when that is not known).
    float reach = 0.0f;
};

// The models a part's builder made, or null.
StructurePartModels* GetStructureModels(const CKZRParts& part);

std::unique_ptr<CPartModels> BuildStructurePartModels(CKZRParts& part, RenderDeviceHandle device,
                                                      const std::uint8_t* data, std::size_t size);
// Where the builder draws texture pages; the caller keeps ownership.
void SetPartModelTextureCache(CModelTextureCache* cache);
// What the builder hands a part's wave to (the application's sound bank).
void SetPartModelWaveSink(std::function<std::int32_t(std::int32_t, const std::uint8_t*, std::size_t)> sink);
// Installs BuildStructurePartModels as the parts' model builder.
void InstallPartModelBuilder();

// Car part models: a CPRMTrain behind the car nodes' model slots.
class RenderTrainModel : public CTrainModel {
public:
    void Draw() override
    {
        model.Bind();
        model.Draw();
    }
    void ReleaseBuffers() override { model.ReleaseBuffers(); }
    CPRMTrain model;
};
// Null for a blob the model refuses.
std::unique_ptr<CTrainModel> MakeRenderTrainModel(RenderDeviceHandle device, const std::uint8_t* data,
                                                  std::size_t length);
// Installs MakeRenderTrainModel as the car nodes' model maker.
void InstallTrainModelMaker();
