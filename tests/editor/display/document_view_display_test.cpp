// On a real X display (Xvfb): the editor's document view inside a real
// document window, driven by injected mouse input. Parts dropped from the
// palette snap to their neighbour and join; the construction tool drags,
// rubber-bands and picks; every gesture is one undo group and undo restores;
// the plan's pixels show the rails where the model has them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "core/base/popup_menu_item.h"
#include "editor/auto_fit.h"
#include "editor/display/document_view_fixture.h"
#include "editor/document_view.h"
#include "editor/motion_path_edit.h"
#include "layout/document/document.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/window_testing.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/document_window.h"
#include "shell/palettes.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/shader_files.h"
#include "support/test_home.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

constexpr int kRailId = 7001;
constexpr int kHouseId = 7002;
constexpr int kFlexId = 7003;
constexpr int kPathId = 7004;

struct Pixel {
    int r, g, b;
};

class DocumentViewDisplay : public kzr_test::DocumentViewFixture {
protected:
    static void SetUpTestSuite()
    {
        CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
        if (!library.Find(kRailId)) {
            const std::vector<std::uint8_t> rail = kzr_fixture::StraightRail(kRailId);
            library.AddParts(rail.data(), rail.size());
            const std::vector<std::uint8_t> house = kzr_fixture::Structure(kHouseId);
            library.AddParts(house.data(), house.size());
        }
        if (!library.Find(kFlexId)) {
            const std::vector<std::uint8_t> flex = kzr_fixture::FlexibleRail(kFlexId);
            library.AddParts(flex.data(), flex.size());
        }
        if (!library.Find(kPathId)) {
            const std::vector<std::uint8_t> path = kzr_fixture::SystemPart(kPathId, 0xF201);
            library.AddParts(path.data(), path.size());
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(PartsCatalog().GetPartsLibrary().Find(kRailId));
        ASSERT_NO_FATAL_FAILURE(OpenLayoutWindow());
    }

    void RightClick(int x, int y, bool ctrl = false, bool shift = false)
    {
        Send(GpuInputEvent::kMove, x, y, 1, ctrl, shift);
        Send(GpuInputEvent::kButtonDown, x, y, 1, ctrl, shift);
        Send(GpuInputEvent::kButtonUp, x, y, 1, ctrl, shift);
    }
    std::size_t ObjectCount()
    {
        std::size_t n = 0;
        for (CKZRData* o = document->GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            n += o->part ? 1 : 0;
        return n;
    }

    // Drops a part from the palette at a client point.
    CKZRData* Drop(int partId, int x, int y)
    {
        view->BeginPartDrag(partId, x - 30, y - 20);
        view->MovePartDrag(x - 10, y - 5);
        Frames(1);
        view->DropPartDrag(x, y);
        Frames(1);
        return Newest();
    }
    CKZRData* Newest()
    {
        CKZRData* last = nullptr;
        for (CKZRData* o = document->GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (o->part && (!last || o->id > last->id))
                last = o;
        return last;
    }
    static bool Selected(const CKZRData* o) { return o->GetTreeState().selected; }

    Pixel At(int x, int y)
    {
        CXDevice* device = window.GetDevice();
        device->GetWindow()->MakeCurrent();
        const std::vector<std::uint8_t> p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return p.size() >= 3 ? Pixel{p[0], p[1], p[2]} : Pixel{-1, -1, -1};
    }
    // Some pixel within `r` of the point differs from the background.
    bool DrawnNear(int x, int y, int r, Pixel background)
    {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const Pixel p = At(x + dx, y + dy);
                if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60)
                    return true;
            }
        return false;
    }
};

bool Joined(const CKZRData& a, int ja, const CKZRData& b, int jb)
{
    return a.joints[ja].linkedObject == &b && a.joints[ja].linkedJoint == jb && b.joints[jb].linkedObject == &a &&
           b.joints[jb].linkedJoint == ja;
}

TEST_F(DocumentViewDisplay, DroppedRailSnapsToItsNeighbourAndTheJointsJoin)
{
    CKZRData* first = Drop(kRailId, 200, 200);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->position.x, 1000.0, 1e-9);
    EXPECT_NEAR(first->position.z, 1000.0, 1e-9);
    EXPECT_TRUE(Selected(first));
    ASSERT_EQ(first->jointCount, 2);
    const double length = std::fabs(first->joints[1].position.x - first->joints[0].position.x);
    ASSERT_GT(length, 10.0);

    // The second one 4 mm beyond the first one's end, 2 mm off its line.
    const int x = 200 + int(length) + 4;
    CKZRData* second = Drop(kRailId, x, 202);
    ASSERT_TRUE(second && second != first);
    const bool joinedOneWay = Joined(*first, 1, *second, 0);
    const bool joinedOtherWay = Joined(*first, 0, *second, 1);
    EXPECT_TRUE(joinedOneWay || joinedOtherWay);
    // Snapped: its joint lies exactly on the first one's.
    const int fj = joinedOneWay ? 1 : 0, sj = joinedOneWay ? 0 : 1;
    EXPECT_NEAR(second->joints[sj].position.x, first->joints[fj].position.x, 1e-6);
    EXPECT_NEAR(second->joints[sj].position.z, first->joints[fj].position.z, 1e-6);
    EXPECT_TRUE(Selected(second));
    EXPECT_FALSE(Selected(first));

    // A drop far from every joint stays where it fell and joins nothing.
    CKZRData* third = Drop(kRailId, 200, 400);
    ASSERT_TRUE(third);
    EXPECT_NEAR(third->position.z, 1200.0, 1e-9);
    EXPECT_EQ(third->joints[0].linkedObject, nullptr);
    EXPECT_EQ(third->joints[1].linkedObject, nullptr);
}

