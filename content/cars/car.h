#pragma once
// CKZRCar: one car of a train, built from its train part, with its model
// nodes (the body tree, the two truck trees and the attachment lists) and
// the walk that places them on the track behind the car in front.
//
// Index
//   [SECTION] Model nodes
//   [SECTION] Car
//   [SECTION] Services
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "content/cars/car_run_state.h"
#include "core/base/link_tree.h"
#include "core/image/line2d_mesh.h"
#include "layout/objects/trains/train_car.h"
#include "layout/parts/train_source.h"
#include "platform/windows/win_types.h"

class CKZRCar;
class CKZRSYSEmitter;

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
    // The node's place in its list (0 first); a run's record keeps the
    // state of doors and pantographs by it.
    std::int32_t place = 0;
};
class CKZRCarLight : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
    // 0 head light, 1 tail light, 2 shunting indicator, 10 and 11 door
    // indicators of side 0 and 1, 20 EG indicator.
    std::int32_t LightKind() const { return static_cast<std::int32_t>(listSource->value); }
    // The model end the light sits at: -1 or +1. Head and tail lights carry
    // it in their record's value (0 or below: end -1).
    std::int32_t LightEnd() const;
};
class CKZRCarPanto : public CKZRCarListNode {
public:
    CKZRCarPanto(CKZRCar* owner, const CTrainSrcPanto* from)
        : CKZRCarListNode(owner, from), raised(from->IsRaised() ? 1 : 0)
    {
    }
    // Whether it is raised in the run the record is of; as saved when the
    // record keeps no flag for it (outside a run).
    bool RaisedIn(const CarRunState& run) const
    {
        const auto i = static_cast<std::size_t>(place);
        return i < run.pantographsRaised.size() ? run.pantographsRaised[i] != 0 : raised != 0;
    }
    std::uint8_t raised; // the saved setting a run starts from
    std::uint8_t spare = 0;
};
class CKZRCarDoor : public CKZRCarListNode {
public:
    using CKZRCarListNode::CKZRCarListNode;
    // [SECTION] Door (car_doors.cpp); the run keeps its state (CCarRun)
    // The door's state in the run the record is of: closed when the record
    // keeps none for it (outside a run).
    const CarDoorRunState& StateIn(const CarRunState& run) const;
    // The state to change; null when the record keeps none for the door
    // (outside a run, where a change would leave nothing).
    CarDoorRunState* FindStateIn(CarRunState& run) const
    {
        const auto i = static_cast<std::size_t>(place);
        return i < run.doors.size() ? &run.doors[i] : nullptr;
    }
    // The door's or leaf's model offset in the car's frame, in the state
    // given: translation (x, y, z) and the turn about the vertical axis
    // (degrees) about the point `pivot`.
    struct LeafTransform {
        Vec3d translation;
        Vec3d pivot;
        double turnDegrees = 0.0;
    };
    LeafTransform GetLeafTransform(const CarDoorRunState& state, int leaf) const;
    int LeafCount() const { return definition.HasLeaves() ? 2 : 1; }
    bool LeafPresent(int leaf) const { return definition.HasLeaves() ? definition.leaves[leaf].present : leaf == 0; }

    std::uint8_t doorByte = 0; // the saved byte of the door's record
    CarDoorDefinition definition;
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
// A wheel frame's pose blended toward the next frame's, as the car keeps it:
// an opaque handle the car never looks inside, made and drawn by the car
// drawing (CarModelServices) and freed by whoever made it. Null is "none".
using CarWheelBlendPtr = std::shared_ptr<void>;

class CKZRCarLod : public CKZRCarListNode {
public:
    CKZRCarLod(CKZRCar* owner, const CTrainSrcModel* from) : CKZRCarListNode(owner, from), levelId(from->number) {}
    std::int32_t levelId;
    std::int64_t runtime[3] = {0, 0, 0};
    // The wheel pose blended toward the next frame's, made at the run's
    // start.
    CarWheelBlendPtr blend;
};
// The emitter object of a car's emitter node comes with the emitter class;
// until it exists the node has none, as when the emitter part is missing.
class CKZRCarEmitter : public CKZRCarListNode {
public:
    CKZRCarEmitter(CKZRCar* owner, const CTrainSrcModel* from);
    ~CKZRCarEmitter() override;
    // The node's own emitter, made from structure part 55006 when the
    // library has it; none otherwise.
    void Init();
    std::unique_ptr<CKZRSYSEmitter> emitter;
};

// [SECTION] Car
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
    static constexpr int kLightParams = CarRunState::kLightParams;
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

