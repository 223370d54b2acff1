// The formation editor dialog run modally offscreen: its tree and list of
// the installed train parts, the strip of cars and what dragging, dropping,
// double clicks and the right button do to the train, each an undo group;
// its placement; OK and the close box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "core/io/registry_settings.h"
#include "layout/document/document.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_undo.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/windows/dialog.h"
#include "platform/windows/window_testing.h"
#include "shell/dlg_train.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

using namespace platform;

namespace {

// A car with nothing but its part and its turn, enough for the editor.
class StripCar : public CTrainCar {
public:
    bool PlaceOnTrack(TrackPosition&) override { return true; }
    void DrawPlanView(PlanDrawContext&) override {}
    bool IsReversed() const override { return reversed; }
    void SetReversed(bool turned) override { reversed = turned; }
    // Records the present turn, so it has to be called before the turn changes. A car without a
    // train or document records nothing. The car's id goes into the record so that an undo can
    // find the car again.
    void PushUndoAll() override
    {
        KZRCarUndoInfo_DISP info{};
        info.reversed = reversed ? 1 : 0;
        if (train && train->document)
            train->document->PushUndoRecord(kUndoKindCar, id, info.kUndoType, &info, sizeof info);
    }
    // A record that does not hold this type of information is refused and leaves the car as it
    // was.
    bool ApplyUndo(const UndoRecord& record) override
    {
        KZRCarUndoInfo_DISP info;
        if (!record.Get(info))
            return false;
        reversed = info.reversed != 0;
        return true;
    }
    bool reversed = false;
};

// The builder the train calls for each new car. Id and train must be set here because PushUndoAll
// needs both. The train is kept as a plain pointer, so the car must not use it after the train is
// gone.
std::shared_ptr<CTrainCar> BuildStripCar(CKZRSYSTrain& train, std::int32_t id, CKZRTrainParts* part)
{
    auto car = std::make_shared<StripCar>();
    car->id = id;
    car->part = part;
    car->train = &train;
    return car;
}

// A picture in one flat colour, so a single pixel tells which part, and which side of it, has been
// drawn.
std::unique_ptr<Bitmap> Solid(std::uint32_t argb)
{
    auto picture = std::make_unique<Bitmap>(200, 58);
    Graphics(*picture).Clear(argb);
    return picture;
}

// Acts once the dialog is up, then closes it with the given command.
class DrivenTrainDialog : public CDlgTrain {
public:
    DrivenTrainDialog(std::function<void(DrivenTrainDialog&)> act, int close)
        : CDlgTrain(GetModuleHandleW(nullptr)), m_act(std::move(act)), m_close(close)
    {
    }
    // The base class goes first, so the tree, the list and the rectangles are ready when the test
    // acts. The closing message is posted after that and waits for the modal loop, so the whole
    // test action runs before the dialog closes. WM_CLOSE is posted as itself; any other value is
    // sent as a button click.
    INT_PTR OnInitDialog(HWND hwnd, WPARAM focus, LPARAM init) override
    {
        const INT_PTR r = CDlgTrain::OnInitDialog(hwnd, focus, init);
        m_act(*this);
        PostMessageW(hwnd, m_close == WM_CLOSE ? WM_CLOSE : WM_COMMAND,
                     m_close == WM_CLOSE ? 0 : MAKEWPARAM(m_close, BN_CLICKED), 0);
        return r;
    }
    // The client point of the middle of strip cell `index` (at scroll 0).
    int CellX(int index) const { return stripRect.left + index * cellWidth + cellWidth / 2; }
    // Together with CellX this gives a point well inside a cell, clear of the borders between
    // cells.
    int StripY() const { return (stripRect.top + stripRect.bottom) / 2; }

private:
    std::function<void(DrivenTrainDialog&)> m_act;
    int m_close;
};

// Gives each test a document with one train of three cars, and opens the dialog on that train
// through Run. The parts library is shared by the whole process, while the document and the
// pictures belong to one test.
class CDlgTrainTest : public ::testing::Test {
protected:
    CDlgTrainTest()
    {
        // The builder must be in place before CreateCar is called at the end of this constructor.
        SetTrainCarServices(TrainCarServices{&BuildStripCar, nullptr});
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            // The library outlives the fixture, so the car may have been added by an earlier test.
            // It is looked up by key first and added only when absent.
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
        }
        // Every picture has its own colour: red, green and yellow for the three cars, and blue for
        // the second one when turned.
        carParts[0]->image1412 = Solid(0xFFFF0000);
        carParts[1]->image1412 = Solid(0xFF00FF00);
        carParts[1]->reversedThumbnail = Solid(0xFF0000FF);
        carParts[2]->image1412 = Solid(0xFFFFFF00);
        document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        CKZRDataList* list = document->GetObjectList();
        // The scope ends with the constructor, so creating the train and its cars is a closed undo
        // group before a test counts groups.
        CUndoGroupScope scope(&document->Undo(), 10);
        train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, trainPart.get(), 0));
        for (int i = 0; i < 3; ++i)
            train->CreateCar(i, carParts[i]);
    }
    // The document goes first, while the parts and the car builder it used are still there. The
    // pictures are then taken off the parts, because those stay in the shared library for later
    // tests.
    ~CDlgTrainTest() override
    {
        document.reset();
        for (CKZRTrainParts* part : carParts) {
            part->image1412.reset();
            part->reversedThumbnail.reset();
        }
        SetTrainCarServices(TrainCarServices{});
    }

    // Runs the editor modally on the train and returns its result: true when closed with OK, false
    // when closed by the close box.
    bool Run(std::function<void(DrivenTrainDialog&)> act, int close = IDOK)
    {
        DrivenTrainDialog dialog(std::move(act), close);
        return dialog.Run(train);
    }

    // Lists the car ids from front to back. A moved car keeps its id, so comparing two lists shows
    // both the order and which cars are missing.
    std::vector<std::int32_t> Order() const
    {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < train->GetCarCount(); ++i)
            ids.push_back(train->GetCar(i)->id);
        return ids;
    }

    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* carParts[3] = {};
    std::unique_ptr<CKZRDocument> document;
    // Belongs to the document and is valid only as long as that is.
    CKZRSYSTrain* train = nullptr;
};

} // namespace

