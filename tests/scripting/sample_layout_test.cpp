// The sample layout: its parts picked from the sample package, and a run of
// it in which the train sets off, the sensor switches the point as the train
// passes, the point's script prints the change and the train takes the
// branch; the one-car train on the turntable can be turned, also after
// clicks in the plan that selected its objects.
#include "support/sample_layout/sample_layout.h"

#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "core/app/script_trust.h"
#include "core/math/geometry.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "platform/gpu/gpu_surface.h"
#include "shell/document_window.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "sim/track_run.h"
#include "sim/train_motion.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include "tests/scripting/script_fixture.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

// The sample package's first 40 parts and its formation's three cars.
class SamplePartsLibraries {
public:
    SamplePartsLibraries()
    {
        parts.SetProductRegistry(&products);
        trains.SetProductRegistry(&products);
        for (std::size_t i = 0; i < 40; ++i)
            parts.AddParts(kzr_fixture::SamplePart(i).data(), kzr_fixture::SamplePart(i).size());
    }
    void AddCars()
    {
        for (std::uint16_t id = 1; id <= 3; ++id) {
            const std::vector<std::uint8_t> car = kzr_fixture::FormationCar(id - 1, 1, id, true);
            trains.AddTrainParts(car.data(), car.size());
        }
    }
    CPartsProductRegistry products;
    CPartsLibrary parts, trains;
};

TEST(SampleLayoutParts, TheLongestStraightAndTheFirstOfTheOtherKindsArePicked)
{
    SamplePartsLibraries libraries;
    ASSERT_EQ(libraries.parts.GetCount(), 40u);
    kzr_fixture::SampleLayoutParts found;
    std::string missing;
    EXPECT_FALSE(kzr_fixture::FindSampleLayoutParts(libraries.parts, libraries.trains, found, missing));
    EXPECT_EQ(missing, "train car 1, train car 2, train car 3");

    libraries.AddCars();
    ASSERT_TRUE(kzr_fixture::FindSampleLayoutParts(libraries.parts, libraries.trains, found, missing)) << missing;
    // Parts 1, 8, 15, 22, 29 and 36 are straights of 62 to 372 mm.
    EXPECT_EQ(found.straight->partId, 36u);
    EXPECT_EQ(found.point->partId, 4u);
    EXPECT_EQ(found.turntable->partId, 5u);
    EXPECT_EQ(found.train->partId, 7u);
    EXPECT_EQ(found.ats->partId, 28u);
    for (std::uint32_t car = 0; car < 3; ++car)
        EXPECT_EQ(found.cars[car]->trainId, car + 1);

    // The layout of these parts, as the tool makes it: the train stands
    // before the sensor, its first car leading towards the point.
    InstallCarServices();
    CKZRDocument document;
    document.NewLayout();
    kzr_fixture::SampleLayout layout;
    std::string error;
    ASSERT_TRUE(kzr_fixture::BuildSampleLayout(document, found, layout, error)) << error;
    const Vec3d front = dynamic_cast<CKZRCar*>(layout.train->cars.front().get())->GetCarPosition();
    const Vec3d last = dynamic_cast<CKZRCar*>(layout.train->cars.back().get())->GetCarPosition();
    EXPECT_LT(layout.train->headPosition.point.x, layout.ats->position.x);
    EXPECT_GT(front.x, last.x);
}

