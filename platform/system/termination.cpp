// Signals reach the UI thread through a pipe: the handler only writes one
// byte, the notifier on the read end runs the callback. A second pipe wakes
// the listeners' thread, which does not wait for the UI thread.
#include "platform/system/termination.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/windows/window_qt.h"

namespace platform {
namespace {

int g_pipe[2] = {-1, -1};
int g_listenerRead = -1;
// Read by the signal handler: lock-free, so safe to read there.
std::atomic<int> g_listenerWrite{-1};
std::function<void()> g_callback;
std::unique_ptr<QSocketNotifier> g_notifier;

std::mutex g_listenersMutex;
std::map<int, std::function<void()>> g_listeners;
int g_nextListener = 1;

void OnSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    if (const int fd = g_listenerWrite.load(); fd >= 0)
        n = ::write(fd, &byte, 1);
    errno = saved;
}

// Lives as long as the process: it waits on the pipe for the next signal.
void ListenForSignals()
{
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(g_listenerRead, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::vector<std::function<void()>> listeners;
        {
            std::lock_guard<std::mutex> lock(g_listenersMutex);
            for (const auto& [id, listener] : g_listeners)
                listeners.push_back(listener);
        }
        for (const std::function<void()>& listener : listeners)
            listener();
    }
}

} // namespace

bool OnTerminationRequest(std::function<void()> callback)
{
    detail::EnsureApplication();
    g_callback = std::move(callback);
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        g_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(g_notifier.get(), &QSocketNotifier::activated, [] {
            char buffer[16];
            while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
            }
            if (g_callback)
                g_callback();
        });
    }
    if (g_listenerRead < 0) {
        // The thread blocks on its end; the handler's end never blocks.
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        const int flags = ::fcntl(ends[1], F_GETFL);
        ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
        g_listenerRead = ends[0];
        g_listenerWrite = ends[1];
        std::thread(ListenForSignals).detach();
    }
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

int AddTerminationSignalListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(g_listenersMutex);
    const int id = g_nextListener++;
    g_listeners.emplace(id, std::move(listener));
    return id;
}

void RemoveTerminationSignalListener(int id)
{
    std::lock_guard<std::mutex> lock(g_listenersMutex);
    g_listeners.erase(id);
}

} // namespace platform
