// The binding table against the module: the rows are what the module
// registers (names in order, overload signatures from the doc strings), the
// per-class counts stay within the class table, and every row is reached by
// a call with its argument types.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <map>
#include <set>
#include <tuple>

#include "scripting/kzrapi_binding.h"
#include "tests/scripting/script_fixture.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

using Row = std::tuple<std::string, std::string, std::string>;

// The fields are copied into strings so that a row compares directly with the tuples cast from
// Python. The order of the table is kept, since the tests depend on it.
std::vector<Row> TableRows()
{
    std::vector<Row> rows;
    for (const KzrapiBindingRow& row : KzrapiBindingRows())
        rows.emplace_back(row.className, row.name, row.arguments);
    return rows;
}

// The tests run a small layout script first and then execute their own Python in the same __main__
// dictionary. They pass values in and read results out by name through main.
class KzrapiBindings : public ScriptTest {
protected:
    // This is a separate step and not part of the set-up, so that a test can place objects in the
    // layout before the run begins.
    void RunLayout()
    {
        LayoutScript("import kzrapi\n");
        Run();
        main = py::module_::import("__main__").attr("__dict__");
    }
    // Counting is switched off here as well, because a failed ASSERT or a thrown exception can end
    // a test between switching it on and off. The Python reference is dropped before the base
    // class is destroyed.
    ~KzrapiBindings() override
    {
        main = py::object();
        SetKzrapiCallCounting(false);
    }
    // Holds no object until RunLayout has filled it, so Python code can be executed with it only
    // after that call.
    py::object main;
};

// What the module registers, read back from Python: the classes in the
// module's order, and per class (the module first) the public names in the
// order of its __dict__ with one row per signature of its doc string.
constexpr const char* kReadModule = R"(
import kzrapi, re
def _rows_of(owner, label):
    out = []
    for name, value in owner.__dict__.items():
        if name.startswith('_') or isinstance(value, type):
            continue
        for sig in re.findall(r'^(?:\d+\. )?' + re.escape(name) + r'\((.*?)\) ->', value.__doc__ or '', re.M):
            if sig == '*args, **kwargs':
                continue
            parts = [p for p in sig.split(', ') if p and not p.startswith('self:')]
            out.append((label, name, ', '.join(p.split(': ', 1)[1] for p in parts)))
    return out
_classes = [n for n, v in kzrapi.__dict__.items() if isinstance(v, type) and not n.startswith('_')]
_registered = _rows_of(kzrapi, 'kzrapi')
for _c in _classes:
    if _c != 'ImGuiWindowFlags':
        _registered += _rows_of(getattr(kzrapi, _c), _c)
_dir_names = {c: sorted(n for n in dir(getattr(kzrapi, c)) if not n.startswith('_')) for c in _classes}
)";

// The Python code reads the signature lines of each doc string and keeps just the argument types.
// A line like "2. Name(self: X, arg0: int) -> None" gives the arguments "int". The "*args,
// **kwargs" line that pybind11 puts above a list of overloads is skipped, since it is no
// registration of its own.
TEST_F(KzrapiBindings, TheTableIsWhatTheModuleRegisters)
{
    RunLayout();
    py::exec(kReadModule, main);
    const auto registered = main["_registered"].cast<std::vector<Row>>();
    const std::vector<Row> table = TableRows();
    // A difference in size does not end the test, so the loop still shows where the two lists
    // part. There an ASSERT stops at the first mismatch, because one missing row shifts all that
    // follow.
    EXPECT_EQ(registered.size(), table.size());
    for (std::size_t i = 0; i < std::min(registered.size(), table.size()); ++i)
        ASSERT_EQ(registered[i], table[i]) << "row " << i;

    // The classes in registration order, the window flags right after IMGUI.
    std::vector<std::string> classes;
    // The module's own functions come first and are no class, so the walk starts as if that name
    // had been seen already.
    std::string previous = "kzrapi";
    for (const Row& row : table)
        if (std::get<0>(row) != previous) {
            // A class is noted when the name changes from one row to the next. Its rows therefore
            // have to stand together; a class split in two would be listed twice and fail the
            // comparison.
            previous = std::get<0>(row);
            classes.push_back(previous);
            // The flags class has no rows in the table, as the reading code leaves it out, so its
            // place is filled in by hand.
            if (previous == "IMGUI")
                classes.push_back("ImGuiWindowFlags");
        }
    EXPECT_EQ(main["_classes"].cast<std::vector<std::string>>(), classes);

    // dir() shows no public name the table lacks.
    const auto dirNames = main["_dir_names"].cast<std::map<std::string, std::vector<std::string>>>();
    // dir() also lists inherited names, which the __dict__ of a class does not. A public name that
    // came in through a base class, or one without a readable signature, shows up only here.
    for (const auto& [cls, names] : dirNames) {
        if (cls == "ImGuiWindowFlags")
            continue;
        // Overloads share a name, so both sides are compared as sets.
        std::set<std::string> expected;
        for (const Row& row : table)
            if (std::get<0>(row) == cls)
                expected.insert(std::get<1>(row));
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << cls;
    }
}

