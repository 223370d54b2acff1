// Drawing a running car: the node transform (bodies lean with the tilt,
// trucks and wheels only with the rails, pantographs by part of the tilt),
// the wheel poses, the light nodes and option groups that follow the
// switches, the three passes the scene calls for each visible car, the
// wheel frames' blends made at the run's start, and the container models.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Node transform
//   [SECTION] Passes
//   [SECTION] Wheel frame blends
//   [SECTION] Container models
//   [SECTION] Services
#include "content/ui/car_draw.h"

#include <cmath>
#include <memory>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "core/math/geometry.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "render/device.h"
#include "render/texture.h"
#include "render/train_model.h"
#include "render/train_shader.h"
#include "shell/part_models.h"

// [SECTION] Helpers

namespace {

// Mask for the low two bits of the part's flags1025. With both clear, the main pass draws the head
// marks by the formation's display flags; with either set, the light pass draws them by the car's
// direction. So the two passes cannot both draw them.
constexpr int kHeadmarkModeBits = 0x3;

// State shared by the helpers of one pass over one car. It holds references, so car, run and
// context must outlive it; each pass builds its own on the stack. The helpers check for a shader
// themselves, so a pass without one still walks every list and notes what it would have drawn.
struct Drawer {
    CKZRCar& car;
    const CarRunState& run;
    CarDrawContext& context;
    CarPass pass;
    bool secondTexture = false;

    CPRMTrainShader* Shader() const { return context.shader; }

    // Counts the draw whether or not a shader exists, and stores a record only when the caller
    // supplied a list. The stored texture flag is whatever BindBody or BindSecond set last.
    void Note(int list, int node, int category)
    {
        ++context.draws;
        if (context.record)
            context.record->push_back(CarDrawRecord{pass, list, node, category, secondTexture});
    }
    void Begin()
    {
        if (Shader())
            Shader()->Begin(context.width, context.height);
    }
    void End()
    {
        if (Shader())
            Shader()->End();
    }
    // Only writes shader fields. The passes call it before Begin, because Begin is what acts on
    // the kind, such as choosing its blend.
    void Mode(int kind, float a, float b, float c)
    {
        if (!Shader())
            return;
        Shader()->m_kind = kind;
        Shader()->m_material[0] = a;
        Shader()->m_material[1] = b;
        Shader()->m_material[2] = c;
    }
    // Needs the shader as well as the device: without a shader nothing is drawn, so the device's
    // state is left untouched.
    void DepthState(int n)
    {
        if (context.device && Shader())
            context.device->SetDepthState(n);
    }
    void BlendState(int n)
    {
        if (context.device && Shader())
            context.device->SetBlendState(n);
    }
    void ShadingLight()
    {
        if (!Shader())
            return;
        const CarRunState& r = run;
        Shader()->SetLight(r.shadingDirection, r.shadingColour, r.shadingSecond);
        Shader()->SetAmbient(r.shadingAmbient);
    }
    // The arguments are indices into the context's scene colours. SceneLight(6, 2, 5) takes colour
    // 6 as the light, 2 as the second light and 5 as the ambient, all along the sun's direction.
    void SceneLight(int light, int second, int ambient)
    {
        if (!Shader())
            return;
        Shader()->SetLight(context.sunDirection, context.sceneColours[light], context.sceneColours[second]);
        Shader()->SetAmbient(context.sceneColours[ambient]);
    }
    // A part without this texture leaves slot 0 as it was; the flag is cleared either way, so
    // records still tell body draws from second-texture draws.
    void BindBody()
    {
        if (Shader() && car.part && car.part->texture1500)
            static_cast<CXTexture*>(car.part->texture1500.get())->Set(0);
        secondTexture = false;
    }
    // The replacement texture, else the part's second texture.
    void BindSecond()
    {
        // The run's replacement wins over the part's own texture. When neither exists nothing is
        // bound, yet the flag below is still set for the records.
        auto* texture = static_cast<CXTexture*>(run.texture ? run.texture.get()
                                                : car.part  ? car.part->texture1601.get()
                                                            : nullptr);
        if (Shader() && texture)
            texture->Set(0);
        secondTexture = true;
    }

