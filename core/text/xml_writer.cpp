/*
 * Builds XML and SVG text in the buffer m_out and writes it to a disk file in large pieces.
 * Elements that stay open go on a name stack through PushElement, and EndElement takes the name
 * back to write the end tag. The Put functions only append; EndPart, called once a piece of output
 * is complete, decides whether the buffer goes to the file. CreateFile or OpenSvg must succeed
 * first, since without a file EndPart throws the text away. The double-based SVG calls scale their
 * coordinates to integers and hand them to the integer versions. Failed writes are remembered and
 * reported by Close.
 */
#include "core/text/xml_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/text.h"
#include "core/io/disk_file.h"

namespace {

// Already ends in CR LF, so it has to go out through PutRaw; Put would add a second CR.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

// Layout units to view-box units, truncated toward zero. Values beyond the
// 32-bit range are clamped instead of being undefined.
int32_t ScaleToInt(double value, double scale)
{
    double scaled = value * scale;
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // Drops the fraction on either side of zero: at scale 0.1, 127 gives 1 and -19 gives -1.
    return static_cast<int32_t>(scaled);
}

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

CXmlWriter::CXmlWriter()
{
    SetSvgDefaults();
}

CXmlWriter::~CXmlWriter()
{
    Close();
}

// [SECTION] Output buffer

void CXmlWriter::Put(std::string_view text)
{
    // Each LF is stored as CR LF, as a text-mode file stores it.
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        // Copies the run before the LF, then the line end, then goes on behind it: "a\nb" is
        // appended as "a", CR LF, and finally "b" after the loop.
        m_out.append(text.data(), lf);
        PutLineFeed();
        text.remove_prefix(lf + 1);
    }
    m_out.append(text);
}

void CXmlWriter::PutInt(int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_out.append(digits, result.ptr);
}

void CXmlWriter::PutFixed(double value)
{
    // Six decimals, as "%f" writes them.
    char digits[512];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    if (result.ec == std::errc())
        m_out.append(digits, result.ptr);
    else
        m_out.append(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%f", value)));
}

// Copies unchanged runs in one piece. start marks the first byte not yet copied; a byte with a
// replacement ends the run, and the tail goes out after the loop. For "a\nb" the run "a" is
// followed by CR LF, start becomes 2, and "b" is the tail.
void CXmlWriter::PutEscaped(std::string_view utf8Text)
{
    const char* data = utf8Text.data();
    std::size_t start = 0;
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        // Line breaks are stored as CR LF.
        const std::string_view entity = data[i] == '\n' ? std::string_view("\r\n")
                                                        : XmlEntityOf(static_cast<unsigned char>(data[i]));
        if (entity.empty())
            continue;
        m_out.append(data + start, i - start);
        m_out.append(entity);
        start = i + 1;
    }
    m_out.append(data + start, utf8Text.size() - start);
}

// Slots below m_depth hold the names of the open elements; slots above it are left from elements
// already ended and get overwritten. m_depth therefore never exceeds the size of m_elements.
void CXmlWriter::PushElement(const char* name)
{
    // The names' strings are kept and reused: no allocation per element.
    const std::string_view wanted = OrEmpty(name);
    if (m_depth < m_elements.size()) {
        if (m_elements[m_depth] != wanted)
            m_elements[m_depth].assign(wanted);
    } else {
        m_elements.emplace_back(wanted);
    }
    ++m_depth;
}

// Must run only after a complete piece of output. With a file open the buffer may pass kBlock by
// the length of the last piece before it is written; without one it is emptied, so it cannot grow.
void CXmlWriter::EndPart()
{
    if (!m_file)
        m_out.clear();
    else if (m_out.size() >= kBlock)
        Flush();
}

// The buffer is emptied even when the write fails or comes up short, so that text is lost and only
// m_writeFailed records it. Later blocks are still attempted.
void CXmlWriter::Flush()
{
    if (m_file && !m_out.empty() && m_file->WriteBytes(m_out.data(), m_out.size()) != m_out.size())
        m_writeFailed = true;
    m_out.clear();
}

// [SECTION] Plain XML

