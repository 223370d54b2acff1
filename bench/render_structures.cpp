// 10,000 structure instances drawn per frame through the structure shader
// set, beside a minimal plain-GL peer that draws the same meshes with one
// instanced draw. Our side draws as the viewer does: the instances merged
// (once, before timing) into area blocks (CPRMStructureEX), one draw per
// block with the block's constants. Frames alternate ours / peer in one
// run on the same headless llvmpipe context, 1280 x 720.
//
// Timed: the CPU time of the submitting thread up to, not including, the
// wait for the GPU (llvmpipe does its vertex work on that thread), then
// the wall time of the finish. Reported: the medians and the
// min/median/max of our submission time over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
#include "render/device.h"
#include "render/model_texture_cache.h"
#include "render/shader.h"
#include "render/shader_source.h"
#include "render/structure_model.h"
#include "render/structure_model_stream.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "support/part_fixtures/part_fixtures.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Must be a multiple of kBlocksPerSide. 100 / 5 gives 20 instances per block side; with 6 blocks
// the integer division would give 16, and our side would merge only 96 x 96 instances while the
// peer still drew 10,000.
constexpr int kPerSide = 100;     // 10,000 instances
constexpr int kBlocksPerSide = 5; // 25 area blocks of 400 instances
constexpr float kSpacing = 30.0f;

const Vec3f kEye{0, 1500, 2200};
const Vec3f kTarget{0, 0, 0};

// Grid cell to world position on the ground plane. Half the field is 100 * 30 / 2 = 1500, so index
// 0 lies at -1500 and index 99 at 1470. Both sides take their positions from here, which is what
// makes their pictures comparable.
Vec3f InstancePlace(int i, int j)
{
    const float half = kPerSide * kSpacing * 0.5f;
    return {float(i) * kSpacing - half, 0.0f, float(j) * kSpacing - half};
}

// Instanced peer: STRUCT_VSH with a per-instance offset.
const char* kPeerVertexShader = R"(#version 450 core
layout(std140, row_major, binding = 0) uniform StructVertexConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
    mat4 rotation;
    vec4 clipPlane;
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;
layout(location = 3) in vec3 inOffset;
layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec3 vWorld;
layout(location = 3) out float vClip;
layout(location = 4) out float vDepth;
out gl_PerVertex {
    vec4 gl_Position;
};
void main()
{
    vec4 worldPosition = vec4(inPosition + inOffset, 1.0) * world;
    vec4 viewPosition = worldPosition * view;
    gl_Position = viewPosition * projection;
    vTexcoord = inTexcoord;
    vNormal = (vec4(inNormal, 0.0) * rotation).xyz;
    vWorld = worldPosition.xyz;
    vClip = 0.0;
    vDepth = -viewPosition.z;
}
)";

// Owns the device, our merged blocks and the peer's GL objects. Init has to succeed before a frame
// is drawn, and OurFrame has to run before the first PeerFrame because only OurFrame sets the
// camera. After a PeerFrame the caller restores the layer's GL state.
class Bench {
public:
    // Builds our side first and the peer last, since the peer copies its mesh from the loaded
    // model and its texture from the page cache. The early failures leave gl empty, which the
    // destructor checks.
    bool Init(std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
        if (shader.Init(device.get()) != S_OK || !shader.GetForwardShader()->HasPixelShader()) {
            error = "structure shaders";
            return false;
        }
        // The fixture structure: its box model and its texture page.
        pages.SetDevice(device.get());
        const auto blob = kzr_fixture::Structure(1, 20.0f, 12.0f);
        StructureStreamOptions options;
        // Loading the model with this cache is what lets OurFrame and InitPeer later find page 1
        // in it.
        options.textures = &pages;
        if (ReadStructureModelStream(device.get(), blob.data(), blob.size(), options, models) != S_OK ||
            !models.GetSlot(0x1400)) {
            error = "fixture model";
            return false;
        }
        const CPRMStructure& model = *models.GetSlot(0x1400);
        // 100 / 5 = 20 instances along each side of a block, 400 in the block.
        const int perBlock = kPerSide / kBlocksPerSide;
        for (int bi = 0; bi < kBlocksPerSide; ++bi)
            for (int bj = 0; bj < kBlocksPerSide; ++bj) {
                auto block = std::make_unique<CPRMStructureEX>();
                // The block's origin is the place of its first instance. Block (1, 2) starts at
                // cell (20, 40), which is x = 20 * 30 - 1500 = -900 and z = 40 * 30 - 1500 = -300.
                const Vec3f origin = InstancePlace(bi * perBlock, bj * perBlock);
                block->Setup(0, {origin.x, origin.y, origin.z});
                for (int i = bi * perBlock; i < (bi + 1) * perBlock; ++i)
                    for (int j = bj * perBlock; j < (bj + 1) * perBlock; ++j) {
                        const Vec3f p = InstancePlace(i, j);
                        // Set before each Merge, because it says where the next copy of the model
                        // goes. The position is in world space, not relative to the block's
                        // origin.
                        block->SetPosition({p.x, p.y, p.z});
                        block->Merge(model);
                    }
                blocks.push_back(std::move(block));
            }
        return InitPeer(model, error);
    }

