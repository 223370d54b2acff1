// The land on the GPU against plain GL peers in the same run, interleaved
// round by round, on one headless llvmpipe context:
//   - the plan of a 10 m x 10 m land (2,500 blocks of 100 quads) through
//     CLand::DrawPlan, against plain GL drawing the same 2,500 block buffers
//     (the same vertices, copied from the built blocks) with the same shader
//     program, one constant update and one indexed draw per block
//     (target: at most 1.2 times its time);
//   - rebuilding one block (CLANDMESH3D::Build: heights, normals, texture
//     coordinates and weights, sent to its buffer), against a plain loop
//     filling the same 400 vertices from the same grid and one
//     glBufferSubData (target: at most 1.3 times its time).
// Times are the process's processor time, llvmpipe's threads included.
// Prints min/median/max of each ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "core/image/picture.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/land_mesh.h"
#include "render/shader_source.h"
#include "shell/land_render.h"

namespace {

// Sets up a wavy land on a headless device, draws it once so that its blocks exist, and copies
// their vertices into raw GL buffers for the peer. Each round then times the peer's draw, the
// land's draw, a batch of plain block fills and a batch of CLANDMESH3D builds, and keeps the
// ratios. Both sides share one GL context, so the device's state is restored after the peer's
// draw. Every timed span ends with a Finish, so queued GPU work is charged to the side that issued
// it.
constexpr int kSize = 256;
constexpr double kSide = 10000.0;
// Both sides do this many rebuilds per sample, so the ratio of the totals is also the ratio per
// block.
constexpr int kRebuilds = 500;

double ProcessSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Takes the values by copy, so sorting leaves the caller's order alone. The vector must not be
// empty, as front and back are read. With 20 values the median is index 10, the upper of the two
// middle ones.
void Report(const char* name, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-52s min %.3f  median %.3f  max %.3f  (%zu rounds)\n", name, ratios.front(),
                ratios[ratios.size() / 2], ratios.back(), ratios.size());
}

