#pragma once
// Record streams of part and train data: each record is a 32-bit type, a
// 32-bit payload size and the payload, little-endian, back to back, ended
// by a record of type 1. Package data is outside input: the walk never
// reads past the blob and reports where a record does not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

constexpr std::uint32_t kPartRecordEnd = 1;

struct PartRecord {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t offset = 0; // of the record header in the blob
};

class PartRecordWalk {
public:
    PartRecordWalk(const std::uint8_t* blob, std::size_t size) : m_blob(blob), m_size(blob ? size : 0) {}

    // The next record, or false at the end of the blob or when the next
    // record's header or payload would run past it (IsDamaged then says so).
    bool Next(PartRecord& record)
    {
        if (m_damaged || m_size - m_offset < 8) {
            m_damaged = m_damaged || m_offset != m_size;
            return false;
        }
        std::memcpy(&record.type, m_blob + m_offset, 4);
        std::memcpy(&record.size, m_blob + m_offset + 4, 4);
        if (record.size > m_size - m_offset - 8) {
            m_damaged = true;
            return false;
        }
        record.payload = m_blob + m_offset + 8;
        record.offset = m_offset;
        m_offset += 8 + static_cast<std::size_t>(record.size);
        return true;
    }

    bool IsDamaged() const { return m_damaged; }
    std::size_t GetOffset() const { return m_offset; }

private:
    const std::uint8_t* m_blob;
    std::size_t m_size;
    std::size_t m_offset = 0;
    bool m_damaged = false;
};

// Little-endian fields read from a payload whose size the caller checked.
template <typename T>
inline T PartLoad(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
inline std::uint32_t PartU32(const std::uint8_t* p)
{
    return PartLoad<std::uint32_t>(p);
}
inline std::int32_t PartI32(const std::uint8_t* p)
{
    return PartLoad<std::int32_t>(p);
}
inline std::uint16_t PartU16(const std::uint8_t* p)
{
    return PartLoad<std::uint16_t>(p);
}
inline std::int16_t PartI16(const std::uint8_t* p)
{
    return PartLoad<std::int16_t>(p);
}
inline float PartF32(const std::uint8_t* p)
{
    return PartLoad<float>(p);
}
// A fixed UTF-16LE field of `units` code units, cut at its first zero and
// never longer than `maxChars`.
std::u16string PartText(const std::uint8_t* p, std::size_t units, std::size_t maxChars);
