// The sound of a run: made at start-up, stepped by every frame in its
// order (refreshes, listener, sweep) and taken down at release.
#include <gtest/gtest.h>

#include "layout/objects/system/sys_bell.h"
#include "sim/sound_test_support.h"
#include "sim/viewer_sound.h"
#include "viewer_test_document.h"

namespace {

using namespace kzr_test;

class ViewerSoundRun : public ViewerDocumentTest {};

TEST_F(ViewerSoundRun, WithoutAnAudioDeviceTheRunGoesOnSilent)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 8);
    Train(track[4], 3);
    {
        const NoMixerOutput none;
        Start();
    }
    EXPECT_FALSE(GetViewerSound().engine.IsRunning());
    Frames(100);
    std::int32_t handle = 3;
    EXPECT_EQ(GetViewerSound().channels.Acquire(handle, 100), -1);
    world->ViewerRelease();
    EXPECT_TRUE(world->IsReleased());
    EXPECT_FALSE(LogLinesFrom("viewer init").empty());
}

TEST_F(ViewerSoundRun, ASoundNotRefreshedInAFrameStopsAtItsEndAndReleaseEmptiesTheBankOfTheRunsWaves)
{
    Track(1000, 1000, 8);
    CKZRData* bell = At(bellPart.get(), Vec3d{1200, 0, 1300});
    Start();
    ViewerSound& sound = GetViewerSound();
    ASSERT_TRUE(sound.engine.IsRunning());
    const std::vector<std::uint8_t> bytes = ToneWave(ToneFormat{});
    const WaveEntry* wave = sound.bank.AddWave(9, bytes.data(), bytes.size());
    // The bell keeps its sound while it refreshes it in its own step.
    std::int32_t handle = 0;
    bool refresh = true;
    int voiceIndex = -1;
    runtime.onFrame = [&](CKZRData& object) {
        if (&object != bell || !refresh)
            return;
        const bool had = handle != 0;
        voiceIndex = sound.channels.Acquire(handle, 2000);
        CSoundBuffer* voice = sound.engine.FindVoice(voiceIndex);
        ASSERT_NE(voice, nullptr);
        if (had) {
            voice->Update3D(1.0, bell->position, Vec3d{0, 0, 1}, Vec3d{0, 1, 0});
            return;
        }
        voice->SetWave(*wave);
        voice->Play(true, 1.0, bell->position, Vec3d{0, 0, 1}, Vec3d{0, 1, 0});
    };
    Frames(3);
    ASSERT_GE(voiceIndex, 0);
    EXPECT_TRUE(sound.engine.FindVoice(voiceIndex)->IsPlaying());
    const std::int32_t kept = handle;
    EXPECT_EQ(sound.channels.Entry(0).handle, kept);

    refresh = false;
    Frames(1);
    EXPECT_FALSE(sound.engine.FindVoice(voiceIndex)->IsPlaying());
    EXPECT_EQ(sound.channels.Entry(0).handle, 0);

    // The listener stands at the camera's eye.
    const CViewCamera& camera = world->RenderCamera();
    EXPECT_DOUBLE_EQ(sound.engine.GetListenerPosition().x, -camera.m_eye[0]);
    EXPECT_DOUBLE_EQ(sound.engine.GetListenerPosition().z, -camera.m_eye[2]);

    // The waves of part models are built once a process and kept (a test
    // that ran a train before this one leaves its cars' waves there).
    world->ViewerRelease();
    EXPECT_EQ(sound.bank.Find(9), nullptr);
    for (const WaveEntry* entry = sound.bank.First(); entry; entry = entry->next.get())
        EXPECT_TRUE(entry->kept) << "wave " << entry->key << " outlived the run";
    EXPECT_FALSE(sound.engine.IsRunning());
}

} // namespace
