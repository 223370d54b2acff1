// CEmitterParticles: an emitter's particles in a run: preparation,
// spawning in the ten shapes, motion and expiry, the time animations,
// sprites sorted farthest first and the emitter's lights.
//
// Index
//   [SECTION] Easing
//   [SECTION] Preparation
//   [SECTION] Per frame
//   [SECTION] Spawning
//   [SECTION] Sprites
//   [SECTION] Lights
#include "sim/emitter_particles.h"
#include "sim/object_run_record.h"

#include <algorithm>
#include <cmath>

#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/system/sys_emitter.h"

namespace {

// Generate turns elapsed seconds into sixtieths with this, so the per-frame rate does not depend
// on the real frame rate.
constexpr double kFrameTime = 1.0 / 60.0;
constexpr double kGravityScale = 65.0;
constexpr double kTwoPi = 6.283185307179586;
// Upper bound of living particles measured for the single light; further ones do not widen its
// range.
constexpr int kLinkedLightParticles = 41;
constexpr int kParticleLights = 11;
// Just the range at creation: UpdateLights sets another before it enables a light.
constexpr float kLightRange = 20.0f;

// A vector of length 0 comes back unchanged instead of being divided by zero; BuildSprites relies
// on this to notice a vertical view.
Vec3d Normalised(const Vec3d& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0 ? v * (1.0 / length) : v;
}

Vec3d Cross(const Vec3d& a, const Vec3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3f ToFloat3(const Vec3d& v)
{
    return {float(v.x), float(v.y), float(v.z)};
}

EmitterRunAnimation ConvertAnimation(const EmitterAnimation& a)
{
    // The values are matched by position, so their order must follow the fields of
    // EmitterRunAnimation.
    return {a.on != 0, a.synchronised != 0, a.reversed != 0, a.function, a.parameter};
}

double Seconds(std::int32_t ms)
{
    return ms * 0.001;
}

Vec3d Vector(const double v[3], double factor)
{
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

// The land under a particle: the run's own land when one was given, else
// the document's; false without either.
bool LandAt(const EmitterRunState& run, CObjectDocument* document, double x, double z, double& height)
{
    if (run.land)
        height = run.land->GetHeight(x, z);
    else if (document)
        height = document->GetLandHeight(x, z);
    else
        return false;
    return true;
}

// Which way the wobble must keep the vertical component.
enum class Vertical { Free, Up, Down };

} // namespace

// [SECTION] Easing

double EmitterEase(std::int32_t function, double t, double p)
{
    // Maps t, meant to run from 0 to 1, through the chosen curve with p as its parameter. The
    // special cases keep out divisions by zero and logarithms of 0.
    switch (function) {
    case kEmitterSmoothstep: {
        // The ramp runs from p to 1 - p. With p = 0.2 the span is 0.6, so t = 0.35 gives x = 0.25
        // and a result of 0.15625.
        const double span = (1.0 - p) - p;
        // A parameter of 0.5 or more leaves no ramp: a step at the parameter.
        if (!(span > 0.0))
            return t >= p ? 1.0 : 0.0;
        const double x = std::clamp((t - p) / span, 0.0, 1.0);
        return x * x * (3.0 - 2.0 * x);
    }
    case kEmitterStep:
        return t >= p ? 1.0 : 0.0;
    case kEmitterClamp:
        // With p = 0.2, t = 0.1 gives 0.2, 0.5 stays 0.5 and 0.9 gives 0.8.
        return t < p ? p : (t > 1.0 - p ? 1.0 - p : t);
    case kEmitterGamma:
        // p = 0.5 squares t, so 0.5 becomes 0.25. At p = 0 the exponent would divide by zero.
        return p == 0.0 ? 0.0 : std::pow(t, 1.0 / p);
    case kEmitterBias: {
        // The curve passes through p at t = 0.5: p = 0.25 gives the exponent 2, and 0.5 squared is
        // 0.25. Without a positive p the logarithm is of no use, and the curve becomes a step at
        // the end.
        if (!(p > 0.0))
            return t >= 1.0 ? 1.0 : 0.0;
        return std::pow(t, std::log(p) / std::log(0.5));
    }
    case kEmitterGain: {
        // Two mirrored halves that meet at 0.5. With p = 0.75, g is 2, so t = 0.25 gives 0.125 and
        // t = 0.75 gives 0.875. From p = 1 on the logarithm fails and a step at the middle takes
        // over.
        if (!(p < 1.0))
            return t < 0.5 ? 0.0 : 1.0;
        const double g = std::log(1.0 - p) / std::log(0.5);
        return t < 0.5 ? std::pow(2.0 * t, g) / 2.0 : 1.0 - std::pow(2.0 - 2.0 * t, g) / 2.0;
    }
    default:
        return t;
    }
}

// [SECTION] Preparation

void CEmitterParticles::PrepareRun(double now, RenderTextureHandle texture, float textureWidth, float textureHeight)
{
    // Spawning and the lights work from `runningPosition`, not from the emitter's own position, so
    // a run can move it without touching the layout.
    m_emitter.running = m_emitter.params;
    m_emitter.runningPosition = m_emitter.position;
    const EmitterParams& p = m_emitter.params;
    EmitterRunSettings& s = m_run.settings;
    s = EmitterRunSettings{};
    // The editor's limit bounds the particle records a run allocates.
    s.count = std::clamp(p.basic.particleCount, 0, EmitterLimit::kParticleCount);
    s.shape = p.basic.shape;
    // A negative size becomes 0, which keeps the square root for the grid spacing in InitParticles
    // from taking a negative value.
    s.planeX = std::max(0.0, p.basic.areaSize[0]);
    s.planeZ = std::max(0.0, p.basic.areaSize[1]);
    s.direction = Vector(p.basic.direction, 1.0);
    s.useObjectAngle = p.particle.partAngle != 0;
    s.customTexture = p.basic.customTextureId;
    s.systemTexture = p.basic.systemTexture;
    // Speed, wind and acceleration take a factor of 1000 here. Gravity does not; UpdateParticles
    // applies kGravityScale to it instead.
    s.initialSpeed = p.speed.initialSpeed * 1000.0;
    s.wobble = p.speed.wobble;
    s.gravity = p.speed.gravity;
    s.wind = Vector(p.speed.wind, 1000.0);
    s.acceleration = Vector(p.speed.acceleration, 1000.0);
    // The document's times are in milliseconds and the run's in seconds: 1500 becomes 1.5. The
    // same holds for the interval, generation, scale, fade and colour times below.
    s.lifetime = Seconds(p.speed.lifetime);
    s.lifetimeIncrement = Seconds(p.speed.lifetimeIncrement);
    s.perFrame = std::clamp(p.frame.particlesPerFrame, 0, EmitterLimit::kParticlesPerFrame);
    s.interval = Seconds(p.frame.interval);
    s.sizeX = p.particle.size[0];
    s.sizeY = p.particle.size[1];
    s.vanishOnGround = p.particle.vanishOnGround != 0;
    s.once = p.particle.emitOnce != 0;
    s.noAutoStart = p.particle.noAutoStart != 0;
    s.align = p.particle.alignOnEmission != 0;
    s.followLand = p.particle.followTerrain != 0;
    s.landOffset = p.time.terrainOffset;
    s.displayMode = p.particle.displayMode;
    s.generationStart = Seconds(p.time.generationStart);
    s.generationEnd = Seconds(p.time.generationEnd);
    s.scaleTime = Seconds(p.time.scaleTime);
    s.scaleRate = p.time.scaleRate;
    s.scaleOffset = p.animation.scaleOffset;
    s.transparency = p.time.transparency;
    s.blendMode = p.time.blendMode;
    s.fadeTime = Seconds(p.time.fadeTime);
    s.fadeCorrection = Seconds(p.time.fadeCorrection);
    s.startAlpha = p.time.startOpacity;
    s.endAlpha = p.time.endOpacity;
    s.colourTime = Seconds(p.time.colourTime);
    s.colourCorrection = Seconds(p.time.colourCorrection);
    std::copy(p.time.startColour, p.time.startColour + 4, s.startColour);
    std::copy(p.time.endColour, p.time.endColour + 4, s.endColour);
    s.autoSeed = p.animation.autoSeed != 0;
    s.seed = std::clamp(p.animation.seed, 0, EmitterLimit::kSeed);
    s.fade = ConvertAnimation(p.animation.fade);
    s.colour = ConvertAnimation(p.animation.colour);
    s.scale = ConvertAnimation(p.animation.scale);
    s.permanent = p.animation.permanentLifetime != 0;
    s.lightOn = p.light.on != 0;
    s.lightMode = p.light.mode;
    std::copy(p.light.colour, p.light.colour + 4, s.lightColour);
    s.lightRangeFactor = p.light.value;

    m_run.texture = texture;
    // Without a texture a size of 128 by 128 stands in.
    m_run.textureSize[0] = texture ? textureWidth : 128.0f;
    m_run.textureSize[1] = texture ? textureHeight : 128.0f;
    m_run.sprites.clear();
    // A particle gives at most one sprite, so this much room keeps BuildSprites from reallocating
    // during the run.
    m_run.sprites.reserve(std::size_t(s.count));
    // Must follow the settings, which it reads for the count, lights, seed and grid. `active` is
    // set last and lets the frame updates through.
    InitParticles(now);
    m_run.active = true;
}

void CEmitterParticles::InitParticles(double now)
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    run.particles.assign(std::size_t(s.count), EmitterParticle{});
    run.light = {};
    run.particleLights.clear();
    if (s.lightOn && s.lightMode == 0) {
        run.light = CViewLight::Create();
        if (CViewLight* light = CViewLight::Get(run.light)) {
            const float none[4] = {};
            light->Setup(m_emitter.runningPosition, s.lightColour, none, kLightRange, false);
            // The light stays off until UpdateLights finds a range above 0 for it.
            light->enabled = 0;
        }
    } else if (s.lightOn && s.lightMode == 1) {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {};
        const int n = std::min(s.count, kParticleLights);
        for (int i = 0; i < n; ++i) {
            // An entry is added for every index, even if no light can be had for it, because
            // UpdateLights pairs light i with particle i.
            run.particleLights.push_back(CViewLight::Create());
            if (CViewLight* light = CViewLight::Get(run.particleLights.back())) {
                light->Setup(m_emitter.runningPosition, white, none, kLightRange, false);
                light->enabled = 0;
            }
        }
    }
    if (s.autoSeed) {
        // The run time in microseconds serves as seed: 12.5 s gives 12500000. From 1e9 on the
        // remainder is taken, so 1500 s gives 500000000 and the conversion to int stays in range.
        const double micro = now * 1000000.0;
        run.random.Seed(micro > 0.0 && micro < 1e9 ? int(micro) : int(std::fmod(std::max(micro, 0.0), 1e9)));
    } else {
        run.random.Seed(s.seed);
    }
    // Both clocks start together, so the first emission by interval comes one interval after the
    // start.
    run.startTime = run.lastEmission = now;
    run.columns = 1;
    run.spacing = 0.0;
    run.angleStep = 0.0;
    if (s.align && s.count > 0) {
        // Planes get a grid, the other shapes an equal division of the circle. A 40 by 10 plane
        // with 100 particles has a spacing of 2 and 21 columns; 8 particles on a circle stand 45
        // degrees apart.
        if (s.shape >= 2 && s.shape <= 4) {
            // A plane of no area has no spacing: every particle starts at
            // its first corner instead of dividing by zero.
            run.spacing = std::sqrt(s.planeX * s.planeZ / s.count);
            if (run.spacing > 0.0)
                run.columns = std::int64_t(std::floor(s.planeX / run.spacing)) + 1;
        } else {
            run.angleStep = kTwoPi / s.count;
            run.columns = s.count;
        }
    }
    // SpawnParticle divides by the number of columns, so it must not be 0.
    run.columns = std::max<std::int64_t>(run.columns, 1);
    // A stopped emitter still moves and ages the particles it has; it just creates no new ones.
    run.stopped = s.noAutoStart;
    run.createFactor = 1.0;
    run.totalSpawned = 0;
    run.sequence = 0;
}

void CEmitterParticles::ReleaseRun()
{
    // Clearing alone would keep the storage, so the vectors are also asked to give it back. With
    // `active` false, UpdateFrame and UpdateNear do nothing until the next PrepareRun.
    m_run.particles.clear();
    m_run.particles.shrink_to_fit();
    m_run.sprites.clear();
    m_run.sprites.shrink_to_fit();
    m_run.light = {};
    m_run.particleLights.clear();
    m_run.texture = nullptr;
    m_run.land = nullptr;
    m_run.active = false;
}

// [SECTION] Per frame

double CEmitterParticles::Now() const
{
    // Without a document the clock stands at 0.
    return m_emitter.document ? m_emitter.document->GetRunTime() : 0.0;
}

void CEmitterParticles::UpdateFrame()
{
    if (!m_run.active)
        return;
    // Commands come first so that they act on this frame. The lights come last because they read
    // the particles' new positions; scale and colour are those of the latest BuildSprites.
    ObjectRunBehaviour(m_emitter.typeCode).ProcessCommands(m_emitter);
    UpdateParticles(Now());
    UpdateLights();
}

void CEmitterParticles::UpdateNear(const Vec3d& eye, const Vec3d& target)
{
    if (!m_run.active)
        return;
    BuildSprites(Now(), eye, target, Vec3d{});
}

void CEmitterParticles::UpdateParticles(double now)
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    // With an interval set, the creation factor shortens or lengthens lives as well: a lifetime of
    // 4 s with a factor of 0.5 ends after 2 s.
    const double lifeFactor = s.interval != 0.0 ? run.createFactor : 1.0;
    for (EmitterParticle& p : run.particles) {
        if (!p.alive)
            continue;
        if (!s.permanent && now > p.birth + p.lifetime * lifeFactor) {
            p.alive = false;
            continue;
        }
        // The ground is tested before the move, so a particle that sinks below it in this step is
        // removed in the next.
        double ground = 0.0;
        if (s.vanishOnGround && LandAt(run, m_emitter.document, p.position.x, p.position.z, ground) &&
            p.position.y <= ground) {
            p.alive = false;
            continue;
        }
        // Time is counted from the particle's own last update, so the step follows the real time
        // passed and not a fixed frame.
        const double dt = now - p.lastUpdate;
        // The position moves with the velocity from before this step. Wind shifts the position
        // directly and does not build up in the velocity, unlike gravity and acceleration.
        p.position = p.position + p.velocity * dt + s.wind * dt;
        // Following the land replaces the height just computed, so vertical speed has no visible
        // effect for such particles.
        if (s.followLand && LandAt(run, m_emitter.document, p.position.x, p.position.z, ground))
            p.position.y = ground + s.landOffset;
        // A gravity of 1 takes 65 from the vertical speed per second.
        p.velocity.y -= s.gravity * kGravityScale * dt;
        p.velocity = p.velocity + s.acceleration * dt;
        p.lastUpdate = now;
    }
    if (run.stopped)
        return;
    // The end is measured from the beginning of emission, not from the start of the run: a start
    // of 2 s and an end of 5 s emit from 2 s to 7 s. An end of 0 sets no limit.
    const double begin = run.startTime + s.generationStart;
    if (now >= begin && (s.generationEnd == 0.0 || now < begin + s.generationEnd) &&
        (!s.once || run.sequence < s.count))
        Generate(now);
}