// A rail dropped from the palette close to another rail's free end joins it
// and snaps onto it exactly as the same rail moved there does, at every zoom.
TEST_F(DocumentViewDisplay, DropNearAFreeEndSnapsAsAMoveThereDoes)
{
    struct Case {
        double zoom;
        int pixelsBeyond;
    } cases[] = {{1.0, 4}, {1.0, 6}, {0.5, 3}, {0.5, 6}, {0.25, 6}, {2.0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", " << c.pixelsBeyond << " px");
        // The last case's views go before its document is freed.
        window.CloseAllViews();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(4000, 3000);
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        window.SetView(800, 800, c.zoom);
        Frames(1);
        CKZRData* first = Drop(kRailId, 200, 200);
        ASSERT_TRUE(first);
        const double length = std::fabs(first->joints[1].position.x - first->joints[0].position.x);
        const int x = 200 + int(std::lround(length * c.zoom)) + c.pixelsBeyond;

        CKZRData* dropped = Drop(kRailId, x, 200);
        ASSERT_TRUE(dropped && dropped != first);
        const bool dropJoined = dropped->joints[0].linkedObject == first || dropped->joints[1].linkedObject == first;
        const double droppedX = dropped->position.x;

        // The same rail moved there from far away instead.
        ASSERT_TRUE(window.OnViewCommand(32792));
        CKZRData* moved = Drop(kRailId, x, 400);
        ASSERT_TRUE(moved);
        Drag(x, 400, x, 200);
        const bool moveJoined = moved->joints[0].linkedObject == first || moved->joints[1].linkedObject == first;
        EXPECT_EQ(dropJoined, moveJoined) << "drop " << dropJoined << ", move " << moveJoined;
        if (moveJoined) {
            EXPECT_NEAR(droppedX, moved->position.x, 1e-6);
        }
    }
}

TEST_F(DocumentViewDisplay, PaletteMessagesPreviewTurnAndPlaceThePart)
{
    // The document window sits at the frame's client origin.
    auto screen = [&](int x, int y) {
        POINT p{x, y};
        ClientToScreen(frameHandle, &p);
        return p;
    };
    const POINT start = screen(150, 150);
    EXPECT_TRUE(window.IsDropWindowAt(start.x, start.y));
    const POINT outside = screen(700, 150);
    EXPECT_FALSE(window.IsDropWindowAt(outside.x, outside.y));

    // An id the library does not hold starts nothing; its drop places nothing.
    TreePartDragRecord unknown{999999, start.x, start.y};
    window.OnTreeDragMessage(kMsgTreePartDrag, reinterpret_cast<std::uintptr_t>(&unknown));
    EXPECT_FALSE(view->IsPartDragActive());
    TreeDropPointRecord nowhere{start.x, start.y};
    window.OnTreeDragMessage(kMsgTreePartDrop, reinterpret_cast<std::uintptr_t>(&nowhere));
    EXPECT_EQ(Newest(), nullptr);

    TreePartDragRecord drag{kRailId, start.x, start.y};
    window.OnTreeDragMessage(kMsgTreePartDrag, reinterpret_cast<std::uintptr_t>(&drag));
    ASSERT_TRUE(view->IsPartDragActive());
    const POINT moved = screen(250, 220);
    drag = TreePartDragRecord{kRailId, moved.x, moved.y};
    window.OnTreeDragMessage(kMsgTreePartDrag, reinterpret_cast<std::uintptr_t>(&drag));
    EXPECT_NEAR(view->GetPreviewX(), 1050.0, 1e-9);
    EXPECT_NEAR(view->GetPreviewZ(), 1020.0, 1e-9);
    float turn = -15.0f;
    window.OnTreeDragMessage(kMsgTreePartTurn, reinterpret_cast<std::uintptr_t>(&turn));
    EXPECT_FLOAT_EQ(view->GetPreviewRotation(), 345.0f);
    // The preview is drawn: pixels under it while nothing is placed yet.
    const Pixel background = At(600, 400);
    Frames(2);
    EXPECT_TRUE(DrawnNear(250, 220, 16, background));
    EXPECT_FALSE(DrawnNear(450, 220, 16, background));
    EXPECT_EQ(Newest(), nullptr);

    TreeDropPointRecord drop{moved.x, moved.y};
    window.OnTreeDragMessage(kMsgTreePartDrop, reinterpret_cast<std::uintptr_t>(&drop));
    CKZRData* placed = Newest();
    ASSERT_TRUE(placed);
    EXPECT_NEAR(placed->position.x, 1050.0, 1e-9);
    EXPECT_NEAR(placed->position.z, 1020.0, 1e-9);
    EXPECT_NEAR(placed->rotation, 345.0f, 1e-4);
    EXPECT_FALSE(view->IsPartDragActive());
    // The next drag starts at the remembered turn; a reset clears both.
    window.OnTreeDragMessage(kMsgTreePartDrag, reinterpret_cast<std::uintptr_t>(&drag));
    EXPECT_FLOAT_EQ(view->GetPreviewRotation(), 345.0f);
    window.OnTreeDragMessage(kMsgTreePartReset, 0);
    EXPECT_FLOAT_EQ(view->GetPreviewRotation(), 0.0f);
    EXPECT_FLOAT_EQ(view->GetRememberedRotation(), 0.0f);
    window.OnTreeDragMessage(kMsgTreePartLeave, 0);
    EXPECT_FALSE(view->IsPartDragActive());
    // Placing is one undo step.
    const std::uint32_t id = placed->id;
    ASSERT_TRUE(window.OnViewCommand(32792));
    EXPECT_EQ(document->GetObjectList()->FindById(id), nullptr);
}

