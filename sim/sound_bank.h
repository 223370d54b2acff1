#pragma once
// The waves a running layout plays, kept in memory under integer keys (the
// layout's sound resources and the models' sound chunks), and the reader of
// their RIFF/WAVE bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The sample format of a wave: integer PCM of 8 (unsigned), 16, 24 or 32
// bits, or 32-bit float; one or two channels.
struct WaveFormat {
    std::uint32_t channels = 1;
    std::uint32_t bitsPerSample = 8;
    std::uint32_t sampleRate = 22050;
    bool isFloat = false;
};

struct ParsedWave {
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    WaveFormat format;
};

// Finds the "fmt " and "data" chunks of a RIFF/WAVE file. Every chunk
// header and the format payload are checked against the bytes there, odd
// chunks skip their pad byte, and the data is cut to whole frames. False
// with the reason for anything else (not RIFF/WAVE, a format the mixer
// cannot take, a chunk that runs past the end).
bool ParseWave(const std::uint8_t* bytes, std::size_t size, ParsedWave& out, std::string* error = nullptr);

struct WaveEntry {
    std::int32_t key = 0;
    // A wave of a part's models: the models are built once, so the entry
    // outlives the runs that empty the bank.
    bool kept = false;
    std::vector<std::uint8_t> bytes; // the file as added
    // Into bytes at the samples; null when the file was not usable.
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    WaveFormat format;
    std::unique_ptr<WaveEntry> next;
};

class CSoundBank {
public:
    CSoundBank() = default;
    ~CSoundBank();
    CSoundBank(const CSoundBank&) = delete;
    CSoundBank& operator=(const CSoundBank&) = delete;

    // The entry with the key; a new one at the head (a copy of the bytes)
    // when there is none. A key already present keeps its first bytes; a
    // kept wave marks it kept.
    WaveEntry* AddWave(std::int32_t key, const std::uint8_t* bytes, std::size_t size, bool kept = false);
    WaveEntry* Find(std::int32_t key) const;
    // Empties the bank but for the kept waves.
    void Clear();
    const WaveEntry* First() const { return m_head.get(); }

private:
    std::unique_ptr<WaveEntry> m_head;
};
