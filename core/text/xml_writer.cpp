#include "core/text/xml_writer.h"

#include <charconv>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/text.h"
#include "core/io/disk_file.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

// Layout units to view-box units, truncated toward zero. Values beyond the
// 32-bit range are clamped instead of being undefined.
int32_t ScaleToInt(double value, double scale)
{
    double scaled = value * scale;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

std::string FormatFixed(double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return buffer;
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

// [SECTION] Plain XML

bool CXmlWriter::CreateFile(std::u16string_view path)
{
    Close();
    m_elements.clear();
    auto file = std::make_unique<CDiskFile>();
    // Binary: the writer stores each LF as CR LF itself, a block at a time.
    if (file->Create(path, CDiskFile::kModeBinary) != S_OK)
        return false;
    m_file = std::move(file);
    m_writeFailed = false;
    Write(kDeclaration);
    return true;
}

bool CXmlWriter::Open(std::u16string_view path)
{
    return CreateFile(path);
}

bool CXmlWriter::Close()
{
    if (!m_file)
        return false;
    Flush();
    bool ok = m_file->Close() == S_OK && !m_writeFailed;
    m_file.reset();
    return ok;
}

void CXmlWriter::Write(const std::string& text)
{
    if (!m_file || text.empty())
        return;
    // Gathered into blocks: one file write per block, not per line.
    m_pending += text;
    if (m_pending.size() >= kPendingBlock)
        Flush();
}

void CXmlWriter::Flush()
{
    if (!m_file || m_pending.empty())
        return;
    // Each LF is stored as CR LF, as a text-mode file stores it.
    m_block.clear();
    m_block.reserve(m_pending.size() + m_pending.size() / 16);
    std::size_t start = 0;
    for (std::size_t lf = m_pending.find('\n'); lf != std::string::npos; lf = m_pending.find('\n', start)) {
        m_block.append(m_pending, start, lf - start);
        m_block += "\r\n";
        start = lf + 1;
    }
    m_block.append(m_pending, start, std::string::npos);
    if (m_file->WriteBytes(m_block.data(), m_block.size()) != m_block.size())
        m_writeFailed = true;
    m_pending.clear();
}

void CXmlWriter::AppendIndent(std::string& line) const
{
    line.append(m_elements.size(), '\t');
}

void CXmlWriter::Indent()
{
    std::string line;
    AppendIndent(line);
    Write(line);
}

void CXmlWriter::BeginElement(const char* name, const char* attributes, bool noLineFeed)
{
    std::string line;
    AppendIndent(line);
    m_elements.emplace_back(OrEmpty(name));
    line += '<';
    line += m_elements.back();
    if (attributes) {
        line += ' ';
        line += attributes;
    }
    line += '>';
    if (!noLineFeed)
        line += '\n';
    Write(line);
}

void CXmlWriter::EndElement()
{
    if (m_elements.empty())
        return;
    std::string name = std::move(m_elements.back());
    m_elements.pop_back();
    std::string line;
    AppendIndent(line);
    line += "</";
    line += name;
    line += ">\n";
    Write(line);
}

void CXmlWriter::WriteTextElement(const char* name, const std::string& utf8Text)
{
    std::string line;
    AppendIndent(line);
    line += '<';
    line += OrEmpty(name);
    line += '>';
    line += utf8Text;
    line += "</";
    line += OrEmpty(name);
    line += ">\n";
    Write(line);
}

void CXmlWriter::WriteIntElement(const char* name, int32_t value)
{
    WriteTextElement(name, std::to_string(value));
}

void CXmlWriter::WriteUIntElement(const char* name, uint32_t value)
{
    WriteTextElement(name, std::to_string(value));
}

void CXmlWriter::WriteStringElement(const char* name, std::string_view utf8Text)
{
    std::string escaped;
    XmlEscape(escaped, std::string(utf8Text));
    WriteTextElement(name, escaped);
}

void CXmlWriter::WriteStringElement(const char* name, std::u16string_view text)
{
    std::string utf8;
    WStringToUtf8(utf8, std::u16string(text));
    WriteStringElement(name, utf8);
}

void CXmlWriter::WriteText(std::string_view utf8Text)
{
    if (utf8Text.empty())
        return;
    std::string escaped;
    XmlEscape(escaped, std::string(utf8Text));
    Write(escaped);
}

void CXmlWriter::WriteText(std::u16string_view text)
{
    std::string utf8;
    WStringToUtf8(utf8, std::u16string(text));
    WriteText(utf8);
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
    if (!(widthMm > 0.0f) || !(heightMm > 0.0f) || viewBox.left >= viewBox.right || viewBox.top >= viewBox.bottom ||
        !(zoom > 0.0f)) {
        return false;
    }
    SetSvgDefaults();
    if (!CreateFile(path))
        return false;
    // View-box units per millimetre.
    xScale = (static_cast<double>(viewBox.right) - viewBox.left) / widthMm;
    yScale = (static_cast<double>(viewBox.bottom) - viewBox.top) / heightMm;
    std::string attributes = "width='" + FormatFixed(widthMm * zoom) + "mm' height ='" + FormatFixed(heightMm * zoom) +
                             "mm' viewBox = '" + std::to_string(viewBox.left) + " " + std::to_string(viewBox.top) +
                             " " + std::to_string(viewBox.right) + " " + std::to_string(viewBox.bottom) +
                             "' xmlns = '" + kSvgNamespace + "' version = '1.1'";
    BeginElement("svg", attributes.c_str());
    return true;
}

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

bool CXmlWriter::SvgLine(double x1, double y1, double x2, double y2, int32_t strokeWidth, const char* stroke)
{
    return SvgLineInt(ScaleToInt(x1, xScale), ScaleToInt(y1, yScale), ScaleToInt(x2, xScale), ScaleToInt(y2, yScale),
                      strokeWidth, stroke);
}

bool CXmlWriter::SvgRect(double x, double y, double width, double height, int32_t strokeWidth, const char* stroke,
                         const char* fill)
{
    return SvgRectInt(ScaleToInt(x, xScale), ScaleToInt(y, yScale), ScaleToInt(width, xScale),
                      ScaleToInt(height, yScale), strokeWidth, stroke, fill);
}

bool CXmlWriter::SvgPath(const std::vector<SvgPathPoint>& points, int32_t strokeWidth, const char* stroke,
                         const char* fill)
{
    std::vector<SvgPathCommand> commands;
    commands.reserve(points.size());
    for (const SvgPathPoint& p : points)
        commands.push_back({p.command, ScaleToInt(p.x, xScale), ScaleToInt(p.y, yScale)});
    return SvgPathInt(commands, strokeWidth, stroke, fill);
}

bool CXmlWriter::SvgText(std::u16string_view text, double x, double y, float rotation, bool perLine)
{
    return SvgTextInt(text, ScaleToInt(x, xScale), ScaleToInt(y, yScale), rotation, perLine);
}

bool CXmlWriter::SvgLineInt(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t strokeWidth, const char* stroke)
{
    std::string line = "<line x1='" + std::to_string(x1) + "' y1='" + std::to_string(y1) + "' x2='" +
                       std::to_string(x2) + "' y2='" + std::to_string(y2) + "' stroke-width='" +
                       std::to_string(strokeWidth);
    if (stroke)
        line += std::string("' stroke='") + stroke;
    line += "'/>\n";
    Write(line);
    return IsOpen();
}

bool CXmlWriter::SvgRectInt(int32_t x, int32_t y, int32_t width, int32_t height, int32_t strokeWidth,
                            const char* stroke, const char* fill)
{
    std::string line = "<rect x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' width='" +
                       std::to_string(width) + "' height='" + std::to_string(height) + "' stroke-width='" +
                       std::to_string(strokeWidth);
    if (stroke)
        line += std::string("' stroke='") + stroke;
    if (fill)
        line += std::string("' fill='") + fill;
    line += "'/>\n";
    Write(line);
    return IsOpen();
}

namespace {
void AppendInt(std::string& text, int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}
} // namespace

bool CXmlWriter::SvgPathInt(const std::vector<SvgPathCommand>& commands, int32_t strokeWidth, const char* stroke,
                            const char* fill)
{
    std::string text;
    text.reserve(64 + commands.size() * 24);
    text += "<path fill='";
    text += OrEmpty(fill);
    text += "' stroke='";
    text += OrEmpty(stroke);
    text += "' stroke-width='";
    AppendInt(text, strokeWidth);
    text += "' \nd='";
    for (const SvgPathCommand& c : commands) {
        switch (c.command) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
            text += c.command;
            text += ' ';
            AppendInt(text, c.x);
            text += ',';
            AppendInt(text, c.y);
            text += '\n';
            break;
        case 'H':
        case 'h':
            text += c.command;
            text += ' ';
            AppendInt(text, c.x);
            text += '\n';
            break;
        case 'V':
        case 'v':
            text += c.command;
            text += ' ';
            AppendInt(text, c.y);
            text += '\n';
            break;
        case 'Z':
        case 'z':
            text += c.command;
            text += '\n';
            break;
        default:
            break; // curves are not drawn by the layout: skipped
        }
    }
    text += "'/>\n";
    Write(text);
    return IsOpen();
}

bool CXmlWriter::SvgTextInt(std::u16string_view text, int32_t x, int32_t y, float rotation, bool perLine)
{
    std::string attributes = "x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' rotate='" +
                             FormatFixed(rotation);
    if (fontSize > 0)
        attributes += "' font-size='" + std::to_string(fontSize);
    if (!font.empty())
        attributes += "' font-family='" + font;
    if (!colour.empty())
        attributes += "' fill='" + colour;
    attributes += "'";
    BeginElement("text", attributes.c_str());
    if (perLine) {
        std::string utf8;
        WStringToUtf8(utf8, std::u16string(text));
        std::vector<std::string> lines;
        SplitString(lines, "\n", utf8);
        for (size_t i = 0; i < lines.size(); ++i) {
            int64_t lineY = static_cast<int64_t>(y) + 2 * static_cast<int64_t>(fontSize) * static_cast<int64_t>(i);
            std::string position = "x='" + std::to_string(x) + "' y='" + std::to_string(lineY) + "'";
            BeginElement("tspan", position.c_str());
            WriteText(lines[i]);
            EndElement();
        }
    } else {
        WriteText(text);
    }
    EndElement();
    return IsOpen();
}
