// 20,000 static structures on 30 texture pages, drawn at 1280 x 720 on the
// headless llvmpipe context three ways in one run, frames interleaved:
//   ours      the viewer's area blocks: the blocks in view gathered per
//             page (Cull), then each page bound once and each list's
//             merged batches drawn through the structure shader set;
//   peer      plain GL drawing the very same merged buffers of the same
//             gathered lists: one program pipeline, per list a constant
//             upload and an indexed draw, per page a texture bind;
//   one by one the same objects drawn each by itself as before the blocks.
// Timed: the CPU time of the submitting thread (llvmpipe does its vertex
// work there), then the wait for the GPU. Reported: medians, the min /
// median / max of ours over the peer, and Cull's time and allocations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "layout/document/view_camera.h"
#include "layout/objects/base/layout_object.h"
#include "layout/parts/parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
#include "render/device.h"
#include "render/model_texture_cache.h"
#include "render/shader.h"
#include "render/shader_source.h"
#include "render/structure_model.h"
#include "render/structure_scene.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"
#include "viewer/view_area_map.h"

// Counts allocations, to show Cull makes none.
static std::atomic<long> g_allocations{0};
// Replacing the global operator makes the count cover the whole program, the benchmark library
// included, so only the difference between two readings of g_allocations means anything.
void* operator new(std::size_t size)
{
    ++g_allocations;
    // A zero-size request becomes one byte, because malloc(0) may return null and that would be
    // taken for a failed allocation.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Both forms of delete must end in free, since operator new above takes its memory from malloc.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kObjects = 20000;
constexpr int kPages = 30;
// Object positions are drawn from 0 to 5,899.9 on each axis, so they stay inside this side length.
constexpr double kLayoutSide = 6000.0;

class Bench {
public:
    // The steps depend on each other: parts need the device and the installed texture cache, the
    // map needs the objects, and the peer needs the lists that Cull gathered. The first failure
    // sets error and returns false, and the caller must then run no frame.
    bool Init(std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
        if (shader.Init(device.get()) != S_OK || !shader.GetForwardShader()->HasPixelShader()) {
            error = "structure shaders";
            return false;
        }
        pages.SetDevice(device.get());
        // The cache and the builder are installed only while the parts are built, and are taken
        // out again before the page index is made.
        SetPartModelTextureCache(&pages);
        InstallPartModelBuilder();
        for (int i = 0; i < kPages; ++i) {
            const auto blob = kzr_fixture::Structure(std::uint32_t(100 + i), 20.0f + float(i % 5) * 4, 12.0f);
            auto part = std::make_unique<CKZRParts>();
            PartReadOptions options;
            if (part->ReadProduct(device.get(), blob.data(), blob.size(), options) != S_OK ||
                part->BuildModel(device.get(), blob.data(), blob.size()) != S_OK) {
                error = "fixture part";
                return false;
            }
            parts.push_back(std::move(part));
        }
        SetPartModelBuilder(nullptr);
        SetPartModelTextureCache(nullptr);
        pages.BuildIndex();
        // Objects on a jittered grid over the layout, pages in turn.
        std::uint32_t seed = 12345;
        // A linear congruential generator, wrapping modulo 2^32. The shift drops the low bits,
        // which repeat soonest, and leaves 24. With the fixed seed every run gets the same layout.
        auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int i = 0; i < kObjects; ++i) {
            auto* o = new CKZRData();
            o->typeCode = kTypeData;
            // 20,000 objects over 30 pages gives pages 0 to 19 667 objects each and pages 20 to 29
            // 666 each. The object only borrows the part, so parts must outlive the chain.
            o->part = parts[std::size_t(i % kPages)].get();
            // Braces evaluate left to right, so x takes its random number before z and the layout
            // does not depend on the compiler.
            o->position = {double(next() % 59000) / 10.0, 0.0, double(next() % 59000) / 10.0};
            o->rotation = float(next() % 360);
            // The chain is the only holder of the new object; the destructor frees it through
            // DeleteChain.
            o->InsertHead(&objects);
        }
        map.BuildFrom(static_cast<CKZRData*>(objects), kLayoutSide, kLayoutSide, &pages);
        map.BuildTextureLists();
        camera.m_eye[0] = 3000, camera.m_eye[1] = 700, camera.m_eye[2] = 400;
        camera.m_target[0] = 3000, camera.m_target[1] = 0, camera.m_target[2] = 2600;
        camera.m_far = 3000.0f;
        // This first Cull decides what both other sides draw. The camera is not changed after it,
        // so the later timed Culls work on the same view.
        map.Cull(camera, 0.45, AreaLighting{});
        for (const CView_AreaTextureList& t : map.TextureLists())
            gatheredLists += int(t.count);
        CollectVisibleObjects();
        return InitPeer(error);
    }

    // The objects of the gathered lists, for the one-by-one side.
    void CollectVisibleObjects()
    {
        for (CKZRData* o = static_cast<CKZRData*>(objects); o; o = static_cast<CKZRData*>(o->GetNext())) {
            // Positions are never negative here, so cutting off the fraction rounds down to the
            // right block.
            const int bx = int(o->position.x) / kAreaBlockSize, bz = int(o->position.z) / kAreaBlockSize;
            // The choice is made by block, not by object: an object outside the view still counts
            // when its block is visible, just as it does in the merged batches.
            if (map.GetBlock(bx, bz).visible <= 0)
                continue;
            StructureObject s;
            s.typeCode = kStructureObjectType;
            s.hasPart = true;
            s.position = o->position;
            s.yawDegrees = o->rotation;
            // A pointer into the part's own models, valid only while parts holds that part.
            s.models = &GetStructureModels(*o->part)->set;
            visible.push_back({s, pages.Find(std::int32_t(o->part->modelKey))->levels[0].get()});
        }
        // Sorting by texture address puts the objects of one page side by side, so that
        // OneByOneFrame binds each page once.
        std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    }

    // Copies the lists as they stand after Init's Cull. The peer's meshes and textures are its own
    // GL objects and do not follow a later change to the map.
    bool InitPeer(std::string& error)
    {
        gl = std::make_unique<RawGl>(*surface);
        pipeline = std::make_unique<RawPipeline>(*gl, u"STRUCT_VSH", u"STRUCT_PSH");
        if (!pipeline->vertex || !pipeline->pixel) {
            error = "peer shaders";
            return false;
        }
        for (const CView_AreaTextureList& t : map.TextureLists()) {
            PeerPage page;
            const CGPicture& picture = t.entry->levels[0]->GetPicture();
            gl->CreateTextures(GL_TEXTURE_2D, 1, &page.texture);
            gl->TextureStorage2D(page.texture, 1, GL_RGBA8, picture.GetWidth(), picture.GetHeight());
            gl->PixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl->TextureSubImage2D(page.texture, 0, 0, 0, picture.GetWidth(), picture.GetHeight(), GL_BGRA,
                                  GL_UNSIGNED_BYTE, picture.GetPixels());
            // Only the first count slots are read; they are the ones gathered for the view.
            for (std::size_t i = 0; i < t.count; ++i) {
                const CView_BlockOBJLIST& list = *t.slots[i];
                const CPRMStructureEX& batch = list.batches[0];
                if (batch.GetIndicesToDraw() == 0)
                    continue;
                PeerList peer;
                // The cast assigns just the RawMesh part of the PeerList; the origin is filled in
                // separately.
                static_cast<RawMesh&>(peer) = MakeRawMesh(*gl, batch.VertexBytes().data(), batch.VertexBytes().size(),
                                                          batch.IndexData().data(), batch.IndexData().size());
                peer.origin = {float(list.origin.x), float(list.origin.y), float(list.origin.z)};
                page.lists.push_back(peer);
            }
            peerPages.push_back(std::move(page));
        }
        gl->CreateBuffers(1, &peerVertexConstants);
        // 272 bytes are the 68 floats of PeerFrame's vertex array; the 160 of the pixel buffer are
        // its 40 floats.
        gl->NamedBufferData(peerVertexConstants, 272, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &peerPixelConstants);
        gl->NamedBufferData(peerPixelConstants, 160, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateSamplers(1, &peerSampler);
        gl->SamplerParameteri(peerSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->SamplerParameteri(peerSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

    // Shared by our two ways of drawing. PeerFrame does not call it and sets no camera, so it
    // builds its constants from what the shader already holds: one of our frames must have run
    // first.
    void Begin()
    {
        device->BeginFrame();
        device->SetDepthState(0);
        shader.Begin(kWidth, kHeight);
        const Vec3f eye{float(camera.m_eye[0]), float(camera.m_eye[1]), float(camera.m_eye[2])};
        const Vec3f target{float(camera.m_target[0]), float(camera.m_target[1]), float(camera.m_target[2])};
        shader.SetCamera(eye, target, {0, 1, 0}, 45, 1, 3000);
    }

    // Draws the lists of the latest Cull without culling again, so this time and Cull's are
    // measured apart.
    void OurFrame()
    {
        Begin();
        AreaDrawContext context;
        context.shader = &shader;
        map.Draw(context, 0);
        shader.End();
    }

    void OneByOneFrame()
    {
        Begin();
        const StructureScene scene;
        // Starts at null in every frame, so the first object always binds its page.
        CXTexture* bound = nullptr;
        for (const auto& [object, page] : visible) {
            if (page != bound)
                page->Set(0), bound = page;
            DrawStructurePassMain(shader, object, scene, false);
        }
        shader.End();
    }

    // Takes its constants from the same shader object as our frames, but sends them with direct GL
    // calls. The caller restores the device's state afterwards.
    void PeerFrame()
    {
        RawBindingsKept kept(*gl);
        device->BeginFrame();
        device->SetDepthState(0);
        float vertex[68], pixel[40];
        shader.ResetTransform();
        shader.BuildPixelConstants(pixel);
        // Sends 144 bytes, the first 36 of the 40 floats.
        gl->NamedBufferSubData(peerPixelConstants, 0, 144, pixel);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, peerVertexConstants);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, peerPixelConstants);
        // A program made current with UseProgram takes precedence over a bound pipeline, so it has
        // to be cleared first.
        gl->UseProgram(0);
        gl->BindProgramPipeline(pipeline->pipeline);
        gl->BindSampler(0, peerSampler);
        for (const PeerPage& page : peerPages) {
            if (page.lists.empty())
                continue;
            gl->BindTextureUnit(0, page.texture);
            for (const PeerList& list : page.lists) {
                // Each list starts from a reset transform, so that the previous list's position is
                // not carried over.
                shader.ResetTransform();
                shader.SetPosition(list.origin);
                shader.BuildVertexConstants(vertex);
                // One buffer is overwritten for every list; GL keeps commands in order, so each
                // draw sees the constants sent just before it.
                gl->NamedBufferSubData(peerVertexConstants, 0, 272, vertex);
                gl->BindVertexArray(list.layout);
                gl->DrawElements(GL_TRIANGLES, list.count, GL_UNSIGNED_INT, nullptr);
            }
        }
        gl->BindVertexArray(0);
        gl->BindProgramPipeline(0);
    }

    int LitPixels()
    {
        const auto rgba = device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight);
        // The leading :: is needed, since the member of the same name hides the free function.
        return ::LitPixels(rgba, true);
    }

    // Returns the calling thread's CPU milliseconds for the submission alone: 3,500,000 ns gives
    // 3.5. Finish comes after the second reading, so its wait is left out, and it empties the
    // GPU's queue before the next side is timed.
    template <typename F>
    double Time(F frame)
    {
        const std::int64_t start = platform::ThreadCpuNanoseconds();
        frame();
        const std::int64_t submitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        return double(submitted - start) / 1e6;
    }

    // Runs after a failed Init too, when gl may still be null. GL names go while the device lives,
    // the map before the objects it was built from, and the objects before the parts they point
    // to.
    ~Bench()
    {
        if (gl) {
            for (PeerPage& page : peerPages) {
                gl->DeleteTextures(1, &page.texture);
                for (PeerList& list : page.lists) {
                    const GLuint buffers[] = {list.vertices, list.indices};
                    gl->DeleteBuffers(2, buffers);
                    gl->DeleteVertexArrays(1, &list.layout);
                }
            }
            const GLuint buffers[] = {peerVertexConstants, peerPixelConstants};
            gl->DeleteBuffers(2, buffers);
            gl->DeleteSamplers(1, &peerSampler);
        }
        pipeline.reset();
        map.Release();
        CLinkTree::DeleteChain(objects);
        parts.clear();
        pages.Clear();
        shader.Release();
        device.reset();
        SetShaderSourceLookup(nullptr);
    }

    struct PeerList : RawMesh {
        Vec3f origin;
    };
    struct PeerPage {
        GLuint texture = 0;
        std::vector<PeerList> lists;
    };

    // Declared first and therefore destroyed last, after everything that was made on it.
    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    CPRMStructShader shader;
    CModelTextureCache pages;
    std::vector<std::unique_ptr<CKZRParts>> parts;
    CLinkTree* objects = nullptr;
    CViewAreaMap map;
    CViewCamera camera;
    int gatheredLists = 0;
    // Both the models and the textures are borrowed, from parts and from pages.
    std::vector<std::pair<StructureObject, CXTexture*>> visible;

    std::unique_ptr<RawGl> gl;
    std::unique_ptr<RawPipeline> pipeline;
    std::vector<PeerPage> peerPages;
    GLuint peerVertexConstants = 0, peerPixelConstants = 0, peerSampler = 0;
};

// Sorts its own copy. An even count gives the upper of the two middle values: with 20 values, the
// 11th smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_AreaBlocksBesidePlainGlPeer(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The two sides must draw the same picture before their times compare.
    bench.Time([&] { bench.OurFrame(); });
    const int oursLit = bench.LitPixels();
    bench.Time([&] { bench.PeerFrame(); });
    bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
    const int peerLit = bench.LitPixels();
    bench.Time([&] { bench.OneByOneFrame(); });
    const int singleLit = bench.LitPixels();
    // Counts may differ by up to one percent of the larger: 100,000 against 99,000 passes, 98,999
    // does not. Zero is refused separately, as three empty pictures would otherwise agree.
    if (oursLit == 0 || std::abs(oursLit - peerLit) * 100 > std::max(oursLit, peerLit) ||
        std::abs(oursLit - singleLit) * 100 > std::max(oursLit, singleLit)) {
        const std::string message = "the sides drew different pictures: " + std::to_string(oursLit) + ", " +
                                    std::to_string(peerLit) + " and " + std::to_string(singleLit) + " lit pixels";
        state.SkipWithError(message.c_str());
        return;
    }
    std::vector<double> ours, peer, single, ratio, cull;
    long cullAllocations = 0;
    for (auto _ : state) {
        const double a = bench.Time([&] { bench.OurFrame(); });
        const double b = bench.Time([&] { bench.PeerFrame(); });
        bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        const double c = bench.Time([&] { bench.OneByOneFrame(); });
        // Cull is short: time a run of them and take the mean.
        constexpr int kCulls = 50;
        // The two counter readings enclose only the Culls; the push_backs below may allocate and
        // must stay outside.
        const long before = g_allocations.load();
        const std::int64_t start = platform::ThreadCpuNanoseconds();
        for (int i = 0; i < kCulls; ++i)
            bench.map.Cull(bench.camera, 0.45, AreaLighting{});
        const std::int64_t end = platform::ThreadCpuNanoseconds();
        cullAllocations += g_allocations.load() - before;
        cull.push_back(double(end - start) / 1e6 / kCulls);
        ours.push_back(a);
        peer.push_back(b);
        single.push_back(c);
        // Each ratio pairs two frames of the same iteration, so a slow spell of the machine tends
        // to weigh on both.
        ratio.push_back(b > 0 ? a / b : 0.0);
    }
    // Sorted in place, so that front, middle and back are the minimum, median and maximum.
    std::sort(ratio.begin(), ratio.end());
    state.counters["ours_submit_ms"] = Median(ours);
    state.counters["peer_submit_ms"] = Median(peer);
    state.counters["one_by_one_submit_ms"] = Median(single);
    state.counters["ratio_min"] = ratio.front();
    state.counters["ratio_median"] = ratio[ratio.size() / 2];
    state.counters["ratio_max"] = ratio.back();
    state.counters["cull_ms_median"] = Median(cull);
    state.counters["cull_ms_max"] = *std::max_element(cull.begin(), cull.end());
    // A total over all 20 iterations of 50 Culls, 1,000 calls, not a figure per call.
    state.counters["cull_allocations"] = double(cullAllocations);
    state.counters["gathered_lists"] = bench.gatheredLists;
    state.counters["visible_objects"] = double(bench.visible.size());
    state.counters["batch_draws"] = bench.map.GetBatchDraws();
    state.counters["lit_pixels"] = oursLit;
}
// The fixed count guarantees that the vectors read above are not empty. The benchmark's own time
// spans three frames and 50 Culls, so the counters are the result to read.
BENCHMARK(BM_AreaBlocksBesidePlainGlPeer)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
