// KZRCar as scripts see it: its place in the train, the lights, head marks
// and options it ignores outside their ranges, light colours, texture and
// sound tags with their log lines, and the doors with their events; and
// the train's door and horn operations over its cars.
#include <algorithm>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/structures/structure_car.h"
#include "scripting/script.h"
#include "sim/run_fixture.h"
#include "tests/scripting/rolling_stock_fixture.h"
#include "tests/support/object_test_document.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

class KzrCar : public RollingStockTest {
protected:
    // The cast is unchecked and so is the index: it must be between 0 and the number of cars less
    // one, as a negative one would turn into a huge size_t.
    CKZRCar& CarAt(int index) { return static_cast<CKZRCar&>(*train->cars[static_cast<std::size_t>(index)]); }
    // The car's log lines from the wrapper (source "KZRCar").
    std::vector<std::string> CarLog(std::int32_t carId)
    {
        // The lines keep the log's order, so a test can compare the whole list with the calls it
        // made and would also notice an extra message.
        std::vector<std::string> lines;
        for (const Entry& e : EntriesFrom("KZRCar"))
            if (e.id == carId)
                lines.push_back(e.message);
        return lines;
    }
};

TEST_F(KzrCar, PlaceInTheTrainCountsFromTheEnds)
{
    StartRun();
    // The position is 1 for the first car, 2 for the last and 0 for those between. It is not an
    // index: GetCar counts from 0 and GetCarNumber from 1.
    EXPECT_EQ(Get<std::vector<int>>("[c.GetCarPos() for c in train.GetCarList()]"), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(Get<std::vector<int>>("[c.GetCarNumber() for c in train.GetCarList()]"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Get<int>("train.GetCar(1).GetTYPE()"), 512);
    EXPECT_EQ(
        Get<std::vector<double>>("train.GetCar(1).GetPosition()"),
        (std::vector<double>{CarAt(1).GetCarPosition().x, CarAt(1).GetCarPosition().y, CarAt(1).GetCarPosition().z}));
    // Each car has two ends here. An index below the range is taken as end 0 and, in the next
    // check, one above it as 1, so -5 and 7 still give a position.
    EXPECT_EQ(Get<std::vector<double>>("train.GetCar(0).GetLinkPosition(-5)")[0], CarAt(0).couplerPositions[0].point.x);
    EXPECT_EQ(Get<std::vector<double>>("train.GetCar(0).GetTirePosition(7)")[0], CarAt(0).tirePositions[1].point.x);
}

TEST_F(KzrCar, TheOnlyCarOfATrainIsItsFirst)
{
    StartRun(1);
    // A single car is at both ends at once; being first wins, so it reads 1 and not 2.
    EXPECT_EQ(Get<int>("train.GetCar(0).GetCarPos()"), 1);
    EXPECT_EQ(Get<int>("train.GetCar(0).GetCarNumber()"), 1);
}

TEST_F(KzrCar, SwitchesOutsideTheirIndexesReadFalseAndAreIgnored)
{
    StartRun();
    CKZRCar& car = CarAt(0);
    // The wrapper is fetched after StartRun because the runtime hands it out; from here on the
    // scripts can call it "car".
    main["car"] = runtime->WrapperOf(&car);
    // Options have indexes 0 to 15 and head marks 0 to 7. The highest valid index is set along
    // with its neighbours outside the range.
    Exec("car.SetOptionDisp(15, True)\ncar.SetOptionDisp(16, True)\ncar.SetOptionDisp(-1, True)\n"
         "car.SetHeadmarkDisp(7, True)\ncar.SetHeadmarkDisp(8, True)\ncar.SetHeadmarkDisp(-1, True)\n");
    const struct {
        const char* read;
        bool expected;
    } cases[] = {
        {"car.GetOptionDisp(15)", true},   {"car.GetOptionDisp(16)", false}, {"car.GetOptionDisp(-1)", false},
        {"car.GetOptionDisp(0)", false},   {"car.GetHeadmarkDisp(7)", true}, {"car.GetHeadmarkDisp(8)", false},
        {"car.GetHeadmarkDisp(0)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get<bool>(c.read), c.expected) << c.read;
    // Counting the whole array shows that the outside indexes were dropped and not moved to the
    // nearest slot. If -1 had been taken as 0, two entries would be set.
    EXPECT_EQ(
        std::count(std::begin(CarRunRecord(car).headmarkDisplay), std::end(CarRunRecord(car).headmarkDisplay), true),
        1);
    EXPECT_EQ(std::count(std::begin(CarRunRecord(car).optionDisplay), std::end(CarRunRecord(car).optionDisplay), true),
              1);

    // The individual overrides read end 0 below and end 1 above; the main
    // switch clears both.
    Exec("car.SetNDHeadlight(1, True)\ncar.SetNDTaillight(0, True)");
    // Only end 1 of the headlights and end 0 of the taillights were switched on, so reading with
    // 5, -5 and -1 shows which end each index is taken for.
    EXPECT_TRUE(Get<bool>("car.GetNDHeadlight(5)"));
    EXPECT_FALSE(Get<bool>("car.GetNDHeadlight(-5)"));
    EXPECT_TRUE(Get<bool>("car.GetNDTaillignt(-1)"));
    // Switching the headlight on clears its overrides just as switching the taillight off does: it
    // is the call that clears them, not the value.
    Exec("car.SetHeadlight(True)\ncar.SetTaillight(False)");
    EXPECT_TRUE(Get<bool>("car.GetHeadlight() and not car.GetTaillight()"));
    EXPECT_FALSE(Get<bool>("car.GetNDHeadlight(1) or car.GetNDTaillignt(0)"));

    // Door indicator modes 0..3 only.
    Exec("car.SetDoorIndicatorMode(2)\ncar.SetDoorIndicatorMode(4)\ncar.SetDoorIndicatorMode(-1)");
    // Clamping would have left 3 after the 4, or 0 after the -1. The 2 shows that both were
    // ignored.
    EXPECT_EQ(CarRunRecord(car).doorIndicatorMode, 2);

    // The formation's colour key is not the run's.
    const bool formation = car.textureColourKey != 0;
    Exec("car.SetTextureColorkey(not car.GetTextureColorkey())");
    // The getter answers from the formation while the setter writes the run's record, so the new
    // value appears only in the next check.
    EXPECT_EQ(Get<bool>("car.GetTextureColorkey()"), formation);
    EXPECT_EQ(CarRunRecord(car).colourKeyMode, !formation);
}

TEST_F(KzrCar, LightColoursAreClampedAndOnlyForTheDefinitionsThere)
{
    StartRun();
    CKZRCar& car = CarAt(0);
    main["car"] = runtime->WrapperOf(&car);
    const int count = Get<int>("car.GetCountLightParam()");
    ASSERT_GE(count, 1) << "the fixture car defines a light";
    // Every value is limited to 0 to 1 by itself: the colour 2.0, -1.0, 0.25 becomes 1, 0, 0.25,
    // and the intensity 7 becomes 1.
    Exec("car.SetLightColor(0, 2.0, -1.0, 0.25)\ncar.SetLightIntensity(0, 7)");
    // Exact comparison works because 1, 0 and 0.25 survive the way through float unchanged.
    EXPECT_EQ(Get<std::vector<double>>("car.GetLightColor(0)"), (std::vector<double>{1.0, 0.0, 0.25}));
    EXPECT_EQ(Get<double>("car.GetLightIntensity(0)"), 1.0);
    // Outside the definitions: the colour of light 0, intensity 0, no change.
    const std::string outside = std::to_string(count);
    EXPECT_EQ(Get<std::vector<double>>("car.GetLightColor(" + outside + ")"), (std::vector<double>{1.0, 0.0, 0.25}));
    EXPECT_EQ(Get<double>("car.GetLightIntensity(" + outside + ")"), 0.0);
    Exec("car.SetLightColor(" + outside + ", 0.5, 0.5, 0.5)\ncar.SetLightIntensity(-1, 0.5)");
    EXPECT_EQ(CarRunRecord(car).lightParams[count].colour[0], 0.0f) << "nothing written past the definitions";
    // The index -1 is not taken as light 0 when writing, or this would read 0.5.
    EXPECT_EQ(CarRunRecord(car).lightParams[0].intensity, 1.0f);
}

TEST_F(KzrCar, SoundTagsAreCutBetweenCharactersAndEmptyTagsAreLogged)
{
    StartRun();
    CKZRCar& car = CarAt(1);
    main["car"] = runtime->WrapperOf(&car);
    // Kind 3 counts as horn 1 (its lowest bit).
    Exec("car.SetWaveHorn(3, 42)\ncar.SetWaveHorn(2, 'ホーン')\ncar.SetWaveGap2(7)\ncar.SetWaveSL3('汽笛')");
    // Only the lowest bit of the kind counts: 3 gives 1, the second horn, and 2 gives 0, the
    // first. A number is stored as the id and a string as the tag.
    EXPECT_EQ(CarRunRecord(car).waves[kWaveHorn2].id, 42);
    EXPECT_EQ(CarRunRecord(car).waves[kWaveHorn1].tag, u"ホーン");
    EXPECT_EQ(CarRunRecord(car).waves[kWaveJoint2].id, 7);
    EXPECT_EQ(CarRunRecord(car).waves[kWaveSL3].tag, u"汽笛");
    // A tag of characters outside the BMP never keeps half of one.
    Exec("car.SetWaveBrake('\\U0001F683' * 40)");
    const std::u16string& tag = CarRunRecord(car).waves[kWaveBrake].tag;
    // Each of the 40 characters takes two UTF-16 units, 80 in all. The cut leaves 46 units, which
    // is 23 whole characters.
    EXPECT_EQ(tag.size(), 46u);
    // The range 0xDC00 to 0xDFFF is the second half of a surrogate pair, so the last character
    // kept is complete.
    EXPECT_TRUE(tag.back() >= 0xDC00 && tag.back() <= 0xDFFF);

    Exec("car.SetWaveVVVF('')\ncar.SetWaveHorn(1, '')\ncar.SetWaveBrake(5)");
    EXPECT_EQ(CarRunRecord(car).waves[kWaveBrake].id, 5);
    EXPECT_EQ(CarRunRecord(car).waves[kWaveBrake].tag, u"") << "the number form clears the tag";
    // Comparing the whole list also shows that the successful calls of this test logged nothing.
    EXPECT_EQ(CarLog(car.id), (std::vector<std::string>{"SetWaveVVVF : no tag", "SetWaveHorn : no tag"}));
}

TEST_F(KzrCar, AMissingTextureIsReportedAndKeepsTheCarsOwn)
{
    StartRun();
    CKZRCar& car = CarAt(0);
    main["car"] = runtime->WrapperOf(&car);
    EXPECT_FALSE(Get<bool>("car.SetTexture('')"));
    EXPECT_FALSE(Get<bool>("car.SetTexture(99)"));
    EXPECT_FALSE(Get<bool>("car.SetTexture('nothing')"));
    // The run's texture stays null after all three failures, and with it unset the car keeps its
    // own.
    EXPECT_EQ(CarRunRecord(car).texture, nullptr);
    EXPECT_EQ(CarLog(car.id),
              (std::vector<std::string>{"SetTexture : no tag", "SetTexture : error res", "SetTexture : error res"}));
}

TEST_F(KzrCar, OpeningTheDoorsOfASideSendsOneEventPerCarWhoseDoorsMoved)
{
    // The run is set up by hand here because every car must have its script before Start.
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* scripted = Train(track[5], 3);
    std::string handlers = "import kzrapi\n";
    for (const auto& c : scripted->cars) {
        CScript* script = AsScript(static_cast<CKZRCar&>(*c).GetOrCreateScript());
        ASSERT_NE(script, nullptr);
        // The function must carry the name the script object expects, which differs from car to
        // car. Logging the car's id shows later which car each event went to.
        script->text = "import kzrapi\ndef " + script->functionName +
                       "(obj,ev,param):\n    if ev.startswith('door'):\n"
                       "        kzrapi.LOG('%d %s' % (obj.GetID(), ev))\n";
    }
    train = scripted;
    LayoutScript(handlers);
    Start();
    main = py::module_::import("__main__").attr("__dict__");
    main["train"] = runtime->WrapperOf(train);

    CKZRCar& car = CarAt(0);
    const CKZRCarDoor* door = static_cast<const CKZRCarDoor*>(car.GetList(CKZRCar::kDoors));
    ASSERT_NE(door, nullptr) << "the fixture car has doors";
    // Side and mode come from the fixture car's first door, so the test does not depend on fixed
    // values. One less the side gives the opposite side, and the mode raised by 7 gives one that
    // no door here has.
    const int side = door->definition.side, mode = door->definition.mode;
    const std::string id = std::to_string(car.id);
    const std::string args = std::to_string(side) + ", " + std::to_string(mode);
    const std::string otherSide = std::to_string(1 - side) + ", " + std::to_string(mode);
    const std::string otherMode = std::to_string(side) + ", " + std::to_string(mode + 7);
    Exec("car = train.GetCar(0)");
    Exec("car.OpenDoor_Side(" + otherSide + ")\ncar.OpenDoor_Side(" + otherMode + ")");
    EXPECT_TRUE(Logged().empty()) << "no door on that side or of that mode";
    Exec("car.OpenDoor_Side(" + args + ")");
    // One line for the car and not one for each door that moved.
    EXPECT_EQ(Logged(), (std::vector<std::string>{id + " dooropen"}));
    EXPECT_NE(Get<int>("car.GetDoorStatus(" + std::to_string(door->definition.number) + ")"), 0);
    Exec("car.CloseDoor_Side(" + args + ")");
    EXPECT_EQ(Logged().back(), id + " doorclose");
    // A number that belongs to no door answers -1, which keeps it apart from the status 0.
    EXPECT_EQ(Get<int>("car.GetDoorStatus(12345)"), -1);

    // The train's form acts on every car: one event from each.
    runtime->Log().clear();
    // Car 0 was closed again above, so its doors move once more and it sends an event like the
    // others. Had it been left open, its line would be missing from the list.
    Exec("train.OpenDoor(" + args + ")");
    std::vector<std::string> expected;
    for (const auto& c : train->cars)
        expected.push_back(std::to_string(c->id) + " dooropen");
    EXPECT_EQ(Logged(), expected);
}

TEST_F(KzrCar, AUserEventFunctionTakesTheCarsEventsInPlaceOfItsScript)
{
    track = Track(1000, 1000, 10);
    train = Train(track[5], 2);
    CKZRCar& car = CarAt(1);
    // Only this car gets a script of its own; car 0 stays without one, which the ExistScript check
    // below uses.
    CScript* script = AsScript(car.GetOrCreateScript());
    ASSERT_NE(script, nullptr);
    script->text = "import kzrapi\ndef " + script->functionName + "(obj,ev,param):\n    kzrapi.LOG('own ' + ev)\n";
    LayoutScript("import kzrapi\ndef onCar(obj,ev,param):\n    kzrapi.LOG('user %d %s' % (obj.GetID(), ev))\n");
    Start();
    main = py::module_::import("__main__").attr("__dict__");
    main["car"] = runtime->WrapperOf(&car);
    main["train"] = runtime->WrapperOf(train);
    // Compared with "is": GetTrain gives the same wrapper object that the runtime handed out, not
    // a second one for the same train.
    EXPECT_TRUE(Get<bool>("car.GetTrain() is train"));
    EXPECT_TRUE(Get<bool>("car.ExistScript() and not train.GetCar(0).ExistScript()"));

    runtime->Log().clear();
    // None of these names leads to a function, whether the function or the whole module is
    // missing. Each call logs one SYSTEM entry and leaves no user event function set.
    for (const char* missing : {"nothing_here", "json.nothing_here", "no_such_module.f", ""})
        Exec(std::string("car.SetUserEventFunction('") + missing + "')");
    EXPECT_EQ(Get<std::string>("car.GetUserEventFunction()"), "");
    EXPECT_EQ(EntriesFrom("SYSTEM").size(), 4u) << runtime->Log();

    Exec("car.SetUserEventFunction('onCar')");
    EXPECT_EQ(Get<std::string>("car.GetUserEventFunction()"), "onCar");
    EXPECT_EQ(Get<std::string>("car.GetModuleUserEventFunction()"), "");
    // The event is sent directly, without running a frame. With the user function set only "user"
    // is logged, and after the clearing only "own", so each event reaches exactly one of the two.
    document->GetScriptEvents()->SendCarEvent(car, "ping", {});
    Exec("car.ClearUserEventFunction()");
    document->GetScriptEvents()->SendCarEvent(car, "ping", {});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"user " + std::to_string(car.id) + " ping", "own ping"}));
    // A dotted name is split into module and function. The plain "onCar" above left the module
    // part empty.
    Exec("car.SetUserEventFunction('json.dumps')");
    EXPECT_EQ(Get<std::string>("car.GetModuleUserEventFunction()"), "json");
    EXPECT_EQ(Get<std::string>("car.GetUserEventFunction()"), "dumps");
}

TEST_F(KzrCar, ACarWithoutAScriptGetsNoEventsThroughAUserEventFunction)
{
    // Unlike a layout object, a car's events go to its user event function
    // only in place of a script of its own.
    track = Track(1000, 1000, 10);
    train = Train(track[5], 2);
    CKZRCar& car = CarAt(0);
    // GetOrCreateScript is not used here, as it would give the car the very script it has to be
    // without.
    ASSERT_EQ(car.GetScript(), nullptr);
    LayoutScript("import kzrapi\ndef onCar(obj,ev,param):\n    kzrapi.LOG('user %d %s' % (obj.GetID(), ev))\n");
    Start();
    main = py::module_::import("__main__").attr("__dict__");
    main["car"] = runtime->WrapperOf(&car);
    Exec("car.SetUserEventFunction('onCar')");
    // An ASSERT, because the empty log below would prove nothing if the function had not been set.
    ASSERT_EQ(Get<std::string>("car.GetUserEventFunction()"), "onCar");
    runtime->Log().clear();
    document->GetScriptEvents()->SendCarEvent(car, "dooropen", {});
    EXPECT_TRUE(Logged().empty()) << runtime->Log();
}

TEST_F(KzrCar, ARoadVehicleTakesItsTwoLightSettingsForTheRun)
{
    auto part = MakeSquarePart(170, 10.0f);
    part->steeringLimit = 35.0f;
    part->flag1404 = 1;
    ownedParts.push_back(std::move(part));
    // The part was moved into ownedParts in the line before, so its address has to come from
    // there; "part" is null by now.
    extraParts.push_back(ownedParts.back().get());
    // The vehicle is placed before StartRun so that the runtime has a wrapper for it.
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(extraParts.back(), Vec3d{0, 0, 0}));
    ASSERT_NE(vehicle, nullptr);
    StartRun();
    main["v"] = runtime->WrapperOf(vehicle);
    EXPECT_EQ(Get<int>("v.GetTYPE()"), 260);
    Exec("v.SetLightON(True)\nv.SetLightDayOff(True)");
    // Both settings go through the whole round, on and off again, so a setter that could only
    // switch on would show.
    EXPECT_EQ(vehicle->runLightsOn, 1);
    EXPECT_EQ(vehicle->runLightsOffByDay, 1);
    Exec("v.SetLightON(False)\nv.SetLightDayOff(False)");
    EXPECT_EQ(vehicle->runLightsOn, 0);
    EXPECT_EQ(vehicle->runLightsOffByDay, 0);
    // A wrapper a script made has no vehicle behind it.
    EXPECT_EQ(Raised("kzrapi.KZRVehicle().SetLightON(True)").first, "RuntimeError");
}

} // namespace
} // namespace kzr_test
