#include "core/text/xml_reader.h"

#include "core/base/app_log.h"
#include "platform/encoding/utf.h"
#include "platform/system/large_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr size_t kDeclarationWindow = 47;

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Units below 64 as bit masks, for the loops that pass over most units.
constexpr uint64_t UnitMask(std::u16string_view units)
{
    uint64_t mask = 0;
    for (char16_t c : units)
        mask |= uint64_t(1) << c;
    return mask;
}

bool InMask(char16_t c, uint64_t mask)
{
    return c < 64 && ((mask >> c) & 1) != 0;
}

// What ends a name; an end tag's name may hold "/".
constexpr uint64_t kNameEnd = UnitMask(u" \t\n\r>/");
constexpr uint64_t kEndTagNameEnd = UnitMask(u" \t\n\r>");
// What element text cannot simply copy.
constexpr uint64_t kTextSpecial = UnitMask(u"<&\t\n\r");

// The first unit at or after at that element text cannot simply copy, or end.
uint64_t NextTextSpecial(const char16_t* text, uint64_t at, uint64_t end)
{
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16(u'<');
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i tab = _mm_set1_epi16(u'\t');
    const __m128i lf = _mm_set1_epi16(u'\n');
    const __m128i cr = _mm_set1_epi16(u'\r');
    for (; at + 8 <= end; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, lt), _mm_cmpeq_epi16(units, amp)),
                         _mm_or_si128(_mm_cmpeq_epi16(units, tab), _mm_cmpeq_epi16(units, lf))),
            _mm_cmpeq_epi16(units, cr));
        if (const int mask = _mm_movemask_epi8(hits))
            return at + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
    }
#endif
    while (at < end && !InMask(text[at], kTextSpecial))
        ++at;
    return at;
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
        bool exponentSign = (c == u'+' || c == u'-') && n > 0 && (buffer[n - 1] == 'e' || buffer[n - 1] == 'E');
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
        return XmlTextToInt(value.substr(1));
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
        return static_cast<float>(XmlTextToDouble(value.substr(1)));
    return 0.0f;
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

// [SECTION] Blocks

namespace {

// Each block starts with the link to the block made before it and its size,
// whose lowest bit tells a mapped block from one of the heap; the header
// keeps what follows aligned for any node or attribute.
struct BlockHeader {
    void* next;
    size_t sizeAndMapped;
};
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(BlockHeader) <= kBlockHeader);
constexpr size_t kFirstBlockSize = 16u << 10;
// Blocks from half this size on are mapped with their pages put in at once:
// a big document touches tens of megabytes that would otherwise fault in
// page by page.
constexpr size_t kMappedBlockSize = platform::kLargeBlockAlignment;
// Requests at least this large (the text) get a block of their own, so the
// block the nodes are carved from goes on being used.
constexpr size_t kOwnBlockSize = 256u << 10;
// Blocks readers gave back and the next readers take: up to this many bytes.
constexpr size_t kSpareLimit = 64u << 20;

#if defined(__SANITIZE_ADDRESS__)
#define KZR_XML_NO_SPARES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZR_XML_NO_SPARES 1
#endif
#endif

void FreeBlock(void* block, size_t size, bool mapped)
{
    if (mapped) {
        platform::FreeLargeBlock(block, size);
    } else {
        ::operator delete(block);
    }
}

