/*
 * Turns the parts used in a layout into a shopping list of real products and writes it as an HTML
 * page. Loading the XML catalogue comes first, since collecting does nothing without products.
 * Collecting then rewrites the list of used parts in place, groups it into demand rows and chooses
 * products until the priced ones can cover no more. The page is built from the chosen list alone.
 * The product list is sorted again and again, so chosen entries refer to a product by its load
 * index and never by its position.
 */
#include "layout/document/product_catalog.h"

#include <algorithm>
#include <cstdio>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/io/file_paths.h"
#include "core/text/xml_reader.h"
#include "layout/document/document.h"
#include "layout/document/html_page.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/parts/parts.h"
#include "platform/files/paths.h"
#include "platform/windows/message_box.h"

// [SECTION] Catalogue records

namespace {

// A demand height of 0 accepts a part of whatever height, while other heights must be equal.
// Demand 7 at height 0 matches part 7 at 5.0, but demand 7 at 4.0 does not.
bool Matches(const ProductCatalog::Demand& demand, const ProductCatalog::ProductPart& part)
{
    // Exact comparison: heights come from the same files on both sides.
    return demand.id == part.partId && (demand.pierHeight == 0.0f || demand.pierHeight == part.pierHeight);
}

// Sets present on both paths, so the caller can tell a missing attribute from one written as 0 and
// may reuse the same flag for several lookups.
int AttributeInt(const XmlNode& node, std::u16string_view name, bool& present)
{
    for (const XmlAttribute& a : node.attributes) {
        if (a.name == name) {
            present = true;
            return a.GetInt();
        }
    }
    present = false;
    return 0;
}

// A missing attribute reads as 0, which the pier fields use for a part without a height.
float AttributeFloat(const XmlNode& node, std::u16string_view name)
{
    for (const XmlAttribute& a : node.attributes)
        if (a.name == name)
            return a.GetFloat();
    return 0.0f;
}

// "%d/%d/%d"
void ScanDate(std::u16string_view text, int& year, int& month, int& day)
{
    // Fields are stored one by one, so a text that breaks off keeps what was read: "2024/5" sets
    // year and month and leaves day as the caller had it.
    int* fields[3] = {&year, &month, &day};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n'))
            ++at;
        const std::size_t start = at;
        if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
            ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        if (at == start)
            return;
        *fields[i] = XmlTextToInt(text.substr(start, at - start));
        // The slash must follow the digits directly. Blanks are skipped before a number but not
        // before a slash, so "2024 /5" yields the year only.
        if (i < 2) {
            if (at >= text.size() || text[at] != u'/')
                return;
            ++at;
        }
    }
}

} // namespace

void ProductCatalog::Init()
{
    Destruct();
}

// Empties the catalogue as well as the results of the last collection. Both loading paths go
// through here, so a failed load leaves nothing of the former catalogue behind.
void ProductCatalog::Destruct()
{
    m_products.clear();
    m_aliases.clear();
    m_pierBlocks.clear();
    m_composites.clear();
    m_used.clear();
    m_demand.clear();
    m_chosen.clear();
    m_year = m_month = m_day = 0;
}

// Searches by the index given at load time. Using it as a subscript would return the wrong
// product, because the sorts move the elements.
const ProductCatalog::CatalogProduct* ProductCatalog::FindProduct(std::int32_t index) const
{
    for (const CatalogProduct& p : m_products)
        if (p.index == index)
            return &p;
    return nullptr;
}

// Works in whole yen and rounds halves up through the added 50: 105 at 10 percent gives (110 * 105
// + 50) / 100 = 116. The 64-bit factor keeps the product from overflowing for large sums.
std::int64_t ProductCatalog::PriceWithTax(std::int64_t price, int taxPercent)
{
    return ((100 + static_cast<std::int64_t>(taxPercent)) * price + 50) / 100;
}

// [SECTION] Loading

std::u16string ProductCatalog::CataloguePath()
{
    return platform::ProgramFolder() + u"radidpdi.xml";
}

bool ProductCatalog::Load()
{
    return LoadFile(CataloguePath());
}

// An unreadable or empty file ends in the same state as a text that fails to parse: an empty
// catalogue and a return of false.
bool ProductCatalog::LoadFile(const std::u16string& path)
{
    std::u16string text;
    if (!LoadUtf8TextFile(path.c_str(), text) || text.empty()) {
        Destruct();
        m_chosen.reserve(3000);
        return false;
    }
    return LoadText(text);
}