TEST_F(DocumentViewDisplay, DragOfTheSelectionMovesItAndUndoRestoresIt)
{
    CKZRData* a = Drop(kRailId, 200, 200);
    const double length = std::fabs(a->joints[1].position.x - a->joints[0].position.x);
    CKZRData* b = Drop(kRailId, 200 + int(length) + 3, 200);
    ASSERT_TRUE(a && b);
    const Vec3d pa = a->position, pb = b->position;

    // Rubber band around both: one undo group.
    const std::size_t groups0 = document->Undo().GetGroupCount();
    Drag(100, 150, 200 + int(2 * length) + 60, 250);
    EXPECT_TRUE(Selected(a));
    EXPECT_TRUE(Selected(b));
    EXPECT_EQ(document->Undo().GetGroupCount(), groups0 + 1);

    // Press on one of them and drag by 100 mm: the pair moves, still joined.
    Drag(200, 200, 300, 200);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups0 + 2);
    EXPECT_NEAR(a->position.x, pa.x + 100, 1e-6);
    EXPECT_NEAR(b->position.x, pb.x + 100, 1e-6);
    EXPECT_NEAR(a->position.z, pa.z, 1e-6);
    EXPECT_TRUE(Joined(*a, 1, *b, 0) || Joined(*a, 0, *b, 1));
    EXPECT_FALSE(view->IsSelectionDragging());

    // Undo (the menu command through the view) puts both back.
    ASSERT_TRUE(window.OnViewCommand(32792));
    EXPECT_NEAR(a->position.x, pa.x, 1e-6);
    EXPECT_NEAR(b->position.x, pb.x, 1e-6);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups0 + 1);
}

TEST_F(DocumentViewDisplay, RubberBandSelectsExactlyTheObjectsInside)
{
    CKZRData* rail = Drop(kRailId, 200, 200);
    CKZRData* house = Drop(kHouseId, 500, 350);
    CKZRData* far = Drop(kRailId, 200, 420);
    ASSERT_TRUE(rail && house && far);
    Click(600, 50); // empty ground: clears the selection
    EXPECT_FALSE(Selected(far));
    Drag(60, 120, 620, 280);
    EXPECT_TRUE(Selected(rail));
    EXPECT_FALSE(Selected(far));
    EXPECT_FALSE(Selected(house)); // its top edge lies at 300

    // Shift adds the house; Ctrl takes the rail out again.
    Drag(380, 250, 630, 470, false, true);
    EXPECT_TRUE(Selected(house));
    EXPECT_TRUE(Selected(rail));
    Drag(60, 120, 360, 300, true, false);
    EXPECT_FALSE(Selected(rail));
    EXPECT_TRUE(Selected(house));
}

TEST_F(DocumentViewDisplay, PressOnTwoUnselectedObjectsOpensThePickList)
{
    CKZRData* one = Drop(kHouseId, 300, 300);
    CKZRData* two = Drop(kHouseId, 300, 300);
    ASSERT_TRUE(one && two && one != two);
    Click(600, 40);
    ASSERT_FALSE(Selected(one));
    ASSERT_FALSE(Selected(two));
    const std::size_t groups = document->Undo().GetGroupCount();
    Click(300, 300);
    EXPECT_EQ(view->GetPickCount(), 2);
    EXPECT_FALSE(Selected(one));
    EXPECT_FALSE(Selected(two));
    EXPECT_EQ(document->Undo().GetGroupCount(), groups);
    view->ChoosePick(1, false, false);
    EXPECT_TRUE(Selected(view->GetPick(1)));
    EXPECT_FALSE(Selected(view->GetPick(0)));
}

TEST_F(DocumentViewDisplay, RightClicksTurnTheDragAndTheMiddleButtonTurnsItBack)
{
    CKZRData* rail = Drop(kRailId, 200, 200);
    ASSERT_TRUE(rail);
    Send(GpuInputEvent::kMove, 200, 200, 0);
    Send(GpuInputEvent::kButtonDown, 200, 200, 0);
    Send(GpuInputEvent::kMove, 220, 200, 0);
    ASSERT_TRUE(view->IsSelectionDragging());
    struct Step {
        bool shift;
        float expected;
    };
    const Step steps[] = {{false, 15.0f}, {false, 30.0f}, {true, 15.0f}, {true, 0.0f}, {true, 345.0f}};
    for (const Step& s : steps) {
        Send(GpuInputEvent::kButtonDown, 220, 200, 1, false, s.shift);
        Send(GpuInputEvent::kButtonUp, 220, 200, 1, false, s.shift);
        EXPECT_FLOAT_EQ(view->GetDragRotation(), s.expected);
    }
    Send(GpuInputEvent::kButtonDown, 220, 200, 2);
    Send(GpuInputEvent::kButtonUp, 220, 200, 2);
    EXPECT_FLOAT_EQ(view->GetDragRotation(), 0.0f);
    Send(GpuInputEvent::kButtonDown, 220, 200, 1);
    Send(GpuInputEvent::kButtonUp, 220, 200, 1);
    Send(GpuInputEvent::kButtonUp, 220, 200, 0);
    EXPECT_NEAR(rail->rotation, 15.0f, 1e-4);
}

