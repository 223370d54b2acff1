#pragma once
// File layer in place of the C runtime's wide file functions.
//
// Files are opened by UTF-16 path with the runtime's mode strings, and the
// text modes behave byte for byte as they do there:
//   "rb" "wb" "ab" "r+b" "w+b" "a+b"   binary, no translation
//   "rt" "wt" "at" (or no t/b)          narrow text: LF written as CR LF,
//                                       CR LF read as LF, Ctrl-Z ends input
//   "…,ccs=UTF-8" "…,ccs=UTF-16LE" ("…,ccs=UNICODE" = UTF-16LE)
//                                       wide text: the caller reads and writes
//                                       UTF-16LE units; the file holds UTF-8 or
//                                       UTF-16LE, LF <-> CR LF as above. A new
//                                       (or empty appended) file gets a BOM; on
//                                       reading a BOM is skipped and decides
//                                       the encoding.
// Positions, seeks and sizes are 64-bit and count file bytes.
//
// A file may also stand over bytes in memory (OpenMemory, CreateMemory):
// the same reads, writes, modes and positions, so a reader handed a file's
// contents runs the code that reads the file from the disk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A path handed in by the program as a Linux path in UTF-8. Both '\' and '/'
// separate folders, since the program composes paths with backslashes.
std::string ToNativePath(std::u16string_view path);