// Returns true only when at least one product was read. Aliases, composites and pier blocks alone
// do not count, as nothing could be chosen from them.
bool ProductCatalog::LoadText(std::u16string_view text)
{
    Destruct();
    m_chosen.reserve(3000);
    CXmlReader reader;
    if (text.empty() || reader.Parse(text) != 0)
        return false;
    // The root is looked for among all top-level nodes, so nodes in front of it do no harm.
    const XmlNode* root = reader.GetFirstNode();
    while (root && root->name != u"radidpdi")
        root = root->next;
    if (!root)
        return false;
    bool present = false;
    for (const XmlNode* e = root->firstChild; e; e = e->next) {
        if (e->name == u"dataver") {
            ScanDate(e->text, m_year, m_month, m_day);
        } else if (e->name == u"pier_block") {
            const int id = AttributeInt(*e, u"id", present);
            if (!present)
                continue;
            // Units keep their file order, and SplitPierBlocks tries them in that order.
            PierBlock block{id, {}};
            for (const XmlNode* c = e->firstChild; c; c = c->next) {
                // A unit of 0 or less could never bring a height down.
                const float unit = static_cast<float>(XmlTextToDouble(c->text));
                if (c->name == u"pier_unit" && unit > 0.0f)
                    block.units.push_back(unit);
            }
            m_pierBlocks.push_back(std::move(block));
        } else if (e->name == u"composite") {
            const int id = AttributeInt(*e, u"id", present);
            if (!present)
                continue;
            Composite composite{id, AttributeFloat(*e, u"pier"), {}};
            for (const XmlNode* c = e->firstChild; c; c = c->next) {
                if (c->name != u"comparts")
                    continue;
                // This reuses the flag of the enclosing element, which has already been checked by
                // now.
                const int partId = AttributeInt(*c, u"id", present);
                if (present)
                    composite.parts.push_back({partId, AttributeFloat(*c, u"pier"), XmlTextToInt(c->text)});
            }
            m_composites.push_back(std::move(composite));
        } else if (e->name == u"alias") {
            const int id = AttributeInt(*e, u"id", present);
            if (!present)
                continue;
            Alias alias{id, {}};
            for (const XmlNode* c = e->firstChild; c; c = c->next)
                if (c->name == u"aliaspart")
                    alias.partIds.push_back(XmlTextToInt(c->text));
            m_aliases.push_back(std::move(alias));
        } else if (e->name == u"product") {
            CatalogProduct product;
            // The load position becomes the lasting identity of the product; it is taken before
            // any sort.
            product.index = static_cast<std::int32_t>(m_products.size());
            for (const XmlNode* c = e->firstChild; c; c = c->next) {
                if (c->name == u"name")
                    product.name = c->text;
                else if (c->name == u"maker")
                    product.maker = c->text;
                else if (c->name == u"number")
                    product.number = c->text;
                else if (c->name == u"commnet")
                    product.comment = c->text;
                else if (c->name == u"price")
                    product.price = XmlTextToInt(c->text);
                else if (c->name == u"setpack")
                    product.setpack = XmlTextToInt(c->text);
                else if (c->name == u"part") {
                    const int partId = AttributeInt(*c, u"id", present);
                    const int count = XmlTextToInt(c->text);
                    // A part the product holds none of cannot cover anything;
                    // kept, it would make the choice loop for ever.
                    if (present && count > 0)
                        product.parts.push_back({partId, AttributeFloat(*c, u"pier"), count, 1});
                }
            }
            m_products.push_back(std::move(product));
        }
    }
    // Counts the pieces in one package, over all its parts.
    for (CatalogProduct& p : m_products) {
        p.totalItems = 0;
        for (const ProductPart& part : p.parts)
            p.totalItems += part.count;
    }
    // Dearest first, with equal prices in file order. The unique phase of the first collection
    // walks the products in this order.
    std::stable_sort(m_products.begin(), m_products.end(),
                     [](const CatalogProduct& a, const CatalogProduct& b) { return a.price > b.price; });
    if (m_products.size() > 2) {
        for (std::size_t i = 0; i + 1 < m_products.size(); ++i) {
            // A part offered by two products with the same id and height loses its unique mark on
            // both sides. Heights are compared exactly here, so the same id at 4.0 and at 5.0
            // counts as two different parts.
            for (ProductPart& mine : m_products[i].parts) {
                for (std::size_t k = i + 1; k < m_products.size(); ++k) {
                    for (ProductPart& other : m_products[k].parts) {
                        if (mine.partId == other.partId && mine.pierHeight == other.pierHeight)
                            mine.unique = other.unique = 0;
                    }
                }
            }
            // The count for product i is final at this point: earlier rounds compared it with the
            // products before it, and this round with those after it.
            m_products[i].uniqueParts = static_cast<std::int32_t>(
                std::count_if(m_products[i].parts.begin(), m_products[i].parts.end(),
                              [](const ProductPart& part) { return part.unique != 0; }));
        }
    }
    return !m_products.empty();
}

