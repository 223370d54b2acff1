/*
 * Reads and writes whole files in binary mode, makes repeatable payloads and hands out unused
 * paths under the test home. The byte vector versions go through the string versions, so both
 * kinds behave alike.
 */
#include "support/file_bytes.h"

#include "support/test_home.h"

#include <fstream>
#include <iterator>

namespace kzr_test {

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFileByteVector(const std::filesystem::path& path)
{
    const std::string bytes = ReadFileBytes(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> PseudoRandomBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    // Unsigned overflow wraps, so a seed gives the same bytes on each platform. Bits 16 to 23 are
    // used because the low bits of such a generator repeat quickly. Seed 0 starts with x = 1,
    // steps to 1103527590 and gives 198 as its first byte.
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

std::filesystem::path TestFile(const std::string& name)
{
    std::filesystem::path path = TestHome() / "files" / name;
    std::filesystem::create_directories(path.parent_path());
    // Asking for the same name again deletes the file an earlier call led to.
    std::filesystem::remove(path);
    return path;
}

std::u16string ToU16(const std::filesystem::path& path)
{
    return path.u16string();
}

} // namespace kzr_test
