#pragma once
// SHA-256 digests, as lower-case hexadecimal text: the program package lists
// one for every file it holds.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits; the object starts over afterwards.
    std::string HexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

std::string Sha256Hex(const void* data, std::size_t size);

} // namespace platform
