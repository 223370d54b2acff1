/*
 * Writes small XML and SVG files through CXmlWriter and mostly compares them byte for byte, so
 * tabs, line ends, escapes and attribute spacing are all part of what is checked. A test opens a
 * writer on its own file, writes elements or shapes, then closes the writer or lets it go out of
 * scope before reading the bytes back. One test feeds the written text to CXmlReader instead, to
 * show that the escapes survive a round trip. The SVG tests also cover scaling to whole-number
 * coordinates, refused sizes and clamping.
 */
#include "core/text/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/xml_reader.h"
#include "platform/encoding/utf.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;

// Opening a file writes this line at once, so it heads the expected bytes even where no element
// follows. It ends in CR LF, like the writer's other line ends.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

TEST(XmlWriter, PlainDocumentBytes)
{
    auto path = TestFile("plain.xml");
    {
        CXmlWriter writer;
        ASSERT_TRUE(writer.Open(ToU16(path)));
        writer.BeginElement("root");
        writer.WriteIntElement("n", -5);
        // The largest 32-bit unsigned value: formatted as a signed number it would come out as -1.
        writer.WriteUIntElement("u", 4294967295u);
        writer.WriteStringElement("s", std::string_view("a & b's"));
        // UTF-16 input is written as UTF-8. The emoji is a surrogate pair here and must become the
        // one four-byte sequence F0 9F 98 80, not two three-byte ones.
        writer.WriteStringElement("w", std::u16string_view(u"<日本語> \"😀\""));
        writer.EndElement();
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(ReadFileBytes(path),
              kDecl + "<root>\r\n"
                      "\t<n>-5</n>\r\n"
                      "\t<u>4294967295</u>\r\n"
                      "\t<s>a &amp; b&apos;s</s>\r\n"
                      "\t<w>&lt;\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E&gt; &quot;\xF0\x9F\x98\x80&quot;</w>\r\n"
                      "</root>\r\n");
}

TEST(XmlWriter, NestingAttributesAndOneLineElements)
{
    auto path = TestFile("nested.xml");
    CXmlWriter writer;
    ASSERT_TRUE(writer.Open(ToU16(path)));
    // The attribute string goes into the tag as it stands, so its mixed quotes are kept and
    // nothing in it is escaped.
    writer.BeginElement("a", "x='1' y=\"2\"");
    writer.BeginElement("b");
    // With true as the third argument no line break follows the start tag. The end tag still gets
    // the tabs of its depth, which is why two tabs stand between the text and </c>.
    writer.BeginElement("c", nullptr, true);
    writer.WriteText(std::string_view("t<"));
    writer.WriteText(std::string_view(""));
    writer.EndElement();
    // Writes one tab for each open element: a and b are open, so two. Text adds no line break, so
    // the tab of </b> follows the x directly.
    writer.Indent();
    writer.WriteText(std::u16string_view(u"x"));
    writer.EndElement();
    writer.EndElement();
    writer.EndElement(); // nothing open: writes nothing
    EXPECT_EQ(writer.GetDepth(), 0u);
    writer.Close();
    EXPECT_EQ(ReadFileBytes(path), kDecl + "<a x='1' y=\"2\">\r\n"
                                           "\t<b>\r\n"
                                           "\t\t<c>t&lt;\t\t</c>\r\n"
                                           "\t\tx\t</b>\r\n"
                                           "</a>\r\n");
}

TEST(XmlWriter, CloseLeavesOpenElementsAndLaterWritesDoNothing)
{
    auto path = TestFile("open.xml");
    CXmlWriter writer;
    ASSERT_TRUE(writer.Open(ToU16(path)));
    writer.BeginElement("root");
    // Closing adds no end tag for root; the file stops after its start tag.
    writer.Close();
    writer.WriteIntElement("late", 1);
    EXPECT_FALSE(writer.SvgLineInt(0, 0, 1, 1, 1, nullptr));
    EXPECT_EQ(ReadFileBytes(path), kDecl + "<root>\r\n");

    CXmlWriter failing;
    EXPECT_FALSE(failing.Open(ToU16(TestFile("no-such-folder") / "x.xml")));
    failing.BeginElement("x");
    // With no file open, BeginElement is harmless and Close reports false.
    EXPECT_FALSE(failing.Close());
}

TEST(XmlWriter, WrittenDocumentReadsBack)
{
    auto path = TestFile("roundtrip.xml");
    {
        CXmlWriter writer;
        ASSERT_TRUE(writer.Open(ToU16(path)));
        writer.BeginElement("KZRQJ_Language");
        writer.WriteStringElement("local", std::u16string_view(u"日本語"));
        writer.WriteIntElement("count", 1);
        writer.BeginElement("dic");
        writer.WriteStringElement("src", std::u16string_view(u"<&'\">"));
        writer.EndElement();
        writer.EndElement();
    }
    // The writer was never closed by hand: its destructor, run at the end of the block above, has
    // to finish the file before this read.
    std::string bytes = ReadFileBytes(path);
    std::u16string text = platform::Utf8ToUtf16(bytes);
    CXmlReader reader;
    ASSERT_EQ(reader.Parse(text), S_OK);
    EXPECT_EQ(reader.GetStop(), XmlStop::None);
    // Rewind stands on the root and Down enters its first child, local. Next then steps to count
    // and to dic, and the second Down reaches src.
    ASSERT_NE(reader.Rewind(), nullptr);
    ASSERT_TRUE(reader.Down());
    EXPECT_EQ(reader.GetText(), u"日本語");
    reader.Next();
    EXPECT_EQ(reader.GetInt(), 1);
    reader.Next();
    ASSERT_TRUE(reader.Down());
    EXPECT_EQ(reader.GetText(), u"<&'\">");
}

TEST(SvgWriter, DocumentAndElementStrings)
{
    auto path = TestFile("layout.svg");
    CXmlWriter writer;
    SvgViewBox box{0, 0, 8000, 6000};
    // The zoom changes only the printed size: 800 * 0.5 = 400 mm. The scale is box units per input
    // unit, 8000 / 800 = 10, whatever the zoom.
    ASSERT_TRUE(writer.OpenSvg(ToU16(path), 800.0f, 600.0f, box, 0.5f));
    EXPECT_DOUBLE_EQ(writer.xScale, 10.0);
    EXPECT_DOUBLE_EQ(writer.yScale, 10.0);
    writer.SvgRect(0, 0, 800, 600, 2, "blue", "none");
    writer.BeginGroup();
    // Scaled values are cut, not rounded: 1.26 * 10 = 12.6 gives 12 and 3.99 * 10 = 39.9 gives 39.
    writer.SvgLine(1.26, 2.0, 3.99, -1.5, 3, "red");
    writer.SvgLine(0, 0, 1, 1, 1, nullptr);
    writer.SvgRect(1.0, 2.0, 3.0, 4.0, 1, nullptr, nullptr);
    // The Q entry leaves no trace in the output, h takes only the x value, v only the y value, and
    // Z neither.
    writer.SvgPath({{'M', 1.0, 2.0}, {'L', 3.0, 4.5}, {'Q', 5, 5}, {'h', 2, 0}, {'v', 0, -2}, {'Z', 0, 0}}, 2, "black",
                   "none");
    writer.EndGroup();
    writer.BeginGroup();
    writer.fontSize = 70;
    writer.colour = "red";
    // With true, each line of the text becomes a tspan. The second stands 140 lower, twice the
    // font size of 70: 200 + 140 = 340.
    writer.SvgText(u"一行目\n2 & 3", 10.0, 20.0, 90.0f, true);
    // An empty font, a size of 0 and an empty colour each leave their attribute out.
    writer.font.clear();
    writer.fontSize = 0;
    writer.colour.clear();
    writer.SvgText(u"x", 0.0, 0.0, 0.0f, false);
    writer.EndGroup();
    EXPECT_TRUE(writer.CloseSvg());
    EXPECT_EQ(ReadFileBytes(path),
              kDecl + "<svg width='400.000000mm' height ='300.000000mm' viewBox = '0 0 8000 6000' "
                      "xmlns = 'http://www.w3.org/2000/svg' version = '1.1'>\r\n"
                      "<rect x='0' y='0' width='8000' height='6000' stroke-width='2' stroke='blue' "
                      "fill='none'/>\r\n"
                      "\t<g>\r\n"
                      "<line x1='12' y1='20' x2='39' y2='-15' stroke-width='3' stroke='red'/>\r\n"
                      "<line x1='0' y1='0' x2='10' y2='10' stroke-width='1'/>\r\n"
                      "<rect x='10' y='20' width='30' height='40' stroke-width='1'/>\r\n"
                      "<path fill='none' stroke='black' stroke-width='2' \r\nd='M 10,20\r\nL 30,45\r\n"
                      "h 20\r\nv -20\r\nZ\r\n'/>\r\n"
                      "\t</g>\r\n"
                      "\t<g>\r\n"
                      "\t\t<text x='100' y='200' rotate='90.000000' font-size='70' font-family='Verdana' "
                      "fill='red'>\r\n"
                      "\t\t\t<tspan x='100' y='200'>\r\n"
                      "\xE4\xB8\x80\xE8\xA1\x8C\xE7\x9B\xAE\t\t\t</tspan>\r\n"
                      "\t\t\t<tspan x='100' y='340'>\r\n"
                      "2 &amp; 3\t\t\t</tspan>\r\n"
                      "\t\t</text>\r\n"
                      "\t\t<text x='0' y='0' rotate='0.000000'>\r\n"
                      "x\t\t</text>\r\n"
                      "\t</g>\r\n"
                      "</svg>\r\n");
}

TEST(SvgWriter, RefusesBadSizesWithoutCreatingAFile)
{
    // In turn: zoom zero and negative, width zero, height negative, a box whose right edge equals
    // its left, and a box whose bottom lies above its top.
    struct Case {
        float width, height, zoom;
        SvgViewBox box;
    } cases[] = {
        {100, 100, 0, {0, 0, 1000, 1000}}, {100, 100, -1, {0, 0, 1000, 1000}}, {0, 100, 1, {0, 0, 1000, 1000}},
        {100, -5, 1, {0, 0, 1000, 1000}},  {100, 100, 1, {10, 0, 10, 1000}},   {100, 100, 1, {0, 50, 1000, 40}},
    };
    for (const Case& c : cases) {
        auto path = TestFile("refused.svg");
        CXmlWriter writer;
        EXPECT_FALSE(writer.OpenSvg(ToU16(path), c.width, c.height, c.box, c.zoom));
        // The sizes must be checked before the file is opened, or a refused call would leave an
        // empty file behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(SvgWriter, HugeCoordinatesAreClamped)
{
    auto path = TestFile("huge.svg");
    CXmlWriter writer;
    ASSERT_TRUE(writer.Open(ToU16(path)));
    writer.xScale = 1e6;
    // 1e300 * 1e6 is still a finite double but far outside int, and converting it unchecked is
    // undefined in C++. The clamp has to come before the conversion.
    writer.SvgLine(1e300, -1e300, 0, 0, 1, nullptr);
    writer.Close();
    EXPECT_EQ(ReadFileBytes(path),
              kDecl + "<line x1='2147483647' y1='-2147483648' x2='0' y2='0' stroke-width='1'/>\r\n");
}

} // namespace