// Blocks of readers that ended, kept for the readers that come next. A
// program reads documents again and again (texts, lists from its servers);
// fresh memory from the system costs a fault for every page on first touch,
// which on some virtual machines takes longer than reading the document,
// and a mapping made and dropped per document costs that every time. Kept
// blocks cost nothing more. Shared by the readers of every thread. Under
// the address checker nothing is kept, so that it sees every block freed.
class SpareBlocks {
public:
    // The smallest kept block of at least `bytes` (taken out), or null; of
    // equal ones the last kept, whose memory is likeliest still in the cache.
    void* Take(size_t bytes, size_t& size, bool& mapped)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto best = m_spares.end();
        for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
            if (it->size >= bytes && (best == m_spares.end() || it->size <= best->size))
                best = it;
        }
        if (best == m_spares.end())
            return nullptr;
        const Spare spare = *best;
        m_spares.erase(best);
        m_bytes -= spare.size;
        size = spare.size;
        mapped = spare.mapped;
        return spare.block;
    }

    // Keeps the block; the blocks kept longest are freed while the kept ones
    // would pass the limit, so what the last reader used stays.
    void Give(void* block, size_t size, bool mapped)
    {
#ifndef KZR_XML_NO_SPARES
        if (size <= kSpareLimit) {
            std::vector<Spare> dropped;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                while (m_bytes + size > kSpareLimit) {
                    dropped.push_back(m_spares.front());
                    m_bytes -= m_spares.front().size;
                    m_spares.erase(m_spares.begin());
                }
                m_spares.push_back(Spare{block, size, mapped});
                m_bytes += size;
            }
            for (const Spare& spare : dropped)
                FreeBlock(spare.block, spare.size, spare.mapped);
            return;
        }
#endif
        FreeBlock(block, size, mapped);
    }

private:
    struct Spare {
        void* block;
        size_t size;
        bool mapped;
    };
    std::mutex m_mutex;
    std::vector<Spare> m_spares; // longest kept first
    size_t m_bytes = 0;
};

// Never destroyed: a reader may end during static destruction.
SpareBlocks& Spares()
{
    static auto* spares = new SpareBlocks;
    return *spares;
}

} // namespace

void* CXmlReader::Allocate(size_t bytes)
{
    bytes = (bytes + 7) & ~size_t(7);
    if (bytes > m_blockLeft)
        return AllocateBlock(bytes);
    void* at = m_blockFree;
    m_blockFree += bytes;
    m_blockLeft -= bytes;
    return at;
}

void* CXmlReader::AllocateBlock(size_t bytes)
{
    const bool own = bytes >= kOwnBlockSize;
    size_t size = kBlockHeader + bytes;
    if (!own) {
        if (m_nextBlockSize == 0)
            m_nextBlockSize = kFirstBlockSize;
        size = std::max(size, m_nextBlockSize);
        m_nextBlockSize = std::min(m_nextBlockSize * 2, kMappedBlockSize);
    }
    bool mapped = false;
    size_t kept = 0;
    auto* block = static_cast<std::byte*>(Spares().Take(size, kept, mapped));
    if (block) {
        size = kept;
    } else {
        // A mapped block is whole pieces of the mapping's alignment: the
        // rest of the last one is room too.
        void* fresh = size >= kMappedBlockSize / 2 ? platform::AllocateLargeBlock(size) : nullptr;
        mapped = fresh != nullptr;
        if (mapped)
            size = (size + kMappedBlockSize - 1) & ~(kMappedBlockSize - 1);
        block = static_cast<std::byte*>(fresh ? fresh : ::operator new(size));
    }
    new (block) BlockHeader{m_blocks, size | (mapped ? 1u : 0u)};
    m_blocks = block;
    std::byte* at = block + kBlockHeader;
    if (!own) {
        m_blockFree = at + bytes;
        m_blockLeft = size - kBlockHeader - bytes;
    }
    return at;
}

void CXmlReader::FreeBlocks()
{
    while (m_blocks) {
        const BlockHeader header = *static_cast<const BlockHeader*>(m_blocks);
        Spares().Give(m_blocks, header.sizeAndMapped & ~size_t(1), (header.sizeAndMapped & 1) != 0);
        m_blocks = header.next;
    }
    m_blockFree = nullptr;
    m_blockLeft = 0;
    m_nextBlockSize = 0;
}

// [SECTION] Parsing

namespace {

// Length up to the first NUL unit, four units at a time.
uint64_t UnitsBeforeNul(const char16_t* text, uint64_t length)
{
    uint64_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t four;
        std::memcpy(&four, text + i, sizeof four);
        if ((four - 0x0001000100010001ull) & ~four & 0x8000800080008000ull)
            break;
    }
    while (i < length && text[i] != 0)
        ++i;
    return i;
}

