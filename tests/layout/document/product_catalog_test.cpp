// The product list: catalogues read from fixture texts, the demand resolved
// through aliases, composites and pier blocks, the two choice phases, and
// the priced page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/wformat.h"
#include "layout/document/document.h"
#include "layout/document/html_page.h"
#include "layout/document/product_catalog.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/desktop.h"
#include "platform/windows/message_box.h"
#include "support/file_bytes.h"

namespace {

using Used = ProductCatalog::UsedPart;

// Wraps the body in the declaration and root element that LoadText asks for. The date given here
// is the one the finished page prints as the database date.
std::u16string Catalogue(const std::u16string& body)
{
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<radidpdi>\n<dataver>2024/4/1</dataver>\n" + body +
           u"</radidpdi>\n";
}

// A product: name, price and parts as "<part id=...>n</part>" texts.
std::u16string Product(const char16_t* name, int price, const std::u16string& parts)
{
    // The name is used twice, as the product name and inside the number, so "A" gets the number
    // N-A. Texts go in without escaping, so a name must not hold XML markup characters.
    return FormatW(
        u"<product><name>%s</name><maker>M&amp;K</maker><number>N-%s</number><price>%d</price>%s</product>\n", name,
        name, price, parts.c_str());
}

// Without a pier height the attribute is left out altogether instead of being written as 0. The
// count is the element's text: Part(1, 4) stands for four pieces of part 1.
std::u16string Part(int id, int count, const char16_t* pier = nullptr)
{
    if (pier)
        return FormatW(u"<part id=\"%d\" pier=\"%s\">%d</part>", id, pier, count);
    return FormatW(u"<part id=\"%d\">%d</part>", id, count);
}

// Each pair is one used piece, not a part with a count. A part used three times is listed three
// times, and CollectUsedParts does the adding up.
std::vector<Used> Uses(std::initializer_list<std::pair<int, float>> items)
{
    std::vector<Used> used;
    for (auto [id, pier] : items)
        used.push_back({id, pier});
    return used;
}

// Chosen products as "name x count" in list order.
std::vector<std::u16string> ChosenNames(const ProductCatalog& catalog)
{
    // A chosen entry holds a product index and how many were taken, so the name has to be looked
    // up. An index without a product shows as "?" in the failure text instead of ending the test
    // program.
    std::vector<std::u16string> names;
    for (const auto& c : catalog.GetChosen()) {
        const auto* p = catalog.FindProduct(c.productIndex);
        names.push_back((p ? p->name : u"?") + u" x" + FormatW(u"%d", c.taken));
    }
    return names;
}

bool Contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

TEST(ProductCatalog, OneProductCoveringEverythingGivesOneRowAndEqualTotals)
{
    ProductCatalog catalog;
    // The set holds four of part 1 and two of part 2, while the layout uses three and one. A
    // product may hold more than is needed, so one set covers it all.
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"基本セット", 1234, Part(1, 4) + Part(2, 2)))));
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{1, 0}, {1, 0}, {2, 0}, {1, 0}})));
    EXPECT_EQ(ChosenNames(catalog), (std::vector<std::u16string>{u"基本セット x1"}));
    const std::u16string page = catalog.FormatProductList(u"A<B>", 4000, 3000, 10);
    EXPECT_TRUE(Contains(page, u"レイアウト名称　：A&lt;B&gt;<BR>\n"));
    EXPECT_TRUE(Contains(page, u"ベースサイズ　　：4000mm * 3000mm<BR>\n"));
    EXPECT_TRUE(Contains(page, u"[データベース更新日 2024/4/1 ]<BR>\n"));
    EXPECT_TRUE(Contains(page, u"M&amp;K 基本セット\n"));
    EXPECT_TRUE(Contains(page, u"品番<N-基本セット>\n"));
    // 1234 yen at 10 %: (110 * 1234 + 50) / 100 = 1357, truncated.
    EXPECT_TRUE(Contains(page,
                         u"希望小売価格　1357円(税込)(本体価格1234円)\n</td>\n<td>\n1\n</td>\n<td>\n1357円(税込)"
                         u"(本体価格1234円)\n</td>\n</tr>\n<tr>\n<td colspan=\"2\">合計</td>\n<td>\n1\n</td>\n<td>"
                         u"\n1357円(税込)(本体価格1234円)\n</td>"));
    EXPECT_FALSE(Contains(page, u"一部部品に価格未定"));
    EXPECT_TRUE(Contains(page, u"◇消費税は10%で計算しています。<BR>\n"));
    EXPECT_TRUE(page.ends_with(u"</svg></body></html>"));
}

