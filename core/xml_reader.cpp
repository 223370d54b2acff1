/*
 * Turns UTF-16 XML text into a tree of linked nodes in one forward pass and lets callers walk it
 * with a cursor. Parse checks the declaration, then calls ParseTag until that returns false;
 * ParseTag links a started element under m_openNode, reads its leading text and moves m_openNode
 * down or up. The parsing methods share m_text, m_length and m_position and record failures in
 * m_stop, so false with m_stop still None is a normal end. Elements linked before a failure stay
 * readable. After a parse the cursor needs Rewind; the number conversions serve node text and
 * attribute values.
 */
#include "core/xml_reader.h"

#include "core/app_log.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A plain declaration with version 1.0 and UTF-8 encoding takes 38 units, the encoding name ending
// at unit 35, so it fits. Both markers Parse looks for must lie wholly inside this window.
constexpr size_t kDeclarationWindow = 47;

const char* XmlStopName(XmlStop stop)
{
    switch (stop) {
    case XmlStop::None:
        return "complete";
    case XmlStop::NoDeclaration:
        return "no UTF-8 declaration";
    case XmlStop::Truncated:
        return "text ends inside an element";
    case XmlStop::Malformed:
        return "malformed tag";
    case XmlStop::TooDeep:
        return "elements nested too deep";
    case XmlStop::TooLong:
        return "name or attribute too long";
    }
    return "?";
}

// The white space of XML. The number conversions add vertical tab and form feed themselves; in
// tags those two count as ordinary characters.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool Contains(std::u16string_view haystack, std::u16string_view needle)
{
    return haystack.find(needle) != std::u16string_view::npos;
}

// Shared by the integer conversions: skips white space, takes a sign and the
// decimal digits that follow, saturating at [min, max].
template <typename T>
T DecimalPrefix(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum value fits.
    T value = 0;
    const T lowest = std::numeric_limits<T>::min();
    bool saturated = false;
    // Stops at the first other character, so "12px" gives 12; without a digit the value stays 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        T digit = static_cast<T>(text[i] - u'0');
        if (saturated)
            continue;
        // Tested before multiplying, because signed overflow is undefined. For 32 bits and digit 8
        // the bound is (-2147483648 + 8) / 10 = -214748364, so the value -214748364 still takes
        // the 8 and reaches the minimum; for digit 9 the bound is -214748363 and the same value
        // saturates.
        if (value < (lowest + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? lowest : std::numeric_limits<T>::max();
    if (negative)
        return value;
    // The positive range is one shorter: "2147483648" reaches the minimum without saturating, and
    // negating that would overflow, so it becomes 2147483647.
    return value == lowest ? std::numeric_limits<T>::max() : -value;
}

} // namespace

int XmlTextToInt(std::u16string_view text)
{
    return DecimalPrefix<int32_t>(text);
}

int64_t XmlTextToInt64(std::u16string_view text)
{
    return DecimalPrefix<int64_t>(text);
}

// Copies the leading number into a narrow buffer for from_chars, which expects a decimal point
// whatever the locale. What follows the number is ignored: "2.5mm" gives 2.5.
double XmlTextToDouble(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    // Only the characters a decimal number can hold reach from_chars; a number
    // longer than the buffer is cut, which only loses digits past double precision.
    char buffer[128] = {};
    size_t n = 0;
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading plus; it is applied to the
    // result at the end.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    for (; i < text.size() && n < sizeof(buffer); ++i) {
        char16_t c = text[i];
        // Past the start, a sign belongs to the number only right after an exponent letter: "1e-3"
        // is copied whole, "1-3" is cut to "1".
        bool exponentSign = (c == u'+' || c == u'-') && n > 0 && (buffer[n - 1] == 'e' || buffer[n - 1] == 'E');
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || exponentSign) {
            buffer[n++] = static_cast<char>(c);
        } else {
            break;
        }
    }
    double value = 0.0;
    // Converts the longest valid prefix, so "1.2.3" gives 1.2 and "1e" gives 1.
    auto result = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
    // 128 characters without an exponent stay well inside the range of a double, so an exponent is
    // involved: "1e400" becomes infinity, "1e-400" becomes 0.
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset on overflow; strtod gives infinity or 0.
        value = (n > 0 && buffer[0] == '.') ? 0.0 : std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < n; ++k) {
            if (buffer[k] == 'e' || buffer[k] == 'E') {
                if (k + 1 < n && buffer[k + 1] == '-')
                    value = 0.0;
                break;
            }
        }
    } else if (result.ec != std::errc()) {
        // There is no number at the start, as in an empty text or "abc".
        value = 0.0;
    }
    return negative ? -value : value;
}

