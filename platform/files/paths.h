#pragma once
// Paths, folders and whole files. Paths come in as UTF-16 and may use '\'
// or '/' as separators (stored settings and older files use backslashes);
// both become '/' before they reach the system.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// [SECTION] Conversion from system paths
// (ToNativePath in platform/files/file.h goes the other way.)
std::u16string FromNativePath(std::string_view path);

// [SECTION] Folders
// The running program file (from /proc/self/exe) and its folder, the folder
// ending with '/'. Empty when the link cannot be read.
std::u16string ProgramFilePath();
std::u16string ProgramFolder();
// The user's data folder ($XDG_DATA_HOME, else ~/.local/share), settings
// folder ($XDG_CONFIG_HOME, else ~/.config), Documents and Desktop folders
// (XDG user directories, else ~/Documents and ~/Desktop) and temporary
// folder ($TMPDIR, else /tmp). None ends with a separator.
std::u16string AppDataFolder();
// $HOME, else the user's home from the password database; no separator at
// the end.
std::u16string UserHomeFolder();
std::u16string ConfigFolder();
std::u16string DocumentsFolder();
std::u16string DesktopFolder();
std::u16string TempFolder();

// [SECTION] Existence and folders
bool PathExists(std::u16string_view path);
bool IsDirectory(std::u16string_view path);
bool IsRegularFile(std::u16string_view path);
// True when the folder exists and this process may create files in it.
bool IsWritableFolder(std::u16string_view path);
// Creates the folder and every missing parent (mode 0777 less the umask,
// or the given mode). True when the folder exists afterwards.
bool MakeDirectories(std::u16string_view path);
bool MakeDirectories(std::u16string_view path, unsigned mode);

// Creates a new empty file (mode 0600) with a unique name
// "<folder>/<prefix>XXXXXX<suffix>" and returns its path. The file is made
// atomically, so no other process can claim the same name.
bool CreateTempFile(std::u16string_view folder, std::u16string_view prefix, std::u16string_view suffix,
                    std::u16string& path);

struct DirectoryEntry {
    std::u16string name; // without the folder
    bool isDirectory = false;
    std::uint64_t size = 0;
};
// The entries of a folder whose names match the pattern in the last part of
// the path ("language/*.xml"; '*' and '?' wildcards, letters compared
// without case as on Windows). "." and ".." are never listed. The order is
// by name.
std::vector<DirectoryEntry> ListDirectory(std::u16string_view pathPattern);

// [SECTION] Copy, move, remove
// Copies a regular file; fails when the target exists and overwrite is
// false. The copy is written under a temporary name and renamed into place.
bool CopyFile(std::u16string_view from, std::u16string_view to, bool overwrite);
// Renames, replacing an existing target file; across file systems it copies
// and removes the source.
bool MoveFile(std::u16string_view from, std::u16string_view to);
bool RemoveFile(std::u16string_view path);

// [SECTION] Whole files
enum class ReadFileResult { Ok, CannotOpen, TooLarge, ReadError };
// Reads a whole file (a regular file of less than maxSize bytes).
ReadFileResult ReadWholeFile(std::u16string_view path, std::vector<std::uint8_t>& data, std::uint64_t maxSize);
// The same into one allocation of exactly the file's size.
ReadFileResult ReadWholeFile(std::u16string_view path, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size,
                             std::uint64_t maxSize);
// Creates or truncates the file and writes the bytes; true only when every
// byte was written and the file was closed without error.
bool WriteWholeFile(std::u16string_view path, const void* data, std::size_t size);

} // namespace platform
