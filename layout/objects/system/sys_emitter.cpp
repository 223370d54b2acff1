// CKZRSYSEmitter: creation, copying, the layout-file records and the older
// stream record, applying a preset (the table is in sys_emitter_presets.cpp),
// what a run asks of the object (shown, its switch, the blend mode's pass),
// group setters and undo. Its particles run in the simulation.
//
// Index
//   [SECTION] Functions
//   [SECTION] Creation and copy
//   [SECTION] Layout file
//   [SECTION] Older stream format
//   [SECTION] Presets
//   [SECTION] Run
//   [SECTION] Group setters
//   [SECTION] Edit types, menu, undo
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/base/file/object_chunks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/base/app_log.h"
#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object/edit_param.h"
#include "layout/objects/base/panel/object_menu.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/base/services/object_services.h"
#include "platform/encoding/byte_order.h"

namespace {

// [SECTION] Functions

constexpr EmitterFunctionInfo kFunctions[kEmitterFunctionCount] = {
    {"LINEAR", 0.0f, false, 0.0f, 0.0f}, {"SMOOTHSTEP", 0.2f, true, 0.0f, 0.49f}, {"STEP", 0.5f, true, 0.0f, 1.0f},
    {"CLAMP", 0.2f, true, 0.0f, 0.49f},  {"GAMMA", 2.0f, true, 0.0f, 3.0f},       {"BIAS", 0.8f, true, 0.0f, 1.0f},
    {"GAIN", 0.8f, true, 0.0f, 1.0f},
};

// The upper limit is applied last, so it wins if the two limits ever cross. All three arguments
// share one type: a call that mixes types has to name T, as SetAnimationFunction does.
template <typename T>
T Bound(T value, T low, T high)
{
    return std::min(std::max(value, low), high);
}

// Times are limited from above only; a negative time passes through unchanged.
std::int32_t BoundTime(std::int32_t value)
{
    return std::min(value, EmitterLimit::kTime);
}

// Older records larger than any emitter record are refused rather than read.
constexpr std::int32_t kOldRecordLimit = 1 << 20;

// Goes through an integer load and memcpy because the bytes come from a little-endian stream at an
// arbitrary offset. Casting the pointer to float would break alignment and aliasing rules.
float LoadFloat(const std::uint8_t* p)
{
    const std::uint32_t bits = LoadLE32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

// Never fails: a number outside the table gets the LINEAR entry. ReadAnimation stores the function
// number just as the file gives it, so callers depend on this fallback instead of checking the
// index themselves.
const EmitterFunctionInfo& GetEmitterFunctionInfo(std::int32_t function)
{
    if (function < 0 || function >= kEmitterFunctionCount)
        return kFunctions[0];
    return kFunctions[function];
}

// The allowed range belongs to the function, not to the parameter. With function 1 (SMOOTHSTEP) a
// parameter of 0.7 comes back as 0.49, while LINEAR is not limited and returns 0.7 as given.
float BoundEmitterFunctionParameter(std::int32_t function, float parameter)
{
    const EmitterFunctionInfo& info = GetEmitterFunctionInfo(function);
    if (!info.limited)
        return parameter;
    return Bound(parameter, info.minParameter, info.maxParameter);
}

// [SECTION] Creation and copy

CKZRSYSEmitter::CKZRSYSEmitter() = default;

CKZRSYSEmitter::~CKZRSYSEmitter() = default;

// The base class goes first, then the emitter's own identity and name are put over what it set.
// New emitters start with all three animations synchronised, whereas LoadOldFormat clears the same
// three flags for emitters from the older stream.
void CKZRSYSEmitter::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysEmitter;
    className = "CKZRSYSEmitter";
    MakeDefaultName();
    params.animation.fade.synchronised = 1;
    params.animation.colour.synchronised = 1;
    params.animation.scale.synchronised = 1;
}

void CKZRSYSEmitter::MakeDefaultName()
{
    SetDefaultName(u"EMITTER_");
}

void CKZRSYSEmitter::OnObjectRemoved(CKZRData*)
{
}

// The base part is copied for any source, the parameters only when the source really is another
// emitter. All groups travel in one assignment, so a group added to EmitterParams is copied
// without a change here.
void CKZRSYSEmitter::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    if (const auto* emitter = dynamic_cast<const CKZRSYSEmitter*>(&source); emitter && emitter != this)
        params = emitter->params;
}

// Limits the index on reading as well as on editing. BoundGroup caps only the upper end and
// ReadBasic does not check the value, so the stored number can be negative; it is then read as 0.
int CKZRSYSEmitter::GetSystemTextureIndex() const
{
    return Bound(params.basic.systemTexture, 0, EmitterLimit::kSystemTexture);
}

// [SECTION] Layout file

