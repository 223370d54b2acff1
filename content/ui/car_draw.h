#pragma once
// Drawing running cars and the containers they carry. What the scene hands
// a car's three draw passes (main, light, blend): the car shaders, the
// camera origin subtracted from every position, the sun and the sky's eight
// scene colours, the device and the scene's auxiliary texture, and what the
// run gives of the car's train (set for each car). With a record
// list the passes also note every model they draw (which pass, which list,
// which node and drawing category); without shaders they only note, so the
// choice of nodes can be checked headless.
//
// Index
//   [SECTION] Draw context
//   [SECTION] Passes
//   [SECTION] Container models
//   [SECTION] Services
#include <cstdint>
#include <vector>

#include "core/math/geometry.h"

class CContainer;
class CKZRCar;
struct CarRunState;
class CPRMTrainLodShader;
class CPRMTrainShader;
class CXDevice;
class CXTexture;

// [SECTION] Draw context

enum class CarPass { kMain, kLight, kBlend };

struct CarDrawRecord {
    CarPass pass;
    int list;                   // CKZRCar::NodeList; -1 for containers
    int node;                   // node number
    int category;               // drawing category (light kind for light nodes)
    bool secondTexture = false; // drawn with the second (or replacement) texture bound
    float blend = 0.0f;         // wheel frames: the weight toward the next pose
};

struct CarDrawContext {
    CPRMTrainShader* shader = nullptr;
    CPRMTrainLodShader* lodShader = nullptr;
    CXDevice* device = nullptr;
    CXTexture* auxTexture = nullptr;
    Vec3d origin;
    Vec3f sunDirection{0.0f, 1.0f, 0.0f};
    float sceneColours[8][4] = {};
    int width = 0, height = 0;
    std::vector<CarDrawRecord>* record = nullptr;
    int draws = 0; // models drawn (or noted) by the passes
    // The car's train as its run gives them, set by the caller for each
    // car: the gauge factor (1 for the wider gauge; another narrows the
    // wheels and takes the models' alternates) and the running direction
    // (-1 backwards turns the wheels the other way). The defaults are a
    // train at rest outside a run.
    float gaugeFactor = 1.0f;
    int direction = 1;
};

// [SECTION] Passes

// The car's models in the pass's order: bodies, doors, options, frames,
// pantographs, the lit rooms, the wheel frames and the signs and head marks
// (main); the shown lamps and LED signs (light, which tells whether a head
// light was drawn, for the beams); the windows and other blended parts
// (blend). Each draws from the car's record in the run (the switches, the
// wheel turn, tilt and roll, the texture replacement, the car's lighting,
// the doors and the raised pantographs), or outside a run from a default
// record (doors closed, pantographs as saved). A car without its part draws
// nothing.
void DrawCarPassMain(CKZRCar& car, const CarRunState& run, CarDrawContext& context);
bool DrawCarPassLight(CKZRCar& car, const CarRunState& run, CarDrawContext& context);
void DrawCarPassBlend(CKZRCar& car, const CarRunState& run, CarDrawContext& context);

// [SECTION] Container models

// Binds the model's texture to the first slot and draws its mesh (at the
// world transform the caller has set); a model without them draws nothing.
void DrawContainerModel(const CContainer& model);

// [SECTION] Services

// Installs the car drawing's part of a run's start: the wheel frames'
// blends of each car (SetCarModelServices).
void InstallCarDrawing();
