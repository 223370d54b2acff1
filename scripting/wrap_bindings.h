#pragma once
// The bindings of the layout, system, sky and sprite classes of the module
// kzrapi, each made through the binding table in the order of its rows.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include "scripting/kzrapi_binding.h"
#include "scripting/script_wrappers.h"

class CKZRSYSTrain;
class CViewCameraControl;
class CViewerWorld;

using LayoutClass = pybind11::class_<pyKZRLayout, std::shared_ptr<pyKZRLayout>>;
using LayoutBinder = KzrapiBinder<LayoutClass>;

// ExistScript and the layout's status values.
void BindLayoutStatus(LayoutBinder& b);
// Land, the train list, crossing groups and the ticker.
void BindLayoutWorld(LayoutBinder& b);
// Lists, the active and viewed object, lookups, the system and sky
// wrappers, sprites and resources.
void BindLayoutObjects(LayoutBinder& b);

void BindSystemWrapper(pybind11::module_& m);
void BindSpriteWrapper(pybind11::module_& m);
void BindSkyWrapper(pybind11::module_& m);

// The live train of the run's train list with that id (null for none).
CKZRSYSTrain* FindRunTrain(std::int32_t id);
// The world of the run the running scripts belong to (null between runs).
CViewerWorld* ScriptRunWorld();
// That world's camera control, the same way.
CViewCameraControl* ScriptRunCameraControl();

// Script text cut to at most `units` UTF-16 units, never between the halves
// of a surrogate pair.
std::u16string ScriptTextUnits(const std::string& utf8, std::size_t units);

// The state of a pad as scripts read it: the stick value as an unsigned
// 16-bit number (a deflection left or down reads 32768..65535).
inline std::int32_t StickAsUnsigned(std::int16_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(value));
}

// The button-table index of the first button in `mask`, in the order UP,
// DOWN, LEFT, RIGHT, START, BACK, LB, RB, A, B, X, Y; -1 for none.
int FirstPadButtonFlag(std::uint32_t mask);
// The button-table index of one button mask bit; -1 for other bits.
int PadButtonFlagOfBit(std::uint32_t bit);
