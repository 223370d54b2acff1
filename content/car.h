#pragma once
// CKZRCar: one car of a train, built from its train part, with its model
// nodes (the body tree, the two truck trees and the attachment lists) and
// the walk that places them on the track behind the car in front.
//
// Index
//   [SECTION] Model nodes
//   [SECTION] Car
//   [SECTION] Services
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/link_tree.h"
#include "core/image/line2d_mesh.h"
#include "layout/objects/trains/train_car.h"
#include "layout/parts/train_source.h"

class CKZRCar;
class CScript;
class pyKZRCar;

// [SECTION] Model nodes
enum CarNodeKind : std::int32_t {
    kCarNodeBody = 0,
    kCarNodeTire = 1,
    kCarNodeTruck = 2,
};

class CKZRCarNode : public CLinkTree {
public:
    CKZRCarNode(CKZRCar* owner, const CTrainSrcModel* from);
    // The run-time behaviour belongs to the simulation; nothing here.
    virtual void UpdateState() {}
    virtual void UpdateNode() {}
    virtual void DrawNode() {}

    CKZRCarNode* NextNode() { return static_cast<CKZRCarNode*>(GetNext()); }
    CKZRCarNode* FirstChildNode() { return static_cast<CKZRCarNode*>(GetFirstChild()); }
    CKZRCarNode* LastChildNode();
    int CountChildren();

    CKZRCar* car = nullptr;
    std::int32_t nodeId = 0;
    std::int32_t kind = 0;
    double position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};          // degrees about x, y, z
    const CTrainSrcModel* source = nullptr; // nodes of the body and truck trees
    std::uint8_t placed = 0;
};

// A node of an attachment list: its source is the list's source node.
class CKZRCarListNode : public CKZRCarNode {
public:
    CKZRCarListNode(CKZRCar* owner, const CTrainSrcModel* from) : CKZRCarNode(owner, nullptr), listSource(from)
    {
        nodeId = from->number;
        kind = from->kind;
    }
    const CTrainSrcModel* listSource;
};
class CKZRCarLight : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
};
class CKZRCarPanto : public CKZRCarListNode {
public:
    CKZRCarPanto(CKZRCar* owner, const CTrainSrcPanto* from)
        : CKZRCarListNode(owner, from), raised(from->IsRaised() ? 1 : 0)
    {
    }
    std::uint8_t raised;
    std::uint8_t spare = 0;
};
class CKZRCarDoor : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
    std::uint8_t doorByte = 0;
    std::int32_t doorState = 0;
};
class CKZRCarHeadmark : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
};
class CKZRCarOption : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
};
class CKZRCarSign : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
};
class CKZRCarLod : public CKZRCarListNode {
public:
    CKZRCarLod(CKZRCar* owner, const CTrainSrcModel* from) : CKZRCarListNode(owner, from), levelId(from->number) {}
    std::int32_t levelId;
    std::int64_t runtime[3] = {0, 0, 0};
};
// The emitter object of a car's emitter node comes with the emitter class;
// until it exists the node has none, as when the emitter part is missing.
class CKZRCarEmitter : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
};

// [SECTION] Car
struct CarLightParam {
    float colour[4] = {0, 0, 0, 0}; // RGBA
    float intensity = 0.0f;
};
struct CarObjectLink {
    std::int32_t objectId = 0; // 0 = none
    double offset[3] = {0, 0, 0};
    float angle = 0.0f; // degrees
};
// One container place in use: the number of the part's container node it
// sits on, the key of the model placed there, and a value kept with it. The
// older layout records copy slots as these 104 bytes.
struct CarContainerSlot {
    std::int32_t nodeNumber = 0;
    char16_t name[48] = {};
    std::int32_t reserved = 0;
};
static_assert(sizeof(CarContainerSlot) == 104, "CarContainerSlot is the older records' slot layout");

class CKZRCar : public CTrainCar {
public:
    static constexpr int kOptionSets = 16;
    static constexpr int kSwitches = 9;
    static constexpr int kHeadmarks = 8;
    static constexpr int kOutlineLines = 64;
    static constexpr int kLightParams = 8;
    static constexpr int kObjectLinks = 4;
    static constexpr int kContainerSlots = 16;
    static constexpr int kUndoPantographs = 8;
    // The node lists, in their order.
    enum NodeList {
        kBodyTree,
        kLights,
        kPantos,
        kDoors,
        kHeadmarkList,
        kOptions,
        kSigns,
        kLods,
        kEmitters,
        kFirstTruckTree,
        kSecondTruckTree,
        kListCount
    };

    CKZRCar();
    ~CKZRCar() override;

    void BuildFromPart(CKZRSYSTrain* owner, std::int32_t newId, CKZRTrainParts* newPart);
    void CopyFrom(const CKZRCar& from, CKZRSYSTrain* owner, std::int32_t newId);

