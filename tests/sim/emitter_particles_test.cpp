// An emitter's particles in a run: batch spawning by frame times, bursts,
// start delay, expiry at the land, aligned emission, the time animations
// and easing, sprites farthest first and the emitter's lights.
#include "sim/emitter_particles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layout/objects/system/sys_emitter.h"

namespace {

// The tests step an emitter by hand: PrepareRun sets up the run record, UpdateParticles spawns,
// moves and expires particles, BuildSprites turns the live ones into sorted sprites, and
// UpdateLights follows from those. All state of a run sits in the EmitterRunState, which the tests
// read and sometimes alter between calls. Times passed to the calls are absolute seconds, while
// the emitter's parameters are in milliseconds, so a lifetime of 1000 ends one second after the
// birth. kFrame is one frame at 60 a second, in seconds.
constexpr double kFrame = 1.0 / 60.0;

// Land of the same height everywhere; a test moves it by setting height.
struct FlatLand : CEmitterLand {
    double height = 0.0;
    double GetHeight(double, double) const override { return height; }
};

// Expired particles keep their place in the vector with alive cleared, so its size does not tell
// how many live.
int Alive(const EmitterRunState& run)
{
    int n = 0;
    for (const EmitterParticle& p : run.particles)
        n += p.alive ? 1 : 0;
    return n;
}

class EmitterRunTest : public ::testing::Test {
protected:
    // The common start is a plain emitter: a fixed seed for repeatable numbers, animations off,
    // and a lifetime of 10 s, long enough that nothing expires unless a test shortens it. The
    // light list is static and shared between tests, so it is reset first.
    void SetUp() override
    {
        CViewLight::ResetList();
        EmitterParams& p = emitter.params;
        p.basic.particleCount = 100;
        p.basic.shape = 0;
        p.basic.direction[1] = 1.0;
        p.speed.lifetime = 10000;
        p.animation.autoSeed = 0;
        p.animation.seed = 42;
        p.animation.fade.on = p.animation.colour.on = p.animation.scale.on = 0;
    }
    void TearDown() override { CViewLight::ReleaseAll(); }
    // Also used to start over within a test, since PrepareRun brings the counters and particles
    // back to their beginning. The land is assigned afterwards, so that preparing the record
    // cannot replace it.
    void Start(double now = 0.0)
    {
        Particles().PrepareRun(now, nullptr, 0, 0);
        run.land = &land;
    }
    // The particles of the emitter on the record the test keeps for it.
    CEmitterParticles Particles() { return {emitter, run}; }

