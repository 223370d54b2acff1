/*
 * Backs the bitmaps and the 2D drawing surface with Qt: a Bitmap holds a QImage in unpremultiplied
 * 32-bit ARGB, and a Graphics holds a QPainter working on that image or on a device whose painter
 * was begun elsewhere. Failures to create, decode or save are recorded in the bitmap's status. The
 * painter's world transform is the caller's transform followed by the page scale, so code that
 * reads or resets it must account for both. A Graphics on a null bitmap has an inactive painter,
 * and its drawing calls do nothing. The target bitmap must outlive the Graphics.
 */
#include "platform/paint/bitmap.h"

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/paint/bitmap_impl.h"
#include "platform/windows/window_qt.h"

namespace platform {
namespace {

QString ToQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// fromRgba keeps the alpha byte; constructing a QColor straight from a QRgb would make the colour
// opaque.
QColor ToColor(std::uint32_t argb)
{
    return QColor::fromRgba(QRgb(argb));
}

int Save(QImage& image, const std::u16string& path, const char* format)
{
    if (image.isNull())
        return kBitmapInvalidParameter;
    QFile file(ToQString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kBitmapWin32Error;
    QImageWriter writer(&file, format);
    if (!writer.write(image))
        return kBitmapWin32Error;
    // The flush brings out write errors still hidden in the file's buffer, such as a full disk,
    // while they can still change the result.
    return file.flush() ? kBitmapOk : kBitmapWin32Error;
}

} // namespace

Bitmap::Bitmap() : m_impl(std::make_unique<Impl>())
{
}

Bitmap::Bitmap(int width, int height) : m_impl(std::make_unique<Impl>())
{
    // A zero or negative size leaves the image null with the status still Ok, so callers have to
    // test IsNull as well as the status.
    if (width > 0 && height > 0) {
        m_impl->image = QImage(width, height, QImage::Format_ARGB32);
        // QImage reports a failed allocation by being null. On success its pixels are
        // uninitialised, hence the fill.
        if (m_impl->image.isNull())
            m_status = kBitmapOutOfMemory;
        else
            m_impl->image.fill(0);
    }
}

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::Decode(const void* bytes, std::size_t count)
{
    auto bitmap = std::make_unique<Bitmap>();
    // The upper limit keeps the cast to int below from overflowing.
    if (!bytes || count == 0 || count > std::size_t(INT32_MAX)) {
        bitmap->m_status = kBitmapInvalidParameter;
        return bitmap;
    }
    QImage image;
    if (!image.loadFromData(static_cast<const uchar*>(bytes), int(count))) {
        bitmap->m_status = kBitmapUnknownImageFormat;
        return bitmap;
    }
    // Whatever the file's own pixel format, the rest of the class relies on four unpremultiplied
    // bytes per pixel, so the result is converted here.
    bitmap->m_impl->image = image.convertToFormat(QImage::Format_ARGB32);
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::DecodeFile(const std::u16string& path)
{
    auto bitmap = std::make_unique<Bitmap>();
    QImageReader reader(ToQString(path));
    QImage image = reader.read();
    if (image.isNull()) {
        // A missing file counts as a system error; other read failures are reported as an unknown
        // format.
        bitmap->m_status = reader.error() == QImageReader::FileNotFoundError ? kBitmapWin32Error
                                                                             : kBitmapUnknownImageFormat;
        return bitmap;
    }
    bitmap->m_impl->image = image.convertToFormat(QImage::Format_ARGB32);
    return bitmap;
}

bool Bitmap::IsNull() const
{
    return m_impl->image.isNull();
}
int Bitmap::Width() const
{
    return m_impl->image.width();
}
int Bitmap::Height() const
{
    return m_impl->image.height();
}
// The non-const bits() detaches the QImage: if its pixels are shared with another QImage, they are
// copied first, so writes through the pointer do not reach the other one. The const overload does
// not detach.
std::uint8_t* Bitmap::Bits()
{
    return IsNull() ? nullptr : m_impl->image.bits();
}
const std::uint8_t* Bitmap::Bits() const
{
    return IsNull() ? nullptr : m_impl->image.constBits();
}
int Bitmap::Stride() const
{
    // Four bytes per pixel leave no padding between rows: a bitmap 100 pixels wide gives 400. A
    // null image gives 0.
    return int(m_impl->image.bytesPerLine());
}

int Bitmap::SaveBmp(const std::u16string& path)
{
    m_status = Save(m_impl->image, path, "bmp");
    return m_status;
}

int Bitmap::SaveJpeg(const std::u16string& path)
{
    m_status = Save(m_impl->image, path, "jpg");
    return m_status;
}

int Bitmap::SavePng(const std::u16string& path)
{
    m_status = Save(m_impl->image, path, "png");
    return m_status;
}

// [SECTION] Graphics

Graphics::Graphics(Bitmap& target) : m_impl(std::make_unique<Impl>())
{
    // The painter keeps a pointer to the bitmap's own image, so drawing changes its pixels in
    // place. For a null bitmap begin is skipped and the painter stays inactive.
    if (!target.IsNull()) {
        m_impl->painter.begin(&target.GetImpl().image);
        m_impl->painter.setRenderHint(QPainter::Antialiasing, false);
    }
}

// Takes over a painter the caller has already begun, for example on a printer. The page transform
// stays the identity until SetPageScale.
Graphics::Graphics(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
}

Graphics::~Graphics()
{
    if (m_impl->painter.isActive())
        m_impl->painter.end();
}

// Replaces the whole world transform, so scaling, moving or turning done earlier is lost; call it
// before those. With a scale of 4, a point at x = 10 lands on device x = 40.
void Graphics::SetPageScale(float deviceUnitsPerUnit)
{
    m_impl->page = QTransform::fromScale(deviceUnitsPerUnit, deviceUnitsPerUnit);
    if (m_impl->painter.isActive())
        m_impl->painter.setWorldTransform(m_impl->page);
}

void Graphics::ResetTransform()
{
    if (m_impl->painter.isActive())
        m_impl->painter.setWorldTransform(m_impl->page);
}

// The rectangle goes through the transform in force now and replaces an earlier clip. Later
// transform changes do not move it.
void Graphics::SetClip(float x, float y, float width, float height)
{
    if (m_impl->painter.isActive())
        m_impl->painter.setClipRect(QRectF(x, y, width, height));
}

void Graphics::ResetClip()
{
    if (m_impl->painter.isActive())
        m_impl->painter.setClipping(false);
}

// The newest step acts on coordinates first: after a translation by 10 and then a scaling by 2, x
// = 1 becomes 1 * 2 + 10 = 12.
void Graphics::ScaleTransform(float sx, float sy)
{
    if (m_impl->painter.isActive())
        m_impl->painter.scale(sx, sy);
}

void Graphics::TranslateTransform(float dx, float dy)
{
    if (m_impl->painter.isActive())
        m_impl->painter.translate(dx, dy);
}

void Graphics::RotateTransform(float degrees)
{
    if (m_impl->painter.isActive())
        m_impl->painter.rotate(degrees);
}

void Graphics::GetTransform(float e[6]) const
{
    // The painter holds caller transform times page, so multiplying by the page's inverse on the
    // right leaves the caller's part. With a page scale of 4 and a scaling by 3 the painter holds
    // 12, and 12 / 4 gives back 3. An inactive painter yields the identity.
    const QTransform t = m_impl->painter.isActive() ? m_impl->painter.worldTransform() * m_impl->page.inverted()
                                                    : QTransform();
    e[0] = float(t.m11());
    e[1] = float(t.m12());
    e[2] = float(t.m21());
    e[3] = float(t.m22());
    e[4] = float(t.dx());
    e[5] = float(t.dy());
}

void Graphics::Clear(std::uint32_t argb)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive())
        return;
    // The fill is given in device pixels, so the transform is dropped for it. Source mode replaces
    // pixels instead of blending, which lets a transparent colour erase. An active clip still
    // limits the fill, and restore brings back transform and mode.
    p.save();
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), ToColor(argb));
    p.restore();
}

