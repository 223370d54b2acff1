// What a level crossing's alarm really plays: the mixer's wave file, read
// back after the run.
#include <gtest/gtest.h>

#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/structures/structure_crossing.h"
#include "sim/crossing_run.h"
#include "sim/run_install.h"
#include "sim/sound_test_support.h"
#include "sim/viewer_sound.h"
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
    // Frames of the run for `seconds` of what the mixer plays: after the
    // first frame, each waits until the mixer has written its 20 ms. The
    // answer is the span of the mixer's file mixed during these frames.
    MixerSpan RunFor(double seconds)
    {
        constexpr std::size_t kFrameOfMix = kMixerRate / 50;
        world->ViewerFrame({});
        MixerSpan span;
        span.from = span.to = MixerFramesWritten() + MixerLagFrames();
        for (double t = 0.02; t < seconds; t += 0.02) {
            span.to += kFrameOfMix;
            WaitForMixerFrames(span.to);
            world->ViewerFrame({});
        }
        return span;
    }
};

TEST_F(CrossingSound, TheAlarmLoopsWhileClosedAndStopsWhenOpen)
{
    const std::vector<std::uint8_t> tone = ToneWave(ToneFormat{1, 48000, 16, false, false, 0.2, 440.0, 0.5});
    COptionResource* alarm = document->LayoutResources().AddNew();
    ASSERT_EQ(alarm->CreateFromBytes(77, u"alarm", kResourceWave, tone.data(), tone.size()), S_OK);
    auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(At(crossingPart.get(), Vec3d{0, 0, 0}));
    ASSERT_NE(crossing, nullptr);
    crossing->soundResourceId = 77;
    Start();
    ASSERT_TRUE(GetViewerSound().engine.IsRunning());
    world->ViewerFrame({}); // the camera takes its place
    const double* eye = world->RenderCamera().m_eye;
    crossing->position = Vec3d{eye[0], eye[1], eye[2] - 100.0};
    CCrossingRunBehaviour::SetCrossingStatus(*crossing, 2);
    const MixerSpan closed = RunFor(1.2);
    CCrossingRunBehaviour::SetCrossingStatus(*crossing, 1);
    const MixerSpan opened = RunFor(0.9);
    world->ViewerRelease();

    const MixedOutput mix = ReadMixedOutput();
    ASSERT_GT(mix.rate, 0);
    const auto seconds = [&](double s) { return static_cast<std::size_t>(s * mix.rate); };
    // Well after the 0.2-second wave would have ended once, it still sounds.
    const double closedLevel = Rms(mix.Span({closed.from + seconds(0.5), closed.to}).left);
    EXPECT_GT(closedLevel, 0.05) << "the alarm did not loop";
    // Well after the gates opened only the reverb's fading tail is left.
    const MixedOutput late = mix.Span({opened.to - seconds(0.2), opened.to});
    ASSERT_EQ(late.left.size(), seconds(0.2));
    EXPECT_LT(Rms(late.left), 0.25 * closedLevel) << "the alarm went on after opening";
}

} // namespace
} // namespace kzr_test
