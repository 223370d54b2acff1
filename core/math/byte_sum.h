#pragma once
// The 32-bit byte sum that guards chunk records and store sectors: the sum of
// the unsigned bytes, wrapping at 2^32.
#include <cstddef>
#include <cstdint>

std::uint32_t ByteSum(const std::uint8_t* data, std::size_t size);

// The byte sum of the four bytes of `v`: of a one-value payload, the most
// common record of all, without a call.
inline std::uint32_t ByteSumOfWord(std::uint32_t v)
{
    return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24);
}

// The byte sum of `size` bytes at `src`, copying them to `dst` on the way when
// `dst` is not null, so a reader touches each byte once. `dst` may lie below
// `src` in the same buffer.
std::uint32_t CopyAndByteSum(std::uint8_t* dst, const std::uint8_t* src, std::size_t size);
