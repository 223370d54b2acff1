// KZRCar: one car of a running train as scripts see it (identity, place,
// lights, head marks and options, pantographs, light colours, texture,
// doors and sounds), and KZRVehicle's own operations on a road vehicle.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Identity and place
//   [SECTION] Lights and display
//   [SECTION] Doors
//   [SECTION] Sounds
//   [SECTION] Road vehicles
#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "content/cars/car.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "scripting/kzrapi_binding.h"
#include "scripting/script.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_rolling_stock.h"
#include "sim/car_door_events.h"
#include "sim/car_run.h"
#include "sim/car_sound.h"
#include "sim/run_states.h"

namespace py = pybind11;

namespace {

// [SECTION] Helpers

using W = pyKZRCar;

// Counts characters, not UTF-16 units: 63 characters that are all surrogate pairs make a tag of
// 126 units.
constexpr std::size_t kMaxTagCharacters = 63;

// Scripts get a fresh list of three numbers at each call, a copy of the position; changing the
// list moves nothing in the car.
py::list Xyz(const Vec3d& at)
{
    py::list list;
    list.append(at.x);
    list.append(at.y);
    list.append(at.z);
    return list;
}

// One line in the script log with the car as its source.
void LogMessage(const CKZRCar& car, const char* method, const char* message)
{
    LogScriptMethod("KZRCar", car.id, method, message);
}

// A tag from a script: UTF-8 decoded, at most 63 characters, never half
// of a surrogate pair.
std::u16string TagText(const std::string& text)
{
    std::u16string tag = platform::Utf8ToUtf16(text);
    std::size_t units = 0;
    // Walks the tag one character at a time and lets units run ahead by 1 or 2. A high surrogate
    // with a unit after it takes both, so a cut can only fall behind the pair: 62 letters, one
    // pair and more text stop at 63 characters with units at 64. A high surrogate that is the last
    // unit counts 1, which keeps units from passing tag.size().
    for (std::size_t characters = 0; units < tag.size() && characters < kMaxTagCharacters; ++characters)
        units += tag[units] >= 0xD800 && tag[units] <= 0xDBFF && units + 1 < tag.size() ? 2 : 1;
    // units is at most tag.size() here, so the resize only cuts and never pads with zero units.
    tag.resize(units);
    return tag;
}

// The smaller of the part's beam light count and kLightParams; 0 for a car without a part. Scripts
// read the same number through GetCountLightParam.
int LightParamCount(const CKZRCar& car)
{
    return car.part ? std::min(static_cast<int>(car.part->beamLights.size()), CKZRCar::kLightParams) : 0;
}

// Guards the light setters and GetLightIntensity before an index from a script reaches
// lightParams. For a car with no lights the count is 0, so even index 0 fails.
bool InLightParams(const CKZRCar& car, int index)
{
    return index >= 0 && index < LightParamCount(car);
}

// 0..1, a NaN kept out.
float Unit(double value, float otherwise)
{
    // Comparisons with a NaN are false, so clamp cannot be relied on to bring one into range; it
    // is tested first and replaced by `otherwise`, for which callers pass the value already
    // stored. Other input is clamped: 1.7 gives 1, -0.2 gives 0, infinity gives 1.
    return std::isnan(value) ? otherwise : static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// The car's record in the run; outside a run a blank one, whose reads give
// the defaults and whose writes leave nothing.
CarRunState& Run(const CKZRCar& car)
{
    return RunRecordOrBlank(car);
}
// Fetches the car and its record anew on each script call, so the bound functions hold no
// reference to a record from one call to the next.
CarRunState& Run(W& w)
{
    return Run(w.Car());
}

// A flag of the car's record reached by a member pointer.
template <class Binder>
void DefFlag(Binder& b, const char* getter, const char* setter, bool CarRunState::*flag)
{
    // The setter stores the flag and does nothing more, so this fits only flags whose change needs
    // no further work. The head and tail lights are set through CCarRun instead. The member
    // pointer is copied into both functions, which outlive this call.
    b.Def(getter, [flag](W& w) { return Run(w).*flag; }).Def(setter, [flag](W& w, bool on) { Run(w).*flag = on; });
}

// The two forms of a sound setter: by resource number and by tag.
template <class Binder, class Set>
void DefWave(Binder& b, const char* name, Set set)
{
    // Both forms end in the same call: the number form passes an empty tag, the tag form passes id
    // 0. pybind11 picks the overload by the type of the argument. `name` is kept as a bare pointer
    // for the log line, so it must be a string that lasts as long as the binding, as the literals
    // used here do.
    b.Def(name, [set](W& w, std::int32_t id) {
         set(w.Car(), id, std::u16string());
     }).Def(name, [set, name](W& w, const std::string& tag) {
        CKZRCar& car = w.Car();
        // An empty tag would reach `set` as id 0 with no tag, the same as the number form called
        // with 0, so it is logged and dropped here and the sound stays as it was.
        if (tag.empty()) {
            LogMessage(car, name, "no tag");
            return;
        }
        set(car, 0, TagText(tag));
    });
}

// Fixes the slot inside the setter, so a script chooses only the sound. The horn is not bound this
// way because its setter takes a kind as well.
template <class Binder>
void DefWaveSlot(Binder& b, const char* name, CarWaveSlotIndex slot)
{
    DefWave(b, name, [slot](CKZRCar& car, std::int32_t id, const std::u16string& tag) {
        CCarSound::SetWave(car, slot, id, tag);
    });
}

// Binds the car's user event function as a layout object's is bound: a
// global function name, or a module and a function joined by "."; what
// the interpreter lacks is logged and leaves none bound.
void SetUserFunction(CKZRCar& car, const std::string& text)
{
    CarRunState& run = Run(car);
    // Cleared before any check, so a call that fails further down also removes the function bound
    // earlier instead of leaving it in force.
    run.userFunction.clear();
    run.userModule.clear();
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!runtime)
        return;
    // The module is what stands before the first dot, the function what stands after the last.
    // "mod.func" gives mod and func; "a.b.c" gives a and c, the middle being dropped; "func" has
    // no dot and gives an empty module, which means a global function.
    const std::size_t first = text.find('.'), last = text.rfind('.');
    const std::string module = first == std::string::npos ? std::string() : text.substr(0, first);
    const std::string function = last == std::string::npos ? text : text.substr(last + 1);
    // Refuses "" and "mod.", which name no function, and ".func", which has a dot but no module.
    // The test on `first` is needed because a plain "func" also has an empty module and is valid.
    if (function.empty() || (first != std::string::npos && module.empty())) {
        runtime->WriteScriptLog(fmt::format("Key Empty (SetUserFunc) Car[{}]", car.id));
        return;
    }
    // The module is looked up before its key, so the log tells a missing module from a missing
    // function, and ModuleHasKey is asked only about a module the runtime has.
    if (!module.empty()) {
        if (!runtime->HasModule(module)) {
            runtime->WriteScriptLog(fmt::format("No Module (SetUserFunc): {}", text));
            return;
        }
        if (!runtime->ModuleHasKey(module, function)) {
            runtime->WriteScriptLog(fmt::format("No Module Key (SetUserFunc): {}", text));
            return;
        }
    } else if (!runtime->HasGlobal(function)) {
        runtime->WriteScriptLog(fmt::format("No Global Key (SetUserFunc): {}", text));
        return;
    }
    // Written only once the checks have passed, so the record holds either a name that was found
    // or nothing. It keeps the names as text, not the Python function itself.
    run.userModule = module;
    run.userFunction = function;
}

// Shared by both forms of SetTexture: a number comes with an empty name, a tag with id 0. The
// script gets the result as a bool, and a failure also leaves a line in the log.
bool SetTextureFrom(CKZRCar& car, std::int32_t id, const std::u16string& name)
{
    if (CCarRun::SetTexture(car, Run(car), id, name))
        return true;
    LogMessage(car, "SetTexture", "error res");
    return false;
}

} // namespace