    // The transform of a node: rotation about x by its roll, about z by its
    // pitch (negated on a reversed car), about y by its yaw (+180 on a
    // reversed car), at its place less the camera origin, raised by the
    // height offset.
    void Transform(const CKZRCarNode& node, float roll, const Vec3f* scale = nullptr, float raise = 0.0f,
                   float extraPitch = 0.0f)
    {
        if (!Shader())
            return;
        const bool reversed = car.reversed != 0;
        CPRMTrainShader& s = *Shader();
        s.ResetTransform();
        if (scale)
            s.SetScale(*scale);
        s.SetRotationX(roll * kDegreesToRadians);
        // A reversed car is turned half round, so its slope along the rails has the opposite sign
        // seen from its own frame.
        const float pitch = reversed ? -node.rotation[2] : node.rotation[2];
        s.SetRotationZ((pitch + extraPitch) * kDegreesToRadians);
        // The half turn is added before the sign change: a yaw of 30 on a reversed car gives -(30
        // + 180) = -210 degrees.
        s.SetRotationY(-(node.rotation[1] + (reversed ? 180.0f : 0.0f)) * kDegreesToRadians);
        // The camera origin is subtracted before narrowing to float, so the float holds a small
        // distance from the camera instead of a large layout coordinate.
        s.SetPosition({static_cast<float>(node.position[0] - context.origin.x),
                       static_cast<float>(node.position[1] - context.origin.y + run.heightOffset + raise),
                       static_cast<float>(node.position[2] - context.origin.z)});
        s.UpdateConstants();
    }
};

// A missing source reads as category 0, which no pass asks for among bodies, options or signs, so
// such nodes drop out.
int CategoryOf(const CTrainSrcModel* source)
{
    return source ? static_cast<int>(source->value) : 0;
}

bool IsFullPantographTilt(const CKZRCar& car)
{
    return car.part && car.part->flag1022 != 0;
}

// Roll for whatever is fixed to the body: body parts, options, signs, doors, lamps and head marks
// all use it, so they lean together.
float BodyRoll(const CarRunState& run, const CKZRCarNode& node)
{
    return CarNodeRoll(CarRollRule::kBody, run.bodyTilt, node.rotation[0], run.cantRoll, false);
}

} // namespace

// [SECTION] Node transform

