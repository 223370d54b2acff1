/*
 * Checks the XML reader from outside: text goes in through Parse as UTF-16 or through ParseUtf8 as
 * bytes, and the resulting tree is read back. Two ways of reading it are used, the reader's own
 * cursor (Rewind, Down, Next and the getters for the current element) and the plain links between
 * nodes. The HRESULT only says whether the declaration was accepted, while GetStop tells how far
 * the content could be read, so the tests check the two separately. Later tests cover memory:
 * nodes that own their strings, blocks passed from one reader to the next, several threads, and
 * limits on depth and length.
 */
#include "core/text/xml_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/encoding/utf.h"

namespace {

// The reader refuses text that does not declare UTF-8 near its start, so tests that are about the
// content put this in front. It is 38 units long without the newline, which keeps the encoding
// name inside the part that is looked at.
const std::u16string kDecl = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Parses decl + body and returns the reader's result.
HRESULT ParseBody(CXmlReader& reader, const std::u16string& body)
{
    // The joined text dies when this function returns, while the callers go on reading names and
    // values from the reader. Each test that uses this helper therefore also depends on the nodes
    // not pointing into the parsed text.
    std::u16string text = kDecl + body;
    return reader.Parse(text);
}

TEST(XmlReader, RootWithTwoChildrenWalksWithCursor)
{
    CXmlReader reader;
    ASSERT_EQ(ParseBody(reader, u"<root>\r\n\t<a>1</a>\r\n\t<b>2</b>\r\n</root>\r\n"), S_OK);
    EXPECT_EQ(reader.GetStop(), XmlStop::None);
    XmlNode* root = reader.Rewind();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(reader.IsName(u"root"));
    EXPECT_FALSE(reader.IsName(u"roo"));
    ASSERT_TRUE(reader.Down());
    EXPECT_TRUE(reader.IsName(u"a"));
    EXPECT_EQ(reader.GetInt(), 1);
    XmlNode* b = reader.Next();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(reader.IsName(u"b"));
    EXPECT_EQ(reader.GetText(), u"2");
    // Running out of siblings does two things: Next returns null and the cursor moves up to the
    // parent. A caller can then call Next again to go on after the parent, without a separate call
    // for going up.
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.Current(), root);
    // At the top level there is no further element.
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.Current(), nullptr);
    // With no current element the getters still answer, with false and an empty string, so a
    // caller need not test Current first.
    EXPECT_FALSE(reader.IsName(u"root"));
    EXPECT_EQ(reader.GetText(), u"");
}