// Chooses how many particles to create by one of three rules: a rate per frame, one per interval,
// or, without either, a refill in each call. The first that is set wins.
void CEmitterParticles::Generate(double now)
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    if (run.createFactor == 0.0 || run.particles.empty())
        return;
    std::int64_t spawn = 0;
    if (s.perFrame > 0) {
        // Waits until more than three sixtieths of a second have passed, then makes up for them
        // together. With 3 per frame and a factor of 1, 0.07 s is 4.2 frames, which gives 12
        // particles.
        const double frames = (now - run.lastEmission) / kFrameTime;
        if (frames <= 3.0)
            return;
        const double perFrame = std::floor(s.perFrame * run.createFactor);
        // The count limits the product before the conversion, so a long pause cannot produce a
        // number too large for the integer.
        spawn = std::int64_t(std::floor(std::min(perFrame * frames, double(s.count))));
        run.lastEmission = now;
    } else if (s.interval > 0.0) {
        // One particle at most per call. The interval then counts from now, so intervals missed in
        // a long frame are not made up.
        if (now < run.lastEmission + s.interval)
            return;
        spawn = 1;
        run.lastEmission = now;
    } else {
        // Asks for the full number each time; SpawnParticle ignores requests without a free
        // record, so in effect expired particles are replaced.
        spawn = std::int64_t(std::floor(s.count * run.createFactor));
    }
    // More than the records hold could never find a free one.
    spawn = std::min<std::int64_t>(spawn, s.count);
    for (std::int64_t i = 0; i < spawn; ++i)
        SpawnParticle(now);
}

