// A GL window inside a program window: a QWindow with its own GL 4.5 core
// context in a window container that is a child of the parent's widget. The
// window hands its mouse input to the owner's handler.
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "platform/gpu/gpu_surface.h"
#include "platform/gpu/surface_format.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

class InputWindow : public QWindow {
public:
    std::function<void(const GpuInputEvent&)> handler;
    // The widget that holds this window among the program's widgets: a click
    // in the surface gives it the keyboard, so what is typed next reaches
    // the surface (its text fields), whichever window had the keys before.
    QWidget* container = nullptr;

protected:
    void Send(GpuInputEvent::Kind kind, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        if (!handler)
            return;
        GpuInputEvent e;
        e.kind = kind;
        e.x = int(pos.x() * devicePixelRatio());
        e.y = int(pos.y() * devicePixelRatio());
        e.button = button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
        e.leftDown = buttons & Qt::LeftButton;
        e.rightDown = buttons & Qt::RightButton;
        e.middleDown = buttons & Qt::MiddleButton;
        SetModifiers(e, QGuiApplication::keyboardModifiers());
        m_buttonsHeld = e.leftDown || e.rightDown || e.middleDown;
        handler(e);
    }
    // The release of a held button goes elsewhere from now on.
    void SendMouseLost()
    {
        if (!handler || !m_buttonsHeld)
            return;
        m_buttonsHeld = false;
        GpuInputEvent e;
        e.kind = GpuInputEvent::kMouseLost;
        handler(e);
    }
    static void SetModifiers(GpuInputEvent& e, Qt::KeyboardModifiers mods)
    {
        e.ctrl = mods & Qt::ControlModifier;
        e.shift = mods & Qt::ShiftModifier;
        e.alt = mods & Qt::AltModifier;
    }
    void SendKey(GpuInputEvent::Kind kind, QKeyEvent* ev)
    {
        if (!handler || ev->isAutoRepeat())
            return;
        GpuInputEvent e;
        e.kind = kind;
        e.key = detail::VirtualKeyFromQt(ev->key(), ev->modifiers());
        SetModifiers(e, ev->modifiers());
        const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
        e.leftDown = buttons & Qt::LeftButton;
        e.rightDown = buttons & Qt::RightButton;
        e.middleDown = buttons & Qt::MiddleButton;
        if (kind == GpuInputEvent::kKeyDown)
            e.text = detail::TypedTextOfKey(ev->key(), ev->text());
        if (e.key || !e.text.empty())
            handler(e);
    }
    void keyPressEvent(QKeyEvent* ev) override { SendKey(GpuInputEvent::kKeyDown, ev); }
    void keyReleaseEvent(QKeyEvent* ev) override { SendKey(GpuInputEvent::kKeyUp, ev); }
    void mouseMoveEvent(QMouseEvent* ev) override
    {
        Send(GpuInputEvent::kMove, ev->position(), Qt::NoButton, ev->buttons());
    }
    void mousePressEvent(QMouseEvent* ev) override
    {
        if (QGuiApplication::focusWindow() != this) {
            if (container && !container->hasFocus())
                container->setFocus(Qt::MouseFocusReason);
            // Without a window manager nothing moves the window system's
            // focus on a click: ask for it, or the keys keep going to the
            // main window. Asked once: a click in the surface that has the
            // keyboard leaves it there.
            requestActivate();
        }
        Send(GpuInputEvent::kButtonDown, ev->position(), ev->button(), ev->buttons());
    }
    void mouseReleaseEvent(QMouseEvent* ev) override
    {
        Send(GpuInputEvent::kButtonUp, ev->position(), ev->button(), ev->buttons());
    }
    void wheelEvent(QWheelEvent* ev) override
    {
        if (!handler)
            return;
        const QPoint angle = ev->angleDelta();
        GpuInputEvent e;
        e.kind = GpuInputEvent::kWheel;
        e.x = int(ev->position().x() * devicePixelRatio());
        e.y = int(ev->position().y() * devicePixelRatio());
        e.horizontal = angle.y() == 0 && angle.x() != 0;
        e.wheelSteps = (e.horizontal ? angle.x() : angle.y()) / 120;
        e.leftDown = ev->buttons() & Qt::LeftButton;
        e.rightDown = ev->buttons() & Qt::RightButton;
        e.middleDown = ev->buttons() & Qt::MiddleButton;
        SetModifiers(e, ev->modifiers());
        if (e.wheelSteps != 0)
            handler(e);
    }
    // Another window or a popup took over; a click elsewhere in the same
    // window moves the focus without taking the mouse.
    void focusOutEvent(QFocusEvent* ev) override
    {
        if (ev->reason() == Qt::ActiveWindowFocusReason || ev->reason() == Qt::PopupFocusReason)
            SendMouseLost();
    }
    void hideEvent(QHideEvent*) override { SendMouseLost(); }
    bool event(QEvent* ev) override
    {
        if (ev->type() == QEvent::UngrabMouse)
            SendMouseLost();
        return QWindow::event(ev);
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (!handler)
            return;
        GpuInputEvent e;
        e.kind = GpuInputEvent::kResize;
        e.x = int(width() * devicePixelRatio());
        e.y = int(height() * devicePixelRatio());
        handler(e);
    }

private:
    bool m_buttonsHeld = false;
};

