#include "core/io/file_replace.h"

#include "core/io/disk_file.h"
#include "platform/files/paths.h"

bool WriteFileReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write)
{
    const std::u16string temp = path + u".tmp";
    bool written = false;
    {
        CDiskFile file;
        if (file.Create(temp, CDiskFile::kModeBinary) == S_OK) {
            written = write(file);
            written = file.Close() == S_OK && written;
        }
    }
    if (!written || !platform::MoveFile(temp, path)) {
        platform::RemoveFile(temp);
        return false;
    }
    return true;
}

bool SaveFileReplacing(const char16_t* path, const void* data, std::size_t size)
{
    if (!data && size != 0)
        return false;
    return WriteFileReplacing(path, [&](CDiskFile& file) { return file.WriteBytes(data, size) == size; });
}

bool KeepDamagedCopy(const std::u16string& path)
{
    return platform::CopyFile(path, path + u".damaged", true);
}
