/*
 * Sends transfers to whichever of three separate binary streams are open. The open calls share one
 * helper, which refuses a stream already in use and records an error code. Reads then go to the
 * read and update streams, writes to the write and update streams, while seeking and closing visit
 * all three. The written-byte count stands in for the size of a write stream.
 */
#include "core/io/std_file.h"

#include <algorithm>

CSTDFile::~CSTDFile()
{
    // The result is dropped here; a caller that must know whether buffered data was written calls
    // Close first.
    Close();
}

template <typename Opener>
bool CSTDFile::OpenStream(platform::File& stream, int refusedCode, int failedCode, Opener open)
{
    // Tested before anything is reset, so a refusal changes only the error code.
    if (stream.IsOpen()) {
        m_errorCode = refusedCode;
        return false;
    }
    m_errorCode = kOk;
    m_written = 0;
    if (open() != 0) {
        m_errorCode = failedCode;
        return false;
    }
    return true;
}

bool CSTDFile::OpenRead(std::u16string_view path)
{
    return OpenStream(m_read, kReadAlreadyOpen, kReadOpenFailed, [&] { return m_read.Open(path, "rb"); });
}

bool CSTDFile::OpenReadMemory(const void* data, std::size_t size)
{
    return OpenStream(m_read, kReadAlreadyOpen, kReadOpenFailed, [&] { return m_read.OpenMemory(data, size, "rb"); });
}

bool CSTDFile::OpenWrite(std::u16string_view path, bool append)
{
    return OpenStream(m_write, kWriteAlreadyOpen, kWriteOpenFailed,
                      [&] { return m_write.Open(path, append ? "ab" : "wb"); });
}

bool CSTDFile::OpenUpdate(std::u16string_view path)
{
    return OpenStream(m_update, kUpdateAlreadyOpen, kUpdateOpenFailed, [&] { return m_update.Open(path, "r+b"); });
}

std::size_t CSTDFile::Read(void* buffer, std::size_t bytes)
{
    bool any = false;
    std::size_t done = bytes;
    for (platform::File* stream : {&m_read, &m_update}) {
        if (stream->IsOpen()) {
            // Both streams fill the buffer from its start, so the update stream's bytes land last.
            // Counts of 100 and 60 return 60.
            done = std::min(done, stream->Read(buffer, bytes));
            any = true;
        }
    }
    return any ? done : 0;
}

std::size_t CSTDFile::Write(const void* buffer, std::size_t bytes)
{
    bool any = false;
    std::size_t done = bytes;
    for (platform::File* stream : {&m_write, &m_update}) {
        if (stream->IsOpen()) {
            done = std::min(done, stream->Write(buffer, bytes));
            any = true;
        }
    }
    if (!any)
        return 0;
    m_written += done;
    return done;
}

bool CSTDFile::Seek(std::int64_t offset, int origin)
{
    if (origin < 0 || origin > 2)
        return false;
    bool ok = true;
    for (platform::File* stream : {&m_read, &m_write, &m_update})
        if (stream->IsOpen() && !stream->Seek(offset, origin))
            ok = false;
    return ok;
}

std::int64_t CSTDFile::GetSize()
{
    if (m_update.IsOpen())
        return std::max<std::int64_t>(m_update.Size(), 0);
    if (m_write.IsOpen())
        return static_cast<std::int64_t>(m_written);
    if (m_read.IsOpen())
        return std::max<std::int64_t>(m_read.Size(), 0);
    return 0;
}

bool CSTDFile::IsEnd()
{
    platform::File* stream = m_read.IsOpen() ? &m_read : m_update.IsOpen() ? &m_update : nullptr;
    // Positions are compared, so this turns true right after the last byte is read, without a
    // failing read first. A write stream alone gives false.
    return stream && stream->Tell() == stream->Size();
}

bool CSTDFile::Close()
{
    bool ok = true;
    // A failure does not end the loop, so the remaining streams are still closed.
    for (platform::File* stream : {&m_read, &m_write, &m_update})
        if (stream->IsOpen() && !stream->Close())
            ok = false;
    return ok;
}
