// The layout, system, sky and sprite classes as scripts use them on a
// running layout: three trains (two of the same name, one without cars),
// crossings of group "12" and "7", two cameras, a point and a signal.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>

#include "core/image/picture.h"
#include "layout/document/land.h"
#include "layout/objects/base/layout_resources.h"
#include "layout/objects/structures/structure_crossing.h"
#include "platform/input/input_testing.h"
#include "scripting/wrap_bindings.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "support/imgui_harness/imgui_harness.h"
#include "tests/scripting/script_fixture.h"
#include "viewer/input_device.h"
#include "viewer/view_sky.h"
#include "viewer/view_terrain.h"

namespace kzr_test {
namespace {

namespace py = pybind11;

// Builds the part's bytes in memory in the order header, aspect, outline. End() closes the blob
// before Take() hands the bytes over, and the result goes through ReadFixturePart just as
// PointRail's does.
std::vector<std::uint8_t> SignalRail(std::uint32_t partId)
{
    kzr_fixture::PartBlob blob;
    blob.SignalRailHeader(partId);
    blob.SignalAspect(1, 3, 6);
    blob.OutlineRect(-62, -10, 62, 10).End();
    return blob.Take();
}

// Holds what the tests share. The constructor sets up the sim and reads two more parts,
// StartScenario() lays out the objects and starts the run, and Exec, Eval, Get and Raised then
// work in the one namespace kept in main. A test that needs its own object scripts builds its
// layout itself and fills main after Start().
class LayoutScripts : public ScriptTest {
protected:
    LayoutScripts()
    {
        // The view runtime is registered by the address of a member, so the destructor has to take
        // it back before the members are destroyed.
        InstallSimRuntime();
        SetViewRuntime(&sim);
        // The parts are only read here. StartScenario() places them, so a test that builds its own
        // layout runs without a point or a signal.
        pointPart = Own(ReadFixturePart(kzr_fixture::PointRail(110)));
        signalPart = Own(ReadFixturePart(SignalRail(112)));
    }
    ~LayoutScripts() override
    {
        // The namespace holds the script objects L, S and K. Left to the member's own destruction,
        // the reference would be dropped after the run is stopped and the world released, so it is
        // let go first.
        main = py::object();
        runtime->Stop();
        // There is no world if a test started no run, and a test may have released it already, as
        // the ground picture test does.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        SetViewRuntime(nullptr);
        RemoveSimRuntime();
    }
    // Keeps a part for the whole test. The plain pointer is taken before the move empties the
    // unique_ptr, and it stays valid because moving ownership does not move the part itself.
    CKZRParts* Own(std::unique_ptr<CKZRParts> part)
    {
        extraParts.push_back(part.get());
        ownedParts.push_back(std::move(part));
        return extraParts.back();
    }
    // Places a crossing at the given x, on the line z = 300, and gives it its group. The cast is
    // needed because the tag and the status belong to the crossing class, not to the general
    // object.
    CKZRStructureCrossingQJ* Crossing(const char16_t* tag, double x)
    {
        auto* c = dynamic_cast<CKZRStructureCrossingQJ*>(At(crossingPart.get(), Vec3d{x, 0, 300}));
        EXPECT_NE(c, nullptr);
        c->SetGroupTag(tag);
        return c;
    }
    // The fixture layout, started, with L, S and K the layout, system and
    // sky wrappers in the scripts' namespace.
    void StartScenario(const std::string& layoutScript = "import kzrapi\n")
    {
        // The two trains stand ten track pieces apart and have 3 and 2 cars, which is where the 5
        // expected from ListCar comes from. The third train gets no track and no cars.
        track = Track(1000, 1000, 30);
        first = Train(track[4], 3);
        first->SetName(u"急行");
        second = Train(track[14], 2);
        second->SetName(u"急行");
        empty = Train(nullptr, 0);
        empty->SetName(u"回送");
        // Index 1 is the odd one out, in group "7". The tests rely on this position when they
        // check that a call for group "12" passes it by.
        crossings = {Crossing(u"12", 300), Crossing(u"7", 400), Crossing(u"12", 500)};
        cameraA = At(cameraPart.get(), Vec3d{500, 0, 500});
        cameraA->SetName(u"cam");
        cameraB = At(cameraPart.get(), Vec3d{600, 0, 500});
        cameraB->SetName(u"cam");
        point = At(pointPart, Vec3d{2000, 0, 2000});
        signal = At(signalPart, Vec3d{2400, 0, 2000});
        // The script and all the objects are in place before Start(), so the run begins with the
        // complete layout.
        LayoutScript(layoutScript);
        Start();
        // A failed ASSERT_TRUE leaves the function with a plain return, so this method has to
        // return void. The run's log is printed because a script error would show there.
        ASSERT_TRUE(runtime->IsRunning()) << runtime->Log();
        // This is the dictionary of the interpreter's __main__ module, so a name set by one Exec()
        // is still there for later Exec() and Eval() calls.
        main = py::module_::import("__main__").attr("__dict__");
        Exec("import kzrapi\nL = kzrapi.LAYOUT()\nS = L.SYSTEM()\nK = L.SKY()\n");
    }
    void Exec(const std::string& code) { py::exec(code, main); }
    py::object Eval(const std::string& expression) { return py::eval(expression, main); }
    // Evaluates the expression and converts the result. A value that cannot become a T throws,
    // which fails the test.
    template <class T>
    T Get(const std::string& expression)
    {
        return Eval(expression).cast<T>();
    }
    // Runs the code and returns the name of the Python exception's type and its message. Both are
    // empty if nothing was raised, so comparing with a type name also fails when the call
    // unexpectedly succeeds.
    std::pair<std::string, std::string> Raised(const std::string& code)
    {
        try {
            Exec(code);
        } catch (py::error_already_set& e) {
            return {py::str(e.type().attr("__name__")).cast<std::string>(), py::str(e.value()).cast<std::string>()};
        }
        return {};
    }
    std::string Id(const CKZRData* object) const { return std::to_string(object->GetObjectId()); }
    // The objects of the type in the run's list order: the layout's object
    // order from its end, without the given ones.
    std::vector<CKZRData*> ListOrder(int typeCode, const CKZRData* without = nullptr)
    {
        // With objects a, b, c in the layout and b left out, the result is c, a. The default
        // nullptr matches no object, so nothing is removed then.
        std::vector<CKZRData*> objects = InDocumentOrder<CKZRData>(typeCode);
        std::reverse(objects.begin(), objects.end());
        std::erase(objects, without);
        return objects;
    }
    // Writes the ids as Python prints a list of integers, for example "[8, 5]", so that the text
    // can be compared with str() of a script's list. The opening bracket alone has size 1, which
    // is how the first id goes without a comma.
    std::string Ids(const std::vector<CKZRData*>& objects)
    {
        std::string text = "[";
        for (const CKZRData* o : objects)
            text += (text.size() > 1 ? ", " : "") + Id(o);
        return text + "]";
    }