    // [SECTION] Placement (car_placement.cpp)
    bool PlaceOnTrack(TrackPosition& walk) override;
    bool PlaceNodeTree(TrackPosition& walk, CKZRCarNode* first, int treeKind);
    void GetTruckStart(TrackPosition& out, int truck);
    bool ResolveNode(CKZRCarNode* node);
    void ApplyBodyTransform();
    void FillUnplaced(CKZRCarNode* first);
    void ClearPlaced(CKZRCarNode* first);

    void DrawPlanView(PlanDrawContext& view) override;

    // [SECTION] Records and undo (car_records.cpp)
    HRESULT SaveChunks(CDiskFile& file) override;
    bool LoadChunk(CChunkRecord& record) override;
    HRESULT SaveFormationChunks(CDiskFile& file) override;
    bool LoadFormationChunk(CChunkRecord& record, CDiskFile& file) override;
    bool LoadLegacyTrnRecords(CLegacyCursor& cursor) override;
    bool IsReversed() const override { return reversed != 0; }
    void SetReversed(bool turned) override { reversed = turned ? 1 : 0; }
    std::string GetCustomName() const override { return nameUtf8; }
    int LoadLegacyLayoutRecords(CDiskFile& file) override;
    void PushUndoAll() override;
    bool ApplyUndo(const UndoRecord& record) override;
    void PushUndoDisp();
    void PushUndoLight();
    void PushUndoOption();
    void PushUndoPantograph();
    void PushUndoLightParam();
    void PushUndoObjLink();
    void PushUndoOnRail();
    void PushUndoName();
    void SetName(const std::u16string& text);
    // Every pantograph node with the id.
    void SetPantograph(std::int32_t nodeId, std::uint8_t raised);

    CKZRCarNode* GetList(NodeList list) const { return static_cast<CKZRCarNode*>(lists[list]); }

    // [SECTION] Container slots (car_containers.cpp)
    int GetContainerSlotCount() const { return containerSlotCount; }
    // The new slot's index, or -1 when all 16 are in use. The key is cut to
    // 47 units.
    int AddContainerSlot(std::int32_t nodeNumber, const char16_t* key);
    void RemoveContainerSlot(int index);
    // Exchanges the models of two slots; their places stay.
    void SwapSlotContainers(int a, int b);
    // The first slot whose place holds (x along the car, y height); -1 for none.
    int HitTestContainerSlot(float x, float y);
    // The number of the free place of `type` nearest to the point, when the
    // point lies along it; -1 otherwise.
    std::int32_t FindFreeContainerNode(float x, float y, std::int32_t type);
    void MarkUsedContainers() override;

    // [SECTION] Script
    CScript* GetScript() const override { return script; }
    // The car's script, made on first use with the next script id of the
    // document; null for a car without a train or while scripts are not
    // available.
    CScript* GetOrCreateScript();
    HRESULT BindLoadedScript() override;

    CScript* script = nullptr;         // owned, through the script services
    std::int32_t loadedScriptId = 0;   // read from a layout file; 0 = none
    std::uint8_t scriptBound = 0;      // the loaded script was found and bound
    std::shared_ptr<pyKZRCar> wrapper; // the car as scripts see it

    std::u16string name;
    std::string nameUtf8;
    std::int32_t textureId = 0;
    char16_t textureName[64] = {};
    std::uint8_t reserved = 0;
    std::uint8_t reversed = 0;
    std::uint8_t optionDisplay[kOptionSets] = {};
    // Head light, tail light, room light, shunting indicator light, EG
    // light, smoke, destination sign / train mark light, LED sign, cab room
    // light.
    std::uint8_t initialSwitches[kSwitches] = {0, 0, 1, 0, 0, 1, 1, 1, 0};
    std::uint8_t headmarkDisplay[kHeadmarks] = {};
    std::uint8_t textureColourKey = 1;
    std::int32_t containerSlotCount = 0;
    CarContainerSlot containerSlots[kContainerSlots];
    CarObjectLink objectLinks[kObjectLinks];
    CarLightParam lightParams[kLightParams];
    CLinkTree* lists[kListCount] = {};
    TrackPosition treeStartPosition;
    TrackPosition exitPosition;
    TrackPosition sparePosition;
    std::uint8_t firstTireRecorded = 0;
    float truckTireOffsets[4] = {0, 0, 0, 0}; // first truck first, second first, first last, second last
    TrackPosition walkPosition;
    std::uint8_t firstLeafPending = 0;
    float previousLeafPosition = 0.0f;
    float leafRotation[3] = {0, 0, 0};
    std::unique_ptr<CLine2DMesh> planOutline;

private:
    void BuildLists();
    void BuildTree(CLinkTree** head, CTrainSrcModel* first);
    void StoreTruckTireOffsets(CTrainSrcModel* truck, int index);
};

// [SECTION] Services
// Installs the car maker the train object uses.
void InstallCarServices();