// [SECTION] Spawning

namespace {

Vec3d Wobble(CRandom& random, Vec3d d, double wobble, Vertical keep)
{
    // For draws from 0 to 1 a component shifts by at most 0.4 times the wobble. With a wobble of
    // 3, an upward y of 1 may fall to -0.2; `keep` then folds it back to 0.2, so an upward shape
    // does not emit downwards.
    d.x += (random.NextDouble() - 0.5) * 0.8 * wobble;
    d.y += (random.NextDouble() - 0.5) * 0.8 * wobble;
    d.z += (random.NextDouble() - 0.5) * 0.8 * wobble;
    if (keep == Vertical::Up)
        d.y = std::fabs(d.y);
    else if (keep == Vertical::Down)
        d.y = -std::fabs(d.y);
    return Normalised(d);
}

} // namespace

void CEmitterParticles::SpawnParticle(double now)
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    // Takes the first free record. With none free it returns before the sequence or the random
    // generator moves on.
    auto free = std::find_if(run.particles.begin(), run.particles.end(),
                             [](const EmitterParticle& p) { return !p.alive; });
    if (free == run.particles.end())
        return;
    EmitterParticle& p = *free;
    // Kept from before the increment, because it selects this particle's place in the grid or on
    // the circle.
    const std::int64_t sequence = run.sequence;
    ++run.totalSpawned;
    ++run.sequence;
    // Wrapping makes aligned places repeat: with a count of 4 they run 0, 1, 2, 3, 0. An emitter
    // that emits once keeps counting instead, and UpdateParticles stops it at the count.
    if (!s.once && run.sequence >= s.count)
        run.sequence = 0;

    // One generator serves all draws, so changing their number or order gives a different pattern
    // for the same seed.
    CRandom& r = run.random;
    Vec3d d;
    Vec3d at = m_emitter.runningPosition;
    switch (s.shape) {
    case 0:
        // Turning by the emitter's rotation applies to this shape, which is the one with a
        // direction of its own.
        d = s.useObjectAngle ? RotateY(s.direction, m_emitter.rotation * kDegreesToRadians) : s.direction;
        d = Wobble(r, d, s.wobble, Vertical::Free);
        break;
    case 1:
    case 5:
    case 6: {
        const double x = r.NextDouble() - 0.5, y = r.NextDouble() - 0.5, z = r.NextDouble() - 0.5;
        d = Normalised({x, y, z});
        const Vertical keep = s.shape == 5 ? Vertical::Up : s.shape == 6 ? Vertical::Down : Vertical::Free;
        // The direction is folded before the wobble as well as inside it, so the wobble shifts a
        // vector already on the right side.
        if (keep == Vertical::Up)
            d.y = std::fabs(d.y);
        else if (keep == Vertical::Down)
            d.y = -std::fabs(d.y);
        d = Wobble(r, d, s.wobble, keep);
        break;
    }
    case 2:
    case 3:
    case 4: {
        // Shape 2 sends particles down, 3 up, and 4 either way with a random choice.
        if (s.shape == 2)
            d = Wobble(r, {0.0, -1.0, 0.0}, s.wobble, Vertical::Down);
        else if (s.shape == 3)
            d = Wobble(r, {0.0, 1.0, 0.0}, s.wobble, Vertical::Up);
        else
            d = Wobble(r, {0.0, r.NextDouble() < 0.5 ? 1.0 : -1.0, 0.0}, s.wobble, Vertical::Free);
        if (s.align) {
            // On the 40 by 10 plane with spacing 2 and 21 columns, sequence 25 is column 4 of row
            // 1, so x is 8 - 20 = -12 and z is 2 - 5 = -3 from the emitter.
            const std::int64_t column = sequence % run.columns, row = sequence / run.columns;
            at.x = column * run.spacing - s.planeX / 2.0 + m_emitter.runningPosition.x;
            at.z = row * run.spacing - s.planeZ / 2.0 + m_emitter.runningPosition.z;
        } else {
            // Half the size is taken off so that the plane is centred on the emitter.
            at.x = s.planeX * r.NextDouble() - s.planeX / 2.0 + m_emitter.runningPosition.x;
            at.z = s.planeZ * r.NextDouble() - s.planeZ / 2.0 + m_emitter.runningPosition.z;
        }
        break;
    }
    case 7:
    case 8:
    case 9: {
        double a, b;
        if (s.align) {
            // With 8 particles, sequence 2 stands at 90 degrees, so a is 0 and b is 1, apart from
            // rounding.
            a = std::cos(run.angleStep * sequence);
            b = std::sin(run.angleStep * sequence);
        } else {
            a = r.NextDouble() - 0.5;
            b = r.NextDouble() - 0.5;
        }
        d = s.shape == 7 ? Vec3d{a, b, 0.0} : s.shape == 8 ? Vec3d{a, 0.0, b} : Vec3d{0.0, a, b};
        d = Wobble(r, Normalised(d), s.wobble, Vertical::Free);
        // The wobble also pushes out of the circle's plane, so that component is removed again.
        // The vector is not normalised afterwards, so a wobbling particle can be a little slower
        // than the initial speed.
        if (s.shape == 7)
            d.z = 0.0;
        else if (s.shape == 8)
            d.y = 0.0;
        else
            d.x = 0.0;
        break;
    }
    default:
        // An unknown shape leaves its particles at the emitter without a speed of their own.
        d = Vec3d{};
        break;
    }
    p.position = at;
    p.velocity = d * s.initialSpeed;
    double ground = 0.0;
    // The land height is applied at birth too, so the particle does not show at the emitter's
    // height before its first update.
    if (s.followLand && LandAt(run, m_emitter.document, p.position.x, p.position.z, ground))
        p.position.y = ground + s.landOffset;
    p.birth = p.lastUpdate = now;
    p.alive = true;
    // One draw serves three times, so a particle that lives longer also fades and changes colour
    // later. A lifetime of 2 s with an increment of 1 s and a draw of 0.5 gives 2.5 s.
    const double draw = r.NextDouble();
    // A lifetime of 0 tells BuildSprites that there is no span to run synchronised animations
    // over.
    p.lifetime = s.permanent ? 0.0 : s.lifetime + draw * s.lifetimeIncrement;
    p.fadeTime = s.fadeTime + draw * s.fadeCorrection;
    p.colourTime = s.colourTime + draw * s.colourCorrection;
    p.size[0] = s.sizeX;
    p.size[1] = s.sizeY;
}

