// The module kzrapi as scripts see it: the interpreter version test, the
// script log functions, the wrappers the module hands out, the classes a
// script may or may not make, the window flags, the curve functions and the
// operations every scripted object shares.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>

#include "layout/objects/base/object/layout_object.h"
#include "scripting/kzrapi_module.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "tests/scripting/script_fixture.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

TEST(KzrapiVersion, OnlyTheVersionBuiltForLoadsTheModule)
{
    const struct {
        const char* interpreter;
        bool loads;
    } cases[] = {
        {"3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
        {"3.11", true},
        {"3.10.12 (main)", false},
        {"3.110.0", false},
        {"3.1", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInterpreterVersionCompatible(c.interpreter, "3.11"), c.loads) << c.interpreter;
    EXPECT_EQ(InterpreterVersionMismatchText("3.110.0", "3.11"),
              "Python version mismatch: module was compiled for Python 3.11, but the interpreter version is "
              "incompatible: 3.110.0.");
}

class Kzrapi : public ScriptTest {
protected:
    // Runs a layout whose script imports the module, then evaluates Python
    // expressions in its namespace.
    void RunLayout(const std::string& text = "import kzrapi\n")
    {
        LayoutScript(text);
        Run();
        main = py::module_::import("__main__").attr("__dict__");
    }
    ~Kzrapi() override { main = py::object(); }
    py::object Eval(const std::string& expression) { return py::eval(expression, main); }
    // The Python exception type name and text an expression raises; empty
    // when it raises nothing.
    std::pair<std::string, std::string> Raised(const std::string& expression)
    {
        try {
            Eval(expression);
        } catch (py::error_already_set& e) {
            return {py::str(e.type().attr("__name__")).cast<std::string>(), py::str(e.value()).cast<std::string>()};
        }
        return {};
    }
    py::object main;
};

TEST_F(Kzrapi, LogFormsPickTheirSourceByTheValue)
{
    RunLayout();
    const struct {
        const char* call;
        const char* source;
        const char* message;
    } cases[] = {
        {"kzrapi.LOG('text')", "string", "text"},
        {"kzrapi.LOG(5)", "int", "5"},
        {"kzrapi.LOG(-2**31)", "int", "-2147483648"},
        {"kzrapi.LOG(2**40)", "int64", "1099511627776"},
        {"kzrapi.LOG(1.5)", "float", "1.500000"},
        {"kzrapi.LOG(0.1)", "float", "0.100000"},
        {"kzrapi.LOG(123456789.0)", "float", "123456792.000000"},
        {"kzrapi.LOG(True)", "int", "1"},
    };
    for (const auto& c : cases) {
        const std::size_t before = Entries().size();
        Eval(c.call);
        const auto entries = Entries();
        ASSERT_EQ(entries.size(), before + 1) << c.call;
        EXPECT_EQ(entries.back().source, c.source) << c.call;
        EXPECT_EQ(entries.back().message, c.message) << c.call;
    }
    for (const char* call : {"kzrapi.LOG(None)", "kzrapi.LOG([1])", "kzrapi.LOG()"})
        EXPECT_EQ(Raised(call).first, "TypeError") << call;
    Eval("kzrapi.CLEARLOG()");
    EXPECT_TRUE(runtime->Log().empty());
}

TEST_F(Kzrapi, TheRunsWrappersAreTheSameObjectOnEveryCall)
{
    RunLayout();
    EXPECT_TRUE(Eval("kzrapi.LAYOUT() is kzrapi.LAYOUT()").cast<bool>());
    EXPECT_TRUE(Eval("kzrapi.SYSTEM() is kzrapi.SYSTEM()").cast<bool>());
    EXPECT_TRUE(Eval("kzrapi.ImGui() is kzrapi.ImGui()").cast<bool>());
    EXPECT_EQ(Eval("kzrapi.SYSTEM().GetTYPE()").cast<int>(), 4096);
    EXPECT_EQ(Eval("kzrapi.__doc__").cast<std::string>(), "KZRQJ module.");
}

TEST_F(Kzrapi, OnlyTheConstructibleClassesCanBeMadeByAScript)
{
    RunLayout();
    for (const char* cls : {"KZRTrain", "KZRCar", "KZREmitter", "KZRMotionPath"}) {
        const auto [type, text] = Raised(std::string("kzrapi.") + cls + "()");
        EXPECT_EQ(type, "TypeError") << cls;
        EXPECT_TRUE(text.ends_with(": No constructor defined!")) << text;
    }
    const struct {
        const char* cls;
        int type;
    } made[] = {{"KZRVehicle", 260},  {"KZRSignal", 257},  {"KZRPoint", 256}, {"KZRTurntable", 259},
                {"KZRCrossing", 258}, {"KZRCamera", 2},    {"KZRBell", 3},    {"KZRATS", 4},
                {"KZRLayout", 0},     {"KZRSystem", 4096}, {"KZRSky", 4097},  {"KZRSprite", 4098}};
    for (const auto& m : made)
        EXPECT_EQ(Eval(std::string("kzrapi.") + m.cls + "().GetTYPE()").cast<int>(), m.type) << m.cls;
    EXPECT_EQ(Eval("kzrapi.KZRTrainSearchList().DISTANCE()").cast<double>(), 0.0);
    EXPECT_EQ(Eval("kzrapi.KZRTrainSearchList().FRONT()").cast<int>(), 0);
}

TEST_F(Kzrapi, AWrapperBoundToNoObjectRaisesNamingClassAndMethod)
{
    RunLayout();
    const struct {
        const char* call;
        const char* names;
    } cases[] = {
        {"kzrapi.KZRPoint().GetID()", "KZRPoint.GetID"},
        {"kzrapi.KZRATS().SetStatusDataInt('k', 1)", "KZRATS.SetStatusDataInt"},
        {"kzrapi.KZRCamera().SetView()", "KZRCamera.SetView"},
        {"kzrapi.KZRLayout().GetDict()", "KZRLayout.GetDict"},
        {"kzrapi.KZRLayout().Broadcast('m', {})", "KZRLayout.Broadcast"},
        {"kzrapi.KZRSprite().GetDict()", "KZRSprite.GetDict"},
    };
    for (const auto& c : cases) {
        const auto [type, text] = Raised(c.call);
        EXPECT_EQ(type, "RuntimeError") << c.call;
        EXPECT_TRUE(text.starts_with(std::string(c.names) + ":")) << text;
    }
    // A layout wrapper a script made leaves the run's own alone: the log
    // still takes lines and LAYOUT still answers.
    Eval("kzrapi.KZRLayout()");
    Eval("kzrapi.LOG('still logging')");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"still logging"}));
    EXPECT_TRUE(Eval("kzrapi.LAYOUT().GetDict() is kzrapi.LAYOUT().GetDict()").cast<bool>());
}

