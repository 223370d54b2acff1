// Cars: building a car's nodes from its train part, copying a car, its plan
// drawing, and the car maker the train object uses.
#include "content/cars/car.h"

#include <algorithm>
#include <cmath>

#include "core/base/app_log.h"
#include "core/image/plan_line_batch.h"
#include "core/math/geometry.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"

// [SECTION] Model nodes

CKZRCarNode::CKZRCarNode(CKZRCar* owner, const CTrainSrcModel* from) : car(owner), source(from)
{
    // Attachment list nodes pass null here and fill in number and kind from their listSource, so
    // source stays null for them and is set only in the body and truck trees.
    if (from) {
        nodeId = from->number;
        // Only the part's body kind is renumbered, to 0. Other kinds pass through unchanged, so
        // the part's numbers for them must agree with CarNodeKind.
        kind = from->kind == kTrainNodeBody ? kCarNodeBody : from->kind;
    }
}

CKZRCarNode* CKZRCarNode::LastChildNode()
{
    CKZRCarNode* child = FirstChildNode();
    return child ? static_cast<CKZRCarNode*>(child->GetLast()) : nullptr;
}

int CKZRCarNode::CountChildren()
{
    return CLinkTree::CountChain(GetFirstChild());
}

namespace {
constexpr std::uint32_t kCarEmitterPart = 55006;
// Each car emitter is created with this same id, so the id can't tell two emitters apart.
constexpr std::uint32_t kCarEmitterObjectId = 100;
} // namespace

CKZRCarEmitter::CKZRCarEmitter(CKZRCar* owner, const CTrainSrcModel* from) : CKZRCarListNode(owner, from)
{
}

CKZRCarEmitter::~CKZRCarEmitter() = default;

// Makes the emitter object afresh. The old one is dropped first, so a missing emitter part leaves
// the node with none. The car's train must already be set, because device and document come from
// it. The preset number is unsigned in the part and is capped at 0x7FFFFFFF before the cast:
// 0x80000000 becomes 0x7FFFFFFF instead of a negative preset.
void CKZRCarEmitter::Init()
{
    emitter.reset();
    CKZRParts* emitterPart = PartsCatalog().GetPartsLibrary().Find(kCarEmitterPart);
    if (!emitterPart)
        return;
    CKZRSYSTrain* owner = car ? car->train : nullptr;
    emitter = std::make_unique<CKZRSYSEmitter>();
    emitter->InitFromPart(kCarEmitterObjectId, emitterPart, owner ? owner->device : nullptr);
    emitter->SetDocument(owner ? owner->document : nullptr);
    // The car part names the preset of each of its emitters.
    if (listSource)
        emitter->ApplyCarPreset(static_cast<int>(std::min<std::uint32_t>(listSource->value, 0x7FFFFFFF)));
}

// [SECTION] Car

CKZRCar::CKZRCar() = default;

CKZRCar::~CKZRCar()
{
    // The script goes first, while the part and the nodes of the car still exist.
    if (script)
        ObjectScriptServices().DeleteScript(script);
    script = nullptr;
    // Gives back the use counted in BuildFromPart or CopyFrom; each of them adds exactly one per
    // car that has a part.
    if (part)
        --part->inUseCount;
    // The car owns its node chains through raw pointers. This list names all eleven by hand, so a
    // new NodeList value must be added here too or its nodes leak.
    for (int list : {kEmitters, kLods, kSigns, kPantos, kOptions, kLights, kHeadmarkList, kDoors, kSecondTruckTree,
                     kFirstTruckTree, kBodyTree}) {
        CLinkTree::DeleteChain(lists[list]);
        lists[list] = nullptr;
    }
    part = nullptr;
}

CObjectScript* CKZRCar::GetOrCreateScript()
{
    if (script || !train)
        return script;
    // The id is taken only once a script is really about to be made, so repeated calls for a car
    // that has one use up no ids.
    const std::int32_t scriptId = train->document ? train->document->TakeNextScriptId() : 0;
    script = ObjectScriptServices().CreateCarScript(train->document, scriptId, *this);
    return script;
}

// Second step of loading a script: the layout file gives only loadedScriptId, and this turns it
// into a pointer through the script services. An id that isn't found still returns S_OK and leaves
// script null and scriptBound as it was.
HRESULT CKZRCar::BindLoadedScript()
{
    if (loadedScriptId == 0 || script)
        return S_OK;
    script = ObjectScriptServices().FindLoadedScript(train ? train->document : nullptr, loadedScriptId);
    if (script) {
        scriptBound = 1;
        ObjectScriptServices().SetCar(*script, *this);
        ObjectScriptServices().ConvertLegacyText(*script);
    }
    return S_OK;
}

