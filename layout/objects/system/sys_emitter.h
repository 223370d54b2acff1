#pragma once
// CKZRSYSEmitter: the layout object that sends out particles (snow, rain,
// flames, smoke, fireworks, falling water) and can carry a light. The same
// class serves the emitters of cars and the sky's weather.
//
// The parameters form seven groups. Each group is one plain structure: the
// undo snapshot of its group setter, and (except the animation group, which
// shares its record with the scale offset) one layout-file record. Times are
// milliseconds, lengths millimetres, colours 0 to 1.
//
// Index
//   [SECTION] Parameter groups
//   [SECTION] Limits, presets, functions
//   [SECTION] Class
#include <cstdint>
#include <memory>

#include "layout/objects/base/object/layout_object.h"

// [SECTION] Parameter groups

struct KZRDataUndoInfo_EMIT_BASIC {
    static constexpr UndoTypeKey kUndoType = 0x00013051;
    std::int32_t reservedBasic = 0;
    std::int32_t particleCount = 0;
    // 0 one direction, 1 all directions, 2 plane downward, 3 plane upward,
    // 4 plane up and down, 5 upper hemisphere, 6 lower hemisphere, 7 ring XY,
    // 8 ring XZ, 9 ring YZ.
    std::int32_t shape = 0;
    double areaSize[2] = {0.0, 0.0};
    double direction[3] = {0.0, 0.0, 0.0};
    std::int32_t customTextureId = 0; // layout resource image; 0 = none
    std::int32_t systemTexture = 0;   // the application's emitter textures, 0..8
    bool operator==(const KZRDataUndoInfo_EMIT_BASIC&) const = default;
};

struct KZRDataUndoInfo_EMIT_SPEED {
    static constexpr UndoTypeKey kUndoType = 0x00013052;
    double initialSpeed = 0.0;
    double wobble = 0.0;
    double gravity = 0.0;
    double wind[3] = {0.0, 0.0, 0.0};
    double acceleration[3] = {0.0, 0.0, 0.0};
    double reservedSpeed = 0.0;
    std::int32_t lifetime = 0;
    std::int32_t lifetimeIncrement = 0;
    bool operator==(const KZRDataUndoInfo_EMIT_SPEED&) const = default;
};

struct KZRDataUndoInfo_EMIT_FRAME {
    static constexpr UndoTypeKey kUndoType = 0x00013053;
    std::int32_t particlesPerFrame = 0;
    std::int32_t interval = 0; // used when particlesPerFrame is 0
    bool operator==(const KZRDataUndoInfo_EMIT_FRAME&) const = default;
};

struct KZRDataUndoInfo_EMIT_PARTICLE1 {
    static constexpr UndoTypeKey kUndoType = 0x00013054;
    float size[2] = {0.0f, 0.0f};
    std::uint8_t vanishOnGround = 0;
    std::uint8_t extraFlag1 = 0;
    std::uint8_t extraFlag2 = 0;
    std::uint8_t emitOnce = 0;
    std::uint8_t noAutoStart = 0;
    std::uint8_t alignOnEmission = 0;
    std::int32_t displayMode = 0; // 0 billboard, 1 view sprite
    std::uint8_t extraFlag3 = 0;
    std::uint8_t extraFlag4 = 0;
    std::uint8_t speedLinked = 0;   // with a car: the generation count follows its speed
    std::uint8_t followTerrain = 0; // particles placed along the land
    std::uint8_t partAngle = 0;     // the object's rotation turns the emission direction
    bool operator==(const KZRDataUndoInfo_EMIT_PARTICLE1&) const = default;
};

struct KZRDataUndoInfo_EMIT_PARTICLE2 {
    static constexpr UndoTypeKey kUndoType = 0x00013055;
    std::int32_t generationStart = 0;
    std::int32_t generationEnd = 0;
    std::int32_t scaleTime = 0;
    float scaleRate = 1.0f;    // 1.0 = unchanged size
    float transparency = 0.0f; // 1.0 = fully transparent
    // 0 normal (depth write), 1 alpha (no depth write), 2 additive, 3 multiply.
    std::int32_t blendMode = 0;
    float terrainOffset = 0.0f;
    std::int32_t fadeTime = 0;
    std::int32_t fadeCorrection = 0;
    float startOpacity = 0.0f; // 1.0 = opaque
    float endOpacity = 0.0f;
    std::int32_t colourTime = 0;
    std::int32_t colourCorrection = 0;
    float startColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float endColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool operator==(const KZRDataUndoInfo_EMIT_PARTICLE2&) const = default;
};

// One of the fade, colour and scale animations.
struct EmitterAnimation {
    std::uint8_t on = 1;
    std::uint8_t reversed = 0;
    std::uint8_t synchronised = 0; // follows the particle's lifetime
    std::int32_t function = 0;     // EmitterFunction
    float parameter = 1.0f;
    bool operator==(const EmitterAnimation&) const = default;
};

