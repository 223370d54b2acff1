#pragma once
// Reading a gzip stream held in memory, piece by piece. A stream that is
// cut short, damaged or fails its checksum ends in Failed(), never in a
// silent short read that looks like a complete one.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class GzipReader {
public:
    GzipReader(const std::uint8_t* data, std::size_t size);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Up to `size` bytes; fewer only at the end of the stream or on a
    // failure. Nothing more comes once either is reached.
    std::size_t Read(void* out, std::size_t size);
    // The whole stream was read and its checksum and length matched.
    bool AtEnd() const { return m_end; }
    bool Failed() const { return m_failed; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_end = false;
    bool m_failed = false;
};

} // namespace platform
