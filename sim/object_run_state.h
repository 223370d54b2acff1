#pragma once
// What every layout object keeps while the viewer runs the layout: its
// command queue and status values, the ATS that holds it, the script
// function that takes its events, whether the run shows it, what the run
// may change and puts back at its end, whether it lies underground, the
// ATS on its track paths and the lights of its part. The run holds it
// (CRunStates) and fills it when the object starts; the layout file never
// holds it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/run/view_light.h"

class CKZRSYSATS;
struct ATSRunState;

// A light the viewer makes for an object of a part with lights: placed in
// layout coordinates when the run starts.
struct ObjectRunLight {
    bool spot = false;
    bool enabled = false;
    Vec3d position;
    Vec3d direction; // spot lights
    float colour[4] = {};
    float range = 0.0f;
    // The scene's light for it, made with the run's light list.
    ViewLightHandle handle;
};

// One ATS on a track path and the run's record of it: a train passing
// over the path reaches both without a search.
struct PathATS {
    CKZRSYSATS* ats = nullptr;
    ATSRunState* record = nullptr;
};

struct ObjectRunState {
    CommandQueue queue;
    CVirtualDataTable status;
    std::int32_t lockOwner = 0; // id of the ATS holding the object
    // The user event function: its name and the module that holds it (empty
    // for a global function of the interpreter).
    std::string userFunction;
    std::string userModule;
    bool visible = true;
    // What the run may change and its end puts back.
    bool saved = false;
    std::int32_t savedStateIndex = 0;
    float savedRotation[2] = {0.0f, 0.0f};
    std::int32_t underground = 0;
    // One weight 0..1 per path point, per track path (empty when not made).
    std::vector<std::vector<float>> undergroundWeights;
    // Per track path: the program ATS objects placed on it.
    std::vector<std::vector<PathATS>> pathATS;
    std::vector<ObjectRunLight> lights;
};