    // [SECTION] Settings and edit commands (car_edit.cpp)
    // The switches the car starts a run with (stored as given).
    std::uint8_t GetInitHeadlight() const { return initialSwitches[0]; }
    std::uint8_t GetInitTaillight() const { return initialSwitches[1]; }
    std::uint8_t GetInitRoomlight() const { return initialSwitches[2]; }
    std::uint8_t GetInitSCIndicator() const { return initialSwitches[3]; }
    std::uint8_t GetInitEGIndicator() const { return initialSwitches[4]; }
    std::uint8_t GetInitSmoke() const { return initialSwitches[5]; }
    std::uint8_t GetInitRollsignLight() const { return initialSwitches[6]; }
    std::uint8_t GetInitLEDLight() const { return initialSwitches[7]; }
    std::uint8_t GetInitCabLight() const { return initialSwitches[8]; }
    void SetInitHeadlight(std::uint8_t value) { initialSwitches[0] = value; }
    void SetInitTaillight(std::uint8_t value) { initialSwitches[1] = value; }
    void SetInitRoomlight(std::uint8_t value) { initialSwitches[2] = value; }
    void SetInitSCIndicator(std::uint8_t value) { initialSwitches[3] = value; }
    void SetInitEGIndicator(std::uint8_t value) { initialSwitches[4] = value; }
    void SetInitSmoke(std::uint8_t value) { initialSwitches[5] = value; }
    void SetInitRollsignLight(std::uint8_t value) { initialSwitches[6] = value; }
    void SetInitLEDLight(std::uint8_t value) { initialSwitches[7] = value; }
    void SetInitCabLight(std::uint8_t value) { initialSwitches[8] = value; }
    // Option sets 1 to 16; other ids read 0 and store nothing.
    std::uint8_t GetInitOptionDisp(std::int32_t setId) const;
    void SetInitOptionDisp(std::int32_t setId, std::uint8_t value);
    // Head marks 0 to 7; an index outside is taken as the nearest.
    std::uint8_t GetInitHeadmarkDisp(std::int32_t index) const;
    void SetInitHeadmarkDisp(std::int32_t index, std::uint8_t value);
    void SetNameUtf8(const std::string& text);

    // The panel's edits: each one undo group of the car's document with the
    // snapshot of what it changes. An index outside its list, or a value
    // that is not a number, opens no group and changes nothing.
    void EditHeadlight(bool on);
    void EditTaillight(bool on);
    void EditRoomLight(bool on);
    void EditShuntingLight(bool on);
    void EditEGLight(bool on);
    void EditRollsignLight(bool on);
    void EditLEDSign(bool on);
    void EditCabLight(bool on);
    void EditSmoke(bool on);
    void EditHeadmark(std::int32_t index, bool on);
    void EditColorKey(bool on);
    void EditPantograph(std::int32_t number, bool raised);
    void EditOption(std::int32_t setId, bool shown);
    // A drag over a light's colour or intensity is one gesture: its first
    // change opens the group with the snapshot, the later ones pass
    // withUndo false and only set the value.
    void EditLightColor(std::int32_t index, const float rgb[3], bool withUndo = true);
    void EditLightIntensity(std::int32_t index, float intensity, bool withUndo = true);
    void EditResetLightParams();
    void EditCustomName(const std::string& utf8);
    void EditObjectLink(std::int32_t index, const CarObjectLink& link);
    // Saves the part's built-in body texture as PNG or BMP through the save
    // dialog: S_OK when written, E_FAIL without a texture, when cancelled or
    // when the file could not be written.
    HRESULT ExportTexture(platform::HWND owner);
    // Writes the built-in body texture to `path`: BMP for a ".bmp" name, PNG
    // otherwise (a name without ".png" gets it added). The path written, or
    // empty when nothing was.
    std::u16string WriteBuiltInTexture(const std::u16string& path) const;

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
    // [SECTION] Run time (car_run.cpp)
    // The wheel frames' blends (with the train's device) for the train's
    // gauge factor: dropped, then made again by the car drawing when it is
    // installed.
    void BuildWheelBlends(float gaugeFactor);
    // The run's hooks: the simulation's steps of the car (SetCarRunSteps)
    // with the car's record in the run.
    void RunStart() override;
    void RunRelease() override;
    void RunDistance(double signedDistance) override;
    void RunSpeed(double factor, int flag) override;
    void RunFrame() override;
    bool ToggleReverseDisplay();
    bool IsReverseDisp() const { return reversed != 0; }
    // -1 when the car runs the right way round, +1 when reversed.
    int HeadEnd() const { return reversed ? 1 : -1; }
    int TailEnd() const { return -HeadEnd(); }
    // Pantograph n (its place in the list) in the run the record is of:
    // raised or lowered there (false, nothing kept, when the car has no such
    // pantograph or the record keeps none); read, as saved outside a run and
    // false for a pantograph the car does not have.
    bool SetPantograph(CarRunState& run, int n, bool raised) const;
    bool GetPantograph(const CarRunState& run, int n) const;
    float GetRotateX(const CarRunState& run) const { return run.bodyTilt + run.cantRoll; }
    // The body's heading and pitch (the pitch turned with the car). Read by
    // every car's frame step: defined below the class, inline.
    float GetRotateY() const;
    float GetRotateZ() const;
    // The world position of the first body node.
    Vec3d GetCarPosition() const;