namespace {

// A pen narrower than a device pixel still draws a line one pixel wide, as
// the program's drawing has always done (a hairline on paper).
void SetPenWidth(QPen& pen, const QPainter& p, float width)
{
    // The root of the determinant is the mean scale of the transform and is unaffected by
    // rotation. At scale 0.5 a width of 1 covers half a pixel and becomes 0, which Qt draws one
    // device pixel wide under any transform; a width of 4 covers two pixels and is kept.
    const QTransform t = p.combinedTransform();
    const double scale = std::sqrt(std::fabs(t.determinant()));
    pen.setWidthF(width * scale < 1.0 ? 0.0 : width);
}

} // namespace

void Graphics::DrawLine(std::uint32_t argb, float width, float x0, float y0, float x1, float y1)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive())
        return;
    QPen pen(ToColor(argb));
    SetPenWidth(pen, p, width);
    // Qt's default square cap would lengthen the line by half its width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

void Graphics::DrawLines(std::uint32_t argb, float width, const float* ends, std::size_t count)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive() || count == 0)
        return;
    QPen pen(ToColor(argb));
    SetPenWidth(pen, p, width);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    // One-pixel lines drawn as a list end their segments differently:
    // they go one by one, as DrawLine draws them.
    if (pen.widthF() == 0.0) {
        for (std::size_t i = 0; i < count; ++i) {
            const float* e = ends + 4 * i;
            p.drawLine(QPointF(e[0], e[1]), QPointF(e[2], e[3]));
        }
        return;
    }
    // Lines go to the painter in slices, so that no call needs a copy of
    // the whole list.
    constexpr std::size_t kSlice = 1024;
    // With 2500 lines the loop makes three calls, of 1024, 1024 and 452 lines, reusing this array.
    QLineF lines[kSlice];
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kSlice, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            const float* e = ends + 4 * (done + i);
            lines[i] = QLineF(e[0], e[1], e[2], e[3]);
        }
        p.drawLines(lines, int(n));
        done += n;
    }
}

