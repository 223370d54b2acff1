#pragma once
// A layout document with a three-car train standing on six straight rails,
// the cars made from the fixture formation cars of the train parts library
// (with their list pictures): the common ground of the car command and train
// panel tests.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

class CarTrainFixture : public ::testing::Test {
protected:
    CarTrainFixture()
    {
        InstallCarServices();
        straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            // Keys of their own, so that other tests' parts of the same cars
            // without pictures are not taken.
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i, 7, static_cast<std::uint16_t>(40 + i),
                                                                             true);
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
            EXPECT_NE(carParts[i], nullptr);
        }
        document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100 ? straight.get() : partId == 101 ? trainPart.get() : nullptr;
        });
        document->NewLayout();
        train = MakeTrain(3);
    }
    ~CarTrainFixture() override { document.reset(); }

    // A train of `cars` cars (parts 0, 1, 2, 0, 1, ...) on six straight rails.
    CKZRSYSTrain* MakeTrain(int carCount)
    {
        CKZRDataList* list = document->GetObjectList();
        const std::uint32_t layer = list->GetFirst()->id;
        CKZRSYSTrain* made = nullptr;
        std::vector<std::uint32_t> rails;
        {
            CUndoGroupScope scope(&document->Undo(), 10);
            kzr_test::JointPlace at{Vec3d{1000, 0, 1000}, 180.0f};
            for (int i = 0; i < 6; ++i) {
                CKZRData* rail = list->CreateObjectInTree(0, layer, straight.get(), 0);
                kzr_test::PlaceAtJoint(*rail, 0, at);
                at = kzr_test::JointAt(*rail, 1);
                rails.push_back(rail->id);
            }
            for (std::uint32_t id : rails)
                list->FindById(id)->ConnectJoints(false);
            made = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
            EXPECT_NE(made, nullptr);
            if (!made)
                return nullptr;
            for (int i = 0; i < carCount; ++i)
                EXPECT_NE(made->CreateCar(i, carParts[i % 3]), nullptr);
        }
        made->position = list->FindById(rails[1])->position;
        made->PutOnRail(list->FindById(rails[1]), 0);
        return made;
    }

    CKZRCar* Car(int i) const { return static_cast<CKZRCar*>(train->GetCar(i)); }

    std::unique_ptr<CKZRParts> straight;
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* carParts[3] = {};
    std::unique_ptr<CKZRDocument> document;
    CKZRSYSTrain* train = nullptr;
};
