#pragma once
// The default drawing of a structure object in the viewer's three scene
// passes: which of its part's models each pass draws, under which of the
// scene's light sets, with the object's transform in the structure shader
// set. The viewer hands in what it knows of the object and the scene.
#include <cstdint>
#include <functional>

#include "core/math/geometry.h"

class CPRMStructShader;
class CStructureModelSet;
class CXPrimitive;

constexpr std::uint32_t kStructureObjectType = 0x2002;

struct SceneLightSet {
    Vec3f direction{0.0f, 1.0f, 0.0f};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float secondColour[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
};

struct StructureScene {
    SceneLightSet normal;    // the scene's light
    SceneLightSet alternate; // for objects of light mode 1
    float litObjectColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool lightingFlag = false;
    Vec3d renderOrigin;
};

struct StructureObject {
    std::uint32_t typeCode = 0;
    bool hasPart = false;
    bool visible = true;
    Vec3d position;
    float yawDegrees = 0.0f, rollDegrees = 0.0f, xScale = 1.0f;
    float clip[3] = {0.0f, 0.0f, 0.0f}; // a, b, c of the plane (a, b, 0, c)
    std::int32_t lightMode = 0;
    // A part with per-object models draws the object's own copies.
    bool perObjectModels = false;
    const CStructureModelSet* models = nullptr;
    CXPrimitive* own1400 = nullptr;
    CXPrimitive* own1403 = nullptr;
    CXPrimitive* own2009 = nullptr;
};

// Draws one model with the shader's current constants; the default binds
// and draws it.
using StructureDrawHook = std::function<void(CXPrimitive& model)>;

void DrawStructurePassMain(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                           bool alternateLight, const StructureDrawHook& draw = {});
void DrawStructurePassSecond(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                             const StructureDrawHook& draw = {});
void DrawStructurePassBlend(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                            const StructureDrawHook& draw = {});
// Objects of light mode 1 only: the scene's alternate light set, or its
// normal one, into the shader.
void SetStructureSceneLight(CPRMStructShader& shader, const StructureObject& object, const StructureScene& scene,
                            bool alternate);