// [SECTION] Demand

bool ProductCatalog::CollectLayoutParts(CKZRDocument& document)
{
    if (m_products.empty())
        return false;
    std::vector<UsedPart> used;
    for (CKZRData* object = document.GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext())) {
        if (!object->part)
            continue;
        UsedPart entry{static_cast<std::int32_t>(object->part->partId), 0.0f};
        if (auto* pier = dynamic_cast<CKZRStructurePier*>(object)) {
            const CKZRParts& part = *object->part;
            // The level index must lie within both the count stated by the part and the size of
            // the table. Otherwise the height stays 0, which later matches a product part of any
            // height.
            if (pier->levelIndex >= 0 && pier->levelIndex < part.pierLevelCount &&
                pier->levelIndex < CKZRParts::kMaxPierLevels)
                entry.pierHeight = part.pierLevels[pier->levelIndex].first;
        }
        used.push_back(entry);
    }
    return CollectUsedParts(std::move(used));
}

// Chosen products are not cleared here but by Destruct, so a list that starts from nothing needs a
// load before this call.
bool ProductCatalog::CollectUsedParts(std::vector<UsedPart> used)
{
    if (m_products.empty())
        return false;
    m_used = std::move(used);
    // The order of these steps matters. Aliases go first because composites and pier blocks are
    // looked up by the resolved id, and composites go before pier blocks because the parts they
    // add may be piers that still need splitting. Demand is counted once the list no longer
    // changes.
    ResolveAliases();
    ExpandComposites();
    SplitPierBlocks();
    BuildDemand();
    ChooseProducts();
    return true;
}

void ProductCatalog::ResolveAliases()
{
    for (UsedPart& entry : m_used) {
        // The search goes on after a hit, so aliases chain in file order. If alias 10 covers part
        // 1 and a later alias 20 covers 10, part 1 ends as 20; with the two aliases swapped it
        // would stop at 10.
        for (const Alias& alias : m_aliases) {
            if (std::find(alias.partIds.begin(), alias.partIds.end(), entry.id) != alias.partIds.end())
                entry.id = alias.id;
        }
    }
}

void ProductCatalog::ExpandComposites()
{
    // Only the entries present at the start are expanded. Parts appended below are not looked at
    // again, so a composite that lists itself cannot run for ever.
    const std::size_t before = m_used.size();
    for (std::size_t i = 0; i < before; ++i) {
        for (const Composite& composite : m_composites) {
            // The height must be equal here; 0 is no wildcard as it is in Matches.
            if (composite.id != m_used[i].id || composite.pierHeight != m_used[i].pierHeight)
                continue;
            // Id 0 marks an entry as replaced, and the later steps skip it. Erasing it instead
            // would shift the indices this loop relies on.
            m_used[i].id = 0;
            for (const CompositePart& part : composite.parts) {
                for (std::int32_t n = 0; n < part.count; ++n) {
                    // At the limit the whole step ends. Parts added so far stay, and composites
                    // not yet reached keep their own id.
                    if (m_used.size() >= kMaxExpandedEntries) {
                        BootLog().Print("product list: composite parts beyond the limit are left out");
                        return;
                    }
                    // This may move the storage of m_used, which is why entries are reached by
                    // index and not through a reference held across the loop.
                    m_used.push_back({part.id, part.pierHeight});
                }
            }
            break;
        }
    }
}

