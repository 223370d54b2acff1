#pragma once
// Where a GPU device draws and presents: a window's GL context, or a
// headless EGL context (tests, benchmarks) that has no window at all.
#include <memory>
#include <string>

namespace platform {

class GpuSurface {
public:
    virtual ~GpuSurface() = default;
    virtual bool MakeCurrent() = 0;
    virtual void* GetProcAddress(const char* name) = 0;
    // Client size in pixels and the DPI of the window (96 headless).
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual float Dpi() const = 0;
    // False on a headless surface: Present then only finishes the frame.
    virtual bool HasWindow() const = 0;
    virtual unsigned DefaultFramebuffer() const = 0;
    virtual void SwapBuffers(int syncInterval) = 0;
    // Frames a second the window's screen shows; 0 when unknown (headless).
    virtual double RefreshRate() const { return 0.0; }
    // True once the context was lost (a driver reset); everything made on
    // it is gone. RecreateContext makes a new one and makes it current.
    virtual bool IsContextLost() const { return false; }
    virtual bool RecreateContext() { return false; }
    // Drops the context as a driver reset does (tests of the recovery).
    virtual void LoseContextForTesting() {}
};

// A headless surface on an EGL surfaceless context (Mesa), GL 4.5 core.
// Its "client size" and DPI are whatever the test sets.
class HeadlessGpuSurface : public GpuSurface {
public:
    // Null when EGL or a GL 4.5 core context is not available; `error` says why.
    static std::unique_ptr<HeadlessGpuSurface> Create(int width, int height, float dpi = 96.0f,
                                                      std::string* error = nullptr);
    ~HeadlessGpuSurface() override;

    bool MakeCurrent() override;
    void* GetProcAddress(const char* name) override;
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    float Dpi() const override { return m_dpi; }
    bool HasWindow() const override { return false; }
    unsigned DefaultFramebuffer() const override { return 0; }
    void SwapBuffers(int) override {}

    void SetClientSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    void SetDpi(float dpi) { m_dpi = dpi; }

private:
    HeadlessGpuSurface() = default;
    void* m_display = nullptr;
    void* m_context = nullptr;
    int m_width = 0, m_height = 0;
    float m_dpi = 96.0f;
};

// A top-level Qt window with its own GL 4.5 core context (never a
// QOpenGLWidget, which the offscreen platform cannot show). Needs a running
// QGuiApplication; null when the platform has no OpenGL.
std::unique_ptr<GpuSurface> CreateGpuWindow(const std::u16string& title, int width, int height);

} // namespace platform

#include <functional>

namespace platform {

struct HWND__;

// Mouse input on a child GL window, in the window's pixels.
struct GpuInputEvent {
    // kMouseLost: the window lost the mouse while a button was held (hidden,
    // another window took the focus or the grab); no release will follow.
    enum Kind { kMove, kButtonDown, kButtonUp, kWheel, kResize, kKeyDown, kKeyUp, kMouseLost };
    Kind kind = kMove;
    int x = 0, y = 0;
    int button = 0;        // 0 left, 1 right, 2 middle
    bool leftDown = false; // the left button's state after the event
    int wheelSteps = 0;    // whole notches, positive away from the user
    bool horizontal = false;
    // The other buttons and the modifier keys after the event.
    bool rightDown = false, middleDown = false;
    bool ctrl = false, shift = false, alt = false;
    int key = 0; // kKeyDown, kKeyUp: the virtual-key code
    // kKeyDown: the text the key types (UTF-16), empty for none.
    std::u16string text;
};

// A GL window embedded in a program window (a child of its widget). The
// parent places it; input arrives through the handler.
class GpuChildSurface : public GpuSurface {
public:
    // Pixels of the parent's client area.
    virtual void SetGeometry(int x, int y, int width, int height) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetInputHandler(std::function<void(const GpuInputEvent&)> handler) = 0;
    // A point of the screen in the window's client pixels.
    virtual void ScreenToClient(int& x, int& y) const {}
};

// Null when the parent is not a program window or the platform has no
// OpenGL 4.5 core context.
std::unique_ptr<GpuChildSurface> CreateGpuChildWindow(HWND__* parent, int width, int height);

} // namespace platform
