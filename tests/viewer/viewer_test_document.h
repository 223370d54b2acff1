#pragma once
// A layout document for the viewer's tests: fixture parts for straight
// track, trains with the fixture's three cars, ATS points, bells and
// cameras; a runtime that records what the run asks of the simulation; the
// boot log in the test's home so that a run's log lines can be read back.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "shell/part_models.h"
#include "sim/view_runtime.h"
#include "support/manual_clock.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"
#include "support/track_layout.h"
#include "viewer/viewer_world.h"

namespace kzr_test {

// What a run asked of the simulation, in order, as short texts; and the
// answers a test wants it to give.
class RecordingRuntime : public CViewRuntime {
public:
    void ObjectFrame(CKZRData& object, double time) override
    {
        frameOrder.push_back(object.typeCode);
        if (onFrame)
            onFrame(object);
        CViewRuntime::ObjectFrame(object, time);
    }
    int GetDetectionMode(const CKZRSYSATS& ats) override { return linkedATS ? 1 : 0; }
    // The move crosses the ATS when the ATS lies within half the move of its
    // middle in the plan.
    bool CrossesSegment(const CKZRSYSATS& ats, const ATSRunState*, const Vec3d& a, const Vec3d& b, double) override
    {
        const double mx = (a.x + b.x) / 2.0 - ats.position.x, mz = (a.z + b.z) / 2.0 - ats.position.z;
        const double hx = (b.x - a.x) / 2.0, hz = (b.z - a.z) / 2.0;
        return mx * mx + mz * mz < hx * hx + hz * hz;
    }
    // Every train with cars on the track that is not a dummy formation.
    bool IsControllable(const CKZRSYSTrain& train) override
    {
        return !train.cars.empty() && train.placed != 0 && train.dummy == 0;
    }
    void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) override
    {
        fired.push_back(ats.GetObjectId());
    }
    void PlayBell(CKZRSYSBell& bell, int priority, double) override { played.push_back(priority); }
    void PlayCrossing(CKZRStructureCrossingQJ&, int priority, double) override { played.push_back(priority); }
    void SelectReverb(int preset) override { reverbs.push_back(preset); }
    double GetSpeed(const CKZRSYSTrain& train) override
    {
        auto found = speeds.find(&train);
        return found == speeds.end() ? 0.0 : found->second;
    }
    CKZRSYSTrain* CheckCollision(CKZRSYSTrain& train, int& kind) override
    {
        looked.push_back(&train);
        kind = contactKind;
        return nullptr;
    }
    void Halt(CKZRSYSTrain& train, int) override { halted.push_back(&train); }
    void TakeView(CKZRSYSCamera& camera) override { views.push_back(&camera); }
    void SwitchPointToNext(CKZRRailPoint& point) override { switchedPoints.push_back(point.GetObjectId()); }

    std::function<void(CKZRData&)> onFrame;
    bool linkedATS = false;
    int contactKind = 0;
    std::map<const CKZRSYSTrain*, double> speeds;
    std::vector<int> frameOrder;
    std::vector<std::int32_t> fired;
    std::vector<int> played;
    std::vector<int> reverbs;
    std::vector<CKZRSYSTrain*> looked;
    std::vector<CKZRSYSTrain*> halted;
    std::vector<CKZRSYSCamera*> views;
    std::vector<std::int32_t> switchedPoints;
};