HRESULT CKZRSYSEmitter::SaveKZR(CDiskFile& file)
{
    // The comparison is with S_OK itself, so another success code such as S_FALSE from the base
    // class also ends the save here, before any emitter record is written.
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    // Collects failures from all the records below. One failed write does not stop the later ones;
    // the result is decided once at the end.
    bool failed = false;
    CChunkRecord r;
    auto write = [&] {
        if (r.Write(file) < 0)
            failed = true;
    };
    const EmitterParams& p = params;

    // One record object is reused for the whole save, and each Begin is paired with one write. The
    // payload carries no field names, so the order and width of the Put calls must match the Get
    // calls in ReadBasic, and the same holds for each record below and its reader.
    r.Begin(kChunkBasic);
    r.PutInt(p.basic.reservedBasic);
    r.PutInt(p.basic.particleCount);
    r.PutInt(p.basic.shape);
    r.PutDouble(p.basic.areaSize[0]);
    r.PutDouble(p.basic.areaSize[1]);
    r.PutVector(p.basic.direction);
    r.PutInt(p.basic.customTextureId);
    r.PutInt(p.basic.systemTexture);
    write();

    r.Begin(kChunkSpeed);
    r.PutDouble(p.speed.initialSpeed);
    r.PutDouble(p.speed.wobble);
    r.PutDouble(p.speed.gravity);
    r.PutVector(p.speed.wind);
    r.PutVector(p.speed.acceleration);
    r.PutDouble(p.speed.reservedSpeed);
    r.PutInt(p.speed.lifetime);
    r.PutInt(p.speed.lifetimeIncrement);
    write();

    r.Begin(kChunkFrame);
    r.PutInt(p.frame.particlesPerFrame);
    r.PutInt(p.frame.interval);
    write();

    r.Begin(kChunkParticle);
    r.PutFloat(p.particle.size[0]);
    r.PutFloat(p.particle.size[1]);
    // Eleven flags in a fixed order that ReadParticle repeats one by one. Swapping two entries
    // here would still load without an error but would exchange their meaning.
    for (std::uint8_t flag :
         {p.particle.vanishOnGround, p.particle.extraFlag1, p.particle.extraFlag2, p.particle.emitOnce,
          p.particle.noAutoStart, p.particle.alignOnEmission, p.particle.extraFlag3, p.particle.extraFlag4,
          p.particle.speedLinked, p.particle.followTerrain, p.particle.partAngle})
        r.PutBool(flag != 0);
    r.PutInt(p.particle.displayMode);
    write();

    r.Begin(kChunkParticleTime);
    r.PutInt(p.time.generationStart);
    r.PutInt(p.time.generationEnd);
    r.PutInt(p.time.scaleTime);
    r.PutFloat(p.time.scaleRate);
    r.PutFloat(p.time.transparency);
    r.PutInt(p.time.fadeTime);
    r.PutInt(p.time.fadeCorrection);
    r.PutInt(p.time.blendMode);
    r.PutFloat(p.time.terrainOffset);
    r.PutFloat(p.time.startOpacity);
    r.PutFloat(p.time.endOpacity);
    r.PutInt(p.time.colourTime);
    r.PutInt(p.time.colourCorrection);
    for (float c : p.time.startColour)
        r.PutFloat(c);
    for (float c : p.time.endColour)
        r.PutFloat(c);
    write();

    // The scale offset belongs to the animation group but has a record of its own. ReadAnimation
    // therefore has to leave it alone when it fills the rest of that group.
    r.Begin(kChunkScaleOffset);
    r.PutFloat(p.animation.scaleOffset);
    // Seven zero floats fill the record up to eight. ReadScaleOffset reads all eight and drops the
    // record if any is absent, so the filler cannot be left out.
    for (int i = 0; i < 7; ++i)
        r.PutFloat(0.0f);
    write();

    // Must stay after the speed and particle time records. Their readers derive some animation
    // flags from times of 0, and the values stored here then replace those derived flags.
    r.Begin(kChunkAnimation);
    r.PutBool(p.animation.autoSeed != 0);
    r.PutInt(p.animation.seed);
    r.PutBool(p.animation.permanentLifetime != 0);
    // The order is fade, scale, colour, which is not the order used in InitFromPart. ReadAnimation
    // walks the same list, so both have to change together.
    for (const EmitterAnimation* a : {&p.animation.fade, &p.animation.scale, &p.animation.colour}) {
        r.PutBool(a->on != 0);
        r.PutBool(a->synchronised != 0);
        r.PutBool(a->reversed != 0);
        r.PutInt(a->function);
        r.PutFloat(a->parameter);
    }
    write();

    r.Begin(kChunkLight);
    r.PutBool(p.light.on != 0);
    r.PutInt(p.light.mode);
    for (float c : p.light.colour)
        r.PutFloat(c);
    r.PutFloat(p.light.value);
    // Four zero integers close the record. ReadLight reads and discards them, and treats a payload
    // without them as too short.
    for (int i = 0; i < 4; ++i)
        r.PutInt(0);
    write();

    // A record the file did not take leaves a damaged layout behind.
    return failed ? E_FAIL : S_OK;
}

