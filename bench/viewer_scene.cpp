// One frame of a running layout's scene at 1280 x 720 on llvmpipe: 2,000
// buildings and 100 track-sized pieces, the sun's two shadow maps, the
// G-buffer pass and the whole post-effect chain (20 full-screen passes),
// and a ten-car train, drawn by the viewer's scene renderer, beside a plain-GL peer that makes
// the same draws and passes: every piece once into each shadow map and once
// into a six-target G-buffer with its own constants, through the structure
// shaders' own GLSL (as many constant bytes per draw), then 20 full-screen
// passes each reading one target and writing another. Frames alternate
// ours / peer in one run on the same headless context.
//
// Timed: the CPU time of the submitting thread up to, not including, the
// wait for the GPU, the wall time of that submission (with the driver's
// stalls in it), then the wall time of the wait for the GPU. Reported: the medians and the min/median/max of our submission
// time over the peer's.
//
// A ten-car train stands on a run of rails (the fixture rails carry no
// models, so only the train is drawn of it); the peer makes one draw per
// car model our side draws (per shadow map and in the G-buffer), with the
// building's mesh and the same constants.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "content/car.h"
#include "core/app/app_base.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"
#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "platform/thread_cpu_time.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "render/structure_model.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBuildings = 2000;
constexpr int kTrackPieces = 100;
constexpr int kPostPasses = 20;
constexpr int kShadowSize = 2048;
constexpr int kCars = 10;
constexpr int kTrainRails = 40;

// Everything in front of the camera: a 50 x 40 grid of buildings and a row
// of track pieces.
Vec3d BuildingPlace(int i)
{
    return {1000.0 + 60.0 * (i % 50), 0.0, 1000.0 + 60.0 * (i / 50)};
}
Vec3d TrackPlace(int i)
{
    return {1000.0 + 30.0 * i, 0.0, 3500.0};
}

const char* kPeerPostVertex = R"(#version 450 core
out gl_PerVertex {
    vec4 gl_Position;
};
layout(location = 0) out vec2 vUv;
void main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kPeerPostPixel = R"(#version 450 core
layout(std140, binding = 16) uniform PostConstants {
    vec4 value;
};
layout(binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColour;
void main()
{
    outColour = texture(picture, vUv) * (0.5 + 0.5 * value.x);
}
)";

