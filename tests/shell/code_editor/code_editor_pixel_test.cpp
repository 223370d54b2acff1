// The script text editor widget drawn by the GPU: the palette reaches the
// pixels. A headless device renders one ImGui frame of the widget through
// the OpenGL back end the document window uses.
#include <gtest/gtest.h>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "shell/code_editor/code_editor.h"

namespace {

constexpr int kSize = 96;

struct Pixel {
    int r, g, b;
};

// Renders the widget over the whole view with `palette` and reads the
// pixel at (x, y), in the draw list's coordinates.
class CodeEditorPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kSize, kSize, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 450 core"));
        backEnd = true;
    }

    void TearDown() override
    {
        if (backEnd)
            ImGui_ImplOpenGL3_Shutdown();
        if (context)
            ImGui::DestroyContext(context);
        device.reset();
        surface.reset();
    }

    Pixel Draw(const CodePalette& palette, int x, int y)
    {
        CodeEditor editor;
        editor.SetLanguageDefinition(PythonLanguage());
        editor.SetPalette(palette);
        editor.SetText("x = 1\n");
        for (int frame = 0; frame < 2; ++frame) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(float(kSize), float(kSize));
            io.DeltaTime = 1.0f / 60.0f;
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(float(kSize), float(kSize)));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
            editor.Render("##pyedit");
            ImGui::End();
            ImGui::PopStyleVar();
            ImGui::Render();
            EXPECT_EQ(device->BeginFrame(), S_OK);
            const float black[4] = {0, 0, 0, 1};
            device->GetGpu()->ClearRenderTarget(device->GetBackBuffer(), black);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        // The back buffer's rows run bottom-up against the draw list's.
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, kSize - 1 - y, 1, 1);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    ImGuiContext* context = nullptr;
    bool backEnd = false;
};

TEST_F(CodeEditorPixels, TheBackgroundOfEachPaletteFillsTheTextArea)
{
    // Below the only line of text, right of the line numbers.
    constexpr int x = kSize / 2, y = kSize * 2 / 3;
    const Pixel light = Draw(LightPalette(), x, y);
    EXPECT_EQ(light.r, 255);
    EXPECT_EQ(light.g, 255);
    EXPECT_EQ(light.b, 255);

    // The dark palette's background is dark: the pixel follows the palette,
    // not a fixed window colour.
    const std::uint32_t dark = DarkPalette()[std::size_t(CodePaletteIndex::Background)];
    const Pixel drawn = Draw(DarkPalette(), x, y);
    EXPECT_NEAR(drawn.r, int(dark & 0xFF), 1);
    EXPECT_NEAR(drawn.g, int((dark >> 8) & 0xFF), 1);
    EXPECT_NEAR(drawn.b, int((dark >> 16) & 0xFF), 1);
}

} // namespace