TEST_F(DocumentViewDisplay, PlanPixelsShowTheRailsWhereTheModelHasThem)
{
    Frames(2);
    const Pixel background = At(320, 240);
    CKZRData* rail = Drop(kRailId, 200, 200);
    ASSERT_TRUE(rail);
    Click(600, 40); // deselected: drawn in its plain colour
    Frames(2);
    EXPECT_TRUE(DrawnNear(200, 200, 6, background));
    EXPECT_FALSE(DrawnNear(200, 330, 6, background));
    // Moved by the construction tool, the pixels follow the model.
    Drag(200, 200, 200, 330);
    Frames(2);
    EXPECT_NEAR(rail->position.z, 1130.0, 1e-6);
    EXPECT_TRUE(DrawnNear(200, 330, 6, background));
    EXPECT_FALSE(DrawnNear(200, 200, 6, background));
    // Scrolled with the wheel, the view moves and so do the pixels.
    const double z0 = window.GetOriginZ();
    GpuInputEvent wheel;
    wheel.kind = GpuInputEvent::kWheel;
    wheel.x = 320;
    wheel.y = 240;
    wheel.wheelSteps = -1;
    window.OnInput(wheel);
    Frames(2);
    EXPECT_GT(window.GetOriginZ(), z0);
}

// Client pixels of a layout point (one pixel per millimetre from (800, 800)).
int ToClient(double v)
{
    return int(std::lround(v - 800.0));
}

TEST_F(DocumentViewDisplay, FlexibleRailHandleDragBendsItsCurveInOneUndoStep)
{
    CKZRData* placed = Drop(kFlexId, 200, 300);
    auto* rail = dynamic_cast<CKZRRailFlexible*>(placed);
    ASSERT_TRUE(rail);
    ASSERT_TRUE(Selected(rail));
    const Vec3d endHandle = rail->position + rail->curveHandles[kCurveEndHandle];
    const Vec3d end = rail->position + rail->curveHandles[kCurveEnd];
    const Vec3d before[4] = {rail->curveHandles[0], rail->curveHandles[1], rail->curveHandles[2],
                             rail->curveHandles[3]};
    const Vec3d position = rail->position;
    const std::size_t groups = document->Undo().GetGroupCount();

    // The end handle pulled 40 mm aside: the curve bends, the rail stays.
    Drag(ToClient(endHandle.x), ToClient(endHandle.z), ToClient(endHandle.x), ToClient(endHandle.z) + 40);
    EXPECT_FALSE(view->IsHandleDragging());
    EXPECT_FALSE(view->IsSelectionDragging());
    EXPECT_NEAR(rail->curveHandles[kCurveEndHandle].z - before[kCurveEndHandle].z, 40.0, 1.0);
    EXPECT_NEAR(rail->position.x, position.x, 1e-9);
    EXPECT_NEAR(rail->position.z, position.z, 1e-9);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);

    // The end point dragged moves the end and its handle together.
    Drag(ToClient(end.x), ToClient(end.z), ToClient(end.x) + 20, ToClient(end.z) + 10);
    EXPECT_NEAR(rail->curveHandles[kCurveEnd].x - before[kCurveEnd].x, 20.0, 1.0);
    EXPECT_NEAR(rail->curveHandles[kCurveEnd].z - before[kCurveEnd].z, 10.0, 1.0);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 2);

    // Each drag undoes as one step.
    ASSERT_TRUE(window.OnViewCommand(32792));
    ASSERT_TRUE(window.OnViewCommand(32792));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rail->curveHandles[i].x, before[i].x, 1e-6) << i;
        EXPECT_NEAR(rail->curveHandles[i].z, before[i].z, 1e-6) << i;
    }
}

// A motion path's editing side with two nodes, each with an in and an out
// handle; it records what the tool asks of it.
class FakeMotionPath : public CMotionPathEditing {
public:
    struct Node {
        Vec3d at;
        Vec3d handle[2];
        bool selected = false;
    };
    Node nodes[3];
    int nodeCount = 2;
    int undoableMoves = 0, moves = 0, inserts = 0;

    static bool Near(const Vec3d& a, const Vec3d& b) { return std::fabs(a.x - b.x) <= 4 && std::fabs(a.z - b.z) <= 4; }

    int FindHandleAt(const Vec3d& p, int& which) override
    {
        for (int i = 0; i < nodeCount; ++i)
            for (int h = 0; h < 2; ++h)
                if (nodes[i].selected && Near(nodes[i].handle[h], p)) {
                    which = h;
                    return i;
                }
        return -1;
    }
    int SelectNodeAt(const Vec3d& p, bool additive, bool toggle) override
    {
        for (int i = 0; i < nodeCount; ++i) {
            if (!Near(nodes[i].at, p))
                continue;
            if (!additive && toggle) {
                nodes[i].selected = !nodes[i].selected;
            } else {
                if (!additive)
                    for (Node& n : nodes)
                        n.selected = false;
                nodes[i].selected = true;
            }
            return i;
        }
        return -1;
    }
    bool IsNodeSelected(int node) const override { return nodes[node].selected; }
    int InsertNodeAtPoint(const Vec3d& p) override
    {
        // The curve: the straight line z = 1100 between the two nodes.
        if (nodeCount >= 3 || std::fabs(p.z - 1100.0) > 4)
            return -1;
        ++inserts;
        nodes[nodeCount].at = p;
        return nodeCount++;
    }
    void MoveNode(int node, const Vec3d& d, bool undoable) override
    {
        Count(undoable);
        Node& n = nodes[node];
        n.at = n.at + d;
        n.handle[0] = n.handle[0] + d;
        n.handle[1] = n.handle[1] + d;
    }
    void MoveNodeHandle(int node, int which, const Vec3d& d, bool undoable) override
    {
        Count(undoable);
        nodes[node].handle[which] = nodes[node].handle[which] + d;
    }

private:
    void Count(bool undoable)
    {
        ++moves;
        undoableMoves += undoable ? 1 : 0;
    }
};

FakeMotionPath* g_path = nullptr;
std::uint32_t g_pathObject = 0;

