/*
 * Builds the two floating palettes, for layers and for parts, each a float window with one child
 * tree made in OnCreate. The layer tree shows a controller borrowed from the current document, so
 * the document has to be detached before it goes. The parts tree shows nodes the panel fills
 * itself from the parts library and the product list, grouped by category or by product. Functions
 * that touch a tree window test it for null first, and resizing a panel places its tree anew on
 * the content rectangle.
 */
#include "shell/palettes.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/app/app_base.h"
#include "core/image/bitmap_utils.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"

using namespace platform;

// [SECTION] Category table

const PartCategoryRow kPartCategories[] = {
    {0x000F, 779, u"レール/直線"},
    {0x0001, 780, u"レール/曲線(15)"},
    {0x0002, 781, u"レール/曲線(30)"},
    {0x0003, 782, u"レール/曲線(45)"},
    {0x0010, 783, u"レール/曲線(その他)"},
    {0x0011, 784, u"レール/曲線(22.5)"},
    {0x0012, 785, u"レール/曲線(60)"},
    {0x0004, 786, u"レール/ポイント"},
    {0x0006, 787, u"レール/クロスポイント"},
    {0x0008, 788, u"レール/特殊"},
    {0x000A, 789, u"レール/エンド"},
    {0x000B, 790, u"レール/クロッシング"},
    {0x000C, 791, u"レール/自由"},
    {0x0007, 792, u"レール/ターンテーブル"},
    {0x0009, 793, u"レール/鉄橋"},
    {0x2200, 794, u"高架プレート/直線"},
    {0x2201, 795, u"高架プレート/曲線"},
    {0x2204, 796, u"路盤構造/直線"},
    {0x2205, 797, u"路盤構造/曲線"},
    {0x2100, 798, u"橋脚"},
    {0x2101, 799, u"固定橋脚"},
    {0x1600, 800, u"在来線架線柱"},
    {0x1601, 801, u"新幹線架線柱"},
    {0x1100, 802, u"島式プラットホーム"},
    {0x1101, 803, u"対向式プラットホーム"},
    {0x1110, 804, u"プラットホーム設備"},
    {0x1102, 805, u"駅舎/駅施設"},
    {0x1105, 806, u"地下駅"},
    {0x1000, 807, u"住宅"},
    {0x1012, 808, u"商業施設"},
    {0x1013, 809, u"ビル"},
    {0x1021, 810, u"遊園地"},
    {0x1030, 811, u"公共施設"},
    {0x1031, 812, u"工業"},
    {0x1032, 813, u"農業"},
    {0x1033, 814, u"港湾"},
    {0x1041, 815, u"歴史建築"},
    {0x1050, 816, u"広告"},
    {0x1051, 817, u"壁・フェンス"},
    {0x1052, 818, u"ライフライン"},
    {0x1053, 819, u"建設"},
    {0x1200, 820, u"樹木"},
    {0x1201, 821, u"人形"},
    {0x1300, 822, u"道路"},
    {0x13E0, 823, u"道路施設"},
    {0x13E1, 824, u"道路標識"},
    {0x13E2, 825, u"ガードレール"},
    {0x13F0, 826, u"道路"},
    {0x1400, 827, u"道路車両"},
    {0x1500, 828, u"地形"},
    {0x1501, 829, u"地形"},
    {0x1503, 830, u"地形"},
    {0x1590, 831, u"ベースボード"},
    {0x1690, 832, u"鉄道信号/標識"},
    {0x1700, 833, u"線路付帯設備"},
    {0x1701, 834, u"防護設備"},
    {0x1702, 835, u"鉄道施設"},
    {0x1703, 836, u"踏切"},
    {0x1704, 837, u"警報機(可動)"},
    {0x2000, 838, u"トンネル部品"},
    {0x2001, 839, u"トンネル/直線"},
    {0x2002, 840, u"トンネル/曲線"},
    {0x3000, 841, u"制御機器"},
    {0xF132, 842, u"編成"},
    {0xF133, 843, u"カメラ"},
    {0xF134, 844, u"特殊効果"},
    {0xF137, 845, u"エミッター"},
    {0xF136, 846, u"音源"},
    {0xF135, 847, u"センサー"},
    {0xF201, 848, u"モーションパス"},
    {0x0000, 0, nullptr},
};
// The closing all-zero row is left out of the count, so loops over the table never meet its null
// text.
const int kPartCategoryCount = static_cast<int>(sizeof(kPartCategories) / sizeof(kPartCategories[0])) - 1;

