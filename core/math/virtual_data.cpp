/*
 * Implements a value that holds an integer, a double or text, with m_type telling which slot
 * counts, and a table of such values sorted by name. The setters clear the type and text before
 * storing, and the conversions read the old value through the getters and store it through the
 * setters. Arithmetic and comparisons follow the left operand's type and mostly convert the right
 * operand with GetInt64 or GetDouble. Table lookups and insertions both rest on LowerBound, so the
 * order defined by NameLess must hold at all times. A separate function multiplies 4 x 4 matrices.
 */
#include "core/math/virtual_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace {
std::uint32_t g_nextSerial = 1;

std::int32_t TakeSerial()
{
    // Wraps after four billion values instead of overflowing a signed count.
    return static_cast<std::int32_t>(g_nextSerial++);
}

// Two's-complement arithmetic: a status value that passes the 64-bit range
// wraps, as scripts and old layouts expect, without signed overflow.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WrapSub(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t WrapMul(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::string FormatFixed(double value)
{
    // The first call only measures. For 1.5 it returns 8, the length of "1.500000"; the buffer
    // then gets one more byte for the terminator, which the resize drops again.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0)
        return {};
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%f", value);
    out.resize(static_cast<std::size_t>(length));
    return out;
}
} // namespace

// [SECTION] Value

CVirtualData::CVirtualData() : m_serial(TakeSerial())
{
}

CVirtualData::CVirtualData(std::string_view name) : m_serial(TakeSerial()), m_name(name)
{
}

// A copy takes a serial of its own, so it can be told apart from its source.
CVirtualData::CVirtualData(const CVirtualData& other)
    : m_serial(TakeSerial()),
      m_type(other.m_type),
      m_ownerObjectId(other.m_ownerObjectId),
      m_ownerProcess(other.m_ownerProcess),
      m_int64(other.m_int64),
      m_double(other.m_double),
      m_text(other.m_text),
      m_name(other.m_name)
{
}

// Keeps this object's serial but replaces its name and owner too. The name of a value held in a
// table must not change, because the table is sorted by it; CopyValueFrom leaves the name alone.
CVirtualData& CVirtualData::operator=(const CVirtualData& other)
{
    if (this != &other) {
        m_type = other.m_type;
        m_ownerObjectId = other.m_ownerObjectId;
        m_ownerProcess = other.m_ownerProcess;
        m_int64 = other.m_int64;
        m_double = other.m_double;
        m_text = other.m_text;
        m_name = other.m_name;
    }
    return *this;
}