namespace {

// Values go into a copy of their group and are applied only when the payload
// held all of them, so a short record changes nothing.
bool ShortRecord(CKZRSYSEmitter& e, const CChunkRecord& record)
{
    // Asked once after the last Get of a reader, which lets the readers fetch their fields without
    // checking each one. It works only if nothing has been stored in the emitter before the call.
    if (!record.IsReadPastEnd())
        return false;
    e.StopChunkLoad(record, "payload too short");
    return true;
}

// Turns the stored bool into exactly 0 or 1, the form the flag bytes of the groups use.
std::uint8_t ReadFlag(CChunkRecord& record)
{
    return record.GetBool() ? 1 : 0;
}

// GetVector hands back a reference to three doubles, so they are copied out before the caller goes
// on to its next read.
void ReadVector(CChunkRecord& record, double (&out)[3])
{
    const double(&v)[3] = record.GetVector();
    std::copy(std::begin(v), std::end(v), out);
}

// One reader per record tag of the emitter's own records.
using EmitterChunkReader = void (*)(CKZRSYSEmitter& e, CChunkRecord& record);

void ReadBasic(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_BASIC v;
    v.reservedBasic = record.GetInt();
    v.particleCount = record.GetInt();
    v.shape = record.GetInt();
    v.areaSize[0] = record.GetDouble();
    v.areaSize[1] = record.GetDouble();
    ReadVector(record, v.direction);
    v.customTextureId = record.GetInt();
    v.systemTexture = record.GetInt();
    if (ShortRecord(e, record))
        return;
    // The viewer sizes its particle table by the count.
    if (v.particleCount < 0 || v.particleCount > EmitterLimit::kParticleCount) {
        // An out-of-range count is refused, not limited, and the emitter keeps its whole earlier
        // basic group. BoundGroup, in contrast, limits the same field when the value comes from an
        // edit.
        e.StopChunkLoad(record, "particle count out of range");
        return;
    }
    e.params.basic = v;
}

void ReadSpeed(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_SPEED v;
    v.initialSpeed = record.GetDouble();
    v.wobble = record.GetDouble();
    v.gravity = record.GetDouble();
    ReadVector(record, v.wind);
    ReadVector(record, v.acceleration);
    v.reservedSpeed = record.GetDouble();
    v.lifetime = record.GetInt();
    v.lifetimeIncrement = record.GetInt();
    if (ShortRecord(e, record))
        return;
    // The derived flag below is set only after the record is known to be complete. A lifetime of 0
    // stands for particles that do not expire. Other lifetimes leave the flag as it is, and an
    // animation record read later overrides it.
    e.params.speed = v;
    if (v.lifetime == 0)
        e.params.animation.permanentLifetime = 1;
}

void ReadFrame(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_FRAME v;
    v.particlesPerFrame = record.GetInt();
    v.interval = record.GetInt();
    if (ShortRecord(e, record))
        return;
    // The same rule as for the particle count: the record is taken whole or not at all, so the
    // interval of a refused record is not used either.
    if (v.particlesPerFrame < 0 || v.particlesPerFrame > EmitterLimit::kParticlesPerFrame) {
        e.StopChunkLoad(record, "particles per frame out of range");
        return;
    }
    e.params.frame = v;
}

void ReadParticle(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_PARTICLE1 v;
    v.size[0] = record.GetFloat();
    v.size[1] = record.GetFloat();
    v.vanishOnGround = ReadFlag(record);
    v.extraFlag1 = ReadFlag(record);
    v.extraFlag2 = ReadFlag(record);
    v.emitOnce = ReadFlag(record);
    v.noAutoStart = ReadFlag(record);
    v.alignOnEmission = ReadFlag(record);
    v.extraFlag3 = ReadFlag(record);
    v.extraFlag4 = ReadFlag(record);
    v.speedLinked = ReadFlag(record);
    v.followTerrain = ReadFlag(record);
    v.partAngle = ReadFlag(record);
    v.displayMode = record.GetInt();
    if (!ShortRecord(e, record))
        e.params.particle = v;
}

void ReadParticleTime(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_PARTICLE2 v;
    v.generationStart = record.GetInt();
    v.generationEnd = record.GetInt();
    v.scaleTime = record.GetInt();
    v.scaleRate = record.GetFloat();
    v.transparency = record.GetFloat();
    v.fadeTime = record.GetInt();
    v.fadeCorrection = record.GetInt();
    v.blendMode = record.GetInt();
    v.terrainOffset = record.GetFloat();
    v.startOpacity = record.GetFloat();
    v.endOpacity = record.GetFloat();
    v.colourTime = record.GetInt();
    v.colourCorrection = record.GetInt();
    for (float& c : v.startColour)
        c = record.GetFloat();
    for (float& c : v.endColour)
        c = record.GetFloat();
    if (ShortRecord(e, record))
        return;
    // Limits from above only, so a stored 7 becomes 3. A negative value stays, and PassOfBlendMode
    // answers -1 for it.
    if (v.blendMode > 3)
        v.blendMode = 3;
    // The group is stored first, then the three switches are derived from it. They are only ever
    // turned off here: a fade time of 30 leaves the fade switch as it was, while 0 clears it.
    e.params.time = v;
    // Layouts written before the animation record existed: a time of 0
    // means no animation. The animation record, which follows, wins.
    if (v.scaleTime == 0)
        e.params.animation.scale.on = 0;
    if (v.fadeTime == 0)
        e.params.animation.fade.on = 0;
    if (v.colourTime == 0)
        e.params.animation.colour.on = 0;
}

void ReadScaleOffset(CKZRSYSEmitter& e, CChunkRecord& record)
{
    // Only the first float counts. The other seven are still read so that a payload cut short
    // anywhere is noticed before the offset is applied.
    const float offset = record.GetFloat();
    for (int i = 0; i < 7; ++i)
        (void)record.GetFloat();
    if (!ShortRecord(e, record))
        e.params.animation.scaleOffset = offset;
}

void ReadAnimation(CKZRSYSEmitter& e, CChunkRecord& record)
{
    // Starts from the emitter's current group and not from an empty one, because scaleOffset is
    // not part of this record. Without the copy, the final assignment would wipe the offset that
    // ReadScaleOffset has just loaded.
    KZRDataUndoInfo_EMIT_PARTICLEQJ1 v = e.params.animation;
    v.autoSeed = ReadFlag(record);
    v.seed = record.GetInt();
    v.permanentLifetime = ReadFlag(record);
    for (EmitterAnimation* a : {&v.fade, &v.scale, &v.colour}) {
        a->on = ReadFlag(record);
        a->synchronised = ReadFlag(record);
        a->reversed = ReadFlag(record);
        a->function = record.GetInt();
        a->parameter = record.GetFloat();
    }
    if (!ShortRecord(e, record))
        e.params.animation = v;
}

// The mode, colours and value are taken as stored; the light group has no limits when edited
// either.
void ReadLight(CKZRSYSEmitter& e, CChunkRecord& record)
{
    KZRDataUndoInfo_EMIT_LIGHT v;
    v.on = ReadFlag(record);
    v.mode = record.GetInt();
    for (float& c : v.colour)
        c = record.GetFloat();
    v.value = record.GetFloat();
    for (int i = 0; i < 4; ++i)
        (void)record.GetInt();
    if (!ShortRecord(e, record))
        e.params.light = v;
}

// Pairs a record tag with the function that reads it. To add a record, write it in SaveKZR, give
// it a reader and enter the pair in the table below.
struct EmitterChunkTag {
    std::uint32_t tag;
    EmitterChunkReader read;
};

// Searched from the front by tag, so the order of the entries does not affect loading. What
// matters is the order of the records in the file.
constexpr EmitterChunkTag kEmitterChunkReaders[] = {
    {CKZRSYSEmitter::kChunkBasic, ReadBasic},
    {CKZRSYSEmitter::kChunkSpeed, ReadSpeed},
    {CKZRSYSEmitter::kChunkFrame, ReadFrame},
    {CKZRSYSEmitter::kChunkParticle, ReadParticle},
    {CKZRSYSEmitter::kChunkParticleTime, ReadParticleTime},
    {CKZRSYSEmitter::kChunkScaleOffset, ReadScaleOffset},
    {CKZRSYSEmitter::kChunkAnimation, ReadAnimation},
    {CKZRSYSEmitter::kChunkLight, ReadLight},
};

} // namespace

