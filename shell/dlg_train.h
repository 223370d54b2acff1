#pragma once
// CDlgTrain: the modal formation editor of one train. The installed train
// parts are shown as a tree of categories and train types and, for the
// chosen type, a list of its cars with their pictures; the train's cars are
// a strip of pictures (100 pixels a car, 40 cars) with an overview bar
// below. Cars are added by double click or by dragging from the list, moved
// by dragging in the strip (Ctrl copies, dropping outside deletes) and
// turned round with the right button; the formation is saved, loaded or
// cleared with the buttons. Every change goes through the train's own
// undo-grouped commands at once: the dialog keeps no copy of the formation.
//
// The tree and the list are drawn by the dialog itself in the rectangles of
// their template controls.
//
// Index
//   [SECTION] Template and data
//   [SECTION] Operations
//   [SECTION] State
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/paint/bitmap.h"
#include "shell/dialog.h"

class CKZRSYSTrain;
class CKZRTrainParts;
class CObjectDocument;

class CDlgTrain : public CDialog {
public:
    // [SECTION] Template and data
    static constexpr int kTemplateId = 299;
    static constexpr int kTreeId = 1000;
    static constexpr int kListId = 1001;
    static constexpr int kGroupId = 1002;
    static constexpr int kStripId = 1003;
    static constexpr int kOverviewId = 1004;
    static constexpr int kSaveId = 1053;
    static constexpr int kLoadId = 1054;
    static constexpr int kClearId = 1058;
    static constexpr int kStripWidth = 4000;
    static constexpr int kStripHeight = 29;
    static constexpr int kCarWidth = 100;
    static constexpr int kScrollTimer = 100;
    static constexpr std::uint32_t kCategoryItem = 0xFFFE;

    struct TrainTypeRow {
        std::int32_t typeId = 0;
        std::uint32_t firstKey = 0;
        std::int32_t category = 0;
        std::u16string typeName;
        std::u16string infoText;
    };
    // One line of the category tree: a category (data 0xFFFE) or a train
    // type under it (data = the type id).
    struct TreeItem {
        std::u16string text;
        std::uint32_t data = 0;
        int depth = 0;
    };
    struct Category {
        std::int32_t code;
        const char16_t* text;
    };
    static const Category kCategories[];

    explicit CDlgTrain(platform::HINSTANCE instance);
    ~CDlgTrain() override;

    // [SECTION] Operations
    // Shows the editor for the train; true when closed with OK. The caller
    // lays the cars out afterwards.
    bool Run(CKZRSYSTrain* train);
    static void RegisterTemplate();

    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;
    // Client pixels; `control` is the Ctrl key.
    void LeftButtonDown(int x, int y, bool doubleClick);
    void LeftButtonUp(int x, int y, bool control);
    void PointerMove(int x, int y);
    void RightButtonDown(int x, int y);
    void WheelTurn(int x, int y, int delta);
    void OnTimerTick(int cursorX, int cursorY);

    void FillTree();
    void CollectTrainTypes();
    void SelectTreeItem(int index);
    void FillPartList(std::uint32_t typeId);
    void DrawStrip();
    void PaintStrip();
    bool OnOverviewClick(int x, int y);
    // The car index under a client point of the strip.
    int CarIndexAt(int x) const;
    // Inserts the part from the list as a new car: at the end (double click)
    // or at the strip index where it is dropped.
    void AppendSelectedPart();
    void DropListPart(int x, int y);

    // [SECTION] State
    CKZRSYSTrain* train = nullptr;
    CObjectDocument* document = nullptr;
    std::vector<TrainTypeRow> typeRows;
    std::int32_t categoryCounts[256] = {};
    std::vector<TreeItem> treeItems;
    int treeSelection = -1;
    int treeScroll = 0; // first line shown
    std::vector<CKZRTrainParts*> listParts;
    int listSelection = -1;
    int listScroll = 0;
    std::unique_ptr<platform::Bitmap> strip;
    std::unique_ptr<platform::Bitmap> baseImage;
    std::unique_ptr<platform::Bitmap> revImage;
    bool result = false;
    int dragState = 0; // 1 a car of the strip, 2 a part from the list
    int dragFrom = 0;
    int dragTo = 0;
    CKZRTrainParts* dragPart = nullptr;
    int scrollOffset = 0;
    float scale = 1.0f;
    int itemWidth = 200;
    int itemHeight = 58;
    int cellWidth = 100;
    int treeLineHeight = 16;
    platform::RECT treeRect{};
    platform::RECT listRect{};
    platform::RECT stripRect{};
    platform::RECT overviewRect{};
    CDialogLayout anchors;
    int cursor = 0; // cursor resource shown over the client area; 0 = arrow

private:
    int ListIndexAt(int x, int y) const;
    int TreeIndexAt(int x, int y) const;
    void StopDrag();
    bool m_placing = false;
};
