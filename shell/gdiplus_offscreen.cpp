/*
 * Panels draw into an off-screen bitmap that reaches the window as one finished picture. Begin
 * opens the window's paint, readies the bitmap and its scale and returns the Graphics to draw
 * with; End flushes that drawing and hands the bitmap over. Each successful Begin needs its End
 * before Release, since End uses both objects. The printer helpers stand apart from this state.
 */
#include "shell/gdiplus_offscreen.h"

#include <algorithm>

// [SECTION] GdiplusLifetime

HRESULT GdiplusLifetime::Start()
{
    m_started = true;
    return S_OK;
}

void GdiplusLifetime::Shutdown()
{
    m_started = false;
}

// [SECTION] CGDIPlusOffScreen

platform::Graphics* CGDIPlusOffScreen::Begin(platform::PaintWindow* window, bool scale)
{
    if (!window)
        return nullptr;
    window->BeginPaint();
    m_window = window;
    m_painting = true;
    m_dpi = window->Dpi();
    m_width = std::max(window->ClientWidth(), 0);
    m_height = std::max(window->ClientHeight(), 0);
    m_scaleFlag = scale;

    // The buffer is kept between paints and remade only for a new client size. The Graphics draws
    // on the bitmap, so it goes first.
    if (m_backBuffer && (m_backBuffer->Width() != m_width || m_backBuffer->Height() != m_height)) {
        m_graphics.reset();
        m_backBuffer.reset();
    }
    if (!m_backBuffer) {
        m_backBuffer = std::make_unique<platform::Bitmap>(m_width, m_height);
        m_graphics = std::make_unique<platform::Graphics>(*m_backBuffer);
    }

    // At 144 dpi the scale is 1.5 and its inverse 0.667; an unknown dpi of 0 paints unscaled.
    if (m_dpi != 0 && m_scaleFlag) {
        m_inverseScale = 96.0f / float(m_dpi);
        m_scale = float(m_dpi) / 96.0f;
    } else {
        m_inverseScale = m_scale = 1.0f;
    }
    if (!m_scaleFlag)
        return m_graphics.get();
    m_graphics->ResetTransform();
    if (m_scale != 1.0f)
        m_graphics->ScaleTransform(m_scale, m_scale);
    return m_graphics.get();
}

bool CGDIPlusOffScreen::End()
{
    if (!m_painting || !m_window)
        return false;
    m_graphics->Flush();
    m_window->EndPaint(*m_backBuffer);
    m_painting = false;
    return true;
}

void CGDIPlusOffScreen::Release()
{
    m_graphics.reset();
    m_backBuffer.reset();
}

// [SECTION] printer helpers

std::unique_ptr<platform::PrinterContext> CreatePrinterDC(const platform::PrinterNames* names,
                                                          const platform::PrinterMode* mode)
{
    if (!names || !mode)
        return nullptr;
    return platform::CreatePrinterContext(*names, *mode);
}

HRESULT GetPrinterName(char16_t* buffer, std::size_t capacity, const platform::PrinterNames* names)
{
    if (!names || !buffer || capacity == 0)
        return E_FAIL;
    // One unit stays free for the terminator: "Laser" into capacity 4 becomes "Las".
    const std::size_t n = std::min(names->device.size(), capacity - 1);
    std::copy_n(names->device.data(), n, buffer);
    buffer[n] = u'\0';
    return S_OK;
}
