#pragma once
// Chunk records built byte by byte, for tests that feed readers files the
// program did not write (other record orders, damage, odd counts).
#include <cstdint>
#include <cstring>
#include <string>

namespace kzr_test {

inline std::string Le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

inline std::string LeFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Le32(bits);
}

inline std::string LeDouble(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return Le32(static_cast<std::uint32_t>(bits)) + Le32(static_cast<std::uint32_t>(bits >> 32));
}

// tag | payload length | byte sum of the payload | payload
inline std::string ChunkBytes(std::uint32_t tag, const std::string& payload)
{
    std::uint32_t sum = 0;
    for (char c : payload)
        sum += static_cast<unsigned char>(c);
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + Le32(sum) + payload;
}

// A record of the older stream format: tag | payload length | payload.
inline std::string OldRecordBytes(std::uint32_t tag, const std::string& payload)
{
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

} // namespace kzr_test
