// Feeds arbitrary bytes to a car part's model builder as its train data
// would arrive from a package store: the part is read, then its node
// models, sounds, pictures and image sections are built, and what was built
// is walked.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "layout/parts/train_parts.h"
#include "render/train_model.h"

namespace {

class FuzzCarModel : public CTrainModel {
public:
    void Draw() override {}
    void ReleaseBuffers() override { model.ReleaseBuffers(); }
    CPRMTrain model;
};

std::unique_ptr<CTrainModel> MakeModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length)
{
    auto made = std::make_unique<FuzzCarModel>();
    if (made->model.Build(static_cast<CXDevice*>(device), data, length) != S_OK)
        return nullptr;
    return made;
}

void CheckModel(const CTrainModel* model)
{
    const auto* made = static_cast<const FuzzCarModel*>(model);
    if (!made)
        return;
    const std::uint32_t count = made->model.GetVertexCount();
    for (std::uint32_t index : made->model.IndexData())
        if (index >= count)
            __builtin_trap();
}

void CheckPicture(const CGPicture* picture)
{
    if (picture && (picture->GetWidth() > CKZRTrainParts::kMaxPictureSide ||
                    picture->GetHeight() > CKZRTrainParts::kMaxPictureSide))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = [] {
        SetTrainModelMaker(&MakeModel);
        SetTrainWaveSink([](std::int32_t key, const std::uint8_t* wave, std::size_t length) {
            volatile std::uint8_t sum = 0;
            for (std::size_t i = 0; i < length; ++i)
                sum = std::uint8_t(sum + wave[i]);
            return key;
        });
        // Car pictures may hold 512 MiB here, so that an input that runs
        // into the budget stays within the fuzzer's memory limit.
        CKZRTrainParts::SetPictureBudget(std::uint64_t(512) << 20);
        return true;
    }();
    (void)installed;
    CKZRTrainParts part;
    if (part.ReadTrainData(data, size, nullptr) != S_OK)
        return 0;
    part.BuildModel(nullptr, data, size);
    for (auto* slot = static_cast<CTrainSrcPolygon*>(part.polygonList); slot;
         slot = static_cast<CTrainSrcPolygon*>(slot->GetNext())) {
        CheckModel(slot->model.get());
        CheckModel(slot->altModel.get());
    }
    for (auto* slot = static_cast<CTrainSrcPolygon*>(part.modelPolygonList); slot;
         slot = static_cast<CTrainSrcPolygon*>(slot->GetNext()))
        CheckModel(slot->model.get());
    for (auto* door = static_cast<CTrainSrcDoor*>(part.doorList); door;
         door = static_cast<CTrainSrcDoor*>(door->GetNext()))
        for (const auto& model : door->models)
            CheckModel(model.get());
    for (const CGPicture* picture :
         {part.pictureA.get(), part.pictureB.get(), part.textureA.get(), part.textureB.get()})
        CheckPicture(picture);
    if (CKZRTrainParts::GetPictureBytesHeld() > CKZRTrainParts::GetPictureBudget())
        __builtin_trap();
    return 0;
}