// Emitter tags are tried first and the rest go to the base class. True means that the tag was
// recognised, not that the values were applied: a reader that refuses its record reports this
// through StopChunkLoad. Once chunkLoadStopped is set, later records are turned away.
bool CKZRSYSEmitter::LoadKZR(CChunkRecord& record)
{
    if (chunkLoadStopped)
        return false;
    for (const EmitterChunkTag& entry : kEmitterChunkReaders) {
        if (entry.tag == record.GetTag()) {
            entry.read(*this, record);
            return true;
        }
    }
    return CKZRData::LoadKZR(record);
}

void CKZRSYSEmitter::AfterLoad()
{
    CKZRData::AfterLoad();
}

// [SECTION] Older stream format

bool CKZRSYSEmitter::LoadOldFormat(CDiskFile& file)
{
    // Kept outside the loop so that its memory is reused from record to record.
    std::vector<std::uint8_t> payload;
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "emitter", id, head))
            return false;
        const auto [tag, size, offset] = head;
        // The end record is the only way out with success. A head that cannot be read, a size that
        // does not fit, or a failed skip or read gives false, although records applied before that
        // stay applied.
        if (tag == kOldEnd)
            return true;
        if (!OldRecordFits(file, "emitter", id, head, kOldRecordLimit))
            return false;
        if (tag != kOldName && tag != kOldRecord) {
            // Records of other kinds are stepped over by their size, which leaves the stream at
            // the next head.
            if (!file.Skip(size))
                return false;
            continue;
        }
        // Sized to this record exactly, so the checks on payload.size() below speak of the present
        // record and not of a longer one before it.
        payload.assign(static_cast<std::size_t>(size), 0);
        if (size > 0 && !file.Read(payload.data(), payload.size()))
            return false;
        if (tag == kOldName) {
            // 48 UTF-16 units, NUL-padded.
            std::u16string text;
            // Takes at most 96 bytes, two at a time, low byte first: 0x45 0x00 gives the letter E.
            // The test on at + 1 leaves out a lone last byte, and the first zero unit ends the
            // name even when more bytes follow.
            for (std::size_t at = 0; at + 1 < payload.size() && at < 96; at += 2) {
                const char16_t unit = static_cast<char16_t>(payload[at] | (payload[at + 1] << 8));
                if (unit == 0)
                    break;
                text.push_back(unit);
            }
            SetName(text);
            continue;
        }
        // Guards the fixed offsets used below, the last of which ends at byte 168. A short record
        // is logged and passed over, and loading goes on with the next one because its bytes have
        // already been consumed.
        if (payload.size() < kOldRecordBytes) {
            BootLog().Print("emitter %u: older record 0x%X at offset %lld: %d bytes, %zu expected", id, tag,
                            static_cast<long long>(offset), size, kOldRecordBytes);
            continue;
        }
        const std::uint8_t* b = payload.data();
        // Both helpers take byte offsets from the start of the record, not field numbers. Each
        // value is four bytes wide.
        auto i32 = [b](int at) { return static_cast<std::int32_t>(LoadLE32(b + at)); };
        auto f32 = [b](int at) { return LoadFloat(b + at); };
        // The viewer sizes its particle table by the counts.
        if (i32(4) < 0 || i32(4) > EmitterLimit::kParticleCount || i32(88) < 0 ||
            i32(88) > EmitterLimit::kParticlesPerFrame) {
            BootLog().Print("emitter %u: older record 0x%X at offset %lld: particle count out of range; the record "
                            "is dropped",
                            id, tag, static_cast<long long>(offset));
            continue;
        }
        // Begins as a copy of the present parameters, so what the older record does not hold, such
        // as the light, the seed and the animation functions, keeps its value. Nothing reaches the
        // emitter until the assignment at the end.
        EmitterParams p = params;
        p.basic.reservedBasic = i32(0);
        p.basic.particleCount = i32(4);
        p.basic.shape = i32(8);
        // The older record holds single floats where the present groups use doubles, so the area,
        // direction and speed values are widened here.
        p.basic.areaSize[0] = f32(12);
        p.basic.areaSize[1] = f32(16);
        for (int k = 0; k < 3; ++k)
            p.basic.direction[k] = f32(20 + 4 * k);
        p.basic.customTextureId = i32(32);
        p.basic.systemTexture = i32(36);
        p.speed.initialSpeed = f32(40);
        p.speed.wobble = f32(44);
        p.speed.gravity = f32(48);
        // Two neighbouring vectors are filled in one pass: wind from bytes 52, 56 and 60,
        // acceleration from 64, 68 and 72.
        for (int k = 0; k < 3; ++k) {
            p.speed.wind[k] = f32(52 + 4 * k);
            p.speed.acceleration[k] = f32(64 + 4 * k);
        }
        p.speed.reservedSpeed = f32(76);
        p.speed.lifetime = i32(80);
        p.speed.lifetimeIncrement = i32(84);
        p.frame.particlesPerFrame = i32(88);
        p.frame.interval = i32(92);
        p.particle.size[0] = f32(96);
        p.particle.size[1] = f32(100);
        p.particle.vanishOnGround = i32(104) != 0;
        p.particle.extraFlag1 = i32(108) != 0;
        p.particle.extraFlag2 = i32(112) != 0;
        // Five flags share one integer. For example 0x25 sets extraFlag3 (0x01), followTerrain
        // (0x04) and speedLinked (0x20) and clears the other two. Bit 0x08 is not looked at.
        const std::int32_t bits = i32(116);
        p.particle.extraFlag3 = (bits & 0x01) != 0;
        p.particle.extraFlag4 = (bits & 0x02) != 0;
        p.particle.followTerrain = (bits & 0x04) != 0;
        p.particle.partAngle = (bits & 0x10) != 0;
        p.particle.speedLinked = (bits & 0x20) != 0;
        p.particle.emitOnce = i32(120) != 0;
        p.particle.noAutoStart = i32(124) != 0;
        p.particle.alignOnEmission = i32(128) != 0;
        p.particle.displayMode = 0;
        p.time.generationStart = i32(132);
        p.time.generationEnd = i32(136);
        p.time.scaleTime = i32(140);
        // The older record has only a yes or no here, which becomes a fixed rate: any nonzero
        // value gives 4, zero gives -4.
        p.time.scaleRate = i32(144) != 0 ? 4.0f : -4.0f;
        p.time.transparency = f32(148);
        p.time.fadeTime = i32(152);
        p.time.fadeCorrection = i32(156);
        // The older numbering of blend modes differs from the present one and is translated here.
        // An older 0 becomes 1, while 1 and 4 both become 2, so the older number cannot be
        // recovered after loading.
        switch (const std::int32_t blend = i32(160)) {
        case 0:
            p.time.blendMode = 1;
            break;
        case 1:
        case 4:
            p.time.blendMode = 2;
            break;
        case 2:
        case 3:
            p.time.blendMode = 3;
            break;
        case 5:
            p.time.blendMode = 0;
            break;
        default:
            p.time.blendMode = blend;
            break;
        }
        p.time.terrainOffset = f32(164);
        p.time.startOpacity = 1.0f;
        // The older record has no opacity fields, so the end value follows from the fade time: 30
        // gives a fade from 1 to 0, and 0 keeps the particle at 1 throughout.
        p.time.endOpacity = p.time.fadeTime != 0 ? 0.0f : 1.0f;
        std::fill(std::begin(p.time.startColour), std::end(p.time.startColour), 1.0f);
        std::fill(std::begin(p.time.endColour), std::end(p.time.endColour), 1.0f);
        p.animation.scaleOffset = 1.0f;
        // The older format has no animation record, so the switches are settled here: automatic
        // seed, nothing synchronised, no colour change, and fade and scale on only when their
        // times are not 0.
        p.animation.autoSeed = 1;
        p.animation.fade.synchronised = 0;
        p.animation.colour.synchronised = 0;
        p.animation.scale.synchronised = 0;
        p.animation.colour.on = 0;
        p.animation.fade.on = p.time.fadeTime != 0;
        p.animation.scale.on = p.time.scaleTime != 0;
        if (p.speed.lifetime == 0)
            p.animation.permanentLifetime = 1;
        params = p;
    }
}

