#pragma once
// Writes XML text files line by line: a stack of the open elements' names,
// one tab of indentation per open element, escaped character data. The same
// writer draws SVG: a document with a physical size and a view box, lines,
// rectangles, paths and texts, each group of objects inside a "g" element.
//
// Everything is written as UTF-8 without a byte-order mark, every line feed
// stored as CR LF.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDiskFile;

struct SvgViewBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// One SVG path command after scaling.
struct SvgPathCommand {
    char command = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// One SVG path command in layout units.
struct SvgPathPoint {
    char command = 0;
    double x = 0.0;
    double y = 0.0;
};

class CXmlWriter {
public:
    CXmlWriter();
    ~CXmlWriter();
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    // [SECTION] Plain XML
    // Creates (truncates) the file and writes the XML declaration.
    bool Open(std::u16string_view path);
    // Indentation, "<name attributes>" (attributes written as given) or
    // "<name>", then a line feed unless noLineFeed.
    void BeginElement(const char* name, const char* attributes = nullptr, bool noLineFeed = false);
    // Ends the innermost open element; nothing when none is open.
    void EndElement();
    void WriteIntElement(const char* name, int32_t value);
    void WriteUIntElement(const char* name, uint32_t value);
    // The text is escaped.
    void WriteStringElement(const char* name, std::string_view utf8Text);
    void WriteStringElement(const char* name, std::u16string_view text);
    // Escaped text without indentation or line feed; nothing for an empty text.
    void WriteText(std::string_view utf8Text);
    void WriteText(std::u16string_view text);
    void Indent();
    // Closes the file; elements still open are not ended. False when the file
    // could not be written completely.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    size_t GetDepth() const { return m_depth; }

    // [SECTION] SVG
    void SetSvgDefaults();
    // Refuses (false, no file) a non-positive width, height or zoom or an
    // empty view box.
    bool OpenSvg(std::u16string_view path, float widthMm, float heightMm, const SvgViewBox& viewBox, float zoom);
    // Ends the innermost open element (the root), then closes the file.
    bool CloseSvg();
    void BeginGroup();
    void EndGroup();

    // Coordinates in layout units, scaled and truncated toward zero.
    bool SvgLine(double x1, double y1, double x2, double y2, int32_t strokeWidth, const char* stroke);
    bool SvgRect(double x, double y, double width, double height, int32_t strokeWidth, const char* stroke,
                 const char* fill);
    bool SvgPath(const std::vector<SvgPathPoint>& points, int32_t strokeWidth, const char* stroke, const char* fill);
    bool SvgText(std::u16string_view text, double x, double y, float rotation, bool perLine);
    bool SvgText(std::string_view utf8Text, double x, double y, float rotation, bool perLine);
    // A path written a command at a time, in layout units: the same text as
    // SvgPath without a list of the points.
    void BeginSvgPath(int32_t strokeWidth, const char* stroke, const char* fill);
    void SvgPathTo(char command, double x, double y);
    bool EndSvgPath();

    bool SvgLineInt(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t strokeWidth, const char* stroke);
    bool SvgRectInt(int32_t x, int32_t y, int32_t width, int32_t height, int32_t strokeWidth, const char* stroke,
                    const char* fill);
    bool SvgPathInt(const std::vector<SvgPathCommand>& commands, int32_t strokeWidth, const char* stroke,
                    const char* fill);
    bool SvgTextInt(std::u16string_view text, int32_t x, int32_t y, float rotation, bool perLine);

    // SVG settings, set directly by the user of the writer.
    double xScale = 0.1;
    double yScale = 0.1;
    int32_t fontSize = 50;
    std::string font = "Verdana";
    std::string colour = "black";

private:
    bool CreateFile(std::u16string_view path);
    // The output is gathered in m_out as it is stored (each LF as CR LF) and
    // written a block at a time; nothing is kept while no file is open.
    void Put(std::string_view text);
    void PutRaw(std::string_view text) { m_out.append(text); }
    void PutLineFeed() { m_out.append("\r\n", 2); }
    void PutInt(int64_t value);
    void PutFixed(double value);
    void PutEscaped(std::string_view utf8Text);
    void PutIndent() { m_out.append(m_depth, '\t'); }
    void PutPathCommand(char command, int32_t x, int32_t y);
    void PushElement(const char* name);
    void EndPart();
    void Flush();
    void WriteTextElement(const char* name, std::string_view text, bool escape);
    bool SvgTextUtf8(std::string_view utf8Text, int32_t x, int32_t y, float rotation, bool perLine);

    // The open elements' names: the first m_depth entries (kept for reuse).
    std::vector<std::string> m_elements;
    std::size_t m_depth = 0;
    std::unique_ptr<CDiskFile> m_file;
    bool m_writeFailed = false;
    static constexpr std::size_t kBlock = 256 * 1024;
    std::string m_out;
    std::string m_utf8;
};