namespace {

// A node of the body or truck trees: bodies of the category asked for, or
// (category -1) trucks, wheels and bodies of category 11 for the frame pass.
void DrawTreeNode(Drawer& d, CKZRCarNode& node, int list, int category, bool useAlternate)
{
    // A node without a model is neither drawn nor noted, but WalkTree still visits its children.
    const CTrainSrcModel* source = node.source;
    if (!source || !source->polygon)
        return;
    CKZRCar& car = d.car;
    const int kind = source->kind;
    if (kind == kTrainNodeTire) {
        // Wheels turn by the distance run; a model of radius 0 stays put.
        const float radius = source->polygon->floatValue;
        float angle = 0.0f;
        if (radius > 0.0f) {
            // Only the fraction of a turn is kept. With radius 0.5 and an odometer of 10, turns is
            // about 3.183 and the angle about 65.9 degrees. Because floor rounds down, -0.25 turns
            // gives 0.75, or 270 degrees, so the angle never goes negative.
            const double turns = d.run.odometer / (6.283185307179586 * radius);
            angle = static_cast<float>((turns - std::floor(turns)) * 360.0);
            if (car.reversed)
                angle = 360.0f - angle;
            // This mirrors the angle a second time, so a reversed car running in the negative
            // direction ends at its first angle again: 65.9 becomes 294.1 and then 65.9.
            if (d.context.direction < 0)
                angle = 360.0f - angle;
        }
        // Only z is scaled by the gauge factor, so the wheels move or narrow across the track
        // while their round profile in x and y stays the same.
        const Vec3f scale{1.0f, 1.0f, d.context.gaugeFactor};
        // The radius is passed as the raise, which lifts a wheel modelled around its axle until
        // its rim is level with the node's place. The turning angle goes in as extra pitch, on top
        // of the slope.
        d.Transform(node, CarNodeRoll(CarRollRule::kTruck, 0, node.rotation[0], d.run.cantRoll, false), &scale, radius,
                    -angle);
    } else if (kind == kTrainNodeTruck) {
        d.Transform(node, CarNodeRoll(CarRollRule::kTruck, 0, node.rotation[0], d.run.cantRoll, false));
    } else {
        d.Transform(node, BodyRoll(d.run, node));
    }
    if (d.Shader())
        source->polygon->Draw(useAlternate);
    // Bodies are noted by category, other kinds by their negated kind number, so a truck or wheel
    // cannot be mistaken for a body category in the records.
    d.Note(list, node.nodeId, kind == kTrainNodeBody ? CategoryOf(source) : -kind);
}

// Visits siblings by the loop and children by recursion. The test only decides whether a node is
// drawn; children of a refused node are still tested. No transform is handed down, since each node
// carries its own place and rotation.
template <typename Want>
void WalkTree(Drawer& d, CKZRCarNode* node, int list, Want want, bool useAlternate)
{
    for (; node; node = node->NextNode()) {
        if (want(*node))
            DrawTreeNode(d, *node, list, 0, useAlternate);
        WalkTree(d, node->FirstChildNode(), list, want, useAlternate);
    }
}

bool HasColourEntry(const CKZRCar& car, const CKZRCarNode& node, const TrainBodyConstant** entry)
{
    if (!car.part)
        return false;
    // The stored count is capped at the table's size, so a larger count cannot lead the loop past
    // the array.
    const int count = std::min(car.part->bodyConstantCount, CKZRTrainParts::kMaxBodyConstants);
    for (int i = 0; i < count; ++i)
        if (car.part->bodyConstants[i].modelNumber == node.nodeId) {
            // The first matching row wins. The out pointer is optional, and it is left unwritten
            // when no row matches.
            if (entry)
                *entry = &car.part->bodyConstants[i];
            return true;
        }
    return false;
}

// The node must come from one of the car's lists, because the cast to a list node is unchecked.
// The caller picks the roll.
void DrawListNode(Drawer& d, CKZRCarNode& node, int list, int category, float roll)
{
    const CTrainSrcModel* source = static_cast<CKZRCarListNode&>(node).listSource;
    if (!source || !source->polygon)
        return;
    d.Transform(node, roll);
    if (d.Shader())
        source->polygon->Draw(false);
    d.Note(list, node.nodeId, category);
}

// Options of category c: every shown option slot's nodes of that category.
void DrawOptions(Drawer& d, int category)
{
    CKZRCar& car = d.car;
    for (CKZRCarNode* n = car.GetList(CKZRCar::kOptions); n; n = n->NextNode()) {
        const CTrainSrcModel* source = static_cast<CKZRCarListNode*>(n)->listSource;
        // Slot numbers start at 1, so slot 1 reads optionDisplay[0]. A missing source gives 0,
        // which the range test rejects before the array is indexed.
        const int slot = source ? source->number : 0;
        if (CategoryOf(source) != category || slot < 1 || slot > CarRunState::kOptionSlots ||
            !d.run.optionDisplay[slot - 1])
            continue;
        DrawListNode(d, *n, CKZRCar::kOptions, category, BodyRoll(d.run, *n));
    }
}

void DrawSigns(Drawer& d, int category)
{
    for (CKZRCarNode* n = d.car.GetList(CKZRCar::kSigns); n; n = n->NextNode())
        if (CategoryOf(static_cast<CKZRCarListNode*>(n)->listSource) == category)
            DrawListNode(d, *n, CKZRCar::kSigns, category, BodyRoll(d.run, *n));
}

// The door models of a category, each with its leaf transform.
void DrawDoorModels(Drawer& d, int category)
{
    // The category is used directly as an index into the door's model array, so values outside it
    // are turned away first.
    if (category < 0 || category >= CTrainSrcDoor::kMaxModels)
        return;
    CKZRCar& car = d.car;
    for (CKZRCarNode* n = car.GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
        auto* door = static_cast<CKZRCarDoor*>(n);
        const CTrainSrcModel* source = door->listSource;
        // The kind is tested before the cast to a door source below, which relies on it.
        if (!source || source->kind != kTrainNodeDoor)
            continue;
        CTrainModel* model = static_cast<const CTrainSrcDoor*>(source)->models[category].get();
        if (!model)
            continue;
        // The first body node supplies the car's place and rotation for every leaf; a car without
        // a body tree draws no doors.
        const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
        if (!body)
            continue;
        const CarDoorRunState& state = door->StateIn(d.run);
        for (int leaf = 0; leaf < door->LeafCount(); ++leaf) {
            if (!door->LeafPresent(leaf))
                continue;
            if (d.Shader()) {
                // The door's offset in the car's frame, then the car's turn
                // and place (as its first body node).
                const CKZRCarDoor::LeafTransform t = door->GetLeafTransform(state, leaf);
                const bool reversed = car.reversed != 0;
                const float yaw = body->rotation[1] + (reversed ? 180.0f : 0.0f);
                const float pitch = reversed ? -body->rotation[2] : body->rotation[2];
                Vec3d offset = t.translation;
                if (t.turnDegrees != 0.0)
                    offset = t.pivot + RotateByAngles(Vec3d{} - t.pivot, 0.0, -t.turnDegrees, 0.0) +
                             (t.translation - t.pivot);
                // The leaf's offset is in the car's frame, so it is turned by the car's roll, yaw
                // and pitch before being added to the body's place. The sum stays in doubles until
                // the camera origin has been taken off.
                const Vec3d at = Vec3d{body->position[0], body->position[1], body->position[2]} +
                                 RotateByAngles(offset, BodyRoll(d.run, *body), yaw, pitch);
                CPRMTrainShader& s = *d.Shader();
                s.ResetTransform();
                s.SetRotationX(BodyRoll(d.run, *body) * kDegreesToRadians);
                s.SetRotationZ(pitch * kDegreesToRadians);
                // The leaf's own turn joins the car's yaw, so a swinging leaf rotates about the
                // vertical in addition to following the car.
                s.SetRotationY(-(yaw + static_cast<float>(t.turnDegrees)) * kDegreesToRadians);
                s.SetPosition({static_cast<float>(at.x - d.context.origin.x),
                               static_cast<float>(at.y - d.context.origin.y + d.run.heightOffset),
                               static_cast<float>(at.z - d.context.origin.z)});
                s.UpdateConstants();
                model->Draw();
            }
            // Noted once per present leaf, so a door with two leaves adds two draws.
            d.Note(CKZRCar::kDoors, door->nodeId, category);
        }
    }
}

} // namespace