// The land covers the layout from (0, 0) to its width and depth: every
// piece of track, the sensor and every car stand on it, not over the sky
// beyond its edge; each train object stands on its own rail.
TEST(SampleLayoutParts, TrackSensorAndCarsLieOnTheLand)
{
    SamplePartsLibraries libraries;
    libraries.AddCars();
    kzr_fixture::SampleLayoutParts found;
    std::string missing;
    ASSERT_TRUE(kzr_fixture::FindSampleLayoutParts(libraries.parts, libraries.trains, found, missing)) << missing;
    InstallCarServices();
    CKZRDocument document;
    document.NewLayout();
    kzr_fixture::SampleLayout layout;
    std::string error;
    ASSERT_TRUE(kzr_fixture::BuildSampleLayout(document, found, layout, error)) << error;
    const double width = document.GetWidth(), depth = document.GetDepth();
    auto onLand = [&](double x, double z) { return x >= 0.0 && x <= width && z >= 0.0 && z <= depth; };
    int track = 0;
    for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (o->jointCount == 0)
            continue;
        ++track;
        double x0, z0, x1, z1;
        o->GetGridBounds(x0, z0, x1, z1);
        EXPECT_TRUE(onLand(x0, z0) && onLand(x1, z1))
            << "object " << o->id << " from (" << x0 << ", " << z0 << ") to (" << x1 << ", " << z1 << ")";
        for (int j = 0; j < o->jointCount; ++j)
            EXPECT_TRUE(onLand(o->joints[j].position.x, o->joints[j].position.z)) << "object " << o->id;
    }
    EXPECT_GT(track, 10);
    // The plan opens on the track: the first piece of the approach is in
    // the top-left of a window of the smallest size.
    double originX = 0.0, originZ = 0.0, zoom = 0.0;
    document.GetSavedView(originX, originZ, zoom);
    EXPECT_EQ(zoom, 1.0);
    const Vec3d first = layout.approach.front()->position;
    EXPECT_TRUE(first.x >= originX && first.x <= originX + 400.0 && first.z >= originZ && first.z <= originZ + 300.0)
        << "view from (" << originX << ", " << originZ << "), track from (" << first.x << ", " << first.z << ")";
    EXPECT_TRUE(onLand(layout.ats->position.x, layout.ats->position.z));
    for (CKZRSYSTrain* train : {layout.train, layout.shunter}) {
        for (const auto& car : train->cars) {
            const Vec3d at = dynamic_cast<CKZRCar*>(car.get())->GetCarPosition();
            EXPECT_TRUE(onLand(at.x, at.z)) << at.x << ", " << at.z;
        }
        // The train object itself stands on its rail, where the editor
        // looks for the rail under it.
        ASSERT_NE(train->rail, nullptr);
        EXPECT_TRUE(train->rail->HitTestPoint(train->position)) << train->position.x << ", " << train->position.z;
        EXPECT_GE(train->rail->FindNearestPath(train->position, 10.0), 0);
    }
    // A click on the turntable snaps the trains near it again: its train
    // stays on the bridge.
    document.SnapTrainsNear(*layout.turntable);
    EXPECT_TRUE(layout.shunter->IsOnTurntable(layout.turntable));
    EXPECT_EQ(layout.shunter->rail, layout.turntable);
}

class SampleLayoutRun : public ScriptTest {
protected:
    SampleLayoutRun()
    {
        InstallSimRuntime();
        SetViewRuntime(&sim);
        // The layout is read back from a file the user did not save: the
        // user lets its script run when asked.
        SetScriptQuestionFunction([](const ScriptQuestion&) { return ScriptAnswer::kRun; });
        for (const auto& blob : {kzr_fixture::PointRail(110), kzr_fixture::TurntableRail(111)}) {
            ownedParts.push_back(ReadFixturePart(blob));
            extraParts.push_back(ownedParts.back().get());
        }
    }
    ~SampleLayoutRun() override
    {
        runtime->Stop();
        if (world && !world->IsReleased())
            world->ViewerRelease();
        SetViewRuntime(nullptr);
        RemoveSimRuntime();
        SetScriptQuestionFunction(nullptr);
    }
    // The sample layout in the document, its cars from the train parts
    // library where a layout being read finds them.
    void BuildLayout(kzr_fixture::SampleLayout& layout)
    {
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        CKZRTrainParts* cars[3] = {};
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            cars[i] = trains.FindTrainKey(carParts[i]->key);
            if (!cars[i])
                cars[i] = trains.AddTrainParts(blob.data(), blob.size());
            ASSERT_NE(cars[i], nullptr);
        }
        const kzr_fixture::SampleLayoutParts parts{straight.get(),  extraParts[0], extraParts[1],
                                                   trainPart.get(), atsPart.get(), {cars[0], cars[1], cars[2]}};
        std::string error;
        ASSERT_TRUE(kzr_fixture::BuildSampleLayout(*document, parts, layout, error)) << error;
    }
    void RunFor(double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.1) {
            now += 0.1;
            world->ViewerFrame({});
        }
    }
    CSimViewRuntime sim;
};