// [SECTION] Sprites

void CEmitterParticles::BuildSprites(double now, const Vec3d& eye, const Vec3d& target, const Vec3d& origin)
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    run.sprites.clear();
    const Vec3d view = Normalised(target - eye);
    Vec3d right = Normalised(Cross(view, {0.0, 1.0, 0.0}));
    // The cross product vanishes when the view is parallel to the vertical axis, and any sideways
    // direction will do then.
    if (right.x == 0.0 && right.y == 0.0 && right.z == 0.0)
        right = {1.0, 0.0, 0.0}; // looking straight down or up
    const Vec3d up = Cross(right, view);
    const Vec3f rightF = ToFloat3(right), upF = ToFloat3(up), billboard = ToFloat3(right * -1.0);
    auto ease = [](const EmitterRunAnimation& a, double t) {
        const double f = EmitterEase(a.function, t, a.parameter);
        return a.invert ? 1.0 - f : f;
    };
    for (EmitterParticle& p : run.particles) {
        if (!p.alive)
            continue;
        const double age = now - p.birth;
        // Without a lifetime the synchronised animations fall back to neutral values: scale 1,
        // white and full alpha.
        const bool timed = p.lifetime > 0.0;
        const double t = timed ? std::min(1.0, age / p.lifetime) : 1.0;
        double scale = 1.0;
        if (s.scale.on) {
            if (s.scale.synchronised)
                scale = timed ? ease(s.scale, t) * s.scaleRate : 1.0;
            else
                scale = s.scaleTime > 0.0 ? age / s.scaleTime * s.scaleRate + s.scaleOffset : 1.0;
        }
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (s.colour.on) {
            // A negative k means that no colour applies and the particle stays white.
            double k = -1.0;
            if (s.colour.synchronised)
                k = timed ? ease(s.colour, t) : -1.0;
            else if (p.colourTime > 0.0)
                k = age <= p.colourTime ? age / p.colourTime : 1.0;
            if (k >= 0.0)
                for (int i = 0; i < 4; ++i)
                    colour[i] = std::min(1.0f, float(s.startColour[i] + (s.endColour[i] - s.startColour[i]) * k));
        }
        double alpha = 1.0;
        // Transparency reduces whatever the fade gives: from 1 to 0 over 2 s, an age of 0.5 s
        // gives 0.75, and a transparency of 0.25 makes that 0.5625.
        if (s.fade.on) {
            const double span = s.endAlpha - s.startAlpha;
            if (s.fade.synchronised)
                alpha = timed ? (1.0 - s.transparency) * (s.startAlpha + span * ease(s.fade, t)) : 1.0;
            else if (p.fadeTime == 0.0)
                alpha = 1.0 - s.transparency;
            else
                alpha = (age <= p.fadeTime ? s.startAlpha + span * age / p.fadeTime : s.endAlpha) *
                        (1.0 - s.transparency);
        }
        // An invisible particle gives no sprite but stays alive. Its scale must be zeroed, as
        // UpdateLights reads it and switches off the particle's own light at a range of 0.
        if (!(scale > 0.0) || !(alpha > 0.0)) {
            p.scale = 0.0f;
            p.alpha = 0.0f;
            continue;
        }
        p.scale = float(scale);
        p.alpha = float(alpha);
        // The colour is multiplied by alpha here, and the fourth channel carries alpha alone.
        for (int i = 0; i < 3; ++i)
            p.colour[i] = colour[i] * p.alpha;
        p.colour[3] = p.alpha;
        EmitterSprite sprite;
        // The sprite is drawn up to 2 units towards the viewer for an alpha of 1, less for fainter
        // ones. The sort distance below uses the unshifted position.
        sprite.centre = ToFloat3(p.position - origin - view * (2.0 * alpha));
        if (s.displayMode == 1) {
            sprite.right = rightF;
            sprite.up = upF;
        } else {
            sprite.right = billboard;
        }
        sprite.width = p.size[0] * p.scale;
        sprite.height = p.size[1] * p.scale;
        std::copy(p.colour, p.colour + 4, sprite.colour);
        const Vec3d toEye = p.position - eye;
        // The square is enough for ordering and saves a root.
        sprite.distanceSquared = toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z;
        // Holds the last visible particle in record order, before sorting; the emitter's single
        // light takes this colour.
        std::copy(p.colour, p.colour + 4, run.lastColour);
        run.sprites.push_back(sprite);
    }
    // Farthest first, so that nearer sprites are blended over those behind them.
    std::sort(run.sprites.begin(), run.sprites.end(),
              [](const EmitterSprite& a, const EmitterSprite& b) { return a.distanceSquared > b.distanceSquared; });
}

