#include "platform/single_instance.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/paths.h"

namespace platform {

bool TryHoldNamedLock(const char16_t* name)
{
    if (!name || !*name)
        return false;
    std::string safe;
    for (const char16_t* p = name; *p; ++p) {
        char16_t c = *p;
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c == u'-';
        safe.push_back(ok ? static_cast<char>(c) : '_');
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : ToNativePath(TempFolder());
    std::string path = folder + "/" + safe + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The lock lives with the open file: the descriptor stays open for the
    // life of the process on success, and the system drops it at exit.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace platform