CMotionPathEditing* LookUpFakePath(CKZRData& object)
{
    return object.id == g_pathObject ? g_path : nullptr;
}

TEST_F(DocumentViewDisplay, MotionPathNodesAndHandlesAreDraggedWhileThePathIsFocused)
{
    FakeMotionPath path;
    path.nodes[0].at = Vec3d{1100, 0, 1100};
    path.nodes[0].handle[0] = Vec3d{1080, 0, 1100};
    path.nodes[0].handle[1] = Vec3d{1100, 0, 1130};
    path.nodes[1].at = Vec3d{1190, 0, 1100};
    // The path object: a structure standing in for it, under the nodes.
    CKZRData* object = Drop(kHouseId, 300, 300);
    ASSERT_TRUE(object);
    object->typeCode = kTypeSysMotionPath;
    g_path = &path;
    g_pathObject = object->id;
    SetMotionPathEditingLookup(&LookUpFakePath);
    const Vec3d objectAt = object->position;

    // A press on a node grabs it: one undoable zero move, then plain moves.
    Drag(300, 300, 330, 310);
    EXPECT_TRUE(view->IsMotionPathEditing());
    EXPECT_FALSE(view->IsMotionPathNodeDragging());
    EXPECT_TRUE(path.nodes[0].selected);
    EXPECT_NEAR(path.nodes[0].at.x, 1130.0, 1e-9);
    EXPECT_NEAR(path.nodes[0].at.z, 1110.0, 1e-9);
    EXPECT_EQ(path.undoableMoves, 1);
    EXPECT_NEAR(object->position.x, objectAt.x, 1e-9) << "the object itself stays";

    // The selected node's out handle (now at 1130, 1140).
    Drag(330, 340, 330, 360);
    EXPECT_NEAR(path.nodes[0].handle[1].z, 1160.0, 1e-9);
    EXPECT_NEAR(path.nodes[0].at.z, 1110.0, 1e-9);
    EXPECT_EQ(path.undoableMoves, 2);

    // Ctrl on the curve inserts a node; the editing goes on.
    Drag(360, 300, 360, 300, true, false);
    EXPECT_EQ(path.inserts, 1);
    EXPECT_TRUE(view->IsMotionPathEditing());

    // A click on neither ends the editing and is an ordinary click.
    Click(600, 40);
    EXPECT_FALSE(view->IsMotionPathEditing());
    EXPECT_FALSE(Selected(object));

    SetMotionPathEditingLookup(nullptr);
    g_path = nullptr;
}

TEST_F(DocumentViewDisplay, MotionPathObjectIsEditedThroughTheInstalledLookup)
{
    // A new path: nodes 150 mm apart along x, with straight handles.
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(Drop(kPathId, 200, 300));
    ASSERT_TRUE(path);
    ASSERT_EQ(path->GetNodeCount(), 3);
    ASSERT_TRUE(Selected(path));
    const Vec3d position = path->position;
    const std::vector<CMopathNode> before = path->nodes;
    const Vec3d middle = position + before[1].pos;
    const std::size_t groups = document->Undo().GetGroupCount();

    // The middle node dragged 40 mm down: it and its handles move, the
    // object stays, and the drag is one undo step.
    Drag(ToClient(middle.x), ToClient(middle.z), ToClient(middle.x), ToClient(middle.z) + 40);
    EXPECT_TRUE(view->IsMotionPathEditing());
    EXPECT_FALSE(view->IsMotionPathNodeDragging());
    EXPECT_TRUE(path->nodes[1].selected);
    EXPECT_FALSE(path->nodes[0].selected);
    EXPECT_NEAR(path->nodes[1].pos.x, before[1].pos.x, 1e-9);
    EXPECT_NEAR(path->nodes[1].pos.z, before[1].pos.z + 40.0, 1e-9);
    EXPECT_NEAR(path->nodes[1].handleIn.z, before[1].handleIn.z + 40.0, 1e-9);
    EXPECT_NEAR(path->position.x, position.x, 1e-9);
    EXPECT_NEAR(path->position.z, position.z, 1e-9);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);

    // The selected node's out handle pulled 20 mm further down.
    const Vec3d out = position + path->nodes[1].handleOut;
    const Vec3d outBefore = path->nodes[1].handleOut;
    Drag(ToClient(out.x), ToClient(out.z), ToClient(out.x), ToClient(out.z) + 20);
    EXPECT_NEAR(path->nodes[1].handleOut.z, outBefore.z + 20.0, 1e-9);
    EXPECT_NEAR(path->nodes[1].pos.z, before[1].pos.z + 40.0, 1e-9);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 2);

    // Ctrl on the first segment's middle (75, 20 from the object) inserts a
    // node there.
    Drag(ToClient(position.x + 75.0), ToClient(position.z + 20.0), ToClient(position.x + 75.0),
         ToClient(position.z + 20.0), true, false);
    ASSERT_EQ(path->GetNodeCount(), 4);
    EXPECT_NEAR(path->nodes[1].pos.x, 75.0, 1.0);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 3);

    // Three undo steps put the path back as it was placed.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(window.OnViewCommand(32792));
    ASSERT_EQ(path->GetNodeCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(path->nodes[i].pos.x, before[i].pos.x, 1e-9) << i;
        EXPECT_NEAR(path->nodes[i].pos.z, before[i].pos.z, 1e-9) << i;
        EXPECT_NEAR(path->nodes[i].handleOut.z, before[i].handleOut.z, 1e-9) << i;
    }

    // A click away from the path ends the editing and clears the selection.
    Click(600, 40);
    EXPECT_FALSE(view->IsMotionPathEditing());
    EXPECT_FALSE(Selected(path));
}

