#pragma once
// Track layouts for the joint and walk tests and benchmarks: part templates
// read from the part fixtures, and pieces placed so that one of their joints
// meets a given joint face to face.
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/base/object/layout_object.h"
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

// Lays `count` pieces that `make` makes, one after the other from `at`: the
// first piece's joint 0 on `at`, each next one's joint 0 on the joint 1 of
// the piece before. The pieces in order; joining them is the caller's.
template <class Make>
std::vector<CKZRData*> LayPieces(Make&& make, JointPlace at, int count)
{
    std::vector<CKZRData*> pieces;
    for (int i = 0; i < count; ++i) {
        CKZRData* piece = std::forward<Make>(make)();
        if (!piece)
            break;
        PlaceAtJoint(*piece, 0, at);
        at = JointAt(*piece, 1);
        pieces.push_back(piece);
    }
    return pieces;
}

} // namespace kzr_test