struct KZRDataUndoInfo_EMIT_PARTICLEQJ1 {
    static constexpr UndoTypeKey kUndoType = 0x00013056;
    float scaleOffset = 0.0f;
    std::uint8_t autoSeed = 1;
    std::int32_t seed = 0;
    EmitterAnimation fade;
    EmitterAnimation colour;
    EmitterAnimation scale;
    std::uint8_t permanentLifetime = 0; // particles never expire
    bool operator==(const KZRDataUndoInfo_EMIT_PARTICLEQJ1&) const = default;
};

struct KZRDataUndoInfo_EMIT_LIGHT {
    static constexpr UndoTypeKey kUndoType = 0x00013057;
    std::uint8_t on = 0;
    std::int32_t mode = 0; // 0 follows the emitter, 1 follows the particles
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float value = 1.3f;
    bool operator==(const KZRDataUndoInfo_EMIT_LIGHT&) const = default;
};

// The seven groups together.
struct EmitterParams {
    KZRDataUndoInfo_EMIT_BASIC basic;
    KZRDataUndoInfo_EMIT_SPEED speed;
    KZRDataUndoInfo_EMIT_FRAME frame;
    KZRDataUndoInfo_EMIT_PARTICLE1 particle;
    KZRDataUndoInfo_EMIT_PARTICLE2 time;
    KZRDataUndoInfo_EMIT_PARTICLEQJ1 animation;
    KZRDataUndoInfo_EMIT_LIGHT light;
    bool operator==(const EmitterParams&) const = default;
};

// [SECTION] Limits, presets, functions

namespace EmitterLimit {
constexpr std::int32_t kParticleCount = 50000;
constexpr std::int32_t kParticlesPerFrame = 20000;
constexpr std::int32_t kTime = 5400000; // ms, every time value
constexpr double kAreaSize = 20000.0;
constexpr double kVector = 10.0; // direction, wind, acceleration components
constexpr float kParticleSize = 2048.0f;
constexpr std::int32_t kSystemTexture = 8;
constexpr std::int32_t kSeed = 10000000;
constexpr float kScaleOffset = 256.0f;
} // namespace EmitterLimit

// The undo group kind of every emitter edit and of a preset.
constexpr std::int32_t kUndoGroupEmitter = 1022;

// The presets of the panel's preset combo (1..10; 0 = none).
enum EmitterPreset : int {
    kEmitterPresetNone = 0,
    kEmitterPresetSnow = 1,
    kEmitterPresetSnow2 = 2,
    kEmitterPresetRain = 3,
    kEmitterPresetFire = 4,
    kEmitterPresetFire2 = 5,
    kEmitterPresetSmoke = 6,
    kEmitterPresetSmoke2 = 7,
    kEmitterPresetFireworks = 8,
    kEmitterPresetWaterfall = 9,
    kEmitterPresetWaterfall2 = 10,
    kEmitterPresetCount = 11,
};

// All seven groups as the preset sets them; a number outside 1..10 gives
// the values every preset starts from (kEmitterPresetNone).
const EmitterParams& GetEmitterPresetParams(int preset);

// The animation functions (the viewer applies them to a particle's age).
enum EmitterFunction : std::int32_t {
    kEmitterLinear = 0,
    kEmitterSmoothstep = 1,
    kEmitterStep = 2,
    kEmitterClamp = 3,
    kEmitterGamma = 4,
    kEmitterBias = 5,
    kEmitterGain = 6,
    kEmitterFunctionCount = 7,
};

struct EmitterFunctionInfo {
    const char* name;
    float initialParameter; // set when the function is chosen
    bool limited;
    float minParameter, maxParameter;
};

// The function's table row; an index outside the table gives LINEAR's.
const EmitterFunctionInfo& GetEmitterFunctionInfo(std::int32_t function);
// The parameter bounded by the function's limits.
float BoundEmitterFunctionParameter(std::int32_t function, float parameter);

// [SECTION] Class

class CKZRSYSEmitter : public CKZRData {
public:
    // Layout-file records of the parameters, in the order written.
    enum Chunk : std::uint32_t {
        kChunkBasic = 0x20200,
        kChunkSpeed = 0x20201,
        kChunkFrame = 0x20202,
        kChunkParticle = 0x20210,
        kChunkParticleTime = 0x20211,
        kChunkScaleOffset = 0x20220,
        kChunkAnimation = 0x20222,
        kChunkLight = 0x20212,
    };
    // Older stream format: the section's records end with this tag.
    static constexpr std::uint32_t kOldEnd = 0x21002;
    static constexpr std::uint32_t kOldName = 0x21003;
    static constexpr std::uint32_t kOldRecord = 0x21010;
    static constexpr std::size_t kOldRecordBytes = 196;