TEST_F(CDlgTrainTest, TreeShowsCategoriesWithPartsAndTheListIsSortedByKey)
{
    Run([&](DrivenTrainDialog& d) {
        // The fixture cars are of categories 1 and 2, all of train type 2.
        ASSERT_GE(d.treeItems.size(), 2u);
        std::vector<std::u16string> categories;
        for (const CDlgTrain::TreeItem& item : d.treeItems)
            if (item.data == CDlgTrain::kCategoryItem)
                categories.push_back(item.text);
        EXPECT_EQ(categories.front(), u"蒸気機関車");
        EXPECT_NE(std::find(categories.begin(), categories.end(), u"電気機関車"), categories.end());
        EXPECT_EQ(std::find(categories.begin(), categories.end(), u"新幹線"), categories.end());
        // Lines that are not categories carry their train type in data; the first line of type 2
        // is the one selected.
        int typeLine = -1;
        for (std::size_t i = 0; i < d.treeItems.size(); ++i)
            if (d.treeItems[i].data == 2 && typeLine < 0)
                typeLine = static_cast<int>(i);
        // A failed ASSERT leaves only this lambda. OnInitDialog still posts the closing command
        // afterwards, so the dialog ends and the test does not hang.
        ASSERT_GE(typeLine, 0);
        EXPECT_EQ(d.treeItems[static_cast<std::size_t>(typeLine)].text, u"近郊形電車");
        d.SelectTreeItem(typeLine);
        // The library may hold parts from other tests too, so at least three are asked for, not
        // exactly three.
        ASSERT_GE(d.listParts.size(), 3u);
        for (std::size_t i = 1; i < d.listParts.size(); ++i)
            EXPECT_LE(d.listParts[i - 1]->key, d.listParts[i]->key);
    });
}

