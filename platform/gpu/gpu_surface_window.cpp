// A GL surface on a plain QWindow with its own QOpenGLContext. The swap
// interval of a Qt context is fixed when it is made, so a change of the
// present interval is passed to the window system's own swap-control call
// when it has one.
#include "platform/gpu/gpu_surface.h"
#include "platform/gpu/surface_format.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>

namespace platform {
namespace {

// Shows a top-level window with its own OpenGL context and presents what is drawn into it.
// CreateGpuWindow needs an existing QGuiApplication and hands out a surface only if Init succeeds;
// Init makes the native window and the context from one format and leaves the context current. The
// window's device pixel ratio turns its logical size into pixels and dpi. SwapBuffers remembers
// the last interval, so only a change is passed on.
class GpuWindowSurface : public GpuSurface {
public:
    bool Init(const std::u16string& title, int width, int height)
    {
        const QSurfaceFormat format = detail::OnScreenSurfaceFormat();
        m_window.setSurfaceType(QSurface::OpenGLSurface);
        m_window.setFormat(format);
        m_window.setTitle(QString::fromUtf16(title.data(), qsizetype(title.size())));
        m_window.resize(width, height);
        m_window.create();
        m_context.setFormat(format);
        if (!m_context.create())
            return false;
        // Qt may create a context of another version than the one requested, so the result is
        // checked: 4.5 and 4.6 pass, 4.4 is refused before the window is shown.
        const QSurfaceFormat got = m_context.format();
        if (got.majorVersion() < 4 || (got.majorVersion() == 4 && got.minorVersion() < 5))
            return false;
        m_window.show();
        return MakeCurrent();
    }

    bool MakeCurrent() override { return m_context.makeCurrent(&m_window); }
    void* GetProcAddress(const char* name) override { return reinterpret_cast<void*>(m_context.getProcAddress(name)); }
    // Qt sizes are logical: a width of 800 at a ratio of 1.5 gives 1200 pixels, and Dpi then gives
    // 144.
    int Width() const override { return int(m_window.width() * m_window.devicePixelRatio()); }
    int Height() const override { return int(m_window.height() * m_window.devicePixelRatio()); }
    float Dpi() const override { return float(96.0 * m_window.devicePixelRatio()); }
    bool HasWindow() const override { return true; }
    double RefreshRate() const override { return m_window.screen() ? m_window.screen()->refreshRate() : 0.0; }
    unsigned DefaultFramebuffer() const override { return m_context.defaultFramebufferObject(); }
    void SwapBuffers(int syncInterval) override
    {
        if (syncInterval != m_interval) {
            m_interval = syncInterval;
            using SwapIntervalMesa = int (*)(unsigned);
            if (auto set = reinterpret_cast<SwapIntervalMesa>(m_context.getProcAddress("glXSwapIntervalMESA")))
                set(unsigned(syncInterval));
        }
        m_context.swapBuffers(&m_window);
    }

private:
    QWindow m_window;
    // Declared after the window so that it is destroyed before it.
    QOpenGLContext m_context;
    // Matches the interval of 1 set in OnScreenSurfaceFormat, so a first SwapBuffers(1) makes no
    // extra call.
    int m_interval = 1;
};

} // namespace

std::unique_ptr<GpuSurface> CreateGpuWindow(const std::u16string& title, int width, int height)
{
    if (!QGuiApplication::instance())
        return nullptr;
    auto surface = std::make_unique<GpuWindowSurface>();
    if (!surface->Init(title, width, height))
        return nullptr;
    return surface;
}

} // namespace platform