namespace {

// Mirrors the part's subtree depth first. Children are attached last, which keeps the order of the
// source; CopyPlacement relies on that when it pairs nodes by position.
void BuildChildren(CKZRCar* car, CKZRCarNode* parent, CTrainSrcModel* first)
{
    for (CTrainSrcModel* source = first; source; source = source->NextNode()) {
        auto* node = new CKZRCarNode(car, source);
        node->AttachLastChild(parent);
        BuildChildren(car, node, source->FirstChildNode());
    }
}

} // namespace

// Builds the top level of a tree in source order and hands each node's children to BuildChildren.
// A null first leaves the head untouched, so a part without that tree gives an empty list.
void CKZRCar::BuildTree(CLinkTree** head, CTrainSrcModel* first)
{
    CLinkTree* last = nullptr;
    for (CTrainSrcModel* source = first; source; source = source->NextNode()) {
        auto* node = new CKZRCarNode(this, source);
        if (last)
            node->InsertAfter(last);
        else
            node->InsertTail(head);
        last = node;
        BuildChildren(this, node, source->FirstChildNode());
    }
}

// Records the x positions of a truck's first and last child. Index 0 fills slots 0 and 2, index 1
// fills slots 1 and 3, so the firsts of both trucks come before the lasts. With a single child
// both slots get the same value; with a null truck they keep what they had.
void CKZRCar::StoreTruckTireOffsets(CTrainSrcModel* truck, int index)
{
    if (!truck)
        return;
    // A truck without tires takes its own position for both.
    CTrainSrcModel* first = truck->FirstChildNode();
    auto* last = first ? static_cast<CTrainSrcModel*>(first->GetLast()) : nullptr;
    truckTireOffsets[index] = (first ? first : truck)->absolute[0];
    truckTireOffsets[index + 2] = (last ? last : truck)->absolute[0];
}

// Makes all the nodes of the car from its part. Both part and train must be set before, since the
// emitters read the train. It appends and never clears, so it must run once on a car with empty
// lists; a second run would double the nodes.
void CKZRCar::BuildLists()
{
    BuildTree(&lists[kBodyTree], part->GetNodeTree());
    BuildTree(&lists[kFirstTruckTree], part->GetTruckList(0));
    StoreTruckTireOffsets(part->GetTruckList(0), 0);
    BuildTree(&lists[kSecondTruckTree], part->GetTruckList(1));
    StoreTruckTireOffsets(part->GetTruckList(1), 1);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->lodList); s; s = s->NextNode())
        (new CKZRCarLod(this, s))->InsertTail(&lists[kLods]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->lightList); s; s = s->NextNode())
        (new CKZRCarLight(this, s))->InsertTail(&lists[kLights]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->pantoList); s; s = s->NextNode())
        (new CKZRCarPanto(this, static_cast<CTrainSrcPanto*>(s)))->InsertTail(&lists[kPantos]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->doorList); s; s = s->NextNode())
        (new CKZRCarDoor(this, s))->InsertTail(&lists[kDoors]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->headmarkList); s; s = s->NextNode())
        (new CKZRCarHeadmark(this, s))->InsertTail(&lists[kHeadmarkList]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->signList); s; s = s->NextNode())
        (new CKZRCarSign(this, s))->InsertTail(&lists[kSigns]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->optionList); s; s = s->NextNode())
        (new CKZRCarOption(this, s))->InsertTail(&lists[kOptions]);
    for (CTrainSrcModel* s = CKZRTrainParts::First(part->emitterList); s; s = s->NextNode()) {
        auto* node = new CKZRCarEmitter(this, s);
        node->Init();
        node->InsertTail(&lists[kEmitters]);
    }
    // Numbers the nodes of each attachment list from 0, so three lights get places 0, 1 and 2. The
    // loop and the cast rely on the enum order: kLights to kEmitters hold CKZRCarListNode objects,
    // while the trees on either side hold plain CKZRCarNode objects. A new tree must stay outside
    // this range.
    for (int list = kLights; list <= kEmitters; ++list) {
        std::int32_t place = 0;
        for (CKZRCarNode* n = GetList(static_cast<NodeList>(list)); n; n = n->NextNode())
            static_cast<CKZRCarListNode*>(n)->place = place++;
    }
}