TEST_F(DocumentViewDisplay, ContextMenuFitsWhatLiesUnderTheRightClick)
{
    CKZRData* a = Drop(kRailId, 200, 200);
    CKZRData* b = Drop(kRailId, 200, 400);
    ASSERT_TRUE(a && b);
    Click(600, 40);
    auto ids = [] {
        std::vector<int> out;
        for (const PopupMenuItem* item = CAPDocumentView::GetContextMenuItems(); item->commandId != 0; ++item)
            out.push_back(item->commandId);
        return out;
    };
    auto has = [&](int id) {
        const std::vector<int> all = ids();
        return std::find(all.begin(), all.end(), id) != all.end();
    };

    RightClick(600, 40);
    EXPECT_EQ(ids(), (std::vector<int>{270, 271, 272, 216}));

    // An unselected object: selected alone, its own menu.
    RightClick(200, 200);
    EXPECT_TRUE(Selected(a));
    EXPECT_FALSE(Selected(b));
    EXPECT_TRUE(has(221) && has(222)) << "the object's own rows";

    // Shift adds the second: the several-objects menu, 35 rows.
    RightClick(200, 400, false, true);
    EXPECT_TRUE(Selected(a));
    EXPECT_TRUE(Selected(b));
    const std::vector<int> several = ids();
    ASSERT_EQ(several.size(), 35u);
    EXPECT_EQ(several.front(), 102);
    EXPECT_EQ(several.back(), 207);
    EXPECT_FALSE(has(221)) << "no single object's rows";

    // The chosen id takes the command route: 213 duplicates both in one step.
    const std::size_t count = ObjectCount();
    const std::size_t groups = document->Undo().GetGroupCount();
    ASSERT_TRUE(window.OnViewCommand(213));
    EXPECT_EQ(ObjectCount(), count + 2);
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
    // 225 (clone) is not the table's: it goes on and nobody takes it.
    EXPECT_FALSE(view->ExecDocumentCommand(225));
}

TEST_F(DocumentViewDisplay, NumericMoveWindowMovesLiftsAndTurnsTheSelection)
{
    CKZRData* rail = Drop(kRailId, 200, 200);
    ASSERT_TRUE(rail);
    using Move = CAPDocumentView::NumericMove;
    struct Case {
        Move action;
        float x, z, y, angle;
        double expectX, expectZ, expectY;
        float expectRotation;
    };
    const Case cases[] = {
        {Move::RelativeXZ, 10, 0, 0, 0, 1010, 1000, 0, 0},  {Move::SetXZ, 1500, 1200, 0, 0, 1500, 1200, 0, 0},
        {Move::SetAngle, 0, 0, 0, 90, 1500, 1200, 0, 90},   {Move::RelativeAngle, 0, 0, 0, -30, 1500, 1200, 0, 60},
        {Move::SetHeight, 0, 0, 25, 0, 1500, 1200, 25, 60}, {Move::RelativeHeight, 0, 0, 5, 0, 1500, 1200, 30, 60},
    };
    // Heights only hold on a part whose height is fixed.
    document->SetSelectionHeightFlag(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        CAPDocumentView::NumericValues() = CAPDocumentView::NumericMoveValues{c.x, c.z, c.y, c.angle};
        const std::size_t groups = document->Undo().GetGroupCount();
        view->ApplyNumericMove(c.action);
        EXPECT_NEAR(rail->position.x, c.expectX, 1e-4);
        EXPECT_NEAR(rail->position.z, c.expectZ, 1e-4);
        EXPECT_NEAR(rail->position.y, c.expectY, 1e-4);
        EXPECT_NEAR(rail->rotation, c.expectRotation, 1e-3);
        EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
    }
    view->ApplyNumericMove(Move::Reset);
    EXPECT_EQ(CAPDocumentView::NumericValues().y, 0.0f);

    // Command 212 shows the window; it is drawn in construction mode.
    CAppSettings& settings = CAppBase::Get()->MutableSettings();
    settings.dispMoveWin = false;
    ASSERT_TRUE(window.OnViewCommand(212));
    EXPECT_TRUE(settings.dispMoveWin);
    Frames(2);
    settings.dispMoveWin = false;
}

