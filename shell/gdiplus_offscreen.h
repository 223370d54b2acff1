#pragma once
// The 2D drawing start-up of the program, the per-window off-screen buffer
// through which every panel paints, and the printer-context helpers of the
// print dialogs.
#include <cstddef>
#include <memory>
#include <string>

#include "core/base/result.h"
#include "platform/paint/bitmap.h"
#include "platform/paint/paint_window.h"
#include "platform/paint/printer.h"

// Start-up and shutdown of 2D drawing around the message loop. Qt's painter
// needs no global start-up; the object keeps the order of the program's
// start and end visible and answers whether drawing was started.
class GdiplusLifetime {
public:
    HRESULT Start();
    void Shutdown();
    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};

// A panel paints in 96-dpi units into a back buffer of the client size in
// pixels; End shows it in the window.
class CGDIPlusOffScreen {
public:
    CGDIPlusOffScreen() = default;
    CGDIPlusOffScreen(const CGDIPlusOffScreen&) = delete;
    CGDIPlusOffScreen& operator=(const CGDIPlusOffScreen&) = delete;
    virtual ~CGDIPlusOffScreen() = default;

    platform::Graphics* Begin(platform::PaintWindow* window, bool scale);
    bool End();
    void Release();

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetDpi() const { return m_dpi; }
    float GetScale() const { return m_scale; }
    float GetInverseScale() const { return m_inverseScale; }
    platform::Bitmap* GetBackBuffer() const { return m_backBuffer.get(); }
    platform::Graphics* GetGraphics() const { return m_graphics.get(); }

private:
    platform::PaintWindow* m_window = nullptr;
    int m_width = 0, m_height = 0;
    int m_dpi = 0;
    bool m_scaleFlag = false;
    bool m_painting = false;
    std::unique_ptr<platform::Bitmap> m_backBuffer;
    std::unique_ptr<platform::Graphics> m_graphics;
    float m_inverseScale = 1.0f, m_scale = 1.0f;
};

// A printer context for the printer the names and page settings describe,
// or null (also when either is missing).
std::unique_ptr<platform::PrinterContext> CreatePrinterDC(const platform::PrinterNames* names,
                                                          const platform::PrinterMode* mode);
// Copies the device name, cut to `capacity` units including the
// terminating 0; E_FAIL without names or buffer.
HRESULT GetPrinterName(char16_t* buffer, std::size_t capacity, const platform::PrinterNames* names);
