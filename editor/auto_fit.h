#pragma once
// The editor's automatic fit of layout objects: the height fit that rests an
// object on the highest surface beneath it (objects of a lower fit priority,
// or the land), and the snap of the selection onto the nearest joined joint.
// The document asks for both through its fitting service, which
// InstallEditorServices fills together with the document window's view maker
// and the motion path editing the construction tool uses.
#include <cstdint>
#include <vector>

#include "core/math/geometry.h"

class CKZRData;
class CKZRDocument;

// One point to fit or to test.
struct FitPoint {
    CKZRData* object = nullptr;
    int joint = -1; // the joint whose point this is; -1 for the position
    Vec3d point;
    bool wholeObject = false;
    std::uint32_t priority = 0; // low 16 bits of the part's LEVELTAG
    std::int32_t group = 0;
    bool supportOnly = false;
    bool done = false;
};

// No height found yet in this run.
constexpr double kFitMemoUnset = -99999999.9;

bool FitPointLess(const FitPoint& a, const FitPoint& b);
// The records of `object` and of its neighbours that lie on it; returns
// their number.
int GatherFitPoints(CKZRDocument& document, std::vector<FitPoint>& records, CKZRData& object);
// The objects under the point that may carry a record of `priority`.
void CollectFitSupports(CKZRDocument& document, std::vector<FitPoint>& supports, const std::vector<FitPoint>& records,
                        const Vec3d& point, std::uint32_t priority, const CKZRData* own);
// Fits the object and the objects resting on it (nothing with "pos_ai" off).
void AutoFitObjectHeight(CKZRDocument& document, CKZRData& object);
// Moves the selection so that one of its joints meets the joint it is
// joined to (the shortest such move); nothing when none is joined.
void SnapSelectionToJoint(CKZRDocument& document);

// The fitting service and the view maker, installed at start-up.
void InstallEditorServices();
