/*
 * Writes new contents to "<path>.tmp", closes that file and moves it over the target. The public
 * writers all end in WriteReplacing, which runs the caller's callback on the open file and, on
 * request, hashes the bytes through the same handle before the close. A failure at any step
 * removes the temporary file and returns false.
 */
#include "core/io/file_replace.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/io/disk_file.h"
#include "platform/encoding/sha256.h"
#include "platform/files/paths.h"

namespace {

// The SHA-256 of what the open file holds, read back through it; empty when
// a read fails.
std::string DigestOfWrittenFile(CDiskFile& file)
{
    platform::File& raw = *file.GetFile();
    const std::int64_t size = raw.Size();
    if (size < 0)
        return {};
    platform::Sha256 digest;
    std::vector<std::uint8_t> buffer(1 << 16);
    // Reads by position in blocks of 64 KiB: 150000 bytes take 65536, 65536 and 18928. An empty
    // file skips the loop and still gets a digest, so an empty result always means a failed read.
    for (std::int64_t at = 0; at < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, std::int64_t(buffer.size())));
        if (raw.ReadAt(buffer.data(), n, at) != n)
            return {};
        digest.Update(buffer.data(), n);
        at += static_cast<std::int64_t>(n);
    }
    return digest.HexDigest();
}

bool WriteReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write, std::string* sha256)
{
    // The name is fixed for each target, so only one replacement of the same path may run at a
    // time.
    const std::u16string temp = path + u".tmp";
    bool written = false;
    {
        CDiskFile file;
        const HRESULT created = sha256 ? file.CreateForReadBack(temp) : file.Create(temp, CDiskFile::kModeBinary);
        if (created == S_OK) {
            written = write(file);
            // The digest is stored before the close and the move, so a caller may use it only when
            // the function returns true.
            if (written && sha256) {
                *sha256 = DigestOfWrittenFile(file);
                written = !sha256->empty();
            }
            // Close comes first in the expression so that it runs even after a failed callback. It
            // also reports earlier write errors that the callback did not notice.
            written = file.Close() == S_OK && written;
        }
    }
    if (!written || !platform::MoveFile(temp, path)) {
        platform::RemoveFile(temp);
        return false;
    }
    return true;
}

} // namespace

bool WriteFileReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write)
{
    return WriteReplacing(path, write, nullptr);
}

bool WriteFileReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write, std::string& sha256)
{
    return WriteReplacing(path, write, &sha256);
}

bool SaveFileReplacing(const char16_t* path, const void* data, std::size_t size)
{
    if (!data && size != 0)
        return false;
    // Size 0 compares equal to the 0 bytes written and saves an empty file.
    return WriteFileReplacing(path, [&](CDiskFile& file) { return file.WriteBytes(data, size) == size; });
}

bool KeepDamagedCopy(const std::u16string& path)
{
    return platform::CopyFile(path, path + u".damaged", true);
}
