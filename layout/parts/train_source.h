#pragma once
// The source nodes of a train part: one node per body, truck, tire,
// pantograph, light, door, sign, headmark, option, camera, emitter,
// container place and level of detail, the model slots that hold the
// meshes (CTrainSrcPolygon) and the option sets. The train data reader
// (train_parts.cpp) makes them; cars build their own nodes from them and
// keep pointers into them. Read-only once the part is read, apart from the
// models the render layer attaches to the model slots.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/base/link_tree.h"
#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/text/local_text.h"

// A mesh made by the render layer from a model slot's data. The render
// layer installs the maker (SetTrainModelMaker); without one, slots stay
// empty and draw nothing.
class CTrainModel {
public:
    virtual ~CTrainModel() = default;
    virtual void Draw() = 0;
    virtual void ReleaseBuffers() = 0;
};
using TrainModelMaker = std::unique_ptr<CTrainModel> (*)(RenderDeviceHandle device, const std::uint8_t* data,
                                                         std::size_t length);
void SetTrainModelMaker(TrainModelMaker maker);
// A model made by the installed maker; null without one or for data it
// refused.
std::unique_ptr<CTrainModel> MakeTrainModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length);

// Codes of the model slots: base + the node's number.
enum TrainPolygonCode : std::uint32_t {
    kPolygonBody = 0x1000,
    kPolygonLight = 0x2000,
    kPolygonTruck = 0x3000,
    kPolygonTire = 0x4000,
    kPolygonPanto = 0x5000,
    kPolygonPantoSecond = 0x5100,
    kPolygonOption = 0x6000,
    kPolygonSign = 0x7000,
    kPolygonHeadmark = 0x8000,
    kPolygonLod = 0xA000,
};

// Number of a truck node: this base + the truck's number in its record.
constexpr std::int32_t kTruckNodeNumberBase = 0x3100;

enum TrainNodeKind : std::int32_t {
    kTrainNodeTire = 1,
    kTrainNodeTruck = 2,
    kTrainNodeBody = 3,
    kTrainNodeLight = 4,
    kTrainNodePanto = 5,
    kTrainNodeSign = 6,
    kTrainNodeLod = 7,
    kTrainNodeDoor = 8,
    kTrainNodeCamera = 9,
    kTrainNodeEmitter = 10,
    kTrainNodeContainer = 11,
    kTrainNodeOption = 12,
    kTrainNodeHeadmark = 13,
};

// A model slot.
class CTrainSrcPolygon : public CLinkTree {
public:
    HRESULT SetCode(std::uint32_t newCode)
    {
        code = newCode;
        return S_OK;
    }
    void CreateModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length);
    void CreateAltModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length);
    // The alternate model when asked for and present, else the main model.
    void Draw(bool useAlternate);
    void ReleaseModelBuffers();

    std::uint32_t code = 0;
    std::uint32_t value = 0;
    float floatValue = 0.0f; // radius of a tire slot
    std::unique_ptr<CTrainModel> model;
    std::unique_ptr<CTrainModel> altModel;
};

class CTrainSrcOptionSet : public CLinkTree {
public:
    std::int32_t id = 0;
    std::uint8_t marked = 0;
    CLocalText name;
};

// The base of the node families. `value` is read as a 32-bit number or as a
// float, as the family says.
class CTrainSrcModel : public CLinkTree {
public:
    CTrainSrcModel(std::int32_t nodeKind, std::int32_t nodeNumber) : number(nodeNumber), kind(nodeKind) {}

    float GetValueFloat() const
    {
        float f;
        std::memcpy(&f, &value, 4);
        return f;
    }
    void SetValueFloat(float f) { std::memcpy(&value, &f, 4); }
    CTrainSrcModel* NextNode() { return static_cast<CTrainSrcModel*>(GetNext()); }
    CTrainSrcModel* FirstChildNode() { return static_cast<CTrainSrcModel*>(GetFirstChild()); }
    CTrainSrcModel* ParentNode() { return static_cast<CTrainSrcModel*>(GetParent()); }

