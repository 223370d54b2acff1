#pragma once
// Who plays on which voice. The first voices are one-shot voices that play
// without position (bells, script sounds); the others are positional voices
// that a sound claims with a handle and a priority (a smaller number is
// more important), keeps by refreshing it every frame, and loses at the end
// of a frame in which it did not.
#include <array>
#include <cstddef>
#include <cstdint>

class CSoundEngine;
struct WaveFormat;

struct ChannelEntry {
    std::int32_t voiceIndex = 0;
    std::int32_t handle = 0; // 0: free
    std::int32_t used = 0;   // refreshes in this frame
    std::int32_t priority = 0;
};

class CSoundChannelTable {
public:
    static constexpr int kMaxVoices = 48;

    // n voices (at most 48), the first k of them one-shot voices.
    void Init(CSoundEngine* engine, int n, int k);
    void Release();

    // The voice index for the handle, refreshing it; a new entry (and a new
    // handle in h) when h holds none. -1 and h = 0 when every voice is kept
    // by a sound refreshed in this frame or more important.
    int Acquire(std::int32_t& h, std::int32_t priority);
    // True when a positional entry holds the handle (> 0).
    bool HasHandle(std::int32_t h) const;
    // The voice of a handle whose sound still plays (refreshing it); -1 and
    // h = 0 otherwise.
    int FindPlaying(std::int32_t& h);
    void ClearUsed();
    // Silences and frees every entry whose voice stopped or that was not
    // refreshed in this frame.
    void StopUnused();

    // A one-shot handle, or -1 when every one-shot voice is busy.
    std::int32_t PlayOneShot(bool copy, const std::uint8_t* bytes, std::size_t size, bool loop,
                             const WaveFormat& format);
    bool IsOneShotPlaying(std::int32_t handle);
    void StopOneShot(std::int32_t handle);

    int GetVoiceCount() const { return m_voiceCount; }
    int GetOneShotCount() const { return m_oneShotCount; }
    int GetPositionalCount() const { return m_positionalCount; }
    const ChannelEntry& Entry(int i) const { return m_entries[static_cast<std::size_t>(i)]; }

private:
    bool Running() const;
    int FindOneShot(std::int32_t handle);

    CSoundEngine* m_engine = nullptr;
    int m_voiceCount = 0;
    int m_oneShotCount = 0;
    int m_positionalCount = 0;
    std::array<ChannelEntry, kMaxVoices> m_entries{};
    std::int32_t m_nextHandle = 1;
    std::array<std::int32_t, kMaxVoices> m_oneShotHandles{};
    std::int32_t m_nextOneShotHandle = 1;
};