TEST_F(SampleLayoutRun, TheSensorSwitchesThePointAndTheTrainTakesTheBranch)
{
    kzr_fixture::SampleLayout layout;
    BuildLayout(layout);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(layout.branch.empty());
    // The track is one piece: every joint between two pieces is joined.
    EXPECT_EQ(layout.approach.back()->joints[1].linkedId, layout.point->GetObjectId());
    EXPECT_EQ(layout.point->joints[2].linkedId, layout.branch.front()->GetObjectId());
    EXPECT_EQ(layout.main.back()->joints[1].linkedId, layout.turntable->GetObjectId());
    EXPECT_TRUE(layout.shunter->IsOnTurntable(layout.turntable));
    EXPECT_EQ(layout.train->cars.size(), 3u);

    // The run is of the layout as its file gives it back.
    const std::u16string path = platform::Utf8ToUtf16((TestHome() / "sample.kzrqj").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    std::vector<std::uint32_t> branchIds;
    for (const CKZRData* piece : layout.branch)
        branchIds.push_back(piece->id);
    const std::uint32_t pointId = layout.point->id, turntableId = layout.turntable->id, trainId = layout.train->id,
                        shunterId = layout.shunter->id;
    document->DeleteAllObjects();
    document->ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(*document, path), kLayoutOpenOk);
    auto* point = dynamic_cast<CKZRRailPoint*>(list->FindById(pointId));
    auto* turntable = dynamic_cast<CKZRRailTurntable*>(list->FindById(turntableId));
    auto* train = dynamic_cast<CKZRSYSTrain*>(list->FindById(trainId));
    auto* shunter = dynamic_cast<CKZRSYSTrain*>(list->FindById(shunterId));
    ASSERT_TRUE(point && turntable && train && shunter);
    const auto onBranch = [&] {
        const CKZRData* head = train->headPosition.object;
        return head && std::find(branchIds.begin(), branchIds.end(), head->id) != branchIds.end();
    };

    Start();
    ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
    document->GetATSLogRef().SetEnabled(true);
    now += 0.1;
    world->ViewerFrame({});
    EXPECT_EQ(turntable->bridge.carriedTrain, shunter);
    EXPECT_TRUE(CTurntableRunBehaviour::CanTurn(*turntable)) << "the one-car train stands on the bridge";
    // The train runs head first: its first car leads, with the head lights
    // on at its front end, and its last car trails with the tail lights.
    ASSERT_EQ(train->cars.size(), 3u);
    std::vector<CKZRCar*> running;
    for (const auto& car : train->cars)
        running.push_back(dynamic_cast<CKZRCar*>(car.get()));
    const Vec3d frontAtStart = running[0]->GetCarPosition(), lastAtStart = running[2]->GetCarPosition();
    for (std::size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CarRunRecord(*running[i]).headLight, i == 0);
        EXPECT_EQ(CarRunRecord(*running[i]).tailLight, i == 2);
        EXPECT_TRUE(CarRunRecord(*running[i]).roomLight);
    }
    // The way the end a car takes as its head end (where its head lights
    // sit) points in the world.
    const auto headEndward = [](const CKZRCar& car) {
        const double yaw = car.GetRotateY() + (car.reversed ? 180.0 : 0.0);
        return RotateByAngles(Vec3d{static_cast<double>(car.HeadEnd()), 0.0, 0.0}, 0.0, yaw, 0.0);
    };
    const Vec3d headsTowards = headEndward(*running[0]);
    for (int frame = 0; frame < 900 && !onBranch(); ++frame) {
        now += 0.1;
        world->ViewerFrame({});
    }
    EXPECT_TRUE(onBranch()) << "the train took the branch";
    const Vec3d ran = running[0]->GetCarPosition() - frontAtStart;
    EXPECT_GT(ran.x, 1000.0) << "east, towards the point";
    const Vec3d along = frontAtStart - lastAtStart;
    EXPECT_GT(along.x * ran.x + along.z * ran.z, 0.0) << "the first car leads";
    EXPECT_GT(headsTowards.x, 0.99) << "the leading car's head end faces the way it runs";
    EXPECT_EQ(point->routeSetting, 1);
    std::vector<std::string> logged;
    for (const ATSLogEntry& entry : document->GetATSLogRef().Entries())
        logged.push_back(entry.command + " | " + entry.status);
    EXPECT_EQ(logged, std::vector<std::string>{"Point : switch | branch 0 -> 1"});
    EXPECT_NE(runtime->Log().find("branch 1 (order 1)"), std::string::npos) << runtime->Log();

    // The train's script opens every car's passenger doors when it stops
    // and closes them when it starts again.
    const auto doorsOf = [&](std::int32_t wanted) {
        int count = 0;
        for (CKZRCar* car : running)
            for (CKZRCarNode* n = car->GetList(CKZRCar::kDoors); n; n = n->NextNode()) {
                const auto* door = static_cast<const CKZRCarDoor*>(n);
                count += door->definition.mode == 0 && door->StateIn(CarRunRecord(*car)).Status() == wanted;
            }
        return count;
    };
    const int doors = doorsOf(0);
    ASSERT_GT(doors, 0) << "the sample cars have passenger doors, all shut";
    const ScriptEventValue byHand[] = {{"auto", 0}};
    document->GetScriptEvents()->SendEvent(*train, "stop", byHand);
    RunFor(20.0);
    EXPECT_EQ(doorsOf(1), doors) << "open: " << runtime->Log();
    document->GetScriptEvents()->SendEvent(*train, "start", byHand);
    RunFor(20.0);
    EXPECT_EQ(doorsOf(2), doors) << "closed again";
}

