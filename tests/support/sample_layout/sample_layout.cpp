// Builds the sample layout from the sample package's parts.
#include "support/sample_layout/sample_layout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/document/undo/undo_history.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/system/ats_commands.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/track/track_position.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "scripting/script.h"
#include "support/track_layout.h"

namespace kzr_fixture {

namespace {

// The catalogue kind of the sample package's straight rails (the low half
// of the kind code) and the rail kinds of points and turntables.
constexpr std::uint32_t kStraightKind = 0x000F;
constexpr std::int16_t kPointRailKind = 3;
constexpr std::int16_t kTurntableRailKind = 2;
// The sample formation's cars are filed under type 1, train ids 1 to 3.
constexpr std::uint32_t kFormationType = 1;

// How long the pieces of track are, in rails of the chosen straight.
constexpr double kApproachLength = 1800.0;
constexpr double kMainLength = 700.0;
constexpr double kBranchLength = 1500.0;
// The sensor stands this far before the point, so a run leaves time to
// switch the point by hand between the sensor and the point.
constexpr double kSensorBeforePoint = 500.0;

double JointDistance(const CKZRParts& part, int a, int b)
{
    return std::hypot(part.joints[a].x - part.joints[b].x, part.joints[a].z - part.joints[b].z);
}

int PiecesFor(double length, const CKZRParts& straight)
{
    const double piece = JointDistance(straight, 0, 1);
    return piece > 1.0 ? static_cast<int>(std::ceil(length / piece)) : 0;
}

// The script of the point: the template with the branch event printing the
// new branch.
std::string PointScript(const std::string& script)
{
    constexpr std::string_view kBranch = "    elif ev == 'branch':\n        dummy = 1\n";
    std::string text = script;
    const std::size_t at = text.find(kBranch);
    if (at == std::string::npos)
        return text;
    return text.replace(at, kBranch.size(),
                        "    elif ev == 'branch':\n"
                        "        print('branch %d (order %d)' % (param['branchid'], param['order']))\n");
}

// The script of the three-car train: every car opens its passenger doors
// on both sides when the train stops and closes them when it starts.
std::string TrainScript(const std::string& script)
{
    std::string text = script;
    for (const auto& [event, call] : {std::pair<std::string_view, std::string_view>{"stop", "OpenDoor"},
                                      std::pair<std::string_view, std::string_view>{"start", "CloseDoor"}}) {
        const std::string branch = "    elif ev == '" + std::string(event) + "':\n        dummy = 1\n";
        const std::size_t at = text.find(branch);
        if (at == std::string::npos)
            continue;
        text.replace(at, branch.size(),
                     "    elif ev == '" + std::string(event) + "':\n        obj." + std::string(call) +
                         "(0, 0)\n        obj." + std::string(call) + "(1, 0)\n");
    }
    return text;
}

// The land covers the layout from (0, 0) to its width and depth: the track,
// laid from the point at the origin, is moved as a whole to the middle of
// it, and the plan's saved view is put on it. False when it is larger than
// the land.
bool CentreOnLand(CKZRDocument& document)
{
    double x0 = 1e300, z0 = 1e300, x1 = -1e300, z1 = -1e300;
    CKZRDataList* list = document.GetObjectList();
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (o->jointCount == 0)
            continue;
        double ox0, oz0, ox1, oz1;
        o->GetGridBounds(ox0, oz0, ox1, oz1);
        x0 = std::min(x0, ox0);
        z0 = std::min(z0, oz0);
        x1 = std::max(x1, ox1);
        z1 = std::max(z1, oz1);
    }
    const double width = document.GetWidth(), depth = document.GetDepth();
    if (!(x1 > x0) || x1 - x0 > width || z1 - z0 > depth)
        return false;
    const Vec3d offset{std::round((width - (x1 - x0)) / 2.0 - x0), 0.0, std::round((depth - (z1 - z0)) / 2.0 - z0)};
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->jointCount > 0)
            kzr_test::PlaceObject(*o, o->position + offset, o->rotation);
    // The plan opens on the track (its corner a little inside the window's),
    // not on the empty corner of the land.
    constexpr double kMargin = 50.0;
    document.SetSavedView(x0 + offset.x - kMargin, z0 + offset.z - kMargin, 1.0);
    return true;
}

} // namespace

