#pragma once
// Writing through raw descriptors, shared by the platform pieces that write
// whole files without the buffered File class.
#include <cstddef>
#include <sys/types.h>

namespace platform {

// Writes every byte, retrying short writes and interrupted calls.
bool WriteFully(int fd, const void* data, std::size_t size);

// Fills a freshly created temporary file, gives it the mode, optionally
// flushes it to disk, and closes it (always). True when every step worked;
// the caller then renames it into place or unlinks it.
bool FinishTempFile(int fd, const void* data, std::size_t size, mode_t mode, bool sync);

} // namespace platform