TEST(ProductCatalog, PriceWithTaxTruncates)
{
    // 1234 at 8 % is 1332.72 and gives 1333, because 50 is added before the integer division by
    // 100. At 10 % the exact 1357.4 gives 1357. The last price and its result are both beyond 32
    // bits.
    struct Case {
        std::int64_t price;
        int tax;
        std::int64_t expected;
    } cases[] = {{1234, 10, 1357}, {1234, 8, 1333}, {0, 10, 0}, {99, 0, 99}, {3000000000LL, 10, 3300000000LL}};
    for (const Case& c : cases)
        EXPECT_EQ(ProductCatalog::PriceWithTax(c.price, c.tax), c.expected) << c.price << " at " << c.tax;
}

TEST(ProductCatalog, OpenPriceProductIsChosenOnlyForItsUniqueParts)
{
    // Sorted by price: 高架 (500), 無価格A (0), 無価格B (0). B is last, so its
    // unique part 3 is never covered; A covers part 2 at no price.
    ProductCatalog catalog;
    // The products are given in another order than the one expected after loading, so the checks
    // on Products() below also cover the sorting by falling price.
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"無価格A", 0, Part(2, 1)) + Product(u"無価格B", 0, Part(3, 1)) +
                                           Product(u"高架", 500, Part(1, 1)))));
    EXPECT_EQ(catalog.Products()[0].name, u"高架");
    EXPECT_EQ(catalog.Products()[2].uniqueParts, 0);
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{1, 0}, {2, 0}, {3, 0}})));
    // Part 3 stays uncovered although a product for it exists. That product has no unique parts
    // and no price, so neither choice phase takes it.
    EXPECT_EQ(ChosenNames(catalog), (std::vector<std::u16string>{u"高架 x1", u"無価格A x1"}));
    const std::u16string page = catalog.FormatProductList(u"x", 1, 1, 10);
    EXPECT_TRUE(Contains(page, u"価格未定(オープン価格を含む)\n"));
    EXPECT_TRUE(Contains(page, u"<br>一部部品に価格未定、オープン価格があります。\n"));
    // The total counts the priced product alone: 500 yen become 550 with tax. The product without
    // a price adds nothing but the note behind the total.
    EXPECT_TRUE(Contains(page, u"550円(税込)(本体価格500円)\n<br>一部部品に価格未定"));
}

TEST(ProductCatalog, TwoProductsAreChosenByPricePerItemOnly)
{
    // Two products compute no unique parts. Per item: 単品 300, 4本 200.
    ProductCatalog catalog;
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"単品", 300, Part(7, 1)) + Product(u"4本", 800, Part(7, 4)))));
    // With no unique parts the first choice phase takes nothing, so the result below comes from
    // the comparison by price per item alone.
    for (const auto& p : catalog.Products())
        EXPECT_EQ(p.uniqueParts, 0);
    // Five pieces are wanted. The box costs 800 / 4 = 200 a piece against 300, so it goes first
    // and leaves one piece over.
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{7, 0}, {7, 0}, {7, 0}, {7, 0}, {7, 0}})));
    // Four by the box, then the fifth: one left, the box's 800 for 1 item is
    // dearer than the single one.
    EXPECT_EQ(ChosenNames(catalog), (std::vector<std::u16string>{u"4本 x1", u"単品 x1"}));
}