namespace {

using CarBinder = KzrapiBinder<py::class_<W, std::shared_ptr<W>>>;

// [SECTION] Identity and place

void BindCarIdentity(CarBinder& b)
{
    // For GetTirePosition and GetLinkPosition, an end of 0 or less picks entry 0 and anything
    // greater picks entry 1, so no number from a script indexes outside the pair.
    b.Def("ExistScript", [](W& w) { return w.Car().GetScript() != nullptr; })
        .Def("GetDict", [](W& w) { return w.GetDict(); })
        .Def("GetTrain",
             [](W& w) -> py::object {
                 CKZRCar& car = w.Car();
                 CScriptRuntime* runtime = CScriptRuntime::Running();
                 // Stays an empty py::object when no runtime is running or the car belongs to no
                 // train.
                 py::object wrapper = runtime && car.train ? runtime->WrapObject(*car.train) : py::object();
                 // An empty py::object holds no Python object at all, not even None, and must not
                 // be handed back as a result; the script gets None instead.
                 return wrapper ? wrapper : py::object(py::none());
             })
        .Def("SetUserEventFunction", [](W& w, const std::string& text) { SetUserFunction(w.Car(), text); })
        .Def("ClearUserEventFunction",
             [](W& w) {
                 // Module and function are cleared together, since a module name left behind would
                 // still be reported by GetModuleUserEventFunction.
                 CarRunState& run = Run(w);
                 run.userFunction.clear();
                 run.userModule.clear();
             })
        .Def("GetUserEventFunction", [](W& w) { return Run(w).userFunction; })
        .Def("GetModuleUserEventFunction", [](W& w) { return Run(w).userModule; })
        .Def("GetCarNumber",
             [](W& w) {
                 const CKZRCar& car = w.Car();
                 // Scripts count cars from 1: index 0 in the train reads as car 1, and 0 is the
                 // answer for a car without a train.
                 return car.train ? car.train->FindCarIndex(car.id) + 1 : 0;
             })
        .Def("GetCarPos",
             [](W& w) {
                 const CKZRCar& car = w.Car();
                 // A car without a train reads -1; otherwise the value is the train's own answer
                 // for this car.
                 return car.train ? car.train->GetCarEndKind(car.id) : -1;
             })
        .Def("GetCarType",
             [](W& w) {
                 const CKZRCar& car = w.Car();
                 return car.part ? static_cast<std::int64_t>(car.part->carType) : std::int64_t{0};
             })
        .Def("IsReverseDisp", [](W& w) { return w.Car().IsReverseDisp(); })
        .Def("GetPosition", [](W& w) { return Xyz(w.Car().GetCarPosition()); })
        .Def("GetTirePosition", [](W& w, int end) { return Xyz(w.Car().tirePositions[end <= 0 ? 0 : 1].point); })
        .Def("GetLinkPosition", [](W& w, int end) { return Xyz(w.Car().couplerPositions[end <= 0 ? 0 : 1].point); })
        .Def("GetRotateX", [](W& w) { return static_cast<double>(w.Car().GetRotateX(Run(w))); })
        .Def("GetRotateY", [](W& w) { return static_cast<double>(w.Car().GetRotateY()); })
        .Def("GetRotateZ", [](W& w) { return static_cast<double>(w.Car().GetRotateZ()); })
        .Def("GetTilt", [](W& w) { return static_cast<double>(Run(w).totalRoll); });
}

// [SECTION] Lights and display

void BindCarLights(CarBinder& b)
{
    b.Def("GetHeadlight", [](W& w) { return Run(w).headLight; })
        .Def("SetHeadlight", [](W& w, bool on) { CCarRun::SetHeadlight(Run(w), on); })
        .Def("GetTaillight", [](W& w) { return Run(w).tailLight; })
        .Def("SetTaillight", [](W& w, bool on) { CCarRun::SetTaillight(Run(w), on); });
    DefFlag(b, "GetRoomlight", "SetRoomlight", &CarRunState::roomLight);
    DefFlag(b, "GetSCIndicator", "SetSCIndicator", &CarRunState::scIndicator);
    DefFlag(b, "GetEGIndicator", "SetEGIndicator", &CarRunState::egIndicator);
    DefFlag(b, "GetRollsignLight", "SetRollsignLight", &CarRunState::rollsignLight);
    DefFlag(b, "GetCabLight", "SetCabLight", &CarRunState::cabLight);
    DefFlag(b, "GetLEDLight", "SetLEDLight", &CarRunState::ledLight);
    DefFlag(b, "GetSmoke", "SetSmoke", &CarRunState::smoke);
    DefFlag(b, "GetSystemResMode", "SetSystemResMode", &CarRunState::systemResourceMode);
    b.Def("SetDoorIndicatorMode",
          [](W& w, std::int32_t mode) {
              CKZRCar& car = w.Car();
              // A mode outside 0..3 is ignored without a log line. The change is passed the
              // layout's run time, or 0.0 when the car has no train or the train no document.
              if (mode >= 0 && mode <= 3)
                  CCarRun::SetDoorIndicatorMode(
                      car, Run(car), mode, car.train && car.train->document ? car.train->document->GetRunTime() : 0.0);
          })
        .Def("GetNDHeadlight", [](W& w, int end) { return Run(w).forcedHeadLight[std::clamp(end, 0, 1)]; })
        .Def("GetNDTaillignt", [](W& w, int end) { return Run(w).forcedTailLight[std::clamp(end, 0, 1)]; })
        .Def("SetNDHeadlight", [](W& w, int end, bool on) { CCarRun::SetNDHeadlight(Run(w), end, on); })
        .Def("SetNDTaillight", [](W& w, int end, bool on) { CCarRun::SetNDTaillight(Run(w), end, on); })
        .Def("ResetNDHeadlight",
             [](W& w) {
                 // Clears only the forced flags of both ends; the ordinary headLight flag keeps
                 // its value.
                 CarRunState& run = Run(w);
                 run.forcedHeadLight[0] = run.forcedHeadLight[1] = false;
             })
        .Def("ResetNDTaillight",
             [](W& w) {
                 CarRunState& run = Run(w);
                 run.forcedTailLight[0] = run.forcedTailLight[1] = false;
             })
        .Def("GetCountOfHeadmark",
             [](W& w) {
                 const CKZRCar& car = w.Car();
                 return car.part ? car.part->headmarkCount : 0;
             })
        .Def("GetHeadmarkDisp", [](W& w, int index) { return CCarRun::GetHeadmarkDisp(Run(w), index); })
        .Def("SetHeadmarkDisp",
             [](W& w, int index, bool on) {
                 // The limit is the record's kHeadmarks, not the part's headmarkCount, so a script
                 // may set a mark beyond what GetCountOfHeadmark reports; an index past the limit
                 // is ignored.
                 if (index >= 0 && index < CarRunState::kHeadmarks)
                     Run(w).headmarkDisplay[index] = on;
             })
        .Def("GetOptionDisp",
             [](W& w, int slot) { return slot >= 0 && slot < CarRunState::kOptionSlots && Run(w).optionDisplay[slot]; })
        .Def("SetOptionDisp", [](W& w, int slot, bool on) { CCarRun::SetOptionDisp(Run(w), slot, on); })
        .Def("GetCountOfPantograph",
             [](W& w) {
                 const CKZRCar& car = w.Car();
                 return car.part ? car.part->pantoCount : 0;
             })
        .Def("GetPantograph", [](W& w, int index) { return w.Car().GetPantograph(Run(w), index); })
        .Def("SetPantograph", [](W& w, int index, bool raised) { w.Car().SetPantograph(Run(w), index, raised); })
        .Def("GetCountLightParam", [](W& w) { return LightParamCount(w.Car()); })
        .Def("GetLightColor",
             [](W& w, int index) {
                 const CKZRCar& car = w.Car();
                 // An index that names no light reads entry 0 instead of failing, so the script
                 // gets a list of three numbers in that case too, even for a car without lights.
                 const CarLightParam& light = Run(car).lightParams[InLightParams(car, index) ? index : 0];
                 py::list list;
                 for (int i = 0; i < 3; ++i)
                     list.append(static_cast<double>(light.colour[i]));
                 return list;
             })
        .Def("GetLightIntensity",
             [](W& w, int index) {
                 const CKZRCar& car = w.Car();
                 // Unlike GetLightColor, an index that names no light does not fall back to entry
                 // 0 but reads 0.0.
                 return InLightParams(car, index) ? static_cast<double>(Run(car).lightParams[index].intensity) : 0.0;
             })
        .Def("SetLightColor",
             [](W& w, int index, double r, double g, double bl) {
                 CKZRCar& car = w.Car();
                 if (!InLightParams(car, index))
                     return;
                 CarRunState& run = Run(car);
                 float* colour = run.lightParams[index].colour;
                 // Each channel falls back to its own old value, so a NaN in one does not stop the
                 // others: from 0.2, 0.2, 0.2 the arguments NaN, 0.5, 2.0 give 0.2, 0.5, 1.0.
                 colour[0] = Unit(r, colour[0]);
                 colour[1] = Unit(g, colour[1]);
                 colour[2] = Unit(bl, colour[2]);
                 // Called once, after the three channels are stored, so it works from the finished
                 // colour and not from a half-changed one.
                 CCarRun::UpdateLightColors(run);
             })
        .Def("SetLightIntensity",
             [](W& w, int index, double value) {
                 CKZRCar& car = w.Car();
                 if (!InLightParams(car, index))
                     return;
                 CarRunState& run = Run(car);
                 // A NaN leaves the light's intensity as it was. The update after it is the same
                 // one a colour change needs.
                 run.lightParams[index].intensity = Unit(value, run.lightParams[index].intensity);
                 CCarRun::UpdateLightColors(run);
             })
        .Def("SetTexture", [](W& w, std::int32_t id) { return SetTextureFrom(w.Car(), id, std::u16string()); })
        .Def("SetTexture",
             [](W& w, const std::string& tag) {
                 CKZRCar& car = w.Car();
                 // The script gets false here just as for a texture that could not be set; only
                 // the log tells them apart, "no tag" against "error res".
                 if (tag.empty()) {
                     LogMessage(car, "SetTexture", "no tag");
                     return false;
                 }
                 return SetTextureFrom(car, 0, TagText(tag));
             })
        .Def("ResetTexture", [](W& w) { CCarRun::ResetTexture(Run(w)); })
        // The formation's setting; SetTextureColorkey changes only the run's.
        .Def("GetTextureColorkey", [](W& w) { return w.Car().textureColourKey != 0; })
        .Def("SetTextureColorkey", [](W& w, bool on) { Run(w).colourKeyMode = on; });
}

// [SECTION] Doors

void BindCarDoors(CarBinder& b)
{
    // The status depends on the run and is read with the car's record; type, mode and side come
    // from the car alone. The three calls for a whole side let the script choose side and mode,
    // while the -1 between them is fixed here.
    b.Def("GetDoorStatus", [](W& w, std::int32_t number) { return w.Car().GetDoorStatus(Run(w), number); })
        .Def("GetDoorType", [](W& w, std::int32_t number) { return w.Car().GetDoorType(number); })
        .Def("GetDoorMode", [](W& w, std::int32_t number) { return w.Car().GetDoorMode(number); })
        .Def("GetDoorSide", [](W& w, std::int32_t number) { return w.Car().GetDoorSide(number); })
        .Def("OpenDoor", [](W& w, std::int32_t number) { CCarRun::OpenDoor(w.Car(), Run(w), number); })
        .Def("CloseDoor", [](W& w, std::int32_t number) { CCarRun::CloseDoor(w.Car(), Run(w), number); })
        .Def("PauseDoor", [](W& w, std::int32_t number) { CCarRun::PauseDoor(w.Car(), Run(w), number); })
        .Def("OpenDoor_Side",
             [](W& w, std::int32_t side, std::int32_t mode) { OpenCarDoorSide(w.Car(), side, -1, mode); })
        .Def("CloseDoor_Side",
             [](W& w, std::int32_t side, std::int32_t mode) { CloseCarDoorSide(w.Car(), side, -1, mode); })
        .Def("PauseDoor_Side", [](W& w, std::int32_t side, std::int32_t mode) {
            // Pausing a side works on the record through CCarRun directly, whereas opening and
            // closing one go through OpenCarDoorSide and CloseCarDoorSide, which take the car
            // without its record.
            CCarRun::PauseDoorSide(w.Car(), Run(w), side, -1, mode);
        });
}

// [SECTION] Sounds

void BindCarSounds(CarBinder& b)
{
    DefWaveSlot(b, "SetWaveBrake", kWaveBrake);
    DefWaveSlot(b, "SetWaveCompressor", kWaveCompressor);
    DefWaveSlot(b, "SetWaveDiesel", kWaveDiesel);
    DefWaveSlot(b, "SetWaveDoorOpen", kWaveDoorOpen);
    DefWaveSlot(b, "SetWaveDoorClose", kWaveDoorClose);
    // Scripts say gap where the slots say joint: SetWaveGap1 fills kWaveJoint1 and SetWaveGap2
    // fills kWaveJoint2.
    DefWaveSlot(b, "SetWaveGap1", kWaveJoint1);
    DefWaveSlot(b, "SetWaveGap2", kWaveJoint2);
    DefWaveSlot(b, "SetWaveHigh", kWaveHigh);
    DefWaveSlot(b, "SetWaveLow", kWaveLow);
    // Only the lowest bit of the kind counts.
    b.Def("SetWaveHorn", [](W& w, int kind, std::int32_t id) {
         // Even kinds fall to 0 and odd ones to 1, so 2 acts as 0 and 3 as 1, and no kind from a
         // script is out of range.
         CCarSound::SetWaveHorn(w.Car(), kind & 1, id, std::u16string());
     }).Def("SetWaveHorn", [](W& w, int kind, const std::string& tag) {
        CKZRCar& car = w.Car();
        if (tag.empty()) {
            LogMessage(car, "SetWaveHorn", "no tag");
            return;
        }
        CCarSound::SetWaveHorn(car, kind & 1, 0, TagText(tag));
    });
    DefWaveSlot(b, "SetWaveIdle", kWaveIdle);
    DefWaveSlot(b, "SetWavePower", kWavePower);
    DefWaveSlot(b, "SetWaveSL1", kWaveSL1);
    DefWaveSlot(b, "SetWaveSL2", kWaveSL2);
    DefWaveSlot(b, "SetWaveSL3", kWaveSL3);
    DefWaveSlot(b, "SetWaveVVVF", kWaveVVVF);
}

} // namespace

