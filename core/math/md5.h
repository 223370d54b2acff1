#pragma once
// MD5 message digest (RFC 1321), used to check downloaded and embedded data.
#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
public:
    MD5();
    // Digest of one buffer in one step (update + finalize).
    MD5(const void* data, std::size_t length);

    // Adds bytes to the message; ignored once the digest is finalized.
    void update(const void* data, std::size_t length);
    // Pads the message and fixes the digest; a second call changes nothing.
    MD5& finalize();

    // The 16 digest bytes, or an empty string before finalize.
    std::string raw_digest() const;
    // 32 lower-case hex digits kept in the object; empty before finalize.
    const char* hexdigest() const { return m_hex; }
    const char16_t* hexdigest_w() const { return m_hexW; }

private:
    void init();
    void transform(const std::uint8_t* block);

    std::uint32_t m_state[4];
    std::uint64_t m_bitCount;
    std::uint8_t m_buffer[64];
    std::uint8_t m_digest[16];
    bool m_finalized;
    char m_hex[33];
    char16_t m_hexW[33];
};

// True when two 16-byte blocks (stored digests) are equal byte for byte.
bool Equal16Bytes(const void* a, const void* b);