// Names count a method once and registrations count every overload. KZRCar with 90 names and 107
// registrations has 17 further overloads. Adding or removing a binding means changing the row of
// its class here.
TEST_F(KzrapiBindings, PerClassCountsMatchTheClassTable)
{
    // Distinct names / all registrations per class, as the class table of
    // the module gives them: no class registers more or fewer.
    const struct {
        const char* cls;
        std::size_t names, registrations;
    } classes[] = {
        {"kzrapi", 13, 17},        {"KZRTrainSearchList", 4, 4}, {"IMGUI", 28, 31},        {"KZRSystem", 40, 40},
        {"KZRSprite", 17, 19},     {"KZRSky", 24, 26},           {"KZRLayout", 65, 91},    {"KZRVehicle", 24, 28},
        {"KZRSignal", 24, 28},     {"KZRPoint", 31, 36},         {"KZRTurntable", 36, 41}, {"KZRCrossing", 33, 38},
        {"KZRCamera", 58, 63},     {"KZRBell", 32, 37},          {"KZRATS", 36, 40},       {"KZREmitter", 27, 31},
        {"KZRMotionPath", 44, 49}, {"KZRTrain", 114, 120},       {"KZRCar", 90, 107},
    };
    const std::vector<Row> table = TableRows();
    std::set<std::string> listed;
    // The whole table is scanned for each class, so this count does not depend on the rows being
    // grouped. A listed class that has no rows is found too, because it counts 0.
    for (const auto& c : classes) {
        listed.insert(c.cls);
        std::set<std::string> names;
        std::size_t registrations = 0;
        for (const Row& row : table)
            if (std::get<0>(row) == c.cls) {
                names.insert(std::get<1>(row));
                ++registrations;
            }
        EXPECT_EQ(names.size(), c.names) << c.cls;
        EXPECT_EQ(registrations, c.registrations) << c.cls;
    }
    // This is the opposite direction: a class that appears in the table but not in the list above
    // would otherwise go unnoticed.
    for (const Row& row : table)
        EXPECT_TRUE(listed.count(std::get<0>(row))) << std::get<0>(row);
}

