#pragma once
// Raw file access for tests that check the exact bytes a writer produced or
// feed a reader bytes it must cope with.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kzr_test {
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::uint8_t> ReadFileByteVector(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// n bytes that look random but depend only on the seed, for payloads.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t n, std::uint32_t seed);
// A fresh path inside the test home (the file does not exist yet).
std::filesystem::path TestFile(const std::string& name);
// The path as the program hands it in: UTF-16.
std::u16string ToU16(const std::filesystem::path& path);
} // namespace kzr_test