// Replaces a pier of a given height by the stacked units it is built from. Entries without a
// height, or without a pier block for their id, stay as they are.
void ProductCatalog::SplitPierBlocks()
{
    const std::size_t before = m_used.size();
    for (std::size_t i = 0; i < before; ++i) {
        if (m_used[i].id == 0 || !(m_used[i].pierHeight > 0.0f))
            continue;
        const auto block = std::find_if(m_pierBlocks.begin(), m_pierBlocks.end(),
                                        [&](const PierBlock& b) { return b.id == m_used[i].id; });
        if (block == m_pierBlocks.end())
            continue;
        const std::int32_t id = m_used[i].id;
        float remaining = m_used[i].pierHeight;
        std::size_t taken = 0;
        // The units are all above 0; a remainder smaller than every unit is
        // dropped, and a height is never split into more than a bounded
        // number of units.
        while (remaining > 0.0f && taken < kMaxUnitsPerPier) {
            // Takes the first unit in file order that still fits, not the largest. For height 6,
            // units listed as 4, 1 give 4 + 1 + 1, while 1, 4 would give six units of 1.
            const auto unit = std::find_if(block->units.begin(), block->units.end(),
                                           [&](float u) { return u <= remaining; });
            if (unit == block->units.end())
                break;
            m_used.push_back({id, *unit});
            remaining -= *unit;
            ++taken;
        }
        // When no unit fits at all, the pier stays in the list with its full height, so it is
        // still counted as a demand.
        if (taken > 0)
            m_used[i].id = 0;
    }
}

// Merges equal entries into one row per id and exact height: three entries of part 7 at 5.0 become
// one row with count 3. The remaining field starts at 0 and is filled by ChooseProducts.
void ProductCatalog::BuildDemand()
{
    m_demand.clear();
    for (const UsedPart& entry : m_used) {
        if (entry.id == 0)
            continue;
        auto it = std::find_if(m_demand.begin(), m_demand.end(),
                               [&](const Demand& d) { return d.id == entry.id && d.pierHeight == entry.pierHeight; });
        if (it == m_demand.end())
            m_demand.push_back({entry.id, entry.pierHeight, 1, 0});
        else
            ++it->count;
    }
}

// [SECTION] Choosing products

void ProductCatalog::TakeProduct(const CatalogProduct& product)
{
    bool matched = false;
    for (const ProductPart& part : product.parts) {
        for (Demand& d : m_demand) {
            if (d.count > 0 && Matches(d, part)) {
                d.count = std::max(0, d.count - part.count);
                matched = true;
            }
        }
    }
    // The unique phase tracks its own remaining values, so it can ask for a product whose demand
    // other packages have already met. Such a package is not listed.
    if (!matched)
        return;
    for (Chosen& c : m_chosen) {
        if (c.productIndex == product.index) {
            ++c.taken;
            return;
        }
    }
    m_chosen.push_back({product.index, 1});
}

// Rates each product by what one more package would cover now, using the same matching as
// TakeProduct but on a copy of the counts.
void ProductCatalog::ScoreProducts()
{
    std::vector<std::int32_t> remaining(m_demand.size());
    for (CatalogProduct& p : m_products) {
        // Every product is rated against the full open demand, so the copy is refilled for each
        // one.
        for (std::size_t i = 0; i < m_demand.size(); ++i)
            remaining[i] = m_demand[i].count;
        p.matchedItems = 0;
        for (const ProductPart& part : p.parts) {
            for (std::size_t i = 0; i < m_demand.size(); ++i) {
                if (remaining[i] > 0 && Matches(m_demand[i], part)) {
                    // Only pieces still needed count. A package of 8 at 1200 yen with 4 needed
                    // scores 1200 / 4 = 300 and not 150, so large sets gain nothing from surplus.
                    const std::int32_t e = std::min(remaining[i], part.count);
                    remaining[i] -= e;
                    p.matchedItems += e;
                }
            }
        }
        // A score of 0 means not selectable, which covers products without a price and those that
        // match nothing. The division drops the fraction.
        p.pricePerItem = p.price > 0 && p.matchedItems > 0 ? p.price / p.matchedItems : 0;
    }
}

