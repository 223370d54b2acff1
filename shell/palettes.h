#pragma once
// The two floating palettes beside the main window: the layer palette,
// which shows the layer tree of the current document, and the parts
// palette, which shows the part templates of the parts library grouped by
// category and product, from which the user drags a part into the document
// window.
#include <cstdint>

#include "core/base/auto_scroll.h"
#include "layout/document/tree/tree_controller.h"
#include "shell/window_float.h"
#include "shell/window_tree.h"

class CKZRDocument;
class CPartsLibrary;
class CPartsProductRegistry;

// The layer palette's tree window: while a drag reorders the tree, the
// pointer near the top or bottom edge scrolls it a line per move.
class CWinTreeLayer : public CWindowTree {
public:
    explicit CWinTreeLayer(platform::HINSTANCE instance);
    ~CWinTreeLayer() override = default;
    platform::LRESULT OnMouseMove(platform::HWND hwnd, int x, int y, platform::UINT keys) override;

private:
    CAutoScroll m_autoScroll;
};

class CWinFloatLayer : public CWindowFloat {
public:
    explicit CWinFloatLayer(platform::HINSTANCE instance);
    ~CWinFloatLayer() override;

    // 0, or the negative code of the panel's creation.
    int Create(CWindow* owner, int width, int height);
    // Shows the document's layer tree; none keeps the tree that is shown.
    void SetDocument(CKZRDocument* document);
    // Takes the stored document's tree off the window.
    void DetachDocument();
    void Redraw();
    CKZRDocument* GetDocument() const { return m_document; }
    CWinTreeLayer* GetTreeWindow() const { return m_tree; }

    void SetClientSize(int width, int height) override;
    int OnCreate(platform::HWND hwnd, platform::CREATESTRUCTW* create, platform::WPARAM wParam) override;

private:
    CKZRDocument* m_document = nullptr;
    CWinTreeLayer* m_tree = nullptr;
};

class CWinFloatParts : public CWindowFloat {
public:
    explicit CWinFloatParts(platform::HINSTANCE instance);
    ~CWinFloatParts() override;

    int Create(CWindow* owner, int width, int height);
    // Fills the tree from the application's parts library by the palette
    // mode (1 by product, else by category) and shows it.
    void Build();
    void Build(const CPartsLibrary& library, CPartsProductRegistry& products, int mode);
    void Rebuild();
    void Clear();
    // The two groupings over a given library and product list.
    void BuildByCategory(const CPartsLibrary& library, CPartsProductRegistry& products);
    void BuildByProduct(const CPartsLibrary& library, CPartsProductRegistry& products);

    CTreeController& GetTree() { return m_partsTree; }
    CWindowTree* GetTreeWindow() const { return m_tree; }

    void SetClientSize(int width, int height) override;
    int OnCreate(platform::HWND hwnd, platform::CREATESTRUCTW* create, platform::WPARAM wParam) override;

    // The palette's style: a click selects one node and starts a drag out.
    static constexpr std::int32_t kPartsTreeStyle = 0x500;

private:
    CWindowTree* m_tree = nullptr;
    CTreeController m_partsTree;
};

// The category table of the parts palette: category code and text number,
// in the palette's order; the node id of a category is 0xF1000000 + code.
struct PartCategoryRow {
    std::uint16_t code;
    std::int32_t textNumber;
    const char16_t* text; // the text when the language table has none
};
extern const PartCategoryRow kPartCategories[];
extern const int kPartCategoryCount;
