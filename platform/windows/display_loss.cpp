// The toolkit reports a broken display connection with a warning of its
// own just before it ends the process (from its event loop, or from the X
// library's I/O error handler, which the GL driver's calls reach). Every
// warning is looked at here: when the connection has an error, the process
// ends on the spot, after the program's callback.
#include "platform/windows/display_loss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/windows/window_qt.h"

namespace platform {
namespace {

std::function<void()> g_callback;
QtMessageHandler g_previousHandler = nullptr;
// Kept from the install: the connection lives as long as the process.
std::atomic<xcb_connection_t*> g_connection{nullptr};
std::atomic<bool> g_ending{false};

xcb_connection_t* DisplayConnection()
{
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool ConnectionBroken()
{
    xcb_connection_t* connection = g_connection.load();
    return connection && xcb_connection_has_error(connection) != 0;
}

void EndForLostDisplay()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // The UI thread finds the break too and ends the process; this
        // thread waits for that, and ends it itself should the UI thread
        // never come.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(kDisplayLostExitCode);
    }
    // A report from within the callback lets it finish.
    if (g_ending.exchange(true))
        return;
    if (g_callback)
        g_callback();
    std::_Exit(kDisplayLostExitCode);
}

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    if (type != QtDebugMsg && type != QtInfoMsg && ConnectionBroken())
        EndForLostDisplay();
}

} // namespace

void OnDisplayLost(std::function<void()> callback)
{
    // A write to a display that has gone would raise SIGPIPE, whose default
    // ends the process before the break is seen: the write fails instead,
    // and the connection reports the break. (Children the program starts
    // get the default back.)
    std::signal(SIGPIPE, SIG_IGN);
    detail::EnsureApplication();
    g_callback = std::move(callback);
    xcb_connection_t* connection = DisplayConnection();
    if (!connection || g_connection.load())
        return;
    g_connection = connection;
    g_previousHandler = qInstallMessageHandler(OnToolkitMessage);
}

} // namespace platform
