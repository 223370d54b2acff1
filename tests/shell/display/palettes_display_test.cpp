// On a real X display (Xvfb): the parts palette beside a frame whose
// document window draws on its own GL child window. The palette's rows are
// on screen, and a part pressed in the palette and dragged with the left
// button over the document window reaches the view, which is told where to
// place it when the button is released there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "platform/windows/window_testing.h"
#include "shell/document_window.h"
#include "shell/palettes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/patience.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

class RecordingPartDrag : public CPartDragTarget {
public:
    void BeginPartDrag(std::uint32_t partId, int x, int y) override
    {
        log.push_back("begin " + std::to_string(partId) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MovePartDrag(int x, int y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    void RotatePartDrag(float degrees) override { log.push_back("turn " + std::to_string(static_cast<int>(degrees))); }
    void DropPartDrag(int x, int y) override { log.push_back("drop " + std::to_string(x) + "," + std::to_string(y)); }
    void CancelPartDrag() override { log.push_back("cancel"); }
    void ResetPartDragRotation() override { log.push_back("reset"); }
    std::vector<std::string> log;
};

std::vector<std::uint8_t> Part(std::uint32_t id, std::uint16_t kind, std::u16string_view name)
{
    kzr_fixture::PartBlob blob;
    blob.Header().Id(id).Kind(kind, 1, u"サンプル").Name(name).End();
    return blob.Take();
}

} // namespace

TEST(PalettesDisplay, PartDraggedFromThePaletteIntoTheDocumentWindow)
{
    CPartsProductRegistry products;
    CPartsLibrary library;
    library.SetProductRegistry(&products);
    for (const auto& blob : {Part(50, 0x000F, u"直線"), Part(60, 0x1000, u"家")})
        ASSERT_NE(library.AddParts(blob.data(), blob.size()), nullptr);

    kzr_test::FrameWindow frame;
    HWND frameHandle = frame.Make(0, 0, 1000, 700);
    ASSERT_TRUE(frameHandle);
    ShowWindow(frameHandle, SW_SHOW);
    ProcessEventsForTesting(100);
    CKZRWindowDoc docWin;
    ASSERT_EQ(docWin.Create(frameHandle, 600, 600), S_OK);
    docWin.Place(RECT{0, 0, 600, 600});
    RecordingPartDrag view;
    docWin.SetPartDragTarget(&view);

    CWindowFloat::StackingOffset() = 0;
    CWinFloatParts palette(GetModuleHandleW(nullptr));
    ASSERT_EQ(palette.Create(&frame, 320, 300), 0);
    palette.Show(SW_SHOW);
    palette.Build(library, products, 0);
    palette.GetTree().SetDropTargetWindow(&docWin);
    CTreeContent* part = palette.GetTree().FindNode(50);
    ASSERT_NE(part, nullptr);
    part->Parent()->SetExpanded(true);
    part->Parent()->Parent()->SetExpanded(true);
    palette.GetTree().Refresh();
    // The display maps and paints in its own time.
    kzr_test::WaitUntil([&] { return palette.GetTreeWindow()->HasPainted(); },
                        [&] {
                            docWin.Frame();
                            ProcessEventsForTesting(20);
                        });
    HWND tree = palette.GetTreeWindow()->GetHandle();
    ASSERT_TRUE(palette.GetTreeWindow()->HasPainted());

    // The rows as the screen shows them: the category row's colour at the
    // top of the tree.
    RECT treeRect{};
    GetWindowRect(tree, &treeRect);
    TestImage screen;
    ASSERT_TRUE(
        GrabScreenForTesting(RECT{treeRect.left, treeRect.top, treeRect.left + 200, treeRect.top + 80}, screen));
    EXPECT_EQ(screen.At(150, 10) & 0xFFFFFF, 0xD4E1F9u);
    EXPECT_EQ(screen.At(150, part->m_rowTop + 10) & 0xFFFFFF, 0xA2BFDBu);

    // Press on the part, move over the document window, release there.
    auto client = [&](int screenX, int screenY) {
        POINT p{screenX, screenY};
        ScreenToClient(tree, &p);
        return p;
    };
    RECT frameClient{};
    GetWindowRect(frameHandle, &frameClient);
    POINT origin{0, 0};
    ClientToScreen(frameHandle, &origin);
    ASSERT_TRUE(docWin.IsDropWindowAt(origin.x + 200, origin.y + 150));
    SendMouseForTesting(tree, TestMouse::Press, TestButton::Left, POINT{100, part->m_rowTop + 8}, 1000);
    ASSERT_TRUE(palette.GetTree().IsDragging());
    SendMouseForTesting(tree, TestMouse::Move, TestButton::Left, client(origin.x + 200, origin.y + 150), 1100);
    SendMouseForTesting(tree, TestMouse::Move, TestButton::Left, client(origin.x + 250, origin.y + 180), 1200);
    SendMouseForTesting(tree, TestMouse::Release, TestButton::Left, client(origin.x + 250, origin.y + 180), 1300);
    ASSERT_GE(view.log.size(), 2u);
    EXPECT_EQ(view.log.front(), "begin 50 200,150");
    EXPECT_EQ(view.log.back(), "drop 250,180");
    EXPECT_FALSE(palette.GetTree().IsDragging());
    docWin.Destroy();
}
