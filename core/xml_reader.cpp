#include "core/xml_reader.h"

#include "core/app_log.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{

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
template <typename T> T DecimalPrefix(std::u16string_view text)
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
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        T digit = static_cast<T>(text[i] - u'0');
        if (saturated)
            continue;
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
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    for (; i < text.size() && n < sizeof(buffer); ++i) {
        char16_t c = text[i];
        bool exponentSign =
            (c == u'+' || c == u'-') && n > 0 && (buffer[n - 1] == 'e' || buffer[n - 1] == 'E');
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || exponentSign) {
            buffer[n++] = static_cast<char>(c);
        } else {
            break;
        }
    }
    double value = 0.0;
    auto result = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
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
    if (c == u'"' || c == u'\'')
        return XmlTextToInt(std::u16string_view(value).substr(1));
    return 0;
}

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

XmlNode::XmlNode(std::u16string nodeName) : name(std::move(nodeName)) {}

void XmlNode::AddAttribute(std::u16string attrName, std::u16string attrValue)
{
    attributes.push_back(XmlAttribute{std::move(attrName), std::move(attrValue)});
}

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

void DeleteXmlNodes(XmlNode* head)
{
    // Walks the tree depth first without recursion: a node is deleted once it
    // has no children left, then the walk continues with its sibling or parent.
    XmlNode* node = head;
    XmlNode* const stopParent = head ? head->parent : nullptr;
    while (node) {
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        XmlNode* next = node->next;
        XmlNode* parent = node->parent;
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

void CXmlReader::Clear()
{
    DeleteXmlNodes(firstNode_);
    firstNode_ = nullptr;
    lastNode_ = nullptr;
    openNode_ = nullptr;
    openDepth_ = 0;
    cursor_.clear();
    cursor_.shrink_to_fit();
}

bool CXmlReader::Fail(XmlStop why)
{
    stop_ = why;
    return false;
}

HRESULT CXmlReader::Parse(const char16_t* text, uint64_t length)
{
    openNode_ = nullptr;
    openDepth_ = 0;
    position_ = 0;
    stop_ = XmlStop::None;
    if (!text || length == 0) {
        stop_ = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    // A NUL unit ends the text wherever it stands.
    uint64_t end = 0;
    while (end < length && text[end] != 0)
        ++end;
    text_ = text;
    length_ = end;

    // A byte-order mark that survived the caller's conversion is not part of
    // the document.
    uint64_t start = (length_ > 0 && text_[0] == 0xFEFF) ? 1 : 0;
    std::u16string_view head(text_ + start, std::min<uint64_t>(length_ - start, kDeclarationWindow));
    if (!Contains(head, u"?xml") || (!Contains(head, u"UTF-8") && !Contains(head, u"utf-8"))) {
        stop_ = XmlStop::NoDeclaration;
        text_ = nullptr;
        return E_FAIL;
    }
    position_ = start;
    if (!SkipPast(u"?>")) {
        stop_ = XmlStop::NoDeclaration;
        text_ = nullptr;
        return E_FAIL;
    }
    while (ParseTag()) {
    }
    if (stop_ == XmlStop::None && openDepth_ > 0)
        stop_ = XmlStop::Truncated;
    if (stop_ != XmlStop::None) {
        BootLog().Print("XML: reading stopped at unit %llu of %llu (%s)",
                        static_cast<unsigned long long>(position_), static_cast<unsigned long long>(length_),
                        XmlStopName(stop_));
    }
    openNode_ = nullptr;
    openDepth_ = 0;
    text_ = nullptr;
    return S_OK;
}

bool CXmlReader::SkipPast(std::u16string_view terminator)
{
    std::u16string_view rest(text_ + position_, length_ - position_);
    size_t at = rest.find(terminator);
    if (at == std::u16string_view::npos) {
        position_ = length_;
        return Fail(XmlStop::Truncated);
    }
    position_ += at + terminator.size();
    return true;
}

bool CXmlReader::SkipDoctype()
{
    // "<!DOCTYPE name [ internal subset ]>": the subset may hold ">" inside its
    // brackets, and quoted literals may hold both. Comments and processing
    // instructions in the subset end by their own terminators: a quote or a
    // bracket inside them means nothing.
    int brackets = 0;
    char16_t quote = 0;
    while (position_ < length_) {
        char16_t c = text_[position_++];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'<' && brackets > 0) {
            std::u16string_view rest(text_ + position_, length_ - position_);
            if (rest.substr(0, 3) == u"!--") {
                position_ += 3;
                if (!SkipPast(u"-->"))
                    return false;
            } else if (rest.substr(0, 1) == u"?") {
                position_ += 1;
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

bool CXmlReader::ReadName(std::u16string& out, bool endTag)
{
    uint64_t begin = position_;
    while (position_ < length_) {
        char16_t c = text_[position_];
        if (IsSpace(c) || c == u'>' || (!endTag && c == u'/'))
            break;
        ++position_;
    }
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);
    if (position_ - begin > kMaxNameLength)
        return Fail(XmlStop::TooLong);
    if (position_ == begin)
        return Fail(XmlStop::Malformed);
    out.assign(text_ + begin, position_ - begin);
    if (IsSpace(text_[position_]))
        ++position_;
    return true;
}

bool CXmlReader::ParseAttribute(XmlNode* node)
{
    while (position_ < length_ && IsSpace(text_[position_]))
        ++position_;
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);
    char16_t c = text_[position_];
    if (c == u'>' || c == u'/')
        return false; // end of the attribute list

    uint64_t begin = position_;
    while (position_ < length_) {
        c = text_[position_];
        if (IsSpace(c) || c == u'=' || c == u'>' || c == u'/')
            break;
        ++position_;
    }
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);
    if (position_ - begin > kMaxNameLength)
        return Fail(XmlStop::TooLong);
    std::u16string name(text_ + begin, position_ - begin);

    while (position_ < length_ && (IsSpace(text_[position_]) || text_[position_] == u'='))
        ++position_;
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);
    c = text_[position_];
    if (c == u'>' || c == u'/')
        return false; // an attribute without a value is dropped

    // The value is kept as written; tab, LF and CR inside it are dropped. A
    // quoted value runs to its closing quote, spaces and ">" included.
    std::u16string value;
    char16_t quote = (c == u'"' || c == u'\'') ? c : 0;
    begin = position_;
    if (quote)
        ++position_;
    auto flushRun = [&](uint64_t runEnd) {
        if (runEnd > begin)
            value.append(text_ + begin, runEnd - begin);
    };
    while (true) {
        if (position_ >= length_)
            return Fail(XmlStop::Truncated);
        c = text_[position_];
        if (quote ? c == quote : (c == u' ' || c == u'>'))
            break;
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            flushRun(position_);
            begin = position_ + 1;
        }
        ++position_;
        if (value.size() + (position_ - begin) > kMaxAttributeLength)
            return Fail(XmlStop::TooLong);
    }
    if (quote) {
        ++position_; // the closing quote belongs to the value
        flushRun(position_);
    } else {
        flushRun(position_);
        if (c == u' ')
            ++position_;
    }
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);
    if (node->attributes.size() >= kMaxAttributes)
        return Fail(XmlStop::TooLong);
    node->AddAttribute(std::move(name), std::move(value));
    return true;
}

