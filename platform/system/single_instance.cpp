#include "platform/system/single_instance.h"

#include <QSocketNotifier>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/encoding/utf.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/diagnostics.h"
#include "platform/system/local_socket.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

constexpr std::uint32_t kMaxMessageBytes = 64 * 1024;

std::string SafeName(const char16_t* name)
{
    std::string safe;
    for (const char16_t* p = name; *p; ++p) {
        char16_t c = *p;
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c == u'-';
        safe.push_back(ok ? static_cast<char>(c) : '_');
    }
    return safe;
}

std::string RuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : ToNativePath(TempFolder());
}

// The socket lives in Linux's abstract namespace, so its address fits
// however deep the runtime folder is. The name carries the user id and a
// hash of the runtime folder: instances of one user and one session find
// each other, other users and other sessions (test homes) do not.
std::string AbstractSocketName(const char16_t* name)
{
    const std::string safe = SafeName(name);
    const std::string scope = RuntimeFolder() + "/" + safe;
    std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (unsigned char c : scope) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%u.%016llx", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    return "kzrqj." + safe.substr(0, 40) + tail;
}

// The listener's address: a name in the abstract namespace, so it fits
// however deep the runtime folder is.
LocalSocketAddress InstanceAddress(const char16_t* name)
{
    LocalSocketAddress address;
    std::string error;
    AbstractSocketAddress(AbstractSocketName(name), address, error); // always fits: at most 74 bytes
    return address;
}

// An abstract socket has no file mode: the peer's user is checked instead,
// so only the same user hands layouts over, in either direction.
bool PeerIsSameUser(int fd, int* pid = nullptr)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.uid != ::getuid())
        return false;
    if (pid)
        *pid = static_cast<int>(peer.pid);
    return true;
}

// A request starts with a zero byte, which no path holds.
constexpr char kRequestMark = '\0';

// Waits for the descriptor until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0)
            return (p.revents & events) != 0;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

bool ReadExactly(int fd, void* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, deadline))
            return false;
        ssize_t n = ::read(fd, out, size);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteExactly(int fd, const void* buffer, std::size_t size)
{
    auto* in = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::send(fd, in, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Listener {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    InstanceMessageHandler handler;
    ~Listener()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};
std::unique_ptr<Listener> g_listener;
InstanceRequestHandler g_requestHandler;

// One connection: a 4-byte length, the UTF-8 bytes; answered with one byte
// once the message is taken. A sender that stalls or sends too much is cut
// off after a short wait.
void AcceptOne()
{
    if (!g_listener)
        return;
    int client = ::accept4(g_listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    if (!PeerIsSameUser(client)) {
        ReportDiagnostic("instance message refused: sent by another user");
        ::close(client);
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    std::uint32_t length = 0;
    std::string bytes;
    bool ok = ReadExactly(client, &length, sizeof length, deadline) && length <= kMaxMessageBytes;
    if (ok) {
        bytes.resize(length);
        ok = ReadExactly(client, bytes.data(), length, deadline);
    }
    if (!ok) {
        ReportDiagnostic("instance message refused: short or too long");
        ::close(client);
        return;
    }
    if (!bytes.empty() && bytes[0] == kRequestMark) {
        // Copied: the handler may run a modal loop in which the handler is
        // replaced.
        InstanceRequestHandler handler = g_requestHandler;
        const int answer = handler ? handler(Utf8ToUtf16(std::string_view(bytes).substr(1))) : 0;
        const char reply = static_cast<char>(answer & 0xFF);
        WriteExactly(client, &reply, 1);
        ::close(client);
        return;
    }
    const char ack = 1;
    WriteExactly(client, &ack, 1);
    ::close(client);
    if (g_listener && g_listener->handler)
        g_listener->handler(Utf8ToUtf16(bytes));
}

} // namespace

bool TryHoldNamedLock(const char16_t* name)
{
    if (!name || !*name)
        return false;
    std::string path = RuntimeFolder() + "/" + SafeName(name) + ".lock";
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

bool ListenForInstanceMessages(const char16_t* name, InstanceMessageHandler handler)
{
    if (!name || !*name)
        return false;
    detail::EnsureApplication();
    auto listener = std::make_unique<Listener>();
    // The name goes with the socket: nothing is left behind when the holder
    // ends, however it ends.
    std::string error;
    listener->fd = ListenOnLocalSocket(InstanceAddress(name), 8, error);
    if (listener->fd < 0) {
        ReportDiagnostic("instance socket: " + error);
        return false;
    }
    listener->handler = std::move(handler);
    listener->notifier = std::make_unique<QSocketNotifier>(listener->fd, QSocketNotifier::Read);
    QObject::connect(listener->notifier.get(), &QSocketNotifier::activated, [] { AcceptOne(); });
    g_listener = std::move(listener);
    return true;
}

void StopListeningForInstanceMessages()
{
    g_listener.reset();
}

void SetInstanceRequestHandler(InstanceRequestHandler handler)
{
    g_requestHandler = std::move(handler);
}

int SendInstanceRequest(const char16_t* name, std::u16string_view request, int expectedPid, int timeoutMs)
{
    if (!name || !*name)
        return kInstanceNobodyListens;
    const std::string bytes = std::string(1, kRequestMark) + Utf16ToUtf8(request);
    if (bytes.size() > kMaxMessageBytes)
        return kInstanceNoAnswer;
    std::string error;
    const int fd = ConnectToLocalSocket(InstanceAddress(name), error);
    if (fd < 0)
        return kInstanceNobodyListens;
    int peer = 0;
    if (!PeerIsSameUser(fd, &peer) || peer != expectedPid) {
        ::close(fd);
        return kInstanceWrongProcess;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    unsigned char answer = 0;
    const bool ok = WriteExactly(fd, &length, sizeof length) && WriteExactly(fd, bytes.data(), bytes.size()) &&
                    ReadExactly(fd, &answer, 1, deadline);
    ::close(fd);
    return ok ? answer : kInstanceNoAnswer;
}

std::string InstanceSocketName(const char16_t* name)
{
    return AbstractSocketName(name ? name : u"");
}

bool SendInstanceMessage(const char16_t* name, std::u16string_view message, int timeoutMs)
{
    if (!name || !*name)
        return false;
    std::string bytes = Utf16ToUtf8(message);
    if (bytes.size() > kMaxMessageBytes)
        return false;
    std::string error;
    const int fd = ConnectToLocalSocket(InstanceAddress(name), error);
    if (fd < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    char ack = 0;
    bool ok = PeerIsSameUser(fd) && WriteExactly(fd, &length, sizeof length) &&
              WriteExactly(fd, bytes.data(), bytes.size()) && ReadExactly(fd, &ack, 1, deadline) && ack == 1;
    ::close(fd);
    return ok;
}

} // namespace platform