namespace {

// Added to a row's code this gives the kind code parts and products carry: 0x000F becomes
// 0xF100000F.
constexpr std::uint32_t kCategoryBase = 0xF1000000u;
constexpr std::uint32_t kNoProduct = 0xF0000000u;
constexpr int kCaptionHeight = 20;

// The language's text wins when it exists and is not empty, else the row's built-in text. A
// negative number turns into a huge one in the cast and fails the range test. The closing row must
// not come here, as a string cannot be made from its null text.
std::u16string CategoryText(const PartCategoryRow& row)
{
    const std::size_t number = static_cast<std::size_t>(row.textNumber);
    if (number < UiTextW.size() && !UiTextW[number].empty())
        return UiTextW[number];
    return row.text;
}

// The library's templates in ascending part id.
std::vector<CKZRParts*> PartsById(const CPartsLibrary& library)
{
    // A key the library finds no part for is skipped, so callers may use each pointer unchecked
    // and the list can be shorter than GetCount.
    std::vector<CKZRParts*> parts;
    parts.reserve(library.GetCount());
    for (std::size_t i = 0; i < library.GetCount(); ++i)
        if (CKZRParts* part = library.Find(library.GetKeyAt(i)))
            parts.push_back(part);
    return parts;
}

// Owns the three bitmaps until the Create function holding it returns; the raw pointers handed out
// are good only until then.
struct TitleImages {
    std::unique_ptr<Bitmap> left, centre, right;
    TitleImages(const char16_t* l, const char16_t* c, const char16_t* r)
        : left(LoadImageResource(l, u"PNG")), centre(LoadImageResource(c, u"PNG")), right(LoadImageResource(r, u"PNG"))
    {
    }
};

// A child tree window on the panel's content rectangle.
template <typename Tree>
Tree* MakeTreeWindow(CWindowFloat& panel, const char16_t* className)
{
    // The caller takes over the raw pointer; the panels delete it in their destructors.
    auto* tree = new Tree(panel.GetInstance());
    tree->Create(&panel, className);
    RECT content{};
    panel.GetContentRect(&content);
    tree->Place(content);
    return tree;
}

} // namespace

// [SECTION] CWinTreeLayer

CWinTreeLayer::CWinTreeLayer(HINSTANCE instance) : CWindowTree(instance)
{
}

LRESULT CWinTreeLayer::OnMouseMove(HWND hwnd, int x, int y, UINT keys)
{
    // Scrolling while dragging: each mouse move sends at most one line up or down, and only the
    // vertical speed counts. The size is set anew on each move because the window may have been
    // resized. SendMessageW returns after the scroll is handled, so the base class then sees the
    // move with the tree already scrolled.
    if (AcceptsInput() && m_controller->IsDragging()) {
        m_autoScroll.SetClientSize(m_width, m_height);
        float speedX = 0.0f, speedY = 0.0f;
        m_autoScroll.GetScrollSpeed(x, y, &speedX, &speedY);
        if (speedY > 0.0f)
            SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 1), 0);
        else if (speedY < 0.0f)
            SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 1), 0);
    }
    return CWindowTree::OnMouseMove(hwnd, x, y, keys);
}

// [SECTION] CWinFloatLayer

CWinFloatLayer::CWinFloatLayer(HINSTANCE instance) : CWindowFloat(instance)
{
}

CWinFloatLayer::~CWinFloatLayer()
{
    delete m_tree;
    m_tree = nullptr;
}

int CWinFloatLayer::Create(CWindow* owner, int width, int height)
{
    SetPlacementNames(u"KZRQJ", u"layerpal", 0);
    TitleImages images(u"PALLAY_L", u"PALLAY_C", u"PALLAY_R");
    const int result = CWindowFloat::Create(0xF, owner, u"kzr_floatlayer", images.left.get(), width, height,
                                            kCaptionHeight);
    SetTitleImages(images.centre.get(), images.right.get());
    return result;
}

