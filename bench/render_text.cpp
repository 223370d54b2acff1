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

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "platform/utf.h"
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
const char16_t* const kLine =
    u"LayoutレイアウトTrainsと線路Signal信号Station駅Platform乗り場Bridge橋梁Tunnelトンネル"
    u"Crossing踏切Depot車両基地Catenary架線Juncti";

bool ReadShader(const std::u16string& name, std::string& text)
{
    std::ifstream in(std::string(KZR_SOURCE_DIR) + "/resources/shaders/" + platform::Utf16ToUtf8(name) + ".glsl");
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !text.empty();
}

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
        SetShaderSourceLookup(&ReadShader);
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

template <typename T>
T Proc(platform::GpuSurface& gpu, const char* name)
{
    return reinterpret_cast<T>(gpu.GetProcAddress(name));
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
        ReadShader(u"SPRITE_VSH", vs);
        ReadShader(u"SPRITE_FONT_PSH", ps);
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

GLuint CompileRaw(platform::GpuSurface& gpu, GLenum stage, const std::u16string& name, const char* entry)
{
    std::string text;
    ReadShader(name, text);
    const std::size_t eol = text.find('\n') + 1;
    text.insert(eol, std::string("#define ") + entry + " main\n");
    const char* sources[] = {text.c_str()};
    return Proc<PFNGLCREATESHADERPROGRAMVPROC>(gpu, "glCreateShaderProgramv")(stage, 1, sources);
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
    gpu.MakeCurrent();
    const int quads = int(ready.size() / 4);
    std::vector<Sprite2DVertex> vertices(ready.size());
    std::vector<std::uint32_t> indices(std::size_t(quads) * 6);
    for (std::uint32_t q = 0; q < std::uint32_t(quads); ++q) {
        const std::uint32_t v = q * 4, quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
        std::memcpy(&indices[q * 6], quad, sizeof quad);
    }

    auto glCreateBuffers = Proc<PFNGLCREATEBUFFERSPROC>(gpu, "glCreateBuffers");
    auto glDeleteBuffers = Proc<PFNGLDELETEBUFFERSPROC>(gpu, "glDeleteBuffers");
    auto glNamedBufferData = Proc<PFNGLNAMEDBUFFERDATAPROC>(gpu, "glNamedBufferData");
    auto glNamedBufferSubData = Proc<PFNGLNAMEDBUFFERSUBDATAPROC>(gpu, "glNamedBufferSubData");
    auto glCreateVertexArrays = Proc<PFNGLCREATEVERTEXARRAYSPROC>(gpu, "glCreateVertexArrays");
    auto glDeleteVertexArrays = Proc<PFNGLDELETEVERTEXARRAYSPROC>(gpu, "glDeleteVertexArrays");
    auto glEnableVertexArrayAttrib = Proc<PFNGLENABLEVERTEXARRAYATTRIBPROC>(gpu, "glEnableVertexArrayAttrib");
    auto glVertexArrayAttribFormat = Proc<PFNGLVERTEXARRAYATTRIBFORMATPROC>(gpu, "glVertexArrayAttribFormat");
    auto glVertexArrayAttribBinding = Proc<PFNGLVERTEXARRAYATTRIBBINDINGPROC>(gpu, "glVertexArrayAttribBinding");
    auto glVertexArrayVertexBuffer = Proc<PFNGLVERTEXARRAYVERTEXBUFFERPROC>(gpu, "glVertexArrayVertexBuffer");
    auto glVertexArrayElementBuffer = Proc<PFNGLVERTEXARRAYELEMENTBUFFERPROC>(gpu, "glVertexArrayElementBuffer");
    auto glCreateProgramPipelines = Proc<PFNGLCREATEPROGRAMPIPELINESPROC>(gpu, "glCreateProgramPipelines");
    auto glDeleteProgramPipelines = Proc<PFNGLDELETEPROGRAMPIPELINESPROC>(gpu, "glDeleteProgramPipelines");
    auto glDeleteProgram = Proc<PFNGLDELETEPROGRAMPROC>(gpu, "glDeleteProgram");
    auto glUseProgramStages = Proc<PFNGLUSEPROGRAMSTAGESPROC>(gpu, "glUseProgramStages");
    auto glBindProgramPipeline = Proc<PFNGLBINDPROGRAMPIPELINEPROC>(gpu, "glBindProgramPipeline");
    auto glBindVertexArray = Proc<PFNGLBINDVERTEXARRAYPROC>(gpu, "glBindVertexArray");
    auto glBindBufferBase = Proc<PFNGLBINDBUFFERBASEPROC>(gpu, "glBindBufferBase");
    auto glBindTextureUnit = Proc<PFNGLBINDTEXTUREUNITPROC>(gpu, "glBindTextureUnit");
    auto glCreateSamplers = Proc<PFNGLCREATESAMPLERSPROC>(gpu, "glCreateSamplers");
    auto glDeleteSamplers = Proc<PFNGLDELETESAMPLERSPROC>(gpu, "glDeleteSamplers");
    auto glSamplerParameteri = Proc<PFNGLSAMPLERPARAMETERIPROC>(gpu, "glSamplerParameteri");
    auto glBindSampler = Proc<PFNGLBINDSAMPLERPROC>(gpu, "glBindSampler");
    auto glCreateFramebuffers = Proc<PFNGLCREATEFRAMEBUFFERSPROC>(gpu, "glCreateFramebuffers");
    auto glDeleteFramebuffers = Proc<PFNGLDELETEFRAMEBUFFERSPROC>(gpu, "glDeleteFramebuffers");
    auto glCreateRenderbuffers = Proc<PFNGLCREATERENDERBUFFERSPROC>(gpu, "glCreateRenderbuffers");
    auto glDeleteRenderbuffers = Proc<PFNGLDELETERENDERBUFFERSPROC>(gpu, "glDeleteRenderbuffers");
    auto glNamedRenderbufferStorage = Proc<PFNGLNAMEDRENDERBUFFERSTORAGEPROC>(gpu, "glNamedRenderbufferStorage");
    auto glNamedFramebufferRenderbuffer =
        Proc<PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC>(gpu, "glNamedFramebufferRenderbuffer");
    auto glBindFramebuffer = Proc<PFNGLBINDFRAMEBUFFERPROC>(gpu, "glBindFramebuffer");
    auto glClearNamedFramebufferfv = Proc<PFNGLCLEARNAMEDFRAMEBUFFERFVPROC>(gpu, "glClearNamedFramebufferfv");
    auto glClearNamedFramebufferfi = Proc<PFNGLCLEARNAMEDFRAMEBUFFERFIPROC>(gpu, "glClearNamedFramebufferfi");
    auto glDisable = Proc<PFNGLDISABLEPROC>(gpu, "glDisable");
    auto glEnable = Proc<PFNGLENABLEPROC>(gpu, "glEnable");
    auto glBlendFuncSeparate = Proc<PFNGLBLENDFUNCSEPARATEPROC>(gpu, "glBlendFuncSeparate");
    auto glDepthMask = Proc<PFNGLDEPTHMASKPROC>(gpu, "glDepthMask");
    auto glViewport = Proc<PFNGLVIEWPORTPROC>(gpu, "glViewport");
    auto glDrawElements = Proc<PFNGLDRAWELEMENTSPROC>(gpu, "glDrawElements");
    auto glFinish = Proc<PFNGLFINISHPROC>(gpu, "glFinish");
    auto glCreateTextures = Proc<PFNGLCREATETEXTURESPROC>(gpu, "glCreateTextures");
    auto glDeleteTextures = Proc<PFNGLDELETETEXTURESPROC>(gpu, "glDeleteTextures");
    auto glTextureStorage2D = Proc<PFNGLTEXTURESTORAGE2DPROC>(gpu, "glTextureStorage2D");
    auto glTextureSubImage2D = Proc<PFNGLTEXTURESUBIMAGE2DPROC>(gpu, "glTextureSubImage2D");
    auto glPixelStorei = Proc<PFNGLPIXELSTOREIPROC>(gpu, "glPixelStorei");
    auto glColorMask = Proc<PFNGLCOLORMASKPROC>(gpu, "glColorMask");
    auto glUseProgram = Proc<PFNGLUSEPROGRAMPROC>(gpu, "glUseProgram");
    auto glReadPixels = Proc<PFNGLREADPIXELSPROC>(gpu, "glReadPixels");

    GLuint pageTexture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &pageTexture);
    glTextureStorage2D(pageTexture, 1, GL_RGBA8, pagePicture.GetWidth(), pagePicture.GetHeight());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage2D(pageTexture, 0, 0, 0, pagePicture.GetWidth(), pagePicture.GetHeight(), GL_RGBA,
                        GL_UNSIGNED_BYTE, pagePicture.GetPixels());

    GLuint framebuffer = 0, colour = 0, depth = 0;
    glCreateFramebuffers(1, &framebuffer);
    glCreateRenderbuffers(1, &colour);
    glCreateRenderbuffers(1, &depth);
    glNamedRenderbufferStorage(colour, GL_RGBA8, kWidth, kHeight);
    glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const GLuint vertex = CompileRaw(gpu, GL_VERTEX_SHADER, u"SPRITE_VSH", "vs_main");
    const GLuint pixel = CompileRaw(gpu, GL_FRAGMENT_SHADER, u"SPRITE_FONT_PSH", "ps_main");
    GLuint pipeline = 0;
    glCreateProgramPipelines(1, &pipeline);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLuint buffer = 0, indexBuffer = 0, constants = 0, vao = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, GLsizeiptr(CFT_TexCache::kPageSprites * 4 * sizeof(Sprite2DVertex)), nullptr,
                      GL_DYNAMIC_DRAW);
    glCreateBuffers(1, &indexBuffer);
    glNamedBufferData(indexBuffer, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    float block[36] = {};
    block[0] = block[5] = block[10] = block[15] = 1.0f;
    ScreenProjection2D(block + 16, kWidth, kHeight, 1.0f, 1.0f);
    block[32] = block[33] = block[34] = block[35] = 1.0f;
    glCreateBuffers(1, &constants);
    glNamedBufferData(constants, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &vao);
    const GLint sizes[3] = {3, 4, 2};
    const GLuint offsets[3] = {0, 12, 28};
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexArrayAttrib(vao, i);
        glVertexArrayAttribFormat(vao, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        glVertexArrayAttribBinding(vao, i, 0);
    }
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Sprite2DVertex));
    glVertexArrayElementBuffer(vao, indexBuffer);

    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, black);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glUseProgram(0);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO);
        std::memcpy(vertices.data(), ready.data(), ready.size() * sizeof(Sprite2DVertex));
        glNamedBufferSubData(buffer, 0, GLsizeiptr(vertices.size() * sizeof(Sprite2DVertex)), vertices.data());
        glNamedBufferSubData(constants, 0, sizeof block, block);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        glBindProgramPipeline(pipeline);
        glBindTextureUnit(0, pageTexture);
        glBindSampler(0, sampler);
        glBindVertexArray(vao);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] > 0;
        state.counters["lit_pixels"] = lit;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    glBindVertexArray(0);
    glBindProgramPipeline(0);
    glBindSampler(0, 0);
    glDisable(GL_BLEND);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &indexBuffer);
    glDeleteBuffers(1, &constants);
    glDeleteSamplers(1, &sampler);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vertex);
    glDeleteProgram(pixel);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &pageTexture);
    state.counters["glyphs"] = quads;
    state.SetItemsProcessed(state.iterations() * quads);
}

}  // namespace

BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextQuadsRawGl)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->MinTime(1.0);
