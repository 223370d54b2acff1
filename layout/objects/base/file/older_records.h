#pragma once
// Small readers of the older layout stream shared by the document, the sky,
// the resource lists and the trains: record heads {int32 tag, int32 length}
// checked against the file, the search for a record, the older picture block
// and a bounds-checked cursor over a payload held in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDiskFile;
class CGPicture;

struct OlderRecordHead {
    std::uint32_t tag = 0;
    std::int32_t size = 0;
    std::int64_t offset = 0; // of the head
};

// The largest payload a reader takes into memory; anything larger is damage.
constexpr std::int32_t kOlderPayloadLimit = 64 << 20;

// Reads the next head; false when fewer than 8 bytes are left.
bool ReadOlderHead(CDiskFile& file, OlderRecordHead& head);
// True when the record's payload lies within the file and the limit; logs
// one line (`what`, tag, offset) otherwise.
bool OlderPayloadFits(CDiskFile& file, const OlderRecordHead& head, const char* what,
                      std::int32_t limit = kOlderPayloadLimit);
// Reads the whole payload after its head; false (logged) when it cannot fit.
bool ReadOlderPayload(CDiskFile& file, const OlderRecordHead& head, std::vector<std::uint8_t>& payload,
                      const char* what, std::int32_t limit = kOlderPayloadLimit);
// Skips the payload after its head; false (logged) when it runs past the file.
bool SkipOlderPayload(CDiskFile& file, const OlderRecordHead& head, const char* what);

// Reads heads from the current position, skipping payloads, up to the next
// record with `tag`: its payload length, with the file at its payload. -1
// when the file ends first or a length runs past it.
std::int64_t SeekOldRecord(CDiskFile& file, std::uint32_t tag);

// The older picture block: int32 1; int32 length n; n bytes of an encoded
// image, decoded into `picture`. False for a first value other than 1 (then
// nothing more is read), a length past the file or data that does not decode.
bool ReadOldPicture(CDiskFile& file, CGPicture& picture);

// A cursor over bytes in memory; reads past the end give zeros and set the
// overrun flag, never touch memory beyond the bytes.
class OlderBytes {
public:
    OlderBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit OlderBytes(const std::vector<std::uint8_t>& bytes) : OlderBytes(bytes.data(), bytes.size()) {}

    bool Has(std::size_t bytes) const { return bytes <= m_size - m_at; }
    std::size_t Remaining() const { return m_size - m_at; }
    std::size_t Position() const { return m_at; }
    bool Overrun() const { return m_overrun; }

    std::int32_t Int();
    float Float();
    std::int64_t Int64();
    // Copies `bytes` bytes out; zeros and the overrun flag when they are not there.
    void Copy(void* out, std::size_t bytes);
    // A pointer to the next `bytes` bytes, moving past them; null (overrun)
    // when they are not there.
    const std::uint8_t* Take(std::size_t bytes);
    // A fixed block of `units` UTF-16 units, up to its first zero.
    std::u16string Text(std::size_t units);
    bool Skip(std::size_t bytes) { return Take(bytes) != nullptr || bytes == 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_overrun = false;
};