int CWinFloatLayer::OnCreate(HWND hwnd, CREATESTRUCTW*, WPARAM)
{
    m_hwnd = hwnd;
    m_tree = MakeTreeWindow<CWinTreeLayer>(*this, u"kzr_laytree");
    m_tree->SetExpandImages(175, 176);
    m_tree->SetLockImages(173, 174);
    m_tree->SetVisibilityImages(171, 172);
    m_tree->SetLeafTagImages(170, 177);
    m_tree->SetPaletteImage(298);
    m_tree->Show(SW_SHOW);
    return 1;
}

// The tree window keeps a pointer into the document, which must therefore outlive it or be taken
// off with DetachDocument. A null document leaves the tree's controller in place.
void CWinFloatLayer::SetDocument(CKZRDocument* document)
{
    m_document = document;
    if (m_tree && document)
        m_tree->SetController(&document->Tree());
}

void CWinFloatLayer::DetachDocument()
{
    // The controller is taken off only if it is still this document's, so one set from elsewhere
    // stays.
    if (m_tree && m_document && m_tree->GetController() == &m_document->Tree())
        m_tree->DetachController();
    m_document = nullptr;
}

void CWinFloatLayer::Redraw()
{
    CWindow::Redraw();
    if (m_tree)
        m_tree->Redraw();
}

void CWinFloatLayer::SetClientSize(int width, int height)
{
    // The base class goes first, so that the content rectangle is read after the new size is set.
    CWindowFloat::SetClientSize(width, height);
    if (!m_tree)
        return;
    RECT content{};
    GetContentRect(&content);
    m_tree->Place(content);
}

// [SECTION] CWinFloatParts

CWinFloatParts::CWinFloatParts(HINSTANCE instance) : CWindowFloat(instance)
{
}

CWinFloatParts::~CWinFloatParts()
{
    delete m_tree;
    m_tree = nullptr;
}

int CWinFloatParts::Create(CWindow* owner, int width, int height)
{
    SetPlacementNames(u"KZRQJ", u"partspal", 0);
    TitleImages images(u"PALPARTS_L", u"PALPARTS_C", u"PALPARTS_R");
    const int result = CWindowFloat::Create(0xF, owner, u"kzr_floatparts", images.left.get(), width, height,
                                            kCaptionHeight);
    SetTitleImages(images.centre.get(), images.right.get());
    return result;
}

int CWinFloatParts::OnCreate(HWND hwnd, CREATESTRUCTW*, WPARAM)
{
    m_hwnd = hwnd;
    m_tree = MakeTreeWindow<CWindowTree>(*this, u"kzr_partstree");
    m_tree->SetExpandImages(175, 176);
    m_tree->Show(SW_SHOW);
    return 1;
}

void CWinFloatParts::Build()
{
    CPartsCatalog& catalog = PartsCatalog();
    // Without an application object the mode is 0, which groups by category.
    Build(catalog.GetPartsLibrary(), catalog.GetProducts(), CAppBase::Get() ? CAppBase::Get()->GetPalPartsMode() : 0);
}

void CWinFloatParts::Build(const CPartsLibrary& library, CPartsProductRegistry& products, int mode)
{
    m_partsTree.SetStyle(kPartsTreeStyle);
    // Only mode 1 groups by product; any other value falls back to categories.
    if (mode == 1)
        BuildByProduct(library, products);
    else
        BuildByCategory(library, products);
    // Attached after filling, so the window takes up the finished tree. Without a window the nodes
    // are built all the same.
    if (m_tree)
        m_tree->SetController(&m_partsTree);
}

void CWinFloatParts::Rebuild()
{
    m_partsTree.DeleteAll();
    if (m_tree)
        m_tree->DetachController();
    // Attaches the controller again, after the grouping mode has been read afresh.
    Build();
    CWindow::Redraw();
}

// Leaves the tree window without a controller until the next Build.
void CWinFloatParts::Clear()
{
    m_partsTree.DeleteAll();
    if (m_tree)
        m_tree->DetachController();
}

