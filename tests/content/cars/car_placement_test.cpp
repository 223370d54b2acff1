// Trains of real cars (the fixture's three-car train) laid out along the
// track: tires on the track at the part's spacing on curves, trucks and
// bodies between them, truck trees where the body walk put their tires,
// the route of a point followed, the end of the track, reversed cars, and
// copies of trains and cars.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "car_test_document.h"
#include "content/cars/car.h"
#include "core/image/plan_line_batch.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::JointAt;
using kzr_test::PlaceAtJoint;
using kzr_test::PlaceObject;

double Distance(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Distance of p from the line through a and b.
double DistanceFromLine(const Vec3d& p, const Vec3d& a, const Vec3d& b)
{
    const Vec3d u = b - a, v = p - a;
    const Vec3d cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return Distance(cross, Vec3d{}) / Distance(b, a);
}

Vec3d At(const CKZRCarNode* node)
{
    return Vec3d{node->position[0], node->position[1], node->position[2]};
}

// A point's place along a chain of track paths: the distance from the
// chain's start along the polylines to the nearest point, and how far off
// the polyline it lies.
struct ChainPlace {
    double along = 0.0;
    double off = std::numeric_limits<double>::max();
};
ChainPlace PlaceOnChain(const std::vector<const TrackPath*>& chain, const Vec3d& p)
{
    ChainPlace best;
    double start = 0.0;
    for (const TrackPath* path : chain) {
        for (std::size_t i = 0; i + 1 < path->points.size(); ++i) {
            const Vec3d a = path->points[i], b = path->points[i + 1];
            const Vec3d ab = b - a;
            const double length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
            const double length = std::sqrt(length2);
            double t = length2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / length2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double off = Distance(p, a + ab * t);
            if (off < best.off)
                best = {start + t * length, off};
            start += length;
        }
    }
    return best;
}

class TrainDocument : public CarTestDocument {
public:
    TrainDocument()
    {
        straight = AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        curve = AddPart(kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101)));
        point = AddPart(kzr_test::ReadFixturePart(kzr_fixture::PointRail(102)));
        turntable = AddPart(kzr_test::ReadFixturePart(kzr_fixture::TurntableRail(104)));
        AddTrainPartsAndLayer();
    }
    std::vector<CKZRData*> Chain(const kzr_test::JointPlace& from, const std::vector<CKZRParts*>& parts)
    {
        std::vector<CKZRData*> pieces;
        kzr_test::JointPlace at = from;
        for (CKZRParts* part : parts) {
            CKZRData* piece = Make(part);
            PlaceAtJoint(*piece, 0, at);
            at = JointAt(*piece, 1);
            pieces.push_back(piece);
        }
        return pieces;
    }
    CKZRSYSTrain* MakeTrain(int cars = 3)
    {
        auto* train = dynamic_cast<CKZRSYSTrain*>(Make(trainPart));
        EXPECT_NE(train, nullptr);
        for (int i = 0; i < cars; ++i)
            EXPECT_NE(train->CreateCar(i, carParts[i % 3].get()), nullptr);
        return train;
    }
    CKZRParts* straight = nullptr;
    CKZRParts* curve = nullptr;
    CKZRParts* point = nullptr;
    CKZRParts* turntable = nullptr;
};

CKZRCar* CarAt(const CKZRSYSTrain& train, int i)
{
    return static_cast<CKZRCar*>(train.GetCar(i));
}

// The tires of a tree in walk order, with their source positions.
void CollectTires(CKZRCarNode* node, std::vector<CKZRCarNode*>& tires)
{
    for (; node; node = node->NextNode()) {
        if (node->kind == kCarNodeTire)
            tires.push_back(node);
        CollectTires(node->FirstChildNode(), tires);
    }
}

std::vector<const TrackPath*> Paths(const std::vector<CKZRData*>& pieces, int path = 0)
{
    std::vector<const TrackPath*> paths;
    for (CKZRData* piece : pieces)
        paths.push_back(&piece->paths[path]);
    return paths;
}