TEST(XmlReader, DeclarationDecidesAcceptance)
{
    struct Case {
        std::u16string text;
        HRESULT expected;
    } cases[] = {
        {u"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>x</a>", S_OK},
        {u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>", S_OK},
        {u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>x</a>", E_FAIL},
        {u"<a>x</a>", E_FAIL},
        {u"", E_FAIL},
        // UTF-8 named beyond the first 47 units does not count.
        {u"<?xml version=\"1.0\"                              encoding=\"UTF-8\"?><a/>", E_FAIL},
        // No "?>" at all.
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\" <a>x</a>", E_FAIL},
    };
    // A new reader for each case, because a reader keeps the nodes of earlier documents and a
    // refused text could then not be told by an empty tree.
    for (const Case& c : cases) {
        CXmlReader reader;
        // Building the message cuts each UTF-16 unit to one byte. That is enough to recognise the
        // ASCII cases in a failure; other characters come out garbled.
        EXPECT_EQ(reader.Parse(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
        if (c.expected == S_OK) {
            ASSERT_NE(reader.Rewind(), nullptr);
            EXPECT_EQ(reader.GetText(), u"x");
        } else {
            EXPECT_EQ(reader.GetFirstNode(), nullptr);
        }
    }
}

TEST(XmlReader, ElementTextEntitiesAndWhiteSpace)
{
    // Only the five predefined entities are decoded; a numeric reference, an unknown name or a
    // lone ampersand stays as written. Tabs and line breaks are removed and not replaced, so
    // "two\r\nwords" becomes "twowords", but spaces are kept, even doubled or trailing ones. CDATA
    // joins the text around it without a separator.
    struct Case {
        std::u16string body;
        std::u16string text;
    } cases[] = {
        {u"<t>&lt;b&gt; &amp; &quot;q&quot; &apos;s&apos;</t>", u"<b> & \"q\" 's'"},
        {u"<t>&nbsp;&#65;&unknown</t>", u"&nbsp;&#65;&unknown"},
        {u"<t>two\r\nwords</t>", u"twowords"},
        {u"<t>\ttab and  spaces </t>", u"tab and  spaces "},
        {u"<t>a<![CDATA[<x> & y]]>b</t>", u"a<x> & yb"},
        {u"<t>日本語テキスト</t>", u"日本語テキスト"},
        {u"<t></t>", u""},
    };
    for (const Case& c : cases) {
        CXmlReader reader;
        ASSERT_EQ(ParseBody(reader, c.body), S_OK);
        ASSERT_NE(reader.Rewind(), nullptr);
        EXPECT_EQ(reader.GetText(), c.text);
    }
}

TEST(XmlReader, IndentedElementKeepsOnlyTextBeforeFirstChild)
{
    CXmlReader reader;
    ASSERT_EQ(ParseBody(reader, u"<r>head\n\t<c>x</c>tail\n\t<d/>more</r>"), S_OK);
    XmlNode* r = reader.Rewind();
    ASSERT_NE(r, nullptr);
    // The line break and tab before the first child are dropped as well, leaving exactly "head".
    // Text that follows a child, here "tail" and "more", does not get added to the parent's text.
    EXPECT_EQ(r->text, u"head");
    ASSERT_NE(r->firstChild, nullptr);
    EXPECT_EQ(r->firstChild->name, u"c");
    ASSERT_NE(r->firstChild->next, nullptr);
    EXPECT_EQ(r->firstChild->next->name, u"d");
    EXPECT_EQ(r->firstChild->next->parent, r);
    EXPECT_EQ(r->firstChild->next->prev, r->firstChild);
}

TEST(XmlReader, AttributesKeepQuotesAndConvert)
{
    CXmlReader reader;
    ASSERT_EQ(ParseBody(reader, u"<e id='12' neg=-3 f=\"1.5\" title=\"a b > c\" bare=7 nq=abc\n"
                                u"  spaced = \"x\" flag>t</e>"),
              S_OK);
    ASSERT_NE(reader.Rewind(), nullptr);
    const XmlAttribute* id = reader.FindAttribute(u"id");
    ASSERT_NE(id, nullptr);
    // The value includes the quotes as they were written, so code comparing values must expect
    // them. The number conversions look past them: '12' with its quotes still gives 12.
    EXPECT_EQ(id->value, u"'12'");
    EXPECT_EQ(id->GetInt(), 12);
    ASSERT_NE(reader.FindAttribute(u"neg"), nullptr);
    EXPECT_EQ(reader.FindAttribute(u"neg")->value, u"-3");
    // Without quotes a leading minus is not converted: -3 keeps its text but reads as 0, while the
    // bare 7 further down reads as 7.
    EXPECT_EQ(reader.FindAttribute(u"neg")->GetInt(), 0);
    EXPECT_FLOAT_EQ(reader.FindAttribute(u"f")->GetFloat(), 1.5f);
    // A quoted value runs to its closing quote, spaces and ">" included.
    ASSERT_NE(reader.FindAttribute(u"title"), nullptr);
    EXPECT_EQ(reader.FindAttribute(u"title")->value, u"\"a b > c\"");
    EXPECT_EQ(reader.FindAttribute(u"bare")->GetInt(), 7);
    EXPECT_EQ(reader.FindAttribute(u"nq")->GetInt(), 0);
    EXPECT_EQ(reader.FindAttribute(u"spaced")->value, u"\"x\"");
    // An attribute without a value is dropped.
    EXPECT_EQ(reader.FindAttribute(u"flag"), nullptr);
    EXPECT_EQ(reader.FindAttribute(u"missing"), nullptr);
    EXPECT_EQ(reader.GetText(), u"t");
}

TEST(XmlReader, EmptyElementTagsAreClosed)
{
    CXmlReader reader;
    ASSERT_EQ(ParseBody(reader, u"<r><a/><b x=\"1\" /><c>z</c></r>"), S_OK);
    ASSERT_NE(reader.Rewind(), nullptr);
    ASSERT_TRUE(reader.Down());
    EXPECT_TRUE(reader.IsName(u"a"));
    // A failed Down leaves the cursor where it was. The Next that follows depends on this, as it
    // has to start from a to reach b.
    EXPECT_FALSE(reader.Down());
    ASSERT_NE(reader.Next(), nullptr);
    EXPECT_TRUE(reader.IsName(u"b"));
    EXPECT_EQ(reader.FindAttribute(u"x")->GetInt(), 1);
    ASSERT_NE(reader.Next(), nullptr);
    EXPECT_TRUE(reader.IsName(u"c"));
    EXPECT_EQ(reader.GetText(), u"z");
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(reader.IsName(u"r"));
    EXPECT_EQ(reader.GetStop(), XmlStop::None);
}

TEST(XmlReader, CommentsInstructionsAndDoctypeAreSkipped)
{
    CXmlReader reader;
    // The DOCTYPE holds a ">" inside a declaration and another inside a comment, so skipping to
    // the first ">" would leave the rest of the subset to be read as content. The empty comment
    // between a and b must not separate them as siblings either.
    ASSERT_EQ(ParseBody(reader, u"<!DOCTYPE r [<!ELEMENT r ANY> <!-- > -->]>\n"
                                u"<?style sheet?>\n"
                                u"<r><!-- <x>not an element</x> --><a>1</a><!----><b>2</b></r>"
                                u"<!-- after -->"),
              S_OK);
    XmlNode* r = reader.Rewind();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, u"r");
    ASSERT_NE(r->firstChild, nullptr);
    EXPECT_EQ(r->firstChild->name, u"a");
    EXPECT_EQ(r->firstChild->next->name, u"b");
    EXPECT_EQ(r->firstChild->next->next, nullptr);
    EXPECT_EQ(r->next, nullptr);
    EXPECT_EQ(reader.GetStop(), XmlStop::None);
}

// Quotes and brackets inside the internal subset's comments and processing
// instructions must not hide the rest of the document.
TEST(XmlReader, DoctypeSubsetCommentsAndInstructionsMayHoldQuotes)
{
    const std::u16string subsets[] = {
        u"<!DOCTYPE a [<!-- don't -->]>",
        u"<!DOCTYPE a [<!-- say \"hi -->]>",
        u"<!DOCTYPE a [<?pi it's ?>]>",
        u"<!DOCTYPE a [<!-- ] > [ ' -->]>",
        u"<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"it's\"> <!-- don't --> <?p \" ?>]>",
    };
    for (const std::u16string& subset : subsets) {
        CXmlReader reader;
        ASSERT_EQ(ParseBody(reader, subset + u"<a><b/></a>"), S_OK);
        XmlNode* a = reader.Rewind();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->name, u"a");
        ASSERT_NE(a->firstChild, nullptr);
        EXPECT_EQ(a->firstChild->name, u"b");
        EXPECT_EQ(reader.GetStop(), XmlStop::None);
    }
    // A comment in the subset that never ends is a cut document.
    CXmlReader reader;
    // The open comment swallows everything up to the end of the text, the closing "]>" and the
    // element included, so no node is made. The result of the call is not checked here; the stop
    // reason is what counts.
    ParseBody(reader, u"<!DOCTYPE a [<!-- don't ]><a/>");
    EXPECT_EQ(reader.Rewind(), nullptr);
    EXPECT_EQ(reader.GetStop(), XmlStop::Truncated);
}

TEST(XmlReader, SeveralTopLevelElementsAndRepeatedParse)
{
    CXmlReader reader;
    ASSERT_EQ(ParseBody(reader, u"<a>1</a><b>2</b>"), S_OK);
    // A second Parse adds its elements after those of the first, and Next crosses from one
    // document to the other. The loop below builds a decimal number from the texts to check order
    // and count at once: 1, then 12, then 123. Only Clear empties the reader.
    ASSERT_EQ(ParseBody(reader, u"<c>3</c>"), S_OK);
    int values = 0;
    for (XmlNode* n = reader.Rewind(); n; n = reader.Next())
        values = values * 10 + reader.GetInt();
    EXPECT_EQ(values, 123);
    reader.Clear();
    EXPECT_EQ(reader.Rewind(), nullptr);
    EXPECT_FALSE(reader.Down());
    EXPECT_EQ(reader.Next(), nullptr);
}

// Names, texts and values belong to the reader: the caller's text may go as
// soon as Parse returns, and a second Parse leaves the first one's nodes alone.
TEST(XmlReader, NodesOutliveTheParsedText)
{
    CXmlReader reader;
    {
        auto text = std::make_unique<std::u16string>(kDecl + u"<r a=\"x\ty\">one&amp;<![CDATA[two]]>\n<c/></r>");
        ASSERT_EQ(reader.Parse(*text), S_OK);
        // Overwriting before the release makes a leftover pointer visible. Freed memory often
        // still holds its old content, so a node that referred to the text might pass by luck; now
        // it would show "#" instead. The length is unchanged, so the same buffer is written.
        text->assign(text->size(), u'#');
    }
    {
        std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s b='日本'>語</s>";
        ASSERT_EQ(reader.ParseUtf8(bytes), S_OK);
        bytes.assign(bytes.size(), '#');
    }
    XmlNode* r = reader.Rewind();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, u"r");
    EXPECT_EQ(r->text, u"one&two");
    ASSERT_EQ(r->attributes.size(), 1u);
    EXPECT_EQ(r->attributes[0].name, u"a");
    EXPECT_EQ(r->attributes[0].value, u"\"xy\"");
    ASSERT_NE(r->firstChild, nullptr);
    EXPECT_EQ(r->firstChild->name, u"c");
    XmlNode* s = reader.Next();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, u"s");
    EXPECT_EQ(s->text, u"語");
    ASSERT_NE(reader.FindAttribute(u"b"), nullptr);
    EXPECT_EQ(reader.FindAttribute(u"b")->value, u"'日本'");
}

