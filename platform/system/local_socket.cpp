/*
 * Builds addresses for Unix domain sockets, makes short-enough folders for socket files, and opens
 * listening or connected stream sockets. An address holds either an abstract name or a file path,
 * and FillAddress turns it into the native structure for both ListenOnLocalSocket and
 * ConnectToLocalSocket. Length limits are checked when an address is built and again when it is
 * used. Failures are reported through a false, empty or -1 result with a message in error.
 */
#include "platform/system/local_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// One byte of this is always spent, on the leading zero of an abstract name or the terminator of a
// path: on Linux 108 bytes leave 107.
constexpr std::size_t kAddressRoom = sizeof(sockaddr_un::sun_path);
// mkdtemp requires the six X at the end and replaces them with a unique suffix.
constexpr std::string_view kFolderPattern = "kzrqj-XXXXXX";

std::string StripTrailingSlashes(std::string path)
{
    // Stops at one character, so the root folder stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The address in the form the system takes, and its length: an abstract
// name after a leading zero byte and without a terminator, a path with one.
bool FillAddress(const LocalSocketAddress& address, sockaddr_un& out, socklen_t& size, std::string& error)
{
    // The zero fill supplies both the byte before an abstract name and the terminator after a
    // path; the copies below write neither.
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (!address.abstractName.empty()) {
        if (address.abstractName.size() > kAddressRoom - 1) {
            error = "socket name " + address.Describe() + " is longer than the " + std::to_string(kAddressRoom - 1) +
                    " bytes a socket address holds";
            return false;
        }
        std::memcpy(out.sun_path + 1, address.abstractName.data(), address.abstractName.size());
        // The length must be exact: an abstract name is delimited by it alone, so counting the
        // unused zero bytes would name a different socket.
        size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.abstractName.size());
        return true;
    }
    if (address.path.empty()) {
        error = "no socket address given";
        return false;
    }
    if (address.path.size() > MaxLocalSocketPathBytes()) {
        error = "socket path " + address.path + " is " + std::to_string(address.path.size()) +
                " bytes, longer than the " + std::to_string(MaxLocalSocketPathBytes()) +
                " bytes a socket address holds";
        return false;
    }
    std::memcpy(out.sun_path, address.path.data(), address.path.size());
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.path.size() + 1);
    return true;
}

} // namespace

std::size_t MaxLocalSocketPathBytes()
{
    return kAddressRoom - 1;
}

std::string LocalSocketAddress::Describe() const
{
    // The "@" stands in for the leading zero byte, which cannot be printed.
    return abstractName.empty() ? path : "@" + abstractName;
}

namespace {

// A value in a D-Bus address: bytes outside a small safe set as %XX.
std::string DbusEscaped(std::string_view value)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High half first: a space, 0x20, becomes %20 and a comma, 0x2C, becomes %2c.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

std::string LocalSocketAddress::DbusAddress() const
{
    return abstractName.empty() ? "unix:path=" + DbusEscaped(path) : "unix:abstract=" + DbusEscaped(abstractName);
}

bool AbstractSocketAddress(std::string_view name, LocalSocketAddress& address, std::string& error)
{
    // Clears a reused object, since a leftover abstract name would win over a path in FillAddress.
    address = LocalSocketAddress{};
    if (name.empty()) {
        error = "empty socket name";
        return false;
    }
    // Stored before the length check because the error message describes the address; a refused
    // name therefore stays in it.
    address.abstractName = std::string(name);
    if (name.size() > kAddressRoom - 1) {
        error = "socket name " + address.Describe() + " is longer than the " + std::to_string(kAddressRoom - 1) +
                " bytes a socket address holds";
        return false;
    }
    return true;
}

bool SocketFileAddress(std::string_view folder, std::string_view leaf, LocalSocketAddress& address, std::string& error)
{
    address = LocalSocketAddress{};
    address.path = StripTrailingSlashes(std::string(folder)) + "/" + std::string(leaf);
    if (address.path.size() > MaxLocalSocketPathBytes()) {
        error = "socket path " + address.path + " is " + std::to_string(address.path.size()) +
                " bytes, longer than the " + std::to_string(MaxLocalSocketPathBytes()) +
                " bytes a socket address holds";
        return false;
    }
    return true;
}

std::string MakeSocketFolder(std::size_t leafBytes, std::string& error)
{
    // Room for the two environment variables and /tmp; another candidate needs a larger array.
    std::string bases[3];
    std::size_t count = 0;
    // Unset, empty and relative values are skipped.
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(var); value && value[0] == '/')
            bases[count++] = StripTrailingSlashes(value);
    bases[count++] = "/tmp";
    std::string tried;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& base = bases[i];
        std::string pattern = (base == "/" ? "" : base) + "/" + std::string(kFolderPattern);
        // The folder, a slash and the leaf: under /tmp the pattern takes 17 bytes, so a 10-byte
        // leaf needs 28. The final folder name is as long as the pattern, so this can be tested
        // before anything is created.
        const std::size_t needed = pattern.size() + 1 + leafBytes;
        if (needed > MaxLocalSocketPathBytes()) {
            tried += "\n  " + base + ": too deep (a socket in it takes " + std::to_string(needed) + " bytes)";
            continue;
        }
        // mkdtemp writes the chosen name into pattern and makes the folder accessible to its owner
        // only. If it fails, the next base is tried and the reason is kept for the final message.
        if (::mkdtemp(pattern.data()))
            return pattern;
        tried += "\n  " + base + ": " + std::strerror(errno);
    }
    error = "no folder to make a socket of a " + std::to_string(MaxLocalSocketPathBytes()) +
            "-byte address in:" + tried;
    return {};
}

void RemoveSocketFolder(const std::string& folder)
{
    // MakeSocketFolder returns an empty string on failure, so its result can be passed here
    // unchecked.
    if (folder.empty())
        return;
    std::error_code ec;
    // Goes one level deep: a subfolder that still has content stays, and then so does the folder
    // itself. Removal errors are not reported.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove(entry.path(), ec);
    std::filesystem::remove(folder, ec);
}

int ListenOnLocalSocket(const LocalSocketAddress& address, int backlog, std::string& error)
{
    sockaddr_un native;
    socklen_t size = 0;
    if (!FillAddress(address, native, size, error))
        return -1;
    // Non-blocking, so accept returns at once when no client is waiting; close-on-exec keeps the
    // descriptor out of programs this process starts. The caller owns the returned descriptor and
    // closes it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "cannot make a socket for " + address.Describe() + ": " + std::strerror(errno);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&native), size) != 0 || ::listen(fd, backlog) != 0) {
        // The message is built before the close, which could overwrite errno.
        error = "cannot listen on the socket " + address.Describe() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectToLocalSocket(const LocalSocketAddress& address, std::string& error)
{
    sockaddr_un native;
    socklen_t size = 0;
    if (!FillAddress(address, native, size, error))
        return -1;
    // Unlike the listening socket this one blocks, so connect and later reads and writes may wait.
    // The caller closes the returned descriptor.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot make a socket for " + address.Describe() + ": " + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&native), size) != 0) {
        error = "cannot connect to the socket " + address.Describe() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace platform
