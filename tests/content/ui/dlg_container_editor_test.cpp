// The container editor driven as a user would: models dragged from the list
// onto the car's side view, loaded containers moved, exchanged, copied with
// Ctrl and dragged out, the outlines of the places, Cancel putting the car
// back, and the sort order kept between openings.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "content/ui/dlg_container_editor.h"
#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/text/language.h"
#include "layout/document/core/document.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/dialog.h"
#include "shell/dialog.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

using namespace platform;

namespace {

// Drives the container editor by sending it window messages from inside its init hook, then checks
// the car, the preview bitmap, the settings and the document. The fixture builds a fresh app
// instance, three imported models and a car part with three places. Run opens the dialog, lets a
// callback act on it and queues the closing button, and the drag helpers turn car coordinates into
// the messages a mouse or drag list would send. Each callback relies on those messages being
// handled synchronously, so it can read the result straight after sending one.
constexpr const char16_t* kFolder = u"/oteran/kzrqj";
constexpr std::int32_t k20ft = 9;
constexpr std::int32_t k30ft = 10;

// Packs the four bytes of a pixel with the byte at offset 3 on top, so bytes 10 20 30 40 (hex)
// give 0x40302010. Rows are found through the stride, not the width, and x and y must lie inside
// the bitmap because nothing is checked here.
std::uint32_t Pixel(const Bitmap& b, int x, int y)
{
    const std::uint8_t* p = b.Bits() + static_cast<std::ptrdiff_t>(y) * b.Stride() + x * 4;
    // The casts come before the shifts because a byte of 128 or more shifted left by 24 would not
    // fit a signed int.
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

class ContainerEditorTest : public ::testing::Test {
protected:
    ContainerEditorTest()
    {
        // The instance is dropped and made again so that a test does not start with the one an
        // earlier test used. The dictionary is loaded afterwards, once the new instance exists.
        CAppBase::DestroyInstance();
        CAppBase::Get();
        GetLanguageDic()->LoadFromRegistry();
        // Emptying the folder before the imports keeps models left on disk by an earlier run out
        // of the list, whose exact rows the sort test compares.
        std::filesystem::remove_all(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        std::filesystem::create_directories(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        models.SetFolder(kFolder);
        // The author and name together make the key used throughout the tests: "oteran" and "A30"
        // become "oteranA30". Two models fit the 30ft places and one the 20ft place, so both
        // matching and non-matching types are covered.
        for (auto [author, name, type] : {std::tuple{u"oteran", u"A30", k30ft}, std::tuple{u"sato", u"C30", k30ft},
                                          std::tuple{u"yamada", u"B20", k20ft}}) {
            const auto blob = kzr_fixture::ContainerModelBlob(kzr_fixture::PictureContainer(author, name, 1, type));
            EXPECT_EQ(models.Import(blob.data(), blob.size()), S_OK);
        }
        // Two 30ft places side by side and a 20ft place lower down under the
        // left one (places at other heights never block each other).
        AddPlace(k30ft, -40, 10); // 0
        AddPlace(k30ft, 40, 10);  // 1
        AddPlace(k20ft, -40, 0);  // 2
        parts.name.SetText(u"コキ100");
        // The part is attached by setting the pointer directly, so its use count is raised by hand
        // as well.
        car.part = &parts;
        ++parts.inUseCount;
    }
    ~ContainerEditorTest() override
    {
        SetDialogInitHookForTesting(nullptr);
        // Detaches the part before the members are destroyed. They go in reverse order of
        // declaration, so the car goes before the parts it pointed to.
        car.part = nullptr;
        models.DeleteAll();
        CAppBase::DestroyInstance();
    }

    // Places are numbered in the order of the calls, starting at 0, and the slots refer to them by
    // that number. Reordering the calls in the constructor would therefore change what the
    // expectations mean. The node is allocated here and left linked in the part's list.
    void AddPlace(std::int32_t type, float x, float y)
    {
        auto* node = new CTrainSrcContainer(number++);
        node->value = static_cast<std::uint32_t>(type);
        node->local[0] = x;
        node->local[1] = y;
        node->InsertTail(&parts.containerList);
    }

    // Runs the dialog; `act` works in it and says which button closes it.
    int Run(const std::function<int(CDlgEditcont& dialog, HWND hwnd)>& act, CKZRDocument* document = nullptr)
    {
        // The closing click is posted, not sent, so it waits in the queue until the hook has
        // returned and does not close the dialog in the middle of its setup. The hook holds
        // references to this call's arguments, which is why it is removed before returning.
        SetDialogInitHookForTesting([&](CDialog& d, HWND hwnd) {
            const int button = act(static_cast<CDlgEditcont&>(d), hwnd);
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
        CDlgEditcont dialog(GetModuleHandleW(nullptr), models);
        const int result = dialog.Run(nullptr, &car, document);
        SetDialogInitHookForTesting(nullptr);
        return result;
    }

    // The client point over a car point.
    static POINT At(const CDlgEditcont& d, float x, float y)
    {
        const RECT& r = d.GetPreviewRect();
        const float s = d.GetScale();
        const int t = static_cast<int>(455 * s), u = static_cast<int>(84 * s);
        return POINT{r.left + t / 2 + static_cast<int>(std::lround(x * s * 2.724551f)),
                     r.top + u - static_cast<int>(std::lround(y * s * 2.724551f))};
    }

    // Plays the part of the drag list box, which tells its parent about a drag through a
    // registered message. The cursor has to be in screen coordinates, hence the conversion. The
    // message is sent synchronously, so the info on the stack outlives its handling.
    static void DragList(HWND hwnd, UINT what, POINT client)
    {
        DRAGLISTINFO info;
        info.uNotification = what;
        info.hWnd = GetDlgItem(hwnd, CDlgEditcont::kList);
        ClientToScreen(hwnd, &client);
        info.ptCursor = client;
        SendMessageW(hwnd, RegisterWindowMessageW(DRAGLISTMSGSTRING), CDlgEditcont::kList,
                     reinterpret_cast<LPARAM>(&info));
    }

    // Selects the row whose text equals the key. If no row matches, the selection stays as it was.
    // Row texts must fit the 64-unit buffer, terminator included.
    static void SelectRow(HWND hwnd, const std::u16string& key)
    {
        HWND list = GetDlgItem(hwnd, CDlgEditcont::kList);
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char16_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            if (key == text)
                SendMessageW(list, LB_SETCURSEL, i, 0);
        }
    }

    // Takes client points. The release carries the modifier keys but not MK_LBUTTON, because the
    // button is already up at that moment; MK_CONTROL must still be there for a copy.
    static void Drag(HWND hwnd, POINT from, POINT to, WPARAM keys = 0)
    {
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(from.x, from.y));
        SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(to.x, to.y));
        SendMessageW(hwnd, WM_LBUTTONUP, keys, MAKELPARAM(to.x, to.y));
    }

    // The index is the slot's position in the car's array, not the number of the place it is
    // loaded on. Callers check the slot count first.
    std::u16string Key(int slot) const { return car.containerSlots[slot].name; }

    CContainerList models;
    CKZRTrainParts parts;
    CKZRCar car;
    // Number for the next place. GoogleTest builds a new fixture for each test, so it starts at 0
    // each time.
    std::int32_t number = 0;
};

// Outline pixels of a place on the side view (its right edge, clear of the
// 98-pixel picture a loaded model shows).
struct PlaceEdge {
    // Pixels of the preview bitmap, unlike At, which gives client points of the window.
    int x, y;
};
// Halves the width first and then adds the whole of it, so an odd width keeps its rounding: a
// width of 83 starts 41 left of the centre and ends 42 right of it. The row is 5 pixels below the
// top of the place.
PlaceEdge RightEdge(float x, float y, std::int32_t type)
{
    const ContainerTypeRow& row = GetContainerType(type);
    return {CDlgEditcont::PreviewX(x) - row.previewWidth / 2 + row.previewWidth,
            CDlgEditcont::PreviewY(y) - row.previewHeight + 5};
}

bool IsRed(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}
bool IsOlive(std::uint32_t p)
{
    // Half olive over white.
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Olive (128, 128, 0) at half strength over white gives about (191, 191, 127), which passes.
    // White fails the upper limit of 230, and red fails because its green differs.
    return r < 230 && r > 150 && g == r && b < r - 40;
}

TEST_F(ContainerEditorTest, AListDragLoadsOnTheNearestFreePlaceOfItsTypeWithRedOutlinesOnlyThere)
{
    std::vector<bool> olive, redDuring, oliveAfter;
    Run([&](CDlgEditcont& d, HWND hwnd) {
        // The same bitmap is read again after each message, so the checks see what the dialog has
        // redrawn by then.
        const Bitmap& view = *d.GetPreview();
        // Nothing loaded: every place outlined in olive.
        for (auto [x, y, t] : {std::tuple{-40.f, 10.f, k30ft}, {40.f, 10.f, k30ft}, {-40.f, 0.f, k20ft}}) {
            const PlaceEdge e = RightEdge(x, y, t);
            olive.push_back(IsOlive(Pixel(view, e.x, e.y)));
        }
        SelectRow(hwnd, u"oteranA30");
        DragList(hwnd, DL_BEGINDRAG, At(d, 0, 0));
        EXPECT_EQ(d.GetDragState(), CDlgEditcont::kFromList);
        // The point is 28 units from the left place's centre and 52 from the right one's. Both
        // 30ft places must turn red while the 20ft one does not, since the dragged model is a 30ft
        // one.
        DragList(hwnd, DL_DRAGGING, At(d, -12, 18));
        for (auto [x, y, t] : {std::tuple{-40.f, 10.f, k30ft}, {40.f, 10.f, k30ft}, {-40.f, 0.f, k20ft}}) {
            const PlaceEdge e = RightEdge(x, y, t);
            redDuring.push_back(IsRed(Pixel(view, e.x, e.y)));
        }
        // Between the places, nearer the left one and within its length.
        DragList(hwnd, DL_DROPPED, At(d, -12, 18));
        EXPECT_EQ(d.GetDragState(), CDlgEditcont::kNoDrag);
        for (auto [x, y, t] : {std::tuple{40.f, 10.f, k30ft}, {-40.f, 0.f, k20ft}}) {
            const PlaceEdge e = RightEdge(x, y, t);
            oliveAfter.push_back(IsOlive(Pixel(view, e.x, e.y)));
        }
        // A drop outside the view loads nothing.
        SelectRow(hwnd, u"satoC30");
        DragList(hwnd, DL_BEGINDRAG, At(d, 0, 0));
        DragList(hwnd, DL_DROPPED, POINT{1, 1});
        return IDOK;
    });
    EXPECT_EQ(olive, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(redDuring, (std::vector<bool>{true, true, false}));
    // Once one container is loaded and the drag is over, the places still empty are no longer
    // outlined.
    EXPECT_EQ(oliveAfter, (std::vector<bool>{false, false}));
    // A single slot also shows that the second drag, released outside the view, added nothing.
    ASSERT_EQ(car.GetContainerSlotCount(), 1);
    EXPECT_EQ(car.containerSlots[0].nodeNumber, 0);
    EXPECT_EQ(Key(0), u"oteranA30");
}

TEST_F(ContainerEditorTest, LoadedContainersMoveSwapCopyWithCtrlAndUnloadWhenDraggedOut)
{
    // Each case starts with A30 on place 0 and drags it from there. The expected pairs are
    // compared by index, so the order of the slots counts too.
    struct Case {
        const char* what;
        bool two;       // C30 loaded on place 1 too
        float toX, toY; // car point of the release; toX > 500: outside the view
        WPARAM keys;
        std::vector<std::pair<int, std::u16string>> after; // place, key per slot
    };
    const std::vector<Case> cases = {
        {"move to the free place", false, 40, 18, 0, {{1, u"oteranA30"}}},
        {"onto itself", false, -40, 18, 0, {{0, u"oteranA30"}}},
        {"swap", true, 40, 18, 0, {{0, u"satoC30"}, {1, u"oteranA30"}}},
        {"Ctrl copy", false, 40, 18, MK_CONTROL, {{0, u"oteranA30"}, {1, u"oteranA30"}}},
        {"Ctrl onto an occupied place", true, 40, 18, MK_CONTROL, {{0, u"oteranA30"}, {1, u"satoC30"}}},
        {"dragged out", true, 1000, 0, 0, {{1, u"satoC30"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The car is shared by all cases, so both the count and the old slot contents are cleared
        // before the next one.
        car.containerSlotCount = 0;
        std::fill(std::begin(car.containerSlots), std::end(car.containerSlots), CarContainerSlot{});
        car.AddContainerSlot(0, u"oteranA30");
        if (c.two)
            car.AddContainerSlot(1, u"satoC30");
        Run([&](CDlgEditcont& d, HWND hwnd) {
            const POINT to = c.toX > 500 ? POINT{2, 2} : At(d, c.toX, c.toY);
            // The grab point is 8 units above the base of place 0 and 18 above that of place 2,
            // which has the same x.
            Drag(hwnd, At(d, -40, 18), to, c.keys);
            EXPECT_EQ(d.GetDragState(), CDlgEditcont::kNoDrag);
            return IDOK;
        });
        ASSERT_EQ(car.GetContainerSlotCount(), static_cast<int>(c.after.size()));
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(car.containerSlots[i].nodeNumber, c.after[i].first) << i;
            EXPECT_EQ(Key(static_cast<int>(i)), c.after[i].second) << i;
        }
    }
}

TEST_F(ContainerEditorTest, CancelPutsTheSlotsBackAndOkAfterAChangeMarksTheDocument)
{
    CKZRDocument document;
    document.NewLayout();
    // Gives an unmodified starting state, so a later modified flag can only come from the dialog
    // runs.
    document.Undo().MarkSaved();
    car.AddContainerSlot(0, u"oteranA30");
    // A value that neither the place nor the key carries. It survives Cancel only if the whole
    // slot is put back, not if the container is merely added again.
    car.containerSlots[0].reserved = 7;
    const auto dragOut = [&](CDlgEditcont& d, HWND hwnd, int button) {
        Drag(hwnd, At(d, -40, 18), POINT{2, 2});
        // The slot is gone while the dialog is still open: edits reach the car at once, so Cancel
        // has to undo them.
        EXPECT_EQ(car.GetContainerSlotCount(), 0);
        return button;
    };
    EXPECT_EQ(Run([&](CDlgEditcont& d, HWND hwnd) { return dragOut(d, hwnd, IDCANCEL); }, &document), 0);
    ASSERT_EQ(car.GetContainerSlotCount(), 1);
    EXPECT_EQ(Key(0), u"oteranA30");
    EXPECT_EQ(car.containerSlots[0].reserved, 7);
    EXPECT_FALSE(document.Undo().IsModified());
    // OK without a change leaves the document as saved; with one marks it.
    EXPECT_EQ(Run([](CDlgEditcont&, HWND) { return IDOK; }, &document), 1);
    EXPECT_FALSE(document.Undo().IsModified());
    // Works on the container that the cancelled run put back, so this step depends on the earlier
    // ones.
    EXPECT_EQ(Run([&](CDlgEditcont& d, HWND hwnd) { return dragOut(d, hwnd, IDOK); }, &document), 1);
    EXPECT_EQ(car.GetContainerSlotCount(), 0);
    EXPECT_TRUE(document.Undo().IsModified());
}

TEST_F(ContainerEditorTest, TheSortOrderRefillsTheListAndIsKeptForTheNextOpening)
{
    const auto rows = [](HWND hwnd) {
        HWND list = GetDlgItem(hwnd, CDlgEditcont::kList);
        std::vector<std::u16string> out;
        for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
            char16_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    };
    struct Case {
        int order;
        std::vector<std::u16string> rows;
    };
    // Order 1 follows the names A30, B20, C30 and order 2 reverses them; order 3 puts the 20ft
    // model first and order 4 puts it last. Orders 0, 4 and 5 give the same rows with these
    // models, so the checks on the stored setting and the combo selection are what tell them
    // apart.
    const Case cases[] = {
        {0, {u"oteranA30", u"satoC30", u"yamadaB20"}}, {1, {u"oteranA30", u"yamadaB20", u"satoC30"}},
        {2, {u"satoC30", u"yamadaB20", u"oteranA30"}}, {3, {u"yamadaB20", u"oteranA30", u"satoC30"}},
        {4, {u"oteranA30", u"satoC30", u"yamadaB20"}}, {5, {u"oteranA30", u"satoC30", u"yamadaB20"}},
        {6, {u"yamadaB20", u"satoC30", u"oteranA30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        std::vector<std::u16string> picked, reopened;
        // No order has the value -1, so a reading that did not take place cannot pass as a match.
        LRESULT shown = -1;
        Run([&](CDlgEditcont&, HWND hwnd) {
            HWND combo = GetDlgItem(hwnd, CDlgEditcont::kSortCombo);
            EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 7);
            SendMessageW(combo, CB_SETCURSEL, c.order, 0);
            // Setting the selection from code does not raise CBN_SELCHANGE, so the notification is
            // sent by hand. Without it the list would not be refilled before its rows are read.
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CDlgEditcont::kSortCombo, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
            picked = rows(hwnd);
            // Closing with Cancel shows that the sort order is kept even when the edits are
            // dropped.
            return IDCANCEL;
        });
        EXPECT_EQ(picked, c.rows);
        EXPECT_EQ(CAppBase::Get()->Settings().contSort, c.order);
        // Run builds a new dialog object, so the order seen here must come from outside the first
        // one.
        Run([&](CDlgEditcont&, HWND hwnd) {
            shown = SendMessageW(GetDlgItem(hwnd, CDlgEditcont::kSortCombo), CB_GETCURSEL, 0, 0);
            reopened = rows(hwnd);
            return IDCANCEL;
        });
        EXPECT_EQ(shown, c.order);
        EXPECT_EQ(reopened, c.rows);
    }
}

} // namespace
