#pragma once
// What the scene hands a car's three draw passes (main, light, blend): the
// car shaders, the camera origin subtracted from every position, the sun
// and the sky's eight scene colours, the device and the scene's auxiliary
// texture. With a record list the passes also note every model they draw
// (which pass, which list, which node and drawing category); without
// shaders they only note, so the choice of nodes can be checked headless.
#include <cstdint>
#include <vector>

#include "core/math/geometry.h"

class CPRMTrainLodShader;
class CPRMTrainShader;
class CXDevice;
class CXTexture;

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
};