TEST(TrainPlacement, CarsOnACurveHaveTheirTiresOnTheTrackAtThePartSpacing)
{
    TrainDocument doc;
    std::vector<CKZRParts*> parts(2, doc.straight);
    parts.insert(parts.end(), 10, doc.curve);
    const std::vector<CKZRData*> run = doc.Chain({Vec3d{2000, 0, 2000}, 200.0f}, parts);
    for (CKZRData* piece : run)
        piece->ConnectJoints(false);
    const std::vector<const TrackPath*> chain = Paths(run);

    CKZRSYSTrain* train = doc.MakeTrain();
    ASSERT_EQ(train->GetCarCount(), 3);
    ASSERT_TRUE(train->PutOnRail(run[1], 0));
    EXPECT_EQ(train->placed, 1);
    EXPECT_EQ(run[1]->railTrain, train);
    EXPECT_EQ(run[1]->trainOnRail, static_cast<std::int32_t>(train->id));

    // The walk starts at the rail's path start, along the point order.
    double coupler = PlaceOnChain(chain, run[1]->paths[0].points[0]).along;
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        CKZRCar* car = CarAt(*train, c);
        const CKZRTrainParts& part = *car->part;
        EXPECT_EQ(car->onRail, 1);
        EXPECT_NEAR(PlaceOnChain(chain, car->couplerPositions[0].point).along, coupler, 1e-6);
        std::vector<CKZRCarNode*> tires;
        CollectTires(car->GetList(CKZRCar::kBodyTree), tires);
        ASSERT_EQ(tires.size(), 4u);
        for (CKZRCarNode* tire : tires) {
            const ChainPlace place = PlaceOnChain(chain, At(tire));
            EXPECT_LT(place.off, 0.01);
            // Along the track, each tire stands where the part puts it
            // behind the front coupler.
            EXPECT_NEAR(place.along - coupler, tire->source->absolute[0] - part.frontCoupler, 1e-6);
        }
        // Trucks on the line between their tires at their offset from the
        // first, the body likewise between its trucks.
        CKZRCarNode* body = car->GetList(CKZRCar::kBodyTree);
        CKZRCarNode* truck0 = body->FirstChildNode();
        CKZRCarNode* truck1 = truck0->NextNode();
        for (CKZRCarNode* truck : {truck0, truck1}) {
            CKZRCarNode* first = truck->FirstChildNode();
            EXPECT_NEAR(DistanceFromLine(At(truck), At(first), At(truck->LastChildNode())), 0.0, 1e-9);
            EXPECT_NEAR(Distance(At(truck), At(first)), -first->source->local[0], 1e-9);
            EXPECT_LT(PlaceOnChain(chain, At(truck)).off, 0.1); // on the chord of a 541 mm curve
            EXPECT_EQ(truck->FirstChildNode()->rotation[1], truck->rotation[1]);
        }
        EXPECT_NEAR(DistanceFromLine(At(body), At(truck0), At(truck1)), 0.0, 1e-9);
        EXPECT_NEAR(Distance(At(body), At(truck0)), -truck0->source->local[0], 1e-9);
        // The truck trees stand on the tires the body walk placed.
        for (int k = 0; k < 2; ++k) {
            std::vector<CKZRCarNode*> treeTires;
            CollectTires(car->GetList(k == 0 ? CKZRCar::kFirstTruckTree : CKZRCar::kSecondTruckTree), treeTires);
            ASSERT_EQ(treeTires.size(), 2u);
            EXPECT_LT(Distance(At(treeTires[0]), At(tires[2 * k])), 1e-6);
            EXPECT_LT(Distance(At(treeTires[1]), At(tires[2 * k + 1])), 1e-6);
        }
        // Attachments sit on the body; emitters at their offset from it.
        EXPECT_LT(Distance(At(car->GetList(CKZRCar::kLights)), At(body)), 1e-9);
        EXPECT_NEAR(car->GetList(CKZRCar::kEmitters)->position[1], body->position[1] + 25.0, 1e-6);
        // Cars couple rear to front.
        const double rear = PlaceOnChain(chain, car->couplerPositions[1].point).along;
        EXPECT_NEAR(rear - coupler, part.rearCoupler - part.frontCoupler, 1e-6);
        coupler = rear;
    }
    EXPECT_EQ(Distance(train->endPositions[3].point, CarAt(*train, 2)->couplerPositions[1].point), 0.0);
}

