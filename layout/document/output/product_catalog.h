#pragma once
// ProductCatalog: the model-railway products a layout would need to be built
// for real, and what they cost. It reads the product catalogue (radidpdi.xml
// in the program folder), turns the layout's placed parts into a demand of
// (part id, pier height) counts, covers the demand greedily with products
// and writes the priced list as the page prolist.html.
//
// [SECTION] index: catalogue records, loading, demand, choosing, the page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CKZRDocument;

class ProductCatalog {
public:
    struct ProductPart {
        std::int32_t partId = 0;
        float pierHeight = 0.0f;
        std::int32_t count = 0;
        std::uint8_t unique = 1;
    };
    struct CatalogProduct {
        std::int32_t index = 0; // position among the file's products
        std::u16string name, maker, number, comment;
        std::int32_t price = 0; // before tax, yen; 0: open or not fixed
        std::int32_t setpack = 0;
        std::vector<ProductPart> parts;
        std::int64_t totalItems = 0;
        std::int64_t matchedItems = 0;
        std::int64_t pricePerItem = 0;
        std::int32_t uniqueParts = 0;
    };
    struct Alias {
        std::int32_t id = 0;
        std::vector<std::int32_t> partIds;
    };
    struct PierBlock {
        std::int32_t id = 0;
        std::vector<float> units; // tried in file order
    };
    struct CompositePart {
        std::int32_t id = 0;
        float pierHeight = 0.0f;
        std::int32_t count = 0;
    };
    struct Composite {
        std::int32_t id = 0;
        float pierHeight = 0.0f;
        std::vector<CompositePart> parts;
    };
    struct UsedPart {
        std::int32_t id = 0; // 0: removed
        float pierHeight = 0.0f;
    };
    struct Demand {
        std::int32_t id = 0;
        float pierHeight = 0.0f;
        std::int32_t count = 0;
        std::int32_t remaining = 0;
    };
    struct Chosen {
        std::int32_t productIndex = 0;
        std::int32_t taken = 0;
    };

    // A composite expands to at most this many entries, and a pier height
    // splits into at most this many units: a catalogue cannot make the
    // demand grow without limit.
    static constexpr std::size_t kMaxExpandedEntries = 1000000;
    static constexpr std::size_t kMaxUnitsPerPier = 4096;

    ProductCatalog() { Init(); }

    void Init();
    // The program folder's catalogue; true when it holds a product.
    bool Load();
    // Where Load looks for the catalogue.
    static std::u16string CataloguePath();
    bool LoadFile(const std::u16string& path);
    // The catalogue from its text.
    bool LoadText(std::u16string_view text);

    // The demand from the document's placed parts, then the choice.
    bool CollectLayoutParts(CKZRDocument& document);
    // The same from a list of used parts (ids and pier heights).
    bool CollectUsedParts(std::vector<UsedPart> used);
    // Writes prolist.html into the application's html folder and opens it;
    // false when nothing was chosen or the page could not be written. A page
    // that was written but could not be opened is true: opening tells the
    // user itself where the page is.
    bool WriteProductList(CKZRDocument& document);
    // The page's text (line feeds as "\n").
    std::u16string FormatProductList(const std::u16string& layoutName, std::uint32_t width, std::uint32_t depth,
                                     int taxPercent) const;
    void TakeProduct(const CatalogProduct& product);
    void Destruct();

    // Price with tax: ((100 + tax) * price + 50) / 100, truncated.
    static std::int64_t PriceWithTax(std::int64_t price, int taxPercent);

    const std::vector<CatalogProduct>& Products() const { return m_products; }
    const std::vector<Demand>& GetDemand() const { return m_demand; }
    const std::vector<Chosen>& GetChosen() const { return m_chosen; }
    const std::vector<UsedPart>& GetUsedParts() const { return m_used; }
    const CatalogProduct* FindProduct(std::int32_t index) const;
    int DataYear() const { return m_year; }

private:
    void ResolveAliases();
    void ExpandComposites();
    void SplitPierBlocks();
    void BuildDemand();
    void ChooseProducts();
    void ScoreProducts();

    std::vector<CatalogProduct> m_products;
    std::vector<Alias> m_aliases;
    std::vector<PierBlock> m_pierBlocks;
    std::vector<Composite> m_composites;
    int m_year = 0, m_month = 0, m_day = 0;
    std::vector<UsedPart> m_used;
    std::vector<Demand> m_demand;
    std::vector<Chosen> m_chosen;
};