// One click without a move on each kind of object in the plan (a rail, the
// point, the turntable, the train on it, the other train) selects it and
// changes nothing: the layout stays unmodified, no step of the undo history
// changes it, and once the selection is cleared again it saves the same
// bytes. The run that follows still carries the one-car train on the
// turntable's bridge and drives the three-car train.
TEST_F(SampleLayoutRun, ClicksInThePlanOnlySelectAndTheTurntablesTrainStaysInTheRun)
{
    kzr_fixture::SampleLayout layout;
    BuildLayout(layout);
    if (HasFatalFailure())
        return;
    InstallEditorServices();
    {
        // The plan of an editor window, its frames run headless; gone
        // before the run starts.
        ImGuiHarness ui{400, 300};
        CKZRWindowDoc window;
        platform::GpuInputEvent resize;
        resize.kind = platform::GpuInputEvent::kResize;
        resize.x = 400;
        resize.y = 300;
        window.OnInput(resize);
        window.SetDocument(document.get());
        auto* view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        view->OnCommand(500); // the construction tool
        const ImGuiHarness::Draw frame = [&] { view->OnMouse(); };
        // A click without a move at a point of the layout.
        const auto clickAt = [&](const Vec3d& at) {
            view->SetCenterAndZoom(at.x, at.z, 2.0);
            const Vec3d origin = view->ClientToLayout(0, 0);
            platform::GpuInputEvent move;
            move.kind = platform::GpuInputEvent::kMove;
            move.x = static_cast<int>(std::lround((at.x - origin.x) * 2.0));
            move.y = static_cast<int>(std::lround((at.z - origin.z) * 2.0));
            window.OnInput(move);
            ui.Frame(frame);
            ui.MouseDown(0);
            ui.Frame(frame);
            ui.MouseUp(0);
            ui.Frame(frame);
        };
        const auto middleOf = [](const CKZRData* track) {
            const Vec3d a = track->joints[0].position, b = track->joints[1].position;
            return Vec3d{(a.x + b.x) / 2.0, 0.0, (a.z + b.z) / 2.0};
        };

        document->ClearSelection();
        clock.SetUnixMs(0);
        const std::int32_t saves = document->GetSaveCount();
        const auto before = TestHome() / "clicks_before.kzrqj";
        const auto after = TestHome() / "clicks_after.kzrqj";
        ASSERT_EQ(SaveLayoutFile(*document, platform::Utf8ToUtf16(before.string())), S_OK);
        document->SetSaveCount(saves);
        ASSERT_FALSE(document->Undo().IsModified());
        const std::int32_t state = document->Undo().GetStateSerial();
        const Vec3d shunterAt = layout.shunter->headPosition.point, trainAt = layout.train->headPosition.point;

        // The trains are drawn where they were put, at the layout's origin over
        // the point: a click there lists what lies under it, the user picks the
        // train, and clicks it again, now selected.
        struct Target {
            const char* what;
            CKZRData* object;
            Vec3d at;
            bool picked;
        };
        const Target targets[] = {
            {"a rail after the point", layout.main.front(), middleOf(layout.main.front()), false},
            {"the point", layout.point, middleOf(layout.point), false},
            {"the turntable", layout.turntable, layout.turntable->position + Vec3d{0.0, 0.0, 60.0}, false},
            {"a rail before the turntable", layout.main.back(), middleOf(layout.main.back()), false},
            {"the turntable's train", layout.shunter, layout.shunter->position, true},
            {"the three-car train", layout.train, layout.train->position, true},
        };
        for (const Target& target : targets) {
            SCOPED_TRACE(target.what);
            clickAt(target.at);
            if (target.picked) {
                int pick = -1;
                for (int i = 0; i < view->GetPickCount(); ++i)
                    if (view->GetPick(i) == target.object)
                        pick = i;
                ASSERT_GE(pick, 0) << "listed under the click";
                view->ChoosePick(pick, false, false);
                clickAt(target.at);
            }
            CTreeContent* single = nullptr;
            ASSERT_EQ(document->Tree().GetSingleSelection(&single), 1);
            EXPECT_EQ(single->GetObject(), target.object);
            EXPECT_FALSE(view->IsSelectionDragging());
            EXPECT_FALSE(document->Undo().IsModified());
            EXPECT_EQ(document->Undo().GetStateSerial(), state);
            EXPECT_TRUE(layout.shunter->IsOnTurntable(layout.turntable));
            EXPECT_TRUE(layout.shunter->placed && layout.train->placed);
        }
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ((&layout.shunter->headPosition.point.x)[axis], (&shunterAt.x)[axis]);
            EXPECT_EQ((&layout.train->headPosition.point.x)[axis], (&trainAt.x)[axis]);
        }
        document->ClearSelection();
        clock.SetUnixMs(0);
        ASSERT_EQ(SaveLayoutFile(*document, platform::Utf8ToUtf16(after.string())), S_OK);
        EXPECT_TRUE(ReadFileBytes(before) == ReadFileBytes(after)) << "the clicks changed the saved layout";
        window.SetDocument(nullptr);
        window.CloseAllViews();
        SetDocumentViewFactory(nullptr);
    }

    Start();
    ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
    // Both trains run (a train left out would be reported in the log).
    ASSERT_TRUE(world->LeftOutTrains().empty()) << runtime->Log();
    now += 0.1;
    world->ViewerFrame({});
    EXPECT_EQ(layout.turntable->bridge.carriedTrain, layout.shunter);
    EXPECT_TRUE(CTurntableRunBehaviour::CanTurn(*layout.turntable));
    EXPECT_EQ(world->CameraControl().GetActiveObject(), layout.train) << "the three-car train is driven";
    RunFor(12.0);
    EXPECT_GT(TrainRun(*layout.train).factor, 0.0) << "it set off";
}

