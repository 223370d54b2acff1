#pragma once
// CKZRTrainParts: the template of one car type, read from its train data (a
// record stream of names, speeds, coupler positions and model nodes), with
// the source node lists cars are built from and their lookups.
//
// Index
//   [SECTION] Class and operations
//   [SECTION] Fields
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/image/picture.h"
#include "core/text/local_text.h"
#include "layout/parts/train_source.h"

namespace platform {
class Bitmap;
}

// The textures of a part's body images (records 0x1500 and 0x1601) come
// from the render layer, which installs their maker at start-up; without
// one a part keeps its images only.
struct TrainTextureServices {
    // A texture of the picture with the id on the device; null when none
    // can be made.
    RenderTextureHandle (*create)(RenderDeviceHandle device, int id, const CGPicture& picture) = nullptr;
    // Frees a texture made by `create`.
    void (*release)(RenderTextureHandle texture) = nullptr;
};
void SetTrainTextureServices(const TrainTextureServices& services);
const TrainTextureServices& GetTrainTextureServices();
// A texture owned by its part, freed by the maker that made it.
using TrainTexturePtr = std::unique_ptr<void, void (*)(RenderTextureHandle)>;

// One beam light per camera node of the part.
struct TrainBeamLight {
    std::uint32_t zero = 0;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float colour[4] = {0.8f, 0.8f, 0.5f, 1.0f};
    float values[3] = {120.0f, 120.0f, 1.0f};
};

// A shader constant loaded before a body node of sub kind 10 is drawn.
struct TrainBodyConstant {
    std::int32_t modelNumber = 0;
    std::int32_t constantIndex = 0;
    float value[4] = {0, 0, 0, 0};
};

// Adds a car part's wave (a RIFF file) to the application's sound bank
// under the key and returns what the part keeps. Installed by the viewer;
// without one the part keeps 0.
using TrainWaveSink = std::int32_t (*)(std::int32_t key, const std::uint8_t* wave, std::size_t size);
void SetTrainWaveSink(TrainWaveSink sink);

// [SECTION] Class and operations
class CKZRTrainParts : public CLinkTree {
public:
    static constexpr std::uint16_t kSectionMagicCH = 0x4843;
    static constexpr std::uint16_t kSectionMagicQH = 0x4851;
    // Train keys from type id 0xF000 up belong to user-made trains.
    static constexpr std::uint32_t kFirstUserTrainKey = 0xF0000000u;
    static constexpr int kMaxBodyConstants = 8;
    static constexpr int kMaxTruckTires = 4;

    CKZRTrainParts();
    ~CKZRTrainParts() override;
    CKZRTrainParts(const CKZRTrainParts&) = delete;
    CKZRTrainParts& operator=(const CKZRTrainParts&) = delete;

    // Fills a freshly constructed template. E_FAIL, with one log line, for a
    // wrong section magic ("ERROR : TRAIN DATA SECTION"), data that ends
    // before its end record, a record that runs past the data, and a record
    // shorter than its layout or whose inner lengths run past it.
    HRESULT ReadTrainData(const std::uint8_t* blob, std::size_t size, RenderDeviceHandle device);