bool CXmlWriter::CreateFile(std::u16string_view path)
{
    // Finishes a file that is still open; its result is dropped here, so a caller who needs it
    // must call Close first.
    Close();
    // Close leaves the name stack and depth alone, so elements left open in the previous file are
    // forgotten here.
    m_depth = 0;
    m_out.clear();
    auto file = std::make_unique<CDiskFile>();
    // Binary: the writer stores each LF as CR LF itself, a block at a time.
    if (file->Create(path, CDiskFile::kModeBinary) != S_OK)
        return false;
    // The member is set only once the file exists; after a failed Create it stays null and later
    // output is discarded.
    m_file = std::move(file);
    m_writeFailed = false;
    // The extra quarter leaves room for the piece that carries the buffer past kBlock, so it
    // seldom has to grow.
    m_out.reserve(kBlock + kBlock / 4);
    PutRaw(kDeclaration);
    return true;
}

bool CXmlWriter::Open(std::u16string_view path)
{
    return CreateFile(path);
}

// Writes what is still buffered, but no end tags for open elements. Gives true only if every write
// and the closing itself succeeded, and false when no file is open, so a second call gives false.
bool CXmlWriter::Close()
{
    if (!m_file)
        return false;
    Flush();
    // The file's Close stands first so that it runs even after a failed write.
    bool ok = m_file->Close() == S_OK && !m_writeFailed;
    m_file.reset();
    return ok;
}

void CXmlWriter::Indent()
{
    PutIndent();
    EndPart();
}

// Name and attributes are written without escaping, so the caller supplies attributes ready quoted
// and escaped. Each call needs a matching EndElement.
void CXmlWriter::BeginElement(const char* name, const char* attributes, bool noLineFeed)
{
    // Comes before PushElement, while EndElement lowers the depth before its own PutIndent, so
    // both tags are indented at the same depth.
    PutIndent();
    PushElement(name);
    PutRaw("<");
    Put(m_elements[m_depth - 1]);
    if (attributes) {
        PutRaw(" ");
        Put(attributes);
    }
    PutRaw(">");
    if (!noLineFeed)
        PutLineFeed();
    EndPart();
}

void CXmlWriter::EndElement()
{
    // A surplus call writes nothing. CloseSvg relies on this when no element is open.
    if (m_depth == 0)
        return;
    --m_depth;
    PutIndent();
    PutRaw("</");
    // The slot just given up still holds its name until the next PushElement.
    Put(m_elements[m_depth]);
    PutRaw(">");
    PutLineFeed();
    EndPart();
}

// Writes the whole element at once, so the name never goes on the stack. Pass escape as false only
// for text that cannot hold markup, such as the digits from the integer versions.
void CXmlWriter::WriteTextElement(const char* name, std::string_view text, bool escape)
{
    PutIndent();
    PutRaw("<");
    Put(OrEmpty(name));
    PutRaw(">");
    if (escape)
        PutEscaped(text);
    else
        Put(text);
    PutRaw("</");
    Put(OrEmpty(name));
    PutRaw(">");
    PutLineFeed();
    EndPart();
}

void CXmlWriter::WriteIntElement(const char* name, int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    WriteTextElement(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), false);
}

void CXmlWriter::WriteUIntElement(const char* name, uint32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    WriteTextElement(name, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), false);
}

void CXmlWriter::WriteStringElement(const char* name, std::string_view utf8Text)
{
    WriteTextElement(name, utf8Text, true);
}

// Converts into m_utf8, which is shared by the UTF-16 versions and keeps its memory between calls.
// WriteTextElement reads a view of it, so nothing below may change m_utf8.
void CXmlWriter::WriteStringElement(const char* name, std::u16string_view text)
{
    m_utf8.clear();
    AppendUtf8(m_utf8, text);
    WriteTextElement(name, m_utf8, true);
}

// Adds content inside the element opened last, with no indent or line end of its own. Open that
// element with noLineFeed set if the text must follow its start tag directly.
void CXmlWriter::WriteText(std::string_view utf8Text)
{
    PutEscaped(utf8Text);
    EndPart();
}

void CXmlWriter::WriteText(std::u16string_view text)
{
    m_utf8.clear();
    AppendUtf8(m_utf8, text);
    WriteText(m_utf8);
}

// [SECTION] SVG

void CXmlWriter::SetSvgDefaults()
{
    xScale = 0.1;
    yScale = 0.1;
    fontSize = 50;
    font = "Verdana";
    colour = "black";
}