// The plain peer of one block rebuild: the same vertices (positions, the
// two-normal rule, four tiles, corner weights of layers 1-3) written from
// the same grid in one straight loop, and sent with one buffer update.
void PlainBlockFill(const CLand& land, int c0, int r0, std::vector<LandMeshVertex>& out)
{
    const int columns = land.GetColumns(), rows = land.GetRows();
    const float* heights = land.GetHeights().data();
    // Clamps to the grid, so a corner past the last column or row reads the edge cell: with 500
    // columns, c = 500 gives 499.
    auto index = [&](int c, int r) {
        return std::size_t(std::clamp(r, 0, rows - 1)) * std::size_t(columns) +
               std::size_t(std::clamp(c, 0, columns - 1));
    };
    // Adds two unit normals, one from the left and upper neighbours and one from the right and
    // lower ones, and scales the sum to length 1. A neighbour outside the grid counts as level
    // with the point.
    auto normal = [&](int c, int r, float n[3]) {
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        const float h = heights[index(c, r)];
        const float dl = c > 0 ? heights[index(c - 1, r)] - h : 0.0f;
        const float du = r > 0 ? heights[index(c, r - 1)] - h : 0.0f;
        const float dr = c + 1 < columns ? heights[index(c + 1, r)] - h : 0.0f;
        const float dd = r + 1 < rows ? heights[index(c, r + 1)] - h : 0.0f;
        // These are cross products of the edges to two neighbours, 20 apart, turned to point up.
        // On a slope rising 20 per cell along x, dl = -20 and dr = 20, so both are (-400, 400, 0)
        // and the normal is about (-0.71, 0.71, 0). The y part is 400 in both, so no length below
        // can be zero.
        float a[3] = {20.0f * dl, 400.0f, 20.0f * du}, b[3] = {-20.0f * dr, 400.0f, -20.0f * dd};
        const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int i = 0; i < 3; ++i)
            n[i] = a[i] / la + b[i] / lb;
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i)
            n[i] /= l;
    };
    const std::uint8_t* patterns[4];
    const float* weights[4];
    for (int l = 0; l < 4; ++l) {
        patterns[l] = land.GetLayer(l).patterns.data();
        weights[l] = land.GetLayer(l).weights.data();
    }
    std::size_t n = 0;
    // Covers 10 x 10 cells, cut short at the land's far edges.
    for (int r = r0; r < std::min(r0 + 10, rows); ++r) {
        for (int c = c0; c < std::min(c0 + 10, columns); ++c) {
            const std::size_t cell = index(c, r);
            // A cell with this bit set in layer 0 gets no quad. Since n moves only for written
            // vertices, the quads stay packed at the front and the rest of out keeps its old
            // contents.
            if (patterns[0][cell] & 0x80)
                continue;
            // Corners run (0,0), (1,0), (0,1), (1,1) in x and z, the order the quad indices rely
            // on.
            for (int k = 0; k < 4; ++k) {
                const int kx = k & 1, kz = k >> 1;
                LandMeshVertex& v = out[n++];
                // x and z are relative to the block's corner, while the height is the land's own
                // value; placing the block is left to the draw's matrix.
                v.position[0] = 20.0f * float(c - c0 + kx);
                v.position[1] = heights[index(c + kx, r + kz)];
                v.position[2] = 20.0f * float(r - r0 + kz);
                normal(c + kx, r + kz, v.normal);
                for (int l = 0; l < 4; ++l) {
                    // The low bit picks the half of the texture across and the remaining bits the
                    // half down. For p = 3 the quad runs from 0.5 to 1 both ways.
                    const int p = patterns[l][cell] & 0x7F;
                    v.uv[l][0] = (float(kx) + float(p & 1)) * 0.5f;
                    v.uv[l][1] = (float(kz) + float(p >> 1)) * 0.5f;
                }
                // Steps away from the cell on the corner's side, which gives the three other cells
                // that meet at this corner.
                const int dc = kx ? 1 : -1, dr = kz ? 1 : -1;
                const std::size_t around[3] = {index(c + dc, r + dr), index(c + dc, r), index(c, r + dr)};
                for (int l = 1; l < 4; ++l) {
                    // A corner's weight is the mean of the four cells around it, so neighbouring
                    // quads blend. A neighbour with the high bit set counts with this cell's own
                    // weight: w = 1 with neighbours 0.5, 0.5 and one flagged gives (1 + 0.5 + 0.5
                    // + 1) / 4 = 0.75. A cell that is flagged itself keeps w unblended.
                    const float w = weights[l][cell];
                    float sum = w;
                    if (!(patterns[l][cell] & 0x80))
                        for (std::size_t a : around)
                            sum += (patterns[l][a] & 0x80) ? w : weights[l][a];
                    v.colour[l - 1] = (patterns[l][cell] & 0x80) ? w : sum * 0.25f;
                }
                v.colour[3] = 1.0f;
            }
        }
    }
}