// Skips leading white space, takes one optional sign and stops at the first other character: "
// -12abc" gives -12. Text without leading digits gives 0.
std::int32_t CVirtualData::ParseInt32(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, stopping once it passes the 32-bit range.
    std::int64_t magnitude = 0;
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Further digits are passed over once the magnitude exceeds 2^31, so it stays below about
        // 2.2e10 and cannot overflow 64 bits.
        if (magnitude <= kLimit)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    // kLimit is 2^31, the magnitude of the lowest 32-bit value, so "-2147483648" is exact and
    // anything lower saturates to it.
    if (negative)
        return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(-magnitude);
    // One less fits on the positive side: "2147483648" already gives 2147483647.
    return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

double CVirtualData::ParseDouble(const std::string& text)
{
    // Reads the leading number and ignores the rest; 0 when there is none. strtod takes the
    // decimal point from the current C locale.
    return std::strtod(text.c_str(), nullptr);
}

std::int64_t CVirtualData::GetInt64() const
{
    switch (m_type) {
    case kTypeInt64:
        return m_int64;
    case kTypeFloat:
        // Truncated toward zero; values beyond the range (and NaN) saturate
        // instead of being undefined.
        if (std::isnan(m_double))
            return 0;
        // As a double this constant rounds up to 2^63, the first value that no longer fits, so >=
        // lets through only doubles the cast can represent.
        if (m_double >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        if (m_double <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(m_double);
    case kTypeText:
        // Text passes through the 32-bit parser: "3.9" gives 3 and "5000000000" gives 2147483647.
        return ParseInt32(m_text);
    default:
        return m_int64;
    }
}

double CVirtualData::GetDouble() const
{
    switch (m_type) {
    case kTypeInt64:
        // Integers beyond 2^53 may be rounded to the nearest double.
        return static_cast<double>(m_int64);
    case kTypeFloat:
        return m_double;
    case kTypeText:
        return ParseDouble(m_text);
    default:
        return m_double;
    }
}

bool CVirtualData::TryGetInt64(std::int64_t& out) const
{
    // On a type mismatch out becomes 0, whereas TryGetText leaves its out untouched.
    out = m_type == kTypeInt64 ? m_int64 : 0;
    return m_type == kTypeInt64;
}

bool CVirtualData::TryGetFloat(double& out) const
{
    out = m_type == kTypeFloat ? m_double : 0.0;
    return m_type == kTypeFloat;
}

bool CVirtualData::TryGetText(std::string& out) const
{
    if (m_type != kTypeText)
        return false;
    out = m_text;
    return true;
}

std::string CVirtualData::ToString() const
{
    switch (m_type) {
    case kTypeInt64:
        return std::to_string(m_int64);
    case kTypeFloat:
        return FormatFixed(m_double);
    case kTypeText:
        return m_text;
    default:
        return {};
    }
}

// Leaves out as it was when disabled; otherwise replaces it.
void CVirtualData::GetLogText(std::string& out, bool enabled) const
{
    if (!enabled)
        return;
    switch (m_type) {
    case kTypeInt64:
        // Decimal, then hexadecimal: 255 gives "INT64 : 255(0XFF)".
        out = fmt::format("INT64 : {0:}({0:#X})", m_int64);
        break;
    case kTypeFloat:
        out = fmt::format("FLOAT : {}", m_double);
        break;
    case kTypeText:
        out = "TEXT : " + m_text;
        break;
    default:
        out.clear();
        break;
    }
    // The owner marks are added whatever the type, so a value without a type can still produce
    // text.
    if (m_ownerObjectId != 0)
        out += "<data>";
    if (m_ownerProcess)
        out += "<process>";
}

// The number slots keep their old contents, so a slot is meaningful only when m_type names it.
// Emptying the text matters: += and == read the other value's text slot without checking its type.
void CVirtualData::ClearForStore()
{
    m_type = kTypeNone;
    m_text.clear();
}

void CVirtualData::SetInt64(std::int64_t value)
{
    ClearForStore();
    m_int64 = value;
    m_type = kTypeInt64;
}

void CVirtualData::SetFloat(double value)
{
    ClearForStore();
    m_double = value;
    m_type = kTypeFloat;
}

void CVirtualData::SetText(std::string_view text)
{
    ClearForStore();
    m_text = text;
    m_type = kTypeText;
}

void CVirtualData::ToInt64()
{
    // The getter runs to its end before SetInt64 clears the text it reads. A value without a type
    // stays without one.
    if (m_type == kTypeFloat || m_type == kTypeText)
        SetInt64(GetInt64());
}

void CVirtualData::ToFloat()
{
    if (m_type == kTypeInt64 || m_type == kTypeText)
        SetFloat(GetDouble());
}

// A double gets six decimals, so 0.1234567 becomes "0.123457" and converting back does not restore
// it.
void CVirtualData::ToText()
{
    if (m_type == kTypeInt64 || m_type == kTypeFloat)
        SetText(ToString());
}

// Copies type and contents only; serial, name and owner stay with this value.
void CVirtualData::CopyValueFrom(const CVirtualData& other)
{
    if (this == &other)
        return;
    m_type = other.m_type;
    m_int64 = other.m_int64;
    m_double = other.m_double;
    m_text = other.m_text;
}

// The left type is kept: INT64 5 plus FLOAT 2.9 gives 7, as the right side is truncated first.
// Adding a number to a TEXT appends nothing, because a number's text slot is empty. A value
// without a type stays unchanged.
CVirtualData& CVirtualData::operator+=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 = WrapAdd(m_int64, other.GetInt64());
    else if (m_type == kTypeFloat)
        m_double += other.GetDouble();
    else if (m_type == kTypeText)
        m_text += other.m_text;
    return *this;
}

// Unlike +=, this leaves a TEXT unchanged.
CVirtualData& CVirtualData::operator-=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 = WrapSub(m_int64, other.GetInt64());
    else if (m_type == kTypeFloat)
        m_double -= other.GetDouble();
    return *this;
}

CVirtualData& CVirtualData::operator*=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 = WrapMul(m_int64, other.GetInt64());
    else if (m_type == kTypeFloat)
        m_double *= other.GetDouble();
    return *this;
}

CVirtualData& CVirtualData::operator/=(const CVirtualData& other)
{
    if (m_type == kTypeInt64) {
        // A zero divisor leaves the value as it is. The divisor is truncated before the test, so
        // dividing an INT64 by FLOAT 0.5 also changes nothing.
        const std::int64_t divisor = other.GetInt64();
        // The most negative value divided by -1 has no 64-bit quotient: it
        // wraps to itself, as the other operators wrap.
        if (divisor == -1)
            m_int64 = WrapSub(0, m_int64);
        else if (divisor != 0)
            m_int64 /= divisor;
    } else if (m_type == kTypeFloat) {
        const double divisor = other.GetDouble();
        if (divisor != 0.0)
            m_double /= divisor;
    }
    return *this;
}

CVirtualData& CVirtualData::operator%=(const CVirtualData& other)
{
    if (m_type == kTypeInt64) {
        const std::int64_t divisor = other.GetInt64();
        // The remainder by -1 is 0 for any integer; it is set directly because the most negative
        // value % -1 is undefined. Otherwise the sign follows the left side: -7 % 3 gives -1.
        if (divisor == -1)
            m_int64 = 0;
        else if (divisor != 0)
            m_int64 %= divisor;
    }
    return *this;
}

