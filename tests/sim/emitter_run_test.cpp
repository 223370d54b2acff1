// Emitters in a run: the viewer start prepares the particles from the
// saved parameters (which stay as they were) in the emitter's record in the
// run, the commands start, stop and kick the spawning, the run's end frees
// what the run made, and the emitter grid steps and draws the records.
#include "sim/emitter_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "layout/objects/system/sys_emitter.h"
#include "sim/emitter_particles.h"
#include "sim/recording_lines.h"
#include "sim/run_fixture.h"
#include "sim/view_emitter_grid.h"

namespace kzr_test {
namespace {

class EmitterRunBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CViewLight::ResetList();
        emitter.SetDocument(&doc);
        emitter.typeCode = kTypeSysEmitter;
        EmitterParams& p = emitter.params;
        p.basic.particleCount = 10;
        p.speed.lifetime = 5000;
        p.speed.initialSpeed = 0.001;
        p.time.scaleTime = 1500;
        p.frame.interval = 250;
        p.particle.emitOnce = 1;
        p.animation.autoSeed = 0;
        doc.now = 2.0;
        ObjectRunBehaviour(kTypeSysEmitter).ViewerInit(emitter);
    }
    void TearDown() override
    {
        ObjectRunBehaviour(kTypeSysEmitter).ViewerRelease(emitter);
        CViewLight::ReleaseAll();
    }
    bool Exec(std::int32_t code)
    {
        return ObjectRunBehaviour(kTypeSysEmitter).ExecCommand(emitter, Command(code, {}), 0);
    }
    // The emitter's record in the test's run.
    EmitterRunState& Run() { return Recorded(CEmitterRunBehaviour::FindRecord(emitter)); }
    CEmitterParticles Particles() { return {emitter, Run()}; }

    RunDocument doc;
    CKZRSYSEmitter emitter;
};

TEST_F(EmitterRunBehaviourTest, ViewerStartConvertsTimesAndSpeedsAndKeepsTheSavedValues)
{
    const EmitterRunSettings& s = Run().settings;
    EXPECT_DOUBLE_EQ(s.lifetime, 5.0);
    EXPECT_DOUBLE_EQ(s.scaleTime, 1.5);
    EXPECT_DOUBLE_EQ(s.interval, 0.25);
    EXPECT_DOUBLE_EQ(s.initialSpeed, 1.0);
    EXPECT_EQ(emitter.params.speed.lifetime, 5000);
    EXPECT_EQ(Run().particles.size(), 10u);
    EXPECT_DOUBLE_EQ(Run().startTime, 2.0);
    EXPECT_TRUE(Run().active);
    // No render layer in the test: no texture, the default size.
    EXPECT_EQ(Run().texture, nullptr);
    EXPECT_EQ(Run().textureSize[0], 128.0f);
}