class Bench {
public:
    bool Init(std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
        deferred = std::make_unique<CXDeferredRenderer>();
        if (deferred->Init(device.get()) != S_OK || deferred->Fx().InitPasses(&std::rand) != S_OK) {
            error = "deferred renderer";
            return false;
        }
        host.InitShaders(nullptr, device.get());
        if (!host.GetScene()->IsReady()) {
            error = "scene shaders";
            return false;
        }
        InstallPartModelBuilder();
        const auto blob = kzr_fixture::Structure(3, 40.0f, 30.0f);
        const auto trackBlob = kzr_fixture::Structure(4, 124.0f, 20.0f);
        PartReadOptions options;
        if (building.ReadProduct(device.get(), blob.data(), blob.size(), options) != S_OK ||
            building.BuildModel(device.get(), blob.data(), blob.size()) != S_OK ||
            track.ReadProduct(device.get(), trackBlob.data(), trackBlob.size(), options) != S_OK ||
            track.BuildModel(device.get(), trackBlob.data(), trackBlob.size()) != S_OK ||
            !GetStructureModels(building) || !GetStructureModels(track)) {
            error = "fixture models";
            return false;
        }
        SetPartModelBuilder(nullptr);

        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(6000, 6000);
        CKZRDataList* list = document->GetObjectList();
        const std::uint32_t layer = list->GetFirst()->id;
        {
            CUndoGroupScope group(&document->Undo(), 10);
            for (int i = 0; i < kBuildings + kTrackPieces; ++i) {
                const bool isTrack = i >= kBuildings;
                CKZRData* o = list->CreateObjectInTree(0, layer, isTrack ? &track : &building, 0);
                if (!o) {
                    error = "objects";
                    return false;
                }
                o->SetPositionRaw(isTrack ? TrackPlace(i - kBuildings) : BuildingPlace(i));
                places.push_back(o->position);
                models.push_back(isTrack ? GetStructureModels(track)->set.GetSlot(0x1400)
                                         : GetStructureModels(building)->set.GetSlot(0x1400));
            }
        }
        // The train: its car parts with their models, on a run of rails
        // along the front of the buildings.
        InstallCarServices();
        InstallTrainModelMaker();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> car = kzr_fixture::FormationCar(i);
            carParts[i] = std::make_unique<CKZRTrainParts>();
            if (carParts[i]->ReadTrainData(car.data(), car.size(), device.get()) != S_OK ||
                carParts[i]->BuildModel(device.get(), car.data(), car.size()) != S_OK) {
                error = "fixture cars";
                return false;
            }
        }
        SetTrainModelMaker(nullptr);
        rail = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        std::vector<CKZRData*> rails;
        CKZRSYSTrain* train = nullptr;
        {
            CUndoGroupScope group(&document->Undo(), 10);
            kzr_test::JointPlace at{Vec3d{4200, 0, 3300}, 180.0f};
            for (int i = 0; i < kTrainRails; ++i) {
                CKZRData* piece = list->CreateObjectInTree(0, layer, rail.get(), 0);
                kzr_test::PlaceAtJoint(*piece, 0, at);
                at = kzr_test::JointAt(*piece, 1);
                rails.push_back(piece);
            }
            for (CKZRData* piece : rails)
                piece->ConnectJoints(false);
            train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
        }
        if (!train) {
            error = "train";
            return false;
        }
        for (int i = 0; i < kCars; ++i)
            train->CreateCar(i, carParts[i % 3].get());
        if (!train->PutOnRail(rails[kTrainRails / 2], 0) || !train->placed) {
            error = "train not on the track";
            return false;
        }
        for (const auto& shared : train->cars)
            if (auto* car = dynamic_cast<CKZRCar*>(shared.get()))
                for (CKZRCar::NodeList l : {CKZRCar::kBodyTree, CKZRCar::kFirstTruckTree, CKZRCar::kSecondTruckTree})
                    CountCarNodes(car->GetList(l));
        host.SetDocument(document.get());
        host.Start(false);
        host.GetWorld()->CameraControl().SetGlobalCameraPos({2500, 1400, 5200}, {2500, 0, 2200});
        host.GetWorld()->CameraControl().SetViewGlobal(true);
        host.Frame();
        return InitPeer(error);
    }

    bool InitPeer(std::string& error)
    {
        gl = std::make_unique<RawGl>(*surface);
        kept = std::make_unique<RawBindingsKept>(*gl);
        // The structure shaders' own sources, so that both sides do the
        // same vertex and pixel work.
        scenePipeline = std::make_unique<RawPipeline>(*gl, u"DR_STRUCT_VSH", u"DR_STRUCT_PSH");
        std::string shadowSource;
        ReadBenchShader(u"DR_STRUCT_SM_VSH", shadowSource);
        shadowPipeline = std::make_unique<RawPipeline>(*gl, shadowSource.c_str(), nullptr);
        postPipeline = std::make_unique<RawPipeline>(*gl, kPeerPostVertex, kPeerPostPixel);
        if (!scenePipeline->pipeline || !shadowPipeline->pipeline || !postPipeline->pipeline) {
            error = "peer shaders";
            return false;
        }
        // One vertex array per model kind, as the models keep them.
        for (const CPRMStructure* model : {models.front(), models.back()}) {
            Mesh mesh;
            gl->CreateBuffers(1, &mesh.vertices);
            gl->NamedBufferData(mesh.vertices, GLsizeiptr(model->VertexBytes().size()), model->VertexBytes().data(),
                                GL_STATIC_DRAW);
            gl->CreateBuffers(1, &mesh.indices);
            gl->NamedBufferData(mesh.indices, GLsizeiptr(model->IndexData().size() * 4), model->IndexData().data(),
                                GL_STATIC_DRAW);
            mesh.count = GLsizei(model->IndexData().size());
            gl->CreateVertexArrays(1, &mesh.layout);
            const GLint sizes[3] = {3, 3, 2};
            const GLuint offsets[3] = {0, 12, 24};
            for (GLuint a = 0; a < 3; ++a) {
                gl->EnableVertexArrayAttrib(mesh.layout, a);
                gl->VertexArrayAttribFormat(mesh.layout, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
                gl->VertexArrayAttribBinding(mesh.layout, a, 0);
            }
            gl->VertexArrayVertexBuffer(mesh.layout, 0, mesh.vertices, 0, 32);
            gl->VertexArrayElementBuffer(mesh.layout, mesh.indices);
            meshes.push_back(mesh);
        }
        gl->CreateBuffers(1, &constants);
        gl->NamedBufferData(constants, 272, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &pixelConstants);
        gl->NamedBufferData(pixelConstants, 160, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &postConstants);
        gl->NamedBufferData(postConstants, 16, nullptr, GL_DYNAMIC_DRAW);
        // The G-buffer: six RGBA8 targets and a depth buffer; two shadow
        // maps; two full-screen work targets.
        gl->CreateFramebuffers(1, &gbuffer);
        GLenum draw[6];
        for (int i = 0; i < 6; ++i) {
            targets[i] = MakeTexture(GL_RGBA8, kWidth, kHeight);
            gl->NamedFramebufferTexture(gbuffer, GLenum(GL_COLOR_ATTACHMENT0 + i), targets[i], 0);
            draw[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        }
        gl->NamedFramebufferDrawBuffers(gbuffer, 6, draw);
        depth = MakeTexture(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl->NamedFramebufferTexture(gbuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        for (int i = 0; i < 2; ++i) {
            gl->CreateFramebuffers(1, &shadowFbo[i]);
            shadowMaps[i] = MakeTexture(GL_DEPTH_COMPONENT32F, kShadowSize, kShadowSize);
            gl->NamedFramebufferTexture(shadowFbo[i], GL_DEPTH_ATTACHMENT, shadowMaps[i], 0);
            gl->CreateFramebuffers(1, &workFbo[i]);
            work[i] = MakeTexture(GL_RGBA8, kWidth, kHeight);
            gl->NamedFramebufferTexture(workFbo[i], GL_COLOR_ATTACHMENT0, work[i], 0);
        }
        gl->CreateSamplers(1, &sampler);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        kept.reset();
        return true;
    }

    void CountCarNodes(CKZRCarNode* node)
    {
        for (; node; node = node->NextNode()) {
            if (node->placed && node->source && node->source->polygon && node->source->polygon->model)
                carNodePlaces.push_back(Vec3d{node->position[0], node->position[1], node->position[2]});
            CountCarNodes(node->FirstChildNode());
        }
    }

    GLuint MakeTexture(GLenum format, int width, int height)
    {
        GLuint texture = 0;
        gl->CreateTextures(GL_TEXTURE_2D, 1, &texture);
        gl->TextureStorage2D(texture, 1, format, width, height);
        ownTextures.push_back(texture);
        return texture;
    }

    void OurFrame()
    {
        device->BeginFrame();
        ViewRenderContext context;
        context.device = device.get();
        context.width = kWidth;
        context.height = kHeight;
        context.deferred = deferred.get();
        host.Render(context);
    }

    // Every piece with its own constants, as many bytes as the structure
    // shaders upload per draw: 208 for a shadow map; 272 for the vertex
    // stage and 160 for the pixel stage of the G-buffer.
    void DrawAll(const float view[16], const float projection[16], bool shadowMap)
    {
        float block[68] = {};
        float pixel[40] = {};
        std::memcpy(block + 16, view, 64);
        std::memcpy(block + 32, projection, 64);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, pixelConstants);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Mesh& mesh = meshes[i < std::size_t(kBuildings) ? 0 : 1];
            block[0] = block[5] = block[10] = block[15] = 1.0f;
            block[12] = float(places[i].x), block[13] = float(places[i].y), block[14] = float(places[i].z);
            gl->NamedBufferSubData(constants, 0, shadowMap ? 208 : 272, block);
            if (!shadowMap)
                gl->NamedBufferSubData(pixelConstants, 0, 160, pixel);
            gl->BindVertexArray(mesh.layout);
            gl->DrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
        }
        const Mesh& mesh = meshes[0];
        gl->BindVertexArray(mesh.layout);
        // As many car draws as our passes made into this target (the car
        // passes draw lights, doors, options and frames besides the trees).
        const int carDraws = shadowMap ? carDrawsShadow : carDrawsGBuffer;
        for (int d = 0; d < carDraws && !carNodePlaces.empty(); ++d) {
            const Vec3d& p = carNodePlaces[std::size_t(d) % carNodePlaces.size()];
            block[12] = float(p.x), block[13] = float(p.y), block[14] = float(p.z);
            gl->NamedBufferSubData(constants, 0, shadowMap ? 208 : 272, block);
            if (!shadowMap)
                gl->NamedBufferSubData(pixelConstants, 0, 160, pixel);
            gl->DrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
        }
    }

    void PeerFrame()
    {
        RawBindingsKept keep(*gl);
        const CViewCamera& camera = host.Camera();
        const Vec3f eye{float(camera.m_eye[0]), float(camera.m_eye[1]), float(camera.m_eye[2])};
        const Vec3f target{float(camera.m_target[0]), float(camera.m_target[1]), float(camera.m_target[2])};
        const Matrix4f view = MatrixLookAtRHf(eye, target, {0, 1, 0});
        const Matrix4f projection = MatrixPerspectiveFovRHf(camera.m_fieldOfView * kDegreesToRadians,
                                                            float(kWidth) / kHeight, camera.m_near, camera.m_far);
        gl->UseProgram(0);
        gl->Enable(GL_DEPTH_TEST);
        gl->DepthMask(GL_TRUE);
        gl->BindProgramPipeline(shadowPipeline->pipeline);
        const float one = 1.0f;
        for (int i = 0; i < 2; ++i) {
            gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo[i]);
            gl->Viewport(0, 0, kShadowSize, kShadowSize);
            gl->ClearNamedFramebufferfv(shadowFbo[i], GL_DEPTH, 0, &one);
            DrawAll(deferred->GetCascadeView(i).m, deferred->GetCascadeProjection(i).m, true);
        }
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, gbuffer);
        gl->Viewport(0, 0, kWidth, kHeight);
        const float zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            gl->ClearNamedFramebufferfv(gbuffer, GL_COLOR, i, zero);
        gl->ClearNamedFramebufferfi(gbuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        gl->BindProgramPipeline(scenePipeline->pipeline);
        DrawAll(view.m, projection.m, false);
        gl->Disable(GL_DEPTH_TEST);
        gl->BindProgramPipeline(postPipeline->pipeline);
        gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, postConstants);
        gl->BindSampler(0, sampler);
        GLuint source = targets[1];
        for (int p = 0; p < kPostPasses; ++p) {
            const int out = p & 1;
            const float value[4] = {float(p) / kPostPasses, 0, 0, 0};
            gl->NamedBufferSubData(postConstants, 0, 16, value);
            gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, workFbo[out]);
            gl->BindTextureUnit(0, source);
            gl->DrawArrays(GL_TRIANGLES, 0, 3);
            gl->BindTextureUnit(0, 0);
            source = work[out];
        }
        gl->BindVertexArray(0);
        gl->BindProgramPipeline(0);
    }

    // CPU and wall milliseconds of the submission (the wall time includes
    // the driver's stalls on the GPU within it), and the wall time of the
    // wait for the GPU after it.
    struct Times {
        double submitMs = 0.0, submitWallMs = 0.0, gpuMs = 0.0;
    };
    template <typename F>
    Times Time(F frame)
    {
        using Clock = std::chrono::steady_clock;
        const std::int64_t start = platform::ThreadCpuNanoseconds();
        const auto wallStart = Clock::now();
        frame();
        const std::int64_t submitted = platform::ThreadCpuNanoseconds();
        const auto waitStart = Clock::now();
        device->GetGpu()->Finish();
        const auto waited = Clock::now();
        return {double(submitted - start) / 1e6,
                std::chrono::duration<double, std::milli>(waitStart - wallStart).count(),
                std::chrono::duration<double, std::milli>(waited - waitStart).count()};
    }

    ~Bench()
    {
        if (gl) {
            for (const Mesh& mesh : meshes) {
                const GLuint buffers[] = {mesh.vertices, mesh.indices};
                gl->DeleteBuffers(2, buffers);
                gl->DeleteVertexArrays(1, &mesh.layout);
            }
            const GLuint buffers[] = {constants, pixelConstants, postConstants};
            gl->DeleteBuffers(3, buffers);
            gl->DeleteTextures(GLsizei(ownTextures.size()), ownTextures.data());
            const GLuint fbos[] = {gbuffer, shadowFbo[0], shadowFbo[1], workFbo[0], workFbo[1]};
            gl->DeleteFramebuffers(5, fbos);
            gl->DeleteSamplers(1, &sampler);
        }
        scenePipeline.reset();
        shadowPipeline.reset();
        postPipeline.reset();
        host.Release();
        host.ReleaseShaders();
        host.SetDocument(nullptr);
        document.reset();
        building.DeleteModels();
        track.DeleteModels();
        deferred.reset();
        device.reset();
        SetShaderSourceLookup(nullptr);
    }

    struct Mesh {
        GLuint vertices = 0, indices = 0, layout = 0;
        GLsizei count = 0;
    };

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXDeferredRenderer> deferred;
    CViewHost host;
    CKZRParts building, track;
    std::unique_ptr<CKZRDocument> document;
    std::vector<Vec3d> places;
    std::vector<Vec3d> carNodePlaces;
    int carDrawsGBuffer = 0, carDrawsShadow = 0;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::unique_ptr<CKZRParts> rail, trainPart;
    std::vector<const CPRMStructure*> models;

    std::unique_ptr<RawGl> gl;
    std::unique_ptr<RawBindingsKept> kept;
    std::unique_ptr<RawPipeline> scenePipeline, shadowPipeline, postPipeline;
    std::vector<Mesh> meshes;
    GLuint constants = 0, pixelConstants = 0, postConstants = 0, gbuffer = 0, depth = 0, sampler = 0;
    GLuint targets[6] = {}, shadowFbo[2] = {}, shadowMaps[2] = {}, workFbo[2] = {}, work[2] = {};
    std::vector<GLuint> ownTextures;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_ViewerSceneBesidePlainGlPeer(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bench.Time([&] { bench.OurFrame(); });
    const int drawn = bench.host.GetScene()->GetDrawnStructureCount();
    const int cars = bench.host.GetScene()->GetDrawnCarCount();
    const int passes = int(bench.host.GetScene()->GetComposedPasses().size());
    if (drawn != kBuildings + kTrackPieces || passes != kPostPasses || cars != kCars) {
        const std::string message = "our frame drew " + std::to_string(drawn) + " pieces and " + std::to_string(cars) +
                                    " cars in " + std::to_string(passes) + " passes, not what the peer draws";
        state.SkipWithError(message.c_str());
        return;
    }
    bench.carDrawsGBuffer = bench.host.GetScene()->GetDrawnCarModelCount();
    bench.carDrawsShadow = bench.host.GetScene()->GetDrawnCarShadowModelCount();
    bench.Time([&] { bench.PeerFrame(); });
    bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
    std::vector<double> ours, peer, ratio, gpu, oursWall, peerWall, peerGpu;
    for (auto _ : state) {
        const Bench::Times a = bench.Time([&] { bench.OurFrame(); });
        const Bench::Times b = bench.Time([&] { bench.PeerFrame(); });
        bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        ours.push_back(a.submitMs);
        gpu.push_back(a.gpuMs);
        oursWall.push_back(a.submitWallMs);
        peer.push_back(b.submitMs);
        peerGpu.push_back(b.gpuMs);
        peerWall.push_back(b.submitWallMs);
        ratio.push_back(b.submitMs > 0 ? a.submitMs / b.submitMs : 0.0);
    }
    std::sort(ratio.begin(), ratio.end());
    state.counters["ours_submit_ms"] = Median(ours);
    state.counters["peer_submit_ms"] = Median(peer);
    state.counters["ours_gpu_ms"] = Median(gpu);
    state.counters["peer_gpu_ms"] = Median(peerGpu);
    state.counters["ours_submit_wall_ms"] = Median(oursWall);
    state.counters["peer_submit_wall_ms"] = Median(peerWall);
    state.counters["ratio_min"] = ratio.front();
    state.counters["ratio_median"] = ratio[ratio.size() / 2];
    state.counters["ratio_max"] = ratio.back();
    state.counters["pieces"] = drawn;
    state.counters["car_nodes"] = double(bench.carNodePlaces.size());
    state.counters["car_draws"] = double(bench.carDrawsGBuffer);
}
BENCHMARK(BM_ViewerSceneBesidePlainGlPeer)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
