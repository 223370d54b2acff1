#pragma once
// A tree document with the car services installed, the train system part
// (id 103) and the three fixture formation cars read into parts of their own,
// for the tests of cars placed in a layout.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/object_test_document.h"
#include "layout/parts/train_parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

class CarTestDocument : public TestTreeDocument {
public:
    CarTestDocument() : TestTreeDocument(20000, 20000) { InstallCarServices(); }
    ~CarTestDocument() override
    {
        list.DeleteAll();
        grid.Clear();
    }

    // The train part and the cars; then layer 1, where Make puts objects.
    void AddTrainPartsAndLayer()
    {
        trainPart = AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(103, 0xF132)));
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            EXPECT_EQ(carParts[i]->ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
        }
        AddLayer(1);
    }

    CKZRParts* trainPart = nullptr;
    std::unique_ptr<CKZRTrainParts> carParts[3];
};