// [SECTION] Passes

void DrawCarPassMain(CKZRCar& car, const CarRunState& run, CarDrawContext& context)
{
    if (!car.part)
        return;
    Drawer d{car, run, context, CarPass::kMain};
    // A gauge factor other than exactly 1 asks the tree nodes for their alternate models.
    const bool alternate = context.gaugeFactor != 1.0f;
    const bool shadow = context.shader && context.shader->m_shadowPass;
    // Builds a test for body nodes of one category. A colour of 0 takes nodes without a colour
    // entry, 1 those with one, and -1 both. Steps 1 and 3 use 0 and 1 for category 10, so each
    // such node is drawn in just one of them.
    auto bodyOf = [&car](int category, int colour) {
        return [&car, category, colour](const CKZRCarNode& n) {
            if (!n.source || n.source->kind != kTrainNodeBody || CategoryOf(n.source) != category)
                return false;
            return colour < 0 || HasColourEntry(car, n, nullptr) == (colour == 1);
        };
    };

    // 1-2: plain body parts.
    d.ShadingLight();
    d.Mode(0, 0.12f, 0.05f, 0.3f);
    d.Begin();
    d.DepthState(0);
    // This binding serves the body steps that follow; the sign step further down switches to the
    // second texture.
    d.BindBody();
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(10, 0), alternate);
    DrawDoorModels(d, 0);
    DrawOptions(d, 10);
    // 3: body parts with a colour of their own.
    d.End();
    d.Mode(3, 0.1f, 0.05f, 0.4f);
    d.Begin();
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(10, 1), alternate);
    DrawOptions(d, 15);
    // 4: frames: trucks, wheels and category 11.
    d.End();
    d.Mode(0, 0.0f, 0.0f, 0.0f);
    d.Begin();
    // Accepts wheels, trucks and category 11 bodies, and is applied to the body tree and both
    // truck trees, so such a node is found in whichever tree it hangs.
    auto frame = [](const CKZRCarNode& n) {
        if (!n.source)
            return false;
        const int kind = n.source->kind;
        return kind == kTrainNodeTire || kind == kTrainNodeTruck ||
               (kind == kTrainNodeBody && CategoryOf(n.source) == 11);
    };
    for (CKZRCar::NodeList list : {CKZRCar::kBodyTree, CKZRCar::kFirstTruckTree, CKZRCar::kSecondTruckTree})
        WalkTree(d, car.GetList(list), list, frame, alternate);
    DrawDoorModels(d, 1);
    for (CKZRCarNode* n = car.GetList(CKZRCar::kPantos); n; n = n->NextNode()) {
        auto* panto = static_cast<CKZRCarPanto*>(n);
        const auto* source = static_cast<const CTrainSrcPanto*>(panto->listSource);
        const bool raised = panto->RaisedIn(run);
        // Raised and lowered are two separate models rather than one that moves. If the current
        // state has no model, the pantograph is neither drawn nor noted.
        CTrainSrcPolygon* polygon = raised ? source->polygon : source->secondPolygon;
        if (!polygon)
            continue;
        d.Transform(*panto, CarNodeRoll(CarRollRule::kPantograph, run.bodyTilt, panto->rotation[0], run.cantRoll,
                                        IsFullPantographTilt(car)));
        if (d.Shader())
            polygon->Draw(false);
        d.Note(CKZRCar::kPantos, panto->nodeId, raised ? 1 : 0);
    }
    DrawOptions(d, 11);
    // 5: room light.
    if (run.roomLight)
        d.SceneLight(6, 2, 5);
    else
        d.SceneLight(7, 2, 7);
    // Lit rooms use scene colours 6 and 5 for light and ambient, unlit ones colour 7 for both.
    // Door models of category 3 and options of category 12 share this light.
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(12, -1), alternate);
    DrawDoorModels(d, 3);
    DrawOptions(d, 12);
    // 6: cab light.
    if (run.cabLight)
        d.SceneLight(6, 2, 5);
    else
        d.SceneLight(7, 2, 7);
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(16, -1), alternate);
    DrawOptions(d, 16);
    // 7: the car's own light again.
    d.ShadingLight();
    d.End();
    // 8: wheel frames: the pose of the integer part, blended toward the
    // next by the rest.
    if (run.wheelFrameCount > 0) {
        // With 8 frames and a fraction of 0.3 the position is 2.4: frame 2 is drawn with weight
        // 0.4 toward frame 3. The fraction must stay below 1, because 1.0 would give frame 8,
        // which no node matches.
        const double position = run.wheelFrameCount * run.wheelFraction;
        const int frame = static_cast<int>(std::floor(position));
        const float weight = static_cast<float>(position - frame);
        // Null when either shader is missing; the frame is then noted but not drawn.
        CPRMTrainLodShader* lod = d.Shader() ? context.lodShader : nullptr;
        if (lod) {
            lod->SetLight(run.shadingDirection, run.shadingColour);
            lod->SetAmbient(run.shadingAmbient);
            lod->SetBlend(weight);
            lod->Begin(context.width, context.height);
        }
        int i = 0;
        for (CKZRCarNode* n = car.GetList(CKZRCar::kLods); n; n = n->NextNode(), ++i) {
            if (i != frame)
                continue;
            auto* node = static_cast<CKZRCarLod*>(n);
            // The blend comes from BuildWheelBlends and stays null where that could not build one.
            if (lod && node->blend) {
                lod->ResetTransform();
                lod->SetRotationX(CarNodeRoll(CarRollRule::kTruck, 0, node->rotation[0], run.cantRoll, false) *
                                  kDegreesToRadians);
                // The same placement as Drawer::Transform, written out because that helper sets up
                // the train shader and these poses use the separate blend shader. Changes to one
                // must be matched in the other.
                const float pitch = car.reversed ? -node->rotation[2] : node->rotation[2];
                lod->SetRotationZ(pitch * kDegreesToRadians);
                lod->SetRotationY(-(node->rotation[1] + (car.reversed ? 180.0f : 0.0f)) * kDegreesToRadians);
                lod->SetPosition({static_cast<float>(node->position[0] - context.origin.x),
                                  static_cast<float>(node->position[1] - context.origin.y + run.heightOffset),
                                  static_cast<float>(node->position[2] - context.origin.z)});
                lod->UpdateConstants();
                auto* blend = static_cast<CPrimLod*>(node->blend.get());
                blend->Bind();
                blend->Draw();
            }
            d.Note(CKZRCar::kLods, node->nodeId, frame);
            // back() is the record that Note has just added, so the weight must be written
            // straight after that call.
            if (context.record)
                context.record->back().blend = weight;
        }
        if (lod)
            lod->End();
    }
    // 9-11: signs and head marks need the second texture.
    if (!car.part->texture1601 && !run.texture && !car.part->image1601)
        return;
    // No new mode is set, so the kind and zero material given for the frames apply here too.
    d.Begin();
    // Put back to 0 at the end of the pass, so the next car starts from the usual depth state.
    d.DepthState(3);
    d.BindSecond();
    // A shadow pass leaves out these signs, options and door models, while the head marks and
    // category 20 below are still drawn.
    if (!shadow) {
        DrawSigns(d, 23);
        DrawSigns(d, 22);
        DrawOptions(d, 22);
        DrawOptions(d, 23);
        DrawDoorModels(d, 10);
        DrawDoorModels(d, 11);
    }
    // For example, flags1025 of 4 gives 0 here and the marks are drawn; 5 gives 1 and they are
    // left to the light pass.
    if ((car.part->flags1025 & kHeadmarkModeBits) == 0) {
        int i = 0;
        // Only the eight head marks the formation has flags for can show.
        for (CKZRCarNode* n = car.GetList(CKZRCar::kHeadmarkList); n && i < CarRunState::kHeadmarks;
             n = n->NextNode(), ++i)
            if (run.headmarkDisplay[i])
                DrawListNode(d, *n, CKZRCar::kHeadmarkList, 21, BodyRoll(run, *n));
    }
    if (run.rollsignLight)
        d.SceneLight(3, 2, 4);
    else
        d.ShadingLight();
    DrawSigns(d, 20);
    DrawOptions(d, 20);
    d.End();
    d.DepthState(0);
}

