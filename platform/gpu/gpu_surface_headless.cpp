// Headless GL: an EGL context on Mesa's surfaceless platform, with no
// window system at all. Everything is drawn into framebuffer objects.
#include "platform/gpu/gpu_surface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace platform {
namespace {

// Gives the render code an OpenGL 4.5 core context that has neither a window nor an EGL surface.
// Create takes the process-wide display, binds desktop OpenGL, makes the context, stores both with
// the size and dpi, and returns the object only once the context is current on the calling thread.
// The display is opened once and a failure is kept too, so later calls report the same text
// without trying again. The destructor destroys the context but leaves the shared display
// initialised.
EGLDisplay SurfacelessDisplay(std::string* error)
{
    // One display for the process; eglInitialize is reference-free in Mesa,
    // so it is initialised once and kept.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) {
            failure = "no EGL surfaceless display";
            return;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            failure = "eglInitialize failed";
            return;
        }
        display = d;
    });
    if (display == EGL_NO_DISPLAY && error)
        *error = failure;
    return display;
}

} // namespace

std::unique_ptr<HeadlessGpuSurface> HeadlessGpuSurface::Create(int width, int height, float dpi, std::string* error)
{
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error)
            *error = "EGL has no desktop OpenGL";
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is chosen because the context never gets an EGL surface; MakeCurrent binds it with
    // EGL_NO_SURFACE.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        if (error)
            *error = "no OpenGL 4.5 core context";
        return nullptr;
    }
    // From here the object owns the context, so the early return below destroys it through the
    // destructor.
    std::unique_ptr<HeadlessGpuSurface> surface(new HeadlessGpuSurface);
    surface->m_display = display;
    surface->m_context = context;
    surface->m_width = width;
    surface->m_height = height;
    surface->m_dpi = dpi;
    if (!surface->MakeCurrent()) {
        if (error)
            *error = "eglMakeCurrent failed";
        return nullptr;
    }
    return surface;
}

HeadlessGpuSurface::~HeadlessGpuSurface()
{
    if (!m_context)
        return;
    // eglDestroyContext only marks a context that is still current, so it is released first. The
    // check leaves a different context current on this thread alone.
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
}

bool HeadlessGpuSurface::MakeCurrent()
{
    if (eglGetCurrentContext() == m_context)
        return true;
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

void* HeadlessGpuSurface::GetProcAddress(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

} // namespace platform
