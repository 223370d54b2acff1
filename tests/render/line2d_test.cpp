/*
 * Exercises a batch of 2D lines and the shader that draws it, partly as plain data without a
 * device and partly as pixels read back from a rendered frame. In the drawing tests lines are
 * added in 96-dpi units; DrawFrame then gives the shader the view size, uploads the batch and
 * draws it. The upload has to come before the draw, and the GPU has to finish before pixels are
 * read. The mesh factory is shared state, so the test that replaces it puts it back.
 */
#include "render/line2d.h"

#include <gtest/gtest.h>

#include "core/math/geometry.h"
#include "platform/encoding/utf.h"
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
    // The copy arrives as a base pointer; the cast shows that it kept the derived type, along with
    // its line and bounds.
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
    // Set back ahead of the checks: the meshes asked for after this line come from the default
    // factory, and later tests see it too.
    SetLine2DMeshFactory(nullptr);
    EXPECT_NE(dynamic_cast<CXLine2D*>(made.get()), nullptr);
    EXPECT_EQ(CreateLine2DMesh(nullptr, 0), nullptr);
    std::unique_ptr<CLine2DMesh> plain = CreateLine2DMesh(nullptr, 3);
    EXPECT_EQ(dynamic_cast<CXLine2D*>(plain.get()), nullptr);
}

} // namespace

// [SECTION] Drawing

#include "render/device.h"
#include "render/shader_source.h"
#include "render_fixture.h"