void BM_LandPlanAndRebuild(benchmark::State& state)
{
    std::string error;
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
    for (int l = 0; l < 4; ++l)
        land.SetLayerTexture(l, &atlas);
    for (int r = 0; r < land.GetRows(); ++r)
        for (int c = 0; c < land.GetColumns(); ++c)
            land.SetSample(c, r, float(50.0 * std::sin(c * 0.05) * std::cos(r * 0.07)));
    land.UpdateAll();

    LandPlanView view;
    view.width = view.depth = kSide;
    // 256 / 10000 = 0.0256 pixels per unit, so the whole land fits the target and a block 200 wide
    // covers about 5 pixels.
    view.zoom = kSize / kSide;
    view.pixelWidth = view.pixelHeight = kSize;
    // Finish waits for the drawing to end; without it the span could close with work still queued.
    auto drawOurs = [&] {
        device.ResetTargets(true);
        device.SetDepthState(0);
        land.DrawPlan(view);
        device.GetGpu()->Finish();
    };
    drawOurs(); // builds every block
    const int blockColumns = land.GetBlockColumns(), blockRows = land.GetBlockRows();

    // The peer's buffers hold the same vertices and quad indices.
    const RawGl gl(*surface);
    std::vector<GLuint> buffers(std::size_t(blockColumns * blockRows));
    std::vector<GLsizei> indexCounts(buffers.size());
    gl.CreateBuffers(GLsizei(buffers.size()), buffers.data());
    std::vector<std::uint32_t> indices(CLANDMESH3D::kIndexCount);
    // Each quad has 4 vertices and 6 indices, as two triangles sharing the edge between corners 1
    // and 2. For q = 1 the indices are 4, 5, 6, 6, 5, 7. One index buffer serves all blocks, since
    // their quads are packed alike.
    for (int q = 0; q < CLANDMESH3D::kMaxQuads; ++q) {
        const std::uint32_t b = std::uint32_t(4 * q);
        const std::uint32_t quad[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::copy(quad, quad + 6, indices.begin() + 6 * q);
    }
    GLuint indexBuffer = 0, vertexConstants = 0, pixelConstants = 0, vao = 0, sampler = 0, texture = 0;
    gl.CreateBuffers(1, &indexBuffer);
    gl.NamedBufferData(indexBuffer, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    for (int r = 0; r < blockRows; ++r)
        for (int c = 0; c < blockColumns; ++c) {
            // Relies on the first drawOurs having built the blocks. The full vertex capacity is
            // copied, but the index count stops the draw at the quads in use.
            const CLANDMESH3D* block = service->GetBlock(land, c, r);
            const std::size_t i = std::size_t(r * blockColumns + c);
            gl.NamedBufferData(buffers[i], CLANDMESH3D::kVertexCount * sizeof(LandMeshVertex), block->Vertices(),
                               GL_DYNAMIC_DRAW);
            indexCounts[i] = GLsizei(6 * block->GetQuadCount());
        }
    gl.CreateVertexArrays(1, &vao);
    // Floats per attribute: position, normal, colour and four texture coordinates. They must
    // follow the layout of LandMeshVertex; the offsets come to 0, 12, 24, 40, 48, 56 and 64 bytes.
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
    // 128 bytes are the 32 floats of the two matrices, and the 80 bytes below are the 20 floats of
    // the pixel array in drawPeer.
    gl.NamedBufferData(vertexConstants, 128, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateBuffers(1, &pixelConstants);
    gl.NamedBufferData(pixelConstants, 80, nullptr, GL_DYNAMIC_DRAW);
    gl.CreateSamplers(1, &sampler);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.CreateTextures(GL_TEXTURE_2D, 1, &texture);
    gl.TextureStorage2D(texture, 1, GL_RGBA8, 64, 64);
    gl.TextureSubImage2D(texture, 0, 0, 0, 64, 64, GL_BGRA, GL_UNSIGNED_BYTE, atlas.GetPixels());
    const RawTarget target(gl, kSize, kSize);
    const RawPipeline program(gl, u"LAND2D_VSH", u"LAND3D_PSH");
    const float g = float(kSize / kSide);
    auto drawPeer = [&] {
        RawBindingsKept kept(gl);
        target.BindAndClear();
        gl.BindProgramPipeline(program.pipeline);
        gl.BindVertexArray(vao);
        const float pixel[20] = {500, 1500, 1000, 0, 0.5f, 0, 0.5f, 0, 0.3f, 0.3f, 0.3f, 0, 0, 1, 0, 0, 1, 1, 1, 0};
        gl.NamedBufferSubData(pixelConstants, 0, sizeof pixel, pixel);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 16, pixelConstants);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, vertexConstants);
        // One texture on all four units matches the land, whose four layers share the same atlas.
        for (GLuint unit = 0; unit < 4; ++unit) {
            gl.BindTextureUnit(unit, texture);
            gl.BindSampler(unit, sampler);
        }
        for (int r = 0; r < blockRows; ++r)
            for (int c = 0; c < blockColumns; ++c) {
                const std::size_t i = std::size_t(r * blockColumns + c);
                // Two matrices. The first scales x and z to pixels, drops the height and adds the
                // block's place; the second turns pixels into clip space with y flipped and a
                // fixed depth. Block column 25 starts at 25 * 200 * 0.0256 = 128 pixels, and 128 *
                // 2 / 256 - 1 = 0 is the middle of the target.
                float m[32] = {};
                m[0] = g;
                m[9] = g;
                m[12] = float(c * 200) * g;
                m[13] = float(r * 200) * g;
                m[15] = 1.0f;
                m[16] = 2.0f / kSize;
                m[21] = -2.0f / kSize;
                m[28] = -1.0f;
                m[29] = 1.0f;
                m[30] = 0.999f;
                m[31] = 1.0f;
                // The same buffer is overwritten for each block. GL keeps commands in order, so
                // each draw still sees the values written just before it.
                gl.NamedBufferSubData(vertexConstants, 0, sizeof m, m);
                gl.VertexArrayVertexBuffer(vao, 0, buffers[i], 0, sizeof(LandMeshVertex));
                gl.DrawElements(GL_TRIANGLES, indexCounts[i], GL_UNSIGNED_INT, nullptr);
            }
        gl.Finish();
    };

    // One block, rebuilt from the same grid by both.
    CLANDMESH3D block;
    // 2000 is cell 100 times the cell size of 20, the same corner that PlainBlockFill is given as
    // 100, 100.
    block.Init(&device, 2000, 2000);
    // Holds bare pointers into the land's layers, so the land must not be resized or released
    // while Build uses them.
    LandMeshLayer layers[kLandMeshLayers];
    for (int l = 0; l < kLandMeshLayers; ++l)
        layers[l] = {land.GetLayer(l).patterns.data(), land.GetLayer(l).weights.data()};
    std::vector<LandMeshVertex> plain(CLANDMESH3D::kVertexCount);
    GLuint plainBuffer = 0;
    gl.CreateBuffers(1, &plainBuffer);
    // Only reserves the storage; each plain rebuild then fills it.
    gl.NamedBufferData(plainBuffer, GLsizeiptr(plain.size() * sizeof(LandMeshVertex)), nullptr, GL_DYNAMIC_DRAW);

    std::vector<double> drawRatios, rebuildRatios;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            double t = ProcessSeconds();
            drawPeer();
            const double peer = ProcessSeconds() - t;
            device.GetGpu()->RestoreState(); // the peer's GL calls went past our layer
            t = ProcessSeconds();
            drawOurs();
            const double ours = ProcessSeconds() - t;
            // clock() can give the same value twice, so a peer time of zero is left out rather
            // than divided by.
            if (peer > 0.0)
                drawRatios.push_back(ours / peer);

            t = ProcessSeconds();
            for (int i = 0; i < kRebuilds; ++i) {
                PlainBlockFill(land, 100, 100, plain);
                gl.NamedBufferSubData(plainBuffer, 0, GLsizeiptr(plain.size() * sizeof(LandMeshVertex)), plain.data());
            }
            gl.Finish();
            const double plainRebuild = ProcessSeconds() - t;
            t = ProcessSeconds();
            for (int i = 0; i < kRebuilds; ++i)
                block.Build(land.GetHeights().data(), land.GetColumns(), land.GetRows(), layers);
            device.GetGpu()->Finish();
            const double ourRebuild = ProcessSeconds() - t;
            if (plainRebuild > 0.0)
                rebuildRatios.push_back(ourRebuild / plainRebuild);
        }
    }
    // Reads back the peer's last picture, because the draw ratio means nothing if the peer drew an
    // empty one.
    state.counters["lit_pixels_peer"] = LitPixels(target.ReadPixels(), true);
    Report("plan of 2,500 blocks: DrawPlan / plain GL (<= 1.2)", drawRatios);
    Report("block rebuild: Build / plain fill + BufferSubData (<= 1.3)", rebuildRatios);

    gl.DeleteBuffers(GLsizei(buffers.size()), buffers.data());
    gl.DeleteBuffers(1, &indexBuffer);
    gl.DeleteBuffers(1, &vertexConstants);
    gl.DeleteBuffers(1, &pixelConstants);
    gl.DeleteBuffers(1, &plainBuffer);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteSamplers(1, &sampler);
    gl.DeleteTextures(1, &texture);
    // The block and the land are released explicitly while the device, the service and the atlas
    // still exist; the atlas is declared after the land, so at the end of the scope it would go
    // first.
    block.Release();
    land.Release();
    SetLandMeshService(nullptr);
    SetShaderSourceLookup(nullptr);
}

} // namespace

// Four iterations of five rounds give up to 20 samples per ratio. The time the library reports
// covers both sides together, so the printed ratios are the result.
BENCHMARK(BM_LandPlanAndRebuild)->Iterations(4)->Unit(benchmark::kMillisecond);
