#pragma once
// Little-endian numbers in the package manager's lists, read from and
// written to byte vectors. Readers check the bounds before they call these.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace package_bytes {

inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t ReadU64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(ReadU32(p)) | static_cast<std::uint64_t>(ReadU32(p + 4)) << 32;
}

inline void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void AppendU64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    AppendU32(out, static_cast<std::uint32_t>(v));
    AppendU32(out, static_cast<std::uint32_t>(v >> 32));
}

// One item: tag, payload length, then the 32-bit numbers and the 64-bit
// numbers of the payload in that order.
inline void AppendItem(std::vector<std::uint8_t>& out, std::uint32_t tag, std::initializer_list<std::uint32_t> u32s,
                       std::initializer_list<std::uint64_t> u64s)
{
    AppendU32(out, tag);
    AppendU32(out, static_cast<std::uint32_t>(u32s.size() * 4 + u64s.size() * 8));
    for (std::uint32_t v : u32s)
        AppendU32(out, v);
    for (std::uint64_t v : u64s)
        AppendU64(out, v);
}

} // namespace package_bytes
