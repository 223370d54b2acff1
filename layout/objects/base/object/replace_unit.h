#pragma once
// One rule of a parts replacement pattern (which part becomes which, with an
// offset, a length range and pier height mappings) and what matching an
// object against the selected patterns found.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ReplaceUnit {
    std::uint32_t oldId = 0;
    std::uint32_t newId = 0;
    std::u16string name;
    bool hasOffset = false;
    float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
    // Kept with the unit; a replacement does not turn the object.
    bool hasRotate = false;
    float angle = 0.0f;
    bool hasVariable = false;
    float minLength = 0.0f, maxLength = 0.0f;
    // {old pier height, new pier height}
    std::vector<std::pair<float, float>> pierHeights;
};

struct ReplaceMatch {
    const ReplaceUnit* unit = nullptr;
    // The pier height a mapping of the unit gives; 0 when none was used.
    float pierHeight = 0.0f;
};