// The bitwise operators act only on an INT64; a FLOAT or TEXT on the right is converted to an
// integer first.
CVirtualData& CVirtualData::operator&=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 &= other.GetInt64();
    return *this;
}

CVirtualData& CVirtualData::operator|=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 |= other.GetInt64();
    return *this;
}

CVirtualData& CVirtualData::operator^=(const CVirtualData& other)
{
    if (m_type == kTypeInt64)
        m_int64 ^= other.GetInt64();
    return *this;
}

// Flips all 64 bits, so 5 becomes -6.
void CVirtualData::Invert()
{
    if (m_type == kTypeInt64)
        m_int64 = ~m_int64;
}

// Comparisons take this value's type: an INT64 reads the other as an
// integer, a FLOAT as a double, a TEXT compares the other's text slot as it
// is (a number's text slot is empty). A value without a type compares false
// to anything, != included.
bool CVirtualData::operator==(const CVirtualData& other) const
{
    // The result can depend on the order of the operands: INT64 2 == FLOAT 2.5 compares 2 with 2
    // and is true, while FLOAT 2.5 == INT64 2 compares 2.5 with 2.0 and is false.
    switch (m_type) {
    case kTypeInt64:
        return m_int64 == other.GetInt64();
    case kTypeFloat:
        return m_double == other.GetDouble();
    case kTypeText:
        return m_text == other.m_text;
    default:
        return false;
    }
}

bool CVirtualData::operator!=(const CVirtualData& other) const
{
    switch (m_type) {
    case kTypeInt64:
        return m_int64 != other.GetInt64();
    case kTypeFloat:
        return m_double != other.GetDouble();
    case kTypeText:
        return m_text != other.m_text;
    default:
        return false;
    }
}

// The four ordering operators give false for a TEXT or untyped left side, so a false < does not
// imply >=. Two equal texts are == but not <=.
bool CVirtualData::operator<(const CVirtualData& other) const
{
    if (m_type == kTypeInt64)
        return m_int64 < other.GetInt64();
    if (m_type == kTypeFloat)
        return m_double < other.GetDouble();
    return false;
}

bool CVirtualData::operator<=(const CVirtualData& other) const
{
    if (m_type == kTypeInt64)
        return m_int64 <= other.GetInt64();
    if (m_type == kTypeFloat)
        return m_double <= other.GetDouble();
    return false;
}

bool CVirtualData::operator>(const CVirtualData& other) const
{
    if (m_type == kTypeInt64)
        return m_int64 > other.GetInt64();
    if (m_type == kTypeFloat)
        return m_double > other.GetDouble();
    return false;
}

bool CVirtualData::operator>=(const CVirtualData& other) const
{
    if (m_type == kTypeInt64)
        return m_int64 >= other.GetInt64();
    if (m_type == kTypeFloat)
        return m_double >= other.GetDouble();
    return false;
}

// [SECTION] Table

bool CVirtualDataTable::NameLess(std::string_view a, std::string_view b)
{
    // Compares the shared prefix as unsigned bytes, then puts the shorter name first, so "ab"
    // comes before "abc". The order is case-sensitive and does not depend on the locale. The zero
    // check keeps memcmp from receiving the null pointer an empty view may hold.
    const std::size_t common = std::min(a.size(), b.size());
    const int order = common ? std::memcmp(a.data(), b.data(), common) : 0;
    if (order != 0)
        return order < 0;
    return a.size() < b.size();
}

// First value whose name is not less than name, or the end. The binary search needs m_values
// sorted by NameLess.
std::vector<std::shared_ptr<CVirtualData>>::const_iterator CVirtualDataTable::LowerBound(std::string_view name) const
{
    return std::lower_bound(m_values.begin(), m_values.end(), name,
                            [](const std::shared_ptr<CVirtualData>& value, std::string_view key) {
                                return NameLess(value->GetName(), key);
                            });
}

// Finds the value or creates one without contents. Inserting at the lower bound keeps the order
// and prevents duplicate names. The table keeps ownership; an insertion moves the shared pointers
// but not the values, so pointers handed out earlier stay valid.
CVirtualData* CVirtualDataTable::Get(std::string_view name)
{
    auto it = LowerBound(name);
    if (it != m_values.end() && (*it)->GetName() == name)
        return it->get();
    return m_values.insert(it, std::make_shared<CVirtualData>(name))->get();
}

// Never creates a value; returns null for an unknown name.
CVirtualData* CVirtualDataTable::Find(std::string_view name) const
{
    auto it = LowerBound(name);
    if (it != m_values.end() && (*it)->GetName() == name)
        return it->get();
    return nullptr;
}

// [SECTION] Matrices

void Matrix4Multiply(const double a[16], const double b[16], double out[16])
{
    // Collected in a local array so that out may be the same array as a or b.
    double result[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Row i of a times column j of b; with row vectors, the product applies a first and
            // then b.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[i * 4 + k] * b[k * 4 + j];
            result[i * 4 + j] = sum;
        }
    std::copy(result, result + 16, out);
}