TEST(TrainPlacement, TrainAcrossAPointFollowsItsRoute)
{
    TrainDocument doc;
    const std::vector<CKZRData*> lead = doc.Chain({Vec3d{3000, 0, 3000}, 180.0f}, {doc.straight, doc.straight});
    CKZRData* point = doc.Make(doc.point);
    PlaceAtJoint(*point, 0, JointAt(*lead.back(), 1));
    const std::vector<CKZRData*> main = doc.Chain(JointAt(*point, 1), {doc.straight, doc.straight, doc.straight});
    const std::vector<CKZRData*> branch = doc.Chain(JointAt(*point, 2), {doc.curve, doc.curve, doc.curve});
    for (const auto* pieces : {&lead, &main, &branch})
        for (CKZRData* piece : *pieces)
            piece->ConnectJoints(false);
    point->ConnectJoints(false);

    for (int route = 0; route < 2; ++route) {
        SCOPED_TRACE(route);
        point->routeSetting = route;
        CKZRSYSTrain* train = doc.MakeTrain();
        ASSERT_TRUE(train->PutOnRail(lead[0], 0));
        EXPECT_TRUE(train->IsOnPoint(point));
        EXPECT_EQ(train->onPoint, 1);
        // The last car stands beyond the point, on the route that is set.
        std::vector<const TrackPath*> taken = Paths(lead);
        taken.push_back(&point->paths[route]);
        for (const TrackPath* path : Paths(route == 0 ? main : branch))
            taken.push_back(path);
        const std::vector<const TrackPath*> other = Paths(route == 0 ? branch : main);
        std::vector<CKZRCarNode*> tires;
        for (int c = 0; c < 3; ++c)
            CollectTires(CarAt(*train, c)->GetList(CKZRCar::kBodyTree), tires);
        for (CKZRCarNode* tire : tires)
            EXPECT_LT(PlaceOnChain(taken, At(tire)).off, 0.01);
        EXPECT_GT(PlaceOnChain(other, At(tires.back())).off, 1.0);
        EXPECT_GT(PlaceOnChain(Paths(lead), At(tires.back())).off, 100.0);
        doc.list.DeleteObject(train);
    }
}

TEST(TrainPlacement, TrackEndingUnderATrainLeavesItNotPlaced)
{
    TrainDocument doc;
    const std::vector<CKZRData*> run = doc.Chain({Vec3d{2000, 0, 2000}, 0.0f}, {doc.straight, doc.straight});
    for (CKZRData* piece : run)
        piece->ConnectJoints(false);
    CKZRSYSTrain* train = doc.MakeTrain();
    // 248 mm of track hold the first car (140 mm) but not the second.
    EXPECT_FALSE(train->PutOnRail(run[0], 0));
    EXPECT_EQ(train->placed, 0);
    EXPECT_EQ(CarAt(*train, 0)->onRail, 1);
    EXPECT_EQ(CarAt(*train, 1)->onRail, 0);
    // The train still stands on the rail; removing the rail takes it off.
    EXPECT_EQ(train->rail, run[0]);
    doc.list.DeleteObject(run[0]);
    EXPECT_EQ(train->rail, nullptr);
}

TEST(TrainPlacement, ReversedCarWalksItsTiresFromTheRear)
{
    TrainDocument doc;
    const std::vector<CKZRData*> run = doc.Chain({Vec3d{2000, 0, 2000}, 0.0f}, std::vector<CKZRParts*>(8, doc.curve));
    for (CKZRData* piece : run)
        piece->ConnectJoints(false);
    CKZRSYSTrain* train = doc.MakeTrain(1);
    CKZRCar* car = CarAt(*train, 0);
    car->reversed = 1;
    ASSERT_TRUE(train->PutOnRail(run[0], 0));
    const std::vector<const TrackPath*> chain = Paths(run);
    std::vector<CKZRCarNode*> tires;
    CollectTires(car->GetList(CKZRCar::kBodyTree), tires);
    const double front = PlaceOnChain(chain, car->couplerPositions[0].point).along;
    for (CKZRCarNode* tire : tires) {
        const ChainPlace place = PlaceOnChain(chain, At(tire));
        EXPECT_LT(place.off, 0.01);
        // The part's rear coupler leads.
        EXPECT_NEAR(place.along - front, car->part->rearCoupler - tire->source->absolute[0], 1e-6);
    }
    std::vector<CKZRCarNode*> treeTires;
    CollectTires(car->GetList(CKZRCar::kFirstTruckTree), treeTires);
    EXPECT_LT(Distance(At(treeTires[0]), At(tires[0])), 1e-6);
    EXPECT_LT(Distance(At(treeTires[1]), At(tires[1])), 1e-6);
}