TEST_F(Kzrapi, WindowFlagsCombineIntoIntsAndStayOutOfTheModuleNamespace)
{
    RunLayout();
    EXPECT_EQ(Eval("int(kzrapi.ImGuiWindowFlags.NoMove | kzrapi.ImGuiWindowFlags.NoResize)").cast<int>(), 6);
    EXPECT_EQ(Eval("int(kzrapi.ImGuiWindowFlags.NoInputs)").cast<int>(), 0xC0200);
    EXPECT_EQ(Eval("int(kzrapi.ImGuiWindowFlags.NoNav)").cast<int>(), 0xC0000);
    EXPECT_FALSE(Eval("hasattr(kzrapi, 'NoMove')").cast<bool>());
    // Accepted by an int parameter.
    Eval("kzrapi.LOG(kzrapi.ImGuiWindowFlags.NoMove | kzrapi.ImGuiWindowFlags.NoResize)");
    ASSERT_FALSE(EntriesFrom("int").empty());
    EXPECT_EQ(EntriesFrom("int").back().message, "6");
}

TEST_F(Kzrapi, CurvesFollowTheirFormulasAndRangeTests)
{
    RunLayout();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* call;
        double expected; // NaN: the result is NaN
    } cases[] = {
        // clamp limits x itself (a 0..1 range test gave clamp(5, 0, 10) = 10).
        {"clamp(5, 0, 10)", 5},
        {"clamp(0.5, 2, 10)", 2},
        {"clamp(-1, 0, 1)", 0},
        {"clamp(2, 0, 1)", 1},
        {"clamp(float('nan'), 0, 1)", nan},
        // step and pulse follow their formulas outside 0..1.
        {"step(0.5, 0.5)", 1},
        {"step(-2, -1)", 1},
        {"step(0.5, -1)", 0},
        {"step(0.5, 2)", 1},
        {"pulse(0.2, 0.4, 0.3)", 1},
        {"pulse(0.2, 0.4, 1.5)", 0},
        {"pulse(0.2, 0.4, -1)", 0},
        // smoothstep limits u, not x; equal edges are a step.
        {"smoothstep(0, 1, 0.5)", 0.5},
        {"smoothstep(0, 10, 5)", 0.5},
        {"smoothstep(0, 1, -1)", 0},
        {"smoothstep(0, 1, 2)", 1},
        {"smoothstep(1, 1, 0.5)", 0},
        {"smoothstep(1, 1, 2)", 1},
        {"smoothstep(0, 1, float('nan'))", nan},
        // leap, gammacorrect, bias and gain keep their range tests.
        {"leap(2, 4, 0.25)", 2.5},
        {"leap(2, 4, -1)", 2},
        {"leap(2, 4, 2)", 4},
        {"leap(2, 4, float('nan'))", nan},
        {"gammacorrect(0, 0.5)", 0},
        {"gammacorrect(2, 0.25)", 0.5},
        {"gammacorrect(2, -1)", 0},
        {"gammacorrect(2, 2)", 1},
        {"bias(0.5, 0.3)", 0.3},
        {"bias(0.5, -1)", 0},
        {"bias(0.5, 2)", 1},
        {"bias(0.5, float('nan'))", nan},
        {"gain(0.5, 0.25)", 0.25},
        {"gain(0.5, 0.5)", 0.5},
        {"gain(0.5, -1)", 0},
        {"gain(0.5, 2)", 1},
    };
    for (const auto& c : cases) {
        const double got = Eval(std::string("kzrapi.") + c.call).cast<double>();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.call << " = " << got;
        else
            EXPECT_NEAR(got, c.expected, 1e-12) << c.call;
    }
}