TEST(ProductCatalog, PierHeightZeroMatchesAnyHeightOfThePart)
{
    ProductCatalog catalog;
    ASSERT_TRUE(catalog.LoadText(
        Catalogue(Product(u"橋脚", 200, Part(5, 2, u"30.5")) + Product(u"別部品", 100, Part(6, 1, u"30.5")))));
    // The two uses show both sides of the rule: height 0 accepts whatever height the product
    // holds, while a given height must be the same.
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{5, 0.0f}, {6, 20.0f}})));
    // Part 5 at height 0 is covered by the 30.5 mm piers; part 6 wants 20 mm
    // exactly, which nothing holds.
    EXPECT_EQ(ChosenNames(catalog), (std::vector<std::u16string>{u"橋脚 x1"}));
    ASSERT_EQ(catalog.GetDemand().size(), 2u);
    // The demand keeps what is still missing after the choice. Part 6 was wanted once and is still
    // wanted once.
    EXPECT_EQ(catalog.GetDemand()[1].count, 1);
}

// Aliases replace an id by the id of their alias element, and composites then replace one id by
// several parts with counts. The choice of products sees the result of both steps, not the ids
// used in the layout.
TEST(ProductCatalog, AliasesAndCompositesResolveBeforePricing)
{
    const std::u16string body = u"<alias id=\"900\"><aliaspart>901</aliaspart><aliaspart>902</aliaspart></alias>\n"
                                u"<alias id=\"800\"><aliaspart>900</aliaspart></alias>\n"
                                u"<composite id=\"800\"><comparts id=\"10\">2</comparts>"
                                u"<comparts id=\"11\" pier=\"12\">1</comparts></composite>\n"
                                u"<composite><comparts id=\"99\">5</comparts></composite>\n" +
                                Product(u"レール", 100, Part(10, 2)) + Product(u"橋", 50, Part(11, 1, u"12"));
    ProductCatalog catalog;
    // The composite without an id must be ignored: its part 99 does not turn up in the demand
    // below.
    ASSERT_TRUE(catalog.LoadText(Catalogue(body)));
    // 902 -> 900 -> 800 (aliases chain in file order), then the composite
    // stands for two of 10 and one of 11 at 12 mm. 903 is none of these.
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{902, 0}, {903, 0}})));
    struct Expect {
        int id;
        float pier;
        int count;
    } expected[] = {{903, 0, 1}, {10, 0, 0}, {11, 12, 0}}; // counts left after the choice
    // Part 903 stays in place at the front, and the parts of the composite are added behind it.
    // The ids 902, 900 and 800 are gone from the list.
    ASSERT_EQ(catalog.GetDemand().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(catalog.GetDemand()[i].id, expected[i].id) << i;
        EXPECT_EQ(catalog.GetDemand()[i].pierHeight, expected[i].pier) << i;
        EXPECT_EQ(catalog.GetDemand()[i].count, expected[i].count) << i;
    }
    // The composite asks for two of part 10, which is what one rail product holds, so one is
    // enough. The bridge matches because its pier height is 12, as in the composite.
    EXPECT_EQ(ChosenNames(catalog), (std::vector<std::u16string>{u"レール x1", u"橋 x1"}));
}

