// The running sound of a layout run as the program makes it: the car parts
// come from the package part stores with their sound records, the layout is
// read back from its file, the viewer starts the run and steps its frames,
// and the mixer's output file is read back after the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "content/cars/car.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sound_test_support.h"
#include "sim/viewer_sound.h"
#include "support/file_bytes.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class CarSoundRun : public ViewerDocumentTest {
protected:
    CarSoundRun()
    {
        InstallSimRuntime();
        SetTrainWaveSink(&AddWaveToViewerBank);
        // The cars as the package gives them: with their sound records.
        const std::filesystem::path package = TestHome() / "package";
        std::filesystem::create_directories(package);
        kzr_fixture::PackageStoreWriter writer(ToU16(package));
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i, 1, std::uint16_t(i + 1), false, true);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            EXPECT_EQ(carParts[i]->ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            EXPECT_TRUE(writer.AddTrain(1, std::uint16_t(i + 1), blob));
            // A layout being read finds its cars in the train parts library.
            CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
            if (!trains.FindTrainKey(carParts[i]->key)) {
                EXPECT_NE(trains.AddTrainParts(blob.data(), blob.size()), nullptr);
            }
        }
        EXPECT_TRUE(writer.Finish());
        CAppBase::Get()->SetAppDataFolder(ToU16(package) + u"/");
    }
    ~CarSoundRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        CAppBase::Get()->SetAppDataFolder(u"");
        SetTrainWaveSink(nullptr);
        RemoveSimRuntime();
    }

    // A three-car train on a long straight that sets off after `departMs`.
    CKZRSYSTrain* Layout(int departMs)
    {
        track = Track(20000, 1000, 60);
        CKZRSYSTrain* train = Train(track[30], 3);
        train->autoDeparture = 1;
        train->departureTime = departMs;
        train->targetSpeed = 40;
        train->targetDistance = 0;
        return train;
    }
    // `seconds` of frames of 1/60 s on the run's clock. With `heard`, the
    // mixer sets the pace: after the first frame each waits until the mixer
    // has written its 1/60 s, as the program's frames keep up with what is
    // heard; the answer is the span of the mixer's file mixed during these
    // frames (empty without `heard`).
    MixerSpan RunFor(double seconds, bool heard = false)
    {
        constexpr std::size_t kFrameOfMix = kMixerRate / 60;
        MixerSpan span;
        std::size_t frame = 0;
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0, ++frame) {
            clock.AdvanceNs(1000000000LL / 60);
            world->ViewerFrame({});
            if (!heard)
                continue;
            if (frame == 0)
                span.from = span.to = MixerFramesWritten() + MixerLagFrames();
            else
                span.to += kFrameOfMix;
            WaitForMixerFrames(span.to);
        }
        return span;
    }
    // The mixer's level over a span of its output.
    static double Level(const MixedOutput& mixed, const MixerSpan& span)
    {
        const MixedOutput part = mixed.Span(span);
        return std::max(Rms(part.left), Rms(part.right));
    }

    std::vector<CKZRData*> track;
};

// Each run starts with an empty wave bank, while the car models are built
// once: the second run must hear the cars as well as the first.
TEST_F(CarSoundRun, EveryRunHearsTheTrainAtRestAndRunning)
{
    CKZRSYSTrain* train = Layout(2000);
    const std::u16string path = ToU16(TestHome() / "sound.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    const std::uint32_t trainId = train->id;
    document->DeleteAllObjects();
    document->ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(*document, path), kLayoutOpenOk);
    train = dynamic_cast<CKZRSYSTrain*>(list->FindById(trainId));
    ASSERT_NE(train, nullptr);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Start();
        ASSERT_TRUE(GetViewerSound().engine.IsRunning());
        // Every car's part has its waves in the run's bank.
        int waves = 0;
        for (const auto& car : train->cars) {
            const CKZRTrainParts* part = car->part;
            ASSERT_NE(part, nullptr);
            EXPECT_TRUE(part->modelBuilt);
            for (int slot = 0; slot < CKZRTrainParts::kSoundSlots; ++slot) {
                if (part->soundKeys[slot] == 0)
                    continue;
                ++waves;
                const WaveEntry* entry = GetViewerSound().bank.Find(part->soundKeys[slot]);
                EXPECT_TRUE(entry && entry->data) << "slot " << slot;
                EXPECT_EQ(part->sounds[slot], part->soundKeys[slot]) << "slot " << slot;
            }
        }
        EXPECT_EQ(waves, 3 * 8);
        // At rest (idle and power), then running (low and power) after the
        // departure 2 s into the run.
        const MixerSpan atRest = RunFor(0.6, true);
        EXPECT_EQ(TrainRun(*train).factor, 0.0);
        RunFor(3.0);
        EXPECT_GT(TrainRun(*train).factor, 0.0) << "the train set off";
        const MixerSpan running = RunFor(0.6, true);
        world->ViewerRelease();
        const MixedOutput mixed = ReadMixedOutput();
        EXPECT_GT(Level(mixed, atRest), 0.02) << "at rest";
        EXPECT_GT(Level(mixed, running), 0.02) << "running";
    }
}

// The sample package's three cars running, heard from the train itself:
// their running, joint and power sounds together, at the volumes of the
// run, never reach full scale in the mix.
TEST_F(CarSoundRun, TheMixOfARunningTrainHeardFromItStaysBelowFullScale)
{
    CKZRSYSTrain* train = Layout(500);
    Start();
    ASSERT_TRUE(GetViewerSound().engine.IsRunning());
    world->CameraControl().SetView(train);
    RunFor(3.0);
    ASSERT_GT(TrainRun(*train).factor, 0.0) << "the train set off";
    int voices = 0;
    MixerSpan heard;
    for (int i = 0; i < 8; ++i) {
        const MixerSpan span = RunFor(0.2, true);
        heard.from = i == 0 ? span.from : heard.from;
        heard.to = span.to;
        int playing = 0;
        for (int v = 0; v < ViewerSound::kVoices; ++v)
            if (const CSoundBuffer* voice = GetViewerSound().engine.FindVoice(v); voice && voice->IsPlaying())
                ++playing;
        voices = std::max(voices, playing);
    }
    world->ViewerRelease();
    const MixedOutput mixed = ReadMixedOutput();
    float peak = 0.0f;
    for (const std::vector<float>* side : {&mixed.left, &mixed.right})
        for (const float sample : *side)
            peak = std::max(peak, std::fabs(sample));
    EXPECT_GE(voices, 6) << "the cars' sounds play together";
    EXPECT_GT(Level(mixed, heard), 0.02) << "the train was heard";
    EXPECT_LT(peak, 32767.0f / 32768.0f) << "the mix reached full scale";
}

} // namespace
} // namespace kzr_test