bool CXmlWriter::OpenSvg(std::u16string_view path, float widthMm, float heightMm, const SvgViewBox& viewBox, float zoom)
{
    // The negated comparisons also turn away NaN. A rejected call returns before anything changes,
    // so a file opened earlier stays open.
    if (!(widthMm > 0.0f) || !(heightMm > 0.0f) || viewBox.left >= viewBox.right || viewBox.top >= viewBox.bottom ||
        !(zoom > 0.0f)) {
        return false;
    }
    // Resets font, size, colour and scales, so a caller's own settings must be made after OpenSvg.
    SetSvgDefaults();
    if (!CreateFile(path))
        return false;
    // View-box units per millimetre.
    xScale = (static_cast<double>(viewBox.right) - viewBox.left) / widthMm;
    // A height of 297 mm over a box from 0 to 2970 gives 10 units per millimetre, so y = 12.34 is
    // drawn at 123. zoom changes only the written page size, not these scales.
    yScale = (static_cast<double>(viewBox.bottom) - viewBox.top) / heightMm;
    PushElement("svg");
    PutRaw("<svg width='");
    PutFixed(static_cast<double>(widthMm * zoom));
    PutRaw("mm' height ='");
    PutFixed(static_cast<double>(heightMm * zoom));
    PutRaw("mm' viewBox = '");
    PutInt(viewBox.left);
    PutRaw(" ");
    PutInt(viewBox.top);
    PutRaw(" ");
    PutInt(viewBox.right);
    PutRaw(" ");
    PutInt(viewBox.bottom);
    PutRaw("' xmlns = '");
    PutRaw(kSvgNamespace);
    PutRaw("' version = '1.1'>");
    PutLineFeed();
    EndPart();
    return true;
}

// Ends a single element, so every group has to be ended before this call for the svg end tag to
// come out.
bool CXmlWriter::CloseSvg()
{
    EndElement();
    return Close();
}

void CXmlWriter::BeginGroup()
{
    BeginElement("g");
}

void CXmlWriter::EndGroup()
{
    EndElement();
}

// Only the coordinates are scaled; strokeWidth is already in view-box units.
bool CXmlWriter::SvgLine(double x1, double y1, double x2, double y2, int32_t strokeWidth, const char* stroke)
{
    return SvgLineInt(ScaleToInt(x1, xScale), ScaleToInt(y1, yScale), ScaleToInt(x2, xScale), ScaleToInt(y2, yScale),
                      strokeWidth, stroke);
}

bool CXmlWriter::SvgRect(double x, double y, double width, double height, int32_t strokeWidth, const char* stroke,
                         const char* fill)
{
    // Position and size are truncated separately: at scale 0.1, x = 15 and width = 15 become 1 and
    // 1.
    return SvgRectInt(ScaleToInt(x, xScale), ScaleToInt(y, yScale), ScaleToInt(width, xScale),
                      ScaleToInt(height, yScale), strokeWidth, stroke, fill);
}

bool CXmlWriter::SvgPath(const std::vector<SvgPathPoint>& points, int32_t strokeWidth, const char* stroke,
                         const char* fill)
{
    BeginSvgPath(strokeWidth, stroke, fill);
    for (const SvgPathPoint& p : points)
        SvgPathTo(p.command, p.x, p.y);
    return EndSvgPath();
}

bool CXmlWriter::SvgText(std::u16string_view text, double x, double y, float rotation, bool perLine)
{
    return SvgTextInt(text, ScaleToInt(x, xScale), ScaleToInt(y, yScale), rotation, perLine);
}

bool CXmlWriter::SvgText(std::string_view utf8Text, double x, double y, float rotation, bool perLine)
{
    return SvgTextUtf8(utf8Text, ScaleToInt(x, xScale), ScaleToInt(y, yScale), rotation, perLine);
}

bool CXmlWriter::SvgLineInt(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t strokeWidth, const char* stroke)
{
    PutRaw("<line x1='");
    PutInt(x1);
    PutRaw("' y1='");
    PutInt(y1);
    PutRaw("' x2='");
    PutInt(x2);
    PutRaw("' y2='");
    PutInt(y2);
    PutRaw("' stroke-width='");
    PutInt(strokeWidth);
    // A null colour leaves the attribute out; the closing quote of the last value comes with the
    // next piece of text.
    if (stroke) {
        PutRaw("' stroke='");
        Put(stroke);
    }
    PutRaw("'/>");
    PutLineFeed();
    EndPart();
    return IsOpen();
}

bool CXmlWriter::SvgRectInt(int32_t x, int32_t y, int32_t width, int32_t height, int32_t strokeWidth,
                            const char* stroke, const char* fill)
{
    PutRaw("<rect x='");
    PutInt(x);
    PutRaw("' y='");
    PutInt(y);
    PutRaw("' width='");
    PutInt(width);
    PutRaw("' height='");
    PutInt(height);
    PutRaw("' stroke-width='");
    PutInt(strokeWidth);
    if (stroke) {
        PutRaw("' stroke='");
        Put(stroke);
    }
    if (fill) {
        PutRaw("' fill='");
        Put(fill);
    }
    PutRaw("'/>");
    PutLineFeed();
    EndPart();
    return IsOpen();
}