// Reading the bytes of a file gives the same tree and the same stop as
// converting them first, whatever the bytes hold.
TEST(XmlReader, Utf8BytesReadAsTheirConversion)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {decl + "<a k=\"v\">テキスト<b>x\r\n</b></a>", S_OK},
        {"\xEF\xBB\xBF" + decl + "<a>bom</a>", S_OK},
        // Broken sequences become U+FFFD, a four-byte one a surrogate pair.
        {decl + "<a>\xE3\x81<b>\xFF\xF0\x9F\x98\x80</b></a>", S_OK},
        {decl + "<a>cut at a NUL</a>" + std::string(1, '\0') + "<b/>", S_OK},
        {decl + "<a><b>unfinished", S_OK},
        {"<a>no declaration</a>", E_FAIL},
        {"", E_FAIL},
        {"\xE3\x81\xBB" + decl.substr(0, 20), E_FAIL},
        // The declaration's head counts units, not bytes.
        {"<?xml version=\"1.0\" 日本語日本語日本語 encoding=\"UTF-8\"?><a/>", S_OK},
    };
    for (const Case& c : cases) {
        const std::u16string converted = platform::Utf8ToUtf16(c.bytes);
        CXmlReader fromBytes, fromText;
        EXPECT_EQ(fromBytes.ParseUtf8(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(fromText.Parse(converted), c.expected) << c.bytes;
        EXPECT_EQ(fromBytes.GetStop(), fromText.GetStop()) << c.bytes;
        // The position must also agree with the one for converted text. A plain byte offset would
        // differ as soon as a multi-byte character stands before the stop, since "日" takes three
        // bytes but one unit.
        EXPECT_EQ(fromBytes.GetStopPosition(), fromText.GetStopPosition()) << c.bytes;
        // Both trees walked in the same order, node by node.
        XmlNode* a = fromBytes.GetFirstNode();
        XmlNode* b = fromText.GetFirstNode();
        while (a && b) {
            EXPECT_EQ(a->name, b->name) << c.bytes;
            EXPECT_EQ(a->text, b->text) << c.bytes;
            ASSERT_EQ(a->attributes.size(), b->attributes.size()) << c.bytes;
            for (size_t i = 0; i < a->attributes.size(); ++i)
                EXPECT_EQ(a->attributes[i].value, b->attributes[i].value) << c.bytes;
            // The walk follows the links of both trees in step, so their shapes must match at each
            // level before it goes down; otherwise b would become null and be read on the next
            // turn.
            ASSERT_EQ(a->firstChild == nullptr, b->firstChild == nullptr) << c.bytes;
            if (a->firstChild) {
                a = a->firstChild;
                b = b->firstChild;
                continue;
            }
            // Climbs to the nearest ancestor that has a next sibling. Only a is tested, but both
            // nodes are at the same depth, having taken the same steps, so they reach null
            // together above the top level.
            while (a && !a->next) {
                a = a->parent;
                b = b->parent;
            }
            if (a) {
                ASSERT_NE(b->next, nullptr) << c.bytes;
                a = a->next;
                b = b->next;
            }
        }
        EXPECT_EQ(a == nullptr, b == nullptr) << c.bytes;
    }
    CXmlReader reader;
    // The two bytes of the unfinished sequence give one replacement character, not two, and the
    // "<" after them is still read as the start of a tag.
    ASSERT_EQ(reader.ParseUtf8(decl + "<a>\xE3\x81<b>\xF0\x9F\x98\x80</b></a>"), S_OK);
    ASSERT_NE(reader.Rewind(), nullptr);
    EXPECT_EQ(reader.GetText(), u"\uFFFD");
    ASSERT_TRUE(reader.Down());
    // The four bytes stand for U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits
    // (0x3D) give D83D and whose lower ten (0x200) give DE00.
    EXPECT_EQ(reader.GetText(), u"\xD83D\xDE00");
}

// A document of several megabytes fills many blocks, the larger ones mapped,
// in both ways of reading it.
TEST(XmlReader, LargeDocumentKeepsEveryNode)
{
    std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
    const int count = 60000;
    for (int i = 0; i < count; ++i)
        bytes += "\t<item n=\"" + std::to_string(i) + "\">text &amp; 日本語 " + std::to_string(i) + "</item>\r\n";
    bytes += "</list>\r\n";
    const std::u16string text = platform::Utf8ToUtf16(bytes);
    for (int way = 0; way < 2; ++way) {
        CXmlReader reader;
        ASSERT_EQ(way == 0 ? reader.Parse(text) : reader.ParseUtf8(bytes), S_OK);
        EXPECT_EQ(reader.GetStop(), XmlStop::None);
        ASSERT_NE(reader.Rewind(), nullptr);
        ASSERT_TRUE(reader.Down());
        int seen = 0;
        bool allMatch = true;
        // Down has already placed the cursor on the first item, so the body runs before the first
        // Next. The matches are gathered in one flag, as a check per item could print tens of
        // thousands of failures.
        do {
            const std::u16string n = platform::Utf8ToUtf16(std::to_string(seen));
            allMatch = allMatch && reader.GetText() == u"text & 日本語 " + n &&
                       reader.FindAttribute(u"n")->value == u"\"" + n + u"\"";
            ++seen;
        } while (reader.Next());
        EXPECT_EQ(seen, count);
        EXPECT_TRUE(allMatch);
    }
}

// Every name, text, attribute name and value of the tree, in document order.
std::vector<std::u16string> TreeStrings(const XmlNode* node)
{
    // Copies the strings into storage of its own, because the caller compares the list after the
    // reader it came from has been destroyed.
    std::vector<std::u16string> strings;
    while (node) {
        strings.emplace_back(node->name);
        strings.emplace_back(node->text);
        for (const XmlAttribute& a : node->attributes) {
            strings.emplace_back(a.name);
            strings.emplace_back(a.value);
        }
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        // Goes up until some ancestor has a next sibling. After the last top-level node the parent
        // is null, which ends both loops.
        while (node && !node->next)
            node = node->parent;
        if (node)
            node = node->next;
    }
    return strings;
}

// A reader takes the blocks that readers before it gave back. A document
// read into them is its own, however it ends: nothing of the one before
// shows through in a name, a text or a value.
TEST(XmlReader, ReusedBlocksShowNothingOfTheEarlierDocument)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Names, values and texts are made of the letter Q, which the later document does not contain.
    // A Q found in the second tree can therefore only be left over from this one.
    std::string earlier = decl + "<QQQ>";
    for (int i = 0; i < 6000; ++i)
        earlier += "<QQQQQQ QQ=\"QQQQQQQQQQQQ\" Q='QQ'>QQQQQQQQQQQQQQQQQQQQQQQQ QQ</QQQQQQ>";
    earlier += "</QQQ>";
    const std::u16string earlierText = platform::Utf8ToUtf16(earlier);
    const std::string later = decl + "<a k='v' e= w=\"x y\">one &amp; 日本<![CDATA[two]]>\r\n<b/>three</a>"
                                     "<c x=\"1\" z>text<d>&lt;</d></c><e>";
    // Cut inside a value, a name, a text, an entity, CDATA, after a tag
    // whose content never comes, and whole.
    const size_t cuts[] = {decl.size() + 6,  decl.size() + 15, decl.size() + 27, decl.size() + 33,
                           decl.size() + 40, later.size() - 4, later.size()};
    // A cut is the number of bytes kept. With 6 bytes after the declaration the text ends in <a
    // k=' with the value just opened; with 27 it ends in the middle of an entity, after "&am".
    for (size_t cut : cuts) {
        for (int way = 0; way < 2; ++way) {
            const std::string bytes = later.substr(0, cut);
            const std::u16string text = platform::Utf8ToUtf16(bytes);
            std::vector<std::u16string> expected;
            XmlStop expectedStop;
            {
                // Read while the earlier document holds its blocks.
                CXmlReader big;
                ASSERT_EQ(big.Parse(earlierText), S_OK);
                // While big is alive its blocks are in use, so this reader cannot be given them
                // and its result serves as the expected one. Moving big out of this scope, or
                // ending it earlier, would make both readings work in reused blocks and the
                // comparison prove nothing.
                CXmlReader reference;
                way == 0 ? reference.Parse(text) : reference.ParseUtf8(bytes);
                expected = TreeStrings(reference.GetFirstNode());
                expectedStop = reference.GetStop();
                // The earlier document's blocks are given back here.
            }
            CXmlReader reader;
            way == 0 ? reader.Parse(text) : reader.ParseUtf8(bytes);
            const std::vector<std::u16string> strings = TreeStrings(reader.GetFirstNode());
            EXPECT_EQ(strings, expected) << cut << " " << way;
            EXPECT_EQ(reader.GetStop(), expectedStop) << cut << " " << way;
            for (const std::u16string& s : strings)
                EXPECT_EQ(s.find(u'Q'), std::u16string::npos) << cut << " " << way;
        }
    }
}