    CSimViewRuntime sim;
    CKZRParts* pointPart = nullptr;
    CKZRParts* signalPart = nullptr;
    std::vector<CKZRData*> track;
    CKZRSYSTrain *first = nullptr, *second = nullptr, *empty = nullptr;
    std::vector<CKZRStructureCrossingQJ*> crossings;
    CKZRData *cameraA = nullptr, *cameraB = nullptr, *point = nullptr, *signal = nullptr;
    // Empty until a run has started. StartScenario() sets it, or the test itself where it does not
    // use that method.
    py::object main;
};

TEST_F(LayoutScripts, LookupsFindTheObjectPlacedLastAndListsAppend)
{
    StartScenario();
    // The train without cars is left out because the lists scripts get do not contain it.
    const std::vector<CKZRData*> trains = ListOrder(kTypeSysTrain, empty);
    const std::vector<CKZRData*> cameras = ListOrder(kTypeSysCamera);
    const std::string a = Id(first), none = Id(empty);
    auto* car = dynamic_cast<CKZRCar*>(first->cars[0].get());
    ASSERT_NE(car, nullptr);
    const std::int32_t firstCar = car->id;
    // Results are compared as Python text, so numbers, lists and True fit one table. The List
    // methods fill a list passed to them, so a lambda calls them, then picks the list out of the
    // tuple by index. Two ListCrossing calls on 3 crossings give 6 because the second call appends
    // and does not start over.
    const struct {
        std::string expression;
        std::string expected;
    } cases[] = {
        // Of two of the same name, the later in the layout's object order.
        {"L.GetTrain('急行').GetID()", Id(trains.front())},
        {"L.GetTrain(" + a + ").GetID()", a},
        {"L.GetCamera('cam').GetID()", Id(cameras.front())},
        {"L.GetCamera(" + Id(cameraA) + ").GetID()", Id(cameraA)},
        {"L.GetPoint(" + Id(point) + ").GetTYPE()", "256"},
        {"L.GetSignal(" + Id(signal) + ").GetID()", Id(signal)},
        {"[t.GetID() for t in L.GetTrainList()]", Ids(trains)},
        {"L.GetTrainList() is not L.GetTrainList()", "True"},
        {"L.GetCar(" + std::to_string(firstCar) + ").GetID()", std::to_string(firstCar)},
        {"[c.GetID() for c in (lambda l: (L.ListCamera(l), l)[1])([])]", Ids(cameras)},
        {"len((lambda l: (L.ListCar(l), l)[1])([]))", "5"},
        {"len((lambda l: (L.ListCrossing(l), L.ListCrossing(l), l)[2])([]))", "6"},
        {"(lambda l: (L.ListTrain(l), L.ListTrain(l), [t.GetID() for t in l])[2])(['x'][1:])",
         Ids({trains[0], trains[1], trains[0], trains[1]})},
        {"L.GetResourceType(4242)", "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(py::str(Eval(c.expression)).cast<std::string>(), c.expected) << c.expression;

    // Misses raise and change nothing; a train without cars is never found.
    for (const std::string& miss :
         std::vector<std::string>{"L.GetTrain('回送')", "L.GetTrain(" + none + ")", "L.GetTrain('nobody')",
                                  "L.GetPoint('nowhere')", "L.GetCar(0)", "L.GetVehicle(1)"})
        EXPECT_EQ(Raised(miss), (std::pair<std::string, std::string>{"RuntimeError", "Caught an unknown exception!"}))
            << miss;
    // A dictionary in place of the list is refused by its type, unlike the lookup misses above,
    // which surface as RuntimeError.
    EXPECT_EQ(Raised("L.ListTrain({})").first, "TypeError");
}

TEST_F(LayoutScripts, ActiveAndViewedObjectsAndTheGlobalCamera)
{
    StartScenario();
    CViewCameraControl& control = world->CameraControl();
    // The signal is made active from the C++ side. Scripts are not told about it: they get the
    // type 'global' and the number 0 in place of an object.
    control.SetActive(signal);
    EXPECT_EQ(py::str(Eval("L.GetActive()")).cast<std::string>(), "{'type': 'global', 'object': 0}");

    Exec("L.SetActive(" + Id(point) + ")");
    EXPECT_EQ(Get<std::string>("L.GetActive()['type']"), "point");
    EXPECT_EQ(Get<int>("L.GetActive()['object'].GetID()"), point->GetObjectId());
    // An id that no object has is ignored without an error, and the point stays active.
    Exec("L.SetActive(999999)");
    EXPECT_EQ(control.GetActiveObject(), point);

    Exec("L.SetView(" + Id(cameraA) + ")");
    EXPECT_EQ(Get<std::string>("L.GetView()['type']"), "camera");
    // SetView(0) switches to the global view. The history is compared before and after because the
    // switch must not add an entry, while SetViewGlobal(True) further down must.
    const bool historyBefore = control.IsEmptyViewHistory();
    Exec("L.SetView(0)");
    EXPECT_TRUE(Get<bool>("L.IsViewGlobal()"));
    EXPECT_EQ(Get<std::string>("L.GetView()['type']"), "global");
    EXPECT_EQ(control.IsEmptyViewHistory(), historyBefore) << "SetView(0) records nothing";
    // The camera is still remembered while the global view is on, so turning that off returns to
    // it without another SetView().
    Exec("L.SetViewGlobal(False)");
    EXPECT_FALSE(Get<bool>("L.IsViewGlobal()"));
    EXPECT_EQ(Get<std::string>("L.GetView()['type']"), "camera");
    Exec("L.SetViewGlobal(True)");
    EXPECT_TRUE(Get<bool>("L.IsViewGlobal()"));
    EXPECT_FALSE(Get<bool>("S.IsEmptyViewHistory()")) << "SetViewGlobal(True) records the view it leaves";
}

TEST_F(LayoutScripts, CrossingGroupsTickerAndTheirErrorLines)
{
    StartScenario();
    // The group is given as a number and still matches the text tag "12". The value 3 is not
    // accepted as a state, so the status stays 0.
    Exec("L.CrossingGroupCTRL(12, 3)");
    EXPECT_EQ(crossings[0]->status, 0);
    Exec("L.CrossingGroupCTRL(12, 1)");
    EXPECT_EQ(crossings[0]->status, 1);
    EXPECT_EQ(crossings[1]->status, 0);
    EXPECT_EQ(crossings[2]->status, 1);
    // An empty group matches nothing, so the crossing keeps the 1 set before. It writes no log
    // line either, which the comparison at the end of the test shows.
    Exec("L.CrossingGroupCTRL('', 2)");
    EXPECT_EQ(crossings[0]->status, 1);
    std::vector<CKZRData*> group12 = ListOrder(kTypeStructureCrossing, crossings[1]);
    EXPECT_EQ(
        py::str(Eval("(lambda l: (L.ListCrossingGroup('12', l), [c.GetID() for c in l])[1])([])")).cast<std::string>(),
        Ids(group12));
    // The list goes in with one element and must come out with one: an empty tag adds nothing and
    // logs a line instead.
    EXPECT_EQ(Get<int>("(lambda l: (L.ListCrossingGroup('', l), len(l))[1])([1])"), 1);
    Exec("L.DispTickerMSG('')");
    Exec("L.DispTickerMSG('発車します')");
    // A message may still be queued or may already be the current one, so both are counted. The
    // sum is 1 because the empty message was refused.
    EXPECT_EQ(sim.Ticker().GetQueued() + (sim.Ticker().GetCurrent().empty() ? 0 : 1), 1u);
    std::vector<std::string> lines;
    for (const Entry& e : EntriesFrom("KZRLayout"))
        lines.push_back(e.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"ListCrossingGroup : no tag", "DispTickerMSG : no tag"}));
}

TEST(ScriptTextUnits, CutsOnACharacterBoundary)
{
    const std::string pair = "\xF0\x9F\x98\x80"; // one character, two units
    // Sizes count UTF-16 units. 254 letters and the pair make 256 units, and a cut at 255 would
    // split the pair, so the whole character goes and 254 remain. With 253 letters the total is
    // exactly 255 and everything fits.
    const struct {
        std::string text;
        std::size_t units;
        std::size_t expected;
    } cases[] = {
        {std::string(300, 'a'), 255, 255},        {std::string(254, 'a') + pair, 255, 254},
        {std::string(253, 'a') + pair, 255, 255}, {"", 255, 0},
        {std::string(600, 'x'), 511, 511},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptTextUnits(c.text, c.units).size(), c.expected) << c.text.size();
}

TEST_F(LayoutScripts, StatusValuesKeyDownAndMulticastReceivers)
{
    StartScenario();
    // The float and integer values are kept apart: after storing 1.5 under 'x' as a float, reading
    // 'x' as an integer gives 0. A name that was not set reads as empty text.
    Exec("L.SetStatusDataFloat('x', 1.5)");
    EXPECT_EQ(Get<std::int64_t>("L.GetStatusDataInt('x')"), 0);
    EXPECT_EQ(Get<double>("L.GetStatusDataFloat('x')"), 1.5);
    EXPECT_EQ(Get<std::string>("L.GetStatusDataString('never')"), "");
    // A lower-case letter is refused with 0. Of 'Abc' the first character counts, so the event is
    // registered for 'A'.
    EXPECT_EQ(Get<int>("L.SetEventKeyDown('a')"), 0);
    EXPECT_NE(Get<int>("L.SetEventKeyDown('Abc')"), 0);
    EXPECT_EQ(runtime->Events().front()->key, 'A');
}

TEST_F(LayoutScripts, MulticastReachesOnlyTheMappedKind)
{
    // Both cameras log what reaches them.
    const auto handler = [](CKZRData* o) {
        return "import kzrapi\ndef kzrevent_" + std::to_string(o->GetObjectId()) +
               "(obj, ev, param):\n    if ev == 'broadcast':\n        kzrapi.LOG('%d %s' % (obj.GetID(), "
               "param['broadcast']))\n";
    };
    // The layout is built by hand here because the cameras' scripts have to be attached before
    // Start(), and StartScenario() places the cameras and starts in one go.
    track = Track(1000, 1000, 4);
    cameraA = At(cameraPart.get(), Vec3d{500, 0, 500});
    cameraB = At(cameraPart.get(), Vec3d{600, 0, 500});
    ScriptOf(*cameraA, handler(cameraA));
    ScriptOf(*cameraB, handler(cameraB));
    LayoutScript("import kzrapi\n");
    Start();
    main = py::module_::import("__main__").attr("__dict__");
    Exec("import kzrapi\nL = kzrapi.LAYOUT()\n");
    // Neither call may reach the cameras: kind 260 does not select them, and a broadcast with an
    // empty name is not delivered. Kind 2 below does select them.
    Exec("L.Multicast(260, 'road', {})");
    Exec("L.Broadcast('', {})");
    EXPECT_TRUE(Logged().empty());
    Exec("L.Multicast(2, 'cams', {})");
    std::vector<std::string> logged = Logged();
    // Both sides are sorted, so the test does not depend on which camera is told first.
    std::sort(logged.begin(), logged.end());
    std::vector<std::string> expected{Id(cameraA) + " cams", Id(cameraB) + " cams"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logged, expected);
}

TEST_F(LayoutScripts, GlobalCameraFieldOfViewPlacesAndHistories)
{
    StartScenario();
    CViewCameraControl& control = world->CameraControl();
    // The field of view is limited to 10 through 270 degrees. Both ends are accepted as they are,
    // 9.99 is raised to 10 and 270.5 is lowered to 270.
    const struct {
        double degrees;
        double expected;
    } fov[] = {{10.0, 10.0}, {9.99, 10.0}, {270.0, 270.0}, {270.5, 270.0}, {45.0, 45.0}};
    for (const auto& c : fov) {
        Exec("S.SetGlobalCameraFOV(" + std::to_string(c.degrees) + ")");
        EXPECT_DOUBLE_EQ(Get<double>("S.GetGlobalCameraFOV()"), c.expected) << c.degrees;
    }

    // A successful SetGlobalCameraPos turns the global view on, as checked further down. It is
    // switched off first so that the refused position can be seen to leave it off.
    control.SetViewGlobal(false);
    Exec("S.SetGlobalCameraPos([5, 5, 5, 5, 5, 5])");
    EXPECT_FALSE(control.IsViewGlobal()) << "eye equal to target changes nothing";
    const std::vector<double> before = Get<std::vector<double>>("S.GetGlobalCameraPos()");
    EXPECT_EQ(Raised("S.SetGlobalCameraPos([1, 2, 3, 4, 5])").first, "IndexError");
    // The last element is the bad one, so five good numbers come before the failure. The position
    // must still equal the one read earlier, which means nothing is stored until all six have been
    // converted.
    const auto cast = Raised("S.SetGlobalCameraPos([1, 2, 3, 4, 5, 'x'])");
    EXPECT_EQ(cast.first, "RuntimeError");
    EXPECT_EQ(cast.second.rfind("Unable to cast Python instance", 0), 0u) << cast.second;
    EXPECT_EQ(Raised("S.SetGlobalCameraPos((1, 2, 3, 4, 5, 6))").first, "TypeError");
    EXPECT_EQ(Get<std::vector<double>>("S.GetGlobalCameraPos()"), before);

    // The six numbers are the eye, then the target. Two places are pushed and the camera then
    // moves to a third that is not, so the first pop gives the second place and the next pop the
    // first.
    Exec("S.SetGlobalCameraPos([100, 200, 300, 100, 0, 0])\nS.PushGCHistory()\n"
         "S.SetGlobalCameraPos([1, 2, 3, 4, 5, 6.5])\nS.PushGCHistory()\n"
         "S.SetGlobalCameraPos([9, 9, 9, 0, 0, 0])\n");
    EXPECT_TRUE(control.IsViewGlobal());
    // at() throws if the script returned too few numbers, where plain indexing would read past the
    // end.
    const auto near = [](const std::vector<double>& got, const std::vector<double>& expected) {
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(got.at(i), expected[i], 1e-9) << i;
    };
    Exec("S.PopGCHistory()");
    near(Get<std::vector<double>>("S.GetGlobalCameraPos()"), {1, 2, 3, 4, 5, 6.5});
    Exec("S.PopGCHistory()");
    near(Get<std::vector<double>>("S.GetGlobalCameraPos()"), {100, 200, 300, 100, 0, 0});
    EXPECT_TRUE(Get<bool>("S.IsEmptyGCHistory()"));
    // Popping an empty history must do nothing. If it raised, the exception would fail the test.
    Exec("S.PopGCHistory()");

    // The history keeps its newest 4,096 places.
    Exec("for i in range(4100):\n    S.PushGCHistory()\n");
    // Of the 4,100 places pushed, 4,096 can be popped, so four were dropped. The limit of 5,000
    // ends the loop even if the history never reported itself empty.
    int pops = 0;
    while (!control.IsEmptyGCHistory() && pops < 5000) {
        control.PopGCHistory();
        ++pops;
    }
    EXPECT_EQ(pops, 4096);
}

TEST_F(LayoutScripts, PathsAndPadButtonTable)
{
    StartScenario();
    // The document has no file path yet, so both are empty. Once it has one, the directory keeps
    // its trailing slash.
    EXPECT_EQ(Get<std::string>("S.GetLayoutPath()"), "");
    EXPECT_EQ(Get<std::string>("S.GetLayoutDir()"), "");
    document->SetFilePath(u"/home/ユーザー/layouts/駅.kzrqj");
    EXPECT_EQ(Get<std::string>("S.GetLayoutPath()"), "/home/ユーザー/layouts/駅.kzrqj");
    EXPECT_EQ(Get<std::string>("S.GetLayoutDir()"), "/home/ユーザー/layouts/");
    const std::string deep = "/" + std::string(1200, 'd') + "/x.kzrqj";
    document->SetFilePath(platform::Utf8ToUtf16(deep));
    EXPECT_EQ(Get<std::string>("S.GetLayoutPath()"), deep) << "whole, however long";

    // A button's place in the flag table is not its bit number: bit 0 is stored at index 4, while
    // bit 9 is stored at index 9.
    Exec("S.SetGamepadButtonEnable(0, 0x0001 | 0x0200, True)");
    const std::uint8_t* flags = document->GamepadButtonFlags(0);
    EXPECT_EQ(flags[4], 1) << "UP";
    EXPECT_EQ(flags[9], 1) << "RB";
    // When a mask names several buttons, the first in the table's test order decides. 0x1001 is
    // therefore true although A alone, 0x1000, is false. Pad numbers such as 4 and -1 give false
    // and raise nothing.
    const struct {
        const char* call;
        bool expected;
    } reads[] = {
        {"S.GetGamepadButtonEnable(0, 0x1001)", true},  // UP is tested before A
        {"S.GetGamepadButtonEnable(0, 0x1000)", false}, // A
        {"S.GetGamepadButtonEnable(0, 0x0200)", true},
        {"S.GetGamepadButtonEnable(0, 0)", false},
        {"S.GetGamepadButtonEnable(1, 0x0001)", false},
        {"S.GetGamepadButtonEnable(4, 0x0001)", false},
        {"S.GetGamepadButtonEnable(-1, 0x0001)", false},
        {"S.GetGamepadA(4)", false},
        {"S.IsGamepadConnected(-1)", false},
    };
    for (const auto& r : reads)
        EXPECT_EQ(Get<bool>(r.call), r.expected) << r.call;
    // Setting buttons of a pad number this high must pass without an error.
    Exec("S.SetGamepadButtonEnable(7, 0xFFFF, True)");
}

// A ground picture a script loads replaces the texture the run draws the
// layer with; ResetGroundImage puts the layout's own back. The land itself
// is never touched, so the run changes nothing that is saved.
TEST_F(LayoutScripts, GroundPicturesReplaceTheRunsLayerAndTheLayoutsOwnComesBack)
{
    CGPicture own, red;
    ASSERT_EQ(own.Create(2, 2, 32), S_OK);
    ASSERT_EQ(red.Create(4, 4, 32), S_OK);
    // At 32 bits a pixel takes 4 bytes, so the 2 by 2 picture has 16 bytes and the 4 by 4 one has
    // 64. The different widths tell the tests which picture is in use.
    std::fill(own.GetPixels(), own.GetPixels() + 16, std::uint8_t{40});
    std::fill(red.GetPixels(), red.GetPixels() + 64, std::uint8_t{200});
    // The layer's own picture and the resource, number 7 and name "red", are stored before the run
    // starts, so they are part of the layout it begins with.
    document->Land().LoadTextureSlot(1, false, own);
    COptionResource* item = document->LayoutResources().AddNew();
    ASSERT_EQ(item->CreateFromPicture(7, u"red", red), S_OK);
    StartScenario();
    const CLand& land = document->Land();
    ASSERT_TRUE(world->Terrain());
    // The width of what layer 1 is drawn with.
    auto shown = [&] {
        // A texture in the slot is what a script loaded. Without one the layer is drawn with the
        // land's picture, so the width is taken from there.
        const LandTileTexture& slot = world->Terrain()->GetSlot(1);
        return slot.texture ? slot.texture->GetWidth() : land.GetSlot(slot.landSlot).picture.GetWidth();
    };
    // The rows build on each other: the failed loads leave width 2, 'red' gives 4, the reset
    // brings back 2 and number 7 gives 4 again. "or True" gives the reset row a true value
    // whatever the call returns.
    const struct {
        const char* call;
        bool loaded;
        int width; // of layer 1 afterwards
    } cases[] = {
        {"L.LoadGroundImage(4, 7)", false, 2},    {"L.LoadGroundImage(-1, 'red')", false, 2},
        {"L.LoadGroundImage(1, 8)", false, 2},    {"L.LoadGroundImage(1, '')", false, 2},
        {"L.LoadGroundImage(1, 'red')", true, 4}, {"L.ResetGroundImage(1) or True", true, 2},
        {"L.LoadGroundImage(1, 7)", true, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get<bool>(c.call), c.loaded) << c.call;
        EXPECT_EQ(shown(), c.width) << c.call;
        EXPECT_EQ(land.GetSlot(1).picture.GetWidth(), 2) << c.call;
    }
    std::size_t errors = 0;
    for (const Entry& e : EntriesFrom("KZRLayout"))
        errors += e.message == "LoadGroundImage : error res";
    // One line for each refused load: layers 4 and -1, the unknown resource 8 and the empty name.
    // All four use the same message.
    EXPECT_EQ(errors, 4u);
    // The script objects are let go before the world they refer to is released. The fixture's
    // destructor then finds the world released and does not do it again.
    main = py::object();
    world->ViewerRelease();
    EXPECT_EQ(world->Terrain(), nullptr);
    EXPECT_EQ(land.GetSlot(1).picture.GetWidth(), 2);
    EXPECT_EQ(land.GetSlot(1).picture.GetPixels()[0], 40);
}

TEST(PadSticks, ReadAsUnsigned16Bit)
{
    // The raw value's 16 bits are read without a sign, so negatives gain 65536: -1 becomes 65535
    // and -32768 becomes 32768. Zero and positive values stay as they are.
    const struct {
        std::int16_t raw;
        std::int32_t expected;
    } cases[] = {{-32768, 32768}, {-1, 65535}, {0, 0}, {32767, 32767}};
    for (const auto& c : cases)
        EXPECT_EQ(StickAsUnsigned(c.raw), c.expected) << c.raw;
    // With two bits set, the result is the table index of the one tested first. No bits set gives
    // -1, so a caller has to check before using it as an index.
    EXPECT_EQ(FirstPadButtonFlag(0x1001), PadButtonFlagOfBit(0x0001));
    EXPECT_EQ(FirstPadButtonFlag(0), -1);
}

TEST_F(LayoutScripts, AFullLeftStickOfAVirtualPadReads32768)
{
    // The pad is attached before the device is initialised, and at the end the device is released
    // before the pad goes away.
    const int pad = platform::AttachVirtualPadForTesting(platform::VirtualPadKind::KnownPad);
    ASSERT_GE(pad, 0);
    CInputDevice& device = GetInputDevice();
    device.Init(nullptr, nullptr);
    StartScenario();
    platform::SetVirtualPadAxisForTesting(pad, 0, -32768);
    platform::SetVirtualPadButtonsForTesting(pad, 0x1000);
    // Polling comes after the stick and the button are set, so that the device takes in both
    // before the scripts read them.
    device.Poll();
    EXPECT_TRUE(Get<bool>("S.IsGamepadConnected(0)"));
    EXPECT_EQ(Get<int>("S.GetGamepadAnalogStickLX(0)"), 32768);
    EXPECT_TRUE(Get<bool>("S.GetGamepadA(0)"));
    EXPECT_FALSE(Get<bool>("S.GetGamepadB(0)"));
    device.Release();
    platform::DetachVirtualPadForTesting(pad);
}

TEST_F(LayoutScripts, KeyStatFollowsImGuiAndIsRefusedWhileATextFieldHasFocus)
{
    ImGuiHarness ui(400, 300);
    StartScenario();
    auto none = [] {};
    // Several frames pass with the key down because the value read for a held key is a duration,
    // which ImGui starts at 0 in the first frame and which has to be above 0 here.
    ui.KeyDown('A');
    ui.Frames(3, none);
    // A key that is not held gives -1, and an empty name gives 0. Lower-case 'a' also gives -1
    // although A is down, so letters are not converted to upper case.
    const struct {
        const char* key;
        bool held;
        double expected;
    } cases[] = {
        {"''", false, 0.0}, {"'a'", false, -1.0}, {"'B'", false, -1.0}, {"'!'", false, -1.0}, {"'A'", true, 0.0}};
    for (const auto& c : cases) {
        const double stat = Get<double>(std::string("S.GetKeyStat(") + c.key + ")");
        if (c.held)
            EXPECT_GT(stat, c.expected) << c.key;
        else
            EXPECT_EQ(stat, c.expected) << c.key;
    }
    char text[32] = "";
    // Focus is requested in each frame, and ImGui needs more than one before the field is active,
    // hence the three frames.
    auto field = [&] {
        ImGui::Begin("w");
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##t", text, sizeof text);
        ImGui::End();
    };
    ui.Frames(3, field);
    // A is still held down. The -1 comes from the text field having the focus, so that typing does
    // not act as key input for scripts.
    EXPECT_EQ(Get<double>("S.GetKeyStat('A')"), -1.0);
    ui.KeyUp('A');
}

TEST_F(LayoutScripts, SkyLimitsIgnoresAndItsErrorLines)
{
    StartScenario();
    CViewSky& sky = GetViewSky();
    // Values beyond the range are limited, not refused: fog type 9 becomes 5 and power 2 becomes
    // 1.
    Exec("K.SetFog(9, 2, 0)");
    EXPECT_EQ(Get<int>("K.GetFogType()"), 5);
    EXPECT_DOUBLE_EQ(Get<double>("K.GetFogPower()"), 1.0);
    // Layer numbers are limited too. 7 and 9 both mean layer 1, while -3 means another layer, so
    // hiding that one leaves layer 1 shown.
    Exec("K.SetCloudDisp(7, True)\nK.SetCloudDisp(-3, False)");
    EXPECT_TRUE(sky.IsCloudShown(1));
    EXPECT_FALSE(Get<bool>("K.GetCloudDisp(-3)"));
    EXPECT_TRUE(Get<bool>("K.GetCloudDisp(9)"));
    const bool weather = sky.IsWeatherRunning();
    // Weather numbers outside the range are ignored, so whether weather is running does not
    // change.
    Exec("K.SetWeather(3)\nK.SetWeather(-1)");
    EXPECT_EQ(sky.IsWeatherRunning(), weather);
    Exec("K.SetSkyFactor(4)");
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 1.0f);
    // Number 3 starts the animation on kCloudLayer1, and the reset with -1 stops that same
    // animation. A negative number therefore does not act here as it does for SetCloudDisp.
    Exec("K.SetAnimeCloudLayerFactor(3, 0.25, 10)");
    EXPECT_TRUE(sky.IsAnimating(CViewSky::kCloudLayer1));
    Exec("K.ResetAnimeCloudLayerFactor(-1)");
    EXPECT_FALSE(sky.IsAnimating(CViewSky::kCloudLayer1));
    // Here bad values are ignored, not limited. Mode 3 leaves the 2 set just before, and layer 2
    // does not stand for layer 1, whose mode stays 0.
    Exec("K.SetCloudBlendMode(0, 2)\nK.SetCloudBlendMode(0, 3)\nK.SetCloudBlendMode(2, 1)");
    EXPECT_EQ(sky.GetCloudBlendMode(0), 2);
    EXPECT_EQ(sky.GetCloudBlendMode(1), 0);

