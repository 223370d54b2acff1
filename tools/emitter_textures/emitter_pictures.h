#pragma once
// The nine built-in emitter pictures, drawn from formulas: a soft snowball, a
// raindrop streak, red and orange glows, two grey smoke puffs, two water
// flows and a steam puff. Every picture is square, 32-bit B, G, R, A, with a
// transparent border so that sprites blend without edges.
#include <cstdint>
#include <vector>

struct EmitterPictureInfo {
    const char* resourceName; // the name the application looks up
    int size;                 // width and height in pixels
};

constexpr int kEmitterPictureCount = 9;
const EmitterPictureInfo& GetEmitterPictureInfo(int index);

// Pixels of picture `index` (size x size, rows top first, B, G, R, A).
std::vector<std::uint8_t> DrawEmitterPicture(int index);
