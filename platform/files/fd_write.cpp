/*
 * Writes whole buffers to raw descriptors; FinishTempFile sets the mode, writes and optionally
 * syncs, skipping later steps after a failure, but closes in any case.
 */
#include "platform/files/fd_write.h"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteFully(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FinishTempFile(int fd, const void* data, std::size_t size, mode_t mode, bool sync)
{
    bool ok = ::fchmod(fd, mode) == 0;
    ok = ok && WriteFully(fd, data, size);
    ok = ok && (!sync || ::fsync(fd) == 0);
    // close stands first in the expression so that the descriptor is released even when ok is
    // already false.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

} // namespace platform