    EXPECT_FALSE(Get<bool>("K.LoadSkyImage(2, 5)"));
    EXPECT_FALSE(Get<bool>("K.LoadSkyImage(0, '')"));
    EXPECT_FALSE(Get<bool>("K.LoadCloudImage(1, 0)"));
    std::vector<std::string> lines;
    for (const Entry& e : EntriesFrom("KZRSky"))
        lines.push_back(e.message);
    // An empty name has its own message for the sky, whereas LoadGroundImage reports it as "error
    // res".
    EXPECT_EQ(lines, (std::vector<std::string>{"LoadSkyImage : error res", "LoadSkyImage : no tag",
                                               "LoadCloudImage : error res"}));
}

TEST(SpriteQuad, TransformsApplyInOrderOnTheSizeOrTheTextureRectangle)
{
    // BuildQuad writes four x, y pairs: top left, top right, bottom left, bottom right.
    const auto corners = [](pyKZRSprite& s) {
        float p[8];
        s.BuildQuad(p);
        return std::vector<float>(p, p + 8);
    };
    pyKZRSprite rotated;
    rotated.size[0] = 100, rotated.size[1] = 50;
    // The turn is 90 degrees about (50, 25), the middle of the 100 by 50 sprite. The corner (0, 0)
    // lies at (-50, -25) from there, turns to (25, -50) and ends at (75, -25), the first expected
    // pair.
    rotated.rotate[0] = 90, rotated.rotate[1] = 50, rotated.rotate[2] = 25;
    rotated.flags = pyKZRSprite::kFlagSize | pyKZRSprite::kFlagRotate;
    const std::vector<float> expected{75, -25, 75, 75, 25, -25, 25, 75};
    const std::vector<float> got = corners(rotated);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-4) << i;