// A car offers its own list and none of the registrations the scripted
// objects share: a car's timers, frame and key events would never reach it.
TEST_F(KzrapiBindings, ACarOffersExactlyItsOwnMethods)
{
    // The names are compared letter for letter and in this order with the table, so a new car
    // method belongs at the same place in both.
    const std::vector<std::string> carMethods = {"GetTYPE",
                                                 "GetID",
                                                 "ExistScript",
                                                 "GetDict",
                                                 "GetTrain",
                                                 "SetUserEventFunction",
                                                 "ClearUserEventFunction",
                                                 "GetUserEventFunction",
                                                 "GetModuleUserEventFunction",
                                                 "GetCarNumber",
                                                 "GetCarPos",
                                                 "GetCarType",
                                                 "IsReverseDisp",
                                                 "GetPosition",
                                                 "GetTirePosition",
                                                 "GetLinkPosition",
                                                 "GetRotateX",
                                                 "GetRotateY",
                                                 "GetRotateZ",
                                                 "GetTilt",
                                                 "GetHeadlight",
                                                 "SetHeadlight",
                                                 "GetTaillight",
                                                 "SetTaillight",
                                                 "GetRoomlight",
                                                 "SetRoomlight",
                                                 "GetSCIndicator",
                                                 "SetSCIndicator",
                                                 "GetEGIndicator",
                                                 "SetEGIndicator",
                                                 "GetRollsignLight",
                                                 "SetRollsignLight",
                                                 "GetCabLight",
                                                 "SetCabLight",
                                                 "GetLEDLight",
                                                 "SetLEDLight",
                                                 "GetSmoke",
                                                 "SetSmoke",
                                                 "GetSystemResMode",
                                                 "SetSystemResMode",
                                                 "SetDoorIndicatorMode",
                                                 "GetNDHeadlight",
                                                 "GetNDTaillignt",
                                                 "SetNDHeadlight",
                                                 "SetNDTaillight",
                                                 "ResetNDHeadlight",
                                                 "ResetNDTaillight",
                                                 "GetCountOfHeadmark",
                                                 "GetHeadmarkDisp",
                                                 "SetHeadmarkDisp",
                                                 "GetOptionDisp",
                                                 "SetOptionDisp",
                                                 "GetCountOfPantograph",
                                                 "GetPantograph",
                                                 "SetPantograph",
                                                 "GetCountLightParam",
                                                 "GetLightColor",
                                                 "GetLightIntensity",
                                                 "SetLightColor",
                                                 "SetLightIntensity",
                                                 "SetTexture",
                                                 "ResetTexture",
                                                 "GetTextureColorkey",
                                                 "SetTextureColorkey",
                                                 "GetDoorStatus",
                                                 "GetDoorType",
                                                 "GetDoorMode",
                                                 "GetDoorSide",
                                                 "OpenDoor",
                                                 "CloseDoor",
                                                 "PauseDoor",
                                                 "OpenDoor_Side",
                                                 "CloseDoor_Side",
                                                 "PauseDoor_Side",
                                                 "SetWaveBrake",
                                                 "SetWaveCompressor",
                                                 "SetWaveDiesel",
                                                 "SetWaveDoorOpen",
                                                 "SetWaveDoorClose",
                                                 "SetWaveGap1",
                                                 "SetWaveGap2",
                                                 "SetWaveHigh",
                                                 "SetWaveLow",
                                                 "SetWaveHorn",
                                                 "SetWaveIdle",
                                                 "SetWavePower",
                                                 "SetWaveSL1",
                                                 "SetWaveSL2",
                                                 "SetWaveSL3",
                                                 "SetWaveVVVF"};
    // Guards the list itself. The 90 is the same number of names that the class table gives for
    // KZRCar.
    ASSERT_EQ(carMethods.size(), 90u);
    std::vector<std::string> registered;
    // Neighbouring rows with the same name are overloads and are taken as one. If overloads of a
    // method stood apart, the name would appear twice and the comparison would fail.
    for (const Row& row : TableRows())
        if (std::get<0>(row) == "KZRCar" && (registered.empty() || registered.back() != std::get<1>(row)))
            registered.push_back(std::get<1>(row));
    EXPECT_EQ(registered, carMethods) << "names and their order";

    RunLayout();
    // The table check above sees only what the table says. Asking the class itself also finds
    // inherited names, so a shared registration that reached cars through a base class would fail
    // here.
    py::exec("import kzrapi\n_car_names = set(n for n in dir(kzrapi.KZRCar) if not n.startswith('_'))", main);
    const auto names = main["_car_names"].cast<std::set<std::string>>();
    EXPECT_EQ(names, std::set<std::string>(carMethods.begin(), carMethods.end()));
}

// Calls every row once with values of its argument types, on the run's own
// wrappers where the class has objects in the fixture and on script-made
// ones otherwise. A row listed twice with the same Python types (LOG's int
// and int64 forms) gets values that only the later form takes.
constexpr const char* kCallEveryRow = R"(
import kzrapi
_samples = {'str': 'A', 'int': 0, 'float': 0.5, 'bool': True, 'object': [0], 'dict': {}, 'list': [0, 0, 0, 0, 0, 1]}
_wide = dict(_samples, int=2**40)
_seen = set()
_failures = []
for _cls, _name, _args in _rows:
    _target = kzrapi if _cls == 'kzrapi' else _instances.get(_cls) or getattr(kzrapi, _cls)()
    _values = _wide if (_cls, _name, _args) in _seen else _samples
    _seen.add((_cls, _name, _args))
    try:
        getattr(_target, _name)(*[_values[a] for a in _args.split(', ') if a])
    except Exception as e:
        _failures.append('%s.%s: %s' % (_cls, _name, e))
)";

