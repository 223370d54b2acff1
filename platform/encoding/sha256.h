#pragma once
// SHA-256 digests, as lower-case hexadecimal text: the program package lists
// one for every file it holds, and the script trust store keys files by one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// How the 64-byte blocks are compressed. Both give the same digest; the
// processor's SHA instructions are several times faster.
enum class Sha256Engine {
    kFastest,  // the processor's instructions where it has them, else portable
    kPortable, // plain C++ on any processor
    kProcessor // the x86 SHA instructions; only where ProcessorHasSha256()
};

// True when this processor has the SHA instructions (x86 SHA extensions
// with SSE4.1).
bool ProcessorHasSha256();

class Sha256 {
public:
    // kProcessor on a processor without the instructions falls back to the
    // portable code.
    explicit Sha256(Sha256Engine engine = Sha256Engine::kFastest);

    void Update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits; the object starts over afterwards.
    std::string HexDigest();

    // Which engine this object really uses (kPortable or kProcessor).
    Sha256Engine Engine() const;

    using BlockFunction = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

private:
    void Reset();

    BlockFunction m_blocks;
    std::uint32_t m_state[8];
    std::uint8_t m_pending[64];
    std::size_t m_pendingSize = 0;
    std::uint64_t m_total = 0; // bytes hashed so far
};

std::string Sha256Hex(const void* data, std::size_t size);

} // namespace platform
