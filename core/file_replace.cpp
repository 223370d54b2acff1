/*
 * Writes the data to the path plus ".tmp" and moves that onto the path; if either step fails, the
 * temporary is removed.
 */
#include "core/file_replace.h"

#include "core/file_paths.h"
#include "platform/paths.h"

#include <string>

bool SaveFileReplacing(const char16_t* path, const void* data, std::size_t size)
{
    const std::u16string temp = std::u16string(path) + u".tmp";
    if (!SaveFileData(temp.c_str(), data, size) || !platform::MoveFile(temp, path)) {
        platform::RemoveFile(temp);
        return false;
    }
    return true;
}
