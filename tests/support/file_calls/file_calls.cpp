/*
 * Defines fsync and open in the executable itself, so that calls bound to these names are counted
 * before the work is done. Both pass the request on through syscall(), since calling the library
 * function of the same name would come back here. The counters only ever grow, so a test compares
 * readings taken before and after.
 */
#include "support/file_calls/file_calls.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> g_fsyncs{0};
std::atomic<long> g_settingsOpens{0};

void NoteOpen(const char* path)
{
    static const char kSuffix[] = ".settings";
    const std::size_t n = path ? std::strlen(path) : 0;
    // sizeof counts the terminating zero, so the suffix is 10 - 1 = 9 characters. The length test
    // comes first to keep the pointer from landing before the path.
    if (n >= sizeof kSuffix - 1 && std::strcmp(path + n - (sizeof kSuffix - 1), kSuffix) == 0)
        g_settingsOpens.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" int fsync(int fd)
{
    g_fsyncs.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // Counted before the system call, so opens that fail are included.
    NoteOpen(path);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace kzr_test {

long FsyncCalls()
{
    return g_fsyncs.load(std::memory_order_relaxed);
}
long SettingsFileOpens()
{
    return g_settingsOpens.load(std::memory_order_relaxed);
}

} // namespace kzr_test