// [SECTION] Presets

void CKZRSYSEmitter::ApplyPreset(int preset)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAllGroups();
    params = GetEmitterPresetParams(preset);
}

// [SECTION] Run

int CKZRSYSEmitter::PassOfBlendMode(std::int32_t blendMode)
{
    switch (blendMode) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 3:
        return 2;
    case 2:
        return 3;
    default:
        return -1;
    }
}

// The switch is kept by the run and not in the emitter's parameters, so starting or stopping
// changes nothing that is saved or undone. Without a document or a run the call does nothing.
void CKZRSYSEmitter::Start()
{
    if (CObjectRun* run = document ? document->GetRun() : nullptr)
        run->SetEmitterStopped(*this, false);
}

void CKZRSYSEmitter::Stop()
{
    if (CObjectRun* run = document ? document->GetRun() : nullptr)
        run->SetEmitterStopped(*this, true);
}

// [SECTION] Group setters

namespace {

// The limits of each group, applied to a group's new values.
void BoundGroup(KZRDataUndoInfo_EMIT_BASIC& b)
{
    for (double& s : b.areaSize)
        s = Bound(s, 0.0, EmitterLimit::kAreaSize);
    b.particleCount = Bound(b.particleCount, 0, EmitterLimit::kParticleCount);
    for (double& d : b.direction)
        d = Bound(d, -EmitterLimit::kVector, EmitterLimit::kVector);
    if (b.systemTexture > EmitterLimit::kSystemTexture)
        b.systemTexture = EmitterLimit::kSystemTexture;
}

// Gravity may point either way, from -2 to 2, while speed, wobble and the reserved value cannot go
// below 0. An initial speed of 12 is stored as 10 and one of -1 as 0.
void BoundGroup(KZRDataUndoInfo_EMIT_SPEED& s)
{
    s.initialSpeed = Bound(s.initialSpeed, 0.0, 10.0);
    s.wobble = Bound(s.wobble, 0.0, 1.0);
    s.gravity = Bound(s.gravity, -2.0, 2.0);
    for (int k = 0; k < 3; ++k) {
        s.wind[k] = Bound(s.wind[k], -EmitterLimit::kVector, EmitterLimit::kVector);
        s.acceleration[k] = Bound(s.acceleration[k], -EmitterLimit::kVector, EmitterLimit::kVector);
    }
    s.reservedSpeed = Bound(s.reservedSpeed, 0.0, 1.0);
    s.lifetime = BoundTime(s.lifetime);
    s.lifetimeIncrement = BoundTime(s.lifetimeIncrement);
}

void BoundGroup(KZRDataUndoInfo_EMIT_FRAME& f)
{
    f.particlesPerFrame = Bound(f.particlesPerFrame, 0, EmitterLimit::kParticlesPerFrame);
    f.interval = BoundTime(f.interval);
}

void BoundGroup(KZRDataUndoInfo_EMIT_PARTICLE1& p)
{
    for (float& s : p.size)
        s = Bound(s, 0.0f, EmitterLimit::kParticleSize);
    p.displayMode = Bound(p.displayMode, 0, 1);
}

void BoundGroup(KZRDataUndoInfo_EMIT_PARTICLE2& t)
{
    t.blendMode = Bound(t.blendMode, 0, 3);
    // The list holds pointers so that the limit is written back into the group; a list of plain
    // values would limit copies only.
    for (std::int32_t* time : {&t.generationStart, &t.generationEnd, &t.fadeTime, &t.fadeCorrection, &t.scaleTime,
                               &t.colourTime, &t.colourCorrection})
        *time = BoundTime(*time);
    t.transparency = Bound(t.transparency, 0.0f, 1.0f);
    t.terrainOffset = Bound(t.terrainOffset, -20000.0f, 20000.0f);
    t.startOpacity = Bound(t.startOpacity, 0.0f, 1.0f);
    t.endOpacity = Bound(t.endOpacity, 0.0f, 1.0f);
    t.scaleRate = Bound(t.scaleRate, -100.0f, 100.0f);
}

// The light has no limits of its own.
void BoundGroup(KZRDataUndoInfo_EMIT_LIGHT&)
{
}

} // namespace

