// The emitter presets of the panel's preset combo: one row of parameters a
// preset, applied whole by CKZRSYSEmitter::ApplyPreset; then the presets of
// the sky's weather and of cars' smoke.
#include "layout/objects/system/sys_emitter.h"

namespace {

// A value a row does not name is 0, except the automatic seed and the three
// animations (on, parameter 1). Unlike a new emitter's, a preset's scale rate
// and light value are 0 too, so every row names them.
constexpr KZRDataUndoInfo_EMIT_LIGHT kNoLight{.value = 0.0f};
// Both fire rows share this light, so an edit here changes the two together. Mode 0 ties it to the
// emitter rather than to the particles, and the colour is orange: full red, half green, no blue.
constexpr KZRDataUndoInfo_EMIT_LIGHT kFireLight{.on = 1, .mode = 0, .colour = {1.0f, 0.5f, 0.0f, 1.0f}, .value = 0.0f};

// Groups two or more presets share. Shapes: 2 plane downward, 3 plane
// upward, 5 upper hemisphere, 9 ring YZ. Blend modes: 1 alpha, 2 additive,
// 3 multiply.
constexpr KZRDataUndoInfo_EMIT_PARTICLEQJ1 kNoAnimation{.fade = {.on = 0}, .colour = {.on = 0}, .scale = {.on = 0}};
// Colour and scale are switched off by name because EmitterAnimation starts with on = 1, so
// leaving them out would turn them on. The fade names no function or parameter and so gets the
// linear function with parameter 1.
constexpr KZRDataUndoInfo_EMIT_PARTICLEQJ1 kFading{
    .fade = {.on = 1, .synchronised = 1}, .colour = {.on = 0}, .scale = {.on = 0}};
// A row using this must also supply scaleTime and scaleRate in its time group, since only the
// switches are held here. The second fire row and both smoke rows do so, each with a rate of 3.
constexpr KZRDataUndoInfo_EMIT_PARTICLEQJ1 kFadingAndGrowing{
    .fade = {.on = 1, .synchronised = 1}, .colour = {.on = 0}, .scale = {.on = 1, .synchronised = 1}};

// The two snow rows differ only outside the shared groups: wobble 1.0 against 0.1, interval 6
// against 12, a slightly different speed constant, and their animation groups.
constexpr KZRDataUndoInfo_EMIT_BASIC kSnowBasic{
    .particleCount = 2000, .shape = 2, .areaSize = {800.0, 800.0}, .systemTexture = 0};
// The ground flag matters with the downward plane and gravity 1 of the snow rows: a flake can end
// at the ground before its 6000 ms are over.
constexpr KZRDataUndoInfo_EMIT_PARTICLE1 kSnowParticle{.size = {4.0f, 4.0f}, .vanishOnGround = 1, .displayMode = 1};
// The scale rate is written out because the structure's own default is 1, not 0. Designated
// initialisers must follow the member order of the structure, so a new field here has to go in its
// declared place.
constexpr KZRDataUndoInfo_EMIT_PARTICLE2 kSnowTime{
    .scaleRate = 0.0f, .blendMode = 2, .startOpacity = 1.0f, .endOpacity = 0.0f};

constexpr KZRDataUndoInfo_EMIT_PARTICLE1 kFlameParticle{.size = {20.0f, 20.0f}, .displayMode = 1};

// Used by both smoke rows but not by the car smoke, which sets its own smaller area and particle
// count in ApplyCarPreset.
constexpr KZRDataUndoInfo_EMIT_BASIC kSmokeBasic{
    .particleCount = 80, .shape = 3, .areaSize = {10.0, 10.0}, .systemTexture = 4};
// Both smoke rows share this motion. What sets them apart is in their time groups: scale time 2500
// against 1800, and blend mode 1 against 3.
constexpr KZRDataUndoInfo_EMIT_SPEED kSmokeSpeed{
    .initialSpeed = 0.08, .wobble = 0.05, .gravity = 0.0, .lifetime = 2000, .lifetimeIncrement = 1000};
constexpr KZRDataUndoInfo_EMIT_PARTICLE1 kSmokeParticle{.size = {24.0f, 24.0f}, .displayMode = 1};

// No direction is named, so it stays zero, and the fall comes from shape 2 in the rows together
// with gravity 1.
constexpr KZRDataUndoInfo_EMIT_SPEED kWaterfallSpeed{
    .initialSpeed = 0.005, .wobble = 0.03, .gravity = 1.0, .lifetime = 2000, .lifetimeIncrement = 50};
// Taller than wide, 12 by 32, and drawn as a billboard (mode 0), unlike the square snow, flame and
// smoke particles, which are view sprites (mode 1).
constexpr KZRDataUndoInfo_EMIT_PARTICLE1 kWaterfallParticle{
    .size = {12.0f, 32.0f}, .vanishOnGround = 1, .displayMode = 0};

// The rows in the order of EmitterPreset.
// clang-format off
constexpr EmitterParams kPresets[kEmitterPresetCount] = {
    // kEmitterPresetNone: what every preset starts from.
    {.time = {.scaleRate = 0.0f}, .light = kNoLight},
    // kEmitterPresetSnow. Its speed has always been the float 0.015 widened,
    // not the double: layouts made with it hold that value.
    {.basic = kSnowBasic,
     .speed = {.initialSpeed = double{0.015f}, .wobble = 1.0, .gravity = 1.0, .lifetime = 6000},
     .frame = {.interval = 6}, .particle = kSnowParticle, .time = kSnowTime,
     .animation = {.fade = {.on = 0}, .scale = {.on = 0}}, .light = kNoLight},
    // kEmitterPresetSnow2
    {.basic = kSnowBasic,
     .speed = {.initialSpeed = 0.015, .wobble = 0.1, .gravity = 1.0, .lifetime = 6000},
     .frame = {.interval = 12}, .particle = kSnowParticle, .time = kSnowTime,
     .animation = kNoAnimation, .light = kNoLight},
    // kEmitterPresetRain
    {.basic = {.particleCount = 2000, .shape = 2, .areaSize = {500.0, 500.0}, .systemTexture = 1},
     .speed = {.initialSpeed = 0.02, .wobble = 0.03, .gravity = 1.0, .lifetime = 6000},
     .frame = {.particlesPerFrame = 20}, .particle = {.size = {2.0f, 6.0f}, .vanishOnGround = 1, .displayMode = 0},
     .time = {.scaleRate = 0.0f, .transparency = 0.1f, .blendMode = 2, .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kNoAnimation, .light = kNoLight},
    // kEmitterPresetFire: flames turning from white to orange, with a light.
    {.basic = {.particleCount = 80, .shape = 3, .areaSize = {30.0, 30.0}, .systemTexture = 2},
     .speed = {.initialSpeed = 0.012, .wobble = 0.1, .gravity = 0.0, .lifetime = 1500, .lifetimeIncrement = 500},
     .frame = {.interval = 23}, .particle = kFlameParticle,
     .time = {.scaleTime = 1500, .scaleRate = 2.0f, .transparency = 0.2f, .blendMode = 2, .fadeTime = 1500,
              .fadeCorrection = 500, .startOpacity = 1.0f, .endOpacity = 0.0f, .colourTime = 1500,
              .colourCorrection = 0, .startColour = {1.0f, 1.0f, 1.0f, 1.0f}, .endColour = {0.9f, 0.36f, 0.0f, 1.0f}},
     .animation = {.fade = {.on = 1, .synchronised = 1}, .colour = {.on = 1, .synchronised = 1},
                   .scale = {.on = 1, .synchronised = 1}},
     .light = kFireLight},
    // kEmitterPresetFire2
    {.basic = {.particleCount = 100, .shape = 5, .systemTexture = 2},
     .speed = {.initialSpeed = 0.012, .wobble = 0.1, .gravity = 0.0, .lifetime = 2000, .lifetimeIncrement = 500},
     .frame = {.interval = 50}, .particle = kFlameParticle,
     .time = {.scaleTime = 2000, .scaleRate = 3.0f, .transparency = 0.2f, .blendMode = 2, .fadeTime = 2000,
              .fadeCorrection = 500, .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kFadingAndGrowing, .light = kFireLight},
    // kEmitterPresetSmoke
    {.basic = kSmokeBasic, .speed = kSmokeSpeed, .frame = {.interval = 32}, .particle = kSmokeParticle,
     .time = {.scaleTime = 2500, .scaleRate = 3.0f, .blendMode = 1, .fadeTime = 1800, .fadeCorrection = 800,
              .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kFadingAndGrowing, .light = kNoLight},
    // kEmitterPresetSmoke2: darker smoke (multiplied) that grows faster.
    {.basic = kSmokeBasic, .speed = kSmokeSpeed, .frame = {.interval = 32}, .particle = kSmokeParticle,
     .time = {.scaleTime = 1800, .scaleRate = 3.0f, .blendMode = 3, .fadeTime = 1800, .fadeCorrection = 800,
              .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kFadingAndGrowing, .light = kNoLight},
    // kEmitterPresetFireworks: one burst in a ring, four seconds after the
    // start. Its gravity is the float 0.02 widened, as layouts hold it.
    {.basic = {.particleCount = 64, .shape = 9, .systemTexture = 5},
     .speed = {.initialSpeed = 0.02, .gravity = double{0.02f}, .lifetime = 3000, .lifetimeIncrement = 50},
     .frame = {.interval = 0},
     .particle = {.size = {6.0f, 6.0f}, .emitOnce = 1, .alignOnEmission = 1, .displayMode = 1},
     .time = {.generationStart = 4000, .scaleRate = 0.0f, .transparency = 0.0f, .blendMode = 2, .fadeTime = 3000,
              .fadeCorrection = 0, .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kFading, .light = kNoLight},
    // kEmitterPresetWaterfall
    {.basic = {.particleCount = 200, .shape = 2, .areaSize = {20.0, 20.0}, .systemTexture = 6},
     .speed = kWaterfallSpeed, .frame = {.interval = 60}, .particle = kWaterfallParticle,
     .time = {.scaleRate = 0.0f, .transparency = 0.2f, .blendMode = 2, .fadeTime = 4000, .fadeCorrection = 50,
              .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = kFading, .light = kNoLight},
    // kEmitterPresetWaterfall2: a steady stream, blended, with a smooth fade.
    {.basic = {.particleCount = 200, .shape = 2, .areaSize = {20.0, 20.0}, .systemTexture = 8},
     .speed = kWaterfallSpeed, .frame = {.particlesPerFrame = 2, .interval = 0}, .particle = kWaterfallParticle,
     .time = {.scaleRate = 0.0f, .transparency = 0.2f, .blendMode = 1, .fadeTime = 4000, .fadeCorrection = 50,
              .startOpacity = 1.0f, .endOpacity = 0.0f},
     .animation = {.fade = {.on = 1, .synchronised = 1, .function = kEmitterSmoothstep, .parameter = 0.2f},
                   .colour = {.on = 0}, .scale = {.on = 0}},
     .light = kNoLight},
};
// clang-format on

} // namespace

// The result refers to a constant table row that lives as long as the program, so a caller may
// keep the reference but must copy the row to change it.
const EmitterParams& GetEmitterPresetParams(int preset)
{
    // The test must come before the indexing. For example, -1 and 11 both become 0, while 10 is
    // the last number that passes.
    if (preset < kEmitterPresetNone || preset >= kEmitterPresetCount)
        preset = kEmitterPresetNone;
    // The number is used directly as the index, so the rows and EmitterPreset must stay in step. A
    // row moved without its enumerator would give a different effect with no compile error.
    return kPresets[preset];
}

// The sky's weather and cars' smoke.

namespace {

// Replaces the whole group, so mode and colour are reset as well as the switch. The light value
// becomes the structure's 1.3, not the 0 of kNoLight, so the two unlit groups do not compare
// equal.
void LightOff(EmitterParams& p)
{
    p.light = KZRDataUndoInfo_EMIT_LIGHT{};
}

// Clears only the switches. Functions, parameters, synchronisation, the seed and the scale offset
// keep what they held.
void AnimationsOff(EmitterParams& p)
{
    p.animation.fade.on = p.animation.colour.on = p.animation.scale.on = 0;
}

} // namespace

// Writes straight into params, with no undo group and no bounding by EmitterLimit, so the numbers
// here must respect those limits themselves, as the area 1600 does against 20000. The viewer's
// working copy in running is not touched.
void CKZRSYSEmitter::ApplyWeatherPreset(int preset)
{
    // Returns before the first write, which is what keeps the parameters intact for an unknown
    // number. There is no reset further down either: a field that is not assigned below keeps its
    // earlier value.
    if (preset != 0 && preset != 1)
        return;
    EmitterParams& p = params;
    // After the test above, false can only mean 1, so the second value of each choice below is the
    // snow's.
    const bool rain = preset == 0;
    p.basic.systemTexture = rain ? 1 : 0;
    p.basic.shape = 2;
    p.basic.areaSize[0] = p.basic.areaSize[1] = 1600.0;
    p.basic.particleCount = 3000;
    // Both counts are above 0, so whatever interval the emitter held before has no effect.
    p.frame.particlesPerFrame = rain ? 20 : 8;
    p.speed.lifetime = 6000;
    // Separate from the panel's rows: rain there starts at 0.02, here at 0.2. Editing a row in
    // kPresets does not change the sky.
    p.speed.initialSpeed = rain ? 0.2 : 0.07;
    p.speed.wobble = rain ? 0.03 : 1.0;
    p.speed.gravity = 1.0;
    // Rain is a thin streak, 0.4 by 9, drawn as a billboard; snow is a 1 by 1 view sprite. Size
    // and display mode are chosen as a pair.
    p.particle.size[0] = rain ? 0.4f : 1.0f;
    p.particle.size[1] = rain ? 9.0f : 1.0f;
    p.particle.displayMode = rain ? 0 : 1;
    p.time.blendMode = 2;
    if (rain)
        p.time.transparency = 0.4f;
    p.particle.vanishOnGround = 1;
    p.time.startOpacity = 1.0f;
    p.time.endOpacity = 0.0f;
    // Needed because a new emitter has all three animations on, and nothing above switches them
    // off.
    AnimationsOff(p);
    LightOff(p);
}

// Like the weather function it sets params directly, without undo or limits, but it starts from a
// full reset, so nothing of the emitter's earlier settings survives.
void CKZRSYSEmitter::ApplyCarPreset(int preset)
{
    EmitterParams& p = params;
    // The defaults restored here are those of a new emitter, not of the table's first row: the
    // scale rate is 1 rather than 0, and the animations are on until the next line.
    p = EmitterParams{};
    AnimationsOff(p);
    LightOff(p);
    // Tested only after the reset, so 2, for example, leaves a cleared emitter with particle count
    // 0 and its animations and light off.
    if (preset != 0 && preset != 1)
        return;
    const bool smoke = preset == 0;
    p.basic.systemTexture = smoke ? 4 : 7;
    p.basic.shape = 3;
    p.basic.areaSize[0] = p.basic.areaSize[1] = smoke ? 2.0 : 8.0;
    p.basic.particleCount = smoke ? 120 : 80;
    // Zero selects the interval below, so generation is timed by the 32 ms and not by a count per
    // frame.
    p.frame.particlesPerFrame = 0;
    p.frame.interval = 32;
    p.speed.lifetime = smoke ? 2500 : 1500;
    p.speed.lifetimeIncrement = 1000;
    p.speed.initialSpeed = smoke ? 0.02 : 0.0002;
    p.speed.wobble = 0.01;
    p.speed.gravity = 0.0;
    p.particle.size[0] = p.particle.size[1] = smoke ? 8.0f : 16.0f;
    p.particle.displayMode = 1;
    // Smoke multiplies, which darkens what is behind it; steam is blended by alpha without writing
    // depth.
    p.time.blendMode = smoke ? 3 : 1;
    p.time.transparency = smoke ? 0.1f : 0.3f;
    p.time.fadeTime = smoke ? 2200 : 1200;
    p.time.fadeCorrection = smoke ? 400 : 200;
    p.time.startOpacity = 1.0f;
    p.time.endOpacity = 0.0f;
    p.time.scaleTime = smoke ? 2500 : 1600;
    // Both rates are above 1, the unchanged size, so the particles grow: smoke up to rate 4 over
    // 2500 ms, steam to 1.5 over 1600 ms.
    p.time.scaleRate = smoke ? 4.0f : 1.5f;
    p.animation.scaleOffset = smoke ? 0.5f : 0.1f;
    // Fade and scale come back on after AnimationsOff, while colour stays off, so the start and
    // end colours can remain zero. Unsynchronised, the two use the times set above instead of
    // following each particle's lifetime.
    p.animation.fade.on = 1;
    p.animation.scale.on = 1;
    p.animation.fade.synchronised = p.animation.scale.synchronised = 0;
}
