/*
 * Implements a file object with one buffer and one state, over either a descriptor or bytes in
 * memory. The opening methods parse an fopen-style mode string and set up the source, the encoding
 * and the buffer. Reading and writing share that buffer, so PrepareRead or PrepareWrite runs
 * before a transfer and settles the file position when the direction changes. Text is decoded or
 * encoded and its line ends translated between the caller and the buffer. Position bookkeeping
 * rests on m_bufferFilePos, the file offset of the buffer's first byte.
 */
#include "platform/files/file.h"

#include "platform/encoding/utf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kCtrlZ = 0x1A;
constexpr char16_t kReplacement = 0xFFFD;

// What a mode string asks for; wide stays Ansi unless a ccs= part names an encoding, and a BOM
// found later may still change that choice.
struct ParsedMode {
    char kind = 0; // 'r', 'w' or 'a'
    bool update = false;
    bool text = true;                       // the runtime's default translation mode is text
    FileEncoding wide = FileEncoding::Ansi; // Utf8 / Utf16le with ccs=
};

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Example: "r+, ccs=UTF-8" gives kind 'r', update, text and wide Utf8. The first letter must be r,
// w or a, the flags after it may come in any order, and t with b or b with ccs= is refused. An
// unknown letter or encoding fails the whole string.
bool ParseMode(std::string_view mode, ParsedMode& out)
{
    std::size_t comma = mode.find(',');
    std::string_view flags = mode.substr(0, comma);
    if (flags.empty() || (flags[0] != 'r' && flags[0] != 'w' && flags[0] != 'a'))
        return false;
    out.kind = flags[0];
    bool sawText = false, sawBinary = false;
    for (char c : flags.substr(1)) {
        switch (c) {
        case '+':
            out.update = true;
            break;
        case 't':
            sawText = true;
            break;
        case 'b':
            sawBinary = true;
            break;
        // Caching and sharing hints of the runtime: no meaning here.
        case 'c':
        case 'n':
        case 'N':
        case 'S':
        case 'R':
        case 'T':
        case 'D':
        case 'x':
            break;
        default:
            return false;
        }
    }
    if (sawText && sawBinary)
        return false;
    out.text = !sawBinary;
    if (comma == std::string_view::npos)
        return true;
    std::string_view rest = mode.substr(comma + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() < 4 || !EqualsNoCase(rest.substr(0, 4), "ccs="))
        return false;
    std::string_view enc = rest.substr(4);
    if (EqualsNoCase(enc, "UTF-8"))
        out.wide = FileEncoding::Utf8;
    else if (EqualsNoCase(enc, "UTF-16LE") || EqualsNoCase(enc, "UNICODE"))
        out.wide = FileEncoding::Utf16le;
    else
        return false;
    return !sawBinary;
}

// Up to `bytes` at `offset` without moving any position; fewer at the end
// of the file or on an error.
std::size_t ReadAtOffset(int fd, void* to, std::size_t bytes, std::int64_t offset)
{
    auto* out = static_cast<std::uint8_t*>(to);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd, out + done, bytes - done,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Reads up to 3 bytes at the start of the file without moving any position.
std::size_t ReadPrefix(int fd, std::uint8_t* prefix)
{
    return ReadAtOffset(fd, prefix, 3, 0);
}

} // namespace