// The way all groups but the animation take their new values. The member pointer picks the group,
// and its type picks the snapshot and the matching BoundGroup overload. A new group needs an
// overload of its own and an instantiation at the end of the file.
template <typename Group>
void CKZRSYSEmitter::SetGroup(Group EmitterParams::*group, const Group& value, bool withUndo)
{
    // Without undo the scope gets no document and no snapshot is pushed, so the change leaves no
    // trace in the history.
    CObjectUndoScope scope(withUndo ? document : nullptr, kUndoGroupEmitter);
    // Must come before the assignment, since the snapshot has to hold the old values.
    if (withUndo)
        PushSnapshot(params.*group);
    // Stored first and limited in place, so the emitter ends up with the limited values and the
    // caller's own copy is not changed.
    params.*group = value;
    BoundGroup(params.*group);
}

void CKZRSYSEmitter::SetBasic(const KZRDataUndoInfo_EMIT_BASIC& value, bool withUndo)
{
    SetGroup(&EmitterParams::basic, value, withUndo);
}
void CKZRSYSEmitter::SetSpeed(const KZRDataUndoInfo_EMIT_SPEED& value, bool withUndo)
{
    SetGroup(&EmitterParams::speed, value, withUndo);
}
void CKZRSYSEmitter::SetFrame(const KZRDataUndoInfo_EMIT_FRAME& value, bool withUndo)
{
    SetGroup(&EmitterParams::frame, value, withUndo);
}
void CKZRSYSEmitter::SetParticle(const KZRDataUndoInfo_EMIT_PARTICLE1& value, bool withUndo)
{
    SetGroup(&EmitterParams::particle, value, withUndo);
}
void CKZRSYSEmitter::SetParticleTime(const KZRDataUndoInfo_EMIT_PARTICLE2& value, bool withUndo)
{
    SetGroup(&EmitterParams::time, value, withUndo);
}
void CKZRSYSEmitter::SetLight(const KZRDataUndoInfo_EMIT_LIGHT& value, bool withUndo)
{
    SetGroup(&EmitterParams::light, value, withUndo);
}

