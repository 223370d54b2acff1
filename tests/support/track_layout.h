#pragma once
// Track layouts for the joint and walk tests and benchmarks: part templates
// read from the part fixtures, and pieces placed so that one of their joints
// meets a given joint face to face.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/base/layout_object.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_product.h"

namespace kzr_test {

inline std::unique_ptr<CKZRParts> ReadFixturePart(const std::vector<std::uint8_t>& blob)
{
    static CPartsProductRegistry products;
    auto part = std::make_unique<CKZRParts>();
    PartReadOptions options;
    options.products = &products;
    if (part->ReadProduct(nullptr, blob.data(), blob.size(), options) != S_OK)
        return nullptr;
    return part;
}

// Where a joint is and which way it faces.
struct JointPlace {
    Vec3d position;
    float angle = 0.0f;
};

inline JointPlace JointAt(const CKZRData& object, int joint)
{
    return JointPlace{object.joints[joint].position, object.joints[joint].angle};
}

// Sets the object's place and turn and places its geometry as a move does.
inline void PlaceObject(CKZRData& object, const Vec3d& position, float rotation)
{
    object.rotation = CKZRData::NormalizeAngle(rotation);
    object.SetPositionRaw(position);
    object.secondHeight() = position.y;
    object.TransformJoints();
    object.TransformPaths();
    object.UpdateBounds();
}

// Places the object so that its joint `joint` lies on `onto` and faces it.
inline void PlaceAtJoint(CKZRData& object, int joint, const JointPlace& onto)
{
    const PartJoint& local = object.part->joints[joint];
    const float rotation = CKZRData::NormalizeAngle(onto.angle + 180.0f - local.angle);
    const double radians = rotation * kDegreesToRadians;
    const Vec3d offset = RotateY(Vec3d{local.x * object.lengthScale, local.y, local.z}, radians);
    PlaceObject(object, onto.position - offset, rotation);
}

} // namespace kzr_test
