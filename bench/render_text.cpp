// 10,000 glyphs per frame from a warm glyph cache: the text layer's layout
// alone (CFT_Font::BeginText and DrawText), and the whole frame (layout,
// CFT_FontSystem::Begin, DrawPages, End and waiting for the GPU). The peer
// writes the same 10,000 quads from a ready vertex array and draws them with
// plain GL calls and the same shaders and page texture, so the difference is
// what glyph lookup and layout cost. FreeType calls made inside the timed
// loops are counted ("freetype_calls"); a warm cache makes none. Runs are
// interleaved on one headless llvmpipe context; process CPU time includes
// llvmpipe's worker threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/raw_gl.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/ft_font.h"
#include "render/line2d.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kLines = 100;
// 100 glyphs a line (spaces are not glyphs and are not in the text).
const char16_t* const kLine = u"LayoutレイアウトTrainsと線路Signal信号Station駅Platform乗り場Bridge橋梁Tunnelトンネル"
                              u"Crossing踏切Depot車両基地Catenary架線Juncti";

std::string FontPath()
{
    for (const char* path : {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"})
        if (std::ifstream(path))
            return path;
    return {};
}

struct Context {
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::string fontPath;
};

Context& Shared()
{
    static Context context = [] {
        Context c;
        std::string error;
        c.surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        c.fontPath = FontPath();
        if (!c.surface || c.fontPath.empty()) {
            std::fprintf(stderr, "no headless GL or no Japanese font: %s\n", error.c_str());
            std::exit(1);
        }
        SetShaderSourceLookup(&ReadBenchShader);
        return c;
    }();
    return context;
}

void DrawAllText(CFT_Font& font)
{
    for (int i = 0; i < kLines; ++i)
        font.DrawText(0, float(i * 7), false, 14, 1.0f, 0.0f, 1.0f, 1.2f, kLine, nullptr);
}

int QueuedGlyphs(const CFT_Font& font)
{
    int count = 0;
    for (const auto& page : font.GetPages())
        count += page->m_sprite->GetCount();
    return count;
}

// A device, font system and font of its own for each run (the GPU layer
// keeps the state it bound, so runs must not share one), with the cache
// warmed by one frame.
struct TextScene {
    CXDevice device;
    CFT_FontSystem system;
    CFT_Font font;
    int glyphs = 0;

    bool Init(Context& c)
    {
        if (device.Create(c.surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK)
            return false;
        std::string vs, ps;
        ReadBenchShader(u"SPRITE_VSH", vs);
        ReadBenchShader(u"SPRITE_FONT_PSH", ps);
        if (system.Init(&device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK ||
            font.LoadFont(platform::Utf8ToUtf16(c.fontPath)) != S_OK)
            return false;
        Frame();
        glyphs = QueuedGlyphs(font);
        return glyphs > 0;
    }

    void Frame()
    {
        device.BeginFrame();
        device.SetDepthState(4);
        font.BeginText();
        DrawAllText(font);
        system.Begin(platform::RECT{0, 0, kWidth, kHeight});
        font.UploadDirtyPages();
        font.DrawPages();
        system.End();
        device.GetGpu()->Finish();
    }

    // Pixels with any red in the back buffer.
    int LitPixels()
    {
        const auto pixels = device.GetGpu()->ReadPixels(device.GetBackBuffer(), 0, 0, kWidth, kHeight);
        int lit = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] > 0;
        return lit;
    }
};

void BM_TextLayout(benchmark::State& state)
{
    TextScene scene;
    if (!scene.Init(Shared())) {
        state.SkipWithError("no text scene");
        return;
    }
    const std::uint64_t calls = FreeTypeCallCount();
    for (auto _ : state) {
        scene.font.BeginText();
        DrawAllText(scene.font);
        benchmark::DoNotOptimize(QueuedGlyphs(scene.font));
    }
    state.counters["freetype_calls"] = double(FreeTypeCallCount() - calls);
    state.counters["glyphs"] = scene.glyphs;
    state.SetItemsProcessed(state.iterations() * scene.glyphs);
}

void BM_TextFrame(benchmark::State& state)
{
    TextScene scene;
    if (!scene.Init(Shared())) {
        state.SkipWithError("no text scene");
        return;
    }
    const std::uint64_t calls = FreeTypeCallCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["freetype_calls"] = double(FreeTypeCallCount() - calls);
    state.counters["lit_pixels"] = scene.LitPixels();
    state.SetItemsProcessed(state.iterations() * scene.glyphs);
}

// The same quads, already laid out, drawn with plain GL from the device's
// back buffer and the page texture the text layer made.
void BM_TextQuadsRawGl(benchmark::State& state)
{
    Context& c = Shared();
    platform::HeadlessGpuSurface& gpu = *c.surface;
    // The laid-out quads and the page picture they sample, taken from a
    // text scene that is gone before the timed loop.
    std::vector<Sprite2DVertex> ready;
    CGPicture pagePicture;
    {
        TextScene scene;
        if (!scene.Init(c)) {
            state.SkipWithError("no text scene");
            return;
        }
        const CFT_TexCache& page = *scene.font.GetPages().front();
        ready.assign(page.m_sprite->GetVertices(), page.m_sprite->GetVertices() + page.m_sprite->GetCount() * 4);
        pagePicture.CopyFrom(page.m_texture->GetPicture());
    }
    const int quads = int(ready.size() / 4);
    std::vector<Sprite2DVertex> vertices(ready.size());
    std::vector<std::uint32_t> indices(std::size_t(quads) * 6);
    for (std::uint32_t q = 0; q < std::uint32_t(quads); ++q) {
        const std::uint32_t v = q * 4, quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
        std::memcpy(&indices[q * 6], quad, sizeof quad);
    }

    const RawGl gl(gpu);

    GLuint pageTexture = 0;
    gl.CreateTextures(GL_TEXTURE_2D, 1, &pageTexture);
    gl.TextureStorage2D(pageTexture, 1, GL_RGBA8, pagePicture.GetWidth(), pagePicture.GetHeight());
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.TextureSubImage2D(pageTexture, 0, 0, 0, pagePicture.GetWidth(), pagePicture.GetHeight(), GL_RGBA,
                         GL_UNSIGNED_BYTE, pagePicture.GetPixels());

    const RawTarget target(gl, kWidth, kHeight);
    const RawPipeline program(gl, u"SPRITE_VSH", u"SPRITE_FONT_PSH");
    GLuint sampler = 0;
    gl.CreateSamplers(1, &sampler);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLuint buffer = 0, indexBuffer = 0, constants = 0, vao = 0;
    gl.CreateBuffers(1, &buffer);
    gl.NamedBufferData(buffer, GLsizeiptr(CFT_TexCache::kPageSprites * 4 * sizeof(Sprite2DVertex)), nullptr,
                       GL_DYNAMIC_DRAW);
    gl.CreateBuffers(1, &indexBuffer);
    gl.NamedBufferData(indexBuffer, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    float block[36] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    ScreenProjection2D(block + 16, kWidth, kHeight, 1.0f, 1.0f);
    block[32] = block[33] = block[34] = block[35] = 1.0f;
    gl.CreateBuffers(1, &constants);
    gl.NamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateVertexArrays(1, &vao);
    const GLint sizes[3] = {3, 4, 2};
    const GLuint offsets[3] = {0, 12, 28};
    for (GLuint i = 0; i < 3; ++i) {
        gl.EnableVertexArrayAttrib(vao, i);
        gl.VertexArrayAttribFormat(vao, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        gl.VertexArrayAttribBinding(vao, i, 0);
    }
    gl.VertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Sprite2DVertex));
    gl.VertexArrayElementBuffer(vao, indexBuffer);

    for (auto _ : state) {
        target.BindAndClear();
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_SCISSOR_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.DepthMask(GL_FALSE);
        gl.UseProgram(0);
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO);
        std::memcpy(vertices.data(), ready.data(), ready.size() * sizeof(Sprite2DVertex));
        gl.NamedBufferSubData(buffer, 0, GLsizeiptr(vertices.size() * sizeof(Sprite2DVertex)), vertices.data());
        gl.NamedBufferSubData(constants, 0, sizeof block, block);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        gl.BindProgramPipeline(program.pipeline);
        gl.BindTextureUnit(0, pageTexture);
        gl.BindSampler(0, sampler);
        gl.BindVertexArray(vao);
        gl.DrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
        gl.Finish();
    }
    state.counters["lit_pixels"] = LitPixels(target.ReadPixels(), false);
    gl.BindVertexArray(0);
    gl.BindSampler(0, 0);
    gl.Disable(GL_BLEND);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteBuffers(1, &buffer);
    gl.DeleteBuffers(1, &indexBuffer);
    gl.DeleteBuffers(1, &constants);
    gl.DeleteSamplers(1, &sampler);
    gl.DeleteTextures(1, &pageTexture);
    state.counters["glyphs"] = quads;
    state.SetItemsProcessed(state.iterations() * quads);
}

} // namespace

BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