// Leaves the d attribute open for SvgPathTo, and EndSvgPath closes both attribute and tag, so
// nothing else may be written in between. The whole path gathers in the buffer, as EndPart runs
// only at the end. Null colours give empty attributes here.
void CXmlWriter::BeginSvgPath(int32_t strokeWidth, const char* stroke, const char* fill)
{
    PutRaw("<path fill='");
    Put(OrEmpty(fill));
    PutRaw("' stroke='");
    Put(OrEmpty(stroke));
    PutRaw("' stroke-width='");
    PutInt(strokeWidth);
    PutRaw("' \r\nd='");
}

// Horizontal commands use x alone, vertical ones y alone, and closing commands neither.
void CXmlWriter::PutPathCommand(char command, int32_t x, int32_t y)
{
    switch (command) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
        m_out += command;
        PutRaw(" ");
        PutInt(x);
        PutRaw(",");
        PutInt(y);
        PutLineFeed();
        break;
    case 'H':
    case 'h':
        m_out += command;
        PutRaw(" ");
        PutInt(x);
        PutLineFeed();
        break;
    case 'V':
    case 'v':
        m_out += command;
        PutRaw(" ");
        PutInt(y);
        PutLineFeed();
        break;
    case 'Z':
    case 'z':
        m_out += command;
        PutLineFeed();
        break;
    default:
        break; // curves are not drawn by the layout: skipped
    }
}

void CXmlWriter::SvgPathTo(char command, double x, double y)
{
    PutPathCommand(command, ScaleToInt(x, xScale), ScaleToInt(y, yScale));
}

bool CXmlWriter::EndSvgPath()
{
    PutRaw("'/>");
    PutLineFeed();
    EndPart();
    return IsOpen();
}

bool CXmlWriter::SvgPathInt(const std::vector<SvgPathCommand>& commands, int32_t strokeWidth, const char* stroke,
                            const char* fill)
{
    BeginSvgPath(strokeWidth, stroke, fill);
    for (const SvgPathCommand& c : commands)
        PutPathCommand(c.command, c.x, c.y);
    return EndSvgPath();
}

bool CXmlWriter::SvgTextInt(std::u16string_view text, int32_t x, int32_t y, float rotation, bool perLine)
{
    m_utf8.clear();
    AppendUtf8(m_utf8, text);
    return SvgTextUtf8(m_utf8, x, y, rotation, perLine);
}

bool CXmlWriter::SvgTextUtf8(std::string_view utf8Text, int32_t x, int32_t y, float rotation, bool perLine)
{
    PutIndent();
    // On the stack so that the EndElement at the end finds its name.
    PushElement("text");
    PutRaw("<text x='");
    PutInt(x);
    PutRaw("' y='");
    PutInt(y);
    PutRaw("' rotate='");
    PutFixed(static_cast<double>(rotation));
    if (fontSize > 0) {
        PutRaw("' font-size='");
        PutInt(fontSize);
    }
    if (!font.empty()) {
        PutRaw("' font-family='");
        // Written unescaped inside single quotes, so the font name must not contain one; the same
        // holds for the colour.
        Put(font);
    }
    if (!colour.empty()) {
        PutRaw("' fill='");
        Put(colour);
    }
    PutRaw("'>");
    PutLineFeed();
    if (perLine) {
        // One tspan per line, two font sizes below the one before.
        int64_t i = 0;
        for (;; ++i) {
            const std::size_t lf = utf8Text.find('\n');
            // With y = 100 and fontSize = 50 the lines stand at 100, 200 and 300. Computed in 64
            // bits so that many lines or a large y do not overflow.
            const int64_t lineY = static_cast<int64_t>(y) + 2 * static_cast<int64_t>(fontSize) * i;
            PutIndent();
            PushElement("tspan");
            PutRaw("<tspan x='");
            PutInt(x);
            PutRaw("' y='");
            PutInt(lineY);
            PutRaw("'>");
            PutLineFeed();
            // Without a further LF, lf is npos and substr takes the rest. Empty text still gives
            // one empty tspan, and a final LF gives an empty last one.
            PutEscaped(utf8Text.substr(0, lf));
            EndElement();
            if (lf == std::string_view::npos)
                break;
            utf8Text.remove_prefix(lf + 1);
        }
    } else {
        PutEscaped(utf8Text);
    }
    EndElement();
    return IsOpen();
}
