#include "render/line2d.h"

#include <gtest/gtest.h>

#include "render/vertex_format.h"

namespace {

const Line2DColour kWhite{};

TEST(XLine2D, CreateSetsTheLineFormat)
{
    CXLine2D line;
    EXPECT_EQ(line.Create(nullptr, 0), E_FAIL);
    ASSERT_EQ(line.Create(nullptr, 4), S_OK);
    EXPECT_EQ(line.GetTopology(), kTopologyLineList);
    EXPECT_EQ(line.GetVertexFormat(), (std::vector<int>{VC_POSITION3, VC_COLOUR}));
    EXPECT_EQ(line.GetCapacity(), 4);
    EXPECT_EQ(line.GetLineCount(), 0);
}

TEST(XLine2D, CopiesStayGpuBatches)
{
    CXLine2D line;
    ASSERT_EQ(line.Create(nullptr, 2), S_OK);
    line.AddLine({1, 2}, {3, 4}, kWhite, kWhite);
    std::unique_ptr<CLine2DMesh> copy = line.Clone();
    auto* gpu = dynamic_cast<CXLine2D*>(copy.get());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->GetLineCount(), 1);
    EXPECT_EQ(gpu->GetBounds().maxY, 4.0f);
    EXPECT_EQ(gpu->GetTopology(), kTopologyLineList);
}

TEST(XLine2D, FactoryHandsOutGpuBatches)
{
    SetLine2DMeshFactory(&CXLine2D::MakeForDevice);
    std::unique_ptr<CLine2DMesh> made = CreateLine2DMesh(nullptr, 3);
    SetLine2DMeshFactory(nullptr);
    EXPECT_NE(dynamic_cast<CXLine2D*>(made.get()), nullptr);
    EXPECT_EQ(CreateLine2DMesh(nullptr, 0), nullptr);
    std::unique_ptr<CLine2DMesh> plain = CreateLine2DMesh(nullptr, 3);
    EXPECT_EQ(dynamic_cast<CXLine2D*>(plain.get()), nullptr);
}

} // namespace