// [SECTION] Nodes

int XmlAttribute::GetInt() const
{
    if (value.empty())
        return 0;
    char16_t c = value[0];
    if (c >= u'0' && c <= u'9')
        return XmlTextToInt(value);
    // The parser stores a quoted value together with its quotes, so the number starts at index 1
    // and the closing quote ends the conversion.
    if (c == u'"' || c == u'\'')
        return XmlTextToInt(std::u16string_view(value).substr(1));
    return 0;
}

// Accepts the same first characters as GetInt; a value starting with something else gives 0.
float XmlAttribute::GetFloat() const
{
    if (value.empty())
        return 0.0f;
    char16_t c = value[0];
    if (c >= u'0' && c <= u'9')
        return static_cast<float>(XmlTextToDouble(value));
    if (c == u'"' || c == u'\'')
        return static_cast<float>(XmlTextToDouble(std::u16string_view(value).substr(1)));
    return 0.0f;
}

XmlNode::XmlNode(std::u16string nodeName) : name(std::move(nodeName))
{
}

void XmlNode::AddAttribute(std::u16string attrName, std::u16string attrValue)
{
    attributes.push_back(XmlAttribute{std::move(attrName), std::move(attrValue)});
}

// Walks to the end of the list, so the cost grows with its length. The old links are overwritten
// without unlinking, so the node must not be in another list. The parent and its child pointers
// are not touched.
void XmlNode::AppendTo(XmlNode** head)
{
    prev = nullptr;
    next = nullptr;
    if (*head == nullptr) {
        *head = this;
        return;
    }
    XmlNode* last = *head;
    while (last->next)
        last = last->next;
    last->next = this;
    prev = last;
}

// Deletes head, the siblings after it and everything below them; null is accepted. Links from
// outside that still point to head are left alone, so the caller has to reset them.
void DeleteXmlNodes(XmlNode* head)
{
    // Walks the tree depth first without recursion: a node is deleted once it
    // has no children left, then the walk continues with its sibling or parent.
    XmlNode* node = head;
    // The walk must not climb above its starting level: a list taken from inside a tree has a
    // parent that is to survive.
    XmlNode* const stopParent = head ? head->parent : nullptr;
    while (node) {
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        XmlNode* next = node->next;
        XmlNode* parent = node->parent;
        // Unhooks the node first, so that back at the parent firstChild no longer leads to it;
        // otherwise the walk would enter deleted memory.
        if (parent != stopParent && parent && parent->firstChild == node) {
            parent->firstChild = next;
            if (!next)
                parent->lastChild = nullptr;
        }
        delete node;
        if (next) {
            node = next;
        } else if (parent != stopParent) {
            node = parent;
        } else {
            node = nullptr;
        }
    }
}

// [SECTION] Parsing

CXmlReader::CXmlReader() = default;

CXmlReader::~CXmlReader()
{
    Clear();
}

// Node pointers, attribute pointers and text references handed out earlier become invalid here.
void CXmlReader::Clear()
{
    DeleteXmlNodes(m_firstNode);
    m_firstNode = nullptr;
    m_lastNode = nullptr;
    m_openNode = nullptr;
    m_openDepth = 0;
    m_cursor.clear();
    m_cursor.shrink_to_fit();
}

bool CXmlReader::Fail(XmlStop why)
{
    m_stop = why;
    return false;
}