    CKZRSYSEmitter emitter;
    // Outlives the short-lived CEmitterParticles objects that Particles() returns, so the run's
    // state carries over from one call to the next.
    EmitterRunState run;
    FlatLand land;
};

TEST_F(EmitterRunTest, ParticlesPerFrameSpawnInBatchesSizedByTheFramesThatPassed)
{
    // The factor applies to the count per frame and the result is cut to a whole number: 3 x 0.5 =
    // 1.5 gives 1, and four frames give 4. In the last case 50 x 8 = 400 is held to the 100
    // particle records.
    struct Case {
        const char* name;
        int perFrame;
        double factor;
        double frames;
        int spawned;
    } const cases[] = {
        {"two frames: too soon", 3, 1.0, 2.0, 0},
        {"four frames of 3", 3, 1.0, 4.0, 12},
        {"factor halves 3 to 1 per frame", 3, 0.5, 4.0, 4},
        {"factor 0 spawns nothing", 3, 0.0, 8.0, 0},
        {"more than the records: all records", 50, 1.0, 8.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitter.params.frame.particlesPerFrame = c.perFrame;
        Start();
        // Set after Start, so that preparing the record cannot overwrite it.
        run.createFactor = c.factor;
        Particles().UpdateParticles(c.frames * kFrame);
        // The total and the living agree because no particle reaches its lifetime here.
        EXPECT_EQ(run.totalSpawned, c.spawned);
        EXPECT_EQ(Alive(run), c.spawned);
    }
}

// With neither a count per frame nor an interval set, the emitter releases its whole particle
// count in one go.
TEST_F(EmitterRunTest, BurstEmitsTheWholeCountAndGenerateOnceStopsAfterIt)
{
    emitter.params.basic.particleCount = 50;
    emitter.params.speed.lifetime = 100;
    for (bool once : {false, true}) {
        SCOPED_TRACE(once ? "once" : "repeating");
        emitter.params.particle.emitOnce = once ? 1 : 0;
        Start();
        Particles().UpdateParticles(0.0);
        EXPECT_EQ(Alive(run), 50);
        // All expire; a repeating emitter bursts again at once.
        Particles().UpdateParticles(0.2);
        EXPECT_EQ(Alive(run), once ? 0 : 50);
        // The total runs on over the bursts: 50 + 50 when repeating, and still 50 when emitting
        // once.
        EXPECT_EQ(run.totalSpawned, once ? 50 : 100);
    }
}

TEST_F(EmitterRunTest, IntervalSpawnsOneParticlePerInterval)
{
    emitter.params.frame.interval = 100;
    Start();
    // Particles are due at 0.1 and 0.2 s. The updates at 0.05, 0.15 and 0.21 fall between those
    // times and add none.
    for (double t : {0.05, 0.1, 0.15, 0.2, 0.21})
        Particles().UpdateParticles(t);
    EXPECT_EQ(run.totalSpawned, 2);
}

TEST_F(EmitterRunTest, StartDelayCountsFromTheRunStartNotFromALaterStart)
{
    // The run starts at 10.0, so the delay of 500 ms ends at 10.5.
    emitter.params.time.generationStart = 500;
    emitter.params.time.generationEnd = 1000;
    Start(10.0);
    Particles().UpdateParticles(10.4);
    EXPECT_EQ(Alive(run), 0);
    // Stopping and starting again must not restart the delay. Counted from this later start, it
    // would end only after 10.9 and the check at 10.5 would find nothing.
    Particles().Stop();
    Particles().UpdateParticles(10.45);
    Particles().Start();
    Particles().UpdateParticles(10.49);
    EXPECT_EQ(Alive(run), 0);
    Particles().UpdateParticles(10.5);
    EXPECT_EQ(Alive(run), 100);
    // The generation window closes 1 s after it opened.
    run.particles.assign(100, EmitterParticle{});
    // With a lifetime of 10 s the first burst would still be alive, so the records were replaced
    // by unused ones. That leaves room for a new burst, and finding none shows that the window is
    // already closed at 10.5 + 1.0 = 11.5.
    Particles().UpdateParticles(11.5);
    EXPECT_EQ(Alive(run), 0);
}

TEST_F(EmitterRunTest, StoppedEmitterKeepsMovingAndExpiringItsParticles)
{
    emitter.params.speed.initialSpeed = 0.01; // 10 units a second
    emitter.params.speed.lifetime = 1000;
    // Without the automatic start, updates spawn nothing until Start is called.
    emitter.params.particle.noAutoStart = 1;
    Start();
    Particles().UpdateParticles(0.0);
    EXPECT_EQ(Alive(run), 0);
    Particles().Start();
    Particles().UpdateParticles(0.0);
    ASSERT_EQ(Alive(run), 100);
    Particles().Stop();
    Particles().UpdateParticles(0.5);
    // The emitter sends its particles upward from height 0, so half a second at 10 units a second
    // gives 5.
    EXPECT_NEAR(run.particles[0].position.y, 5.0, 1e-9);
    // Just past the lifetime of 1 s. As the emitter is stopped, no new burst takes the place of
    // the expired particles.
    Particles().UpdateParticles(1.01);
    EXPECT_EQ(Alive(run), 0);
}

TEST_F(EmitterRunTest, RainVanishesWhenItReachesTheLand)
{
    // The preset writes the parameters, so it comes before the test's own changes to them.
    emitter.ApplyWeatherPreset(0);
    emitter.position = {0, 100, 0};
    land.height = 50;
    for (bool vanish : {true, false}) {
        SCOPED_TRACE(vanish ? "vanishing" : "passing through");
        emitter.params.particle.vanishOnGround = vanish ? 1 : 0;
        Start();
        for (int frame = 1; frame <= 30; ++frame)
            Particles().UpdateParticles(frame * 4 * kFrame);
        ASSERT_GT(run.totalSpawned, 0);
        // Ends the spawning, so that every drop counted below has had time to fall past the land.
        Particles().Stop();
        // Falling 200 units a second and more, from 100 to 50; lifetime 6 s.
        for (int frame = 31; frame <= 60; ++frame)
            Particles().UpdateParticles(frame * 4 * kFrame);
        // The last update is at 240 frames, or 4 s, within the lifetime of 6 s. No drop can be
        // lost to age, so any that is missing vanished at the land.
        EXPECT_EQ(Alive(run), vanish ? 0 : run.totalSpawned);
    }
}

TEST_F(EmitterRunTest, AlignedPlaneEmissionFillsAGridOfCountCells)
{
    EmitterParams& p = emitter.params;
    p.basic.shape = 2;
    p.basic.areaSize[0] = 100;
    p.basic.areaSize[1] = 100;
    p.basic.particleCount = 4;
    p.particle.alignOnEmission = 1;
    emitter.position = {1000, 10, 2000};
    Start();
    // The area of 100 x 100 shared by 4 particles gives cells of 2500, whose side is 50. Points at
    // both edges make 100 / 50 + 1 = 3 columns.
    EXPECT_DOUBLE_EQ(run.spacing, 50.0);
    EXPECT_EQ(run.columns, 3);
    Particles().UpdateParticles(0.0);
    // The grid starts half the area before the emitter, at 1000 - 50 and 2000 - 50, and fills
    // along x first. The fourth particle therefore begins the second row.
    const double expected[4][2] = {{950, 1950}, {1000, 1950}, {1050, 1950}, {950, 2000}};
    for (int i = 0; i < 4; ++i) {
        const EmitterParticle& particle = run.particles[std::size_t(i)];
        EXPECT_DOUBLE_EQ(particle.position.x, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(particle.position.z, expected[i][1]) << i;
        EXPECT_EQ(particle.position.y, 10.0);
    }
}

TEST_F(EmitterRunTest, DegenerateSizesAndCountsNeitherDivideByZeroNorAllocateBeyondTheLimit)
{
    EmitterParams& p = emitter.params;
    p.particle.alignOnEmission = 1;
    for (int shape : {2, 3, 4, 7, 1}) {
        SCOPED_TRACE(shape);
        p.basic.shape = shape;
        // One side of 0 makes the whole area 0, so a spacing derived from it has nothing to share
        // out.
        p.basic.areaSize[0] = 0;
        p.basic.areaSize[1] = 300;
        p.basic.particleCount = 5;
        Start();
        // A particle's index is split into row and column by this number, so it must not be 0.
        EXPECT_EQ(run.columns >= 1, true);
        Particles().UpdateParticles(0.0);
        Particles().BuildSprites(0.1, {0, 100, 100}, {0, 0, 0}, {});
        for (const EmitterParticle& particle : run.particles) {
            EXPECT_TRUE(std::isfinite(particle.position.x) && std::isfinite(particle.position.z));
            EXPECT_TRUE(std::isfinite(particle.velocity.y));
        }
        p.basic.particleCount = 0;
        Start();
        Particles().UpdateParticles(1.0);
        // Generate is also called directly, so the empty case is tried without the timing checks
        // of UpdateParticles in front.
        Particles().Generate(1.0);
        EXPECT_EQ(run.totalSpawned, 0);
    }
    // A damaged count is held to the editor's limit.
    p.basic.particleCount = 900000000;
    // The limit must hold as the records are allocated, so it is checked straight after Start,
    // without an update.
    Start();
    EXPECT_EQ(run.particles.size(), std::size_t(EmitterLimit::kParticleCount));
}

TEST(EmitterEase, FunctionTable)
{
    // The meaning of p depends on the function. For smoothstep it is a margin at both ends: t 0.35
    // with p 0.2 is (0.35 - 0.2) / 0.6 = 0.25 of the ramp, and 3 x 0.25² - 2 x 0.25³ = 0.15625.
    // For gamma it is the root: 0.25 to the power 1/2 is 0.5. Bias carries t 0.5 to p itself, and
    // gain leaves 0.5 in place. An unknown function returns t unchanged.
    struct Case {
        int function;
        double t, p, expected;
    } const cases[] = {
        {kEmitterLinear, 0.3, 0.0, 0.3},
        {kEmitterSmoothstep, 0.5, 0.2, 0.5},
        {kEmitterSmoothstep, 0.1, 0.2, 0.0},
        {kEmitterSmoothstep, 0.35, 0.2, 0.15625},
        {kEmitterStep, 0.4, 0.5, 0.0},
        {kEmitterStep, 0.5, 0.5, 1.0},
        {kEmitterClamp, 0.1, 0.2, 0.2},
        {kEmitterClamp, 0.9, 0.2, 0.8},
        {kEmitterClamp, 0.5, 0.2, 0.5},
        {kEmitterGamma, 0.25, 2.0, 0.5},
        {kEmitterGamma, 0.25, 0.0, 0.0},
        {kEmitterBias, 0.5, 0.8, 0.8},
        {kEmitterGain, 0.25, 0.5, 0.25},
        {kEmitterGain, 0.75, 0.5, 0.75},
        {kEmitterGain, 0.5, 0.8, 0.5},
        {99, 0.7, 0.0, 0.7},
        // Parameters with no ramp or no logarithm give a step, not NaN.
        {kEmitterSmoothstep, 0.6, 0.5, 1.0},
        {kEmitterBias, 0.5, 0.0, 0.0},
        {kEmitterGain, 0.75, 1.0, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EmitterEase(c.function, c.t, c.p), c.expected, 1e-9)
            << "function " << c.function << " t " << c.t << " p " << c.p;
}

TEST_F(EmitterRunTest, FadedOutParticleIsNotDrawnWhileStillAlive)
{
    EmitterParams& p = emitter.params;
    p.animation.fade.on = 1;
    p.time.fadeTime = 100;
    p.time.startOpacity = 1.0f;
    p.time.endOpacity = 0.0f;
    p.time.transparency = 0.5f;
    p.basic.particleCount = 1;
    p.particle.size[0] = 4;
    p.particle.size[1] = 8;
    Start();
    Particles().UpdateParticles(0.0);
    // The particles were last updated at 0.0, so the age of 0.05 s comes from the time given here.
    // That is half of the fade time of 100 ms.
    Particles().BuildSprites(0.05, {0, 0, 100}, {0, 0, 0}, {});
    ASSERT_EQ(run.sprites.size(), 1u);
    const EmitterSprite& sprite = run.sprites[0];
    // Half faded, times the transparency: 0.25, also in the colour.
    EXPECT_FLOAT_EQ(sprite.colour[3], 0.25f);
    EXPECT_FLOAT_EQ(sprite.colour[0], 0.25f);
    EXPECT_FLOAT_EQ(sprite.width, 4.0f);
    EXPECT_FLOAT_EQ(sprite.height, 8.0f);
    // Moved toward the camera by 2 x alpha.
    EXPECT_FLOAT_EQ(sprite.centre.z, 0.5f);
    // After the fade time the opacity is 0 and no sprite is made, but the particle keeps its
    // record until its lifetime of 10 s is over.
    Particles().BuildSprites(0.2, {0, 0, 100}, {0, 0, 0}, {});
    EXPECT_TRUE(run.sprites.empty());
    EXPECT_EQ(Alive(run), 1);
    // BuildSprites also writes the opacity back into the particle, not just into the sprite.
    EXPECT_EQ(run.particles[0].alpha, 0.0f);
}

TEST_F(EmitterRunTest, AnimationsFollowLifetimeOrTheirOwnTimes)
{
    EmitterParams& p = emitter.params;
    p.basic.particleCount = 1;
    p.speed.lifetime = 1000;
    p.particle.size[0] = p.particle.size[1] = 10;
    // The first three values switch the animation on, invert it and tie it to the lifetime; the
    // function and its parameter follow.
    p.animation.scale = {1, 0, 1, kEmitterLinear, 0.0f}; // synchronised
    p.time.scaleRate = 2.0f;
    p.animation.colour = {1, 1, 1, kEmitterLinear, 0.0f}; // synchronised, inverted
    const float start[4] = {1, 0, 0, 1}, end[4] = {0, 0, 1, 1};
    std::copy(start, start + 4, p.time.startColour);
    std::copy(end, end + 4, p.time.endColour);
    Start();
    Particles().UpdateParticles(0.0);
    Particles().BuildSprites(0.25, {0, 0, 100}, {0, 0, 0}, {});
    ASSERT_EQ(run.sprites.size(), 1u);
    // A quarter of the lifetime has passed, so the scale is 0.25 x 2 = 0.5.
    EXPECT_FLOAT_EQ(run.sprites[0].width, 10.0f * 0.5f);
    // Inverted: 1 - 0.25 of the way from red to blue.
    EXPECT_FLOAT_EQ(run.sprites[0].colour[0], 0.25f);
    EXPECT_FLOAT_EQ(run.sprites[0].colour[2], 0.75f);

    // Not synchronised: scale grows by rate per scale time from the offset.
    p.animation.scale = {1, 0, 0, kEmitterLinear, 0.0f};
    p.time.scaleTime = 500;
    p.animation.scaleOffset = 0.5f;
    p.animation.colour.on = 0;
    // A new run gives a particle born at 0 under the changed parameters.
    Start();
    Particles().UpdateParticles(0.0);
    Particles().BuildSprites(0.25, {0, 0, 100}, {0, 0, 0}, {});
    // The scale time is 500 ms, so 0.25 s is half of it: 0.5 x the rate 2 + the offset 0.5 = 1.5,
    // a width of 15.
    EXPECT_FLOAT_EQ(run.sprites[0].width, 10.0f * (0.5f * 2.0f + 0.5f));
    // With the colour animation off the sprite is not tinted; the start colour would have given a
    // green of 0.
    EXPECT_FLOAT_EQ(run.sprites[0].colour[1], 1.0f);
}

TEST_F(EmitterRunTest, FixedSeedGivesIdenticalSpritesSortedFarthestFirst)
{
    // Each call builds its own emitter and record, so two runs share nothing but the parameters
    // and can differ only through the seed.
    auto runWith = [](std::int32_t seed) {
        CKZRSYSEmitter e;
        EmitterRunState record;
        CEmitterParticles particles(e, record);
        EmitterParams& p = e.params;
        p.basic.particleCount = 200;
        p.basic.shape = 1;
        p.speed.initialSpeed = 0.05;
        p.speed.wobble = 0.5;
        p.speed.lifetime = 3000;
        p.speed.lifetimeIncrement = 1000;
        p.frame.particlesPerFrame = 5;
        p.particle.size[0] = p.particle.size[1] = 2;
        p.animation.autoSeed = 0;
        p.animation.seed = seed;
        particles.PrepareRun(0.0, nullptr, 0, 0);
        // Twenty steps of five frames make about 1.67 s, so many particles of different ages are
        // on their way when the sprites are built.
        for (int frame = 1; frame <= 20; ++frame)
            particles.UpdateParticles(frame * 5 * kFrame);
        particles.BuildSprites(20 * 5 * kFrame, {30, 40, 200}, {0, 0, 0}, {});
        return record.sprites;
    };
    const std::vector<EmitterSprite> a = runWith(7), b = runWith(7), c = runWith(8);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 50u);
    bool differs = a.size() != c.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared exactly and not within a tolerance, because the same seed must repeat the same
        // calculation.
        EXPECT_EQ(a[i].centre.x, b[i].centre.x);
        EXPECT_EQ(a[i].centre.y, b[i].centre.y);
        EXPECT_EQ(a[i].distanceSquared, b[i].distanceSquared);
        if (i > 0) {
            // Equal distances are allowed, so the check is not strict.
            EXPECT_GE(a[i - 1].distanceSquared, a[i].distanceSquared);
        }
        if (i < c.size() && a[i].centre.x != c[i].centre.x)
            differs = true;
    }
    EXPECT_TRUE(differs) << "another seed must give other particles";
}

TEST_F(EmitterRunTest, ShapesKeepTheirDirections)
{
    EmitterParams& p = emitter.params;
    // 0.001 per millisecond is 1 unit a second, which is the bound on the length of the velocity
    // below. The large wobble must change only the direction, within what each shape allows.
    p.speed.initialSpeed = 0.001;
    p.speed.wobble = 2.0;
    p.basic.particleCount = 60;
    struct Case {
        int shape;
        int ySign;    // +1 never below 0, -1 never above, 0 free
        int flatAxis; // component held at 0 (-1 none)
    } const cases[] = {{2, -1, -1}, {3, 1, -1}, {5, 1, -1}, {6, -1, -1}, {7, 0, 2}, {8, 0, 1}, {9, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        p.basic.shape = c.shape;
        Start();
        Particles().UpdateParticles(0.0);
        // Fatal, because the loop below visits every record and expects each to hold a velocity
        // made for this shape.
        ASSERT_EQ(Alive(run), 60);
        for (const EmitterParticle& particle : run.particles) {
            const Vec3d& v = particle.velocity;
            if (c.ySign > 0) {
                EXPECT_GE(v.y, 0.0);
            } else if (c.ySign < 0) {
                EXPECT_LE(v.y, 0.0);
            }
            // As an array, so that flatAxis can pick the component; it must be exactly 0, not
            // merely small.
            const double across[3] = {v.x, v.y, v.z};
            if (c.flatAxis >= 0) {
                EXPECT_EQ(across[c.flatAxis], 0.0);
            }
            EXPECT_LE(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0 + 1e-9);
        }
    }
}

TEST_F(EmitterRunTest, LightsFollowTheEmitterOrItsParticlesUntilReleased)
{
    EmitterParams& p = emitter.params;
    p.light.on = 1;
    p.light.value = 2.0f;
    p.particle.size[0] = p.particle.size[1] = 10;
    p.basic.particleCount = 20;
    const float orange[4] = {1, 0.5f, 0, 1};
    std::copy(orange, orange + 4, p.light.colour);

    p.light.mode = 0;
    Start();
    CViewLight* linked = CViewLight::Get(run.light);
    ASSERT_NE(linked, nullptr);
    // The light exists from the start of the run, with its range of 10 x 2 = 20 set, but stays off
    // until UpdateLights finds particles.
    EXPECT_EQ(linked->enabled, 0);
    EXPECT_EQ(linked->range, 20.0f);
    EXPECT_FLOAT_EQ(linked->colour[1], 0.5f);
    Particles().UpdateParticles(0.0);
    Particles().BuildSprites(0.0, {0, 0, 100}, {0, 0, 0}, {});
    // Called after BuildSprites, the order in which a frame does its work here.
    Particles().UpdateLights();
    // Every particle at the emitter: one particle's extent (10) x 2.
    EXPECT_EQ(linked->enabled, 1);
    EXPECT_FLOAT_EQ(linked->range, 20.0f);

    p.light.mode = 1;
    Start();
    // In this mode the lights are fewer than the particles: 11 for 20.
    ASSERT_EQ(run.particleLights.size(), 11u);
    Particles().UpdateParticles(0.0);
    Particles().BuildSprites(0.0, {0, 0, 100}, {0, 0, 0}, {});
    Particles().UpdateLights();
    CViewLight* own = CViewLight::Get(run.particleLights[0]);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->enabled, 1);
    EXPECT_FLOAT_EQ(own->range, 5.0f);
    // The first light belongs to the first particle, so marking that particle dead must switch the
    // light off at the next update.
    run.particles[0].alive = false;
    Particles().UpdateLights();
    EXPECT_EQ(own->enabled, 0);

    // The run's lights go at its release: the emitter's handles find none.
    CViewLight::ReleaseAll();
    EXPECT_EQ(CViewLight::Get(run.particleLights[0]), nullptr);
    // The record still holds the old handles. Since Get now returns null for them, updating the
    // lights and releasing the run must both cope with lights that are gone.
    Particles().UpdateLights();
    Particles().ReleaseRun();
    EXPECT_TRUE(run.particles.empty());
}

} // namespace
