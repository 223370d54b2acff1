#pragma once
// Whole-file replacement for index, history and preset files: the new
// contents go to a temporary file beside the target, which is then renamed
// over it, so that a program stopped half-way leaves the old file or the new
// one, never a cut one.
#include <cstddef>
#include <functional>
#include <string>

class CDiskFile;

// `write` fills the temporary file (opened binary) and returns false on a
// failed write; the target is replaced only when it and the close succeed.
bool WriteFileReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write);
// The same, and the SHA-256 of the bytes written (64 lower-case hex digits),
// read back through the temporary file that wrote them before it takes the
// path: never of whatever the path names afterwards.
bool WriteFileReplacing(const std::u16string& path, const std::function<bool(CDiskFile&)>& write, std::string& sha256);

bool SaveFileReplacing(const char16_t* path, const void* data, std::size_t size);

// Copies a damaged file to "<path>.damaged" (replacing an earlier copy:
// one is kept) before the program replaces it with defaults, so that the
// user's data can still be recovered. True when the copy is in place.
bool KeepDamagedCopy(const std::u16string& path);