void BindCarOperations(py::class_<W, std::shared_ptr<W>>& cls)
{
    // The template argument is deduced from cls and gives the CarBinder the four functions take.
    // One binder passes through them in turn, so the methods are defined in a single sequence.
    KzrapiBinder b(cls, "KZRCar");
    BindCarIdentity(b);
    BindCarLights(b);
    BindCarDoors(b);
    BindCarSounds(b);
}

// [SECTION] Road vehicles

void BindVehicleOperations(py::class_<pyKZRVehicle, std::shared_ptr<pyKZRVehicle>>& cls)
{
    using V = pyKZRVehicle;
    // An object of another class behind the wrapper takes nothing.
    auto vehicleOf = [](V& w) { return dynamic_cast<CKZRStructureCar*>(&w.Object()); };
    // vehicleOf goes through Object(), which raises for an unbound wrapper; a bound object that is
    // not a CKZRStructureCar gives null, and the setters then do nothing and log nothing.
    KzrapiBinder b(cls, "KZRVehicle");
    // vehicleOf is captured by value because the bound functions live on after this function
    // returns.
    b.Def("SetLightON", [vehicleOf](V& w, bool on) {
         if (CKZRStructureCar* vehicle = vehicleOf(w))
             vehicle->runLightsOn = on ? 1 : 0;
     }).Def("SetLightDayOff", [vehicleOf](V& w, bool on) {
        if (CKZRStructureCar* vehicle = vehicleOf(w))
            vehicle->runLightsOffByDay = on ? 1 : 0;
    });
}