// The program stalls for seconds between frames (its first frames build the
// shaders; a busy machine): the run goes on from where it stood, so the
// train still meets the sensor, the point is switched before the train
// reaches it, and the train takes the branch. Before, one step carried the
// train past the sensor's whole stretch of track unseen.
TEST_F(SampleLayoutRun, FramesSecondsApartStillLetTheSensorSwitchThePoint)
{
    kzr_fixture::SampleLayout layout;
    BuildLayout(layout);
    if (HasFatalFailure())
        return;
    // The viewer's own clock, stepped by each frame.
    document->SetRunClock({});
    std::vector<std::uint32_t> branchIds;
    for (const CKZRData* piece : layout.branch)
        branchIds.push_back(piece->id);
    const auto onBranch = [&] {
        const CKZRData* head = layout.train->headPosition.object;
        return head && std::find(branchIds.begin(), branchIds.end(), head->id) != branchIds.end();
    };
    Start();
    ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
    document->GetATSLogRef().SetEnabled(true);
    for (int frame = 0; frame < 900 && !onBranch(); ++frame) {
        clock.AdvanceMs(4000);
        world->ViewerFrame({});
    }
    EXPECT_TRUE(onBranch()) << "the train took the branch";
    EXPECT_EQ(layout.point->routeSetting, 1);
    std::vector<std::string> logged;
    for (const ATSLogEntry& entry : document->GetATSLogRef().Entries())
        logged.push_back(entry.command + " | " + entry.status);
    EXPECT_EQ(logged, std::vector<std::string>{"Point : switch | branch 0 -> 1"});
}

// The train's script logs every event it hears with the id of the train it
// was sent to; an absorbed train's handler still reaches its train.
std::string LoggingTrainScript(std::int32_t id)
{
    return "import kzrapi\n"
           "def kzrevent_" +
           std::to_string(id) +
           "(obj,ev,param):\n"
           "    keys = sorted(k for k in param if k not in ('eventid', 'eventtime', 'eventUID'))\n"
           "    kzrapi.LOG('%d %s%s' % (obj.GetID(), ev, ''.join(' %s=%d' % (k, param[k]) for k in keys)))\n"
           "    if ev == 'delete':\n"
           "        obj.SetStatusDataInt('absorbed', 1)\n"
           "        obj.SetVoltage(0.5)\n"
           "        kzrapi.LOG('%d answers %d with %d cars' % (obj.GetID(), obj.GetStatusDataInt('absorbed'),"
           " obj.GetNumberOfCars()))\n";
}