    // Run-time models from the same train data: the models of the source
    // nodes (through the installed model maker), the sounds, and the
    // pictures of textures A and B. E_FAIL, with one log line, for data that
    // ends without its end record, a record that runs past the data, a
    // record whose inner lengths run past it, or a picture size out of range.
    HRESULT BuildModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t size);
    void ClearModelState();
    void DeleteTextures();

    // Lookups (first match or null).
    // Depth first from `start` (null: the tree's first node) and its
    // following siblings; a node's children are searched before the node.
    CTrainSrcModel* FindNode(std::int32_t number, CTrainSrcModel* start = nullptr);
    // The subtree of `start` and its following siblings, each node compared
    // before its children.
    CTrainSrcModel* FindNodeByKind(std::int32_t kind, std::int32_t number, CTrainSrcModel* start = nullptr);
    CTrainSrcModel* FindContainerNode(std::int32_t number);
    CTrainSrcModel* FindHeadmarkNode(std::int32_t number);
    CTrainSrcModel* FindLightNode(std::int32_t number);
    CTrainSrcOption* FindOptionNode(std::int32_t setId, std::uint32_t variant);
    CTrainSrcPanto* FindPantoNode(std::int32_t number);
    CTrainSrcPolygon* FindPolygon(std::uint32_t code);
    CTrainSrcModel* FindSignNode(std::int32_t number);
    CTrainSrcDoor* FindDoorNode(std::int32_t number);
    CTrainSrcOptionSet* FindOptionSet(std::int32_t id);
    // Renames the set, or adds one with this id and name at the end.
    CTrainSrcOptionSet* SetOptionSetName(std::int32_t id, std::u16string_view text);
    // Absolute positions and depths over a sibling list and its subtrees.
    void ComputeNodePositions(CTrainSrcModel* first);
    // The first and last truck of a depth-first walk from `start`.
    void FindEndTrucks(CTrainSrcModel* start);

    // The node lists. Each list is a head pointer (link tree).
    CTrainSrcModel* GetNodeTree() const { return static_cast<CTrainSrcModel*>(nodeTree); }
    CTrainSrcModel* GetTruckList(int k) const { return static_cast<CTrainSrcModel*>(truckLists[k]); }
    static CTrainSrcModel* First(CLinkTree* head) { return static_cast<CTrainSrcModel*>(head); }

    static constexpr int kBodyTextureId = 100;

    // [SECTION] Fields
    static constexpr int kSoundSlots = 16;
    static constexpr int kMaxPictureSide = 8192;
    // Pixel bytes the model pictures of all car parts together (pictures A
    // and B and the pictures of textures A and B) may hold. A real car
    // keeps one texture of at most 2048 on a side and the small picture B,
    // each twice (picture and texture): some 34 MiB. 4 GiB holds well over
    // a hundred such cars at once, or several hundred of 1024, while a
    // damaged package that makes picture after picture of 8192 stops there.
    static constexpr std::uint64_t kDefaultPictureBudget = std::uint64_t(4) << 30;
    static void SetPictureBudget(std::uint64_t bytes);
    static std::uint64_t GetPictureBudget();
    // What all car parts hold now, and what this part holds of it.
    static std::uint64_t GetPictureBytesHeld();
    std::uint64_t GetOwnPictureBytes() const { return m_pictureBytes; }
    // Brings the account up to the pictures the part holds now (after they
    // were set or dropped from outside BuildModel).
    void ChargePictures();

    // Run-time models (BuildModel): sound slots by tag (0x1201 to 0x120B,
    // 0x1210, 0x1211, 0x1220, 0x1221, then 0x1222 and 0x1223 together) with
    // the keys they were added under; the pictures image sections are drawn
    // into; the pictures of textures A and B (the render layer uploads them).
    bool modelBuilt = false;
    std::int32_t sounds[kSoundSlots] = {};
    std::int32_t soundKeys[kSoundSlots] = {};
    float value12F0[2] = {0.0f, 0.0f};
    std::unique_ptr<CGPicture> pictureA, pictureB;
    std::unique_ptr<CGPicture> textureA, textureB;

    std::int32_t inUseCount = 0; // cars built from this template
    std::uint32_t key = 0;       // type id x 0x10000 + train id
    std::uint32_t typeId = 0;
    std::uint32_t trainId = 0;
    std::uint32_t carType = 0;
    CLocalText name;
    CLocalText names[3]; // names 2 to 4
    CLocalText typeName;
    float frontCoupler = 0.0f; // mm along the car
    float rearCoupler = 0.0f;
    float maxSpeed = 0.0f; // km/h
    float value1022 = 0.0f;
    std::uint32_t flag1022 = 0;
    float value1018 = 0.0f;
    std::uint32_t flags1025 = 0;
    std::int32_t lodCount = 0;
    std::vector<TrainBeamLight> beamLights;
    std::unique_ptr<platform::Bitmap> image1500;
    std::unique_ptr<platform::Bitmap> image1601;
    std::unique_ptr<platform::Bitmap> image1412;
    // The car turned round, when the part brings its own picture of it (no
    // record of the train data carries one yet).
    std::unique_ptr<platform::Bitmap> reversedThumbnail;
    // The 200 x 58 pictures of the car in lists and formations: image
    // 0x1412, and the reversed picture; null when the part has none.
    platform::Bitmap* GetThumbnail() const { return image1412.get(); }
    platform::Bitmap* GetReversedThumbnail() const { return reversedThumbnail.get(); }
    // The panels' GPU copies of the two thumbnails, made on first use by the
    // layer that draws them and let go with the part (the deleter frees the
    // texture).
    std::shared_ptr<void> thumbnailTextures[2];
    // Textures of images 0x1500 and 0x1601 (id kBodyTextureId).
    TrainTexturePtr texture1500{nullptr, nullptr};
    TrainTexturePtr texture1601{nullptr, nullptr};

    CLinkTree* polygonList = nullptr;      // CTrainSrcPolygon
    CLinkTree* modelPolygonList = nullptr; // filled by the model builder
    CLinkTree* nodeTree = nullptr;         // bodies with their trucks and tires
    CLinkTree* pantoList = nullptr;
    CLinkTree* lightList = nullptr;
    CLinkTree* doorList = nullptr;
    CLinkTree* optionList = nullptr;
    CLinkTree* cameraList = nullptr;
    CLinkTree* emitterList = nullptr;
    CLinkTree* containerList = nullptr;
    CLinkTree* signList = nullptr;
    CLinkTree* headmarkList = nullptr;
    CLinkTree* lodList = nullptr;
    CLinkTree* truckLists[2] = {nullptr, nullptr};
    CLinkTree* optionSets = nullptr; // CTrainSrcOptionSet
    std::int32_t optionSetCount = 0;
    CTrainSrcModel* firstTruck = nullptr;
    CTrainSrcModel* lastTruck = nullptr;
    float frontOverhang = 0.0f;
    float rearOverhang = 0.0f;

    std::int32_t containerCount = 0;
    std::int32_t doorCount = 0;
    std::int32_t doorLightCount = 0;
    std::int32_t headlightCount = 0;
    std::int32_t taillightCount = 0;
    std::int32_t shuntingLightCount = 0;
    std::int32_t egLightCount = 0;
    std::int32_t headmarkCount = 0;
    std::int32_t cameraCount = 0;
    std::int32_t pantoCount = 0;
    std::int32_t emitterCount = 0;
    std::int32_t serviceDoorCount = 0;
    std::int32_t passengerDoorCount = 0;
    TrainBodyConstant bodyConstants[kMaxBodyConstants];
    std::int32_t bodyConstantCount = 0;

private:
    std::uint64_t m_pictureBytes = 0; // this part's share of the account
};

struct TrainKeyPeek {
    std::uint32_t trainId = 0;
    std::uint32_t typeId = 0;
    bool found = false; // both ids non-zero
};
// The two ids of a train data blob, read without building anything. The ids
// must come before the maximum-speed record (0x1016), where the walk stops.
TrainKeyPeek PeekTrainKey(const std::uint8_t* blob, std::size_t size);