    // Gives the peer the same mesh, texture and instance positions in its own GL objects, so that
    // what differs is how the draws are submitted.
    bool InitPeer(const CPRMStructure& model, std::string& error)
    {
        gl = std::make_unique<RawGl>(*surface);
        // Loaded by name from the surface's context. Both pointers are checked before any GL
        // object is created, so a failure here leaves the object names at zero.
        instancedDraw = reinterpret_cast<PFNGLDRAWELEMENTSINSTANCEDPROC>(
            surface->GetProcAddress("glDrawElementsInstanced"));
        bindingDivisor = reinterpret_cast<PFNGLVERTEXARRAYBINDINGDIVISORPROC>(
            surface->GetProcAddress("glVertexArrayBindingDivisor"));
        if (!instancedDraw || !bindingDivisor) {
            error = "no instanced draw";
            return false;
        }
        const char* vs[] = {kPeerVertexShader};
        // Creates a separable program, which is why the vertex source redeclares gl_PerVertex.
        peerVertex = gl->CreateShaderProgramv(GL_VERTEX_SHADER, 1, vs);
        std::string ps;
        ReadBenchShader(u"STRUCT_PSH", ps);
        // The pixel source names its entry point ps_main, and GLSL needs main. The define goes
        // after the first newline because #version has to come before it. If there were no
        // newline, npos + 1 would wrap to 0 and the text would go in at the front.
        ps.insert(ps.find('\n') + 1, "#define ps_main main\n");
        const char* pss[] = {ps.c_str()};
        peerPixel = gl->CreateShaderProgramv(GL_FRAGMENT_SHADER, 1, pss);
        gl->CreateProgramPipelines(1, &peerPipeline);
        gl->UseProgramStages(peerPipeline, GL_VERTEX_SHADER_BIT, peerVertex);
        gl->UseProgramStages(peerPipeline, GL_FRAGMENT_SHADER_BIT, peerPixel);

        gl->CreateBuffers(1, &peerVertices);
        gl->NamedBufferData(peerVertices, GLsizeiptr(model.VertexBytes().size()), model.VertexBytes().data(),
                            GL_STATIC_DRAW);
        gl->CreateBuffers(1, &peerIndices);
        // Indices are four bytes each, matching GL_UNSIGNED_INT in the draw.
        gl->NamedBufferData(peerIndices, GLsizeiptr(model.IndexData().size() * 4), model.IndexData().data(),
                            GL_STATIC_DRAW);
        peerIndexCount = GLsizei(model.IndexData().size());
        // Three floats per instance, 10,000 instances, so 120,000 bytes. The order of instances
        // need not match the blocks, only the set of positions.
        std::vector<float> offsets;
        for (int i = 0; i < kPerSide; ++i)
            for (int j = 0; j < kPerSide; ++j) {
                const Vec3f p = InstancePlace(i, j);
                offsets.insert(offsets.end(), {p.x, p.y, p.z});
            }
        gl->CreateBuffers(1, &peerOffsets);
        gl->NamedBufferData(peerOffsets, GLsizeiptr(offsets.size() * 4), offsets.data(), GL_STATIC_DRAW);
        gl->CreateVertexArrays(1, &peerLayout);
        // Position, normal and texture coordinate: 3 + 3 + 2 floats at bytes 0, 12 and 24, which
        // makes the 32-byte stride used for binding 0 below.
        const GLint sizes[3] = {3, 3, 2};
        const GLuint offsetsInVertex[3] = {0, 12, 24};
        for (GLuint a = 0; a < 3; ++a) {
            gl->EnableVertexArrayAttrib(peerLayout, a);
            gl->VertexArrayAttribFormat(peerLayout, a, sizes[a], GL_FLOAT, GL_FALSE, offsetsInVertex[a]);
            gl->VertexArrayAttribBinding(peerLayout, a, 0);
        }
        gl->VertexArrayVertexBuffer(peerLayout, 0, peerVertices, 0, 32);
        // The offset attribute reads from a binding of its own, so it can advance at a different
        // rate from the mesh vertices.
        gl->EnableVertexArrayAttrib(peerLayout, 3);
        gl->VertexArrayAttribFormat(peerLayout, 3, 3, GL_FLOAT, GL_FALSE, 0);
        gl->VertexArrayAttribBinding(peerLayout, 3, 1);
        gl->VertexArrayVertexBuffer(peerLayout, 1, peerOffsets, 0, 12);
        // A divisor of 1 moves binding 1 on once per instance. With the default of 0 the offset
        // would change at every vertex and tear the mesh apart.
        bindingDivisor(peerLayout, 1, 1);
        gl->VertexArrayElementBuffer(peerLayout, peerIndices);
        gl->CreateBuffers(1, &peerVertexConstants);
        // 272 bytes are four matrices of 64 bytes plus one vec4 of 16, the layout of
        // StructVertexConstants in the peer's vertex shader.
        gl->NamedBufferData(peerVertexConstants, 272, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &peerPixelConstants);
        gl->NamedBufferData(peerPixelConstants, 160, nullptr, GL_DYNAMIC_DRAW);
        // Taken from the same cached page that OurFrame binds, so both sides sample the same
        // texels.
        const CGPicture& page = pages.Find(1)->levels[0]->GetPicture();
        gl->CreateTextures(GL_TEXTURE_2D, 1, &peerTexture);
        gl->TextureStorage2D(peerTexture, 1, GL_RGBA8, page.GetWidth(), page.GetHeight());
        gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The picture's bytes are passed as blue, green, red, alpha, and GL reorders them into the
        // RGBA8 storage.
        gl->TextureSubImage2D(peerTexture, 0, 0, 0, page.GetWidth(), page.GetHeight(), GL_BGRA, GL_UNSIGNED_BYTE,
                              page.GetPixels());
        gl->CreateSamplers(1, &peerSampler);
        // Nearest filtering without mipmaps, as only one texture level is allocated.
        gl->SamplerParameteri(peerSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->SamplerParameteri(peerSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return peerVertex && peerPixel;
    }

    // One frame of our side: the camera and texture are set once, then each of the 25 blocks gets
    // its own constants, bind and draw.
    void OurFrame()
    {
        device->BeginFrame();
        device->SetDepthState(0);
        shader.Begin(kWidth, kHeight);
        shader.SetCamera(kEye, kTarget, {0, 1, 0}, 60, 10, 10000);
        pages.Find(1)->levels[0]->Set(0);
        for (const auto& block : blocks) {
            // Clears the previous block's transform so that it cannot carry over into this one.
            shader.ResetTransform();
            const Vec3d& o = block->m_origin;
            shader.SetPosition({float(o.x), float(o.y), float(o.z)});
            // Uploads after the position is set and before the draw. This repeats per block and is
            // part of the submission cost being measured.
            shader.UpdateConstants();
            block->Bind();
            block->Draw();
        }
        shader.End();
    }

    // The peer's frame: one constant upload and one instanced draw. It calls no SetCamera and
    // relies on the view that the last OurFrame left in shader.
    void PeerFrame()
    {
        device->BeginFrame();
        device->SetDepthState(0);
        float vertex[68], pixel[40];
        // Drops the position of the last block drawn. The instance offsets are already world
        // positions, so a leftover origin would shift the whole grid.
        shader.ResetTransform();
        shader.BuildVertexConstants(vertex);
        shader.BuildPixelConstants(pixel);
        gl->NamedBufferSubData(peerVertexConstants, 0, 272, vertex);
        gl->NamedBufferSubData(peerPixelConstants, 0, 144, pixel);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, peerVertexConstants);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, peerPixelConstants);
        // A program made current with glUseProgram takes precedence over a bound pipeline, so it
        // has to be cleared for peerPipeline to be used.
        gl->UseProgram(0);
        gl->BindProgramPipeline(peerPipeline);
        gl->BindTextureUnit(0, peerTexture);
        // A bound sampler object overrides the texture's own filter settings.
        gl->BindSampler(0, peerSampler);
        gl->BindVertexArray(peerLayout);
        // The null pointer is byte offset 0 into the element buffer attached to peerLayout.
        instancedDraw(GL_TRIANGLES, peerIndexCount, GL_UNSIGNED_INT, nullptr, kPerSide * kPerSide);
        gl->BindVertexArray(0);
        gl->BindProgramPipeline(0);
    }

