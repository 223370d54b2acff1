// What scripts change on the drawn picture (headless GL): the global camera
// a script places is the view the next frame draws.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/script_services.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "viewer/scene_render_test.h"

namespace kzr_test {
namespace {

namespace py = pybind11;

class ScriptScene : public SceneRenderTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        if (HasFatalFailure())
            return;
        InstallScripting();
        InstallSimRuntime();
        SetViewRuntime(&sim);
        document->SetRunClock([this] { return now; });
        auto* script = new CScript;
        script->Init(document->TakeNextScriptId(), document.get());
        script->text = "import kzrapi\n";
        document->SetLayoutScript(script);
        host.InitShaders(nullptr, device.get());
        host.SetDocument(document.get());
        host.Start(false);
        ASSERT_NE(CScriptRuntime::Running(), nullptr);
        main = py::module_::import("__main__").attr("__dict__");
        py::exec("import kzrapi\nL = kzrapi.LAYOUT()\nS = L.SYSTEM()\n", main);
    }
    void TearDown() override
    {
        main = py::object();
        CloseWorld();
        CloseDevice();
        SetViewRuntime(nullptr);
        RemoveSimRuntime();
        RemoveScripting();
    }
    struct Pixel {
        int r, g, b;
    };
    Pixel Centre()
    {
        now += 1.0 / 60.0;
        host.Frame();
        Draw();
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), kWidth / 2, kHeight / 2, 1, 1);
        return {p[0], p[1], p[2]};
    }

    CSimViewRuntime sim;
    double now = 0.0;
    py::object main;
};

TEST_F(ScriptScene, TheGlobalCameraAScriptPlacesIsTheViewDrawn)
{
    py::exec("S.SetGlobalCameraPos([1000, 400, 1100, 1000, 0, 1000])", main);
    const Pixel land = Centre();
    EXPECT_GT(land.g, land.b) << land.r << "," << land.g << "," << land.b;
    py::exec("S.SetGlobalCameraPos([1000, 20, 1000, 1000, 400, 980])", main);
    const Pixel sky = Centre();
    EXPECT_GT(sky.b, sky.g) << sky.r << "," << sky.g << "," << sky.b;
    EXPECT_DOUBLE_EQ(host.Camera().m_eye[1], 20.0);
}

} // namespace
} // namespace kzr_test