    std::int32_t number = 0;
    std::int32_t kind = 0;
    float local[3] = {0, 0, 0};
    float absolute[3] = {0, 0, 0};
    std::int32_t depth = 0;
    CLocalText name;
    CTrainSrcPolygon* polygon = nullptr; // not owned
    std::uint32_t value = 0;
};

class CTrainSrcTire : public CTrainSrcModel {
public:
    explicit CTrainSrcTire(std::int32_t n) : CTrainSrcModel(kTrainNodeTire, n) {}
};
class CTrainSrcTruck : public CTrainSrcModel {
public:
    explicit CTrainSrcTruck(std::int32_t n) : CTrainSrcModel(kTrainNodeTruck, n) {}
};
class CTrainSrcBody : public CTrainSrcModel {
public:
    explicit CTrainSrcBody(std::int32_t n) : CTrainSrcModel(kTrainNodeBody, n) {}
};
class CTrainSrcLight : public CTrainSrcModel {
public:
    explicit CTrainSrcLight(std::int32_t n) : CTrainSrcModel(kTrainNodeLight, n) {}
    std::uint32_t secondValue = 0;
};
class CTrainSrcPanto : public CTrainSrcModel {
public:
    explicit CTrainSrcPanto(std::int32_t n) : CTrainSrcModel(kTrainNodePanto, n) { value = 1; }
    bool IsRaised() const { return (value & 0xFF) != 0; }
    CTrainSrcPolygon* secondPolygon = nullptr; // not owned
};
class CTrainSrcSign : public CTrainSrcModel {
public:
    explicit CTrainSrcSign(std::int32_t n) : CTrainSrcModel(kTrainNodeSign, n) {}
};
class CTrainSrcLod : public CTrainSrcModel {
public:
    explicit CTrainSrcLod(std::int32_t n) : CTrainSrcModel(kTrainNodeLod, n) {}
};
class CTrainSrcDoor : public CTrainSrcModel {
public:
    static constexpr int kMaxModels = 12;
    explicit CTrainSrcDoor(std::int32_t n) : CTrainSrcModel(kTrainNodeDoor, n) {}
    std::int32_t doorIndex = 0;
    std::uint8_t direction = 0;
    std::uint8_t passenger = 0;
    std::int32_t mode = 0;
    std::uint32_t recordType = 0;
    std::int32_t valueA = 0;
    std::uint32_t valueB = 0;
    float floatA = 0.0f, floatB = 0.0f, floatC = 0.0f, floatD = 0.0f;
    float z = 0.0f;                   // stored negated
    float time1 = 0.0f, time2 = 0.0f; // seconds
    std::unique_ptr<CTrainModel> models[kMaxModels];
};
class CTrainSrcCamera : public CTrainSrcModel {
public:
    explicit CTrainSrcCamera(std::int32_t n) : CTrainSrcModel(kTrainNodeCamera, n) { SetValueFloat(-1.0f); }
};
class CTrainSrcEmitter : public CTrainSrcModel {
public:
    explicit CTrainSrcEmitter(std::int32_t n) : CTrainSrcModel(kTrainNodeEmitter, n) {}
};
class CTrainSrcContainer : public CTrainSrcModel {
public:
    explicit CTrainSrcContainer(std::int32_t n) : CTrainSrcModel(kTrainNodeContainer, n) {}
};
class CTrainSrcOption : public CTrainSrcModel {
public:
    explicit CTrainSrcOption(std::int32_t setId) : CTrainSrcModel(kTrainNodeOption, setId) {}
    float direction = 0.0f;
};
class CTrainSrcHeadmark : public CTrainSrcModel {
public:
    explicit CTrainSrcHeadmark(std::int32_t n) : CTrainSrcModel(kTrainNodeHeadmark, n) { value = 21; }
    CLocalText secondName;
};