void Graphics::FillRectangle(std::uint32_t argb, float x, float y, float width, float height)
{
    if (m_impl->painter.isActive())
        m_impl->painter.fillRect(QRectF(x, y, width, height), ToColor(argb));
}

void Graphics::FillRectangleGradient(std::uint32_t fromArgb, float fromX, std::uint32_t toArgb, float toX, float x,
                                     float y, float width, float height)
{
    if (!m_impl->painter.isActive())
        return;
    // Both points share the same y, so colour varies along x alone. The points are in world units,
    // independent of the rectangle; beyond them Qt continues the end colours.
    QLinearGradient gradient(QPointF(fromX, 0.0), QPointF(toX, 0.0));
    gradient.setColorAt(0.0, ToColor(fromArgb));
    gradient.setColorAt(1.0, ToColor(toArgb));
    m_impl->painter.fillRect(QRectF(x, y, width, height), QBrush(gradient));
}

void Graphics::DrawRectangle(std::uint32_t argb, float penWidth, float x, float y, float width, float height)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive())
        return;
    QPen pen(ToColor(argb));
    SetPenWidth(pen, p, penWidth);
    // Miter joins give square corners, where Qt's default bevel would cut them off on wide pens.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // drawRect also fills with the current brush; without one the inside stays untouched.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x, y, width, height));
}

namespace {

// Windows font names the program asks for, and what stands in for them.
QString LookUpInstalledFamily(const std::u16string& family)
{
    static const struct {
        const char16_t* asked;
        const char* instead;
    } map[] = {
        {u"メイリオ", "Noto Sans CJK JP"},     {u"Meiryo", "Noto Sans CJK JP"},
        {u"Meiryo UI", "Noto Sans CJK JP"},    {u"游ゴシック", "Noto Sans CJK JP"},
        {u"Yu Gothic UI", "Noto Sans CJK JP"}, {u"Yu Gothic UI Semibold", "Noto Sans CJK JP"},
        {u"MS UI Gothic", "Noto Sans CJK JP"}, {u"Arial", "DejaVu Sans"},
    };
    for (const auto& m : map) {
        if (family == m.asked) {
            QString want = QString::fromLatin1(m.instead);
            if (QFontDatabase::hasFamily(want))
                return want;
            break;
        }
    }
    return ToQString(family);
}

// The font database is asked once per family: painting asks for every text.
QString InstalledFamily(const std::u16string& family)
{
    // The lock guards the map and is held during the lookup, so two threads cannot both insert a
    // family. The result is returned by value and stays usable after the lock is released.
    static std::mutex lock;
    static std::map<std::u16string, QString> known;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(family);
    if (it == known.end())
        it = known.emplace(family, LookUpInstalledFamily(family)).first;
    return it->second;
}

} // namespace