// Works in two phases. Products holding parts no other product offers are taken first, since there
// is no choice about them, and their other parts lower the demand too. The rest is filled by the
// lowest price per needed piece. Demand that no selectable product covers simply stays open.
void ProductCatalog::ChooseProducts()
{
    for (Demand& d : m_demand)
        d.remaining = d.count;
    // Unique phase. Every product part has a count above 0, so each pass
    // that takes the product lowers some remaining count: it ends.
    for (const CatalogProduct& product : m_products) {
        if (product.uniqueParts <= 0)
            continue;
        // Repeats the product until its unique parts are covered. With 10 needed and 4 in a
        // package, remaining goes 10, 6, 2, 0, which makes three packages.
        for (;;) {
            bool lowered = false;
            for (const ProductPart& part : product.parts) {
                if (!part.unique)
                    continue;
                for (Demand& d : m_demand) {
                    if (d.remaining > 0 && Matches(d, part)) {
                        d.remaining = std::max(0, d.remaining - part.count);
                        lowered = true;
                    }
                }
            }
            if (!lowered)
                break;
            TakeProduct(product);
        }
    }
    // Value phase: each take lowers the demand by at least one item.
    for (;;) {
        // Scores must be renewed after each take, because a package that was good value may now
        // consist mostly of surplus.
        ScoreProducts();
        std::stable_sort(m_products.begin(), m_products.end(), [](const CatalogProduct& a, const CatalogProduct& b) {
            return a.pricePerItem < b.pricePerItem;
        });
        // The ascending sort puts the zero scores in front, so the first nonzero one is the
        // cheapest selectable product.
        const auto best = std::find_if(m_products.begin(), m_products.end(),
                                       [](const CatalogProduct& p) { return p.pricePerItem != 0; });
        if (best == m_products.end())
            break;
        TakeProduct(*best);
    }
}

// [SECTION] The page