TEST_F(Kzrapi, ObjectsShareTheirCommonOperations)
{
    CKZRData* ats = ATS();
    ats->SetNameUtf8("ホーム進入");
    CKZRData* camera = At(cameraPart.get(), Vec3d{10, 0, 20});
    camera->rotation = 45.0f;
    LayoutScript("import kzrapi\n");
    ScriptOf(*ats, "");
    // The objects' status values are the layout run's.
    CRunStates run{*document};
    Run();
    main = py::module_::import("__main__").attr("__dict__");
    main["ats"] = runtime->WrapperOf(ats);
    main["cam"] = runtime->WrapperOf(camera);
    // The name is the one at the start of the run.
    ats->SetNameUtf8("renamed");
    EXPECT_EQ(Eval("ats.GetNAME()").cast<std::string>(), "ホーム進入");
    EXPECT_EQ(Eval("ats.GetID()").cast<int>(), ats->GetObjectId());
    EXPECT_EQ(Eval("ats.GetTYPE() * 1000 + cam.GetTYPE()").cast<int>(), 4002);
    EXPECT_TRUE(Eval("ats.ExistScript()").cast<bool>());
    EXPECT_FALSE(Eval("cam.ExistScript()").cast<bool>());
    EXPECT_EQ(Eval("cam.GetPosition()").cast<std::vector<double>>(), (std::vector<double>{10, 0, 20}));
    EXPECT_EQ(Eval("cam.GetRotate()").cast<double>(), 45.0);
    EXPECT_TRUE(Eval("ats.GetDict() is ats.GetDict()").cast<bool>());

    // Getters look up and never make a value; a setter overwrites the type.
    EXPECT_EQ(Eval("ats.GetStatusDataInt('missing')").cast<std::int64_t>(), 0);
    EXPECT_EQ(Eval("ats.GetStatusDataString('missing')").cast<std::string>(), "");
    EXPECT_EQ(FindStatusData(*ats, "missing"), nullptr);
    EXPECT_TRUE(Eval("ats.SetStatusDataFloat('k', 2.5)").cast<bool>());
    EXPECT_EQ(Eval("ats.GetStatusDataInt('k')").cast<std::int64_t>(), 0);
    EXPECT_EQ(Eval("ats.GetStatusDataFloat('k')").cast<double>(), 2.5);
    EXPECT_TRUE(Eval("ats.SetStatusDataInt('k', 2**40)").cast<bool>());
    EXPECT_EQ(Eval("ats.GetStatusDataInt('k')").cast<std::int64_t>(), std::int64_t{1} << 40);
    EXPECT_EQ(Eval("ats.GetStatusDataFloat('k')").cast<double>(), 0.0);
    EXPECT_TRUE(Eval("ats.SetStatusDataString('k', '駅')").cast<bool>());
    EXPECT_EQ(Eval("ats.GetStatusDataString('k')").cast<std::string>(), "駅");
    ASSERT_NE(FindStatusData(*ats, "k"), nullptr);
    EXPECT_EQ(FindStatusData(*ats, "k")->GetOwnerObjectId(), ats->GetObjectId());

    Eval("ats.ClearUserEventFunction()");
    EXPECT_EQ(Eval("ats.GetUserEventFunction()").cast<std::string>(), "");
}