// [SECTION] Lights

void CEmitterParticles::UpdateLights()
{
    EmitterRunState& run = m_run;
    const EmitterRunSettings& s = run.settings;
    if (!IsViewerVisible(m_emitter) || !s.lightOn)
        return;
    if (s.lightMode == 0) {
        CViewLight* light = CViewLight::Get(run.light);
        if (!light)
            return;
        // Measures the box around the first living particles on the X and Z axes, with half of
        // each one's scaled size added on both sides.
        double minX = 0, maxX = 0, minZ = 0, maxZ = 0;
        bool any = false;
        int looked = 0;
        for (const EmitterParticle& p : run.particles) {
            if (looked >= kLinkedLightParticles)
                break;
            if (!p.alive)
                continue;
            ++looked;
            const double hx = p.scale * p.size[0] / 2.0, hz = p.scale * p.size[1] / 2.0;
            if (!any) {
                minX = p.position.x - hx, maxX = p.position.x + hx;
                minZ = p.position.z - hz, maxZ = p.position.z + hz;
                any = true;
            } else {
                minX = std::min(minX, p.position.x - hx), maxX = std::max(maxX, p.position.x + hx);
                minZ = std::min(minZ, p.position.z - hz), maxZ = std::max(maxZ, p.position.z + hz);
            }
        }
        // The light stays at the emitter, whatever the centre of the box; just its range follows
        // the particles.
        light->SetPosition(m_emitter.runningPosition, light->direction);
        light->SetColor(run.lastColour);
        // A box of 30 by 12 with a factor of 2 gives a range of 60. Without living particles the
        // box is 0, and the light goes off.
        light->SetRange(float(std::max(maxX - minX, maxZ - minZ)) * s.lightRangeFactor);
        light->enabled = light->range > 0.0f ? 1 : 0;
        return;
    }
    // There may be fewer lights than particles; those past the last light shine none.
    for (std::size_t i = 0; i < run.particleLights.size() && i < run.particles.size(); ++i) {
        CViewLight* light = CViewLight::Get(run.particleLights[i]);
        if (!light)
            continue;
        const EmitterParticle& p = run.particles[i];
        // A free record switches its light off; when the record is used again, the same light
        // follows the new particle.
        if (!p.alive) {
            light->enabled = 0;
            continue;
        }
        light->SetPosition(p.position, light->direction);
        light->SetColor(p.colour);
        // Half of the longer scaled side, so the light reaches about as far as the sprite.
        light->SetRange(p.scale * std::max(p.size[0], p.size[1]) / 2.0f);
        light->enabled = light->range > 0.0f ? 1 : 0;
    }
}