// A pier block of some height is split into the units listed for its id, taking the tallest that
// still fits each time. The inputs include the cases in which such a loop could fail to end.
TEST(ProductCatalog, PierBlocksSplitHeightsAndUnreachableRestsEnd)
{
    // A unit of 0 fits every rest without making it smaller, so the split must pass over it. The
    // second block has no units at all, and product Q holds zero pieces of its part.
    const std::u16string body = u"<pier_block id=\"40\"><pier_unit>0</pier_unit><pier_unit>25</pier_unit>"
                                u"<pier_unit>10</pier_unit></pier_block>\n"
                                u"<pier_block id=\"41\"></pier_block>\n" +
                                Product(u"P", 100, Part(40, 1, u"25") + Part(40, 1, u"10")) +
                                Product(u"Q", 1, Part(77, 0));
    ProductCatalog catalog;
    ASSERT_TRUE(catalog.LoadText(Catalogue(body)));
    // 60 -> 25, 25, 10. 33 -> 25, then 8 is below every unit: dropped. 5
    // fits no unit: the entry stays as it is. A block without units and a
    // product part of count 0 end too.
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{40, 60}, {40, 33}, {40, 5}, {41, 70}, {77, 0}})));
    std::vector<std::pair<int, float>> demand;
    for (const auto& d : catalog.GetDemand())
        demand.push_back({d.id, d.pierHeight});
    // Entries that were not split keep their place at the front and the units follow at the end.
    // The heights 60 and 33 are gone, replaced by one entry for each unit height.
    EXPECT_EQ(demand, (std::vector<std::pair<int, float>>{{40, 5}, {41, 70}, {77, 0}, {40, 25}, {40, 10}}));
    // 60 gives two units of 25 and 33 gives one more, three in total. Product P holds one of them,
    // so it has to be taken three times to bring this count to 0.
    EXPECT_EQ(catalog.GetDemand()[3].count, 0); // all three 25 mm units covered
}

TEST(ProductCatalog, LargeTotalsDoNotWrap)
{
    ProductCatalog catalog;
    // The single price still fits a 32-bit int, which the %d in Product needs. Three of them make
    // 6000000000, which does not fit, so the sums have to be kept in 64 bits.
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"高額", 2000000000, Part(1, 1)))));
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{1, 0}, {1, 0}, {1, 0}})));
    const std::u16string page = catalog.FormatProductList(u"x", 1, 1, 10);
    EXPECT_TRUE(Contains(page, u"\n3\n</td>\n<td>\n6600000000円(税込)(本体価格6000000000円)\n"));
}

// A refused catalogue must also refuse to choose: after a failed load CollectUsedParts returns
// false as well. Each text lacks one thing, so a failure points to the check that is gone.
TEST(ProductCatalog, CataloguesWithoutProductsAreRefused)
{
    struct Case {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"empty", u""},
        {"no declaration", u"<radidpdi><product><price>1</price></product></radidpdi>"},
        {"no products", Catalogue(u"<alias id=\"1\"><aliaspart>2</aliaspart></alias>")},
        {"other root",
         u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><other>" + Product(u"a", 1, Part(1, 1)) + u"</other>"},
    };
    for (const Case& c : cases) {
        ProductCatalog catalog;
        EXPECT_FALSE(catalog.LoadText(c.text)) << c.what;
        EXPECT_FALSE(catalog.CollectUsedParts(Uses({{1, 0}}))) << c.what;
    }
    ProductCatalog missing;
    // A file that does not exist is reported through the return value, like a text that cannot be
    // used.
    EXPECT_FALSE(missing.LoadFile(kzr_test::ToU16(kzr_test::TestFile("no-such-catalogue.xml"))));
}

// Filled by CaptureMessage. It is a global because the message box hook is a plain function, which
// cannot carry a reference to a test's own list. It outlives the test, so each test that reads it
// clears it first.
std::vector<std::u16string> g_messages;

// Takes the place of the message box: it keeps the text, drops the title and flags, and answers OK
// at once, so no test waits for a user.
int CaptureMessage(const void*, std::u16string_view text, std::u16string_view, unsigned)
{
    g_messages.emplace_back(text);
    return platform::IDOK;
}