// A scripted train split by its command: the new train's copy of the script
// runs, "create" reaches the new train's own handler; driven back into the
// train it left, it couples, and its "delete" handler still reaches its
// wrapper. The run leaves the saved layout as it was.
TEST_F(SampleLayoutRun, ASplitTrainsScriptRunsAndTheRunLeavesTheLayoutAsItWas)
{
    kzr_fixture::SampleLayout layout;
    BuildLayout(layout);
    if (HasFatalFailure())
        return;
    CKZRSYSTrain* train = layout.train;
    ScriptOf(*train, LoggingTrainScript(train->GetObjectId()));
    const std::int32_t id = train->GetObjectId();
    const auto before = TestHome() / "split_before.kzrqj";
    const auto after = TestHome() / "split_after.kzrqj";
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, platform::Utf8ToUtf16(before.string())), S_OK);
    document->SetSaveCount(saves);
    const std::size_t objects = list->GetCount();

    Start();
    ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
    now += 0.1;
    world->ViewerFrame({});
    // The train's command "split" keeping its first car.
    ATSRunCommand split;
    split.code = 0x3030;
    split.params.push_back(ATSParamToken{ATSParamToken::kInt, 0.0, 2, {}});
    ASSERT_TRUE(train->PostCommand(&split, 1));
    now += 0.1;
    world->ViewerFrame({});
    ASSERT_EQ(train->GetCarCount(), 1);
    CKZRSYSTrain* made = world->FindTrain(TrainRun(*train).splitNewId);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, train);
    const std::int32_t newId = made->GetObjectId();
    ASSERT_NE(made->GetScript(), nullptr);
    EXPECT_EQ(AsScript(made->GetScript())->functionName, "kzrevent_" + std::to_string(newId));
    const std::vector<std::string> splitLogs = Logged();
    EXPECT_NE(std::find(splitLogs.begin(), splitLogs.end(),
                        std::to_string(id) + " split live=1 newid=" + std::to_string(newId)),
              splitLogs.end())
        << runtime->Log();
    EXPECT_NE(
        std::find(splitLogs.begin(), splitLogs.end(), std::to_string(newId) + " create srcid=" + std::to_string(id)),
        splitLogs.end())
        << runtime->Log();
    // The run's wrapper of the new train is the one its handler was given.
    py::object wrapper = runtime->WrapperOf(made);
    ASSERT_TRUE(wrapper && !wrapper.is_none());
    EXPECT_EQ(wrapper.attr("GetID")().cast<std::int32_t>(), newId);

    // The new train turned to face away; turned back and started, it runs
    // into the train it left and couples to it.
    CTrainMotion::Turn(*made);
    TrainRun(*made).factor = 0.1;
    for (int frame = 0; frame < 50 && !made->cars.empty(); ++frame) {
        now += 0.1;
        world->ViewerFrame({});
    }
    ASSERT_TRUE(made->cars.empty()) << "coupled";
    EXPECT_EQ(train->GetCarCount(), 3);
    const std::vector<std::string> logged = Logged();
    EXPECT_NE(std::find(logged.begin(), logged.end(), std::to_string(id) + " couple delid=" + std::to_string(newId)),
              logged.end())
        << runtime->Log();
    EXPECT_NE(std::find(logged.begin(), logged.end(), std::to_string(newId) + " delete"), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), std::to_string(newId) + " answers 1 with 0 cars"), logged.end())
        << runtime->Log();
    for (const Entry& entry : Entries())
        EXPECT_EQ(entry.message.find("Error"), std::string::npos) << entry.source << ": " << entry.message;
    wrapper = py::object();

    world->ViewerRelease();
    EXPECT_EQ(list->GetCount(), objects) << "the split-off train is gone";
    clock.SetUnixMs(0);
    ASSERT_EQ(SaveLayoutFile(*document, platform::Utf8ToUtf16(after.string())), S_OK);
    const std::string a = ReadFileBytes(before);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileBytes(after)) << "the saved layout changed";
}

} // namespace
} // namespace kzr_test
