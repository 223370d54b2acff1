/*
 * Answers questions about paths, finds the user's folders, and lists, creates, copies, moves,
 * reads and writes files for callers that pass UTF-16 paths. The getters for user folders take
 * environment variables first and fall back to the home folder or fixed defaults. The existence
 * tests share StatPath. Both whole-file readers open through OpenForWholeRead and differ in how
 * they allocate; CopyFile is built on the vector form, and MoveFile uses CopyFile when a rename
 * cannot cross file systems.
 */
#include "platform/files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding/utf.h"
#include "platform/files/fd_write.h"
#include "platform/files/file.h"
#include "platform/system/large_block.h"

namespace platform {

namespace {

// A lone "/" is kept, since removing it would turn the root into an empty path: "/data//" becomes
// "/data", "/" stays "/".
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An empty HOME counts as unset; the password database is asked next, then the root folder stands
// in.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return StripTrailingSlashes(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
    // pw_dir points into the local buffer and is copied into the returned string before the buffer
    // goes away.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback under the home folder.
std::string XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return HomeFolder() + "/" + fallbackUnderHome;
}

// An XDG user directory: the variable itself, else its line in
// user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/Documents"), else the default.
std::string XdgUserFolder(const char* variable, const char* fallbackUnderHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = std::string(variable) + "=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The five characters of $HOME are swapped for the real folder: "$HOME/Documents" with the
        // home "/home/u" gives "/home/u/Documents".
        if (value.rfind("$HOME", 0) == 0)
            value = HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return HomeFolder() + "/" + fallbackUnderHome;
}

// Follows links, so a link whose target is missing counts as absent, and a link to a folder counts
// as a folder.
bool StatPath(std::u16string_view path, struct stat& st)
{
    if (path.empty())
        return false;
    return ::stat(ToNativePath(path).c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// [SECTION] Conversion from system paths

std::u16string FromNativePath(std::string_view path)
{
    return Utf8ToUtf16(path);
}

// [SECTION] Folders

std::u16string ProgramFilePath()
{
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // is treated as a failure rather than as a possibly shortened path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    buffer.resize(static_cast<std::size_t>(n));
    return FromNativePath(buffer);
}

std::u16string ProgramFolder()
{
    std::u16string path = ProgramFilePath();
    std::size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return {};
    return path.substr(0, slash + 1);
}

std::u16string UserHomeFolder()
{
    return FromNativePath(HomeFolder());
}

std::u16string AppDataFolder()
{
    return FromNativePath(StripTrailingSlashes(XdgFolder("XDG_DATA_HOME", ".local/share")));
}

std::u16string ConfigFolder()
{
    return FromNativePath(StripTrailingSlashes(XdgFolder("XDG_CONFIG_HOME", ".config")));
}

std::u16string DocumentsFolder()
{
    return FromNativePath(StripTrailingSlashes(XdgUserFolder("XDG_DOCUMENTS_DIR", "Documents")));
}

std::u16string DesktopFolder()
{
    return FromNativePath(StripTrailingSlashes(XdgUserFolder("XDG_DESKTOP_DIR", "Desktop")));
}

std::u16string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return FromNativePath(StripTrailingSlashes(tmp && tmp[0] == '/' ? tmp : "/tmp"));
}

// [SECTION] Existence and folders

bool PathExists(std::u16string_view path)
{
    struct stat st {};
    return StatPath(path, st);
}

bool IsDirectory(std::u16string_view path)
{
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::u16string_view path)
{
    struct stat st {};
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsWritableFolder(std::u16string_view path)
{
    struct stat st {};
    if (!StatPath(path, st) || !S_ISDIR(st.st_mode))
        return false;
    const std::string native = ToNativePath(path);
    // Adding an entry to a folder needs search permission as well as write permission, hence both
    // bits.
    return ::access(native.empty() ? "/" : native.c_str(), W_OK | X_OK) == 0;
}

bool MakeDirectories(std::u16string_view path)
{
    return MakeDirectories(path, 0777);
}

bool MakeDirectories(std::u16string_view path, unsigned mode)
{
    const std::string target = StripTrailingSlashes(ToNativePath(path));
    if (target.empty())
        return false;
    // Create each level in turn; a level that already exists is fine.
    for (std::size_t pos = 1; pos <= target.size(); ++pos) {
        // Stops at each slash and at the end: "/a/b" makes "/a" at pos 2 and "/a/b" at pos 4.
        // Starting at 1 keeps a leading slash from yielding an empty level.
        if (pos != target.size() && target[pos] != '/')
            continue;
        const std::string level = target.substr(0, pos);
        if (::mkdir(level.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // mkdir also reports EEXIST for a regular file, so only this check proves that the target is a
    // folder.
    return ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateTempFile(std::u16string_view folder, std::u16string_view prefix, std::u16string_view suffix,
                    std::u16string& path)
{
    std::string base = StripTrailingSlashes(ToNativePath(folder));
    const std::string suffixUtf8 = ToNativePath(suffix);
    std::string pattern = base + "/" + ToNativePath(prefix) + "XXXXXX" + suffixUtf8;
    // mkstemps replaces the six X in place and needs the suffix length in bytes, which is why it
    // is measured after the conversion. The created file stays on disk and is the caller's to
    // remove.
    int fd = ::mkstemps(pattern.data(), static_cast<int>(suffixUtf8.size()));
    if (fd < 0)
        return false;
    ::close(fd);
    path = FromNativePath(pattern);
    return true;
}

std::vector<DirectoryEntry> ListDirectory(std::u16string_view pathPattern)
{
    std::vector<DirectoryEntry> entries;
    const std::string full = ToNativePath(pathPattern);
    std::size_t slash = full.find_last_of('/');
    const std::string folder = FolderOf(full);
    const std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
    if (pattern.empty())
        return entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (struct dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // FNM_PERIOD makes a leading dot match only a literal dot, so "*" leaves hidden files out.
        if (::fnmatch(pattern.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) != 0)
            continue;
        struct stat st {};
        // Flag 0 follows links: a link to a folder is listed as a folder, and a dangling link or
        // an entry deleted meanwhile is skipped.
        if (::fstatat(::dirfd(dir), name, &st, 0) != 0)
            continue;
        DirectoryEntry entry;
        entry.name = FromNativePath(name);
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// [SECTION] Copy, move, remove

bool CopyFile(std::u16string_view from, std::u16string_view to, bool overwrite)
{
    struct stat st {};
    if (!StatPath(from, st) || !S_ISREG(st.st_mode))
        return false;
    const std::string target = ToNativePath(to);
    if (!overwrite && ::access(target.c_str(), F_OK) == 0)
        return false;
    std::vector<std::uint8_t> data;
    if (ReadWholeFile(from, data, UINT64_MAX) != ReadFileResult::Ok)
        return false;
    // The temporary file goes into the target's own folder because rename works only within one
    // file system.
    std::string temp = FolderOf(target) + "/.copyXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = FinishTempFile(fd, data.data(), data.size(), st.st_mode & 07777, false);
    // Asked again because a target may have appeared while the data was being read and written,
    // and rename would replace it.
    if (ok && !overwrite && ::access(target.c_str(), F_OK) == 0)
        ok = false;
    if (ok)
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool MoveFile(std::u16string_view from, std::u16string_view to)
{
    const std::string source = ToNativePath(from);
    if (::rename(source.c_str(), ToNativePath(to).c_str()) == 0)
        return true;
    // Only a move between file systems falls back to copying. CopyFile accepts regular files
    // alone, so a folder moves only within one file system. The source is unlinked after the copy
    // has succeeded; if that unlink fails, both files exist and the result is false.
    if (errno != EXDEV)
        return false;
    return CopyFile(from, to, true) && ::unlink(source.c_str()) == 0;
}

bool RemoveFile(std::u16string_view path)
{
    return !path.empty() && ::unlink(ToNativePath(path).c_str()) == 0;
}

// [SECTION] Whole files

namespace {

// From this size on, fresh storage for a file has its pages put in with one
// request; below it the faults cost less than the request.
constexpr std::size_t kPagesAtOnce = 64 * 1024;

// Opens a file for a whole read: a file at least maxSize bytes long is
// refused before anything is allocated.
ReadFileResult OpenForWholeRead(std::u16string_view path, std::uint64_t maxSize, int& fd, struct stat& st)
{
    // On Ok the caller owns fd and must close it; on any other result fd is -1 and nothing stays
    // open.
    fd = -1;
    if (path.empty())
        return ReadFileResult::CannotOpen;
    fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadFileResult::CannotOpen;
    // Opening a folder for reading succeeds, so it is turned away here. The limit is exclusive:
    // with maxSize 100, a file of 99 bytes passes and one of 100 is TooLarge. Pipes and devices
    // skip the size test and meet the limit in ReadToEnd.
    ReadFileResult result = ReadFileResult::Ok;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        result = ReadFileResult::CannotOpen;
    else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= maxSize)
        result = ReadFileResult::TooLarge;
    if (result != ReadFileResult::Ok) {
        ::close(fd);
        fd = -1;
    }
    return result;
}

// Reads up to n bytes; the count read, or -1 on an error.
ssize_t ReadUpTo(int fd, std::uint8_t* p, std::size_t n)
{
    // read may deliver less than asked, so the loop goes on until n bytes, the end of the file or
    // an error; a count below n therefore means the end was reached.
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, p + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Reads an opened file to its end and closes it.
ReadFileResult ReadToEnd(int fd, const struct stat& st, std::vector<std::uint8_t>& data, std::uint64_t maxSize)
{
    if (S_ISREG(st.st_mode)) {
        data.reserve(static_cast<std::size_t>(st.st_size));
        // A large file lands in fresh memory: its pages go in with one
        // request rather than a fault each as the blocks are copied in.
        if (data.capacity() >= kPagesAtOnce)
            PutPagesInNow(data.data(), data.capacity());
    }
    // Read to the end rather than trusting the size: the file may change
    // while it is read, and the limit still holds.
    std::uint8_t block[65536];
    for (;;) {
        ssize_t n = ReadUpTo(fd, block, sizeof block);
        if (n < 0) {
            ::close(fd);
            data.clear();
            return ReadFileResult::ReadError;
        }
        if (n == 0)
            break;
        // Tested before the block is appended, so the vector never grows to maxSize bytes.
        if (data.size() + static_cast<std::size_t>(n) >= maxSize) {
            ::close(fd);
            data.clear();
            return ReadFileResult::TooLarge;
        }
        data.insert(data.end(), block, block + n);
    }
    ::close(fd);
    return ReadFileResult::Ok;
}

} // namespace

ReadFileResult ReadWholeFile(std::u16string_view path, std::vector<std::uint8_t>& data, std::uint64_t maxSize)
{
    data.clear();
    int fd = -1;
    struct stat st {};
    if (ReadFileResult r = OpenForWholeRead(path, maxSize, fd, st); r != ReadFileResult::Ok)
        return r;
    // ReadToEnd closes fd on every path, so nothing is closed here.
    return ReadToEnd(fd, st, data, maxSize);
}

ReadFileResult ReadWholeFile(std::u16string_view path, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size,
                             std::uint64_t maxSize)
{
    data.reset();
    size = 0;
    int fd = -1;
    struct stat st {};
    if (ReadFileResult r = OpenForWholeRead(path, maxSize, fd, st); r != ReadFileResult::Ok)
        return r;
    if (!S_ISREG(st.st_mode)) {
        // Pipes and devices have no size to allocate by.
        std::vector<std::uint8_t> bytes;
        ReadFileResult r = ReadToEnd(fd, st, bytes, maxSize);
        if (r == ReadFileResult::Ok) {
            data = std::make_unique<std::uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), data.get());
            size = bytes.size();
        }
        return r;
    }
    const std::size_t expected = static_cast<std::size_t>(st.st_size);
    // Left uninitialised because the read overwrites it. If the file shrank after fstat, the bytes
    // from size on were never written and must not be used. An empty file still yields a non-null
    // pointer, with size 0.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(expected);
    // A file that grew since fstat is read up to its size then.
    ssize_t n = ReadUpTo(fd, buffer.get(), expected);
    ::close(fd);
    if (n < 0)
        return ReadFileResult::ReadError;
    data = std::move(buffer);
    size = static_cast<std::size_t>(n);
    return ReadFileResult::Ok;
}

bool WriteWholeFile(std::u16string_view path, const void* data, std::size_t size)
{
    if (path.empty())
        return false;
    // O_TRUNC empties an existing file at once, so a later write failure leaves it cut short with
    // the old content gone. 0666, less the umask, applies only to a newly created file.
    int fd = ::open(ToNativePath(path).c_str(), O_TRUNC | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteFully(fd, data, size);
    // close comes first in the condition so that it runs even after a failed write; it can report
    // an error of its own.
    return ::close(fd) == 0 && ok;
}

} // namespace platform