// Returns E_FAIL only when the text is missing or has no usable declaration. Later stops still
// return S_OK, with the reason in m_stop and the elements linked so far. Existing elements are not
// cleared: the top-level elements of a second parse are linked after them.
HRESULT CXmlReader::Parse(const char16_t* text, uint64_t length)
{
    m_openNode = nullptr;
    m_openDepth = 0;
    m_position = 0;
    m_stop = XmlStop::None;
    if (!text || length == 0) {
        m_stop = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    // A NUL unit ends the text wherever it stands.
    uint64_t end = 0;
    while (end < length && text[end] != 0)
        ++end;
    // The text is borrowed for this call: the views made while parsing point into it, and m_text
    // is null again on return.
    m_text = text;
    m_length = end;

    // A byte-order mark that survived the caller's conversion is not part of
    // the document.
    uint64_t start = (m_length > 0 && m_text[0] == 0xFEFF) ? 1 : 0;
    std::u16string_view head(m_text + start, std::min<uint64_t>(m_length - start, kDeclarationWindow));
    // The search is case-sensitive, so two spellings are tested; "Utf-8" is refused.
    if (!Contains(head, u"?xml") || (!Contains(head, u"UTF-8") && !Contains(head, u"utf-8"))) {
        m_stop = XmlStop::NoDeclaration;
        m_text = nullptr;
        return E_FAIL;
    }
    m_position = start;
    if (!SkipPast(u"?>")) {
        m_stop = XmlStop::NoDeclaration;
        m_text = nullptr;
        return E_FAIL;
    }
    while (ParseTag()) {
    }
    // ParseTag also ends normally when there is no further "<". In "<a><b></b>" one element is
    // still open at that point, so the text counts as truncated.
    if (m_stop == XmlStop::None && m_openDepth > 0)
        m_stop = XmlStop::Truncated;
    if (m_stop != XmlStop::None) {
        BootLog().Print("XML: reading stopped at unit %llu of %llu (%s)", static_cast<unsigned long long>(m_position),
                        static_cast<unsigned long long>(m_length), XmlStopName(m_stop));
    }
    m_openNode = nullptr;
    m_openDepth = 0;
    m_text = nullptr;
    return S_OK;
}

bool CXmlReader::SkipPast(std::u16string_view terminator)
{
    std::u16string_view rest(m_text + m_position, m_length - m_position);
    size_t at = rest.find(terminator);
    if (at == std::u16string_view::npos) {
        m_position = m_length;
        return Fail(XmlStop::Truncated);
    }
    m_position += at + terminator.size();
    return true;
}

// Starts on the "!". In "<!DOCTYPE a [<!ENTITY b "]>">]>" the quoted "]>" is ignored, the next ">"
// is passed over with one bracket open, "]" brings the count to 0 and the last ">" ends the
// declaration.
bool CXmlReader::SkipDoctype()
{
    // "<!DOCTYPE name [ internal subset ]>": the subset may hold ">" inside its
    // brackets, and quoted literals may hold both. Comments and processing
    // instructions in the subset end by their own terminators: a quote or a
    // bracket inside them means nothing.
    int brackets = 0;
    char16_t quote = 0;
    while (m_position < m_length) {
        char16_t c = m_text[m_position++];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'<' && brackets > 0) {
            std::u16string_view rest(m_text + m_position, m_length - m_position);
            if (rest.substr(0, 3) == u"!--") {
                m_position += 3;
                if (!SkipPast(u"-->"))
                    return false;
            } else if (rest.substr(0, 1) == u"?") {
                m_position += 1;
                if (!SkipPast(u"?>"))
                    return false;
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            ++brackets;
        } else if (c == u']') {
            if (brackets > 0)
                --brackets;
        } else if (c == u'>' && brackets == 0) {
            return true;
        }
    }
    return Fail(XmlStop::Truncated);
}

// In a start tag "/" ends the name too, so "<a/>" gives "a". One white-space character after the
// name is consumed, but ">" and "/" stay for the caller, which needs them to find the end of the
// tag.
bool CXmlReader::ReadName(std::u16string& out, bool endTag)
{
    uint64_t begin = m_position;
    while (m_position < m_length) {
        char16_t c = m_text[m_position];
        if (IsSpace(c) || c == u'>' || (!endTag && c == u'/'))
            break;
        ++m_position;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    if (m_position - begin > kMaxNameLength)
        return Fail(XmlStop::TooLong);
    // The name is empty, as in "< a>" or "</>".
    if (m_position == begin)
        return Fail(XmlStop::Malformed);
    out.assign(m_text + begin, m_position - begin);
    if (IsSpace(m_text[m_position]))
        ++m_position;
    return true;
}

// True means one attribute was added. False means the end of the list or a failure, which the
// caller tells apart by m_stop; at the end of the list ">" or "/" is left unread.
bool CXmlReader::ParseAttribute(XmlNode* node)
{
    while (m_position < m_length && IsSpace(m_text[m_position]))
        ++m_position;
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    char16_t c = m_text[m_position];
    if (c == u'>' || c == u'/')
        return false; // end of the attribute list

    uint64_t begin = m_position;
    while (m_position < m_length) {
        c = m_text[m_position];
        if (IsSpace(c) || c == u'=' || c == u'>' || c == u'/')
            break;
        ++m_position;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    if (m_position - begin > kMaxNameLength)
        return Fail(XmlStop::TooLong);
    std::u16string name(m_text + begin, m_position - begin);

    while (m_position < m_length && (IsSpace(m_text[m_position]) || m_text[m_position] == u'='))
        ++m_position;
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    c = m_text[m_position];
    if (c == u'>' || c == u'/')
        return false; // an attribute without a value is dropped

    // The value is kept as written; tab, LF and CR inside it are dropped. A
    // quoted value runs to its closing quote, spaces and ">" included.
    std::u16string value;
    char16_t quote = (c == u'"' || c == u'\'') ? c : 0;
    // begin stays on the opening quote, so the quote is stored with the value and counts toward
    // its length limit.
    begin = m_position;
    if (quote)
        ++m_position;
    // Adds the characters from begin up to runEnd. A dropped character splits the value into runs:
    // "x", tab, "y" is stored as "xy".
    auto flushRun = [&](uint64_t runEnd) {
        if (runEnd > begin)
            value.append(m_text + begin, runEnd - begin);
    };
    while (true) {
        if (m_position >= m_length)
            return Fail(XmlStop::Truncated);
        c = m_text[m_position];
        if (quote ? c == quote : (c == u' ' || c == u'>'))
            break;
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            flushRun(m_position);
            begin = m_position + 1;
        }
        ++m_position;
        // Checked during the scan, so an overlong value stops the parse before its end is reached.
        if (value.size() + (m_position - begin) > kMaxAttributeLength)
            return Fail(XmlStop::TooLong);
    }
    if (quote) {
        ++m_position; // the closing quote belongs to the value
        flushRun(m_position);
    } else {
        flushRun(m_position);
        if (c == u' ')
            ++m_position;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    if (node->attributes.size() >= kMaxAttributes)
        return Fail(XmlStop::TooLong);
    node->AddAttribute(std::move(name), std::move(value));
    return true;
}

// Appends the node to the open element's children, or to the top-level list when none is open. The
// tail pointers keep document order without walking the list. From here on the tree owns the node.
void CXmlReader::LinkOpened(XmlNode* node)
{
    node->parent = m_openNode;
    if (m_openNode) {
        node->prev = m_openNode->lastChild;
        if (m_openNode->lastChild) {
            m_openNode->lastChild->next = node;
        } else {
            m_openNode->firstChild = node;
        }
        m_openNode->lastChild = node;
    } else {
        node->prev = m_lastNode;
        if (m_lastNode) {
            m_lastNode->next = node;
        } else {
            m_firstNode = node;
        }
        m_lastNode = node;
    }
}

// Leaves the position on the "<" that ends the text, where ParseTag continues. Text after a child
// or a comment is not stored: in "<a>x<b/>y</a>" the text of a is "x".
bool CXmlReader::ReadElementText(XmlNode* node)
{
    // The text that follows a start tag up to the next tag. Tab, LF and CR are
    // dropped; CDATA sections add their content as written.
    std::u16string& out = node->text;
    uint64_t runStart = m_position;
    while (true) {
        // The node is already linked, so it stays in the tree, without its unfinished text.
        if (m_position >= m_length) {
            out.clear();
            return Fail(XmlStop::Truncated);
        }
        char16_t c = m_text[m_position];
        switch (c) {
        case u'<': {
            // The characters since runStart are not in out yet; they have to be added before the
            // position jumps.
            out.append(m_text + runStart, m_position - runStart);
            std::u16string_view rest(m_text + m_position, m_length - m_position);
            if (rest.substr(0, 9) != u"<![CDATA[")
                return true;
            m_position += 9;
            std::u16string_view body(m_text + m_position, m_length - m_position);
            size_t close = body.find(u"]]>");
            if (close == std::u16string_view::npos) {
                out.clear();
                m_position = m_length;
                return Fail(XmlStop::Truncated);
            }
            // Line breaks and entities are kept here, and reading goes on afterwards:
            // "a<![CDATA[<b>]]>c" becomes "a<b>c".
            out.append(body.substr(0, close));
            m_position += close + 3;
            runStart = m_position;
            continue;
        }
        case u'\t':
        case u'\n':
        case u'\r':
            out.append(m_text + runStart, m_position - runStart);
            runStart = ++m_position;
            continue;
        case u'&': {
            static constexpr struct {
                std::u16string_view entity;
                char16_t replacement;
            } kEntities[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
            std::u16string_view rest(m_text + m_position, m_length - m_position);
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.entity.size()) == e.entity) {
                    out.append(m_text + runStart, m_position - runStart);
                    out.push_back(e.replacement);
                    // Jumps behind the entity, so the replacement is not scanned again: "&amp;lt;"
                    // becomes "&lt;".
                    m_position += e.entity.size();
                    runStart = m_position;
                    replaced = true;
                    break;
                }
            }
            // Other references, such as "&#65;", stay in the text as written.
            if (!replaced)
                ++m_position;
            continue;
        }
        default:
            ++m_position;
        }
    }
}

// Handles one start or end tag and returns true; false means no further tag or a failure.
bool CXmlReader::ParseTag()
{
    // Find the next tag, skipping comments, processing instructions, DOCTYPE
    // and anything between tags.
    while (true) {
        std::u16string_view rest(m_text + m_position, m_length - m_position);
        size_t lt = rest.find(u'<');
        if (lt == std::u16string_view::npos) {
            m_position = m_length;
            return false;
        }
        m_position += lt + 1;
        rest = std::u16string_view(m_text + m_position, m_length - m_position);
        // Comments and CDATA must be tested before the plain "!" case, as SkipDoctype could end at
        // a ">" inside them.
        if (rest.substr(0, 3) == u"!--") {
            m_position += 3;
            if (!SkipPast(u"-->"))
                return false;
            continue;
        }
        if (rest.substr(0, 8) == u"![CDATA[") {
            // Character data between elements is ignored like any other text there.
            m_position += 8;
            if (!SkipPast(u"]]>"))
                return false;
            continue;
        }
        if (rest.substr(0, 1) == u"?") {
            if (!SkipPast(u"?>"))
                return false;
            continue;
        }
        if (rest.substr(0, 1) == u"!") {
            if (!SkipDoctype())
                return false;
            continue;
        }
        break;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);

    if (m_text[m_position] == u'/') {
        ++m_position;
        std::u16string name;
        if (!ReadName(name, true))
            return false;
        // Skip to the end of the end tag.
        while (m_position < m_length && m_text[m_position] != u'>')
            ++m_position;
        if (m_position >= m_length)
            return Fail(XmlStop::Truncated);
        ++m_position;
        // There is nothing to close, as at the second end tag of "<a></a></a>"; the finished
        // element stays in the tree.
        if (!m_openNode)
            return Fail(XmlStop::Malformed);
        // Our own files always match; for other input the end tag closes the open
        // element whatever its name, as a mismatched name cannot be repaired here.
        m_openNode = m_openNode->parent;
        --m_openDepth;
        return true;
    }

    std::u16string name;
    if (!ReadName(name, false))
        return false;
    // This method owns the node until LinkOpened takes it, so failures before that delete it.
    auto node = new XmlNode(std::move(name));
    while (ParseAttribute(node)) {
    }
    if (m_stop != XmlStop::None) {
        delete node;
        return false;
    }
    // Skip to the end of the start tag; "/>" makes an element without content.
    bool empty = false;
    while (m_position < m_length && m_text[m_position] != u'>') {
        // The last character before ">" decides.
        empty = m_text[m_position] == u'/';
        ++m_position;
    }
    if (m_position >= m_length) {
        delete node;
        return Fail(XmlStop::Truncated);
    }
    ++m_position;
    // Tested before the empty-element case, so "<a/>" is refused as well when kMaxDepth elements
    // are open.
    if (m_openDepth >= kMaxDepth) {
        delete node;
        return Fail(XmlStop::TooDeep);
    }
    // No end tag will follow, so m_openNode and the depth stay as they are. Such an element may be
    // the last thing in the text.
    if (empty) {
        LinkOpened(node);
        return true;
    }
    if (m_position >= m_length) {
        // A start tag that ends the text has no content or end: not linked.
        delete node;
        return Fail(XmlStop::Truncated);
    }
    LinkOpened(node);
    // Must come after LinkOpened, which takes m_openNode as the parent; set earlier, the node
    // would become its own parent.
    m_openNode = node;
    ++m_openDepth;
    return ReadElementText(node);
}

// [SECTION] Cursor

XmlNode* CXmlReader::Rewind()
{
    // The cursor is a stack with one node per level, from the top-level list down to the current
    // node. It stays empty when there are no elements.
    m_cursor.clear();
    if (m_firstNode)
        m_cursor.push_back(m_firstNode);
    return m_firstNode;
}

// On false the cursor has not moved, so a loop over children must be skipped: Next would then
// advance the parent's level.
bool CXmlReader::Down()
{
    XmlNode* current = Current();
    if (!current || !current->firstChild)
        return false;
    m_cursor.push_back(current->firstChild);
    return true;
}

// With children a and b under root, Down gives [root, a], Next gives [root, b], and the following
// Next returns null and leaves [root]. A finished loop over children thus ends on their parent.
XmlNode* CXmlReader::Next()
{
    if (m_cursor.empty())
        return nullptr;
    XmlNode* current = m_cursor.back();
    if (current && current->next) {
        m_cursor.back() = current->next;
        return current->next;
    }
    if (m_cursor.size() > 1) {
        m_cursor.pop_back();
    } else {
        // The top level has no parent to return to; with this null entry further calls keep
        // returning null.
        m_cursor.back() = nullptr;
    }
    return nullptr;
}

// The tree stays; Next returns null until Rewind sets a new start.
void CXmlReader::Reset()
{
    m_cursor.clear();
}

bool CXmlReader::IsName(std::u16string_view name) const
{
    XmlNode* current = Current();
    return current && current->name == name;
}

const std::u16string& CXmlReader::GetText() const
{
    // Static, so that a reference can be returned without a current node. A reference to a node's
    // text lasts until that node is deleted.
    static const std::u16string kEmpty;
    XmlNode* current = Current();
    return current ? current->text : kEmpty;
}

// Without a current node the text is empty and the result is 0.
int CXmlReader::GetInt() const
{
    return XmlTextToInt(GetText());
}

int64_t CXmlReader::GetInt64() const
{
    return XmlTextToInt64(GetText());
}

float CXmlReader::GetFloat() const
{
    return static_cast<float>(XmlTextToDouble(GetText()));
}

// Names are compared exactly and the first match wins, so a later duplicate is not found. The
// pointer leads into the node's attribute list and holds while that list is unchanged.
const XmlAttribute* CXmlReader::FindAttribute(std::u16string_view name) const
{
    XmlNode* current = Current();
    if (!current)
        return nullptr;
    for (const XmlAttribute& attr : current->attributes) {
        if (attr.name == name)
            return &attr;
    }
    return nullptr;
}