// Pages of the process touched for the first time so far.
long FreshPages()
{
    // The counters cover the whole process and only ever grow, so a single value means little; the
    // caller takes the difference of two calls.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The next reader of a document like the last one works in the memory the
// last one gave back, instead of taking fresh pages from the system (several
// megabytes of them here, each a fault).
TEST(XmlReader, NextReaderTakesNoFreshMemory)
{
    std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><list>";
    for (int i = 0; i < 40000; ++i)
        bytes += "<item n=\"" + std::to_string(i) + "\">text &amp; 日本語</item>";
    bytes += "</list>";
    const std::u16string text = platform::Utf8ToUtf16(bytes);
    for (int round = 0; round < 3; ++round) {
        for (int way = 0; way < 2; ++way) {
            const long before = FreshPages();
            {
                CXmlReader reader;
                // Way 0 is the byte reader here, the other way round from the tests above, which
                // matters when reading the number in a failure message.
                ASSERT_EQ(way == 0 ? reader.ParseUtf8(bytes) : reader.Parse(text), S_OK);
                ASSERT_EQ(reader.GetStop(), XmlStop::None);
            }
            const long fresh = FreshPages() - before;
#if defined(__SANITIZE_ADDRESS__)
            // Under the address checker every block goes back to the system.
            (void)fresh;
#else
            // The first round is left out because it has to take its memory from the system, with
            // nothing given back yet. After that a few faults are allowed for unrelated work: 64
            // pages are 256 KiB at 4 KiB each, far below the size of the document.
            if (round > 0) {
                EXPECT_LT(fresh, 64) << way;
            }
#endif
        }
    }
}

// Readers on several threads share the blocks given back; each tree stays
// its own.
TEST(XmlReader, ReadersOnSeveralThreadsKeepTheirOwnTrees)
{
    constexpr int kThreads = 4;
    // A plain array gives each thread a separate object to write, so no lock is needed. A
    // std::vector<bool> would pack the flags into shared bytes and make these writes a data race.
    bool allMatch[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &allMatch] {
            bool ok = true;
            for (int round = 0; round < 20; ++round) {
                // The word differs for each thread and round, such as "t2r7", so text from another
                // thread's tree or from an earlier round would be noticed.
                const std::string word = "t" + std::to_string(t) + "r" + std::to_string(round);
                std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><list>";
                // Gives 500, 1200, 1900 or 2600 items. In the same round number the four threads
                // have four different sizes, so blocks given back by one reader are taken up for
                // documents of another length.
                const int count = 500 + 700 * ((round + t) % 4);
                for (int i = 0; i < count; ++i)
                    bytes += "<i v='" + word + "'>" + word + "</i>";
                bytes += "</list>";
                CXmlReader reader;
                ok = ok && reader.ParseUtf8(bytes) == S_OK && reader.GetStop() == XmlStop::None;
                const std::u16string expected = platform::Utf8ToUtf16(word);
                int seen = 0;
                for (const XmlNode* n = reader.GetFirstNode() ? reader.GetFirstNode()->firstChild : nullptr; n;
                     n = n->next, ++seen) {
                    ok = ok && n->text == expected && n->attributes.size() == 1 &&
                         n->attributes[0].value == u"'" + expected + u"'";
                }
                ok = ok && seen == count;
            }
            allMatch[t] = ok;
        });
    }
    // All threads must be joined before the flags are read; the join also makes their writes
    // visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(allMatch[t]) << t;
}