bool FindSampleLayoutParts(const CPartsLibrary& parts, const CPartsLibrary& trains, SampleLayoutParts& out,
                           std::string& missing)
{
    out = {};
    for (std::size_t i = 0; i < parts.GetCount(); ++i) {
        CKZRParts* part = parts.Find(parts.GetKeyAt(i));
        if (!part)
            continue;
        if ((part->kindCode & 0xFFFFu) == kStraightKind && part->jointCount >= 2) {
            if (!out.straight || JointDistance(*part, 0, 1) > JointDistance(*out.straight, 0, 1))
                out.straight = part;
        } else if (part->railKind == kPointRailKind && part->jointCount >= 3 && !out.point) {
            out.point = part;
        } else if (part->railKind == kTurntableRailKind && part->jointCount >= 2 && !out.turntable) {
            out.turntable = part;
        } else if (part->kindCode == kSystemPartTrain && !out.train) {
            out.train = part;
        } else if (part->kindCode == kSystemPartATS && !out.ats) {
            out.ats = part;
        }
    }
    for (std::uint32_t car = 0; car < 3; ++car)
        out.cars[car] = trains.FindTrain(kFormationType, car + 1);

    missing.clear();
    const std::pair<const void*, const char*> needed[] = {
        {out.straight, "a straight rail"}, {out.point, "a point"},          {out.turntable, "a turntable"},
        {out.train, "a train part"},       {out.ats, "an ATS sensor part"}, {out.cars[0], "train car 1"},
        {out.cars[1], "train car 2"},      {out.cars[2], "train car 3"},
    };
    for (const auto& [found, name] : needed) {
        if (found)
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += name;
    }
    return missing.empty();
}

