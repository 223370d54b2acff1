#pragma once
// The 32-bit byte sum that guards chunk records and store sectors: the sum of
// the unsigned bytes, wrapping at 2^32.
#include <cstddef>
#include <cstdint>

std::uint32_t ByteSum(const std::uint8_t* data, std::size_t size);

// The byte sum of `size` bytes at `src`, copying them to `dst` on the way when
// `dst` is not null, so a reader touches each byte once. `dst` may lie below
// `src` in the same buffer.
std::uint32_t CopyAndByteSum(std::uint8_t* dst, const std::uint8_t* src, std::size_t size);