class ViewerDocumentTest : public ::testing::Test {
protected:
    ViewerDocumentTest()
    {
        InstallCarServices();
        InstallCarDrawing();
        straight = ReadFixturePart(kzr_fixture::StraightRail(100));
        trainPart = ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        atsPart = ReadFixturePart(kzr_fixture::SystemPart(102, 0xF135));
        bellPart = ReadFixturePart(kzr_fixture::SystemPart(103, 0xF136));
        cameraPart = ReadFixturePart(kzr_fixture::SystemPart(104, 0xF133));
        crossingPart = std::make_unique<CKZRParts>();
        crossingPart->partId = 105;
        crossingPart->structureKind = 1;
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            EXPECT_EQ(carParts[i]->ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
        }
        document = std::make_unique<CKZRDocument>();
        list = document->GetObjectList();
        list->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            for (CKZRParts* p :
                 {straight.get(), trainPart.get(), atsPart.get(), bellPart.get(), cameraPart.get(), crossingPart.get()})
                if (p && p->partId == id)
                    return p;
            for (CKZRParts* p : extraParts)
                if (p->partId == id)
                    return p;
            return nullptr;
        });
        document->NewLayout();
        layer = list->GetFirst()->id;
        logPath = TestHome() / "viewer.log";
        BootLog().Open(platform::Utf8ToUtf16(logPath.string()).c_str(), true, 0, false);
        SetViewRuntime(&runtime);
    }
    ~ViewerDocumentTest() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        SetViewRuntime(nullptr);
        world.reset();
        document.reset();
        BootLog().Open(nullptr, false, 0, false);
    }

    // The car parts again, with their models on the device (before any
    // car is made).
    void BuildCarModels(CXDevice* device)
    {
        InstallTrainModelMaker();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            EXPECT_EQ(carParts[i]->ReadTrainData(blob.data(), blob.size(), device), S_OK);
            EXPECT_EQ(carParts[i]->BuildModel(device, blob.data(), blob.size()), S_OK);
        }
        SetTrainModelMaker(nullptr);
    }

    CKZRData* Make(CKZRParts* part)
    {
        CUndoGroupScope group(&document->Undo(), 10);
        return list->CreateObjectInTree(0, layer, part, 0);
    }
    // A straight run of `count` pieces from (x, z) towards -x, joined.
    std::vector<CKZRData*> Track(double x, double z, int count)
    {
        std::vector<CKZRData*> pieces = LayPieces([this] { return Make(straight.get()); },
                                                  JointPlace{Vec3d{x, 0, z}, 180.0f}, count);
        for (CKZRData* piece : pieces)
            piece->ConnectJoints(false);
        document->GetObjectGrid()->Rebuild();
        return pieces;
    }
    // A train of `cars` fixture cars on the rail (none: not placed).
    CKZRSYSTrain* Train(CKZRData* rail, int cars)
    {
        auto* train = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
        EXPECT_NE(train, nullptr);
        for (int i = 0; i < cars; ++i)
            EXPECT_NE(train->CreateCar(i, carParts[i % 3].get()), nullptr);
        if (rail)
            train->PutOnRail(rail, 0);
        return train;
    }
    CKZRData* At(CKZRParts* part, const Vec3d& position)
    {
        CKZRData* object = Make(part);
        PlaceObject(*object, position, 0.0f);
        document->GetObjectGrid()->Rebuild();
        return object;
    }

    // The objects of a type in document order.
    template <class T>
    std::vector<T*> InDocumentOrder(int typeCode)
    {
        std::vector<T*> objects;
        for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (o->typeCode == typeCode)
                objects.push_back(static_cast<T*>(o));
        return objects;
    }

    CViewerWorld& Start(bool testRun = false)
    {
        world = std::make_unique<CViewerWorld>(*document);
        world->ViewerInit(testRun);
        world->StartRun();
        return *world;
    }
    void Frames(int n, const ViewerFrameInput& input = {})
    {
        for (int i = 0; i < n; ++i) {
            clock.AdvanceMs(16);
            world->ViewerFrame(input);
        }
    }
    // The boot log's lines that follow the last one equal to `from`.
    std::vector<std::string> LogLinesFrom(const std::string& from)
    {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == from)
                lines.clear();
            lines.push_back(line);
        }
        return lines;
    }

    ManualClock clock;
    RecordingRuntime runtime;
    std::unique_ptr<CKZRParts> straight, trainPart, atsPart, bellPart, cameraPart, crossingPart;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::vector<CKZRParts*> extraParts;                 // more parts objects may be made of
    std::vector<std::unique_ptr<CKZRParts>> ownedParts; // parts a test makes; they outlive the document
    std::unique_ptr<CKZRDocument> document;
    CKZRDataList* list = nullptr;
    std::uint32_t layer = 0;
    std::filesystem::path logPath;
    std::unique_ptr<CViewerWorld> world;
};

} // namespace kzr_test