TEST_F(DocumentViewDisplay, ToolBoxCommandsSetTheEditModeAndTheLandTool)
{
    struct Case {
        int id;
        std::int32_t mode;
        int landTool; // -1: not a land tool
    };
    const Case cases[] = {
        {502, kModeLand, 0},   {503, kModeLand, 6},     {504, kModeLand, 1},          {505, kModeLand, 2},
        {506, kModeLand, 3},   {507, kModeLand, 4},     {508, kModeLand, 5},          {509, kModeWire, -1},
        {510, kModeLabel, -1}, {501, kModeMeasure, -1}, {500, kModeConstruction, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(window.OnViewCommand(c.id));
        EXPECT_EQ(document->GetEditMode(), c.mode);
        EXPECT_EQ(view->GetMode(), c.mode);
        EXPECT_EQ(view->GetLandDisplay(), c.mode == kModeLand);
        if (c.landTool >= 0) {
            EXPECT_EQ(CAPDocumentView::GetLandTool(), c.landTool);
        }
    }
    // 270 switches the land display the user wants outside land mode.
    EXPECT_TRUE(window.OnViewCommand(270));
    EXPECT_TRUE(view->GetLandDisplay());
    EXPECT_TRUE(window.OnViewCommand(502));
    EXPECT_TRUE(window.OnViewCommand(500));
    EXPECT_TRUE(view->GetLandDisplay()) << "kept after land mode";
    EXPECT_TRUE(window.OnViewCommand(270));
    EXPECT_FALSE(view->GetLandDisplay());
}

TEST_F(DocumentViewDisplay, PartDraggedFromThePartsPaletteIsPlacedByTheConstructionTool)
{
    CWindowFloat::StackingOffset() = 0;
    CWinFloatParts palette(GetModuleHandleW(nullptr));
    ASSERT_EQ(palette.Create(&frame, 320, 300), 0);
    // Beside the document window, not over it.
    POINT corner{660, 0};
    ClientToScreen(frameHandle, &corner);
    palette.SetPosition(corner.x, corner.y);
    palette.Show(SW_SHOW);
    palette.Build(PartsCatalog().GetPartsLibrary(), PartsCatalog().GetProducts(), 0);
    palette.GetTree().SetDropTargetWindow(&window);
    CTreeContent* row = palette.GetTree().FindNode(kRailId);
    ASSERT_NE(row, nullptr);
    for (CTreeContent* up = row->Parent(); up; up = up->Parent())
        up->SetExpanded(true);
    palette.GetTree().Refresh();
    for (int i = 0; i < 10 && !palette.GetTreeWindow()->HasPainted(); ++i)
        Frames(2);
    ASSERT_TRUE(palette.GetTreeWindow()->HasPainted());

    HWND tree = palette.GetTreeWindow()->GetHandle();
    auto treePoint = [&](int clientX, int clientY) {
        POINT p{clientX, clientY};
        ClientToScreen(frameHandle, &p);
        ScreenToClient(tree, &p);
        return p;
    };
    const std::size_t groups = document->Undo().GetGroupCount();
    SendMouseForTesting(tree, TestMouse::Press, TestButton::Left, POINT{100, row->m_rowTop + 8}, 1000);
    ASSERT_TRUE(palette.GetTree().IsDragging());
    SendMouseForTesting(tree, TestMouse::Move, TestButton::Left, treePoint(150, 120), 1100);
    Frames(1);
    EXPECT_TRUE(view->IsPartDragActive());
    SendMouseForTesting(tree, TestMouse::Move, TestButton::Left, treePoint(200, 150), 1200);
    SendMouseForTesting(tree, TestMouse::Release, TestButton::Left, treePoint(200, 150), 1300);
    Frames(1);

    CKZRData* placed = Newest();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->part->partId, std::uint32_t(kRailId));
    EXPECT_NEAR(placed->position.x, 1000.0, 1e-9);
    EXPECT_NEAR(placed->position.z, 950.0, 1e-9);
    EXPECT_TRUE(Selected(placed));
    EXPECT_FALSE(view->IsPartDragActive());
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
}

TEST_F(DocumentViewDisplay, ArrowKeysMoveOrTurnTheSelectionAsOneEditOnRelease)
{
    CKZRData* rail = Drop(kRailId, 200, 200);
    ASSERT_TRUE(rail);
    auto key = [&](GpuInputEvent::Kind kind, int code, bool shift, bool ctrl, bool alt) {
        GpuInputEvent e;
        e.kind = kind;
        e.key = code;
        e.shift = shift;
        e.ctrl = ctrl;
        e.alt = alt;
        window.OnInput(e);
    };
    struct Case {
        int key;
        bool shift, ctrl, alt;
        double stepX, stepZ;
        float stepTurn;
    };
    const Case cases[] = {
        {39, false, false, false, 1.0, 0.0, 0.0f}, // Right
        {37, true, false, false, -5.0, 0.0, 0.0f}, // Shift+Left
        {40, false, true, false, 0.0, 0.1, 0.0f},  // Ctrl+Down
        {38, true, true, false, 0.0, -5.0, 0.0f},  // Shift+Ctrl+Up: Shift wins
        {37, false, false, true, 0.0, 0.0, -5.0f}, // Alt+Left
        {39, false, true, true, 0.0, 0.0, 1.0f},   // Ctrl+Alt+Right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key * 8 + c.shift * 4 + c.ctrl * 2 + c.alt);
        const Vec3d before = rail->position;
        const float turnBefore = rail->rotation;
        const std::size_t groups = document->Undo().GetGroupCount();
        key(GpuInputEvent::kKeyDown, c.key, c.shift, c.ctrl, c.alt);
        Frames(3);
        EXPECT_TRUE(view->IsKeyMoveActive());
        key(GpuInputEvent::kKeyUp, c.key, c.shift, c.ctrl, c.alt);
        Frames(1);
        EXPECT_FALSE(view->IsKeyMoveActive());
        // One step at once, more only after a pause: a whole number of steps,
        // at least one, recorded as one edit.
        const double turned = std::remainder(double(rail->rotation) - turnBefore, 360.0);
        const double steps = c.stepTurn != 0.0f ? turned / c.stepTurn
                             : c.stepX != 0.0   ? (rail->position.x - before.x) / c.stepX
                                                : (rail->position.z - before.z) / c.stepZ;
        EXPECT_GE(steps, 1.0 - 1e-4);
        EXPECT_NEAR(steps, std::round(steps), 1e-4);
        if (c.stepTurn == 0.0f) {
            EXPECT_NEAR(turned, 0.0, 1e-4);
        }
        EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
    }
}

