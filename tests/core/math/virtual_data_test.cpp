// Status values: conversions, operators, comparisons, log texts and the
// sorted table.
#include "core/math/virtual_data.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The setter gives the value its type as well as its content; a default-made value has no type.
CVirtualData Int(std::int64_t v)
{
    CVirtualData d;
    d.SetInt64(v);
    return d;
}
CVirtualData Float(double v)
{
    CVirtualData d;
    d.SetFloat(v);
    return d;
}
CVirtualData Text(const char* t)
{
    CVirtualData d;
    d.SetText(t);
    return d;
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(VirtualData, TextConvertsToNumbersByItsLeadingPart)
{
    // Reading stops at the first character that does not fit, and text without a leading number
    // gives 0. The integer form clamps to the 32-bit range although the value holds 64 bits:
    // "99999999999" becomes 2147483647, while the float form keeps it whole.
    struct Case {
        const char* text;
        std::int64_t asInt;
        double asFloat;
    } cases[] = {
        {"12abc", 12, 12.0},
        {"abc", 0, 0.0},
        {"  -42x", -42, -42.0},
        {"2.5", 2, 2.5},
        {"99999999999", 2147483647, 99999999999.0},
        {"-99999999999", -2147483648LL, -99999999999.0},
        {"", 0, 0.0},
    };
    for (const Case& c : cases) {
        CVirtualData i = Text(c.text);
        i.ToInt64();
        EXPECT_EQ(i.GetType(), CVirtualData::kTypeInt64) << c.text;
        EXPECT_EQ(i.GetInt64(), c.asInt) << c.text;
        // ToInt64 changed the first value in place, so the float conversion needs a fresh text.
        CVirtualData f = Text(c.text);
        f.ToFloat();
        EXPECT_EQ(f.GetType(), CVirtualData::kTypeFloat) << c.text;
        EXPECT_DOUBLE_EQ(f.GetDouble(), c.asFloat) << c.text;
    }
}

TEST(VirtualData, TextFormsAndTypedReads)
{
    CVirtualData f = Float(1.0);
    f.ToText();
    EXPECT_EQ(f.GetTextSlot(), "1.000000");
    EXPECT_EQ(Int(kMin).ToString(), "-9223372036854775808");
    // A huge double prints whole, however long its "%f" form.
    EXPECT_EQ(Float(1e300).ToString().size(), 301u + 7u);
    // Reading a float as an integer cuts toward zero, clamps at the 64-bit limit and turns NaN
    // into 0.
    EXPECT_EQ(Float(-2.5).GetInt64(), -2);
    EXPECT_EQ(Float(1e30).GetInt64(), kMax);
    EXPECT_EQ(Float(std::nan("")).GetInt64(), 0);

    // The targets start with marked values to show what a type mismatch does to them: the number
    // reads reset them to 0, the text read leaves its target alone.
    std::int64_t i = 9;
    double d = 9;
    std::string t = "kept";
    EXPECT_FALSE(Float(2.0).TryGetInt64(i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(Int(2).TryGetFloat(d));
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(Int(2).TryGetText(t));
    EXPECT_EQ(t, "kept");
    EXPECT_TRUE(Text("x").TryGetText(t));
    EXPECT_EQ(t, "x");
    // A value without a type reads as empty and stays so through conversions.
    CVirtualData none;
    none.ToInt64();
    none.ToText();
    EXPECT_EQ(none.GetType(), CVirtualData::kTypeNone);
    EXPECT_EQ(none.ToString(), "");
}

TEST(VirtualData, LogTextsShowTypeValueAndOwner)
{
    // Old content shows that the log text replaces the buffer rather than being added to it.
    std::string out = "old";
    // The hex part is sign and magnitude, so -1 shows as -0X1 and not as sixteen F digits.
    Int(-1).GetLogText(out);
    EXPECT_EQ(out, "INT64 : -1(-0X1)");
    Int(255).GetLogText(out);
    EXPECT_EQ(out, "INT64 : 255(0XFF)");
    Float(0.5).GetLogText(out);
    EXPECT_EQ(out, "FLOAT : 0.5");
    CVirtualData owned = Text("abc");
    owned.SetOwnerObjectId(7);
    // The process mark needs just a non-null pointer here; the int behind it does not show in the
    // text.
    int process = 0;
    owned.SetOwnerProcess(&process);
    owned.GetLogText(out);
    EXPECT_EQ(out, "TEXT : abc<data><process>");
    out = "unchanged";
    Int(1).GetLogText(out, false);
    EXPECT_EQ(out, "unchanged");
}

TEST(VirtualData, ArithmeticByType)
{
    enum Op { Add, Sub, Mul, Div, Mod, And, Or, Xor };
    // Each row applies one compound operator to its left value, which keeps its type throughout.
    // Integers wrap on overflow (kMax * 2 gives -2), and dividing or taking the remainder by 0
    // leaves the left value as it was. A float ignores the remainder and bit operators, and a text
    // accepts nothing but another text added to it.
    struct Case {
        CVirtualData left;
        Op op;
        CVirtualData right;
        std::int32_t type;
        std::int64_t i;
        double f;
        const char* text;
    } cases[] = {
        {Int(2), Add, Int(5), 16, 7, 0, ""},           {Int(2), Add, Text("5x"), 16, 7, 0, ""},
        {Int(7), Div, Int(0), 16, 7, 0, ""},           {Int(-7), Div, Int(2), 16, -3, 0, ""},
        {Int(-7), Mod, Int(2), 16, -1, 0, ""},         {Int(-7), Mod, Int(3), 16, -1, 0, ""},
        {Int(7), Mod, Int(0), 16, 7, 0, ""},           {Int(kMax), Add, Int(1), 16, kMin, 0, ""},
        {Int(kMin), Sub, Int(1), 16, kMax, 0, ""},     {Int(kMax), Mul, Int(2), 16, -2, 0, ""},
        {Int(kMin), Div, Int(-1), 16, kMin, 0, ""},    {Int(kMin), Mod, Int(-1), 16, 0, 0, ""},
        {Int(12), And, Int(10), 16, 8, 0, ""},         {Int(12), Or, Int(3), 16, 15, 0, ""},
        {Int(12), Xor, Int(4), 16, 8, 0, ""},          {Float(1.5), Add, Int(2), 20, 0, 3.5, ""},
        {Float(3.0), Div, Float(0.0), 20, 0, 3.0, ""}, {Float(3.0), Mod, Int(2), 20, 0, 3.0, ""},
        {Float(3.0), And, Int(1), 20, 0, 3.0, ""},     {Text("ab"), Add, Text("cd"), 32, 0, 0, "abcd"},
        {Text("ab"), Add, Int(5), 32, 0, 0, "ab"},     {Text("ab"), Sub, Text("b"), 32, 0, 0, "ab"},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        // Taken by non-const reference because the operators write their result into the row's
        // left value.
        Case& c = cases[n];
        switch (c.op) {
        case Add:
            c.left += c.right;
            break;
        case Sub:
            c.left -= c.right;
            break;
        case Mul:
            c.left *= c.right;
            break;
        case Div:
            c.left /= c.right;
            break;
        case Mod:
            c.left %= c.right;
            break;
        case And:
            c.left &= c.right;
            break;
        case Or:
            c.left |= c.right;
            break;
        case Xor:
            c.left ^= c.right;
            break;
        }
        // Fatal, since the type picks which read below has a meaning.
        ASSERT_EQ(c.left.GetType(), c.type) << "case " << n;
        if (c.type == 16) {
            EXPECT_EQ(c.left.GetInt64(), c.i) << "case " << n;
        } else if (c.type == 20) {
            EXPECT_DOUBLE_EQ(c.left.GetDouble(), c.f) << "case " << n;
        } else {
            EXPECT_EQ(c.left.GetTextSlot(), c.text) << "case " << n;
        }
    }
    // Without a type there is no rule for the operation, so both calls leave the value untyped.
    CVirtualData none;
    none += Int(4);
    none.Invert();
    EXPECT_EQ(none.GetType(), CVirtualData::kTypeNone);
    CVirtualData zero = Int(0);
    // Invert flips the bits: 0 becomes -1, where a logical not would give 1.
    zero.Invert();
    EXPECT_EQ(zero.GetInt64(), -1);
}

TEST(VirtualData, ComparisonsFollowTheLeftType)
{
    // The right side is read as the left side's type. Text "5" reads as the integer 5, but an
    // integer beside a text counts as empty text, so the result changes when the sides are
    // swapped.
    EXPECT_TRUE(Int(5) == Text("5"));
    EXPECT_FALSE(Text("5") == Int(5));
    EXPECT_TRUE(Text("") == Int(5));
    // Texts have equality but no order, so "less than" is false even for "a" and "b".
    EXPECT_FALSE(Text("a") < Text("b"));
    EXPECT_FALSE(Int(3) < Float(3.5)); // 3.5 reads as 3
    EXPECT_TRUE(Float(2.5) > Int(2));
    const double nan = std::nan("");
    EXPECT_FALSE(Float(nan) == Float(nan));
    EXPECT_TRUE(Float(nan) != Float(1.0));
    EXPECT_FALSE(Float(nan) <= Float(1.0));
    // An untyped left side makes all three comparisons false, != included, so != cannot be taken
    // as the opposite of ==.
    CVirtualData none;
    EXPECT_FALSE(none == none);
    EXPECT_FALSE(none != Int(1));
    EXPECT_FALSE(none < Int(1));
}

TEST(VirtualData, CopyValueKeepsNameAndStamp)
{
    CVirtualData target("speed");
    target.SetOwnerObjectId(3);
    // The type and value come over from the text; the name and the owner id belong to the target
    // and must survive.
    target.CopyValueFrom(Text("fast"));
    EXPECT_EQ(target.GetName(), "speed");
    EXPECT_EQ(target.GetOwnerObjectId(), 3);
    EXPECT_EQ(target.GetTextSlot(), "fast");
    // Two values made one after the other differ in serial even when both are empty.
    EXPECT_NE(CVirtualData().GetSerial(), CVirtualData().GetSerial());
}

TEST(VirtualDataTable, GetFindsOrMakesAndKeepsByteOrder)
{
    CVirtualDataTable table;
    CVirtualData* a = table.Get("a");
    table.Get("AB");
    table.Get("A");
    table.Get("\xE3\x81\x82"); // a kana: its lead byte sorts after ASCII
    // The first pointer must still be good after three inserts, two of which sort before it:
    // inserting may move the table's slots but not the values they point to.
    EXPECT_EQ(table.Get("a"), a);
    ASSERT_EQ(table.Size(), 4u);
    // Byte order puts 0x41 before 0x61 before 0xE3. Comparing as signed chars would make 0xE3
    // negative and put the kana first.
    EXPECT_EQ(table.Values()[0]->GetName(), "A");
    EXPECT_EQ(table.Values()[1]->GetName(), "AB");
    EXPECT_EQ(table.Values()[2]->GetName(), "a");
    EXPECT_EQ(table.Values()[3]->GetName(), "\xE3\x81\x82");
    // Unlike Get, Find adds nothing for an unknown name, as the unchanged size confirms.
    EXPECT_EQ(table.Find("b"), nullptr);
    EXPECT_EQ(table.Size(), 4u);
    EXPECT_EQ(table.Find("AB"), table.Values()[1].get());
    EXPECT_EQ(a->GetType(), CVirtualData::kTypeNone);
}

TEST(Matrix4Multiply, RowByRowProductMayAlias)
{
    // Entries are stored row by row, so a[row * 4 + column] holds 1 to 16 and a[0][3] is 4.
    double a[16], b[16] = {};
    for (int i = 0; i < 16; ++i)
        a[i] = i + 1;
    for (int i = 0; i < 4; ++i)
        b[i * 4 + i] = 2.0;
    b[3 * 4 + 0] = 1.0; // translation x by 1
    double out[16];
    Matrix4Multiply(a, b, out);
    EXPECT_DOUBLE_EQ(out[0], 2.0 * 1 + 4.0); // a[0][0]*2 + a[0][3]*1
    // Row 1, column 1: the diagonal is the one entry in that column of b, so 6 * 2 = 12.
    EXPECT_DOUBLE_EQ(out[5], 12.0);
    // The output is the left operand itself here, and element 0 must still be 1 * 2 + 4 * 1 = 6.
    Matrix4Multiply(a, b, a);
    EXPECT_DOUBLE_EQ(a[0], 6.0);
}

} // namespace