namespace {

using kzr_test::Rgba;

std::string Source(const char16_t* name)
{
    std::string text;
    // An EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(FindShaderSource(name, text)) << platform::Utf16ToUtf8(name);
    return text;
}

// A render device whose window reports the given DPI.
class Line2DDrawTest : public kzr_test::RenderTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        surface->SetDpi(GetParam());
        ASSERT_EQ(device->Resize(kWidth, kHeight), S_OK);
        const std::string vs = Source(u"LINEFIT_VSH"), ps = Source(u"LINE_PSH");
        ASSERT_EQ(shader.Init(device.get(), vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        shader.SetDpiScaling(true);
        ASSERT_EQ(lines.Create(device.get(), 16), S_OK);
    }

    void TearDown() override
    {
        lines.Release();
        // The reference lines points at this object, so it must not be used after the reset.
        linesOwner.reset();
        shader.Release();
        RenderTest::TearDown();
    }

    void DrawFrame()
    {
        ASSERT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(4);
        const platform::RECT client{0, 0, kWidth, kHeight};
        ASSERT_EQ(shader.SetViewSize(client), S_OK);
        lines.Commit();
        lines.Draw();
        Gpu().Finish();
    }

    Rgba At(int x, int y) { return PixelOf(device->GetBackBuffer(), x, y); }

    CXLine2DShader shader;
    // Made and dropped while the device lives.
    std::unique_ptr<CXLine2D> linesOwner = std::make_unique<CXLine2D>();
    CXLine2D& lines = *linesOwner;
};

const Line2DColour kRed{1, 0, 0, 1};
const Line2DColour kGreen{0, 1, 0, 1};
const Rgba kRedPixel{255, 0, 0, 255};
const Rgba kGreenPixel{0, 255, 0, 255};
const Rgba kBlack{0, 0, 0, 255};

// Coordinates are 96-dpi units: at twice the DPI the same lines land on
// twice the pixel coordinates and stay one pixel wide.
TEST_P(Line2DDrawTest, LinesHitTheirPixelsAndMissTheNeighbours)
{
    const float s = GetParam() / 96.0f;
    // Dividing by s cancels the DPI scaling: at 192 dpi s is 2, so 20.5 becomes 10.25 units and
    // lands on pixel row 20.5 again. The half aims at the middle of row 20, so rows 19 and 21 stay
    // black.
    lines.AddLine({10 / s, 20.5f / s}, {50 / s, 20.5f / s}, kRed, kRed);
    lines.AddLine({30.5f / s, 40 / s}, {30.5f / s, 60 / s}, kGreen, kGreen);
    DrawFrame();
    for (int x = 12; x < 48; x += 5) {
        EXPECT_EQ(At(x, 20), kRedPixel) << x;
        EXPECT_EQ(At(x, 19), kBlack) << x;
        EXPECT_EQ(At(x, 21), kBlack) << x;
    }
    EXPECT_EQ(At(8, 20), kBlack);
    EXPECT_EQ(At(52, 20), kBlack);
    for (int y = 42; y < 58; y += 5) {
        EXPECT_EQ(At(30, y), kGreenPixel) << y;
        EXPECT_EQ(At(29, y), kBlack) << y;
        EXPECT_EQ(At(31, y), kBlack) << y;
    }
}

TEST_P(Line2DDrawTest, ShaderTransformMovesTheLinesInDpiUnits)
{
    const float s = GetParam() / 96.0f;
    // The line moves from row 20 to row 24 and now spans columns 10 to 50, which is why column 5
    // is black.
    shader.SetTranslation(10 / s, 4 / s);
    lines.AddLine({0, 20.5f / s}, {40 / s, 20.5f / s}, kRed, kRed);
    DrawFrame();
    EXPECT_EQ(At(30, 24), kRedPixel);
    EXPECT_EQ(At(30, 20), kBlack);
    EXPECT_EQ(At(5, 24), kBlack);
}

// A batch cleared and refilled with as many lines is uploaded again.
TEST_P(Line2DDrawTest, RefilledBatchOfTheSameCountIsUploadedAgain)
{
    lines.AddLine({4, 10.5f}, {20, 10.5f}, kRed, kRed);
    DrawFrame();
    ASSERT_EQ(lines.GetCommittedCount(), 1);
    // After the refill the batch holds one line again, equal to the committed count. If Commit
    // compared counts alone, the old red line would be drawn once more.
    lines.Clear();
    lines.AddLine({4, 5.5f}, {20, 5.5f}, kGreen, kGreen);
    DrawFrame();
    const float s = GetParam() / 96.0f;
    // These lines were given in plain units, so the sampled pixel is scaled: x 12 is column 24 at
    // 192 dpi.
    EXPECT_EQ(At(int(12 * s), int(5.5f * s)), kGreenPixel);
    EXPECT_EQ(At(int(12 * s), int(10.5f * s)), kBlack);
}

TEST_P(Line2DDrawTest, EmptyBatchAndEmptyViewDrawNothing)
{
    DrawFrame();
    EXPECT_EQ(At(10, 10), kBlack);
    const platform::RECT empty{0, 0, 0, kHeight};
    // The refused size still replaces the one set by DrawFrame, as the width reads 0 afterwards.
    EXPECT_EQ(shader.SetViewSize(empty), E_FAIL);
    EXPECT_EQ(shader.GetViewWidth(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Dpi, Line2DDrawTest, ::testing::Values(96.0f, 192.0f));

TEST(XLine2DShader, ConstantBlockFollowsTheFlags)
{
    CXLine2DShader shader;
    // Eleven rows of four: the world matrix from 0, the pixel-to-clip matrix from 16, the constant
    // colour at 32, the auxiliary vector at 36 and the row with the depth at 40.
    float block[44];
    const platform::RECT view{0, 0, 200, 100};
    shader.SetViewSize(view); // no device: only the size is kept
    shader.SetScale(2, 3);
    shader.SetRotation(0.5f);
    shader.SetTranslation(7, 9);
    shader.SetDepth(1.5f);
    shader.BuildConstants(block);
    // Scale, then rotation, then translation, in row-vector order; with the translation first, the
    // offset (7, 9) would itself be scaled and turned.
    const Matrix4f expected = MatrixMultiplyf(MatrixMultiplyf(MatrixScalingf(2, 3, 1), MatrixRotationZf(0.5f)),
                                              MatrixTranslationf(7, 9, 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block[i], expected.m[i]) << i;
    // A 200 x 100 view gives 0.01 and -0.02, so pixel (0, 0) maps to (-1, 1) and (200, 100) to (1,
    // -1).
    EXPECT_FLOAT_EQ(block[16], 2.0f / 200);
    EXPECT_FLOAT_EQ(block[21], -2.0f / 100);
    EXPECT_FLOAT_EQ(block[28], -1.0f);
    EXPECT_FLOAT_EQ(block[29], 1.0f);
    EXPECT_EQ(block[35], 0.0f); // constant colour alpha 0: vertex colours
    EXPECT_EQ(block[39], 0.0f); // no auxiliary vector
    EXPECT_EQ(block[43], 1.0f); // depth clamped
    shader.SetAux(4, 5, 6);
    shader.ResetTransform();
    shader.BuildConstants(block);
    EXPECT_EQ(block[12], 0.0f);
    EXPECT_EQ(block[36], 0.0f); // flags reset drop the auxiliary vector too
}

} // namespace
