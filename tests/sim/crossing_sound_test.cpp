// What a level crossing's alarm really plays: the mixer's output goes to a
// wave file, which is read back after the run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "layout/objects/base/layout_resources.h"
#include "layout/objects/structures/structure_crossing.h"
#include "sim/crossing_run.h"
#include "sim/run_install.h"
#include "viewer/sound_test_support.h"
#include "viewer/viewer_sound.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class CrossingSound : public ViewerDocumentTest {
protected:
    CrossingSound() { InstallSimRuntime(); }
    ~CrossingSound() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    // Frames of the run for about `milliseconds` of real time.
    void RunFor(int milliseconds)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 20) {
            world->ViewerFrame({});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

TEST_F(CrossingSound, TheAlarmLoopsWhileClosedAndStopsWhenOpen)
{
    const std::filesystem::path output = UseWaveFileOutput();
    if (output.empty())
        GTEST_SKIP() << "the mixer's output was chosen earlier in this process";
    const std::vector<std::uint8_t> tone = ToneWave(ToneFormat{1, 48000, 16, false, false, 0.2, 440.0, 0.5});
    COptionResource* alarm = document->LayoutResources().AddNew();
    ASSERT_EQ(alarm->CreateFromBytes(77, u"alarm", kResourceWave, tone.data(), tone.size()), S_OK);
    auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(At(crossingPart.get(), Vec3d{0, 0, 0}));
    ASSERT_NE(crossing, nullptr);
    crossing->soundResourceId = 77;
    Start();
    if (!GetViewerSound().engine.IsRunning())
        GTEST_SKIP() << "no mixer";
    world->ViewerFrame({}); // the camera takes its place
    const double* eye = world->RenderCamera().m_eye;
    crossing->position = Vec3d{eye[0], eye[1], eye[2] - 100.0};
    const auto started = std::chrono::steady_clock::now();
    CCrossingRunBehaviour::SetCrossingStatus(*crossing, 2);
    RunFor(1200);
    const double closedFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    CCrossingRunBehaviour::SetCrossingStatus(*crossing, 1);
    RunFor(900);
    world->ViewerRelease();

    const MixedOutput mix = ReadMixedOutput(output);
    ASSERT_GT(mix.rate, 0);
    const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * mix.rate); };
    // Well after the 0.2-second wave would have ended once, it still sounds.
    const double closedLevel = Rms(mix.left, at(0.6), at(std::max(0.7, closedFor - 0.2)));
    EXPECT_GT(closedLevel, 0.05) << "the alarm did not loop";
    // The last part of the file comes well after the gates opened: only the
    // reverb's fading tail is left.
    ASSERT_GT(mix.left.size(), at(0.3));
    EXPECT_LT(Rms(mix.left, mix.left.size() - at(0.2)), 0.25 * closedLevel) << "the alarm went on after opening";
}

} // namespace
} // namespace kzr_test