// A row the list's bottom edge cuts is drawn only inside the list: the
// dialog's face shows just below it.
TEST_F(CDlgTrainTest, APartRowCutByTheListsEdgeStaysInsideTheList)
{
    Run([&](DrivenTrainDialog& d) {
        for (std::size_t i = 0; i < d.treeItems.size(); ++i)
            if (d.treeItems[i].data == 2) {
                d.SelectTreeItem(static_cast<int>(i));
                break;
            }
        // More rows than the list holds.
        while (static_cast<int>(d.listParts.size()) * d.itemHeight <= d.listRect.bottom - d.listRect.top + 10)
            d.listParts.push_back(d.listParts.front());
        // The rows now reach more than 10 pixels past the list's height. With rows of 70 in a list
        // of 300, four rows give 280, so a fifth is added and ends at 350.
        const int rows = static_cast<int>(d.listParts.size());
        ASSERT_GT(rows * d.itemHeight, d.listRect.bottom - d.listRect.top) << "a row reaches past the edge";
        // The rows were pushed straight into listParts without the dialog knowing, so it has to be
        // told to repaint.
        InvalidateRect(d.GetHandle(), nullptr, FALSE);
        platform::TestImage image;
        ASSERT_TRUE(platform::GrabWindowForTesting(d.GetHandle(), image));
        const int x = d.listRect.left + 60;
        // Two pixels below the edge must show the dialog's face, and four pixels above it must
        // not, which proves that the cut row is drawn up to the edge and no further.
        EXPECT_EQ(image.At(x, d.listRect.bottom + 2), 0xFFF0F0F0u);
        EXPECT_NE(image.At(x, d.listRect.bottom - 4), 0xFFF0F0F0u);
    });
}

