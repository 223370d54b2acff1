#pragma once
// The sound of a run in one place: the engine, the voice table and the wave
// bank, made at the viewer's start-up and taken down at its release. The
// simulation's sounds and the scripts reach them through GetViewerSound.
#include <cstdint>

#include "core/math/geometry.h"
#include "sim/sound_bank.h"
#include "sim/sound_channel_table.h"
#include "sim/sound_engine.h"

class COptionResourceList;
class ResourceIndex;

struct ViewerSound {
    static constexpr int kVoices = 48;
    static constexpr int kOneShotVoices = 6;

    CSoundEngine engine;
    CSoundChannelTable channels;
    CSoundBank bank;

    // The engine and the voices; false without an audio device (the table
    // then answers every call neutrally).
    bool Start(int voices = kVoices, int oneShotVoices = kOneShotVoices);
    // The listener at the camera's eye, looking at its target, top up.
    void UpdateListener(double time, const Vec3d& eye, const Vec3d& target);
    void Release();
};

ViewerSound& GetViewerSound();
// Adds a wave of a model or part stream to the bank, kept across runs (the
// models are built once); the key, or 0 when the key is 0 or the bytes are
// not a wave that can be played.
std::int32_t AddWaveToViewerBank(std::int32_t key, const std::uint8_t* bytes, std::size_t size);
// Indexes the list's sounds for the run afresh: each wave goes into the bank
// under its key (owner 0 for the layout's resources, a train's id for its
// own), and the index holds the bank's entry (none for bytes the mixer
// cannot play).
void BuildSoundIndex(ResourceIndex& index, COptionResourceList& list, std::int32_t owner);
