// Structure objects in the scene passes.
#include "render/structure_scene.h"

#include "render/primitive.h"
#include "render/structure_model_stream.h"
#include "render/structure_shader.h"

namespace {

// Draws the models of one structure object in three passes by loading transform, light and
// material into a CPRMStructShader and then issuing the models one by one. A pass tests the
// object, sets its transform, then picks models and light from the light mode and the scene's
// lighting flag. The setters change only the shader's own fields and DrawModel uploads them, so a
// change must come before the draw it is meant for. The shader's Begin clears the transform flags,
// so it has to run before a pass. When the main pass draws, it leaves the normal light set and a
// zero material behind.
constexpr float kGlowMaterial[3] = {0.6f, 0.05f, 0.6f};
constexpr float kFullAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kLitAmbient[4] = {0.8f, 0.8f, 0.8f, 1.0f};
constexpr float kAlternateSecondAmbient[4] = {0.7f, 0.7f, 0.7f, 1.0f};

// The passes dereference object.models right after this test, so a set is required even for an
// object that draws its own copies.
bool Draws(const StructureObject& object)
{
    return object.typeCode == kStructureObjectType && object.hasPart && object.visible && object.models;
}

void LoadSet(CPRMStructShader& shader, const SceneLightSet& set)
{
    shader.SetLight(set.direction, set.colour, set.secondColour);
    shader.SetAmbient(set.ambient);
}

// The scene's light with the lit-object colour (lamps of lit structures).
void LoadLitObjectLight(CPRMStructShader& shader, const StructureScene& scene)
{
    shader.SetLight(scene.normal.direction, scene.litObjectColour, scene.normal.secondColour);
    shader.SetAmbient(kLitAmbient);
}

void SetMaterial(CPRMStructShader& shader, const float material[3])
{
    for (int i = 0; i < 3; ++i)
        shader.m_material[i] = material ? material[i] : 0.0f;
}

void SetTransform(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene)
{
    shader.ResetTransform();
    // The subtraction comes before the narrowing to float: near 1,000,000 a float moves in steps
    // of 0.0625, which would make distant objects jitter.
    const Vec3d p = object.position - scene.renderOrigin;
    shader.SetPosition({float(p.x), float(p.y), float(p.z)});
    shader.SetRotationY(-object.yawDegrees * kDegreesToRadians);
    shader.m_angles[2] = object.rollDegrees * kDegreesToRadians;
    shader.m_scale = {object.xScale, 1.0f, 1.0f};
    // Scale and Z angle are written straight to their fields, with no setter to raise the flags,
    // and BuildWorld skips a step whose flag is clear.
    shader.m_flags |= CPRMStructShader::kRotationZ | CPRMStructShader::kScale;
    // The upload copies the plane whatever the flags say, so it is written for each object; clip
    // (1, 0, 5) becomes (1, 0, 0, 5).
    shader.m_clipPlane[0] = object.clip[0];
    shader.m_clipPlane[1] = object.clip[1];
    shader.m_clipPlane[2] = 0.0f;
    shader.m_clipPlane[3] = object.clip[2];
    shader.m_flags |= CPRMStructShader::kClipPlane;
}

void DrawModel(CPRMStructShader& shader, CXPrimitive* model, const StructureDrawHook& draw)
{
    if (!model)
        return;
    shader.UpdateConstants();
    if (draw) {
        draw(*model);
        return;
    }
    model->Bind();
    model->Draw();
}

} // namespace

void SetStructureSceneLight(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                            bool alternate)
{
    if (object.lightMode != 1)
        return;
    LoadSet(shader, alternate ? scene.alternate : scene.normal);
}

void DrawStructurePassMain(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                           bool alternateLight, const StructureDrawHook& draw)
{
    if (!Draws(object))
        return;
    const CStructureModelSet& models = *object.models;
    const bool modeOne = object.lightMode == 1;
    SetTransform(shader, object, scene);

    if (object.perObjectModels) {
        // In other light modes own1400 is drawn under the light the shader already held on entry.
        if (modeOne)
            SetStructureSceneLight(shader, object, scene, true);
        DrawModel(shader, object.own1400, draw);
        SetMaterial(shader, kGlowMaterial);
        DrawModel(shader, object.own1403, draw);
        SetMaterial(shader, nullptr);
        shader.SetAmbient(kFullAmbient);
        DrawModel(shader, object.own2009, draw);
        LoadSet(shader, scene.normal);
        if (modeOne)
            SetStructureSceneLight(shader, object, scene, false);
        return;
    }

    // The lit-object light takes precedence over light mode 1, but for 0x1400 alone; 0x1403 below
    // goes back to the alternate set in mode 1.
    if (alternateLight)
        LoadLitObjectLight(shader, scene);
    else if (modeOne)
        SetStructureSceneLight(shader, object, scene, true);
    DrawModel(shader, models.GetSlot(0x1400), draw);
    if (modeOne)
        SetStructureSceneLight(shader, object, scene, false);
    else
        LoadSet(shader, scene.normal);

    SetMaterial(shader, kGlowMaterial);
    if (modeOne)
        SetStructureSceneLight(shader, object, scene, true);
    DrawModel(shader, models.GetSlot(0x1403), draw);
    SetMaterial(shader, nullptr);
    shader.SetAmbient(kFullAmbient);
    DrawModel(shader, models.GetSlot(0x2009), draw);
    // Loading the whole set also takes back the full ambient used for 0x2009.
    LoadSet(shader, scene.normal);

    if (modeOne && scene.lightingFlag)
        return;
    if (!modeOne && scene.lightingFlag) {
        DrawModel(shader, models.GetSlot(0x1407), draw);
        DrawModel(shader, models.GetSlot(0x2008), draw);
        return;
    }
    // Reached only with the lighting flag off, in either mode. The test saves two light changes
    // when both slots are empty.
    if (models.GetSlot(0x1406) || models.GetSlot(0x2008)) {
        LoadLitObjectLight(shader, scene);
        DrawModel(shader, models.GetSlot(0x1406), draw);
        DrawModel(shader, models.GetSlot(0x2008), draw);
        LoadSet(shader, scene.normal);
    }
}

void DrawStructurePassSecond(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                             const StructureDrawHook& draw)
{
    if (!Draws(object))
        return;
    SetTransform(shader, object, scene);
    const CStructureModelSet& models = *object.models;
    if (object.lightMode == 1) {
        LoadSet(shader, scene.alternate);
        // Must follow LoadSet, which writes the set's own ambient.
        shader.SetAmbient(kAlternateSecondAmbient);
        DrawModel(shader, models.GetSlot(0x140C), draw);
        LoadSet(shader, scene.normal);
        return;
    }
    // Only this branch looks at the lighting flag: on draws 0x140B, off draws 0x140C, under the
    // light already in the shader.
    DrawModel(shader, models.GetSlot(scene.lightingFlag ? 0x140B : 0x140C), draw);
}

void DrawStructurePassBlend(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                            const StructureDrawHook& draw)
{
    if (!Draws(object))
        return;
    SetTransform(shader, object, scene);
    DrawModel(shader, object.models->GetSlot(0x1404), draw);
}