    // Pixels of the back buffer that are not black.
    int LitPixels()
    {
        const auto rgba = device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight);
        int lit = 0;
        // Steps through four-byte pixels and leaves alpha out, so an opaque black background
        // counts as unlit.
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 ? 1 : 0;
        return lit;
    }

    // Submission CPU milliseconds of one frame; waits for the GPU after.
    template <typename F>
    double Time(F frame)
    {
        // Both readings bracket only the frame's calls. Finish comes after the second one, so its
        // wait is not counted, yet the next frame still starts with no work pending. A difference
        // of 2,500,000 ns returns 2.5.
        const std::int64_t start = platform::ThreadCpuNanoseconds();
        frame();
        const std::int64_t submitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        return double(submitted - start) / 1e6;
    }

    // Frees the peer's names while the context exists, then whatever was built on the device, then
    // the device. It also runs after a failed Init: gl may be null, and names still at zero are
    // ignored by the GL delete calls.
    ~Bench()
    {
        if (gl) {
            gl->DeleteProgramPipelines(1, &peerPipeline);
            gl->DeleteProgram(peerVertex);
            gl->DeleteProgram(peerPixel);
            const GLuint buffers[] = {peerVertices, peerIndices, peerOffsets, peerVertexConstants, peerPixelConstants};
            gl->DeleteBuffers(5, buffers);
            gl->DeleteVertexArrays(1, &peerLayout);
            gl->DeleteTextures(1, &peerTexture);
            gl->DeleteSamplers(1, &peerSampler);
        }
        // These hold resources created through the device, so they go before device.reset().
        blocks.clear();
        models.Clear();
        pages.Clear();
        shader.Release();
        device.reset();
        SetShaderSourceLookup(nullptr);
    }

    // Declared first and therefore destroyed last, after the device and gl that were made from it.
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    CPRMStructShader shader;
    CModelTextureCache pages;
    CStructureModelSet models;
    std::vector<std::unique_ptr<CPRMStructureEX>> blocks;

    std::unique_ptr<RawGl> gl;
    PFNGLDRAWELEMENTSINSTANCEDPROC instancedDraw = nullptr;
    PFNGLVERTEXARRAYBINDINGDIVISORPROC bindingDivisor = nullptr;
    GLuint peerVertex = 0, peerPixel = 0, peerPipeline = 0;
    GLuint peerVertices = 0, peerIndices = 0, peerOffsets = 0, peerLayout = 0;
    GLuint peerVertexConstants = 0, peerPixelConstants = 0, peerTexture = 0, peerSampler = 0;
    GLsizei peerIndexCount = 0;
};