enum class FileEncoding { Binary, Ansi, Utf8, Utf16le };

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Returns 0 or an errno value (EINVAL for a bad mode string or a UTF-16BE
    // file opened in a wide text mode). An open file is closed first.
    int Open(std::u16string_view path, std::string_view mode);
    int Open(const std::string& nativePath, std::string_view mode);
    // Opens `size` bytes at `data` as a file for reading, in a read mode
    // without "+" ("rb", "rt", "rt,ccs=UTF-8" ...; else EINVAL). The bytes
    // are read where they lie: the caller keeps them unchanged until Close.
    int OpenMemory(const void* data, std::size_t size, std::string_view mode);
    // Opens `sink` as a file for writing, in a write or append mode without
    // "+" ("wb", "wt,ccs=UTF-16LE", "ab" ...; else EINVAL): "w" empties it
    // first. Written bytes reach `sink` when they would reach the disk (on
    // Flush, Sync, Close or a full buffer); it must outlive the file.
    int CreateMemory(std::vector<std::uint8_t>& sink, std::string_view mode);
    // A second handle on the file `other` has open on the disk, for ReadAt
    // (from another thread too): it reads the bytes of that file whatever
    // becomes of its path, and lives on after `other` closes. It shares the
    // read position with `other`, so it is read only with ReadAt. 0, an
    // errno value, or EINVAL for a file in memory or one not open.
    int OpenSameFile(const File& other);
    // Flushes and closes; false when buffered data could not be written.
    bool Close();
    bool IsOpen() const { return m_fd >= 0 || m_inMemory; }
    bool IsInMemory() const { return m_inMemory; }

    // Bytes transferred. In the wide text modes the caller's bytes are UTF-16LE.
    std::size_t Read(void* buffer, std::size_t bytes);
    // Read, but what the buffer does not hold comes straight from the file
    // into the caller's memory, however small: for callers that seek before
    // every read, whom reading ahead would only cost a larger copy.
    std::size_t ReadWithoutReadAhead(void* buffer, std::size_t bytes);
    // The file's own bytes at `offset`, whatever the mode, without moving the
    // read position or touching the buffer: several threads may read
    // separate parts of one open file at once. Bytes transferred (fewer at
    // the end of the file or on an error).
    std::size_t ReadAt(void* buffer, std::size_t bytes, std::int64_t offset) const;
    std::size_t Write(const void* buffer, std::size_t bytes);
    // Binary reads by many small records: the bytes buffered at the read
    // position (refilling an empty buffer first), `available` of them, left
    // in place; null when none (end of file, an error, a text mode). Valid
    // until the next call on this file. ConsumeBuffered moves the position
    // past the first `bytes` of them.
    // Both are inline while bytes stand in the buffer: a reader of many small
    // records calls them once per record.
    const std::uint8_t* PeekBuffered(std::size_t& available)
    {
        if (m_state == State::Reading && m_bufferPos < m_bufferLen && m_encoding == FileEncoding::Binary) {
            available = m_bufferLen - m_bufferPos;
            return m_buffer + m_bufferPos;
        }
        return PeekBufferedRefill(available);
    }
    void ConsumeBuffered(std::size_t bytes)
    {
        if (m_state == State::Reading)
            m_bufferPos += bytes < m_bufferLen - m_bufferPos ? bytes : m_bufferLen - m_bufferPos;
    }
    // Wide text written through the mode's translation (any mode: the UTF-16
    // bytes in binary and narrow text modes).
    bool WriteText(std::u16string_view text);

    bool Flush();
    // Flushes and asks the system to put the file's data on the disk; false
    // when either fails. A file in memory is only flushed.
    bool Sync();
    // origin 0 start, 1 current, 2 end; false on error (the position stays).
    bool Seek(std::int64_t offset, int origin);
    std::int64_t Tell()
    {
        if (m_state == State::Reading && IsOpen())
            return m_bufferFilePos + static_cast<std::int64_t>(m_bufferPos);
        return TellOutsideReading();
    }
    // Length of the file in bytes, -1 on error.
    std::int64_t Size();
    // True while the path still names this open file (it was not removed,
    // renamed away or replaced since it was opened); false in memory. Then `size`, when
    // given, is the file's length in bytes as the system has it (bytes
    // still in this file's buffer are not counted), from the same request.
    bool IsStillAt(std::u16string_view path) const;
    bool IsStillAt(const std::string& nativePath, std::int64_t* size = nullptr) const;
    // True once a read met the end of the file (cleared by Seek).
    bool AtEnd() const { return m_eof; }
    bool HasError() const { return m_error; }
    FileEncoding Encoding() const { return m_encoding; }

private:
    enum class State { Idle, Reading, Writing };

    const std::uint8_t* PeekBufferedRefill(std::size_t& available);
    std::int64_t TellOutsideReading();
    bool FlushWriteBuffer();
    bool WriteRaw(const void* data, std::size_t bytes);
    bool PutRaw(const std::uint8_t* data, std::size_t bytes);
    bool FillReadBuffer();
    std::size_t ReadPastBuffer(std::uint8_t* out, std::size_t done, std::size_t bytes);
    int NextRawByte();
    int PeekRawByte();
    int NextUnit();
    int DecodeUnit();
    bool PrepareRead();
    bool PrepareWrite();
    void DropReadState();
    std::size_t ReadText(std::uint8_t* out, std::size_t bytes);
    bool WriteWideUnit(char16_t unit);
    bool EncodeCodePoint(char32_t cp);
    int SetUpEncoding(bool readable, bool truncated, const std::string& nativePath);
    // The descriptor's calls, or their counterparts over the memory.
    long RawRead(void* to, std::size_t bytes);
    long RawWrite(const void* from, std::size_t bytes);
    std::int64_t RawSeek(std::int64_t offset, int whence);
    std::int64_t RawSize() const;

    int m_fd = -1;
    std::uint64_t m_device = 0; // of the open file, for IsStillAt
    std::uint64_t m_inode = 0;
    bool m_canRead = false;
    bool m_canWrite = false;
    bool m_append = false;
    FileEncoding m_encoding = FileEncoding::Binary;
    State m_state = State::Idle;
    bool m_eof = false;
    bool m_error = false;
    bool m_textEnd = false; // Ctrl-Z seen: no more text input

    // A file in memory: the bytes read (m_buffer stands on them, nothing is
    // copied) or the vector written, and the position a descriptor would
    // have.
    bool m_inMemory = false;
    const std::uint8_t* m_memorySource = nullptr;
    std::size_t m_memorySize = 0;
    std::vector<std::uint8_t>* m_memorySink = nullptr;
    std::int64_t m_memoryPos = 0;

    std::uint8_t* m_buffer = nullptr;
    std::size_t m_bufferPos = 0;
    std::size_t m_bufferLen = 0;
    std::int64_t m_bufferFilePos = 0; // file offset of m_buffer[0]

    // Wide text: decoded units not yet handed out, a half-written unit and a
    // high surrogate waiting for its partner.
    char16_t m_pendingUnits[3] = {};
    int m_pendingUnitCount = 0;
    int m_pendingByte = -1;
    int m_halfUnitIn = -1;
    int m_highSurrogateOut = -1;
};

// Test hook: the write call with this number, counting every File::Write
// from the call of the hook on (from 0), fails as on a full disk; -1 turns
// the hook off. FileWriteCountForTesting tells how many writes were counted.
void SetFileWriteFaultForTesting(std::int64_t failingWrite);
std::int64_t FileWriteCountForTesting();

} // namespace platform
