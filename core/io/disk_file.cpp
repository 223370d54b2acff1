/*
 * Reads and writes fixed-size little-endian values, byte blocks, counted UTF-16 strings and
 * formatted text over a platform file, which may be a file on disk or a block of memory. An
 * opening call first goes through TakeMode, which closes what was open and records the mode and
 * direction, and then through Opened, which turns the platform result into an HRESULT. The writers
 * check that direction and return 0 on a file opened for reading or not open; the readers do not
 * check it. Bulk transfers share one loop that moves blocks of limited size and stops at the first
 * short one.
 */
#include "core/io/disk_file.h"

#include "core/base/app_log.h"
#include "platform/encoding/byte_order.h"
#include "platform/encoding/utf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Also the size of the joining buffer in the run-taking WriteBytes, which relies on
// TransferInBlocks not asking for a larger block.
constexpr std::size_t kBlockSize = 4096;

// The three tables are indexed by mode - 1, so each needs an entry for the whole range 1 to 6 that
// TakeMode lets through.
const char* const kReadModes[] = {"rb", "rb", "rt", "rt", "rt,ccs=UTF-8", "rt,ccs=UTF-16LE"};
const char* const kWriteModes[] = {"wb", "wb", "wt", "wt", "wt,ccs=UTF-8", "wt,ccs=UTF-16LE"};
const char* const kAppendModes[] = {"ab", "ab", "at", "at", "at,ccs=UTF-8", "at,ccs=UTF-16LE"};

// Reads or writes `bytes` in blocks; the bytes of the blocks done in full.
template <typename Transfer>
std::size_t TransferInBlocks(std::size_t bytes, Transfer transfer)
{
    // A short block ends the loop and is not counted, though part of it may have been moved. For
    // 10000 bytes the blocks are 4096, 4096 and 1808; if the last comes up short the result is
    // 8192.
    std::size_t done = 0;
    while (done < bytes) {
        std::size_t block = std::min(bytes - done, kBlockSize);
        if (transfer(done, block) != block)
            break;
        done += block;
    }
    return done;
}

} // namespace

CDiskFile::~CDiskFile()
{
    Close();
}

// Closes the previous file before the mode is checked, so a refused mode still leaves the object
// closed. The callers must stop on false, as mode - 1 would then index outside the mode tables.
bool CDiskFile::TakeMode(int mode, bool reading)
{
    Close();
    m_mode = mode;
    m_reading = reading;
    return mode >= 1 && mode <= 6;
}

HRESULT CDiskFile::Opened(int result)
{
    m_openResult = result;
    return result == 0 ? S_OK : E_FAIL;
}

HRESULT CDiskFile::Open(std::u16string_view path, int mode)
{
    if (!TakeMode(mode, true))
        return E_FAIL;
    return Opened(m_file.Open(path, kReadModes[mode - 1]));
}

HRESULT CDiskFile::Create(std::u16string_view path, int mode, bool append)
{
    if (!TakeMode(mode, false))
        return E_FAIL;
    return Opened(m_file.Open(path, append ? kAppendModes[mode - 1] : kWriteModes[mode - 1]));
}

// Counts as writing, so the writers accept the file, while "w+b" also permits reads; the file is
// emptied on opening.
HRESULT CDiskFile::CreateForReadBack(std::u16string_view path)
{
    if (!TakeMode(kModeBinary, false))
        return E_FAIL;
    return Opened(m_file.Open(path, "w+b"));
}

HRESULT CDiskFile::OpenMemory(const void* data, std::size_t size, int mode)
{
    if (!TakeMode(mode, true))
        return E_FAIL;
    return Opened(m_file.OpenMemory(data, size, kReadModes[mode - 1]));
}

HRESULT CDiskFile::CreateMemory(std::vector<std::uint8_t>& sink, int mode, bool append)
{
    if (!TakeMode(mode, false))
        return E_FAIL;
    return Opened(m_file.CreateMemory(sink, append ? kAppendModes[mode - 1] : kWriteModes[mode - 1]));
}

HRESULT CDiskFile::Close()
{
    if (!m_file.IsOpen())
        return S_OK;
    // The error state has to be taken before the file is closed. It counts only for a written
    // file, where it means lost data; a failed read does not make Close fail.
    bool hadError = m_file.HasError() && !m_reading;
    bool closed = m_file.Close();
    return closed && !hadError ? S_OK : E_FAIL;
}