void CXmlReader::LinkOpened(XmlNode* node)
{
    node->parent = openNode_;
    if (openNode_) {
        node->prev = openNode_->lastChild;
        if (openNode_->lastChild) {
            openNode_->lastChild->next = node;
        } else {
            openNode_->firstChild = node;
        }
        openNode_->lastChild = node;
    } else {
        node->prev = lastNode_;
        if (lastNode_) {
            lastNode_->next = node;
        } else {
            firstNode_ = node;
        }
        lastNode_ = node;
    }
}

bool CXmlReader::ReadElementText(XmlNode* node)
{
    // The text that follows a start tag up to the next tag. Tab, LF and CR are
    // dropped; CDATA sections add their content as written.
    std::u16string& out = node->text;
    uint64_t runStart = position_;
    while (true) {
        if (position_ >= length_) {
            out.clear();
            return Fail(XmlStop::Truncated);
        }
        char16_t c = text_[position_];
        switch (c) {
        case u'<': {
            out.append(text_ + runStart, position_ - runStart);
            std::u16string_view rest(text_ + position_, length_ - position_);
            if (rest.substr(0, 9) != u"<![CDATA[")
                return true;
            position_ += 9;
            std::u16string_view body(text_ + position_, length_ - position_);
            size_t close = body.find(u"]]>");
            if (close == std::u16string_view::npos) {
                out.clear();
                position_ = length_;
                return Fail(XmlStop::Truncated);
            }
            out.append(body.substr(0, close));
            position_ += close + 3;
            runStart = position_;
            continue;
        }
        case u'\t':
        case u'\n':
        case u'\r':
            out.append(text_ + runStart, position_ - runStart);
            runStart = ++position_;
            continue;
        case u'&': {
            static constexpr struct {
                std::u16string_view entity;
                char16_t replacement;
            } kEntities[] = {
                {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
            std::u16string_view rest(text_ + position_, length_ - position_);
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.entity.size()) == e.entity) {
                    out.append(text_ + runStart, position_ - runStart);
                    out.push_back(e.replacement);
                    position_ += e.entity.size();
                    runStart = position_;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                ++position_;
            continue;
        }
        default:
            ++position_;
        }
    }
}

bool CXmlReader::ParseTag()
{
    // Find the next tag, skipping comments, processing instructions, DOCTYPE
    // and anything between tags.
    while (true) {
        std::u16string_view rest(text_ + position_, length_ - position_);
        size_t lt = rest.find(u'<');
        if (lt == std::u16string_view::npos) {
            position_ = length_;
            return false;
        }
        position_ += lt + 1;
        rest = std::u16string_view(text_ + position_, length_ - position_);
        if (rest.substr(0, 3) == u"!--") {
            position_ += 3;
            if (!SkipPast(u"-->"))
                return false;
            continue;
        }
        if (rest.substr(0, 8) == u"![CDATA[") {
            // Character data between elements is ignored like any other text there.
            position_ += 8;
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
    if (position_ >= length_)
        return Fail(XmlStop::Truncated);

    if (text_[position_] == u'/') {
        ++position_;
        std::u16string name;
        if (!ReadName(name, true))
            return false;
        // Skip to the end of the end tag.
        while (position_ < length_ && text_[position_] != u'>')
            ++position_;
        if (position_ >= length_)
            return Fail(XmlStop::Truncated);
        ++position_;
        if (!openNode_)
            return Fail(XmlStop::Malformed);
        // Our own files always match; for other input the end tag closes the open
        // element whatever its name, as a mismatched name cannot be repaired here.
        openNode_ = openNode_->parent;
        --openDepth_;
        return true;
    }

    std::u16string name;
    if (!ReadName(name, false))
        return false;
    auto node = new XmlNode(std::move(name));
    while (ParseAttribute(node)) {
    }
    if (stop_ != XmlStop::None) {
        delete node;
        return false;
    }
    // Skip to the end of the start tag; "/>" makes an element without content.
    bool empty = false;
    while (position_ < length_ && text_[position_] != u'>') {
        empty = text_[position_] == u'/';
        ++position_;
    }
    if (position_ >= length_) {
        delete node;
        return Fail(XmlStop::Truncated);
    }
    ++position_;
    if (openDepth_ >= kMaxDepth) {
        delete node;
        return Fail(XmlStop::TooDeep);
    }
    if (empty) {
        LinkOpened(node);
        return true;
    }
    if (position_ >= length_) {
        // A start tag that ends the text has no content or end: not linked.
        delete node;
        return Fail(XmlStop::Truncated);
    }
    LinkOpened(node);
    openNode_ = node;
    ++openDepth_;
    return ReadElementText(node);
}

// [SECTION] Cursor

XmlNode* CXmlReader::Rewind()
{
    cursor_.clear();
    if (firstNode_)
        cursor_.push_back(firstNode_);
    return firstNode_;
}

bool CXmlReader::Down()
{
    XmlNode* current = Current();
    if (!current || !current->firstChild)
        return false;
    cursor_.push_back(current->firstChild);
    return true;
}

XmlNode* CXmlReader::Next()
{
    if (cursor_.empty())
        return nullptr;
    XmlNode* current = cursor_.back();
    if (current && current->next) {
        cursor_.back() = current->next;
        return current->next;
    }
    if (cursor_.size() > 1) {
        cursor_.pop_back();
    } else {
        cursor_.back() = nullptr;
    }
    return nullptr;
}

void CXmlReader::Reset()
{
    cursor_.clear();
}

bool CXmlReader::IsName(std::u16string_view name) const
{
    XmlNode* current = Current();
    return current && current->name == name;
}

const std::u16string& CXmlReader::GetText() const
{
    static const std::u16string kEmpty;
    XmlNode* current = Current();
    return current ? current->text : kEmpty;
}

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