class GpuChildWindowSurface : public GpuChildSurface {
public:
    ~GpuChildWindowSurface() override
    {
        if (m_context)
            m_context->doneCurrent();
        delete m_container.data(); // takes the window with it
    }

    bool Init(QWidget* parent, int width, int height)
    {
        QSurfaceFormat format = detail::OnScreenSurfaceFormat();
        // A driver reset is reported instead of leaving a dead context.
        format.setOption(QSurfaceFormat::ResetNotification);
        m_window = new InputWindow;
        m_window->setSurfaceType(QSurface::OpenGLSurface);
        m_window->setFormat(format);
        m_container = QWidget::createWindowContainer(m_window, parent);
        m_container->setFocusPolicy(Qt::StrongFocus);
        m_window->container = m_container;
        m_window->create();
        m_format = format;
        if (!MakeContext())
            return false;
        SetGeometry(0, 0, width, height);
        m_container->show();
        return MakeCurrent();
    }

    bool MakeCurrent() override { return m_window && m_context && m_context->makeCurrent(m_window); }
    bool IsContextLost() const override { return !m_context || !m_context->isValid(); }
    bool RecreateContext() override
    {
        m_interval = -1;
        return MakeContext() && MakeCurrent();
    }
    void LoseContextForTesting() override
    {
        if (m_context)
            m_context->doneCurrent();
        m_context.reset();
    }
    void* GetProcAddress(const char* name) override
    {
        return m_context ? reinterpret_cast<void*>(m_context->getProcAddress(name)) : nullptr;
    }
    double Ratio() const { return m_container ? m_container->devicePixelRatioF() : 1.0; }
    int Width() const override { return m_container ? int(m_container->width() * Ratio() + 0.5) : 0; }
    int Height() const override { return m_container ? int(m_container->height() * Ratio() + 0.5) : 0; }
    float Dpi() const override { return float(96.0 * Ratio()); }
    bool HasWindow() const override { return true; }
    double RefreshRate() const override
    {
        const QScreen* screen = m_window ? m_window->screen() : nullptr;
        return screen ? screen->refreshRate() : 0.0;
    }
    unsigned DefaultFramebuffer() const override { return m_context ? m_context->defaultFramebufferObject() : 0; }
    void SwapBuffers(int syncInterval) override
    {
        if (!m_window || !m_context || !m_window->isExposed())
            return;
        if (syncInterval != m_interval) {
            m_interval = syncInterval;
            using SwapIntervalMesa = int (*)(unsigned);
            if (auto set = reinterpret_cast<SwapIntervalMesa>(m_context->getProcAddress("glXSwapIntervalMESA")))
                set(unsigned(syncInterval));
        }
        m_context->swapBuffers(m_window);
    }

    void SetGeometry(int x, int y, int width, int height) override
    {
        if (!m_container)
            return;
        const double r = Ratio();
        m_container->setGeometry(int(x / r), int(y / r), std::max(1, int(width / r)), std::max(1, int(height / r)));
    }
    void SetVisible(bool visible) override
    {
        if (m_container)
            m_container->setVisible(visible);
    }
    void SetInputHandler(std::function<void(const GpuInputEvent&)> handler) override
    {
        if (m_window)
            m_window->handler = std::move(handler);
    }
    void ScreenToClient(int& x, int& y) const override
    {
        if (!m_window)
            return;
        const double r = m_window->devicePixelRatio();
        const QPoint p = m_window->mapFromGlobal(QPoint(int(x / r), int(y / r)));
        x = int(p.x() * r);
        y = int(p.y() * r);
    }

private:
    // A new GL 4.5 core context of the window's format (the old one, if
    // any, goes).
    bool MakeContext()
    {
        m_context = std::make_unique<QOpenGLContext>();
        m_context->setFormat(m_format);
        if (!m_context->create())
            return false;
        const QSurfaceFormat got = m_context->format();
        return got.majorVersion() > 4 || (got.majorVersion() == 4 && got.minorVersion() >= 5);
    }

    QPointer<QWidget> m_container;
    InputWindow* m_window = nullptr; // owned by the container
    std::unique_ptr<QOpenGLContext> m_context;
    QSurfaceFormat m_format;
    int m_interval = 1;
};

} // namespace

std::unique_ptr<GpuChildSurface> CreateGpuChildWindow(HWND__* parent, int width, int height)
{
    // The offscreen platform cannot show a GL window inside a widget.
    const QString platformName = QGuiApplication::platformName();
    if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
        return nullptr;
    QWidget* widget = detail::WidgetOfWindow(parent);
    if (!widget)
        return nullptr;
    auto surface = std::make_unique<GpuChildWindowSurface>();
    if (!surface->Init(widget, width, height))
        return nullptr;
    return surface;
}

} // namespace platform