// [SECTION] Readers

bool CDiskFile::ReadValue(void* bytes, std::size_t size)
{
    // A short read clears the whole value, so the typed readers give 0 rather than a mix of file
    // bytes and uninitialised ones. They drop the result, so their callers cannot tell a stored 0
    // from the end of the file.
    if (m_file.Read(bytes, size) == size)
        return true;
    std::memset(bytes, 0, size);
    return false;
}

std::uint8_t CDiskFile::ReadByte()
{
    std::uint8_t b[1];
    ReadValue(b, 1);
    return b[0];
}

std::uint16_t CDiskFile::ReadShort()
{
    std::uint8_t b[2];
    ReadValue(b, 2);
    return LoadLE16(b);
}

std::int32_t CDiskFile::ReadInt()
{
    std::uint8_t b[4];
    ReadValue(b, 4);
    return static_cast<std::int32_t>(LoadLE32(b));
}

float CDiskFile::ReadFloat()
{
    std::uint32_t bits = static_cast<std::uint32_t>(ReadInt());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::int64_t CDiskFile::ReadInt64()
{
    std::uint8_t b[8];
    ReadValue(b, 8);
    return static_cast<std::int64_t>(LoadLE64(b));
}

int CDiskFile::Read(void* buffer, std::size_t bytes)
{
    return m_file.Read(buffer, bytes) == bytes ? 1 : 0;
}

// Returns the stored count, which includes the NUL that WriteWString adds: "ab" is stored with
// count 3, giving 3 here and a text of 2 units. On a 0 result `text` keeps its old content.
std::int64_t CDiskFile::ReadWString(std::u16string& text)
{
    std::int64_t count = ReadInt64();
    if (count == 0)
        return 0;
    // The count comes from the file: it must fit in what the file still holds
    // before anything is allocated for it.
    std::int64_t pos = m_file.Tell();
    std::int64_t size = m_file.Size();
    // Dividing the remaining bytes, instead of doubling the count, keeps a huge count from
    // overflowing. With 11 bytes left, 5 units pass and 6 are refused.
    if (count < 0 || pos < 0 || size < pos || count > (size - pos) / 2) {
        BootLog().Print("wide string at offset %lld: count %lld does not fit in the file",
                        static_cast<long long>(pos - 8), static_cast<long long>(count));
        return 0;
    }
    std::u16string units(static_cast<std::size_t>(count), u'\0');
    std::size_t bytes = units.size() * sizeof(char16_t);
    std::vector<std::uint8_t> raw(bytes);
    if (m_file.Read(raw.data(), bytes) != bytes)
        return 0;
    LoadUtf16LE(raw.data(), units.size(), units.data());
    // Assigning from the pointer ends the text at its first NUL, which drops the stored
    // terminator.
    text.assign(units.c_str());
    return count;
}

bool CDiskFile::Skip(std::int64_t bytes)
{
    return m_file.Seek(bytes, 1);
}

// [SECTION] Writers

int CDiskFile::WriteValue(const void* bytes, std::size_t size)
{
    if (m_reading || !m_file.IsOpen())
        return 0;
    return m_file.Write(bytes, size) == size ? 1 : 0;
}

int CDiskFile::WriteByte(std::uint8_t value)
{
    return WriteValue(&value, 1);
}

int CDiskFile::WriteShort(std::uint16_t value)
{
    std::uint8_t b[2];
    StoreLE16(b, value);
    return WriteValue(b, 2);
}

int CDiskFile::WriteInt(std::int32_t value)
{
    return WriteInt(static_cast<std::uint32_t>(value));
}

int CDiskFile::WriteInt(std::uint32_t value)
{
    std::uint8_t b[4];
    StoreLE32(b, value);
    return WriteValue(b, 4);
}

int CDiskFile::WriteFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteInt(bits);
}

int CDiskFile::WriteInt64(std::int64_t value)
{
    std::uint8_t b[8];
    StoreLE64(b, static_cast<std::uint64_t>(value));
    return WriteValue(b, 8);
}

std::size_t CDiskFile::WriteBytes(const void* buffer, std::size_t bytes)
{
    if (m_reading || !m_file.IsOpen())
        return 0;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    return TransferInBlocks(bytes,
                            [&](std::size_t offset, std::size_t block) { return m_file.Write(data + offset, block); });
}