// Each row has a call counter at the same index. The script picks one sample value per argument
// type and calls the method by name, and afterwards every counter must have moved. This proves
// that the overload meant by the row was chosen, and not merely that some method of that name
// exists.
TEST_F(KzrapiBindings, EveryRowIsReachedByItsArgumentTypes)
{
    // The train is needed twice, as the object for KZRTrain and as the owner of the car used
    // further down.
    CKZRSYSTrain* train = Train(Track(0, 0, 4)[0], 2);
    ASSERT_NE(train, nullptr);
    CKZRData* ats = ATS();
    CKZRData* camera = At(cameraPart.get(), Vec3d{0, 0, 0});
    // Objects of the remaining scripted kinds.
    std::map<std::string, CKZRData*> objects{{"KZRTrain", train}, {"KZRATS", ats}, {"KZRCamera", camera}};
    // These kinds are made as plain objects that get their type code afterwards. The code has to
    // be set before a wrapper is asked for, and each object takes the next id from 5000 on, so no
    // two share one.
    const struct {
        const char* cls;
        std::int32_t type;
    } kinds[] = {
        {"KZRVehicle", kTypeStructureCar},    {"KZRSignal", kTypeRailSignal},          {"KZRPoint", kTypeRailPoint},
        {"KZRTurntable", kTypeRailTurntable}, {"KZRCrossing", kTypeStructureCrossing}, {"KZRBell", kTypeSysBell},
        {"KZREmitter", kTypeSysEmitter},      {"KZRMotionPath", kTypeSysMotionPath}};
    std::int32_t id = 5000;
    for (const auto& kind : kinds) {
        CKZRData* object = document->GetObjectList()->CreateObjectWithId(0, id++);
        object->typeCode = kind.type;
        objects[kind.cls] = object;
    }
    // The run starts only now, after the objects have been placed in the layout.
    RunLayout();

    py::dict instances;
    for (const auto& [cls, object] : objects) {
        instances[py::str(cls)] = runtime->WrapperOf(object);
        // A None here would not stop the script: it would fall back to a wrapper made on the spot,
        // whose "bound to no object" errors are accepted below. The test would then pass without
        // having touched the real object.
        ASSERT_FALSE(instances[py::str(cls)].is_none()) << cls;
    }
    // The car belongs to the train and is not made on its own, so its wrapper is added by hand,
    // like that of the layout after it.
    CKZRCar* car = dynamic_cast<CKZRCar*>(train->cars.at(0).get());
    ASSERT_NE(car, nullptr);
    instances["KZRCar"] = runtime->WrapperOf(car);
    instances["KZRLayout"] = runtime->LayoutWrapper();
    // The script reads both values under exactly these names.
    main["_instances"] = instances;
    main["_rows"] = py::cast(TableRows());

    // The counters are cleared and then run only around the script, so calls made earlier cannot
    // make a row look reached.
    ResetKzrapiCallCounts();
    SetKzrapiCallCounting(true);
    // Each call has its own exception handler in the script, so one that raises is noted and the
    // remaining rows are still called. When a row with the same class, name and types comes a
    // second time, its int is 2**40. That does not fit 32 bits, so the first form refuses it and
    // the 64-bit form takes it.
    py::exec(kCallEveryRow, main);
    SetKzrapiCallCounting(false);

    // Both lists have the order of the table, so index i means the same binding in each.
    const auto rows = KzrapiBindingRows();
    const auto counts = KzrapiCallCounts();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // LOG's double-precision form: a Python float always matches the
        // single-precision form first.
        if (std::string(rows[i].name) == "LOG" && i > 0 && std::string(rows[i].arguments) == "float" &&
            std::string(rows[i - 1].arguments) == "int")
            continue;
        // Rows whose call raised are not exempt. The bound function has to be entered and counted
        // even if it then finds no object, whereas a call rejected for its argument types leaves
        // the counter at 0.
        EXPECT_GT(counts[i], 0u) << rows[i].className << "." << rows[i].name << "(" << rows[i].arguments << ")";
    }
    // Only the calls a bound object cannot answer raised, and the layout's
    // lookups of objects the layout does not have.
    for (const std::string& failure : main["_failures"].cast<std::vector<std::string>>()) {
        // rfind with position 0 tests for a prefix. The text at the end is what pybind11 reports
        // for a C++ exception that is not derived from std::exception, and it is accepted only
        // from the Get and Create methods of the layout.
        const bool lookupMiss = (failure.rfind("KZRLayout.Get", 0) == 0 || failure.rfind("KZRLayout.Create", 0) == 0) &&
                                failure.ends_with(": Caught an unknown exception!");
        // Any other message, such as one about incompatible arguments, fails the test and is
        // printed in full.
        EXPECT_TRUE(lookupMiss || failure.find("bound to no object") != std::string::npos) << failure;
    }
}

} // namespace
} // namespace kzr_test
