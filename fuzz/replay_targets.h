#pragma once
// The fuzz targets linked into the replay driver, by name (the name of the
// target's source file). The table is made by the build from fuzz/*.cpp.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct ReplayTarget {
    const char* name;
    int (*testOneInput)(const std::uint8_t* data, std::size_t size);
    // Null for a target without one.
    int (*initialize)(int* argc, char*** argv);
};

const std::vector<ReplayTarget>& ReplayTargets();

inline const ReplayTarget* FindReplayTarget(std::string_view name)
{
    for (const ReplayTarget& target : ReplayTargets())
        if (name == target.name)
            return &target;
    return nullptr;
}