TEST(TrainPlacement, CopiedTrainHasNewCarsOffTheRail)
{
    TrainDocument doc;
    const std::vector<CKZRData*> run = doc.Chain({Vec3d{2000, 0, 2000}, 0.0f}, std::vector<CKZRParts*>(6, doc.curve));
    for (CKZRData* piece : run)
        piece->ConnectJoints(false);
    CKZRSYSTrain* train = doc.MakeTrain();
    train->SetTrainNumber(u"1234M");
    ASSERT_TRUE(train->PutOnRail(run[0], 0));
    CarAt(*train, 0)->initialSwitches[8] = 1;
    EXPECT_EQ(doc.carParts[0]->inUseCount, 1);

    doc.BeginUndoGroup(10);
    auto* copy = dynamic_cast<CKZRSYSTrain*>(doc.list.CreateCopy(*train, 0));
    doc.EndUndoGroup();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->trainNumber), u"1234M");
    EXPECT_EQ(copy->rail, nullptr);
    EXPECT_EQ(copy->placed, 0);
    EXPECT_EQ(run[0]->railTrain, train);
    ASSERT_EQ(copy->GetCarCount(), 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NE(copy->GetCar(c)->id, train->GetCar(c)->id);
        EXPECT_EQ(copy->GetCar(c)->part, train->GetCar(c)->part);
        EXPECT_EQ(copy->GetCar(c)->train, copy);
    }
    EXPECT_EQ(CarAt(*copy, 0)->initialSwitches[8], 0); // a copy starts with the cab room light off
    EXPECT_EQ(doc.carParts[0]->inUseCount, 2);
    doc.list.DeleteObject(copy);
    EXPECT_EQ(doc.carParts[0]->inUseCount, 1);
}

TEST(TrainPlacement, CarsDrawTheirOutlineInThePlanOnlyWhenOnTheRail)
{
    TrainDocument doc;
    // A straight run turned 30°: the outline lies on the track.
    const std::vector<CKZRData*> run = doc.Chain({Vec3d{2000, 0, 2000}, 30.0f},
                                                 std::vector<CKZRParts*>(3, doc.straight));
    for (CKZRData* piece : run)
        piece->ConnectJoints(false);
    CKZRSYSTrain* train = doc.MakeTrain(1);
    CKZRCar* car = CarAt(*train, 0);
    CPlanLineBatch lines;
    PlanDrawContext view;
    view.lines = &lines;
    car->DrawPlanView(view);
    EXPECT_EQ(lines.GetLineCount(), 0u);

    ASSERT_TRUE(train->PutOnRail(run[0], 0));
    car->DrawPlanView(view);
    // A red rectangle from coupler to coupler and two crosses at the trucks.
    ASSERT_EQ(lines.GetLineCount(), 8u);
    const Line2DVertex* v = lines.GetVertices();
    const Vec3d front = car->couplerPositions[0].point;
    double nearestToFront = 1e9;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(v[i].r, 1.0f);
        EXPECT_EQ(v[i].g, 0.0f);
        nearestToFront = std::min(nearestToFront, std::hypot(v[i].x - front.x, v[i].y - front.z));
    }
    // The rectangle's front corners lie 9 mm either side of the front coupler.
    EXPECT_NEAR(nearestToFront, 9.0, 0.001);
    EXPECT_EQ(v[8].g, 1.0f);
}

TEST(TrainPlacement, CarsOnATurntableBridgeAreKnownToTheTrain)
{
    TrainDocument doc;
    CKZRData* lead = doc.Make(doc.straight);
    auto* table = dynamic_cast<CKZRRailTurntable*>(doc.Make(doc.turntable));
    ASSERT_NE(table, nullptr);
    PlaceObject(*lead, Vec3d{1000, 0, 1000}, 0);
    PlaceAtJoint(*table, 0, JointAt(*lead, 1));
    lead->ConnectJoints(false);
    table->routeSetting = 0;
    table->turnDirection = 0;
    // The second car runs onto the bridge.
    CKZRSYSTrain* train = doc.MakeTrain(2);
    ASSERT_TRUE(train->PutOnRail(lead, 0));
    EXPECT_EQ(CarAt(*train, 1)->turntable, table);
    EXPECT_EQ(train->onTurntable, 1);
    EXPECT_TRUE(train->IsOnTurntable(table));
    EXPECT_FALSE(train->IsOnTurntable(lead));
    EXPECT_EQ(train->onPoint, 0);
}

} // namespace