    // With no flags set, the eight stored positions come out unchanged.
    pyKZRSprite plain;
    const float pos[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(pos, pos + 8, plain.pos);
    EXPECT_EQ(corners(plain), std::vector<float>(pos, pos + 8));

    // No size set: the texture rectangle's; zoom before translation.
    pyKZRSprite zoomed;
    // The rectangle from (10, 10) to (30, 20) is 20 by 10, and zoomed by 2 and 3 it is 40 by 30.
    // Moving by (5, -5) then gives x from 5 to 45 and y from -5 to 25. Moving first would put the
    // left edge at 10.
    zoomed.uv[0] = 10, zoomed.uv[1] = 10, zoomed.uv[2] = 30, zoomed.uv[3] = 20;
    zoomed.zoom[0] = 2, zoomed.zoom[1] = 3;
    zoomed.translate[0] = 5, zoomed.translate[1] = -5;
    zoomed.flags = pyKZRSprite::kFlagZoom | pyKZRSprite::kFlagTranslate;
    EXPECT_EQ(corners(zoomed), (std::vector<float>{5, -5, 45, -5, 5, 25, 45, 25}));
}

TEST_F(LayoutScripts, ASpriteScriptsMakeWithoutARunIsRefusedAndColoursAreLimited)
{
    StartScenario();
    // Colour parts are limited to 0 through 1, and a NaN, which no comparison would limit, becomes
    // 0.
    Exec("s = kzrapi.KZRSprite()\ns.SetColor(-1, 2, 0.5, float('nan'))\ns.SetOrg(100, 50)\n");
    // The reference points into the Python object. It stays valid after the temporary is gone
    // because the name s in the namespace keeps the sprite alive.
    auto& sprite = Eval("s").cast<pyKZRSprite&>();
    EXPECT_EQ(std::vector<float>(sprite.colour, sprite.colour + 4), (std::vector<float>{0, 1, 0.5f, 0}));
    // This sprite was made directly by the script and not through the layout, so calls that need
    // the run raise an error.
    EXPECT_EQ(Raised("s.SetSprite()").first, "RuntimeError");
    EXPECT_EQ(Raised("s.LoadTrainTexture(1, 1)").first, "RuntimeError");
    // Without a render device no sprite can be made.
    EXPECT_EQ(Raised("L.CreateSprite()").second, "Caught an unknown exception!");
}

} // namespace
} // namespace kzr_test
