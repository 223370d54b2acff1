// The run's terrain on the GPU against a plain GL peer in the same run,
// interleaved round by round, on one headless llvmpipe context: a land of
// 100 x 100 blocks (20 m x 20 m of hills), the camera over its middle
// circling its target, through CViewTerrain::Draw (cull and draw, forward),
// against plain GL drawing the same visible blocks (the same vertices,
// copied from the built blocks) with the same shader program, one constant
// update and one indexed draw per block. Target: at most 1.3 times its time.
// Times are the process's processor time, llvmpipe's threads included.
// Prints min/median/max of the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "core/image/picture.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "layout/document/view_camera.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/land_mesh.h"
#include "render/shader_source.h"
#include "shell/land_render.h"
#include "viewer/view_host.h"
#include "viewer/view_terrain.h"

namespace {

constexpr int kSize = 256;
constexpr double kSide = 20000.0;

// Adds up the processor time of all the process's threads. A rasteriser's worker threads therefore
// count in full, even where they run side by side.
double ProcessSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Copies the sixteen floats in the order they are stored, without transposing.
void CopyRows(float* out, const Matrix4f& m)
{
    std::copy(m.m, m.m + 16, out);
}

void BM_TerrainDraw(benchmark::State& state)
{
    std::string error;
    // Declared before the device and the GL objects below, so it is destroyed after them and their
    // destructors still have a context.
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    CXDevice device;
    if (!MakeBenchDevice(kSize, kSize, surface, device, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetLandMeshService(std::make_unique<LandRenderService>());
    LandRenderService* service = GetLandRenderService();
    service->SetDevice(&device);
    CKZRDocument document;
    CLand land;
    land.Create(&document, kSide, kSide);
    CGPicture atlas;
    atlas.Create(64, 64, 32);
    atlas.FillRect(0, 0, 32, 32, 200, 100, 50, 255);
    atlas.FillRect(32, 32, 64, 64, 50, 100, 200, 255);
    // All four layers share one atlas, which lets the peer bind a single texture to its four
    // units.
    for (int l = 0; l < 4; ++l)
        land.SetLayerTexture(l, &atlas);
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            land.SetSample(c, r, float(50.0 * std::sin(c * 0.05) * std::cos(r * 0.07)));
    // Runs once after all heights are set; they lie between -50 and 50.
    land.UpdateAll();
    const int blockColumns = land.GetBlockColumns(), blockRows = land.GetBlockRows();
    // The peer places its blocks 200 apart, which holds only for this split: 20000 / 100 = 200.
    if (blockColumns != 100 || blockRows != 100) {
        state.SkipWithError("the land is not 100 x 100 blocks");
        return;
    }

    CViewTerrain terrain;
    terrain.Init(land, nullptr);
    TerrainScene scene;
    // The peer's pixel constants repeat this direction as plain numbers, so change both together.
    scene.light.direction = {-0.3f, 0.9f, 0.3f};
    CViewCamera camera;
    ViewRenderContext context;
    context.device = &device;
    context.width = context.height = kSize;
    context.camera = &camera;
    int frame = 0;
    // Moves the camera one step. The target goes round the middle of the land at radius 500, while
    // the eye stays 600 up and 1200 away horizontally, turning twice as fast. At a = 0 the target
    // is (10500, 0, 10000) and the eye (9300, 600, 10000).
    auto place = [&] {
        const double a = frame++ * 0.05;
        const double target[3] = {10000 + 500 * std::cos(a), 0, 10000 + 500 * std::sin(a)};
        const double eye[3] = {target[0] - 1200 * std::cos(a * 2), 600, target[2] - 1200 * std::sin(a * 2)};
        std::copy(target, target + 3, camera.m_target);
        std::copy(eye, eye + 3, camera.m_eye);
    };
    // Finish waits until the frame is really rendered; without it, queued work would fall outside
    // the timing or into the peer's.
    auto drawOurs = [&] {
        device.ResetTargets(true);
        device.SetDepthState(0);
        terrain.Draw(context, false, false, scene);
        device.GetGpu()->Finish();
    };
    // Every block any frame of the circle sees is built before timing.
    for (int i = 0; i < 130; ++i) {
        // 130 steps of 0.05 make 6.5 radians, a little over the 2 pi after which the path repeats.
        place();
        drawOurs();
    }

    // The peer's buffers hold the same vertices and quad indices.
    const RawGl gl(*surface);
    // One vertex buffer per block, 10000 in all, indexed by row * blockColumns + column, the same
    // numbering the visible tiles use.
    std::vector<GLuint> buffers(std::size_t(blockColumns * blockRows));
    std::vector<GLsizei> indexCounts(buffers.size());
    gl.CreateBuffers(GLsizei(buffers.size()), buffers.data());
    std::vector<std::uint32_t> indices(CLANDMESH3D::kIndexCount);
    for (int q = 0; q < CLANDMESH3D::kMaxQuads; ++q) {
        const std::uint32_t b = std::uint32_t(4 * q);
        // Two triangles over four vertices, sharing the edge between the second and third: quad 1
        // gives 4, 5, 6 and 6, 5, 7. One index buffer serves every block, because each block's
        // vertices start at 0 in a buffer of their own.
        const std::uint32_t quad[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::copy(quad, quad + 6, indices.begin() + 6 * q);
    }
    GLuint indexBuffer = 0, vertexConstants = 0, pixelConstants = 0, vao = 0, sampler = 0, texture = 0;
    gl.CreateBuffers(1, &indexBuffer);
    gl.NamedBufferData(indexBuffer, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    for (int r = 0; r < blockRows; ++r)
        for (int c = 0; c < blockColumns; ++c) {
            const std::size_t i = std::size_t(r * blockColumns + c);
            const CLANDMESH3D* block = service->GetBlock(land, c, r);
            // The buffer always has the full block size. A block that was not built gets storage
            // without data and an index count of 0, so drawing it produces nothing.
            gl.NamedBufferData(buffers[i], CLANDMESH3D::kVertexCount * sizeof(LandMeshVertex),
                               block ? block->Vertices() : nullptr, GL_DYNAMIC_DRAW);
            indexCounts[i] = block ? GLsizei(6 * block->GetQuadCount()) : 0;
        }
    gl.CreateVertexArrays(1, &vao);
    // Float counts of the seven attributes in LandMeshVertex order. The running offset becomes 0,
    // 12, 24, 40, 48, 56 and 64 bytes; a change to the vertex must be repeated here.
    const int sizes[7] = {3, 3, 4, 2, 2, 2, 2};
    int offset = 0;
    for (int a = 0; a < 7; ++a) {
        gl.EnableVertexArrayAttrib(vao, GLuint(a));
        gl.VertexArrayAttribFormat(vao, GLuint(a), sizes[a], GL_FLOAT, GL_FALSE, GLuint(offset));
        gl.VertexArrayAttribBinding(vao, GLuint(a), 0);
        offset += 4 * sizes[a];
    }
    gl.VertexArrayElementBuffer(vao, indexBuffer);
    gl.CreateBuffers(1, &vertexConstants);
    // Three 4 x 4 float matrices: 3 * 16 * 4 = 192 bytes. The pixel block below holds 20 floats,
    // 80 bytes. Both must match the arrays drawPeer uploads.
    gl.NamedBufferData(vertexConstants, 192, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateBuffers(1, &pixelConstants);
    gl.NamedBufferData(pixelConstants, 80, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateSamplers(1, &sampler);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
    gl.TextureStorage2D(texture, 1, GL_RGBA8, 64, 64);
    // The atlas's bytes are handed over in blue, green, red, alpha order.
    gl.TextureSubImage2D(texture, 0, 0, 0, 64, 64, GL_BGRA, GL_UNSIGNED_BYTE, atlas.GetPixels());
    // Both objects refer to gl and delete their GL names on leaving, so they are declared after it
    // and go first.
    const RawTarget target(gl, kSize, kSize);
    const RawPipeline program(gl, u"LAND3D_VSH", u"LAND3D_PSH");
    // The peer draws the blocks ours found visible in the same frame.
    std::vector<std::int32_t> tiles;
    tiles.reserve(buffers.size());
    // Draws the blocks listed in tiles, which must belong to the frame the camera now stands in.
    // The keeper restores the tracked bindings when the lambda returns, within the peer's timed
    // span.
    auto drawPeer = [&] {
        RawBindingsKept kept(gl);
        target.BindAndClear();
        gl.BindProgramPipeline(program.pipeline);
        gl.BindVertexArray(vao);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 16, pixelConstants);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, vertexConstants);
        for (GLuint unit = 0; unit < 4; ++unit) {
            gl.BindTextureUnit(unit, texture);
            gl.BindSampler(unit, sampler);
        }
        // Everything is placed relative to the camera's target, which keeps the floats small. With
        // the target at x = 10500 and the eye at 9300, the eye becomes -1200 and the block in
        // column 52 lands at 10400 - 10500 = -100.
        const Vec3f eye{float(camera.m_eye[0] - camera.m_target[0]), float(camera.m_eye[1] - camera.m_target[1]),
                        float(camera.m_eye[2] - camera.m_target[2])};
        // Block placement first, then view, then projection. The last two hold for the whole
        // frame, so the loop rewrites only the first sixteen floats.
        float m[48];
        CopyRows(m + 16, MatrixLookAtRHf(eye, {0, 0, 0}, {0, 1, 0}));
        CopyRows(m + 32, MatrixPerspectiveFovRHf(45.0f * 3.14159265f / 180.0f, 1.0f, camera.m_near, camera.m_far));
        const float pixel[20] = {500, 1500, 1000, 0, 1, 1, 1, 1, 0.3f, 0.3f, 0.3f, 0, -0.3f, 0.9f, 0.3f, 0, 1, 1, 1, 0};
        for (std::int32_t tile : tiles) {
            // Undoes the row-by-row numbering: with 100 columns, tile 205 is column 5, row 2, at
            // (1000, 400) on the land.
            const int c = tile % blockColumns, r = tile / blockColumns;
            CopyRows(m, MatrixTranslationf(float(c * 200 - camera.m_target[0]), float(-camera.m_target[1]),
                                           float(r * 200 - camera.m_target[2])));
            // Uploaded again for each block, the pixel constants too although they do not change,
            // so the peer pays for a constant update with every draw.
            gl.NamedBufferSubData(vertexConstants, 0, sizeof m, m);
            gl.NamedBufferSubData(pixelConstants, 0, sizeof pixel, pixel);
            // The layout stays bound and only its vertex buffer is swapped; the stride comes from
            // the vertex type.
            gl.VertexArrayVertexBuffer(vao, 0, buffers[std::size_t(tile)], 0, sizeof(LandMeshVertex));
            gl.DrawElements(GL_TRIANGLES, indexCounts[std::size_t(tile)], GL_UNSIGNED_INT, nullptr);
        }
        gl.Finish();
    };

    std::vector<double> ratios;
    std::size_t drawnTiles = 0;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            place();
            // The order alternates, so that neither side always runs on what the other left in the
            // caches.
            const bool oursFirst = round % 2 == 0;
            double ours = 0, peer = 0;
            auto runOurs = [&] {
                const double t = ProcessSeconds();
                drawOurs();
                ours = ProcessSeconds() - t;
                // Taken after the clock is read, so copying the list is not timed. The peer that
                // follows draws exactly these blocks.
                tiles.assign(terrain.GetVisibleTiles(), terrain.GetVisibleTiles() + terrain.GetVisibleCount());
            };
            auto runPeer = [&] {
                const double t = ProcessSeconds();
                drawPeer();
                peer = ProcessSeconds() - t;
                // Called after the peer's time is taken, so the cost falls on neither side.
                device.GetGpu()->RestoreState(); // the peer's GL calls went past our layer
            };
            if (oursFirst) {
                runOurs();
                runPeer();
            } else {
                // The peer needs this frame's tiles: cull first, untimed.
                terrain.Cull(camera, 0.45);
                // The timed Draw that comes last in this branch gathers its visible blocks itself;
                // this list serves the peer only.
                tiles.assign(terrain.GetVisibleTiles(), terrain.GetVisibleTiles() + terrain.GetVisibleCount());
                runPeer();
                runOurs();
            }
            drawnTiles += tiles.size();
            // The clock can stand still over a short span; such a round gives no ratio rather than
            // a division by zero.
            if (peer > 0.0)
                ratios.push_back(ours / peer);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["tiles_per_frame"] = double(drawnTiles) / double(std::max<std::size_t>(ratios.size(), 1));
    // Counts the last peer frame against its black clear colour, so 0 would show that the peer
    // drew nothing. It is reported, not checked.
    state.counters["lit_pixels_peer"] = LitPixels(target.ReadPixels(), true);
    std::printf("%-52s min %.3f  median %.3f  max %.3f  (%zu rounds)\n",
                "terrain 100 x 100: CViewTerrain::Draw / plain GL (<= 1.3)", ratios.front(), ratios[ratios.size() / 2],
                ratios.back(), ratios.size());

    gl.DeleteBuffers(GLsizei(buffers.size()), buffers.data());
    gl.DeleteBuffers(1, &indexBuffer);
    gl.DeleteBuffers(1, &vertexConstants);
    gl.DeleteBuffers(1, &pixelConstants);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteSamplers(1, &sampler);
    gl.DeleteTextures(1, &texture);
    // The terrain and the land let go of their blocks while the land service is still in place.
    // Clearing the two global hooks afterwards leaves nothing of this run to a later benchmark.
    terrain.Release();
    land.Release();
    SetLandMeshService(nullptr);
    SetShaderSourceLookup(nullptr);
}

} // namespace

// 4 iterations of 20 rounds give up to 80 ratios. The time the library reports covers both sides
// and the untimed culling, so the printed ratio is the figure to read.
BENCHMARK(BM_TerrainDraw)->Iterations(4)->Unit(benchmark::kMillisecond);