// Returns true when a shown lamp node has kind 0. A car without a part draws nothing and returns
// false.
bool DrawCarPassLight(CKZRCar& car, const CarRunState& run, CarDrawContext& context)
{
    if (!car.part)
        return false;
    Drawer d{car, run, context, CarPass::kLight};
    bool headLightDrawn = false;
    d.Mode(2, 0.0f, 0.0f, 0.0f);
    d.Begin();
    // Into the lamp target the lamps add their light with the lamp kind's
    // own blend, which Begin has set. Blend preset 3 subtracts the source
    // from the target: over the target cleared to black it would take every
    // lamp away.
    if (!(d.Shader() && d.Shader()->m_deferred))
        d.BlendState(3);
    if (d.Shader()) {
        // Black sun colours with a white ambient make the lamps look equally bright whatever the
        // sun's direction or the time of day.
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        d.Shader()->SetLight(context.sunDirection, black, black);
        d.Shader()->SetAmbient(white);
        d.Shader()->m_led = 1.0f;
    }
    d.BindBody();
    for (CKZRCarNode* n = car.GetList(CKZRCar::kLights); n; n = n->NextNode()) {
        auto* light = static_cast<CKZRCarLight*>(n);
        if (!car.IsLightNodeShown(run, *light))
            continue;
        // Set before the draw, so a shown lamp node counts even if it has no model.
        if (light->LightKind() == 0)
            headLightDrawn = true;
        DrawListNode(d, *light, CKZRCar::kLights, light->LightKind(), BodyRoll(run, *light));
    }
    // Each of these option categories has its own switch, and DrawOptions still applies the slot's
    // display flag on top of it.
    for (int category = 30; category <= 34; ++category)
        if (car.IsLightGroupShown(run, category))
            DrawOptions(d, category);
    // Lowered from the lamps' 1.0 for the LED signs and head marks that follow.
    if (d.Shader())
        d.Shader()->m_led = 0.2f;
    const bool second = car.part->texture1601 || run.texture || car.part->image1601;
    if (run.ledLight && second) {
        d.BindSecond();
        DrawSigns(d, 21);
        const std::uint32_t bits = car.part->flags1025 & kHeadmarkModeBits;
        if (bits != 0) {
            // Only bit 0 is tested, so modes 1 and 3 behave alike and mode 2 is the opposite.
            const bool firstWhenReversed = (bits & 1) == 0;
            int i = 0;
            for (CKZRCarNode* n = car.GetList(CKZRCar::kHeadmarkList); n; n = n->NextNode(), ++i) {
                const bool isFirst = i == 0;
                // In mode 1 a car facing forward shows only the first mark, and a reversed one
                // shows all the others. In mode 2 the reversed car shows the first and the forward
                // one the rest.
                const bool show = (car.reversed != 0) == firstWhenReversed ? isFirst : !isFirst;
                if (show)
                    DrawListNode(d, *n, CKZRCar::kHeadmarkList, 21, BodyRoll(run, *n));
            }
        }
        DrawOptions(d, 21);
    }
    d.BlendState(0);
    d.End();
    return headLightDrawn;
}