    CKZRSYSEmitter();
    ~CKZRSYSEmitter() override;

    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void OnObjectRemoved(CKZRData* removed) override;
    HRESULT SaveKZR(CDiskFile& file) override;
    bool LoadKZR(CChunkRecord& record) override;
    void AfterLoad() override;
    PopupMenuItem* GetPopupMenu(PopupMenuItem* items) override;
    void DrawPropertyPanel() override;
    void DrawPanelWidgets();
    bool OnCommand(int commandId) override;
    bool SetEditParam(int editType, const void* value) override;
    void PushUndo() override;
    bool ApplyUndo(const UndoRecord& record) override;
    // The base's copy, then every parameter; the run-time state is not
    // copied and the copy gets its own script wrapper.
    void CopyData(const CKZRData& source) override;

    // Reads the emitter section of the older stream format, right after its
    // section record's head: records {int32 tag, int32 size, payload} up to
    // kOldEnd. False (one log line) when the stream ends or a size cannot be
    // right; the values read so far stay.
    bool LoadOldFormat(CDiskFile& file);

    // One undo group (kind 1022) with the snapshot of all seven groups, then
    // the preset's parameters (GetEmitterPresetParams).
    void ApplyPreset(int preset);

    // [SECTION] Group setters: each one undo group (kind 1022) with the
    // group's snapshot as it was, then the new values bounded by the group's
    // limits. The later changes of one panel gesture (a drag, typing into a
    // field) pass withUndo = false: bounded values, no group of their own.
    void SetBasic(const KZRDataUndoInfo_EMIT_BASIC& value, bool withUndo = true);
    void SetSpeed(const KZRDataUndoInfo_EMIT_SPEED& value, bool withUndo = true);
    void SetFrame(const KZRDataUndoInfo_EMIT_FRAME& value, bool withUndo = true);
    void SetParticle(const KZRDataUndoInfo_EMIT_PARTICLE1& value, bool withUndo = true);
    void SetParticleTime(const KZRDataUndoInfo_EMIT_PARTICLE2& value, bool withUndo = true);
    void SetLight(const KZRDataUndoInfo_EMIT_LIGHT& value, bool withUndo = true);
    void SetSeed(bool automatic, std::int32_t seed);
    void SetFadeOn(bool flag);
    void SetFadeSynchronised(bool flag);
    void SetColourOn(bool flag);
    void SetColourSynchronised(bool flag);
    void SetScaleOn(bool flag);
    void SetScaleSynchronised(bool flag);
    void SetPermanentLifetime(bool flag);
    // The panel's animation edits (each one group with the animation
    // snapshot): a function choice sets the function's own parameter when
    // the function changes; a parameter is bounded by the current function.
    void SetAnimationFunction(EmitterAnimation KZRDataUndoInfo_EMIT_PARTICLEQJ1::*which, std::int32_t function);
    void SetAnimationParameter(EmitterAnimation KZRDataUndoInfo_EMIT_PARTICLEQJ1::*which, float parameter);
    void SetAnimationReversed(EmitterAnimation KZRDataUndoInfo_EMIT_PARTICLEQJ1::*which, bool flag);
    void SetAnimationFlag(EmitterAnimation KZRDataUndoInfo_EMIT_PARTICLEQJ1::*which,
                          std::uint8_t EmitterAnimation::*flag, bool value);
    void SetScaleOffset(float offset);
    void SetSeedValue(std::int32_t seed);

    // The system texture as an index into the application's nine emitter
    // textures (a stored value outside 0..8 is taken as the nearer end).
    int GetSystemTextureIndex() const;

    // Snapshots of one group each.
    void PushUndoBasic();
    void PushUndoSpeed();
    void PushUndoFrame();
    void PushUndoParticle();
    void PushUndoParticleTime();
    void PushUndoAnimation();
    void PushUndoLight();
    void PushUndoAllGroups();

    // [SECTION] Run time (the particles run in the simulation)
    // The spawning's switch in the run the emitter's layout takes part in
    // (a car's smoke follows its switch); nothing between runs.
    void Start();
    void Stop();
    void SetRunPosition(const Vec3d& at) { runningPosition = at; }
    // The particle pass (0..3) that draws the blend mode, -1 for none.
    static int PassOfBlendMode(std::int32_t blendMode);
    // The sky's weather (0 rain, 1 snow) and a car's smoke (0 grey smoke,
    // 1 steam): the saved parameters the preset names, light off. Another
    // number leaves the parameters cleared (car) or unchanged (weather).
    void ApplyWeatherPreset(int preset);
    void ApplyCarPreset(int preset);

    // The parameters.
    EmitterParams params;

    // Run-time state (never saved or copied): the viewer's working copy of
    // the parameters and the position, which the emitter grid places by and
    // a car moves, and the next emitter of the viewer's chain. The particles
    // are the run's (EmitterRunState).
    EmitterParams running;
    Vec3d runningPosition;
    CKZRSYSEmitter* nextEmitter = nullptr;

    // One group's setter: the undo group and snapshot, the values, the
    // group's limits (what each of the setters above does for its group).
    template <typename Group>
    void SetGroup(Group EmitterParams::*group, const Group& value, bool withUndo = true);

private:
    void SetAnimationFlag(std::uint8_t KZRDataUndoInfo_EMIT_PARTICLEQJ1::*flag, bool value);
};