TEST_F(EmitterRunBehaviourTest, CommandsStartStopAndKickWithTheirLogLines)
{
    struct Case {
        std::int32_t code;
        bool stopped;
        const char* log;
    } const cases[] = {
        {CEmitterRunBehaviour::kStop, true, "Emitter : stop"},
        {CEmitterRunBehaviour::kStart, false, "Emitter : start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_TRUE(Exec(c.code));
        EXPECT_EQ(Run().stopped, c.stopped);
        ASSERT_FALSE(doc.atsLog.Entries().empty());
        EXPECT_NE(doc.atsLog.ExportText().find(c.log), std::string::npos);
    }
    EXPECT_FALSE(Exec(0x8103));
    EXPECT_FALSE(Exec(0x9100));
}

TEST_F(EmitterRunBehaviourTest, KickOnAGenerateOnceEmitterRestartsTheSequenceAtTheSpawnedCount)
{
    // Generate once by interval: one particle per 250 ms, ten at most.
    for (int i = 1; i <= 12; ++i) {
        doc.now = 2.0 + 0.25 * i;
        Particles().UpdateParticles(doc.now);
    }
    EXPECT_EQ(Run().totalSpawned, 10);
    EXPECT_EQ(Run().sequence, 10);
    // All ten records are alive: the kick finds no free one but still sets
    // the sequence to the spawned count.
    doc.now += 0.25;
    EXPECT_TRUE(Exec(CEmitterRunBehaviour::kGenerate));
    EXPECT_EQ(Run().sequence, 10);
    EXPECT_NE(doc.atsLog.ExportText().find("Emitter : generate"), std::string::npos);
    // Once the first particles expired the kick spawns one more.
    doc.now += 5.0;
    Particles().UpdateParticles(doc.now);
    doc.now += 0.25;
    EXPECT_TRUE(Exec(CEmitterRunBehaviour::kGenerate));
    EXPECT_EQ(Run().totalSpawned, 11);
    EXPECT_EQ(Run().sequence, 11);
}

TEST_F(EmitterRunBehaviourTest, RunEndFreesTheParticles)
{
    ObjectRunBehaviour(kTypeSysEmitter).ViewerRelease(emitter);
    EXPECT_FALSE(Run().active);
    EXPECT_TRUE(Run().particles.empty());
    // The frame update of a released emitter does nothing.
    Particles().UpdateFrame();
    EXPECT_EQ(Run().totalSpawned, 0);
}

// The marker of an emitter, line by line: the three axes through its place,
// then where its particles leave from, by its shape.
TEST_F(EmitterRunBehaviourTest, TheOutlineShowsTheAxesAndTheEmissionShape)
{
    enum Colour { kRed, kGreen, kBlue };
    struct Case {
        std::int32_t shape;
        int shapeLines;
        Colour colour;
        int flatAxis; // the coordinate every shape point keeps (-1: rectangle or three rings)
    } const cases[] = {
        {2, 4, kGreen, 1},  {4, 4, kGreen, 1},   {7, 16, kRed, 2},    {8, 16, kBlue, 1},
        {9, 16, kGreen, 0}, {0, 48, kGreen, -1}, {6, 48, kGreen, -1},
    };
    const Vec3d at{500, 40, 700};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        emitter.position = at;
        emitter.params.basic.shape = c.shape;
        emitter.params.basic.areaSize[0] = 1600.0;
        emitter.params.basic.areaSize[1] = 800.0;
        StartRunEmitter(emitter);
        RecordingLines lines;
        CEmitterRunBehaviour::DrawOutline(emitter, lines);
        ASSERT_EQ(lines.GetLineCount(), 3 + c.shapeLines);
        const RecordingLines::End* v = lines.ends.data();
        const float at3[3] = {float(at.x), float(at.y), float(at.z)};
        for (int axis = 0; axis < 3; ++axis) {
            const RecordingLines::End &a = v[axis * 2], &b = v[axis * 2 + 1];
            const float ends[2][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}};
            const float colour[3] = {a.r, a.g, a.b};
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(ends[0][k], at3[k] - (k == axis ? 30.0f : 0.0f)) << axis;
                EXPECT_FLOAT_EQ(ends[1][k], at3[k] + (k == axis ? 30.0f : 0.0f)) << axis;
                EXPECT_EQ(colour[k], k == axis ? 1.0f : 0.0f) << axis;
            }
        }
        for (int i = 3; i < lines.GetLineCount(); ++i) {
            for (const RecordingLines::End& p : {v[i * 2], v[i * 2 + 1]}) {
                const float colour[3] = {p.r, p.g, p.b};
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(colour[k], k == int(c.colour) ? 1.0f : 0.0f) << i;
                const float d[3] = {p.x - at3[0], p.y - at3[1], p.z - at3[2]};
                if (c.shapeLines == 4) {
                    // The rectangle dx by dz on the emitter's height.
                    EXPECT_FLOAT_EQ(std::fabs(d[0]), 800.0f) << i;
                    EXPECT_FLOAT_EQ(std::fabs(d[2]), 400.0f) << i;
                } else {
                    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 20.0, 1e-3) << i;
                }
                if (c.flatAxis >= 0) {
                    EXPECT_FLOAT_EQ(d[c.flatAxis], 0.0f) << i;
                }
            }
        }
    }
    // A ring's segments grow with its radius, up to 64.
    EXPECT_EQ(CEmitterRunBehaviour::RingSegments(20, 20), 16);
    EXPECT_EQ(CEmitterRunBehaviour::RingSegments(32, 0), 20);
    EXPECT_EQ(CEmitterRunBehaviour::RingSegments(10, 100), 28);
    EXPECT_EQ(CEmitterRunBehaviour::RingSegments(500, 500), 64);
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