TEST_F(Kzrapi, EventRegistrationsOfObjects)
{
    CKZRData* ats = ATS();
    CKZRData* camera = At(cameraPart.get(), Vec3d{0, 0, 0});
    RunLayout();
    main["ats"] = runtime->WrapperOf(ats);
    main["cam"] = runtime->WrapperOf(camera);
    // Keys: only an upper-case letter or a digit, the first character.
    EXPECT_EQ(Eval("cam.SetEventKeyDown('a')").cast<int>(), 0);
    EXPECT_EQ(Eval("cam.SetEventKeyDown('')").cast<int>(), 0);
    EXPECT_EQ(Eval("cam.SetEventKeyDown('-')").cast<int>(), 0);
    const int uid = Eval("cam.SetEventKeyDown('A1', 3)").cast<int>();
    EXPECT_NE(uid, 0);
    ASSERT_FALSE(runtime->Events().empty());
    const CEventInfo& record = *runtime->Events().front();
    EXPECT_EQ(record.id, uid);
    EXPECT_EQ(record.key, 'A');
    EXPECT_EQ(record.userValue, 3);
    EXPECT_EQ(py::dict(record.parameters)["keycode"].cast<std::string>(), "A");
    // Only the objects that take the user's focus have key events.
    EXPECT_EQ(Raised("ats.SetEventKeyDown('A')").first, "AttributeError");
    EXPECT_EQ(Raised("ats.IsActive()").first, "AttributeError");

    const std::size_t records = runtime->Events().size();
    Eval("ats.ResetEvent(0)");
    EXPECT_EQ(runtime->Events().size(), records);
    EXPECT_FALSE(runtime->Events().front()->deleted);
    const int after = Eval("ats.SetEventAfter(2)").cast<int>();
    Eval("ats.ResetEvent(" + std::to_string(after) + ")");
    EXPECT_TRUE(runtime->Events().front()->deleted);
    // Without a running viewer no object is active or viewed.
    EXPECT_FALSE(Eval("cam.IsActive() or cam.IsView()").cast<bool>());
}

} // namespace
} // namespace kzr_test