// Expects a new car and a part that isn't null. The owner may be null, in which case the outline
// and the emitters are made without a device.
void CKZRCar::BuildFromPart(CKZRSYSTrain* owner, std::int32_t newId, CKZRTrainParts* newPart)
{
    id = newId;
    part = newPart;
    train = owner;
    ++part->inUseCount;
    planOutline = CreateLine2DMesh(owner ? owner->device : nullptr, kOutlineLines);
    // Option set ids count from 1 and the array from 0: id 1 goes to entry 0 and id 16 to entry
    // 15. Sets with ids outside 1 to 16 are skipped.
    for (auto* set = static_cast<CTrainSrcOptionSet*>(part->optionSets); set;
         set = static_cast<CTrainSrcOptionSet*>(set->GetNext()))
        if (set->id >= 1 && set->id <= kOptionSets)
            optionDisplay[set->id - 1] = set->marked;
    // Each light definition of the part gives its colour and intensity to
    // the next light parameter; a part with more than eight keeps eight.
    std::fill(std::begin(lightParams), std::end(lightParams), CarLightParam{});
    const std::size_t definitions = std::min<std::size_t>(part->beamLights.size(), kLightParams);
    if (part->beamLights.size() > definitions)
        BootLog().Print("car %d: the part defines %zu lights; the car keeps the first %d", id, part->beamLights.size(),
                        kLightParams);
    for (std::size_t i = 0; i < definitions; ++i) {
        const TrainBeamLight& light = part->beamLights[i];
        std::copy(std::begin(light.colour), std::end(light.colour), lightParams[i].colour);
        lightParams[i].intensity = light.values[2];
    }
    BuildLists();
}

namespace {

// Copies the placement of a tree onto a tree of the same shape.
void CopyPlacement(CKZRCarNode* to, CKZRCarNode* from)
{
    // Both trees are walked in step, and the walk ends at the shorter chain, so an empty tree on
    // either side copies nothing.
    for (; to && from; to = to->NextNode(), from = from->NextNode()) {
        std::copy(std::begin(from->position), std::end(from->position), to->position);
        std::copy(std::begin(from->rotation), std::end(from->rotation), to->rotation);
        to->placed = from->placed;
        CopyPlacement(to->FirstChildNode(), from->FirstChildNode());
    }
}

} // namespace

// Expects a newly made car as the target: nothing here releases a part, script or node list it
// might already hold.
void CKZRCar::CopyFrom(const CKZRCar& from, CKZRSYSTrain* owner, std::int32_t newId)
{
    train = owner;
    id = newId;
    part = from.part;
    if (part)
        ++part->inUseCount;
    name = from.name;
    nameUtf8 = from.nameUtf8;
    // The copy gets a script of its own under a new id. loadedScriptId isn't copied and stays 0,
    // so BindLoadedScript leaves the copy alone.
    if (from.script) {
        CObjectDocument* document = owner ? owner->document : nullptr;
        const std::int32_t scriptId = document ? document->TakeNextScriptId() : 0;
        script = ObjectScriptServices().CopyCarScript(*from.script, scriptId, *this);
    }
    scriptBound = from.scriptBound;
    sparePosition = from.sparePosition;
    // The copied position still points at the source's objects; both pointers are cleared and only
    // the other values stay.
    sparePosition.object = nullptr;
    sparePosition.nextObject = nullptr;
    textureId = from.textureId;
    std::copy(std::begin(from.textureName), std::end(from.textureName), textureName);
    reserved = from.reserved;
    reversed = from.reversed;
    // A copy is a new car in the editor: it starts with its cab room light
    // off and its colour key on, as a new car does. (A train split while it
    // runs moves its cars over, switches and all; it copies none.)
    std::copy(from.initialSwitches, from.initialSwitches + kSwitches - 1, initialSwitches);
    // Index 8, the last of the nine switches; the copy above covers only 0 to 7.
    initialSwitches[kSwitches - 1] = 0;
    textureColourKey = 1;
    std::copy(std::begin(from.headmarkDisplay), std::end(from.headmarkDisplay), headmarkDisplay);
    // Together with the placement copied below, this lets DrawPlanView show the copy before it has
    // been placed itself.
    onRail = from.onRail;
    std::copy(std::begin(from.optionDisplay), std::end(from.optionDisplay), optionDisplay);
    containerSlotCount = from.containerSlotCount;
    std::copy(std::begin(from.containerSlots), std::end(from.containerSlots), containerSlots);
    // The parts links name objects of the source's place: a copy starts
    // without any (its links are the zeroed defaults).
    std::copy(std::begin(from.lightParams), std::end(from.lightParams), lightParams);
    std::copy(std::begin(from.tirePositions), std::end(from.tirePositions), tirePositions);
    std::copy(std::begin(from.couplerPositions), std::end(from.couplerPositions), couplerPositions);
    std::copy(std::begin(from.truckTireOffsets), std::end(from.truckTireOffsets), truckTireOffsets);
    if (part) {
        // The nodes are built anew from the shared part, not taken from the source, so each car
        // can delete its own. That also gives trees of equal shape, which CopyPlacement needs.
        BuildLists();
        for (int list : {kBodyTree, kFirstTruckTree, kSecondTruckTree})
            CopyPlacement(GetList(static_cast<NodeList>(list)), from.GetList(static_cast<NodeList>(list)));
        // Doors keep their byte; pantographs go back to their part's state.
        auto* toDoor = static_cast<CKZRCarDoor*>(GetList(kDoors));
        for (auto* fromDoor = static_cast<CKZRCarDoor*>(from.GetList(kDoors)); toDoor && fromDoor;
             toDoor = static_cast<CKZRCarDoor*>(toDoor->GetNext()),
                   fromDoor = static_cast<CKZRCarDoor*>(fromDoor->GetNext()))
            toDoor->doorByte = fromDoor->doorByte;
    }
    planOutline = CreateLine2DMesh(owner ? owner->device : nullptr, kOutlineLines);
}