void DrawCarPassBlend(CKZRCar& car, const CarRunState& run, CarDrawContext& context)
{
    if (!car.part)
        return;
    Drawer d{car, run, context, CarPass::kBlend};
    const bool alternate = context.gaugeFactor != 1.0f;
    const bool deferred = context.shader && context.shader->m_deferred;
    d.BindBody();
    // Goes into slot 1, beside the body texture in slot 0, and stays bound for both groups of this
    // pass.
    if (context.auxTexture && d.Shader())
        context.auxTexture->Set(1);
    auto bodyOf = [](int category) {
        return [category](const CKZRCarNode& n) {
            return n.source && n.source->kind == kTrainNodeBody && CategoryOf(n.source) == category;
        };
    };
    d.Mode(1, 0.1f, 0.0f, 0.0f);
    if (d.Shader()) {
        // The deferred path uses a window factor and a fixed ambient instead of a blend preset.
        // That ambient is set only here and also serves category 14 below.
        if (deferred) {
            d.Shader()->SetWindowFactor(0.2f);
            const float ambient[4] = {0.8f, 0.8f, 0.8f, 1.0f};
            d.Shader()->SetAmbient(ambient);
        } else {
            d.BlendState(1);
        }
    }
    d.Begin();
    // Category 13 goes before 17, and each category's bodies before its options. With blending on,
    // the order of draws can change the result.
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(13), alternate);
    DrawOptions(d, 13);
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(17), alternate);
    DrawOptions(d, 17);
    d.End();
    // The second group has a stronger material and its own window factor or blend preset, so it
    // needs a new End and Begin pair.
    d.Mode(1, 0.1f, 0.2f, 0.5f);
    if (d.Shader()) {
        if (deferred)
            d.Shader()->SetWindowFactor(0.6f);
        else
            d.BlendState(4);
    }
    d.Begin();
    WalkTree(d, car.GetList(CKZRCar::kBodyTree), CKZRCar::kBodyTree, bodyOf(14), alternate);
    DrawOptions(d, 14);
    DrawDoorModels(d, 2);
    d.End();
    // Undone only where it was changed: the deferred path never touched the blend state.
    if (d.Shader() && !deferred)
        d.BlendState(0);
}