std::size_t CDiskFile::WriteBytes(const ByteRun* runs, std::size_t count)
{
    if (m_reading || !m_file.IsOpen())
        return 0;
    std::size_t total = 0;
    // This sum bounds what `take` is asked for, which is why its joining loop can step to the next
    // run without checking `count`.
    for (std::size_t i = 0; i < count; ++i)
        total += runs[i].size;
    std::size_t run = 0, inRun = 0;
    // Takes up to `n` bytes at the current place: where they lie when one run
    // holds them all, else joined in `joined`.
    std::uint8_t joined[kBlockSize];
    auto take = [&](std::size_t n) -> const std::uint8_t* {
        while (run < count && inRun == runs[run].size) {
            ++run;
            inRun = 0;
        }
        const auto* data = static_cast<const std::uint8_t*>(runs[run].data);
        if (runs[run].size - inRun >= n) {
            inRun += n;
            return data + inRun - n;
        }
        // Runs of 3000 and 2000 bytes make a first block of 4096, joined from 3000 and 1096 bytes;
        // the remaining 904 lie in the second run and go out uncopied.
        for (std::size_t got = 0; got < n;) {
            while (inRun == runs[run].size) {
                ++run;
                inRun = 0;
            }
            const std::size_t part = std::min(n - got, runs[run].size - inRun);
            std::memcpy(joined + got, static_cast<const std::uint8_t*>(runs[run].data) + inRun, part);
            got += part;
            inRun += part;
        }
        // The buffer is reused by the next joined block, so each block must be written before
        // `take` is called again.
        return joined;
    };
    return TransferInBlocks(total, [&](std::size_t, std::size_t block) { return m_file.Write(take(block), block); });
}

// A null text is written like an empty one: count 1 and a single NUL unit. The count is in units,
// terminator included, so "ab" takes 8 + 6 bytes.
int CDiskFile::WriteWString(const char16_t* text)
{
    if (m_reading || !m_file.IsOpen())
        return 0;
    std::size_t length = 0;
    if (text)
        while (text[length])
            ++length;
    std::vector<std::uint8_t> raw((length + 1) * 2, 0);
    for (std::size_t i = 0; i < length; ++i) {
        raw[2 * i] = static_cast<std::uint8_t>(text[i]);
        raw[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    if (!WriteInt64(static_cast<std::int64_t>(length + 1)))
        return 0;
    return WriteBytes(raw.data(), raw.size()) == raw.size() ? 1 : 0;
}

int CDiskFile::Printf(const char* format, ...)
{
    if (m_reading || !m_file.IsOpen() || m_mode == 6)
        return 0;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measures the text first, on a copy of the arguments, because vsnprintf uses up the list it
    // is given and the second pass needs it from the start.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // The extra byte is for the NUL that vsnprintf writes; the second resize drops it, so it
        // does not reach the file.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    if (length <= 0)
        return length;
    // Mode 5 takes the formatted bytes as UTF-8 and hands them on as UTF-16. The returned length
    // is still that of the formatted bytes.
    bool written = m_mode == 5 ? m_file.WriteText(platform::Utf8ToUtf16(text))
                               : m_file.Write(text.data(), text.size()) == text.size();
    return written ? length : -1;
}

// [SECTION] Block transfer

std::size_t FReadInBlocks(void* buffer, std::size_t elementSize, std::size_t count, platform::File* file)
{
    // The zero test must come before the division, which in turn keeps elementSize * count from
    // wrapping round.
    if (!file || elementSize == 0 || count > SIZE_MAX / elementSize)
        return 0;
    auto* data = static_cast<std::uint8_t*>(buffer);
    std::size_t done = TransferInBlocks(
        elementSize * count, [&](std::size_t offset, std::size_t block) { return file->Read(data + offset, block); });
    // Only whole elements count: 1000 elements of 12 bytes that stop after 8192 bytes give 682.
    return done / elementSize;
}

std::size_t FWriteInBlocks(const void* buffer, std::size_t elementSize, std::size_t count, platform::File* file)
{
    if (!file || elementSize == 0 || count > SIZE_MAX / elementSize)
        return 0;
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = TransferInBlocks(
        elementSize * count, [&](std::size_t offset, std::size_t block) { return file->Write(data + offset, block); });
    return done / elementSize;
}
