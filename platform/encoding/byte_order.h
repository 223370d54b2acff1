#pragma once
// Little-endian loads and stores for the stored formats (records, packages,
// settings files, stores), the same whatever the machine's byte order and
// alignment. Lives in platform/ so that every layer can use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::uint16_t LoadLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t LoadLE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(LoadLE32(p)) | (static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32);
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t bytes[4];
    StoreLE32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

// `units` UTF-16LE code units from `p` (2 * units bytes).
inline void LoadUtf16LE(const std::uint8_t* p, std::size_t units, char16_t* out)
{
    for (std::size_t i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(LoadLE16(p + 2 * i));
}

inline std::u16string LoadUtf16LE(const std::uint8_t* p, std::size_t units)
{
    std::u16string text(units, u'\0');
    LoadUtf16LE(p, units, text.data());
    return text;
}
