#pragma once
// A running layout for the rolling-stock wrapper tests: a ten-piece straight
// track, a three-car train on it (more trains on request), the simulation
// and the scripts running as the viewer start runs them, frames at 60 per
// second of the run clock, and Python expressions evaluated in the scripts'
// namespace with the train's wrapper as `train`.
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "layout/objects/trains/train.h"
#include "sim/run_install.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {

class RollingStockTest : public ScriptTest {
protected:
    RollingStockTest() { InstallSimRuntime(); }
    ~RollingStockTest() override
    {
        main = pybind11::object();
        runtime->Stop();
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }

    // The track, a train of `cars` cars on piece 5 and, before the start,
    // whatever `before` adds; then the run with the layout script.
    CKZRSYSTrain& StartRun(int cars = 3, const std::string& layoutScript = "import kzrapi\n")
    {
        if (track.empty())
            track = Track(1000, 1000, 10);
        train = Train(track[5], cars);
        train->maxSpeedOverride = 120.0f;
        LayoutScript(layoutScript);
        Start();
        main = pybind11::module_::import("__main__").attr("__dict__");
        main["train"] = runtime->WrapperOf(train);
        return *train;
    }
    pybind11::object Eval(const std::string& expression) { return pybind11::eval(expression, main); }
    void Exec(const std::string& statements) { pybind11::exec(statements, main); }
    template <class T>
    T Get(const std::string& expression)
    {
        return Eval(expression).cast<T>();
    }
    // The Python exception type and text a statement raises; empty when none.
    std::pair<std::string, std::string> Raised(const std::string& statements)
    {
        try {
            Exec(statements);
        } catch (pybind11::error_already_set& e) {
            return {pybind11::str(e.type().attr("__name__")).cast<std::string>(),
                    pybind11::str(e.value()).cast<std::string>()};
        }
        return {};
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            now += 1.0 / 60.0;
            world->ViewerFrame({});
        }
    }

    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
    pybind11::object main;
};

} // namespace kzr_test