std::u16string ProductCatalog::FormatProductList(const std::u16string& layoutName, std::uint32_t width,
                                                 std::uint32_t depth, int taxPercent) const
{
    std::u16string page;
    page += u"<!DOCTYPE html>\n";
    page += u"<html lang = \"ja\">\n";
    page += u"<head>\n";
    page += u"<title>鉄道模型製品構成リスト";
    page += u"</title>\n";
    page += u"<meta charset=\"utf-8\" />\n";
    page += u"</head>\n";
    page += u"<body>\n";
    page += FormatW(u"レイアウト名称　：%s<BR>\n", EscapeHtml(layoutName).c_str());
    page += FormatW(u"ベースサイズ　　：%dmm * %dmm<BR>\n", static_cast<int>(width), static_cast<int>(depth));
    page += u"<small>\n";
    page += u"レイアウトに含まれる模型製品の構成リストです。\n";
    page +=
        u"仮想鉄道模型と実際の模型とはシステム上の違いがあるため、模型製品の構成情報は参考程度にしてください。<BR>\n";
    page += FormatW(u"[データベース更新日 %d/%d/%d ]<BR>\n", m_year, m_month, m_day);
    page += u"</small>\n";
    page += u"<BR><HR><BR>\n";
    page += u"<table width=\"100%\" border=\"1\" cellpadding=\"2\" cellspacing=\"0\">\n";
    // Totals in 64 bits: a large layout's sum must not wrap.
    std::int64_t totalItems = 0, totalPrice = 0;
    bool openPrice = false;
    for (const Chosen& c : m_chosen) {
        const CatalogProduct* p = FindProduct(c.productIndex);
        if (!p)
            continue;
        // Tax is applied to the row sum and not to the rounded unit price, so a row can differ
        // from unit price times count: two at 105 yen give 231 at 10 percent, not 2 * 116 = 232.
        const std::int64_t rowPrice = static_cast<std::int64_t>(p->price) * c.taken;
        page += u"<tr bgcolor=\"#E1E1E1\">\n";
        page += u"<td colspan=\"4\">\n";
        page += FormatW(u"%s %s\n", EscapeHtml(p->maker).c_str(), EscapeHtml(p->name).c_str());
        page += u"</td>\n";
        page += u"</tr>\n";
        page += u"<tr>\n";
        page += u"<td>\n";
        page += FormatW(u"品番<%s>\n", EscapeHtml(p->number).c_str());
        page += u"</td>\n";
        page += u"<td>\n";
        if (p->price != 0) {
            page += FormatW(u"希望小売価格　%lld円(税込)(本体価格%d円)\n",
                            static_cast<long long>(PriceWithTax(p->price, taxPercent)), p->price);
        } else {
            // A price of 0 means unknown. The row still adds to the item total but nothing to the
            // sum, which is why the total gets an extra remark.
            page += u"価格未定(オープン価格を含む)\n";
            openPrice = true;
        }
        page += u"</td>\n";
        page += u"<td>\n";
        page += FormatW(u"%d\n", c.taken);
        page += u"</td>\n";
        page += u"<td>\n";
        if (p->price != 0) {
            page += FormatW(u"%lld円(税込)(本体価格%lld円)\n",
                            static_cast<long long>(PriceWithTax(rowPrice, taxPercent)),
                            static_cast<long long>(rowPrice));
        }
        page += u"</td>\n";
        page += u"</tr>\n";
        totalItems += c.taken;
        totalPrice += rowPrice;
    }
    page += u"<tr>\n";
    page += u"<td colspan=\"2\">合計</td>\n";
    page += u"<td>\n";
    page += FormatW(u"%lld\n", static_cast<long long>(totalItems));
    page += u"</td>\n";
    page += u"<td>\n";
    page += FormatW(u"%lld円(税込)(本体価格%lld円)\n", static_cast<long long>(PriceWithTax(totalPrice, taxPercent)),
                    static_cast<long long>(totalPrice));
    if (openPrice)
        page += u"<br>一部部品に価格未定、オープン価格があります。\n";
    page += u"</td>\n";
    page += u"</tr>\n";
    page += u"</table>\n";
    page += u"<BR><HR><BR>\n";
    page += u"<small>\n";
    page += FormatW(u"◇消費税は%d%%で計算しています。<BR>\n", taxPercent);
    // Entries that do not end in a line break tag run on into the next entry, so the order of the
    // array is part of the text.
    static const char16_t* const kNotes[] = {
        u"◇記載の製品は販売休止される場合があります。また、後継製品がある場合があります。<BR>\n",
        u"◇レイアウトの構成によっては、セット製品など上記リストより最適な製品の組み合わせがあります。<BR>\n",
        u"◇付属品は推定されません。<BR>リスト外の製品を別途購入する場合があります。<BR>\n",
        u"◇ターンテーブルのオプションはリストに含まれていません。<BR>\n",
        u"◇夜間照明は、別売の照明システムまたは照明付き製品が必要です。<BR>\n",
        u"◇製品によっては、異なる高さの橋脚がセットになっています。\n",
        u"橋脚の組み合わせ方によって、必要な製品数が上記リストと異なります。\n",
        u"ご購入の際に、部品の構成にあわせて適切に組み合わせてください。<BR>\n",
        u"◇シミュレーターの高架ビームは、ビーム部品と橋脚部品を組み合わせています。リストはそれぞれカウントします。<BR>"
        u"\n",
        u"◇階層高架は組み方によって、地上設置用と高架設置用があります。<BR>\n",
        u"◇れんが橋脚は組み替えによって高さを調節可能です。<BR>\n",
        u"◇複線コンクリート橋脚は組み替えによって高さを調節可能です。<BR>\n",
        u"◇架線柱鉄骨型はテンションバランサーが付属しています。リストでは通常の架線柱として加算されています。\n",
        u"ご購入する際に、テンションバランサーの構成にあわせて適切に組み合わせてください。<BR>\n",
        u"◇架線柱パイプ型は、１パッケージにテンションバランサーが１２本入っています。リストでは通常の架線柱として加算さ"
        u"れてい"
        u"ます。\n",
        u"ご購入する際に、テンションバランサーの構成にあわせて適切に組み合わせてください。<BR>\n",
        u"◇価格情報は、価格改定などの要因により実際とは異なる表示になることがあります。\n",
        u"製品のご購入時は、必ず販売店店頭にて実際の価格をご確認下さい。<BR>\n",
    };
    for (const char16_t* note : kNotes)
        page += note;
    page += u"</small>\n";
    page += HtmlBadgeB();
    page += u"</body>";
    page += u"</html>";
    return page;
}

// Needs a finished collection with at least one chosen product, otherwise no file is written and
// false is returned.
bool ProductCatalog::WriteProductList(CKZRDocument& document)
{
    if (m_chosen.empty())
        return false;
    const std::u16string folder = HtmlOutputFolder(u"\\html");
    platform::MakeDirectories(folder);
    const std::u16string path = FormatW(u"%s\\prolist.html", folder.c_str());
    const CAppBase* app = CAppBase::Get();
    // Without an application object a rate of 10 percent is used.
    const int tax = app ? app->Settings().tax : 10;
    if (!WriteHtmlPage(path, FormatProductList(document.GetTitle(), document.GetWidth(), document.GetDepth(), tax))) {
        BootLog().PrintW(u"product list: %s could not be written", path.c_str());
        return false;
    }
    // Reached only after the page has been written. Whether it could be opened does not affect the
    // return value.
    OpenFileOrUrl(path.c_str(), nullptr);
    return true;
}