// Takes a copy, so sorting leaves the caller's order alone. For an even count it returns the upper
// of the two middle values: {1, 2, 3, 4} gives 3. An empty input gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StructureInstancesBesideInstancedPeer(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Both sides must draw the same instances before their times compare:
    // the same share of the picture covered, within 1 %.
    bench.Time([&] { bench.OurFrame(); });
    // Read before the peer draws, because PeerFrame starts a new frame on the same back buffer.
    const int oursLit = bench.LitPixels();
    bench.Time([&] { bench.PeerFrame(); });
    bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
    const int peerLit = bench.LitPixels();
    // Two blank pictures would agree, so zero is rejected first. The limit is then 1 % of the
    // larger count in integers: 50,000 against 50,400 gives 40,000, which is not above 50,400 and
    // passes; 50,000 against 50,600 gives 60,000 and fails.
    if (oursLit == 0 || peerLit == 0 || std::abs(oursLit - peerLit) * 100 > std::max(oursLit, peerLit)) {
        const std::string message = "the two sides drew different pictures: " + std::to_string(oursLit) + " and " +
                                    std::to_string(peerLit) + " lit pixels";
        state.SkipWithError(message.c_str());
        return;
    }
    std::vector<double> ours, peer, ratio;
    for (auto _ : state) {
        // The two sides run back to back within an iteration, so slow changes in machine speed
        // affect both halves of a ratio.
        const double a = bench.Time([&] { bench.OurFrame(); });
        const double b = bench.Time([&] { bench.PeerFrame(); });
        bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        ours.push_back(a);
        peer.push_back(b);
        // A coarse CPU clock can report zero for a short frame, and the guard avoids dividing by
        // it.
        ratio.push_back(b > 0 ? a / b : 0.0);
    }
    // Sorted once for the minimum, median and maximum. front and back need at least one sample,
    // which the fixed iteration count provides; with 30 samples the median is element 15.
    std::sort(ratio.begin(), ratio.end());
    state.counters["ours_submit_ms"] = Median(ours);
    state.counters["peer_submit_ms"] = Median(peer);
    state.counters["ratio_min"] = ratio.front();
    state.counters["ratio_median"] = ratio[ratio.size() / 2];
    state.counters["ratio_max"] = ratio.back();
    state.counters["blocks"] = double(bench.blocks.size());
    state.counters["ours_lit_pixels"] = oursLit;
    state.counters["peer_lit_pixels"] = peerLit;
}
// The benchmark's own time column covers both frames and their waits, so the comparison is in the
// counters.
BENCHMARK(BM_StructureInstancesBesideInstancedPeer)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
