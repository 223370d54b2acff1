// The structure part model builder: every fixture part builds its models
// from its own product data, the node lists and end styles get theirs, a
// part is built once, and damaged data leaves the part without models.
#include "shell/part_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/model_texture_cache.h"
#include "render/texture.h"
#include "support/part_fixtures/part_fixtures.h"

using namespace kzr_fixture;

namespace {

class PartModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPartModelBuilder();
        SetPartModelTextureCache(&pages);
    }
    void TearDown() override
    {
        SetPartModelTextureCache(nullptr);
        SetPartModelBuilder(nullptr);
    }

    std::unique_ptr<CKZRParts> Read(const std::vector<std::uint8_t>& blob)
    {
        auto part = std::make_unique<CKZRParts>();
        PartReadOptions options;
        EXPECT_EQ(part->ReadProduct(nullptr, blob.data(), blob.size(), options), S_OK);
        return part;
    }

    CModelTextureCache pages;
};

TEST_F(PartModelsTest, EveryFixturePartBuildsItsMainModel)
{
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> parts = {
        {"straight", StraightRail(1)}, {"curve", CurvedRail(2)},        {"flexible", FlexibleRail(3)},
        {"point", PointRail(4)},       {"turntable", TurntableRail(5)}, {"structure", Structure(6)},
    };
    for (const auto& [name, blob] : parts) {
        auto part = Read(blob);
        ASSERT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK) << name;
        EXPECT_TRUE(part->IsModelBuilt()) << name;
        StructurePartModels* models = GetStructureModels(*part);
        ASSERT_TRUE(models) << name;
        ASSERT_TRUE(models->set.GetSlot(0x1400)) << name;
        EXPECT_GT(models->set.GetSlot(0x1400)->GetVertexCount(), 0u) << name;
    }
    EXPECT_TRUE(pages.Find(6));
}

TEST_F(PartModelsTest, NodeListsAndEndStylesGetTheirModels)
{
    const auto model = BoxModel(0, 0, 0, 1, 1, 1);
    PartBlob blob;
    blob.Header().Id(40).Kind(0x2000, 1, u"x").Name(u"踏切");
    blob.ModelSlot(0x1450, model).RecordOf(0x1452, Payload().U32(1).U32(0).U32(0).I32(0).U32(0).Block(model));
    blob.RecordOf(0x1451, Payload().U32(2).U32(0).Block(model));
    blob.RecordOf(0x1460, Payload().U32(1).F32(0).F32(0).F32(0).U32(0).U32(0).U32(0)); // no model
    blob.EndStyleModel(u"柵", model).End();
    auto part = Read(blob.Bytes());
    ASSERT_EQ(part->crossingElements.size(), 2u);
    ASSERT_EQ(part->BuildModel(nullptr, blob.Bytes().data(), blob.Bytes().size()), S_OK);
    for (const PartCrossingElement& element : part->crossingElements) {
        EXPECT_TRUE(element.model) << element.recordNumber;
    }
    ASSERT_EQ(part->crossingParts.size(), 1u);
    EXPECT_TRUE(part->crossingParts[0].model);
    ASSERT_EQ(part->signalAspects.size(), 1u);
    EXPECT_FALSE(part->signalAspects[0]->model);
    EXPECT_TRUE(part->endStyles[0].model);

    part->DeleteModels();
    EXPECT_FALSE(part->crossingElements[0].model);
    EXPECT_FALSE(part->endStyles[0].model);
    EXPECT_EQ(part->GetModels(), nullptr);
}

TEST_F(PartModelsTest, BuiltOnceAndDamagedDataLeavesNoModels)
{
    const auto blob = Structure(7);
    auto part = Read(blob);
    ASSERT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    CPartModels* first = part->GetModels();
    EXPECT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    EXPECT_EQ(part->GetModels(), first);
    part->ReleaseModelBuffers();
    part->InitModels();
    EXPECT_FALSE(part->IsModelBuilt());
    EXPECT_EQ(part->GetModels(), nullptr);

    auto damaged = Read(blob);
    EXPECT_EQ(damaged->BuildModel(nullptr, blob.data(), blob.size() - 12), E_FAIL);
    EXPECT_TRUE(damaged->IsModelBuilt());
    EXPECT_EQ(damaged->GetModels(), nullptr);
}

TEST(PartModels, WithoutABuilderNothingIsBuiltButThePartCountsAsBuilt)
{
    SetPartModelBuilder(nullptr);
    const auto blob = Structure(8);
    CKZRParts part;
    PartReadOptions options;
    ASSERT_EQ(part.ReadProduct(nullptr, blob.data(), blob.size(), options), S_OK);
    EXPECT_EQ(part.BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    EXPECT_TRUE(part.IsModelBuilt());
    EXPECT_EQ(part.GetModels(), nullptr);
}

} // namespace
