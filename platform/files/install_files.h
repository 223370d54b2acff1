#pragma once
// File operations of the program installer: new files written in full and
// synced before anything points at them, symbolic links switched
// atomically (a reader sees the old target or the new one, never none),
// folders removed without following links.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Creates a new file (never through a link, never over an existing one),
// writes the bytes, gives it `mode` (0755 or 0644 bits only) and syncs it.
// On failure nothing is left.
bool WriteNewFile(std::u16string_view path, const void* data, std::size_t size, unsigned mode);
// Makes "<parent>/<prefix>XXXXXX", a new folder only this user may enter.
bool MakeTempFolder(std::u16string_view parent, std::u16string_view prefix, std::u16string& path);
// Sets the permission bits of a file or folder (not through a link).
bool SetMode(std::u16string_view path, unsigned mode);
// A link at `linkPath` that points at `target` (taken as written). False
// when something exists at `linkPath`.
bool MakeSymlink(std::u16string_view target, std::u16string_view linkPath);
// Points the link at `linkPath` at `target` in one step: a new link is made
// beside it and renamed over it. A regular file or folder at `linkPath` is
// not replaced (false).
bool ReplaceSymlink(std::u16string_view target, std::u16string_view linkPath);
bool IsSymlink(std::u16string_view path);
// The link's target as written; false when `path` is not a link.
bool ReadSymlink(std::u16string_view path, std::u16string& target);
// rename(2) in one file system: false rather than a copy.
bool RenamePath(std::u16string_view from, std::u16string_view to);
// Removes a file, a link or a folder with everything in it; links are
// removed, never followed. True when nothing is left at `path`.
bool RemoveTree(std::u16string_view path);
// Flushes a folder's entries (new names, renames) to the disk.
bool SyncFolder(std::u16string_view path);

// An exclusive lock on the file (made when missing), held until
// ReleaseFileLock or the end of the process; -1 when another process holds
// it or the file cannot be made.
int TakeFileLock(std::u16string_view path);
void ReleaseFileLock(int lock);

} // namespace platform
