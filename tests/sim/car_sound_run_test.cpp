// The running sound of a layout run as the program makes it: the car parts
// come from the package part stores with their sound records, the layout is
// read back from its file, the viewer starts the run and steps its frames,
// and the mixer's output file is read back after the release.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "content/car.h"
#include "layout/document/layout_file.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "sim/run_install.h"
#include "support/file_bytes.h"
#include "viewer/sound_test_support.h"
#include "viewer/viewer_sound.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class CarSoundRun : public ViewerDocumentTest {
protected:
    CarSoundRun()
    {
        output = UseWaveFileOutput();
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
    // `seconds` of frames of 1/60 s on the run's clock; with `realTime`
    // the frames are paced on the wall clock too, so that the mixer (which
    // writes its file as the time passes) renders them.
    void RunFor(double seconds, bool realTime = false)
    {
        const auto frame = std::chrono::nanoseconds(1000000000LL / 60);
        auto due = std::chrono::steady_clock::now();
        for (double t = 0.0; t < seconds; t += 1.0 / 60.0) {
            clock.AdvanceNs(frame.count());
            world->ViewerFrame({});
            if (realTime) {
                due += frame;
                std::this_thread::sleep_until(due);
            }
        }
    }
    // The mixer's level over a span of its output, in seconds from its start
    // (negative: from its end).
    static double Level(const MixedOutput& mixed, double from, double to)
    {
        const auto at = [&](double s) {
            const double n = static_cast<double>(mixed.left.size());
            return static_cast<std::size_t>(std::clamp(s < 0.0 ? n + s * mixed.rate : s * mixed.rate, 0.0, n));
        };
        return std::max(Rms(mixed.left, at(from), at(to)), Rms(mixed.right, at(from), at(to)));
    }

    std::filesystem::path output;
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
        if (!GetViewerSound().engine.IsRunning())
            GTEST_SKIP() << "no mixer";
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
        RunFor(0.6, true);
        EXPECT_EQ(train->motion.factor, 0.0);
        RunFor(3.0);
        EXPECT_GT(train->motion.factor, 0.0) << "the train set off";
        RunFor(0.6, true);
        world->ViewerRelease();
        const MixedOutput mixed = ReadMixedOutput(output);
        EXPECT_GT(Level(mixed, 0.1, 0.5), 0.02) << "at rest";
        EXPECT_GT(Level(mixed, -0.5, -0.1), 0.02) << "running";
    }
}

// The sample package's three cars running, heard from the train itself:
// their running, joint and power sounds together, at the volumes of the
// run, never reach full scale in the mix.
TEST_F(CarSoundRun, TheMixOfARunningTrainHeardFromItStaysBelowFullScale)
{
    CKZRSYSTrain* train = Layout(500);
    Start();
    if (!GetViewerSound().engine.IsRunning())
        GTEST_SKIP() << "no mixer";
    world->CameraControl().SetView(train);
    RunFor(3.0);
    ASSERT_GT(train->motion.factor, 0.0) << "the train set off";
    int voices = 0;
    for (int i = 0; i < 8; ++i) {
        RunFor(0.2, true);
        int playing = 0;
        for (int v = 0; v < ViewerSound::kVoices; ++v)
            if (const CSoundBuffer* voice = GetViewerSound().engine.FindVoice(v); voice && voice->IsPlaying())
                ++playing;
        voices = std::max(voices, playing);
    }
    world->ViewerRelease();
    const MixedOutput mixed = ReadMixedOutput(output);
    float peak = 0.0f;
    for (const std::vector<float>* side : {&mixed.left, &mixed.right})
        for (const float sample : *side)
            peak = std::max(peak, std::fabs(sample));
    EXPECT_GE(voices, 6) << "the cars' sounds play together";
    EXPECT_GT(Level(mixed, -1.2, -0.1), 0.02) << "the train was heard";
    EXPECT_LT(peak, 32767.0f / 32768.0f) << "the mix reached full scale";
}

} // namespace
} // namespace kzr_test
