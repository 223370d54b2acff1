#pragma once
// File stream with separate read, write and update streams (binary), used
// where large blocks are read and written with seeks.
#include "platform/files/file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class CSTDFile {
public:
    // Error codes of the last open.
    enum {
        kOk = 0,
        kReadAlreadyOpen = 1000,
        kReadOpenFailed = 1100,
        kWriteAlreadyOpen = 2000,
        kWriteOpenFailed = 2100,
        kUpdateAlreadyOpen = 3000,
        kUpdateOpenFailed = 3100,
    };

    CSTDFile() = default;
    CSTDFile(const CSTDFile&) = delete;
    CSTDFile& operator=(const CSTDFile&) = delete;
    virtual ~CSTDFile();

    bool OpenRead(std::u16string_view path);
    // The read stream over `size` bytes at `data`, read where they lie (the
    // caller keeps them until Close).
    bool OpenReadMemory(const void* data, std::size_t size);
    bool OpenWrite(std::u16string_view path, bool append = false);
    // An existing file, read and written without truncation.
    bool OpenUpdate(std::u16string_view path);

    // Transfer through every open stream that can; the bytes really
    // transferred (the smaller count when two streams take part).
    std::size_t Read(void* buffer, std::size_t bytes);
    std::size_t Write(const void* buffer, std::size_t bytes);
    // origin 0 start, 1 current, 2 end, on every open stream; any other origin
    // does nothing. False when a stream could not be moved.
    bool Seek(std::int64_t offset, int origin);
    // The update stream's length, else the bytes written since the write
    // stream was opened, else the read stream's length; 0 when none is open.
    std::int64_t GetSize();
    bool IsEnd();
    // False when buffered data could not be written.
    bool Close();

    int GetErrorCode() const { return m_errorCode; }
    std::uint64_t GetWrittenCount() const { return m_written; }

private:
    // Opens `stream` by `open` (0 on success), refused while it is open.
    template <typename Opener>
    bool OpenStream(platform::File& stream, int refusedCode, int failedCode, Opener open);

    platform::File m_read;
    platform::File m_write;
    platform::File m_update;
    std::uint64_t m_written = 0;
    int m_errorCode = kOk;
};