// A layout with a hill, opened as a user opens it: a rail dropped on the
// hill rests at the land's height, the land fitted under it keeps its
// heights through saving and opening again. The plan as drawn is kept as
// land_on_hill.png in the test home for a look.
TEST_F(DocumentViewDisplay, RailDroppedOnAHillRestsOnItAndTheFittedLandIsSaved)
{
    const auto hillPath = kzr_test::TestFile("hill.kzrqj");
    {
        CKZRDocument hill;
        hill.NewLayout();
        hill.SetLayoutSize(4000, 3000);
        CLandBrush brush;
        brush.MakeCircle(300.0f, 1.0f, 200.0f);
        hill.Land().SnapshotHeights();
        hill.Land().RaiseLower(LandStrokeLimits{}, brush, 1000, 1000, 60.0f);
        ASSERT_EQ(SaveLayoutFile(hill, kzr_test::ToU16(hillPath)), S_OK);
    }
    auto opened = std::make_unique<CKZRDocument>();
    opened->ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(*opened, kzr_test::ToU16(hillPath)), kLayoutOpenOk);
    window.SetDocument(opened.get());
    document.swap(opened);
    view = dynamic_cast<CAPDocumentView*>(window.GetView());
    ASSERT_TRUE(view);
    window.SetView(800, 800, 1.0);
    Frames(2);
    ASSERT_FLOAT_EQ(document->GetLandHeight(1000, 1000), 60.0f);

    CKZRData* rail = Drop(kRailId, 200, 200);
    ASSERT_TRUE(rail);
    EXPECT_NEAR(rail->position.x, 1000.0, 1e-9);
    EXPECT_NEAR(rail->position.y, document->GetLandHeight(rail->position.x, rail->position.z), 1e-3);
    EXPECT_NEAR(rail->position.y, 60.0, 1e-3);

    const std::size_t groups = document->Undo().GetGroupCount();
    ASSERT_TRUE(document->FitLandToSelection(100.0));
    EXPECT_EQ(document->Undo().GetGroupCount(), groups + 1);
    const auto fitted = document->Land().GetHeights();
    const auto savedPath = kzr_test::TestFile("hill_fitted.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(savedPath)), S_OK);
    CKZRDocument again;
    again.ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(again, kzr_test::ToU16(savedPath)), kLayoutOpenOk);
    EXPECT_EQ(again.Land().GetHeights(), fitted);
    CKZRData* reopenedRail = nullptr;
    for (CKZRData* o = again.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->part)
            reopenedRail = o;
    ASSERT_TRUE(reopenedRail);
    EXPECT_NEAR(reopenedRail->position.y, 60.0, 1e-3);

    Frames(2);
    CXDevice* device = window.GetDevice();
    device->GetWindow()->MakeCurrent();
    const std::vector<std::uint8_t> pixels = device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, 640, 480);
    ASSERT_EQ(pixels.size(), 640u * 480u * 4u);
    Bitmap shot(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 640 + x) * 4];
            std::uint8_t* q = shot.Bits() + static_cast<std::ptrdiff_t>(y) * shot.Stride() + x * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    EXPECT_EQ(shot.SavePng(kzr_test::ToU16(kzr_test::TestFile("land_on_hill.png"))), 0);
    // The views of the first document go before it is freed with `opened`.
    window.CloseAllViews();
}

// The layout tools window is resized by its corner and moved by its title,
// also when the press and the first move come between two frames: the
// window takes the drag, and the plan beneath neither scrolls nor selects.
TEST_F(DocumentViewDisplay, DraggingTheToolsWindowLeavesThePlanWhereItIs)
{
    CAppBase::Get()->SetToolWindowRequest(true);
    CAppBase::Get()->SetToolWindowPlaceReset(true);
    Frames(3);
    ImGuiWindow* tools = ImGui::FindWindowByName("レイアウターツール###main_laytools");
    ASSERT_TRUE(tools && tools->Active);
    // Small enough that every drag below stays inside the 640 x 480 view.
    ImGui::SetWindowSize(tools->Name, ImVec2(300.0f, 240.0f));
    Frames(1);
    const double x0 = window.GetOriginX(), z0 = window.GetOriginZ();
    const std::size_t undoGroups = document->Undo().GetGroupCount();
    struct Case {
        const char* what;
        bool corner; // else the title bar
        bool quick;  // the press and the first move before the next frame
        int dx, dy;
    };
    const Case cases[] = {
        {"corner out", true, false, 120, 60},    {"corner in", true, false, -100, -40},
        {"title", false, false, 150, 30},        {"quick corner out", true, true, 160, 90},
        {"quick title", false, true, -120, -20},
    };
    for (const Case& c : cases) {
        const ImVec2 pos = tools->Pos, size = tools->Size;
        const int x = c.corner ? int(pos.x + size.x) - 3 : int(pos.x) + 30;
        const int y = c.corner ? int(pos.y + size.y) - 3 : int(pos.y) + 6;
        if (c.quick) {
            Send(GpuInputEvent::kMove, x, y, 0);
            GpuInputEvent e;
            e.kind = GpuInputEvent::kButtonDown;
            e.x = x;
            e.y = y;
            e.leftDown = held[0] = true;
            window.OnInput(e);
            e.kind = GpuInputEvent::kMove;
            e.x = x + c.dx / 2;
            e.y = y + c.dy / 2;
            window.OnInput(e);
            Frames(1);
            Send(GpuInputEvent::kMove, x + c.dx, y + c.dy, 0);
            Send(GpuInputEvent::kButtonUp, x + c.dx, y + c.dy, 0);
        } else {
            Drag(x, y, x + c.dx, y + c.dy);
        }
        Frames(2);
        EXPECT_TRUE(tools->Size.x != size.x || tools->Pos.x != pos.x) << c.what << ": the window took the drag";
        EXPECT_DOUBLE_EQ(window.GetOriginX(), x0) << c.what;
        EXPECT_DOUBLE_EQ(window.GetOriginZ(), z0) << c.what;
        EXPECT_EQ(document->Undo().GetGroupCount(), undoGroups) << c.what;
    }
    CAppBase::Get()->SetToolWindowRequest(false);
}

} // namespace