// [SECTION] Wheel frame blends

namespace {

// Each frame blends toward the next one's pose (the first after the last);
// the narrower gauge takes a frame's alternate model where it has one.
void BuildWheelBlends(CKZRCar& car, float gaugeFactor)
{
    const bool alternate = gaugeFactor != 1.0f;
    // Finds the render model behind a frame node. The result is null for a missing model or one
    // that is not a RenderTrainModel, and the loop below then skips that pair.
    auto modelOf = [alternate](const CKZRCarNode* n) -> const CPRMTrain* {
        const CTrainSrcModel* source = static_cast<const CKZRCarListNode*>(n)->listSource;
        const CTrainSrcPolygon* polygon = source ? source->polygon : nullptr;
        if (!polygon)
            return nullptr;
        const CTrainModel* model = alternate && polygon->altModel ? polygon->altModel.get() : polygon->model.get();
        const auto* render = dynamic_cast<const RenderTrainModel*>(model);
        return render ? &render->model : nullptr;
    };
    CKZRCarNode* first = car.GetList(CKZRCar::kLods);
    for (CKZRCarNode* n = first; n; n = n->NextNode()) {
        auto* node = static_cast<CKZRCarLod*>(n);
        const CPRMTrain* a = modelOf(n);
        // Frames form a ring: with three, the pairs are 0-1, 1-2 and 2-0. A single frame is paired
        // with itself.
        const CPRMTrain* b = modelOf(n->NextNode() ? n->NextNode() : first);
        if (!a || !b || !car.train || !car.train->device)
            continue;
        auto blend = std::make_shared<CPrimLod>();
        // Stored only when the build succeeds; a failed one is released at the end of the
        // iteration and the node keeps what it had.
        if (blend->Build(static_cast<CXDevice*>(car.train->device), *a, *b) == S_OK)
            node->blend = std::move(blend);
    }
}

} // namespace

// [SECTION] Container models

void DrawContainerModel(const CContainer& model)
{
    // Sets no transform or shader state, so the caller must have both ready. A model without a
    // texture is drawn with whatever slot 0 holds.
    if (model.texture)
        static_cast<CXTexture*>(model.texture.get())->Set(0);
    if (model.mesh)
        model.mesh->Draw();
}

// [SECTION] Services

void InstallCarDrawing()
{
    CarModelServices services;
    // BuildWheelBlends is local to this source file, so this pointer is how outside code reaches
    // it. Install it before blends are wanted, or the wheel frames have nothing to draw.
    services.buildWheelBlends = &BuildWheelBlends;
    SetCarModelServices(services);
}