// Sets both the switch and the number, and the number is kept even when the seed is automatic.
// SetSeedValue changes the number alone.
void CKZRSYSEmitter::SetSeed(bool automatic, std::int32_t seed)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    params.animation.autoSeed = automatic ? 1 : 0;
    params.animation.seed = Bound(seed, 0, EmitterLimit::kSeed);
}

void CKZRSYSEmitter::SetSeedValue(std::int32_t seed)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    params.animation.seed = Bound(seed, 0, EmitterLimit::kSeed);
}

void CKZRSYSEmitter::SetScaleOffset(float offset)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    params.animation.scaleOffset = Bound(offset, 0.0f, EmitterLimit::kScaleOffset);
}

// For flags that sit directly in the animation group. The overload below takes one more member
// pointer to reach a flag inside fade, scale or colour.
void CKZRSYSEmitter::SetAnimationFlag(std::uint8_t KZRDataUndoInfo_EMIT_PARTICLEQJ1::*flag, bool value)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    params.animation.*flag = value ? 1 : 0;
}

void CKZRSYSEmitter::SetAnimationFlag(EmitterAnimation KZRDataUndoInfo_EMIT_PARTICLEQJ1::*which,
                                      std::uint8_t EmitterAnimation::*flag, bool value)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    (params.animation.*which).*flag = value ? 1 : 0;
}

using Anim = KZRDataUndoInfo_EMIT_PARTICLEQJ1;

void CKZRSYSEmitter::SetFadeOn(bool flag)
{
    SetAnimationFlag(&Anim::fade, &EmitterAnimation::on, flag);
}
void CKZRSYSEmitter::SetFadeSynchronised(bool flag)
{
    SetAnimationFlag(&Anim::fade, &EmitterAnimation::synchronised, flag);
}
void CKZRSYSEmitter::SetColourOn(bool flag)
{
    SetAnimationFlag(&Anim::colour, &EmitterAnimation::on, flag);
}
void CKZRSYSEmitter::SetColourSynchronised(bool flag)
{
    SetAnimationFlag(&Anim::colour, &EmitterAnimation::synchronised, flag);
}
void CKZRSYSEmitter::SetScaleOn(bool flag)
{
    SetAnimationFlag(&Anim::scale, &EmitterAnimation::on, flag);
}
void CKZRSYSEmitter::SetScaleSynchronised(bool flag)
{
    SetAnimationFlag(&Anim::scale, &EmitterAnimation::synchronised, flag);
}
void CKZRSYSEmitter::SetPermanentLifetime(bool flag)
{
    SetAnimationFlag(&Anim::permanentLifetime, flag);
}

void CKZRSYSEmitter::SetAnimationReversed(EmitterAnimation Anim::*which, bool flag)
{
    SetAnimationFlag(which, &EmitterAnimation::reversed, flag);
}

// A change of function also loads that function's initial parameter, because the old one may mean
// something else or lie outside the new range. Going from LINEAR to STEP sets 0.5. Choosing the
// current function again keeps a parameter the user has tuned.
void CKZRSYSEmitter::SetAnimationFunction(EmitterAnimation Anim::*which, std::int32_t function)
{
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    EmitterAnimation& a = params.animation.*which;
    // Limited before the comparison, so an oversized number is compared as what it will become: 9
    // turns into 6 (GAIN), and if GAIN is already set its parameter stays.
    function = Bound<std::int32_t>(function, 0, kEmitterFunctionCount - 1);
    if (function != a.function)
        a.parameter = GetEmitterFunctionInfo(function).initialParameter;
    a.function = function;
}

// The range depends on the function now in force, so when both are to change, SetAnimationFunction
// has to be called first. In the reverse order its initial value would replace the parameter.
void CKZRSYSEmitter::SetAnimationParameter(EmitterAnimation Anim::*which, float parameter)
{
    EmitterAnimation& a = params.animation.*which;
    parameter = BoundEmitterFunctionParameter(a.function, parameter);
    CObjectUndoScope group(document, kUndoGroupEmitter);
    PushUndoAnimation();
    a.parameter = parameter;
}

