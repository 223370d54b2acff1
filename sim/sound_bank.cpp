// The wave bank and the RIFF/WAVE reader.
#include "sim/sound_bank.h"

#include <cstring>

#include "core/base/app_log.h"

namespace {

// Keeps wave files in memory under integer keys and finds the playable samples inside them.
// AddWave copies the file into a new list entry and runs ParseWave on that copy, so the entry's
// data pointer leads into its own bytes, which must not change afterwards. ParseWave walks the
// chunks, hands the format payload to ReadFormat and gives the reason for a failure through Fail.
// A file that cannot be parsed still becomes an entry, with null data.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kExtensibleFmtSize = 40;
constexpr std::uint32_t kMaxSampleRate = 384000;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

// The "fmt " payload (size bytes, all present): the format the mixer can
// play or false.
bool ReadFormat(const std::uint8_t* p, std::size_t size, WaveFormat& format, std::string* error)
{
    if (size < 16)
        return Fail(error, "format chunk shorter than 16 bytes");
    std::uint16_t tag = U16(p);
    if (tag == kFormatExtensible) {
        if (size < kExtensibleFmtSize)
            return Fail(error, "extensible format chunk shorter than 40 bytes");
        // The sub-format GUID starts with the plain format tag.
        tag = U16(p + 24);
    }
    // The fields are filled before they are checked, so after a false return format may hold
    // refused values; ParseWave copies it to out only on success.
    format.channels = U16(p + 2);
    format.sampleRate = U32(p + 4);
    format.bitsPerSample = U16(p + 14);
    format.isFloat = tag == kFormatFloat;
    if (tag != kFormatPcm && tag != kFormatFloat)
        return Fail(error, "not PCM");
    if (format.channels < 1 || format.channels > 2)
        return Fail(error, "only one or two channels are played");
    if (format.sampleRate == 0 || format.sampleRate > kMaxSampleRate)
        return Fail(error, "sample rate out of range");
    const std::uint32_t bits = format.bitsPerSample;
    const bool known = format.isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!known)
        return Fail(error, "unsupported bits per sample");
    return true;
}

} // namespace

bool ParseWave(const std::uint8_t* bytes, std::size_t size, ParsedWave& out, std::string* error)
{
    out = ParsedWave{};
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF/WAVE file");
    bool haveFormat = false, haveData = false;
    WaveFormat format;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t at = 12;
    while (!(haveFormat && haveData)) {
        // Both tests are needed: the pad byte of an odd last chunk can put at one past size, and
        // size - at would then wrap.
        if (at >= size || size - at < 8)
            return Fail(error, haveFormat || haveData ? "missing format or data chunk" : "no chunks");
        const std::uint8_t* id = bytes + at;
        const std::size_t chunkSize = U32(bytes + at + 4);
        const std::size_t payload = at + 8;
        // Compared by subtraction, since payload + chunkSize could wrap where std::size_t has 32
        // bits. payload cannot exceed size here, as the 8 header bytes were just checked.
        if (chunkSize > size - payload)
            return Fail(error, "chunk runs past the end of the file");
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (haveFormat)
                return Fail(error, "second format chunk");
            if (!ReadFormat(bytes + payload, chunkSize, format, error))
                return false;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (haveData)
                return Fail(error, "second data chunk");
            data = bytes + payload;
            dataSize = chunkSize;
            haveData = true;
        }
        // Chunks are word aligned: an odd one is followed by a pad byte.
        at = payload + chunkSize + (chunkSize & 1);
    }
    const std::size_t frame = format.channels * (format.bitsPerSample / 8);
    out.data = data;
    // ReadFormat lets through at least 8 bits and one channel, so frame is never 0. With 16-bit
    // stereo frame is 4, and 1003 data bytes become 1000.
    out.dataSize = dataSize - dataSize % frame;
    out.format = format;
    return true;
}

CSoundBank::~CSoundBank()
{
    // Unlinked one by one: a long bank must not recurse through its
    // destructors.
    while (m_head)
        m_head = std::move(m_head->next);
}

WaveEntry* CSoundBank::AddWave(std::int32_t key, const std::uint8_t* bytes, std::size_t size, bool kept)
{
    if (WaveEntry* found = Find(key)) {
        // The flag is only ever turned on: adding a kept wave again without it leaves the wave
        // kept.
        found->kept = found->kept || kept;
        return found;
    }
    auto entry = std::make_unique<WaveEntry>();
    entry->key = key;
    entry->kept = kept;
    if (bytes && size)
        entry->bytes.assign(bytes, bytes + size);
    ParsedWave parsed;
    std::string error;
    // Parsed from the entry's copy, because the caller's bytes need not outlive the call. An empty
    // file arrives as size 0 and fails there.
    if (ParseWave(entry->bytes.data(), entry->bytes.size(), parsed, &error)) {
        entry->data = parsed.data;
        entry->dataSize = parsed.dataSize;
        entry->format = parsed.format;
    } else {
        BootLog().PrintW(u"wave %d not played: %hs", key, error.c_str());
    }
    entry->next = std::move(m_head);
    m_head = std::move(entry);
    return m_head.get();
}

WaveEntry* CSoundBank::Find(std::int32_t key) const
{
    for (WaveEntry* e = m_head.get(); e; e = e->next.get())
        if (e->key == key)
            return e;
    return nullptr;
}

void CSoundBank::Clear()
{
    // link points at the owning pointer, the head or some next, so removing the first entry needs
    // no special case. After a removal link stays put, because its pointer now owns the following
    // entry.
    std::unique_ptr<WaveEntry>* link = &m_head;
    while (*link) {
        if ((*link)->kept)
            link = &(*link)->next;
        else
            *link = std::move((*link)->next);
    }
}
