// Signals reach the UI thread through a pipe: the handler only writes one
// byte, the notifier on the read end runs the callback.
#include "platform/termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "platform/window_qt.h"

namespace platform {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_callback;
std::unique_ptr<QSocketNotifier> g_notifier;

// Runs in signal context, where only async-signal-safe calls such as write may be made; errno is
// put back because the interrupted code may be about to read it.
void OnSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool OnTerminationRequest(std::function<void()> callback)
{
    detail::EnsureApplication();
    g_callback = std::move(callback);
    // The pipe and the notifier are made on the first successful call; a later call replaces the
    // callback and installs the handlers again.
    if (g_pipe[0] < 0) {
        // Non-blocking ends keep the handler from hanging on a full pipe and let the drain loop
        // below stop once the pipe is empty.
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
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
}

} // namespace platform