std::string ToNativePath(std::u16string_view path)
{
    std::string native = Utf16ToUtf8(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

File::File() = default;

File::~File()
{
    Close();
}

int File::Open(std::u16string_view path, std::string_view mode)
{
    return Open(ToNativePath(path), mode);
}

// Returns 0 or an errno value. Whatever was open is closed first, so a failed Open leaves the
// object closed and not on the old file.
int File::Open(const std::string& nativePath, std::string_view mode)
{
    Close();
    ParsedMode parsed;
    if (!ParseMode(mode, parsed))
        return EINVAL;
    int flags = O_CLOEXEC;
    switch (parsed.kind) {
    case 'r':
        flags |= parsed.update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= (parsed.update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    default:
        // O_APPEND makes the kernel put each write at the end of the file, whatever the
        // descriptor's offset was; TellOutsideReading has to allow for that.
        flags |= (parsed.update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    }
    int fd;
    do
        fd = ::open(nativePath.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st {};
    // open succeeds on a directory for reading, so it is turned away here. st starts zeroed, so
    // S_ISDIR is false when fstat fails, and errno is then saved before ::close can change it.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return err;
    }
    m_fd = fd;
    m_device = static_cast<std::uint64_t>(st.st_dev);
    m_inode = static_cast<std::uint64_t>(st.st_ino);
    m_canRead = parsed.kind == 'r' || parsed.update;
    m_canWrite = parsed.kind != 'r' || parsed.update;
    m_append = parsed.kind == 'a';
    m_buffer = new std::uint8_t[kBufferSize];
    m_encoding = !parsed.text ? FileEncoding::Binary : parsed.wide;
    // Only the wide encodings look for a BOM. The descriptor, the rights and the buffer must be in
    // place by now, because SetUpEncoding works through them.
    if (m_encoding == FileEncoding::Utf8 || m_encoding == FileEncoding::Utf16le) {
        int err = SetUpEncoding(parsed.kind == 'r' || parsed.kind == 'a', parsed.kind == 'w', nativePath);
        if (err) {
            ::close(m_fd);
            m_fd = -1;
            delete[] m_buffer;
            m_buffer = nullptr;
            return err;
        }
    }
    return 0;
}

// Opens the caller's bytes for reading without copying them: m_buffer points into them, so they
// must stay valid and unchanged until Close. Only r modes without + are accepted, and null data
// only with size 0.
int File::OpenMemory(const void* data, std::size_t size, std::string_view mode)
{
    Close();
    ParsedMode parsed;
    if (!ParseMode(mode, parsed) || parsed.kind != 'r' || parsed.update || (!data && size > 0))
        return EINVAL;
    static const std::uint8_t kNoBytes[1] = {};
    m_inMemory = true;
    m_memorySource = size > 0 ? static_cast<const std::uint8_t*>(data) : kNoBytes;
    m_memorySize = size;
    m_memoryPos = 0;
    m_canRead = true;
    // The buffer stands on the bytes from the start (still empty).
    m_buffer = const_cast<std::uint8_t*>(m_memorySource);
    m_encoding = !parsed.text ? FileEncoding::Binary : parsed.wide;
    if (m_encoding == FileEncoding::Utf8 || m_encoding == FileEncoding::Utf16le) {
        if (int err = SetUpEncoding(true, false, std::string())) {
            Close();
            return err;
        }
    }
    return 0;
}

// Writes into the caller's vector, which must outlive the open file since only its address is
// kept. w empties it, a adds to what it holds; bytes reach it when the buffer is flushed, so it is
// complete only after Flush or Close.
int File::CreateMemory(std::vector<std::uint8_t>& sink, std::string_view mode)
{
    Close();
    ParsedMode parsed;
    if (!ParseMode(mode, parsed) || parsed.kind == 'r' || parsed.update)
        return EINVAL;
    if (parsed.kind == 'w')
        sink.clear();
    m_inMemory = true;
    m_memorySink = &sink;
    m_memoryPos = 0;
    m_canWrite = true;
    m_append = parsed.kind == 'a';
    m_buffer = new std::uint8_t[kBufferSize];
    m_encoding = !parsed.text ? FileEncoding::Binary : parsed.wide;
    if (m_encoding == FileEncoding::Utf8 || m_encoding == FileEncoding::Utf16le) {
        if (int err = SetUpEncoding(parsed.kind == 'a', parsed.kind == 'w', std::string())) {
            Close();
            return err;
        }
    }
    return 0;
}

// Opens a second reader on the same open file, which works even if the path has since been renamed
// or removed. The duplicate descriptor shares its offset with the first, so a read or seek through
// one moves the other; ReadAt does not depend on it. The right to write and the encoding are not
// taken over. A memory file has no descriptor and gives EINVAL.
int File::OpenSameFile(const File& other)
{
    Close();
    if (other.m_fd < 0)
        return EINVAL;
    const int fd = fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_canRead = other.m_canRead;
    m_buffer = new std::uint8_t[kBufferSize];
    return 0;
}

// [SECTION] Raw transfer

long File::RawRead(void* to, std::size_t bytes)
{
    if (!m_inMemory)
        return static_cast<long>(::read(m_fd, to, bytes));
    if (!m_memorySource)
        return -1;
    const std::size_t at = static_cast<std::size_t>(std::min<std::int64_t>(m_memoryPos, std::int64_t(m_memorySize)));
    const std::size_t n = std::min(bytes, m_memorySize - at);
    if (n > 0)
        std::memcpy(to, m_memorySource + at, n);
    m_memoryPos = static_cast<std::int64_t>(at + n);
    return static_cast<long>(n);
}

long File::RawWrite(const void* from, std::size_t bytes)
{
    if (!m_inMemory)
        return static_cast<long>(::write(m_fd, from, bytes));
    if (!m_memorySink)
        return -1;
    std::vector<std::uint8_t>& sink = *m_memorySink;
    if (m_append)
        m_memoryPos = static_cast<std::int64_t>(sink.size());
    const std::size_t at = static_cast<std::size_t>(m_memoryPos);
    // Writing past the end fills the gap with zeros: with 4 bytes held and the position at 10,
    // writing 2 bytes makes the size 12 and bytes 4 to 9 zero.
    if (sink.size() < at + bytes)
        sink.resize(at + bytes);
    std::memcpy(sink.data() + at, from, bytes);
    m_memoryPos += static_cast<std::int64_t>(bytes);
    return static_cast<long>(bytes);
}

std::int64_t File::RawSeek(std::int64_t offset, int whence)
{
    if (!m_inMemory)
        return lseek(m_fd, static_cast<off_t>(offset), whence);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_memoryPos : RawSize();
    // The test comes before the addition because signed overflow is undefined. A negative result
    // is refused; a position past the end is allowed.
    if (offset > 0 && base > INT64_MAX - offset)
        return -1;
    if (base + offset < 0)
        return -1;
    m_memoryPos = base + offset;
    return m_memoryPos;
}

std::int64_t File::RawSize() const
{
    if (!m_inMemory) {
        struct stat st {};
        return fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    return m_memorySource ? static_cast<std::int64_t>(m_memorySize)
                          : static_cast<std::int64_t>(m_memorySink ? m_memorySink->size() : 0);
}

// Wide text files: a BOM in an existing file decides the encoding and is
// skipped; a file that starts empty gets the BOM of the mode's encoding.
int File::SetUpEncoding(bool existingContent, bool truncated, const std::string& nativePath)
{
    std::uint8_t prefix[3] = {};
    std::size_t got = 0;
    // The first bytes are fetched in the way the file allows: ReadAt for a readable memory file,
    // the vector itself for an append sink, pread on a readable descriptor, and for a write-only
    // one a second descriptor just for this look. If that cannot be opened, the mode's encoding
    // stands.
    if (existingContent && !truncated) {
        if (m_inMemory) {
            got = ReadAt(prefix, 3, 0);
            if (!m_memorySource && m_memorySink) {
                got = std::min<std::size_t>(3, m_memorySink->size());
                std::memcpy(prefix, m_memorySink->data(), got);
            }
        } else if (m_canRead) {
            got = ReadPrefix(m_fd, prefix);
        } else {
            int probe = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (probe >= 0) {
                got = ReadPrefix(probe, prefix);
                ::close(probe);
            }
        }
    }
    std::size_t bomLength = 0;
    // The BOM overrides the mode: a file opened with ccs=UTF-8 that starts with FF FE is treated
    // as UTF-16LE.
    if (got >= 3 && prefix[0] == 0xEF && prefix[1] == 0xBB && prefix[2] == 0xBF) {
        m_encoding = FileEncoding::Utf8;
        bomLength = 3;
    } else if (got >= 2 && prefix[0] == 0xFF && prefix[1] == 0xFE) {
        m_encoding = FileEncoding::Utf16le;
        bomLength = 2;
    } else if (got >= 2 && prefix[0] == 0xFE && prefix[1] == 0xFF) {
        return EINVAL; // UTF-16BE is not a text mode of the runtime
    }

    const std::int64_t size = RawSize();
    if (size < 0)
        return errno;
    // m_canWrite covers r+ on an empty file as well as w and a. WriteRaw bypasses the buffer and
    // moves m_bufferFilePos past the BOM itself.
    if (size == 0 && m_canWrite) {
        static const std::uint8_t utf8Bom[] = {0xEF, 0xBB, 0xBF};
        static const std::uint8_t utf16Bom[] = {0xFF, 0xFE};
        bool ok = m_encoding == FileEncoding::Utf8 ? WriteRaw(utf8Bom, sizeof utf8Bom)
                                                   : WriteRaw(utf16Bom, sizeof utf16Bom);
        if (!ok)
            return EIO;
    } else if (bomLength && !m_append) {
        if (RawSeek(static_cast<std::int64_t>(bomLength), SEEK_SET) < 0)
            return errno;
        // The descriptor and m_bufferFilePos must agree, or positions worked out from the buffer
        // would be off by the BOM's length.
        m_bufferFilePos = static_cast<std::int64_t>(bomLength);
    }
    if (m_append)
        m_bufferFilePos = 0;
    return 0;
}

// Puts the object back to its closed state so that it can be opened again, and returns false if
// the last bytes could not be written or ::close failed. A closed file gives true, so the
// destructor and each opening method call it without asking first.
bool File::Close()
{
    if (!IsOpen())
        return true;
    bool ok = true;
    if (m_state == State::Writing) {
        // A high surrogate still waiting for its partner will not get one now, so it goes out as
        // U+FFFD. This must come before the flush, because the replacement lands in the buffer.
        if (m_highSurrogateOut >= 0) {
            m_highSurrogateOut = -1;
            ok = EncodeCodePoint(kReplacement) && ok;
        }
        ok = FlushWriteBuffer() && ok;
    }
    if (m_inMemory) {
        // The buffer of a memory file being read stands on the caller's bytes.
        if (m_memorySource || !m_memorySink)
            m_buffer = nullptr;
        m_inMemory = false;
        m_memorySource = nullptr;
        m_memorySize = 0;
        m_memorySink = nullptr;
        m_memoryPos = 0;
    } else if (::close(m_fd) != 0) {
        ok = false;
    }
    m_fd = -1;
    delete[] m_buffer;
    m_buffer = nullptr;
    m_canRead = m_canWrite = m_append = false;
    m_encoding = FileEncoding::Binary;
    m_state = State::Idle;
    m_eof = m_error = m_textEnd = false;
    m_bufferPos = m_bufferLen = 0;
    m_bufferFilePos = 0;
    DropReadState();
    m_halfUnitIn = -1;
    m_highSurrogateOut = -1;
    return ok;
}

// [SECTION] Buffering

bool File::WriteRaw(const void* data, std::size_t bytes)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes) {
        const long n = RawWrite(p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = true;
            return false;
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
        m_bufferFilePos += n;
    }
    return true;
}

bool File::FlushWriteBuffer()
{
    if (m_state != State::Writing || m_bufferLen == 0)
        return true;
    std::size_t len = m_bufferLen;
    // Emptied before the write, so bytes that fail to go out are dropped and not tried again by a
    // later flush or Close.
    m_bufferLen = 0;
    return WriteRaw(m_buffer, len);
}

bool File::PutRaw(const std::uint8_t* data, std::size_t bytes)
{
    if (m_bufferLen + bytes > kBufferSize && !FlushWriteBuffer())
        return false;
    // Data as large as the buffer gains nothing from it. The buffer is empty at this point,
    // flushed by the test above or empty already, so the order of bytes is kept.
    if (bytes >= kBufferSize)
        return WriteRaw(data, bytes);
    std::memcpy(m_buffer + m_bufferLen, data, bytes);
    m_bufferLen += bytes;
    return true;
}

bool File::FillReadBuffer()
{
    // Adding the old length first makes m_bufferFilePos the offset of the bytes about to be read.
    // Callers come here only with the buffer used up: anything unread in it would be lost.
    m_bufferFilePos += static_cast<std::int64_t>(m_bufferLen);
    m_bufferPos = m_bufferLen = 0;
    if (m_inMemory) {
        // The rest of the bytes is the buffer: nothing is copied.
        const std::int64_t rest = RawSize() - m_memoryPos;
        if (!m_memorySource || rest <= 0) {
            m_eof = true;
            return false;
        }
        m_bufferFilePos = m_memoryPos;
        // Points into the caller's bytes at the current position and takes all the rest, so a
        // memory file needs one fill between seeks.
        m_buffer = const_cast<std::uint8_t*>(m_memorySource) + m_memoryPos;
        m_bufferLen = static_cast<std::size_t>(rest);
        m_memoryPos += rest;
        return true;
    }
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer, kBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = true;
            return false;
        }
        if (n == 0) {
            m_eof = true;
            return false;
        }
        m_bufferLen = static_cast<std::size_t>(n);
        return true;
    }
}

int File::NextRawByte()
{
    if (m_bufferPos == m_bufferLen && !FillReadBuffer())
        return -1;
    return m_buffer[m_bufferPos++];
}

// May refill the buffer, so a CR LF pair or a multi-byte character that straddles two fills is
// still seen whole. The caller takes the byte by raising m_bufferPos.
int File::PeekRawByte()
{
    if (m_bufferPos == m_bufferLen && !FillReadBuffer())
        return -1;
    return m_buffer[m_bufferPos];
}

void File::DropReadState()
{
    m_pendingUnitCount = 0;
    m_pendingByte = -1;
}

bool File::PrepareRead()
{
    if (!IsOpen() || !m_canRead) {
        m_error = true;
        return false;
    }
    if (m_state == State::Writing) {
        if (!FlushWriteBuffer())
            return false;
        // Asks for the real offset after the flush, as append writes went to the end and not to
        // where the count had them.
        const std::int64_t pos = RawSeek(0, SEEK_CUR);
        if (pos < 0)
            return false;
        m_bufferFilePos = pos;
        m_bufferPos = m_bufferLen = 0;
    }
    m_state = State::Reading;
    return true;
}

bool File::PrepareWrite()
{
    if (!IsOpen() || !m_canWrite) {
        m_error = true;
        return false;
    }
    if (m_state == State::Reading) {
        // The descriptor stands after the whole read buffer; the caller's
        // position is where its reading stopped.
        std::int64_t pos = m_bufferFilePos + static_cast<std::int64_t>(m_bufferPos);
        // Example: 65536 bytes read into the buffer from offset 0 and 100 handed out leave the
        // descriptor at 65536; writing must start at 100, so it is moved back there.
        if (RawSeek(pos, SEEK_SET) < 0)
            return false;
        m_bufferFilePos = pos;
        DropReadState();
    }
    if (m_state != State::Writing) {
        m_state = State::Writing;
        m_bufferPos = m_bufferLen = 0;
    }
    return true;
}

// [SECTION] Reading

std::size_t File::Read(void* buffer, std::size_t bytes)
{
    if (bytes == 0 || !PrepareRead())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (m_encoding != FileEncoding::Binary)
        return ReadText(out, bytes);

    std::size_t done = std::min(bytes, m_bufferLen - m_bufferPos);
    std::memcpy(out, m_buffer + m_bufferPos, done);
    m_bufferPos += done;
    if (done == bytes)
        return done;
    // Large reads go straight to the caller's memory: filling the buffer
    // first would copy them twice (and read ahead what a seek discards).
    if (bytes - done >= kBufferSize / 2)
        return ReadPastBuffer(out, done, bytes);
    while (done < bytes && FillReadBuffer()) {
        std::size_t take = std::min(bytes - done, m_bufferLen);
        std::memcpy(out + done, m_buffer, take);
        m_bufferPos = take;
        done += take;
    }
    return done;
}

std::size_t File::ReadPastBuffer(std::uint8_t* out, std::size_t done, std::size_t bytes)
{
    // The descriptor already stands just after the buffer, so once that is marked used the next
    // read continues without a gap.
    m_bufferFilePos += static_cast<std::int64_t>(m_bufferLen);
    m_bufferPos = m_bufferLen = 0;
    while (done < bytes) {
        const long n = RawRead(out + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                m_error = true;
            else
                m_eof = true;
            break;
        }
        done += static_cast<std::size_t>(n);
        m_bufferFilePos += n;
    }
    return done;
}

// Leaves the descriptor exactly after the bytes returned, unless bytes buffered earlier already
// meet the request. Text modes need the buffer for decoding and go through Read.
std::size_t File::ReadWithoutReadAhead(void* buffer, std::size_t bytes)
{
    if (m_encoding != FileEncoding::Binary)
        return Read(buffer, bytes);
    if (bytes == 0 || !PrepareRead())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t done = std::min(bytes, m_bufferLen - m_bufferPos);
    std::memcpy(out, m_buffer + m_bufferPos, done);
    m_bufferPos += done;
    return done == bytes ? done : ReadPastBuffer(out, done, bytes);
}

// Leaves the buffer, the state and the position alone and gives raw bytes whatever the encoding.
// Bytes still in the write buffer are not seen.
std::size_t File::ReadAt(void* buffer, std::size_t bytes, std::int64_t offset) const
{
    if (!IsOpen() || !m_canRead || offset < 0)
        return 0;
    if (m_inMemory) {
        if (!m_memorySource || static_cast<std::uint64_t>(offset) >= m_memorySize)
            return 0;
        const std::size_t n = std::min(bytes, m_memorySize - static_cast<std::size_t>(offset));
        std::memcpy(buffer, m_memorySource + offset, n);
        return n;
    }
    return ReadAtOffset(m_fd, buffer, bytes, offset);
}

// One UTF-16 unit decoded from the file, or -1 at its end. Malformed UTF-8
// becomes U+FFFD (one per maximal bad subsequence); a character outside the
// BMP leaves its low surrogate pending.
int File::DecodeUnit()
{
    if (m_encoding == FileEncoding::Utf16le) {
        int lo = NextRawByte();
        if (lo < 0)
            return -1;
        int hi = NextRawByte();
        if (hi < 0)
            return -1; // an odd last byte is no unit
        return lo | (hi << 8);
    }
    int lead = NextRawByte();
    if (lead < 0x80)
        return lead;
    int count;
    int lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        cp = static_cast<char32_t>(lead & 0x1F);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        cp = static_cast<char32_t>(lead & 0x0F);
        // The second byte's range is narrowed so that overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4) are refused at that byte, before it is consumed.
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        cp = static_cast<char32_t>(lead & 0x07);
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < count; ++i) {
        // Only peeked: a byte that does not fit stays for the next call, so E2 82 41 gives U+FFFD
        // and then 'A'. At the end of the file the -1 is below lo and ends the sequence the same
        // way.
        int next = PeekRawByte();
        if (next < lo || next > hi)
            return kReplacement;
        ++m_bufferPos;
        cp = (cp << 6) | static_cast<char32_t>(next & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (cp < 0x10000)
        return static_cast<int>(cp);
    cp -= 0x10000;
    // F0 9F 98 80 is U+1F600: D83D is returned and DE00 waits in m_pendingUnits for NextUnit.
    m_pendingUnits[m_pendingUnitCount++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    return static_cast<int>(0xD800 | (cp >> 10));
}

int File::NextUnit()
{
    if (m_pendingUnitCount > 0) {
        int unit = m_pendingUnits[0];
        --m_pendingUnitCount;
        std::memmove(m_pendingUnits, m_pendingUnits + 1, m_pendingUnitCount * sizeof(char16_t));
        return unit;
    }
    return DecodeUnit();
}

std::size_t File::ReadText(std::uint8_t* out, std::size_t bytes)
{
    std::size_t done = 0;
    if (m_encoding == FileEncoding::Ansi) {
        while (done < bytes && !m_textEnd) {
            int b = NextRawByte();
            if (b < 0)
                break;
            if (b == kCtrlZ) {
                // The runtime treats Ctrl-Z as the end of a text file and
                // leaves the position on it.
                --m_bufferPos;
                m_textEnd = m_eof = true;
                break;
            }
            if (b == '\r' && PeekRawByte() == '\n') {
                ++m_bufferPos;
                b = '\n';
            }
            out[done++] = static_cast<std::uint8_t>(b);
        }
        return done;
    }

    // An odd byte count splits a unit: its high byte has waited in m_pendingByte for this call.
    if (m_pendingByte >= 0) {
        out[done++] = static_cast<std::uint8_t>(m_pendingByte);
        m_pendingByte = -1;
    }
    while (done < bytes && !m_textEnd) {
        int unit = NextUnit();
        if (unit < 0)
            break;
        if (unit == kCtrlZ) {
            m_textEnd = m_eof = true;
            break;
        }
        if (unit == '\r') {
            int next = NextUnit();
            if (next == '\n') {
                unit = '\n';
            } else if (next >= 0) {
                // The unit after a lone CR is put back at the front, ahead of a low surrogate that
                // decoding it may have left there; the queue then holds at most two.
                std::memmove(m_pendingUnits + 1, m_pendingUnits, m_pendingUnitCount * sizeof(char16_t));
                m_pendingUnits[0] = static_cast<char16_t>(next);
                ++m_pendingUnitCount;
            }
        }
        out[done++] = static_cast<std::uint8_t>(unit & 0xFF);
        if (done < bytes)
            out[done++] = static_cast<std::uint8_t>(unit >> 8);
        else
            m_pendingByte = unit >> 8;
    }
    return done;
}

// [SECTION] Writing

namespace {
// Process-wide fault switch for Write: a value of 0 or more makes that call fail, counted from 0
// since the switch was set. 2 lets two calls through, fails the third and lets later ones pass. A
// negative value turns it off, and then nothing is counted.
std::atomic<std::int64_t> g_failingWrite{-1};
std::atomic<std::int64_t> g_writeCount{0};
} // namespace

void SetFileWriteFaultForTesting(std::int64_t failingWrite)
{
    g_writeCount = 0;
    g_failingWrite = failingWrite;
}

std::int64_t FileWriteCountForTesting()
{
    return g_writeCount;
}

// Lends the unread part of the buffer without consuming it, refilling it when used up; the pointer
// holds only until the next call that touches the buffer. Text files give null, since their bytes
// still need translation.
const std::uint8_t* File::PeekBufferedRefill(std::size_t& available)
{
    available = 0;
    if (m_encoding != FileEncoding::Binary || !PrepareRead())
        return nullptr;
    if (m_bufferPos == m_bufferLen && !FillReadBuffer())
        return nullptr;
    available = m_bufferLen - m_bufferPos;
    return m_buffer + m_bufferPos;
}

std::size_t File::Write(const void* buffer, std::size_t bytes)
{
    if (bytes == 0 || !PrepareWrite())
        return 0;
    if (g_failingWrite.load(std::memory_order_relaxed) >= 0 && g_writeCount++ == g_failingWrite) {
        m_error = true;
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    switch (m_encoding) {
    case FileEncoding::Binary:
        return PutRaw(in, bytes) ? bytes : 0;
    // Copies the runs between line feeds whole and puts CR LF for each LF: "a\nb" goes out as four
    // bytes and returns 3, as the count is of the caller's bytes. On a failure, start is the
    // number taken up to the last whole line.
    case FileEncoding::Ansi: {
        static const std::uint8_t crlf[] = {'\r', '\n'};
        std::size_t start = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            if (in[i] != '\n')
                continue;
            if (!PutRaw(in + start, i - start) || !PutRaw(crlf, 2))
                return start;
            start = i + 1;
        }
        return PutRaw(in + start, bytes - start) ? bytes : start;
    }
    default:
        for (std::size_t i = 0; i < bytes; ++i) {
            // The caller passes UTF-16LE bytes in pieces of any length; the low byte of a split
            // unit waits in m_halfUnitIn for the next call.
            if (m_halfUnitIn < 0) {
                m_halfUnitIn = in[i];
                continue;
            }
            char16_t unit = static_cast<char16_t>(m_halfUnitIn | (in[i] << 8));
            m_halfUnitIn = -1;
            if (!WriteWideUnit(unit))
                return i - 1;
        }
        return bytes;
    }
}

bool File::WriteText(std::u16string_view text)
{
    if (text.empty())
        return true;
    if (m_encoding == FileEncoding::Utf8 || m_encoding == FileEncoding::Utf16le) {
        if (!PrepareWrite())
            return false;
        for (char16_t unit : text)
            if (!WriteWideUnit(unit))
                return false;
        return true;
    }
    std::size_t bytes = text.size() * sizeof(char16_t);
    return Write(text.data(), bytes) == bytes;
}

bool File::EncodeCodePoint(char32_t cp)
{
    std::uint8_t bytes[4];
    return PutRaw(bytes, EncodeUtf8(cp, bytes));
}

// One unit of wide text: LF goes out as CR LF; in UTF-8 a surrogate pair
// becomes one 4-byte sequence and a lone surrogate U+FFFD.
bool File::WriteWideUnit(char16_t unit)
{
    // The CR goes through the same method, so a waiting high surrogate is settled as U+FFFD before
    // the line end; the inner call gets '\r' and recurses no further.
    if (unit == '\n' && !WriteWideUnit('\r'))
        return false;
    if (m_encoding == FileEncoding::Utf16le) {
        std::uint8_t bytes[2] = {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)};
        return PutRaw(bytes, 2);
    }
    if (m_highSurrogateOut >= 0) {
        // D83D followed by DE00 becomes one U+1F600. If unit is no low surrogate, U+FFFD stands
        // for the high one and unit is then handled as usual.
        char32_t high = static_cast<char32_t>(m_highSurrogateOut);
        m_highSurrogateOut = -1;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return EncodeCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00u));
        if (!EncodeCodePoint(kReplacement))
            return false;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        m_highSurrogateOut = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return EncodeCodePoint(kReplacement);
    return EncodeCodePoint(unit);
}

// [SECTION] Position

bool File::Flush()
{
    if (!IsOpen())
        return false;
    return FlushWriteBuffer();
}

bool File::Sync()
{
    if (!IsOpen() || !FlushWriteBuffer())
        return false;
    if (m_inMemory)
        return true;
    while (::fsync(m_fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool File::Seek(std::int64_t offset, int origin)
{
    if (!IsOpen() || origin < 0 || origin > 2)
        return false;
    std::int64_t base = 0;
    if (origin == 1)
        base = Tell();
    // Buffered bytes belong to the old position and must go out before the descriptor moves; for
    // origin 2 the end counts them only then.
    if (!FlushWriteBuffer() || base < 0)
        return false;
    const std::int64_t pos = origin == 2 ? RawSeek(offset, SEEK_END)
                                         : (base + offset < 0 ? -1 : RawSeek(base + offset, SEEK_SET));
    if (pos < 0) // the descriptor has not moved: the position stays
        return false;
    // Idle with an empty buffer lets the next call go either way. The end mark set by Ctrl-Z is
    // lifted too, while m_error stays as it was.
    m_state = State::Idle;
    m_bufferPos = m_bufferLen = 0;
    m_bufferFilePos = pos;
    m_eof = m_textEnd = false;
    DropReadState();
    return true;
}

std::int64_t File::TellOutsideReading()
{
    if (!IsOpen())
        return -1;
    switch (m_state) {
    case State::Reading:
        return m_bufferFilePos + static_cast<std::int64_t>(m_bufferPos);
    case State::Writing:
        // Appended bytes land at the end of the file, which may have grown meanwhile, so the
        // position is known only after they are written.
        if (m_append) {
            if (!FlushWriteBuffer())
                return -1;
            return m_inMemory ? RawSize() : RawSeek(0, SEEK_CUR);
        }
        return m_bufferFilePos + static_cast<std::int64_t>(m_bufferLen);
    default:
        return m_bufferFilePos;
    }
}

bool File::IsStillAt(std::u16string_view path) const
{
    return m_fd >= 0 && IsStillAt(ToNativePath(path));
}

// True while the path still names the file that was opened; a file put in its place by a rename
// has another inode. size is filled in only on success, and a memory file gives false.
bool File::IsStillAt(const std::string& nativePath, std::int64_t* size) const
{
    if (m_fd < 0)
        return false;
    // An open file keeps its device and inode: only the path is asked.
    struct stat named {};
    if (stat(nativePath.c_str(), &named) != 0)
        return false;
    if (static_cast<std::uint64_t>(named.st_dev) != m_device || static_cast<std::uint64_t>(named.st_ino) != m_inode)
        return false;
    if (size)
        *size = named.st_size;
    return true;
}

std::int64_t File::Size()
{
    if (!IsOpen() || !FlushWriteBuffer())
        return -1;
    return RawSize();
}

} // namespace platform
