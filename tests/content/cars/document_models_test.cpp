// Building the models of a layout's parts from the package part stores:
// every structure and track part and every car part of the trains is built
// once, and parts missing from the stores are left unbuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "car_test_document.h"
#include "content/cars/car.h"
#include "layout/objects/base/models/part_model_build.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/package_part_stores.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"
#include "support/track_layout.h"

namespace {

// Counts the models the builders are asked for.
struct CountingModels : CPartModels {
    void ReleaseBuffers() override {}
};
struct CountingModel : CTrainModel {
    void Draw() override {}
    void ReleaseBuffers() override {}
};
std::vector<std::uint32_t> g_builtParts;
int g_carModels = 0;

std::unique_ptr<CPartModels> CountPart(CKZRParts& part, RenderDeviceHandle, const std::uint8_t*, std::size_t)
{
    g_builtParts.push_back(part.partId);
    return std::make_unique<CountingModels>();
}
std::unique_ptr<CTrainModel> CountCarModel(RenderDeviceHandle, const std::uint8_t*, std::size_t)
{
    ++g_carModels;
    return std::make_unique<CountingModel>();
}

class DocumentModelsTest : public CarTestDocument {
public:
    DocumentModelsTest()
    {
        SetPartModelBuilder(&CountPart);
        SetTrainModelMaker(&CountCarModel);
        g_builtParts.clear();
        g_carModels = 0;
        rail = AddPart(kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100)));
        structure = AddPart(kzr_test::ReadFixturePart(kzr_fixture::Structure(106)));
        notInStores = AddPart(kzr_test::ReadFixturePart(kzr_fixture::Structure(107)));
        AddTrainPartsAndLayer();
    }
    ~DocumentModelsTest() override
    {
        list.DeleteAll();
        grid.Clear();
        SetPartModelBuilder(nullptr);
        SetTrainModelMaker(nullptr);
    }
    // Stores holding the rail, the structure and the first two cars (the
    // third car and the second structure are missing).
    std::u16string WriteStores()
    {
        const std::filesystem::path folder = kzr_test::TestHome() / "document-models";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        kzr_fixture::PackageStoreWriter writer(kzr_test::ToU16(folder));
        EXPECT_TRUE(writer.AddPart(100, kzr_fixture::StraightRail(100)));
        EXPECT_TRUE(writer.AddPart(106, kzr_fixture::Structure(106)));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(writer.AddTrain(static_cast<std::uint16_t>(carParts[i]->typeId),
                                        static_cast<std::uint16_t>(carParts[i]->trainId),
                                        kzr_fixture::FormationCar(i)));
        }
        EXPECT_TRUE(writer.Finish());
        return kzr_test::ToU16(folder);
    }

    CKZRParts* rail = nullptr;
    CKZRParts* structure = nullptr;
    CKZRParts* notInStores = nullptr;
};

TEST(DocumentModels, EachUsedPartAndCarPartIsBuiltOnceFromTheStores)
{
    DocumentModelsTest document;
    for (CKZRParts* part : {document.rail, document.structure, document.structure, document.notInStores})
        ASSERT_NE(document.Make(part), nullptr);
    for (int t = 0; t < 2; ++t) {
        auto* train = dynamic_cast<CKZRSYSTrain*>(document.Make(document.trainPart));
        ASSERT_NE(train, nullptr);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(train->CreateCar(i, document.carParts[i].get()), nullptr);
    }
    CPackagePartStores stores;
    stores.SetPackageFolder(document.WriteStores());

    // The rail, the structure (two objects) and the first two car parts.
    EXPECT_EQ(BuildDocumentModels(document.list, stores, nullptr), 4);
    std::sort(g_builtParts.begin(), g_builtParts.end());
    EXPECT_EQ(g_builtParts, (std::vector<std::uint32_t>{100, 106}));
    EXPECT_TRUE(document.rail->IsModelBuilt());
    EXPECT_NE(document.structure->GetModels(), nullptr);
    EXPECT_FALSE(document.notInStores->IsModelBuilt());
    EXPECT_TRUE(document.carParts[0]->modelBuilt);
    EXPECT_TRUE(document.carParts[1]->modelBuilt);
    EXPECT_FALSE(document.carParts[2]->modelBuilt);
    ASSERT_NE(document.carParts[0]->FindNode(1), nullptr);
    EXPECT_NE(document.carParts[0]->FindNode(1)->polygon->model, nullptr);
    const int carModels = g_carModels;
    EXPECT_GT(carModels, 0);

    // A second run builds nothing again; the stores are closed after each.
    EXPECT_EQ(BuildDocumentModels(document.list, stores, nullptr), 0);
    EXPECT_EQ(g_builtParts.size(), 2u);
    EXPECT_EQ(g_carModels, carModels);

    // Stores that do not open build nothing.
    CPackagePartStores missing;
    missing.SetPackageFolder(kzr_test::ToU16(kzr_test::TestHome() / "no-such-package"));
    document.carParts[2]->modelBuilt = false;
    EXPECT_EQ(BuildDocumentModels(document.list, missing, nullptr), 0);
}

} // namespace
