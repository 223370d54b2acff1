// The voice allocation of a run.
#include "sim/sound_channel_table.h"

#include <algorithm>

#include "sim/sound_engine.h"

// Shares a fixed set of engine voices between sounds: one-shot voices from index 0 up, positional
// voices after them. Init creates the voices and sets the counts the loops run over. A frame goes
// ClearUsed, then Acquire or FindPlaying for the sounds that go on, then StopUnused, which frees
// the entries nobody refreshed. Without ClearUsed the used counts stay up, and Acquire could not
// take a voice over for a more important sound.
bool CSoundChannelTable::Running() const
{
    return m_engine && m_engine->IsRunning();
}

void CSoundChannelTable::Init(CSoundEngine* engine, int n, int k)
{
    m_engine = engine;
    m_entries.fill(ChannelEntry{});
    m_oneShotHandles.fill(0);
    m_voiceCount = m_oneShotCount = m_positionalCount = 0;
    if (!Running())
        return;
    m_voiceCount = std::clamp(n, 0, kMaxVoices);
    // Clamped after the total, so the one-shot part cannot exceed it: n = 60 and k = 8 give 48
    // voices, 8 one-shot and 40 positional.
    m_oneShotCount = std::clamp(k, 0, m_voiceCount);
    m_positionalCount = m_voiceCount - m_oneShotCount;
    m_nextHandle = 1;
    m_nextOneShotHandle = 1;
    for (int i = 0; i < m_oneShotCount; ++i)
        m_engine->CreateVoice(i, false);
    for (int i = 0; i < m_positionalCount; ++i) {
        m_engine->CreateVoice(m_oneShotCount + i, true);
        // Entry i stays tied to voice m_oneShotCount + i until the next Init or Release; handles
        // move between sounds, voiceIndex does not.
        m_entries[static_cast<std::size_t>(i)].voiceIndex = m_oneShotCount + i;
    }
}

void CSoundChannelTable::Release()
{
    m_entries.fill(ChannelEntry{});
    m_oneShotHandles.fill(0);
    m_voiceCount = m_oneShotCount = m_positionalCount = 0;
    m_engine = nullptr;
}

int CSoundChannelTable::Acquire(std::int32_t& h, std::int32_t priority)
{
    if (!Running()) {
        h = 0;
        return -1;
    }
    const int count = m_positionalCount;
    // A handle still held is refreshed under its first priority; the priority argument counts only
    // for a new claim.
    if (h > 0)
        for (int i = 0; i < count; ++i) {
            ChannelEntry& e = m_entries[static_cast<std::size_t>(i)];
            if (e.handle == h) {
                ++e.used;
                return e.voiceIndex;
            }
        }
    ChannelEntry* taken = nullptr;
    for (int i = 0; i < count && !taken; ++i)
        if (m_entries[static_cast<std::size_t>(i)].handle == 0)
            taken = &m_entries[static_cast<std::size_t>(i)];
    for (int i = 0; i < count && !taken; ++i) {
        ChannelEntry& e = m_entries[static_cast<std::size_t>(i)];
        // Strictly less important, so sounds of equal priority do not displace each other. The
        // first match wins, not the least important one: with unrefreshed entries at 5 and 9, in
        // that order, a claim at 3 takes the 5.
        if (e.used == 0 && e.priority > priority)
            taken = &e;
    }
    if (!taken) {
        h = 0;
        return -1;
    }
    taken->priority = priority;
    taken->handle = m_nextHandle++;
    // Handles stay positive: 0 means none.
    if (m_nextHandle <= 0)
        m_nextHandle = 1;
    h = taken->handle;
    // The voice may still carry the previous sound with its volume and pitch.
    if (CSoundBuffer* voice = m_engine->FindVoice(taken->voiceIndex)) {
        if (voice->IsPlaying())
            voice->Stop();
        voice->SetVolume(1.0f);
        voice->SetPitch(1.0f);
    }
    ++taken->used;
    return taken->voiceIndex;
}

bool CSoundChannelTable::HasHandle(std::int32_t h) const
{
    if (h <= 0)
        return false;
    for (int i = 0; i < m_positionalCount; ++i)
        if (m_entries[static_cast<std::size_t>(i)].handle == h)
            return true;
    return false;
}

// Unlike Acquire it claims no entry: for a sound that has ended it only clears h, and the entry
// stays held until StopUnused frees it.
int CSoundChannelTable::FindPlaying(std::int32_t& h)
{
    if (Running() && h > 0)
        for (int i = 0; i < m_positionalCount; ++i) {
            ChannelEntry& e = m_entries[static_cast<std::size_t>(i)];
            if (e.handle != h)
                continue;
            CSoundBuffer* voice = m_engine->FindVoice(e.voiceIndex);
            if (voice && voice->IsPlaying()) {
                ++e.used;
                return e.voiceIndex;
            }
            break;
        }
    h = 0;
    return -1;
}

void CSoundChannelTable::ClearUsed()
{
    for (ChannelEntry& e : m_entries)
        e.used = 0;
}

void CSoundChannelTable::StopUnused()
{
    if (!Running())
        return;
    for (int i = 0; i < m_positionalCount; ++i) {
        ChannelEntry& e = m_entries[static_cast<std::size_t>(i)];
        if (e.handle == 0)
            continue;
        CSoundBuffer* voice = m_engine->FindVoice(e.voiceIndex);
        const bool playing = voice && voice->IsPlaying();
        if (!playing || e.used == 0) {
            if (playing)
                voice->Stop();
            e.handle = 0;
        }
    }
    // The frame's sounds have moved and changed their levels.
    m_engine->UpdateMixBudget();
}

std::int32_t CSoundChannelTable::PlayOneShot(bool copy, const std::uint8_t* bytes, std::size_t size, bool loop,
                                             const WaveFormat& format)
{
    if (!Running())
        return -1;
    for (int i = 0; i < m_oneShotCount; ++i) {
        // One-shot voices have no priorities, and a playing one is not cut off for a newer sound;
        // the first silent one is taken.
        CSoundBuffer* voice = m_engine->FindVoice(i);
        if (!voice || voice->IsPlaying())
            continue;
        const std::int32_t handle = m_nextOneShotHandle++;
        if (m_nextOneShotHandle <= 0)
            m_nextOneShotHandle = 1;
        m_oneShotHandles[static_cast<std::size_t>(i)] = handle;
        voice->SetWaveData(copy, bytes, size, format);
        voice->Start(loop);
        return handle;
    }
    return -1;
}

int CSoundChannelTable::FindOneShot(std::int32_t handle)
{
    if (!Running() || handle <= 0)
        return -1;
    for (int i = 0; i < m_oneShotCount; ++i) {
        std::int32_t& stored = m_oneShotHandles[static_cast<std::size_t>(i)];
        if (stored != handle)
            continue;
        CSoundBuffer* voice = m_engine->FindVoice(i);
        if (voice && voice->IsPlaying())
            return i;
        // The handle of a finished sound is forgotten here, so a later query fails without asking
        // the voice again.
        stored = 0;
        return -1;
    }
    return -1;
}

bool CSoundChannelTable::IsOneShotPlaying(std::int32_t handle)
{
    return FindOneShot(handle) >= 0;
}

void CSoundChannelTable::StopOneShot(std::int32_t handle)
{
    const int i = FindOneShot(handle);
    if (i < 0)
        return;
    if (CSoundBuffer* voice = m_engine->FindVoice(i))
        voice->Stop();
}
