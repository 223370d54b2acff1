#pragma once
// Binary file stream with little-endian typed readers and writers, and the
// block transfer functions over the platform file layer.
#include "core/base/result.h"
#include "platform/files/file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDiskFile {
public:
    // Open modes: 1, 2 binary; 3, 4 narrow text (LF <-> CR LF); 5 UTF-8
    // text; 6 UTF-16LE text.
    enum { kModeBinary = 1, kModeText = 3, kModeUtf8 = 5, kModeUtf16 = 6 };

    CDiskFile() = default;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;
    virtual ~CDiskFile();

    HRESULT Open(std::u16string_view path, int mode);
    HRESULT Create(std::u16string_view path, int mode, bool append = false);
    // Create in binary mode for a writer that reads back what it wrote
    // through this same file (GetFile()->ReadAt after a flush).
    HRESULT CreateForReadBack(std::u16string_view path);
    // The same over bytes in memory: a reader handed a file's contents runs
    // the code that reads the file. OpenMemory reads `size` bytes at `data`
    // where they lie (the caller keeps them until Close); CreateMemory writes
    // into `sink`, which must outlive the file.
    HRESULT OpenMemory(const void* data, std::size_t size, int mode);
    HRESULT CreateMemory(std::vector<std::uint8_t>& sink, int mode, bool append = false);
    // Flushes and closes. E_FAIL when any write since the open failed, so a
    // caller saving a file learns that the file is incomplete.
    HRESULT Close();

    // Typed readers; 0 when the file ends before the value.
    std::uint8_t ReadByte();
    std::uint16_t ReadShort();
    std::int32_t ReadInt();
    float ReadFloat();
    std::int64_t ReadInt64();
    // 1 when all `bytes` were read, else 0.
    int Read(void* buffer, std::size_t bytes);
    // A 64-bit count (terminator included) and that many UTF-16 units. Returns
    // the count; 0 (target unchanged) for a stored 0 or a count the rest of the
    // file cannot hold.
    std::int64_t ReadWString(std::u16string& text);
    // Moves the position by `bytes` from where it stands.
    bool Skip(std::int64_t bytes);

    // Writers return 1 (WriteBytes: the bytes written) or 0 on failure, and do
    // nothing while the file is open for reading.
    int WriteByte(std::uint8_t value);
    int WriteShort(std::uint16_t value);
    int WriteInt(std::int32_t value);
    int WriteInt(std::uint32_t value);
    int WriteFloat(float value);
    int WriteInt64(std::int64_t value);
    std::size_t WriteBytes(const void* buffer, std::size_t bytes);
    // The runs one after another, as one buffer written with WriteBytes
    // (the same blocks of at most 4096 bytes; the bytes of the blocks
    // written in full).
    struct ByteRun {
        const void* data;
        std::size_t size;
    };
    std::size_t WriteBytes(const ByteRun* runs, std::size_t count);
    int WriteWString(const char16_t* text);
    // printf-formatted narrow text; the number of characters, 0 when reading
    // or in mode 6, -1 when the write failed. In mode 5 the text is taken as
    // UTF-8.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsOpen() const { return m_file.IsOpen(); }
    bool IsReading() const { return m_reading; }
    int GetMode() const { return m_mode; }
    // errno of the last open (0 = success).
    int GetOpenResult() const { return m_openResult; }
    std::int64_t Tell() { return m_file.Tell(); }
    std::int64_t GetSize() { return m_file.Size(); }
    // The underlying handle, for the block transfer functions.
    platform::File* GetFile() { return &m_file; }

private:
    // Closes the file and takes `mode` for the next open, for reading or
    // writing; false when there is no such mode.
    bool TakeMode(int mode, bool reading);
    // The platform file's answer to an open, kept for GetOpenResult.
    HRESULT Opened(int result);
    int WriteValue(const void* bytes, std::size_t size);
    bool ReadValue(void* bytes, std::size_t size);

    platform::File m_file;
    int m_openResult = 0;
    int m_mode = 1;
    bool m_reading = false;
};

// Transfer element size x count bytes in blocks of at most 4096 bytes,
// stopping at the first block that fails; the number of whole elements in the
// blocks transferred in full.
std::size_t FReadInBlocks(void* buffer, std::size_t elementSize, std::size_t count, platform::File* file);
std::size_t FWriteInBlocks(const void* buffer, std::size_t elementSize, std::size_t count, platform::File* file);