TEST(XmlReader, NumberConversionsOfElementText)
{
    // Conversion skips leading space, takes one sign and stops at the first character that does
    // not fit: "3.25e2x" is 3 as an integer and 325 as a float. Without a digit the result is 0,
    // as for "--5". Numbers out of range are held at the limit of the type, so 99999999999 becomes
    // 2147483647 as int but stays whole as int64_t.
    struct Case {
        std::u16string text;
        int asInt;
        int64_t asInt64;
        float asFloat;
    } cases[] = {
        {u" -42abc", -42, -42, -42.0f},
        {u"+7", 7, 7, 7.0f},
        {u"abc", 0, 0, 0.0f},
        {u"", 0, 0, 0.0f},
        {u"3.25e2x", 3, 3, 325.0f},
        {u"99999999999", 2147483647, 99999999999LL, 99999999999.0f},
        {u"-99999999999999999999", -2147483647 - 1, INT64_MIN, -1e20f},
        {u"--5", 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        CXmlReader reader;
        ASSERT_EQ(ParseBody(reader, u"<n>" + c.text + u"</n>"), S_OK);
        ASSERT_NE(reader.Rewind(), nullptr);
        EXPECT_EQ(reader.GetInt(), c.asInt) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(reader.GetInt64(), c.asInt64);
        EXPECT_FLOAT_EQ(reader.GetFloat(), c.asFloat);
    }
}

TEST(XmlReader, MalformedContentKeepsWhatWasRead)
{
    // Parse succeeds for all of these. An element whose start tag is incomplete is not kept, nor
    // is one whose tag ends the text, so "<b>" alone leaves 1 element. Once some content has
    // begun, as in "<b>unfinished", the element stays and the count is 2.
    struct Case {
        std::u16string body;
        XmlStop stop;
        int elements; // top-level elements kept
    } cases[] = {
        {u"<a>1</a></b><c>3</c>", XmlStop::Malformed, 1}, {u"<a>1</a><b>unfinished", XmlStop::Truncated, 2},
        {u"<a>1</a><b", XmlStop::Truncated, 1},           {u"<a>1</a><b x=\"never closed>", XmlStop::Truncated, 1},
        {u"<a>1</a><b>", XmlStop::Truncated, 1},          {u"<a>1</a><!-- open comment", XmlStop::Truncated, 1},
        {u"<a>1</a><>", XmlStop::Malformed, 1},           {u"<a>1</a><b><![CDATA[x", XmlStop::Truncated, 2},
        {u"<a>1</a><b>", XmlStop::Truncated, 1},
    };
    for (const Case& c : cases) {
        CXmlReader reader;
        EXPECT_EQ(ParseBody(reader, c.body), S_OK);
        EXPECT_EQ(reader.GetStop(), c.stop) << std::string(c.body.begin(), c.body.end());
        int count = 0;
        // Follows the next links of the top-level nodes and not the cursor, so children are not
        // counted.
        for (XmlNode* n = reader.GetFirstNode(); n; n = n->next)
            ++count;
        EXPECT_EQ(count, c.elements) << std::string(c.body.begin(), c.body.end());
    }
}

TEST(XmlReader, DeepNestingStopsWithoutStackUse)
{
    std::u16string body;
    const int levels = 10000;
    for (int i = 0; i < levels; ++i)
        body += u"<n>";
    for (int i = 0; i < levels; ++i)
        body += u"</n>";
    CXmlReader reader;
    EXPECT_EQ(ParseBody(reader, body), S_OK);
    EXPECT_EQ(reader.GetStop(), XmlStop::TooDeep);
    size_t depth = 0;
    // Each level has a single child, so following firstChild counts the levels. Those up to the
    // limit are kept; the tag that would go beyond it ends the reading.
    for (XmlNode* n = reader.GetFirstNode(); n; n = n->firstChild)
        ++depth;
    EXPECT_EQ(depth, CXmlReader::kMaxDepth);

    // Exactly at the limit the document is read whole.
    std::u16string fits;
    for (size_t i = 0; i < CXmlReader::kMaxDepth; ++i)
        fits += u"<n>";
    for (size_t i = 0; i < CXmlReader::kMaxDepth; ++i)
        fits += u"</n>";
    CXmlReader ok;
    EXPECT_EQ(ParseBody(ok, fits), S_OK);
    EXPECT_EQ(ok.GetStop(), XmlStop::None);
}

TEST(XmlReader, DeletingAVeryDeepTreeDoesNotRecurse)
{
    XmlNode* root = new XmlNode(u"n");
    XmlNode* node = root;
    for (int i = 0; i < 200000; ++i) {
        XmlNode* child = new XmlNode(u"n");
        child->parent = node;
        node->firstChild = node->lastChild = child;
        // The extra sibling gives each level both a child link and a next link to follow, so a
        // deletion that recursed along either of them while looping over the other could not pass
        // by chance. All nodes come from new and are handed over to DeleteXmlNodes through the
        // root.
        XmlNode* sibling = new XmlNode(u"s");
        sibling->parent = node;
        child->next = sibling;
        sibling->prev = child;
        node->lastChild = sibling;
        node = child;
    }
    DeleteXmlNodes(root); // would overflow the stack if recursive
    SUCCEED();
}

TEST(XmlReader, OversizedNamesAndAttributesStop)
{
    std::u16string hugeValue(CXmlReader::kMaxAttributeLength + 10, u'v');
    std::u16string hugeName(CXmlReader::kMaxNameLength + 1, u'n');
    std::u16string manyAttributes;
    // The "<=" makes one attribute more than allowed. They share one name, so the limit must count
    // what is written and not distinct names.
    for (size_t i = 0; i <= CXmlReader::kMaxAttributes; ++i)
        manyAttributes += u" a=\"1\"";
    const std::u16string bodies[] = {
        u"<ok>1</ok><e v=\"" + hugeValue + u"\">x</e>",
        u"<ok>1</ok><" + hugeName + u">x</" + hugeName + u">",
        u"<ok>1</ok><e " + hugeName + u"=\"1\">x</e>",
        u"<ok>1</ok><e" + manyAttributes + u">x</e>",
    };
    for (const auto& body : bodies) {
        CXmlReader reader;
        EXPECT_EQ(ParseBody(reader, body), S_OK);
        EXPECT_EQ(reader.GetStop(), XmlStop::TooLong);
        ASSERT_NE(reader.Rewind(), nullptr);
        EXPECT_TRUE(reader.IsName(u"ok"));
        // The element that breaks a limit is dropped whole, while the one before it stays
        // readable.
        EXPECT_EQ(reader.Next(), nullptr);
    }
}

TEST(XmlReader, EveryPrefixAndRandomBytesParseSafely)
{
    const std::u16string doc = kDecl +
                               u"<KZRQJ_Language>\n\t<local>日本語</local>\n\t<dic>\n\t\t<src a='1 2'>ブラシ</src>"
                               u"<!-- c --><x/>\n\t\t<localize>&amp;Brush<![CDATA[<>]]></localize>\n\t</dic>\n"
                               u"</KZRQJ_Language>\n";
    // Runs from the empty text to the whole document, so a cut falls after each single unit, in
    // the middle of the declaration, tags, entities and CDATA too. The length is passed on its
    // own, as the text has no terminator at that point.
    for (size_t n = 0; n <= doc.size(); ++n) {
        CXmlReader reader;
        reader.Parse(doc.data(), n);
        for (XmlNode* node = reader.Rewind(); node; node = reader.Next()) {
            while (reader.Down()) {
            }
        }
    }
    // A fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::u16string text = kDecl;
        int length = static_cast<int>(random() % 400);
        static const char16_t kAlphabet[] = u"<>/!-?[]&;'\"= \t\nabCDATA\uFEFF\0";
        for (int i = 0; i < length; ++i) {
            // Half of the units come from characters that mean something in markup, the other half
            // from the full 16-bit range, unpaired surrogates included. The division by 2 counts
            // units, with the NUL in the literal and the one ending it, so NUL is drawn as well.
            text.push_back(random() % 2 ? kAlphabet[random() % (sizeof(kAlphabet) / 2)]
                                        : static_cast<char16_t>(random()));
        }
        CXmlReader reader;
        // The declaration in front is intact, so the result is S_OK whatever follows it.
        EXPECT_EQ(reader.Parse(text), S_OK);
    }
}

} // namespace
