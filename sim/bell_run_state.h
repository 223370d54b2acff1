#pragma once
// What a bell keeps while the viewer runs the layout: the run's copies of
// its settings (a script may change them without touching the layout), its
// own sound position, and the playing state. The run holds it (CRunStates)
// and fills it when the bell starts; the layout file never holds it.
#include <cstdint>
#include <string>

#include "core/math/geometry.h"

struct BellRunState {
    bool sound3D = true;
    bool loop = false;
    bool autoStart = false;
    double audibleRadius = 400.0;
    std::int32_t soundId = 0;
    std::u16string soundName;
    Vec3d position;
    bool running = false; // between the run's start and its end
    // The sound's wave-bank entry, found through the layout's sound index
    // (opaque here); none: silent.
    const void* wave = nullptr;
    bool waveLookedUp = false;
    bool playing = false;
    std::int32_t soundHandle = -1;
    std::int32_t playCount = 0;
};