    // Which light nodes and option groups the switches of the car's record
    // show (the car drawing draws those).
    bool IsLightNodeShown(const CarRunState& run, const CKZRCarLight& light) const;
    // Option groups 30..34: the head and tail light groups of each end and
    // the shunting indicator group.
    bool IsLightGroupShown(const CarRunState& run, int category) const;

    // [SECTION] Doors (car_doors.cpp)
    std::int32_t GetDoorMode(std::int32_t number) const;
    std::int32_t GetDoorSide(std::int32_t number) const;
    // The state of the door with the number in the run the record is of;
    // -1 when the car has no such door.
    std::int32_t GetDoorStatus(const CarRunState& run, std::int32_t number) const;
    std::int32_t GetDoorType(std::int32_t number) const;
    CKZRCarDoor* FindDoor(std::int32_t number) const;

    // [SECTION] Script
    CObjectScript* GetScript() const override { return script; }
    // The car's script, made on first use with the next script id of the
    // document; null for a car without a train or while scripts are not
    // available.
    CObjectScript* GetOrCreateScript();
    HRESULT BindLoadedScript() override;

    CObjectScript* script = nullptr; // owned, through the script services
    std::int32_t loadedScriptId = 0; // read from a layout file; 0 = none
    std::uint8_t scriptBound = 0;    // the loaded script was found and bound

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

inline Vec3d CKZRCar::GetCarPosition() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    return body ? Vec3d{body->position[0], body->position[1], body->position[2]} : Vec3d{};
}

inline float CKZRCar::GetRotateY() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    return body ? body->rotation[1] : 0.0f;
}

inline float CKZRCar::GetRotateZ() const
{
    const CKZRCarNode* body = GetList(kBodyTree);
    const float pitch = body ? body->rotation[2] : 0.0f;
    return reversed ? -pitch : pitch;
}

// What the car drawing makes of a car for a run: the wheel frames' blends
// (CKZRCarLod::blend) at the run's start, on the train's device, for the
// train's gauge factor (1 for the wider gauge; another takes the frames'
// alternate models). The car drawing installs it; without it a run's cars
// have no blends and their wheel frames are not drawn, as on a run without
// a device.
struct CarModelServices {
    void (*buildWheelBlends)(CKZRCar& car, float gaugeFactor) = nullptr;
};
void SetCarModelServices(const CarModelServices& services);

// How a car runs: the simulation installs the steps of a run (the car's
// start and end, the distance its train moved, the train's speed factor and
// the frame update), which keep the car's record in the run. Without them
// the car's run hooks do nothing.
struct CarRunSteps {
    void (*start)(CKZRCar& car) = nullptr;
    void (*release)(CKZRCar& car) = nullptr;
    void (*distance)(CKZRCar& car, double signedDistance) = nullptr;
    void (*speed)(CKZRCar& car, double factor) = nullptr;
    void (*frame)(CKZRCar& car) = nullptr;
};
void SetCarRunSteps(const CarRunSteps& steps);