// Each case makes one gesture in a dialog of its own, then checks the train after OK. One undo has
// to bring back the whole starting state, which the next case builds on.
TEST_F(CDlgTrainTest, DraggingInTheStripMovesCopiesAndDeletesCarsEachOneUndoGroup)
{
    const std::vector<std::int32_t> before = Order();
    struct Case {
        const char* what;
        std::function<void(DrivenTrainDialog&)> drag;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"drop outside deletes",
         [](DrivenTrainDialog& d) {
             d.LeftButtonDown(d.CellX(1), d.StripY(), false);
             d.PointerMove(d.CellX(1), 2);
             d.LeftButtonUp(d.CellX(1), 2, false);
         },
         [&] {
             EXPECT_EQ(Order(), (std::vector<std::int32_t>{before[0], before[2]}));
         }},
        {"ctrl-drop copies",
         [](DrivenTrainDialog& d) {
             // The copy goes in before the car in cell 2, giving first, second, copy, third. So
             // there are four cars, and index 2 has the first car's part.
             d.LeftButtonDown(d.CellX(0), d.StripY(), false);
             d.LeftButtonUp(d.CellX(2), d.StripY(), true);
         },
         [&] {
             ASSERT_EQ(train->GetCarCount(), 4);
             EXPECT_EQ(train->GetCar(0)->id, before[0]);
             EXPECT_EQ(train->GetCar(2)->part, carParts[0]);
         }},
        {"drop moves",
         [](DrivenTrainDialog& d) {
             // The same gesture without ctrl leaves the dragged car at index 2 of the same three
             // cars, so first, second, third becomes second, third, first.
             d.LeftButtonDown(d.CellX(0), d.StripY(), false);
             d.LeftButtonUp(d.CellX(2), d.StripY(), false);
         },
         [&] {
             EXPECT_EQ(Order(), (std::vector<std::int32_t>{before[1], before[2], before[0]}));
         }},
        {"right button turns", [](DrivenTrainDialog& d) { d.RightButtonDown(d.CellX(1), d.StripY()); },
         [&] { EXPECT_TRUE(train->GetCar(1)->IsReversed()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case, so the check asks only for the one group this gesture adds.
        const std::size_t groups = document->Undo().GetGroupCount();
        EXPECT_TRUE(Run(c.drag));
        c.check();
        EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
        document->Undo().Undo();
        EXPECT_EQ(Order(), before);
        EXPECT_FALSE(train->GetCar(1)->IsReversed());
    }
    // Dropped on itself: nothing changes and nothing is recorded.
    const std::size_t groups = document->Undo().GetGroupCount();
    // The release is 3 pixels from the press, still in the same cell, so the car is dropped on its
    // own place.
    Run([](DrivenTrainDialog& d) {
        d.LeftButtonDown(d.CellX(1), d.StripY(), false);
        d.LeftButtonUp(d.CellX(1) + 3, d.StripY(), false);
    });
    EXPECT_EQ(Order(), before);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups);
}

// The steps build on each other within one dialog: the train goes from 3 cars to 4, 5, still 5,
// and then 6.
TEST_F(CDlgTrainTest, PartsFromTheListAreAppendedOrInsertedWhereDropped)
{
    Run([&](DrivenTrainDialog& d) {
        int typeLine = -1;
        for (std::size_t i = 0; i < d.treeItems.size() && typeLine < 0; ++i)
            if (d.treeItems[i].data == 2)
                typeLine = static_cast<int>(i);
        d.SelectTreeItem(typeLine);
        ASSERT_FALSE(d.listParts.empty());
        // A point in the first row of the list, so the part dragged is listParts[0].
        const int itemY = d.listRect.top + d.itemHeight / 2;
        const int itemX = d.listRect.left + 20;
        // Dragged past the last car: appended.
        d.LeftButtonDown(itemX, itemY, false);
        // State 2 is a drag that began in the list; 0, checked further down, means that no drag is
        // going on.
        EXPECT_EQ(d.dragState, 2);
        // Cells count from 0, so with three cars cell 3 is the first empty one.
        d.PointerMove(d.CellX(3), d.StripY());
        d.LeftButtonUp(d.CellX(3), d.StripY(), false);
        ASSERT_EQ(train->GetCarCount(), 4);
        EXPECT_EQ(train->GetCar(3)->part, d.listParts[0]);
        // Dropped on the first car: inserted before it.
        d.LeftButtonDown(itemX, itemY, false);
        // There is no move between press and release here: the release point alone decides where
        // the part goes.
        d.LeftButtonUp(d.CellX(0), d.StripY(), false);
        ASSERT_EQ(train->GetCarCount(), 5);
        EXPECT_EQ(train->GetCar(0)->part, d.listParts[0]);
        // Dropped outside the strip: nothing.
        d.LeftButtonDown(itemX, itemY, false);
        d.LeftButtonUp(itemX, itemY, false);
        EXPECT_EQ(train->GetCarCount(), 5);
        EXPECT_EQ(d.dragState, 0);
        // A double click appends.
        d.LeftButtonDown(itemX, itemY, true);
        // The last argument marks a double click, which adds the part at the press, without
        // waiting for a release.
        EXPECT_EQ(train->GetCarCount(), 6);
    });
}

TEST_F(CDlgTrainTest, TheStripShowsFortyCarsAndTheTurnedPicture)
{
    {
        // Brings the train to 41 cars, one more than the strip can show. The added cars are
        // yellow, so the last visible cell can be told from the first three.
        CUndoGroupScope scope(&document->Undo(), 10);
        while (train->GetCarCount() < 41)
            train->CreateCar(train->GetCarCount(), carParts[2]);
        train->GetCar(1)->SetReversed(true);
    }
    Run([&](DrivenTrainDialog& d) {
        ASSERT_NE(d.strip, nullptr);
        // The bitmap keeps each pixel as blue, green, red, alpha. The bytes 00 00 FF FF therefore
        // become 0xFFFF0000, opaque red.
        auto pixel = [&](int x, int y) {
            const std::uint8_t* p = d.strip->Bits() + y * d.strip->Stride() + x * 4;
            return static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
        };
        // Cells are 100 pixels wide, so x 50 is in the first cell, 150 in the second and 3950 in
        // the fortieth, and 40 cells make the width of 4000.
        EXPECT_EQ(pixel(50, 20), 0xFFFF0000u);  // car 1
        EXPECT_EQ(pixel(150, 20), 0xFF0000FFu); // car 2, turned: its reversed picture
        EXPECT_EQ(pixel(3950, 20), 0xFFFFFF00u);
        EXPECT_EQ(d.strip->Width(), 4000) << "the 41st car has no place";
        // Clicking the overview scrolls the strip, not past its end.
        d.LeftButtonDown(d.overviewRect.right - 1, d.overviewRect.top + 1, false);
        // A click at the overview's right end must scroll close to the end of the strip. The limit
        // is 4000 less the visible width: with 900 visible, the offset may not pass 3100.
        EXPECT_GT(d.scrollOffset, 3000);
        EXPECT_LE(d.scrollOffset, 4000 - (d.stripRect.right - d.stripRect.left));
        d.LeftButtonUp(d.overviewRect.right - 1, d.overviewRect.top + 1, false);
    });
}

TEST_F(CDlgTrainTest, OkKeepsThePlacementAndTheCloseBoxCancels)
{
    // Zero sizes stand for nothing saved, so the first dialog opens at the template's size.
    RegWriteDword(kProgramSubKey, u"train_dlg_dx", 0);
    RegWriteDword(kProgramSubKey, u"train_dlg_dy", 0);
    int initialWidth = 0;
    EXPECT_TRUE(Run([&](DrivenTrainDialog& d) { initialWidth = d.anchors.GetInitialWidth(); }, IDOK));
    EXPECT_EQ(static_cast<int>(RegReadDword(kProgramSubKey, u"train_dlg_dx", 0)), initialWidth);
    EXPECT_GT(RegReadDword(kProgramSubKey, u"train_dlg_dy", 0), 100u);

    // A saved width of 100 or less gives the template's width back.
    RegWriteDword(kProgramSubKey, u"train_dlg_dx", 80);
    int width = 0;
    EXPECT_FALSE(Run(
        [&](DrivenTrainDialog& d) {
            RECT r{};
            GetWindowRect(d.GetHandle(), &r);
            width = r.right - r.left;
        },
        WM_CLOSE));
    EXPECT_EQ(width, initialWidth);
    // The dialog was open at its initial width, so had the close box stored the placement, the
    // value would no longer be 80.
    EXPECT_EQ(RegReadDword(kProgramSubKey, u"train_dlg_dx", 0), 80u) << "only OK stores the placement";
}

// Sends real mouse events to the window, where the other tests call the dialog's handlers
// directly, and so covers the way from window messages to those handlers.
TEST_F(CDlgTrainTest, MouseReachesTheDialogThroughTheWindowLayer)
{
    const std::vector<std::int32_t> before = Order();
    Run([&](DrivenTrainDialog& d) {
        // Lets the window finish showing before the mouse events are sent to it.
        ProcessEventsForTesting(50);
        SendMouseForTesting(d.GetHandle(), TestMouse::Press, TestButton::Right, POINT{d.CellX(0), d.StripY()}, 1000);
        SendMouseForTesting(d.GetHandle(), TestMouse::Release, TestButton::Right, POINT{d.CellX(0), d.StripY()}, 1010);
    });
    // The release that follows the press must not turn the car back, and a right click must leave
    // the order alone.
    EXPECT_TRUE(train->GetCar(0)->IsReversed());
    EXPECT_EQ(Order(), before);
}
