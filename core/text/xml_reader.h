#pragma once
// Reader of the program's own XML files (language dictionaries, the user-made
// train list, the server's service list and update description, replace
// patterns). It builds a tree of elements with their attributes and the text
// that follows each start tag, and offers a cursor to walk it.
//
// The reader is deliberately small: elements, attributes, the text directly
// after a start tag (with the five predefined entities), comments, CDATA in
// element text, empty-element tags. Declarations, processing instructions and
// a DOCTYPE after the XML declaration are skipped. Character references and
// other entities stay as written; attribute values are kept exactly as
// written, quotes included.
//
// Input from servers is untrusted: the parser works without recursion and
// stops at the limits below, keeping what it read so far.
//
// Nodes, attribute lists and every string live in a few large blocks owned by
// the reader: names, texts and values are views that stay valid until Clear()
// or the reader's end. Blocks given back are kept (up to 64 MiB in all) for
// the readers that come next, on any thread, so a program that reads
// documents again and again does not take fresh memory for each.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

struct XmlAttribute {
    std::u16string_view name;
    std::u16string_view value; // as written, including its quote characters

    // The value as a number: converted from the start when it begins with a
    // digit, from its second unit when it begins with a quote, else 0.
    int GetInt() const;
    float GetFloat() const;
};

struct XmlNode {
    std::u16string_view name;
    std::u16string_view text;
    std::span<const XmlAttribute> attributes;
    XmlNode* prev = nullptr;
    XmlNode* next = nullptr;
    XmlNode* parent = nullptr; // null for top-level elements
    XmlNode* firstChild = nullptr;
    XmlNode* lastChild = nullptr; // keeps appending a child constant-time

    explicit XmlNode(std::u16string_view nodeName) : name(nodeName) {}
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
};

// Deletes every node of the sibling list starting at head, with all their
// descendants, for trees built with new (the reader's own nodes go with its
// blocks). Iterative, so any depth is safe.
void DeleteXmlNodes(XmlNode* head);

// Why the last Parse stopped before the end of the text (the nodes read
// before that point are kept).
enum class XmlStop {
    None,          // the whole text was read
    NoDeclaration, // no "<?xml ... UTF-8 ... ?>" at the start: nothing read
    Truncated,     // the text ended inside a tag, comment or element text
    Malformed,     // an end tag with nothing open, or a broken tag
    TooDeep,       // elements nested deeper than kMaxDepth
    TooLong,       // a name, attribute value or attribute list over its limit
};

// A short English phrase for log lines ("text ends inside an element").
const char* XmlStopName(XmlStop stop);

class CXmlReader {
public:
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxNameLength = 1024;
    static constexpr size_t kMaxAttributeLength = 65536;
    static constexpr size_t kMaxAttributes = 1024;

    CXmlReader();
    ~CXmlReader();
    CXmlReader(const CXmlReader&) = delete;
    CXmlReader& operator=(const CXmlReader&) = delete;

    // 0, or E_FAIL when the text has no XML declaration naming UTF-8 within its
    // first 47 units. Malformed content later still gives 0; parsing stops there
    // and GetStop tells why. Nodes of an earlier Parse stay (call Clear first).
    HRESULT Parse(const char16_t* text, uint64_t length);
    HRESULT Parse(std::u16string_view text) { return Parse(text.data(), text.size()); }
    // The same for a file's bytes: converted from UTF-8 in one pass into the
    // reader's own block (malformed sequences become U+FFFD), then read there.
    HRESULT ParseUtf8(std::string_view bytes);
    XmlStop GetStop() const { return m_stop; }
    // Position (in units) where parsing stopped.
    uint64_t GetStopPosition() const { return m_position; }
    // The innermost element still open where parsing stopped early (its
    // content may be cut); null when none was open or nothing stopped.
    const XmlNode* GetStopNode() const { return m_stopNode; }

    void Clear();

    // Top-level list, for callers that walk the tree directly.
    XmlNode* GetFirstNode() const { return m_firstNode; }

    // Cursor.
    XmlNode* Rewind();
    bool Down();
    XmlNode* Next();
    void Reset();
    XmlNode* Current() const { return m_cursor.empty() ? nullptr : m_cursor.back(); }

    // Accessors of the current element (the cursor must hold one).
    bool IsName(std::u16string_view name) const;
    std::u16string_view GetText() const;
    int GetInt() const;
    int64_t GetInt64() const;
    float GetFloat() const;
    const XmlAttribute* FindAttribute(std::u16string_view name) const;

private:
    // Reads m_text[0, length) and keeps its strings at m_out, which is either
    // a block of the same length or m_text itself (strings only shrink, so
    // they are written behind the read position).
    HRESULT ParseText(const char16_t* text, char16_t* out, uint64_t length);
    bool ParseTag();
    bool ParseAttribute();
    bool ReadName(std::u16string_view* out, bool endTag);
    bool ReadElementText(XmlNode* node);
    bool SkipPast(std::u16string_view terminator);
    bool SkipDoctype();
    void LinkOpened(XmlNode* node);
    bool Fail(XmlStop why);
    std::u16string_view Keep(uint64_t begin, uint64_t end);

    // Blocks: each starts with the link to the one made before it.
    void* Allocate(size_t bytes);
    void* AllocateBlock(size_t bytes);
    void FreeBlocks();

    void* m_blocks = nullptr;
    std::byte* m_blockFree = nullptr;
    size_t m_blockLeft = 0;
    size_t m_nextBlockSize = 0;

    XmlNode* m_firstNode = nullptr;
    XmlNode* m_lastNode = nullptr;
    XmlNode* m_openNode = nullptr;
    size_t m_openDepth = 0;
    XmlNode* m_stopNode = nullptr;
    const char16_t* m_text = nullptr;
    char16_t* m_out = nullptr;
    uint64_t m_written = 0;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    XmlStop m_stop = XmlStop::None;
    std::vector<XmlNode*> m_cursor;
    std::vector<XmlAttribute> m_attributes; // of the start tag being read
};

// Decimal conversions shared by the reader's accessors: leading white space
// and a sign accepted, conversion stops at the first unit that does not fit,
// 0 when nothing converts; integers saturate at their type's limits.
int XmlTextToInt(std::u16string_view text);
int64_t XmlTextToInt64(std::u16string_view text);
double XmlTextToDouble(std::u16string_view text);