TEST(WeatherEmitter, StartsWithTheRainPresetAndMovesWhereTheSkyPutsIt)
{
    RunDocument doc;
    CViewLight::ResetList();
    doc.now = 1.0;
    std::unique_ptr<CKZRSYSEmitter> rain = StartWeatherEmitter(&doc, 0);
    ASSERT_NE(rain, nullptr);
    EmitterRunState& run = Recorded(CEmitterRunBehaviour::FindRecord(*rain));
    EXPECT_TRUE(run.active);
    EXPECT_EQ(run.particles.size(), 3000u);
    EXPECT_EQ(run.settings.blendMode, 2);
    rain->SetRunPosition({500, 300, 700});
    doc.now = 1.1;
    CEmitterParticles(*rain, run).UpdateFrame();
    ASSERT_GT(run.totalSpawned, 0);
    // Spawned over the 1600 x 1600 plane around where it now is.
    for (const EmitterParticle& p : run.particles)
        if (p.alive) {
            EXPECT_NEAR(p.position.x, 500, 800);
            EXPECT_NEAR(p.position.z, 700, 800);
        }
    EndRunEmitter(*rain);
    CViewLight::ReleaseAll();
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

TEST(RunWeatherHost, WithoutAWeatherEmitterEveryCallIsSafeAndTheSimulationInstallsTheHost)
{
    RunDocument doc;
    CRunWeatherHost host;
    EXPECT_EQ(host.GetEmitter(), nullptr);
    host.ApplyWeatherPreset(0);
    host.ViewerInit();
    host.SetPosition({1, 2, 3});
    host.Start();
    host.Stop();
    host.ViewerRelease();
    host.Destroy();
    // The simulation installs its host for the sky.
    EXPECT_NE(dynamic_cast<CRunWeatherHost*>(&GetSkyWeatherHost()), nullptr);
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

// The particles are the run's: each emitter has a record of its own in the
// run of its document, the object's switch (a car's smoke) reaches it, and
// an emitter of no running document makes no particles and keeps none.
TEST(EmitterRunRecord, EachRunningEmitterHasItsOwnRecordAndOthersNone)
{
    RunDocument doc;
    CViewLight::ResetList();
    CKZRSYSEmitter first, second, outside;
    for (CKZRSYSEmitter* e : {&first, &second}) {
        e->SetDocument(&doc);
        e->typeCode = kTypeSysEmitter;
        e->params.basic.particleCount = e == &first ? 4 : 7;
    }
    outside.params.basic.particleCount = 5;
    EXPECT_EQ(CEmitterRunBehaviour::FindRecord(first), nullptr) << "no record before the start";
    for (CKZRSYSEmitter* e : {&first, &second, &outside})
        StartRunEmitter(*e);
    EmitterRunState& a = Recorded(CEmitterRunBehaviour::FindRecord(first));
    EmitterRunState& b = Recorded(CEmitterRunBehaviour::FindRecord(second));
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.particles.size(), 4u);
    EXPECT_EQ(b.particles.size(), 7u);
    EXPECT_EQ(CEmitterRunBehaviour::FindRecord(outside), nullptr);
    EXPECT_EQ(CEmitterRunBehaviour::Record(outside), nullptr);

    // The object's switch, as a car's smoke uses it, goes to its own record.
    first.Stop();
    EXPECT_TRUE(a.stopped);
    EXPECT_FALSE(b.stopped);
    first.Start();
    EXPECT_FALSE(a.stopped);
    // Without a run the switch and the kick change nothing and do not fail.
    outside.Stop();
    KickEmitter(outside);
    EndRunEmitter(outside);
    EXPECT_EQ(CEmitterRunBehaviour::FindRecord(outside), nullptr);

    EndRunEmitter(first);
    EXPECT_FALSE(a.active);
    EXPECT_TRUE(b.active);
    EndRunEmitter(second);
    CViewLight::ReleaseAll();
}

// The grid keeps each emitter's record beside it: its world step spawns the
// particles of a running emitter, its query builds their sprites and the
// drawer gets the record; an emitter of no running document is placed and
// handed to the drawer without one.
TEST(EmitterRunRecord, TheGridStepsAndDrawsTheRecordsOfRunningEmitters)
{
    RunDocument doc;
    CViewLight::ResetList();
    CKZRSYSEmitter running, outside;
    running.SetDocument(&doc);
    running.typeCode = kTypeSysEmitter;
    for (CKZRSYSEmitter* e : {&running, &outside}) {
        e->position = {1000, 10, 1000};
        e->params.basic.particleCount = 6;
        e->params.speed.lifetime = 60000;
        e->params.particle.size[0] = e->params.particle.size[1] = 4;
    }
    StartRunEmitter(running);
    EmitterRunState& run = Recorded(CEmitterRunBehaviour::FindRecord(running));
    outside.runningPosition = {1100, 10, 1000};

    CViewEmitterGrid grid;
    grid.Init(4000, 4000);
    grid.Register(&running);
    grid.Register(&outside);
    doc.now = 0.5;
    grid.FrameUpdate();
    EXPECT_EQ(run.totalSpawned, 6);
    grid.Query({1000, 200, 1500}, {1000, 0, 1000});
    ASSERT_EQ(grid.GetNear().size(), 2u);
    EXPECT_EQ(run.sprites.size(), 6u);

    struct Recorder : CEmitterDrawer {
        std::vector<std::pair<CKZRSYSEmitter*, const EmitterRunState*>> drawn;
        void DrawEmitter(CKZRSYSEmitter& e, const EmitterRunState* record, int) override
        {
            drawn.emplace_back(&e, record);
        }
    } recorder;
    grid.DrawNear(recorder, 0);
    ASSERT_EQ(recorder.drawn.size(), 2u);
    for (const auto& [emitter, record] : recorder.drawn)
        EXPECT_EQ(record, emitter == &running ? &run : nullptr);

    // A query away from the emitters empties the sprites they built.
    grid.Query({30000, 200, 30000}, {30000, 0, 29000});
    EXPECT_TRUE(run.sprites.empty());
    grid.Clear();
    EndRunEmitter(running);
    CViewLight::ReleaseAll();
}

} // namespace
} // namespace kzr_test