// Works in three passes, each needing the one before: categories, products under them, then parts
// under either. Nodes come out in table order, list order and ascending part id.
void CWinFloatParts::BuildByCategory(const CPartsLibrary& library, CPartsProductRegistry& products)
{
    m_partsTree.DeleteAll();
    m_partsTree.SetStyle(kPartsTreeStyle);
    const std::vector<CKZRParts*> parts = PartsById(library);
    std::map<std::uint32_t, CTreeContent*> categories;
    for (int i = 0; i < kPartCategoryCount; ++i) {
        const PartCategoryRow& row = kPartCategories[i];
        const std::uint32_t id = kCategoryBase + row.code;
        // If two rows shared a code, the first would name the node.
        if (categories.count(id))
            continue;
        // A category gets a node only when some part has exactly its kind code, so the palette
        // shows no empty categories.
        const bool used = std::any_of(parts.begin(), parts.end(),
                                      [id](const CKZRParts* part) { return part->kindCode == id; });
        if (!used)
            continue;
        CTreeContent* node = m_partsTree.AddRootNode(id);
        node->SetText(CategoryText(row));
        categories[id] = node;
    }
    // Products under their categories, in the product list's order.
    std::map<const CPartsProduct*, CTreeContent*> productNodes;
    for (CLinkTree* entry = products.GetHead(); entry; entry = entry->GetNext()) {
        auto* product = static_cast<CPartsProduct*>(entry);
        auto category = categories.find(product->GetKindCode());
        // Products of a category without a node are left out; their parts can still find a place
        // by their own kind code below.
        if (category == categories.end())
            continue;
        CTreeContent* node = m_partsTree.AddChildNode(category->second, product->GetMakerCode(), true);
        node->SetText(product->GetName().GetWide());
        // Keyed by the record, not the maker code, so two records with the same code in different
        // categories keep separate nodes.
        productNodes[product] = node;
    }
    for (CKZRParts* part : parts) {
        CTreeContent* parent = nullptr;
        // The product's node comes first, even if the part's own kind code names another category.
        // A part with no product, or one whose product has no node, goes straight under its
        // category.
        if (auto found = productNodes.find(part->product); part->product && found != productNodes.end())
            parent = found->second;
        else if (auto category = categories.find(part->kindCode); category != categories.end())
            parent = category->second;
        // Reached when neither the product nor the kind code has a node, for example for a kind
        // code that is not in the table; the part is not listed.
        if (!parent)
            continue;
        m_partsTree.AddChildNode(parent, part->partId, false)->SetText(part->name.GetWide());
    }
}

void CWinFloatParts::BuildByProduct(const CPartsLibrary& library, CPartsProductRegistry& products)
{
    m_partsTree.DeleteAll();
    m_partsTree.SetStyle(kPartsTreeStyle);
    // The first record of each product id names it.
    std::map<std::uint32_t, CPartsProduct*> byId;
    for (CLinkTree* entry = products.GetHead(); entry; entry = entry->GetNext()) {
        auto* product = static_cast<CPartsProduct*>(entry);
        // emplace keeps an entry that is already there, so later records with the same id change
        // nothing. The map also sorts the root nodes by id instead of list order.
        byId.emplace(product->GetMakerCode(), product);
    }
    std::map<std::uint32_t, CTreeContent*> nodes;
    // Every product id gets a root node, even when no part belongs to it.
    for (auto& [id, product] : byId) {
        CTreeContent* node = m_partsTree.AddRootNode(id);
        node->SetText(product->GetName().GetWide());
        nodes[id] = node;
    }
    for (CKZRParts* part : PartsById(library)) {
        // A part without a product looks for 0xF0000000, so it is listed only if a product record
        // carries that id; otherwise the test below skips it.
        const std::uint32_t productId = part->product ? part->product->GetMakerCode() : kNoProduct;
        auto found = nodes.find(productId);
        if (found == nodes.end())
            continue;
        m_partsTree.AddChildNode(found->second, part->partId, false)->SetText(part->name.GetWide());
    }
}

void CWinFloatParts::SetClientSize(int width, int height)
{
    CWindowFloat::SetClientSize(width, height);
    // A size set before OnCreate has made the tree has nothing to place yet.
    if (!m_tree)
        return;
    RECT content{};
    GetContentRect(&content);
    m_tree->Place(content);
}