// The catalogue does not come with the program: the user learns that the
// file is missing and where it is looked for, and nothing else is asked.
TEST(ProductCatalog, MissingCatalogueIsToldWithWhereItIsLookedFor)
{
    // The test program's folder holds no catalogue.
    g_messages.clear();
    platform::SetMessageBoxFunction(&CaptureMessage);
    std::vector<std::string> opened;
    // Both handlers note what they were asked to open and return false for "not opened". They
    // refer to the local list by reference, so they have to be taken out again before the test
    // ends.
    platform::SetDesktopHandlers({[&](const std::string& url) {
                                      opened.push_back(url);
                                      return false;
                                  },
                                  [&](const std::string& path) {
                                      opened.push_back(path);
                                      return false;
                                  }});
    CKZRDocument document;
    document.NewLayout();
    // Goes through the document's command, not the catalogue class, because looking for the file
    // and telling the user are part of the command.
    document.ExportProductListHtml();
    platform::SetMessageBoxFunction(nullptr);
    platform::SetDesktopHandlers({});
    // One message and no attempt to open a page or an address: the command ends once the file is
    // found to be missing.
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0],
              u"製品カタログのファイルがありません。\n製品リストは次の場所の製品カタログから作ります：\n" +
                  platform::ProgramFolder() + u"radidpdi.xml");
}

// Without a browser the page is still written, and the user is told where.
TEST(ProductCatalog, PageWrittenWithoutABrowserIsNamedWithItsPlace)
{
    g_messages.clear();
    platform::SetMessageBoxFunction(&CaptureMessage);
    // The handler for paths returns false, which stands for a desktop that cannot show the page.
    // The handler for addresses is not set.
    platform::SetDesktopHandlers({nullptr, [](const std::string&) { return false; }});
    ProductCatalog catalog;
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"セット", 1000, Part(1, 1)))));
    CKZRDocument document;
    document.NewLayout();
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{1, 0}})));
    // The return value tells whether the page was written, not whether it was shown. It stays true
    // although the opening fails.
    EXPECT_TRUE(catalog.WriteProductList(document));
    platform::SetMessageBoxFunction(nullptr);
    platform::SetDesktopHandlers({});
    const std::u16string page = platform::AppDataFolder() + u"/oteran/kzrqj/html/prolist.html";
    // The file has to be on the disk at the place named in the message, since the user is told to
    // look there.
    EXPECT_TRUE(std::filesystem::exists(platform::ToNativePath(page)));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], u"WWWブラウザーが見つかりません。\nデスクトップのWWWブラウザーをインストールしてください。"
                             u"\n\nファイルは次の場所にあります：\n" +
                                 page);
}

TEST(ProductCatalog, PageIsWrittenWithBomAndCrLfAndOpened)
{
    std::vector<std::string> opened;
    // Returning true reports the page as opened, so this run takes the path without a message to
    // the user.
    platform::SetDesktopHandlers({nullptr, [&](const std::string& path) {
                                      opened.push_back(path);
                                      return true;
                                  }});
    ProductCatalog catalog;
    ASSERT_TRUE(catalog.LoadText(Catalogue(Product(u"セット", 1000, Part(1, 1)))));
    CKZRDocument document;
    document.NewLayout();
    // Nothing chosen: nothing written.
    EXPECT_FALSE(catalog.WriteProductList(document));
    ASSERT_TRUE(catalog.CollectUsedParts(Uses({{1, 0}})));
    EXPECT_TRUE(catalog.WriteProductList(document));
    platform::SetDesktopHandlers({});
    // One opened path for two calls of WriteProductList: the refused call above opened nothing.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with("/oteran/kzrqj/html/prolist.html"));
    const std::string bytes = kzr_test::ReadFileBytes(opened[0]);
    // FormatProductList ends its lines in LF, as the tests above show. The CR and the BOM are
    // added when the page is written to the file.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html lang = \"ja\">\r\n", 0), 0u);
    EXPECT_NE(bytes.find("1100円(税込)(本体価格1000円)\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("</svg></body></html>"));
}

} // namespace