// Where the document starts after a byte-order mark, or npos when the head
// does not declare XML in UTF-8.
size_t DeclaredStart(std::u16string_view text)
{
    // A byte-order mark that survived the caller's conversion is not part of
    // the document.
    size_t start = (!text.empty() && text[0] == 0xFEFF) ? 1 : 0;
    std::u16string_view head = text.substr(start, kDeclarationWindow);
    if (!Contains(head, u"?xml") || (!Contains(head, u"UTF-8") && !Contains(head, u"utf-8")))
        return std::u16string_view::npos;
    return start;
}

} // namespace

CXmlReader::CXmlReader() = default;

CXmlReader::~CXmlReader()
{
    Clear();
}

void CXmlReader::Clear()
{
    FreeBlocks();
    m_firstNode = nullptr;
    m_lastNode = nullptr;
    m_openNode = nullptr;
    m_stopNode = nullptr;
    m_openDepth = 0;
    m_cursor.clear();
    m_cursor.shrink_to_fit();
    m_attributes.clear();
    m_attributes.shrink_to_fit();
}

bool CXmlReader::Fail(XmlStop why)
{
    m_stop = why;
    return false;
}

HRESULT CXmlReader::Parse(const char16_t* text, uint64_t length)
{
    m_position = 0;
    if (!text || length == 0) {
        m_stop = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    // A NUL unit ends the text wherever it stands.
    return ParseText(text, nullptr, UnitsBeforeNul(text, length));
}

HRESULT CXmlReader::ParseUtf8(std::string_view bytes)
{
    m_position = 0;
    if (bytes.empty()) {
        m_stop = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    if (const void* nul = std::memchr(bytes.data(), 0, bytes.size()))
        bytes = bytes.substr(0, static_cast<const char*>(nul) - bytes.data());
    // Decide on the head before converting the whole text: each unit comes
    // from at most four bytes, so this many bytes give the whole window.
    char16_t head[kDeclarationWindow * 4 + 1];
    size_t headUnits = platform::Utf8ToUtf16(bytes.substr(0, kDeclarationWindow * 4), head);
    if (DeclaredStart(std::u16string_view(head, headUnits)) == std::u16string_view::npos) {
        m_stop = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    auto* units = static_cast<char16_t*>(Allocate(bytes.size() * sizeof(char16_t)));
    return ParseText(units, units, platform::Utf8ToUtf16(bytes, units));
}

HRESULT CXmlReader::ParseText(const char16_t* text, char16_t* out, uint64_t length)
{
    m_openNode = nullptr;
    m_openDepth = 0;
    m_position = 0;
    m_stop = XmlStop::None;
    size_t start = DeclaredStart(std::u16string_view(text, length));
    if (start == std::u16string_view::npos) {
        m_stop = XmlStop::NoDeclaration;
        return E_FAIL;
    }
    m_text = text;
    m_length = length;
    m_position = start;
    if (!SkipPast(u"?>")) {
        m_stop = XmlStop::NoDeclaration;
        m_text = nullptr;
        return E_FAIL;
    }
    // Strings are kept at most as long as the text they came from.
    m_out = out ? out : static_cast<char16_t*>(Allocate(m_length * sizeof(char16_t)));
    m_written = 0;
    while (ParseTag()) {
    }
    if (m_stop == XmlStop::None && m_openDepth > 0)
        m_stop = XmlStop::Truncated;
    m_stopNode = m_stop != XmlStop::None ? m_openNode : nullptr;
    if (m_stop != XmlStop::None) {
        BootLog().Print("XML: reading stopped at unit %llu of %llu (%s)", static_cast<unsigned long long>(m_position),
                        static_cast<unsigned long long>(m_length), XmlStopName(m_stop));
    }
    m_openNode = nullptr;
    m_openDepth = 0;
    m_text = nullptr;
    m_out = nullptr;
    return S_OK;
}

std::u16string_view CXmlReader::Keep(uint64_t begin, uint64_t end)
{
    // The write position never passes the read position, so when the text is
    // read in place this only moves units already read.
    char16_t* to = m_out + m_written;
    const char16_t* from = m_text + begin;
    size_t count = static_cast<size_t>(end - begin);
    if (count > 16) {
        std::memmove(to, from, count * sizeof(char16_t));
    } else {
        // Most names and texts are short; a forward copy is safe in place.
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
    m_written += count;
    return std::u16string_view(to, count);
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

bool CXmlReader::ReadName(std::u16string_view* out, bool endTag)
{
    const uint64_t begin = m_position;
    const char16_t* text = m_text;
    const uint64_t mask = endTag ? kEndTagNameEnd : kNameEnd;
    uint64_t at = m_position;
    while (at < m_length && !InMask(text[at], mask))
        ++at;
    m_position = at;
    if (at >= m_length)
        return Fail(XmlStop::Truncated);
    if (at - begin > kMaxNameLength)
        return Fail(XmlStop::TooLong);
    if (at == begin)
        return Fail(XmlStop::Malformed);
    if (out)
        *out = Keep(begin, at);
    if (IsSpace(text[at]))
        ++m_position;
    return true;
}

bool CXmlReader::ParseAttribute()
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
    std::u16string_view name = Keep(begin, m_position);

    while (m_position < m_length && (IsSpace(m_text[m_position]) || m_text[m_position] == u'='))
        ++m_position;
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    c = m_text[m_position];
    if (c == u'>' || c == u'/')
        return false; // an attribute without a value is dropped

    // The value is kept as written; tab, LF and CR inside it are dropped. A
    // quoted value runs to its closing quote, spaces and ">" included.
    const uint64_t valueStart = m_written;
    char16_t quote = (c == u'"' || c == u'\'') ? c : 0;
    begin = m_position;
    if (quote)
        ++m_position;
    while (true) {
        if (m_position >= m_length)
            return Fail(XmlStop::Truncated);
        c = m_text[m_position];
        if (quote ? c == quote : (c == u' ' || c == u'>'))
            break;
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            Keep(begin, m_position);
            begin = m_position + 1;
        }
        ++m_position;
        if ((m_written - valueStart) + (m_position - begin) > kMaxAttributeLength)
            return Fail(XmlStop::TooLong);
    }
    if (quote) {
        ++m_position; // the closing quote belongs to the value
        Keep(begin, m_position);
    } else {
        Keep(begin, m_position);
        if (c == u' ')
            ++m_position;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    if (m_attributes.size() >= kMaxAttributes)
        return Fail(XmlStop::TooLong);
    m_attributes.push_back(
        XmlAttribute{name, std::u16string_view(m_out + valueStart, static_cast<size_t>(m_written - valueStart))});
    return true;
}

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

bool CXmlReader::ReadElementText(XmlNode* node)
{
    // The text that follows a start tag up to the next tag. Tab, LF and CR are
    // dropped; CDATA sections add their content as written.
    const char16_t* const text = m_text;
    const uint64_t length = m_length;
    const uint64_t textStart = m_written;
    uint64_t at = m_position;
    uint64_t runStart = at;
    while (true) {
        if (at >= length) {
            m_position = at;
            return Fail(XmlStop::Truncated);
        }
        at = NextTextSpecial(text, at, length);
        if (at >= length)
            continue;
        char16_t c = text[at];
        switch (c) {
        case u'<': {
            Keep(runStart, at);
            std::u16string_view rest(text + at, length - at);
            if (rest.substr(0, 9) != u"<![CDATA[") {
                m_position = at;
                node->text = std::u16string_view(m_out + textStart, static_cast<size_t>(m_written - textStart));
                return true;
            }
            at += 9;
            std::u16string_view body(text + at, length - at);
            size_t close = body.find(u"]]>");
            if (close == std::u16string_view::npos) {
                m_position = length;
                return Fail(XmlStop::Truncated);
            }
            Keep(at, at + close);
            at += close + 3;
            runStart = at;
            continue;
        }
        case u'\t':
        case u'\n':
        case u'\r':
            Keep(runStart, at);
            runStart = ++at;
            continue;
        case u'&': {
            static constexpr struct {
                std::u16string_view entity;
                char16_t replacement;
            } kEntities[] = {{u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
            std::u16string_view rest(text + at, length - at);
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.entity.size()) == e.entity) {
                    Keep(runStart, at);
                    // The entity is at least four units long and already read.
                    m_out[m_written++] = e.replacement;
                    at += e.entity.size();
                    runStart = at;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                ++at;
            continue;
        }
        default:
            ++at;
        }
    }
}

bool CXmlReader::ParseTag()
{
    // Find the next tag, skipping comments, processing instructions, DOCTYPE
    // and anything between tags.
    while (true) {
        const char16_t* text = m_text;
        uint64_t at = m_position;
        while (at < m_length && text[at] != u'<')
            ++at;
        if (at >= m_length) {
            m_position = m_length;
            return false;
        }
        m_position = at + 1;
        std::u16string_view rest(m_text + m_position, m_length - m_position);
        if (rest.empty() || (rest[0] != u'!' && rest[0] != u'?'))
            break;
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
        if (rest[0] == u'?') {
            if (!SkipPast(u"?>"))
                return false;
            continue;
        }
        if (!SkipDoctype())
            return false;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);

    if (m_text[m_position] == u'/') {
        ++m_position;
        if (!ReadName(nullptr, true))
            return false;
        // Skip to the end of the end tag.
        while (m_position < m_length && m_text[m_position] != u'>')
            ++m_position;
        if (m_position >= m_length)
            return Fail(XmlStop::Truncated);
        ++m_position;
        if (!m_openNode)
            return Fail(XmlStop::Malformed);
        // Our own files always match; for other input the end tag closes the open
        // element whatever its name, as a mismatched name cannot be repaired here.
        m_openNode = m_openNode->parent;
        --m_openDepth;
        return true;
    }

    std::u16string_view name;
    if (!ReadName(&name, false))
        return false;
    m_attributes.clear();
    while (ParseAttribute()) {
    }
    if (m_stop != XmlStop::None)
        return false;
    // Skip to the end of the start tag; "/>" makes an element without content.
    bool empty = false;
    while (m_position < m_length && m_text[m_position] != u'>') {
        empty = m_text[m_position] == u'/';
        ++m_position;
    }
    if (m_position >= m_length)
        return Fail(XmlStop::Truncated);
    ++m_position;
    if (m_openDepth >= kMaxDepth)
        return Fail(XmlStop::TooDeep);
    // A start tag that ends the text has no content or end: not linked.
    if (!empty && m_position >= m_length)
        return Fail(XmlStop::Truncated);
    auto* node = new (Allocate(sizeof(XmlNode))) XmlNode(name);
    if (!m_attributes.empty()) {
        auto* list = static_cast<XmlAttribute*>(Allocate(m_attributes.size() * sizeof(XmlAttribute)));
        std::uninitialized_copy(m_attributes.begin(), m_attributes.end(), list);
        node->attributes = std::span<const XmlAttribute>(list, m_attributes.size());
    }
    LinkOpened(node);
    if (empty)
        return true;
    m_openNode = node;
    ++m_openDepth;
    return ReadElementText(node);
}

// [SECTION] Cursor

XmlNode* CXmlReader::Rewind()
{
    m_cursor.clear();
    if (m_firstNode)
        m_cursor.push_back(m_firstNode);
    return m_firstNode;
}

bool CXmlReader::Down()
{
    XmlNode* current = Current();
    if (!current || !current->firstChild)
        return false;
    m_cursor.push_back(current->firstChild);
    return true;
}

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
        m_cursor.back() = nullptr;
    }
    return nullptr;
}

void CXmlReader::Reset()
{
    m_cursor.clear();
}

bool CXmlReader::IsName(std::u16string_view name) const
{
    XmlNode* current = Current();
    return current && current->name == name;
}

std::u16string_view CXmlReader::GetText() const
{
    XmlNode* current = Current();
    return current ? current->text : std::u16string_view();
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
