// POSIX file operations of the installer.
#include "platform/files/install_files.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"

namespace platform {
namespace {

// Loops because write may take only part of the data. An interrupted call is retried, and a result
// of 0 counts as failure so the loop cannot spin. An empty input succeeds without a call.
bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Callback for the nftw walk in RemoveTree. An entry that has already vanished counts as removed;
// any other failure returns -1, which stops the walk.
int RemoveOne(const char* path, const struct stat*, int type, FTW*)
{
    return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

bool WriteNewFile(std::u16string_view path, const void* data, std::size_t size, unsigned mode)
{
    const std::string native = ToNativePath(path);
    // O_EXCL fails on an existing name, even a dangling link, so the unlink below can only hit a
    // file created here. Until the data is complete, only the owner has access.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fchmod is not subject to the umask. The mask drops group and other write and the set-id
    // bits: 0666 becomes 0644.
    const bool ok = WriteAll(fd, data, size) && ::fchmod(fd, mode & 0755) == 0 && ::fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    if (::close(fd) != 0 || !ok) {
        ::unlink(native.c_str());
        return false;
    }
    return true;
}

bool MakeTempFolder(std::u16string_view parent, std::u16string_view prefix, std::u16string& path)
{
    // mkdtemp overwrites the six X's in place, so the path is taken from the pattern afterwards.
    std::string pattern = ToNativePath(parent) + "/" + Utf16ToUtf8(prefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return false;
    path = FromNativePath(pattern);
    return true;
}

bool SetMode(std::u16string_view path, unsigned mode)
{
    return ::fchmodat(AT_FDCWD, ToNativePath(path).c_str(), mode & 07777, 0) == 0;
}

bool MakeSymlink(std::u16string_view target, std::u16string_view linkPath)
{
    return ::symlink(Utf16ToUtf8(target).c_str(), ToNativePath(linkPath).c_str()) == 0;
}

bool ReplaceSymlink(std::u16string_view target, std::u16string_view linkPath)
{
    const std::string native = ToNativePath(linkPath);
    struct stat info {};
    // A missing path is accepted, so this also makes a first link; a file or folder there is
    // refused.
    if (::lstat(native.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
        return false;
    const std::size_t slash = native.rfind('/');
    // For "/opt/app/current" the temporary link is "/opt/app/.current.switch.<pid>". Staying in
    // one folder lets rename swap it in atomically.
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // A fresh name beside the link: a leftover from an interrupted switch
    // is replaced, not tripped over.
    const std::string temp = folder + "/." + name + ".switch." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(Utf16ToUtf8(target).c_str(), temp.c_str()) != 0)
        return false;
    if (::rename(temp.c_str(), native.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // False here can also mean that the link was switched but the folder sync failed.
    return SyncFolder(FromNativePath(folder));
}

bool IsSymlink(std::u16string_view path)
{
    struct stat info {};
    return ::lstat(ToNativePath(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool ReadSymlink(std::u16string_view path, std::u16string& target)
{
    char buffer[4096];
    const ssize_t n = ::readlink(ToNativePath(path).c_str(), buffer, sizeof buffer);
    // readlink cuts long targets silently, so a full buffer is rejected; 4095 bytes is the longest
    // accepted. It adds no terminator, hence the explicit length.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    target = FromNativePath(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
}

bool RenamePath(std::u16string_view from, std::u16string_view to)
{
    return ::rename(ToNativePath(from).c_str(), ToNativePath(to).c_str()) == 0;
}

bool RemoveTree(std::u16string_view path)
{
    const std::string native = ToNativePath(path);
    struct stat info {};
    if (::lstat(native.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(native.c_str()) == 0;
    // FTW_DEPTH visits contents before their folder, as rmdir needs; FTW_PHYS keeps the walk from
    // following links out of the tree.
    return ::nftw(native.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool SyncFolder(std::u16string_view path)
{
    const int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int TakeFileLock(std::u16string_view path)
{
    const int fd = ::open(ToNativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // Does not wait: a lock held elsewhere gives -1 at once. The lock lasts while the returned
    // descriptor stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closing drops the lock; the lock file stays on disk. A -1 from a failed TakeFileLock is
// accepted.
void ReleaseFileLock(int lock)
{
    if (lock >= 0)
        ::close(lock);
}

} // namespace platform