bool BuildSampleLayout(CKZRDocument& document, const SampleLayoutParts& parts, SampleLayout& out, std::string& error)
{
    out = {};
    CKZRDataList* list = document.GetObjectList();
    if (!list || !list->GetFirst()) {
        error = "the document has no layer";
        return false;
    }
    const std::uint32_t layer = list->GetFirst()->id;
    auto make = [&](CKZRParts* part) -> CKZRData* {
        CUndoGroupScope group(&document.Undo(), 10);
        return list->CreateObjectInTree(0, layer, part, 0);
    };
    auto makeStraight = [&] { return make(parts.straight); };
    using kzr_test::JointAt;
    using kzr_test::JointPlace;
    using kzr_test::LayPieces;
    using kzr_test::PlaceAtJoint;

    // The approach from the west, ending at the point at the origin.
    const int approachPieces = PiecesFor(kApproachLength, *parts.straight);
    const double piece = JointDistance(*parts.straight, 0, 1);
    out.approach = LayPieces(makeStraight, JointPlace{Vec3d{-approachPieces * piece, 0, 0}, 0.0f}, approachPieces);
    out.point = dynamic_cast<CKZRRailPoint*>(make(parts.point));
    out.turntable = dynamic_cast<CKZRRailTurntable*>(make(parts.turntable));
    if (out.approach.size() != static_cast<std::size_t>(approachPieces) || approachPieces == 0 || !out.point ||
        !out.turntable) {
        error = "the track could not be made";
        return false;
    }
    PlaceAtJoint(*out.point, 0, JointAt(*out.approach.back(), 1));
    out.main = LayPieces(makeStraight, JointAt(*out.point, 1), PiecesFor(kMainLength, *parts.straight));
    out.branch = LayPieces(makeStraight, JointAt(*out.point, 2), PiecesFor(kBranchLength, *parts.straight));
    PlaceAtJoint(*out.turntable, 0,
                 JointAt(out.main.empty() ? static_cast<CKZRData&>(*out.point) : *out.main.back(), 1));
    out.beyond = LayPieces(makeStraight, JointAt(*out.turntable, 1), 2);
    if (!CentreOnLand(document)) {
        error = "the track does not fit on the land";
        return false;
    }
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->jointCount > 0)
            o->ConnectJoints(false);

    // The sensor across the approach, facing east: a train running towards
    // the point passes it forwards, the one direction its point commands
    // run in.
    out.ats = dynamic_cast<CKZRSYSATS*>(make(parts.ats));
    if (!out.ats) {
        error = "the ATS sensor could not be made";
        return false;
    }
    const Vec3d pointAt = out.point->joints[0].position;
    kzr_test::PlaceObject(*out.ats, Vec3d{pointAt.x - kSensorBeforePoint, pointAt.y, pointAt.z}, 180.0f);
    out.ats->sensorLength = 40.0f;
    ATSCommandRecord* command = out.ats->AddCommand(0);
    if (!command) {
        error = "the ATS command could not be made";
        return false;
    }
    command->block.targetKind = kTypeRailPoint;
    command->block.targetId = static_cast<std::int32_t>(out.point->GetObjectId());
    command->block.code = 0x4010; // switch to the next branch
    command->block.time = 0;
    command->block.directionFlag = 0; // forwards
    out.ats->SetName(u"ポイント切替センサー");

    if (CScript* script = AsScript(out.point->GetOrCreateScript()))
        script->text = PointScript(script->text);

    // The three-car train at the west end, facing east towards the point and
    // leaving on its own: head lights on the leading car, tail lights on the
    // last, room lights everywhere.
    struct Lights {
        bool head, tail;
    };
    auto makeTrain = [&](std::initializer_list<std::pair<int, Lights>> cars, CKZRData* rail) -> CKZRSYSTrain* {
        auto* train = dynamic_cast<CKZRSYSTrain*>(make(parts.train));
        if (!train)
            return nullptr;
        int index = 0;
        for (const auto& [car, lights] : cars) {
            auto* made = dynamic_cast<CKZRCar*>(train->CreateCar(index++, parts.cars[car]));
            if (!made)
                return nullptr;
            made->SetInitHeadlight(lights.head ? 1 : 0);
            made->SetInitTaillight(lights.tail ? 1 : 0);
            made->SetInitRoomlight(1);
        }
        return train->PutOnRail(rail, 0) ? train : nullptr;
    };
    // The head stands at the start of the first piece that leaves the train
    // room behind it, well before the sensor.
    double trainLength = 0.0;
    for (const CKZRTrainParts* car : parts.cars)
        trainLength += car->rearCoupler - car->frontCoupler;
    const auto headPiece = static_cast<std::size_t>(1 + std::ceil(trainLength / piece));
    out.train = makeTrain({{0, {true, false}}, {1, {false, false}}, {2, {false, true}}},
                          out.approach[std::min(headPiece, out.approach.size() - 1)]);
    out.shunter = makeTrain({{1, {true, true}}}, out.turntable);
    if (!out.train || !out.shunter) {
        error = "a train could not be put on the track";
        return false;
    }
    // Put on a rail, a train's head stands at the rail's west end facing
    // west with its cars east of it. Turned round there, the head faces
    // east and the cars stand west of it, on the pieces before: the train
    // runs head first towards the point.
    ReverseTrackPosition(out.train->headPosition, out.train->headPosition);
    if (!out.train->PlaceCars() || !(out.train->headPosition.point.x < out.ats->position.x)) {
        error = "the train does not fit on the approach before the sensor";
        return false;
    }
    // The turntable's train goes on at the bridge's east end facing west:
    // its head goes 40 past the centre, so that its car stands on the bridge.
    const double toCentre = out.shunter->headPosition.point.x - out.turntable->position.x;
    MoveTrackPosition(toCentre + 40.0, out.shunter->headPosition, nullptr);
    if (!out.shunter->PlaceCars() || !out.shunter->IsOnTurntable(out.turntable)) {
        error = "the turntable's train does not stand on the bridge";
        return false;
    }
    // A train object stands on the rail it was put on, at its middle: the
    // editor finds the rail under a train by the train's place (when that
    // rail is clicked or moved).
    for (CKZRSYSTrain* train : {out.train, out.shunter})
        train->SetPositionRaw(train->rail->position);
    out.train->SetName(u"サンプル編成");
    if (CScript* script = AsScript(out.train->GetOrCreateScript()))
        script->text = TrainScript(script->text);
    out.train->autoDeparture = 1;
    out.train->departureTime = kSampleDepartureMs;
    out.train->targetSpeed = kSampleSpeedKmh;
    out.train->targetDistance = 0;
    out.shunter->SetName(u"転車台の車両");

    document.GetObjectGrid()->Rebuild();
    return true;
}

} // namespace kzr_fixture
