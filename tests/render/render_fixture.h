#pragma once
// A headless render device (EGL surfaceless, GL 4.5 core) with the GLSL
// sources of resources/shaders/ as its shader package, and the 2D line
// shader set up for pixel coordinates.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/shader.h"
#include "render/shader_source.h"
#include "support/shader_files.h"

namespace kzr_test {

struct LineVertex {
    float x, y, z;
    float r, g, b, a;
};

struct Rgba {
    int r, g, b, a;
};

// The 2D screen projection for pixel coordinates of a width x height view
// (row-major, for p * M): pixel (0, 0) is the top-left corner.
inline void ScreenProjection(float m[16], int width, int height)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / float(width);
    m[5] = -2.0f / float(height);
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[15] = 1.0f;
}

class RenderTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        SetShaderSourceLookup(&ReadSourceShader);
    }

    void TearDown() override
    {
        SetShaderSourceLookup(nullptr);
        lineShader.reset();
        device.reset();
        surface.reset();
    }

    platform::GpuDevice& Gpu() { return *device->GetGpu(); }

    // The 2D line shader with an identity world matrix and the screen
    // projection of a kWidth x kHeight view.
    CXShader& LineShader()
    {
        if (!lineShader) {
            lineShader = std::make_unique<CXShader>();
            lineShader->Init(device.get(), 1);
            EXPECT_EQ(lineShader->CompileNamed(u"LINEFIT_VSH", u"LINE_PSH"), S_OK) << lineShader->GetCompileLog();
            const int flags[] = {0x1, 0x20};
            EXPECT_EQ(lineShader->CreateInputLayout(flags, 2), S_OK);
            EXPECT_EQ(lineShader->AddConstantBuffer(1, kConstantStageVertex, 176), S_OK);
            float block[44] = {};
            block[0] = block[5] = block[10] = block[15] = 1.0f; // world
            ScreenProjection(block + 16, kWidth, kHeight);
            block[43] = 0.5f;
            lineShader->UpdateConstants(1, block);
        }
        return *lineShader;
    }

    static std::vector<LineVertex> Triangle(float x0, float y0, float x1, float y1, float x2, float y2, float z, Rgba c)
    {
        const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f, a = c.a / 255.0f;
        return {{x0, y0, z, r, g, b, a}, {x1, y1, z, r, g, b, a}, {x2, y2, z, r, g, b, a}};
    }

    // A triangle covering the whole view, clockwise on screen.
    static std::vector<LineVertex> FullTriangle(float z, Rgba c)
    {
        return Triangle(-10, -10, 3 * kWidth, -10, -10, 3 * kHeight, z, c);
    }

    Rgba PixelOf(platform::GpuTarget target, int x, int y)
    {
        const auto p = Gpu().ReadPixels(target, x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXShader> lineShader;
};

inline bool operator==(const Rgba& a, const Rgba& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Within one step of 8-bit rounding.
inline bool Near(const Rgba& a, const Rgba& b)
{
    auto close = [](int x, int y) { return x - y <= 1 && y - x <= 1; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

} // namespace kzr_test
