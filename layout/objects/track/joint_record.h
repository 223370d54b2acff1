#pragma once
// The connection points, track paths and overhead-wire attachment points of
// a layout object, placed in world coordinates from its part template.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/slot_pool.h"
#include "core/math/geometry.h"
#include "layout/objects/track/track_paths.h"

class CKZRData;

struct JointRecord {
    std::int32_t linkedId = 0;        // 0 = free
    std::int32_t linkedJoint = 0;     // joint index on the linked object
    CKZRData* linkedObject = nullptr; // not owned; null until relinked after loading
    Vec3d position;
    float angle = 0.0f; // degrees in [0, 360)
    std::uint8_t secondEnd = 0;

    // An object's joints are one array from the pool of the objects, told
    // beforehand how many a layout file is about to make (ArrayBytes).
    static void* operator new[](std::size_t size) { return PoolAllocate(size); }
    static void operator delete[](void* p, std::size_t size) noexcept { PoolFree(p, size); }
    // The bytes `new JointRecord[count]` asks for: with a sized delete the
    // array keeps its count in front of it.
    static constexpr std::size_t ArrayBytes(std::size_t count)
    {
        return count * sizeof(JointRecord) + sizeof(std::size_t);
    }
};

struct KasenPoint {
    std::int32_t kind = 0;
    float parameter = 0.0f;
    Vec3d position;
    std::vector<float> values;
};

// A joint of another object found near a point by the grid's joint queries.
struct JointCandidate {
    std::int32_t objectId = 0;
    std::int32_t joint = 0; // index on that object
    CKZRData* object = nullptr;
    double distanceSq = 0.0; // squared distance from the query point
};

// A track path passing near a point (FindPathsNear).
struct TrackPathNear {
    std::int32_t path = 0;
    double distanceSq = 0.0;
};
