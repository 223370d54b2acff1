// The run's sound: engine, voice table and wave bank together.
#include "sim/viewer_sound.h"

#include <cmath>
#include <cstring>

#include "core/base/app_log.h"
#include "layout/objects/base/models/layout_resources.h"

bool ViewerSound::Start(int voices, int oneShotVoices)
{
    const bool running = engine.Init() == S_OK;
    channels.Init(&engine, voices, oneShotVoices);
    return running;
}

void ViewerSound::UpdateListener(double time, const Vec3d& eye, const Vec3d& target)
{
    Vec3d front{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const double length = std::sqrt(front.x * front.x + front.y * front.y + front.z * front.z);
    if (length > 0.0)
        front = {front.x / length, front.y / length, front.z / length};
    engine.UpdateListener(time, eye, front, Vec3d{0, 1, 0});
}

void ViewerSound::Release()
{
    bank.Clear();
    channels.Release();
    engine.Release();
}

ViewerSound& GetViewerSound()
{
    static ViewerSound sound;
    return sound;
}

std::int32_t AddWaveToViewerBank(std::int32_t key, const std::uint8_t* bytes, std::size_t size)
{
    // Part models are built once and add their waves only then.
    const WaveEntry* entry = GetViewerSound().bank.AddWave(key, bytes, size, true);
    return entry && entry->data ? key : 0;
}

void BuildSoundIndex(ResourceIndex& index, COptionResourceList& list, std::int32_t owner)
{
    index.Clear();
    index.BuildSounds(list, owner, [owner](std::int32_t key, const COptionResource& item) -> void* {
        WaveEntry* entry = GetViewerSound().bank.AddWave(key, item.data.data(), item.data.size());
        if (!entry)
            return nullptr;
        // A key the bank already holds for other bytes (owner ids 65536 apart
        // share their keys) must not play that other wave.
        if (entry->bytes.size() != item.data.size() ||
            (!item.data.empty() && std::memcmp(entry->bytes.data(), item.data.data(), item.data.size()) != 0)) {
            BootLog().Print("sound: key 0x%x of resource %d (owner %d) holds another wave; it stays silent",
                            static_cast<unsigned>(key), item.id, owner);
            return nullptr;
        }
        return entry->data ? entry : nullptr;
    });
}