// [SECTION] Edit types, menu, undo

bool CKZRSYSEmitter::SetEditParam(int editType, const void* value)
{
    if (editType < kEditFirstEmitterType || editType > kEditLastEmitterType)
        return CKZRData::SetEditParam(editType, value);
    if (typeCode != kTypeSysEmitter)
        return false;
    switch (editType) {
    case 200:
    case 201:
    case 202:
    case 203: {
        KZRDataUndoInfo_EMIT_PARTICLE2 t = params.time;
        // Edit types 200 to 203 stand for blend modes 0 to 3, so 202 selects mode 2. The rest of
        // the group is carried over from the current values.
        t.blendMode = editType - 200;
        SetParticleTime(t);
        return true;
    }
    case 204:
    case 205:
        SetPermanentLifetime(editType == 204);
        return true;
    case 210:
        // Choosing synchronised also turns the animation on. The opposite choice, 211, clears only
        // the synchronised flag and leaves the animation running; fade and scale follow the same
        // pattern.
        SetColourOn(true);
        SetColourSynchronised(true);
        return true;
    case 211:
        SetColourSynchronised(false);
        return true;
    case 212:
        SetFadeOn(true);
        SetFadeSynchronised(true);
        return true;
    case 213:
        SetFadeSynchronised(false);
        return true;
    case 214:
        SetScaleOn(true);
        SetScaleSynchronised(true);
        return true;
    case 215:
        SetScaleSynchronised(false);
        return true;
    default:
        return false;
    }
}

PopupMenuItem* CKZRSYSEmitter::GetPopupMenu(PopupMenuItem* items)
{
    return PutMenuCommand(CKZRData::GetPopupMenu(items), kScriptEditorCommand, u"スクリプトエディター");
}

bool CKZRSYSEmitter::OnCommand(int commandId)
{
    return CKZRData::OnCommand(commandId);
}

void CKZRSYSEmitter::PushUndoBasic()
{
    PushSnapshot(params.basic);
}
void CKZRSYSEmitter::PushUndoSpeed()
{
    PushSnapshot(params.speed);
}
void CKZRSYSEmitter::PushUndoFrame()
{
    PushSnapshot(params.frame);
}
void CKZRSYSEmitter::PushUndoParticle()
{
    PushSnapshot(params.particle);
}
void CKZRSYSEmitter::PushUndoParticleTime()
{
    PushSnapshot(params.time);
}
// Saves the whole animation group even when a single flag is about to change. The animation
// setters write to params directly, so each of them has to call this, or a helper that does,
// before its change.
void CKZRSYSEmitter::PushUndoAnimation()
{
    PushSnapshot(params.animation);
}
void CKZRSYSEmitter::PushUndoLight()
{
    PushSnapshot(params.light);
}

// A group added to EmitterParams must be added here and in ApplyUndo, or a preset would change it
// with no way back.
void CKZRSYSEmitter::PushUndoAllGroups()
{
    PushUndoBasic();
    PushUndoSpeed();
    PushUndoFrame();
    PushUndoParticle();
    PushUndoParticleTime();
    PushUndoAnimation();
    PushUndoLight();
}

void CKZRSYSEmitter::PushUndo()
{
    PushUndoAllGroups();
    CKZRData::PushUndo();
}

// The base class is asked first, then the groups in turn. The chain stops at the first group that
// accepts the record, so one record restores one group; false means that none of them took it.
bool CKZRSYSEmitter::ApplyUndo(const UndoRecord& record)
{
    if (CKZRData::ApplyUndo(record))
        return true;
    return record.Get(params.basic) || record.Get(params.speed) || record.Get(params.frame) ||
           record.Get(params.particle) || record.Get(params.time) || record.Get(params.animation) ||
           record.Get(params.light);
}

// The groups the panel edits through SetGroup.
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_BASIC EmitterParams::*, const KZRDataUndoInfo_EMIT_BASIC&,
                                       bool);
// SetGroup is defined in this source file, so other sources can link only to the versions
// instantiated here. The animation group is absent because it has its own setters and no
// BoundGroup overload.
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_SPEED EmitterParams::*, const KZRDataUndoInfo_EMIT_SPEED&,
                                       bool);
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_FRAME EmitterParams::*, const KZRDataUndoInfo_EMIT_FRAME&,
                                       bool);
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_PARTICLE1 EmitterParams::*,
                                       const KZRDataUndoInfo_EMIT_PARTICLE1&, bool);
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_PARTICLE2 EmitterParams::*,
                                       const KZRDataUndoInfo_EMIT_PARTICLE2&, bool);
template void CKZRSYSEmitter::SetGroup(KZRDataUndoInfo_EMIT_LIGHT EmitterParams::*, const KZRDataUndoInfo_EMIT_LIGHT&,
                                       bool);

// [SECTION] Property panel (drawn by the panels library)

void CKZRSYSEmitter::DrawPropertyPanel()
{
    // The panel is looked up by the class's type, which keeps the drawing code out of this file.
    DrawRegisteredPropertyPanel(typeid(CKZRSYSEmitter), *this);
}
