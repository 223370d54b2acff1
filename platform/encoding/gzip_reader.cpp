// gzip through zlib.
#include "platform/encoding/gzip_reader.h"

#include <climits>

#include <zlib.h>

namespace platform {

// The input waits here until zlib can take it: next and left mark what inflate has not been given
// yet, while stream.avail_in counts what it was given but has not consumed.
struct GzipReader::Impl {
    z_stream stream{};
    bool open = false;
    const std::uint8_t* next = nullptr;
    std::size_t left = 0;
};

GzipReader::GzipReader(const std::uint8_t* data, std::size_t size) : m_impl(std::make_unique<Impl>())
{
    m_impl->next = data;
    m_impl->left = size;
    // 16 + MAX_WBITS: a gzip header and trailer, not a raw zlib stream.
    m_impl->open = inflateInit2(&m_impl->stream, 16 + MAX_WBITS) == Z_OK;
    m_failed = !m_impl->open;
}

GzipReader::~GzipReader()
{
    // inflateEnd may only follow a successful inflateInit2, which open records.
    if (m_impl->open)
        inflateEnd(&m_impl->stream);
}

std::size_t GzipReader::Read(void* out, std::size_t size)
{
    std::size_t done = 0;
    z_stream& s = m_impl->stream;
    while (done < size && !m_end && !m_failed) {
        // avail_in and avail_out are 32-bit, so a larger input or output goes through in slices of
        // at most UINT_MAX bytes; new input is handed over only when the last slice is used up.
        if (s.avail_in == 0 && m_impl->left > 0) {
            const std::size_t part = m_impl->left > UINT_MAX ? UINT_MAX : m_impl->left;
            s.next_in = const_cast<Bytef*>(m_impl->next);
            s.avail_in = static_cast<uInt>(part);
            m_impl->next += part;
            m_impl->left -= part;
        }
        const std::size_t want = size - done > UINT_MAX ? UINT_MAX : size - done;
        s.next_out = static_cast<Bytef*>(out) + done;
        s.avail_out = static_cast<uInt>(want);
        const int rc = inflate(&s, Z_NO_FLUSH);
        done += want - s.avail_out;
        if (rc == Z_STREAM_END) {
            // Bytes after the first stream's trailer are left unread.
            m_end = true;
        } else if (rc == Z_BUF_ERROR) {
            // No progress possible: the input ran out before the end.
            if (s.avail_in == 0 && m_impl->left == 0)
                m_failed = true;
        } else if (rc != Z_OK) {
            m_failed = true;
        }
    }
    return done;
}

} // namespace platform