void CKZRCar::DrawPlanView(PlanDrawContext& view)
{
    CKZRCarNode* body = GetList(kBodyTree);
    // Body nodes come only from BuildLists, which runs with a part, so a body here also means that
    // part can be used below.
    if (!body || !onRail || !view.lines || !planOutline)
        return;
    planOutline->Clear();
    CPlanLineBatch& lines = *view.lines;
    lines.ResetTransform();
    // The subtraction is done in double before narrowing to float, which keeps precision far from
    // the layout origin. With the body at x 1500, viewX 1000 and zoom 0.5, the car lands at 250.
    // The car's z serves as the plan's second axis.
    lines.SetTranslation(static_cast<float>((body->position[0] - view.viewX) * view.zoom),
                         static_cast<float>((body->position[2] - view.viewZ) * view.zoom));
    lines.SetRotation(body->rotation[1] * kDegreesToRadians);
    lines.SetScale(view.zoom, view.zoom);
    lines.ClearColourAlpha();
    const Line2DColour red{1, 0, 0, 1}, green{0, 1, 0, 1}, yellow{1, 1, 0, 1};
    // The outline is in the car's own units, from coupler to coupler and 9 to each side; the
    // batch's scale applies the zoom, so at zoom 0.5 the 18 wide box is drawn 9 wide.
    planOutline->AddRect({part->frontCoupler, -9.0f}, {part->rearCoupler, 9.0f}, red, red);
    if (part->firstTruck)
        planOutline->AddCross({part->firstTruck->absolute[0], part->firstTruck->absolute[2]}, 30.0f, green);
    if (part->lastTruck)
        planOutline->AddCross({part->lastTruck->absolute[0], part->lastTruck->absolute[2]}, 30.0f, yellow);
    planOutline->Commit();
    lines.AddLines(*planOutline);
}

// [SECTION] Services

namespace {

// The part must not be null, because BuildFromPart counts its use at once.
std::shared_ptr<CTrainCar> BuildCar(CKZRSYSTrain& train, std::int32_t id, CKZRTrainParts* part)
{
    auto car = std::make_shared<CKZRCar>();
    car->BuildFromPart(&train, id, part);
    return car;
}

// Returns null when the source is some other kind of CTrainCar, so the caller has to check the
// result.
std::shared_ptr<CTrainCar> CopyCar(const CTrainCar& source, CKZRSYSTrain& train, std::int32_t id)
{
    const auto* from = dynamic_cast<const CKZRCar*>(&source);
    if (!from)
        return nullptr;
    auto car = std::make_shared<CKZRCar>();
    car->CopyFrom(*from, &train, id);
    return car;
}

} // namespace

// Hands the train code two plain functions, so it can build and copy cars without knowing CKZRCar.
// This has to run before a train makes cars through these services.
void InstallCarServices()
{
    TrainCarServices services;
    services.build = &BuildCar;
    services.copy = &CopyCar;
    SetTrainCarServices(services);
}