void Graphics::DrawString(const std::u16string& text, const std::u16string& family, float pixelSize, std::uint32_t argb,
                          float x, float y, bool vertical)
{
    QPainter& p = m_impl->painter;
    // Written as a negated comparison, the size test also rejects NaN; infinity is caught
    // separately, because the size is converted to int below.
    if (!p.isActive() || text.empty() || !(pixelSize > 0.0f) || !std::isfinite(pixelSize))
        return;
    // Fonts need the application object; a tool that only draws pictures
    // has made none.
    detail::EnsureApplication();
    QFont font(InstalledFamily(family));
    // The size is in world units; the painter's transform scales it. Fonts
    // take whole pixel sizes, so a small size (millimetres on paper) is
    // drawn larger into a shrunk transform.
    const float magnify = pixelSize < 16.0f ? 16.0f / pixelSize : 1.0f;
    // For size 3.5, magnify is 16 / 3.5, about 4.57, so the font gets 16 pixels and the transform
    // shrinks it back to 3.5. From 16 upwards the size is just rounded: 20.4 becomes 20.
    font.setPixelSize(std::max(1, int(pixelSize * magnify + 0.5f)));
    p.save();
    if (magnify != 1.0f) {
        // Moving to the position before shrinking keeps x and y in the caller's units. They are
        // then zeroed, so that the translation below does not apply them twice.
        p.translate(x, y);
        p.scale(1.0 / magnify, 1.0 / magnify);
        x = 0.0f;
        y = 0.0f;
    }
    p.setFont(font);
    p.setPen(ToColor(argb));
    QString s = ToQString(text);
    // The box mainly anchors the text at its top-left; with TextDontClip, longer text is not cut
    // at its edge.
    const QRectF box(0, 0, 4096, 4096);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine;
    if (vertical) {
        // Turned a quarter clockwise about the box's top-left: the line's
        // height then extends to the left, so move right by one line.
        p.translate(x + QFontMetricsF(font).height(), y);
        p.rotate(90.0);
        p.drawText(box, flags, s);
    } else {
        p.translate(x, y);
        p.drawText(box, flags, s);
    }
    p.restore();
}

void Graphics::DrawString(const std::u16string& text, const std::u16string& family, float pixelSize, std::uint32_t argb,
                          float x, float y, float width, float height)
{
    QPainter& p = m_impl->painter;
    if (!p.isActive() || text.empty() || pixelSize <= 0.0f || width <= 0.0f || height <= 0.0f)
        return;
    QFont font(InstalledFamily(family));
    font.setPixelSize(std::max(1, int(pixelSize + 0.5f)));
    p.save();
    p.setFont(font);
    p.setPen(ToColor(argb));
    const QRectF box(x, y, width, height);
    // Intersecting keeps a clip set by the caller in force inside the box; restore then removes
    // the box's own clip.
    p.setClipRect(box, Qt::IntersectClip);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ToQString(text));
    p.restore();
}

// Does not use the painter, so it works on an inactive Graphics too. The size is rounded to whole
// pixels just as in the boxed DrawString, so both use the same font size.
float Graphics::MeasureString(const std::u16string& text, const std::u16string& family, float pixelSize) const
{
    if (text.empty() || pixelSize <= 0.0f)
        return 0.0f;
    QFont font(InstalledFamily(family));
    font.setPixelSize(std::max(1, int(pixelSize + 0.5f)));
    return static_cast<float>(QFontMetricsF(font).horizontalAdvance(ToQString(text)));
}

void Graphics::DrawImage(const Bitmap& image, float x, float y)
{
    if (m_impl->painter.isActive() && !image.IsNull())
        m_impl->painter.drawImage(QPointF(x, y), image.GetImpl().image);
}

void Graphics::DrawImage(const Bitmap& image, float x, float y, float width, float height)
{
    if (m_impl->painter.isActive() && !image.IsNull())
        m_impl->painter.drawImage(QRectF(x, y, width, height), image.GetImpl().image);
}

void Graphics::DrawImage(const Bitmap& image, float x, float y, float width, float height, float opacity)
{
    if (!m_impl->painter.isActive() || image.IsNull())
        return;
    // The factor multiplies the opacity already set, so 0.5 on top of 0.5 draws at 0.25. The old
    // value is put back so that later drawing is unaffected.
    const qreal before = m_impl->painter.opacity();
    m_impl->painter.setOpacity(before * opacity);
    m_impl->painter.drawImage(QRectF(x, y, width, height), image.GetImpl().image);
    m_impl->painter.setOpacity(before);
}

// Empty because the class holds back no drawing of its own.
void Graphics::Flush()
{
}

} // namespace platform
