// One frame of a running layout's scene at 1280 x 720 on llvmpipe: 2,000
// buildings and 100 track-sized pieces on the land, the sun's two shadow
// maps, the G-buffer pass and the whole post-effect chain, and a ten-car
// train, drawn by the viewer's scene renderer, beside a plain-GL peer that
// makes the same frame with nothing of ours in between: the same clears a
// frame needs, every piece (and the land) once into each shadow map (4096
// and 2048 texels square) and once into the six-target G-buffer (the same
// formats) with its own constants, through the structure shaders' own GLSL
// (as many constant bytes per draw), then the 20 full-screen passes of the
// chain through the passes' own pixel shaders, reading and writing targets
// of the same formats with the same constants, and the copy of the picture
// to its back buffer. Frames alternate ours / peer in one run on the same
// headless context.
//
// Timed: the CPU time of the submitting thread up to, not including, the
// wait for the GPU, the wall time of that submission (with the driver's
// stalls in it), then the wall time of the wait for the GPU. Reported: the
// medians, the min/median/max of our whole-frame wall time (submission and
// wait) over the peer's, and of our submission CPU time over the peer's.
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
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/thread_cpu_time.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "render/structure_model.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/viewer_world.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kBuildings = 2000;
constexpr int kTrackPieces = 100;
constexpr int kPostPasses = 20;
constexpr int kShadowSizes[2] = {4096, 2048};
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

// The peer's full-screen passes: one triangle over the view.
const char* kPeerPostVertex = R"(#version 450 core
out gl_PerVertex {
    vec4 gl_Position;
};
layout(location = 0) out vec2 vTexcoord;
void vs_main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vTexcoord = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The slots the peer's frame uses, with the formats ours gives them.
constexpr int kPeerSlots[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 25};

GLenum PeerFormat(int slot)
{
    switch (platform::GpuFormat(DeferredSlotFormat(slot))) {
    case platform::GpuFormat::R10G10B10A2_UNorm:
        return GL_RGB10_A2;
    case platform::GpuFormat::R32G32B32A32_Float:
        return GL_RGBA32F;
    case platform::GpuFormat::R16G16B16A16_Float:
        return GL_RGBA16F;
    default:
        return GL_RGBA8;
    }
}

// One pass of the peer's chain: the pass's pixel shader, the slots it
// reads (the shadow maps bound beside them where the pass reads them) and
// the slot it writes.
struct PeerPass {
    int fx;
    std::vector<int> inputs;
    int output;
    std::vector<float> constants;
};

class Bench {
public:
    using Mesh = RawMesh;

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
        InstallCarDrawing();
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
        if (!scenePipeline->pipeline || !shadowPipeline->pipeline) {
            error = "peer shaders";
            return false;
        }
        // One vertex array per model kind, as the models keep them; the
        // land's square as ours makes it.
        for (const CPRMStructure* model : {models.front(), models.back()})
            meshes.push_back(MakeRawMesh(*gl, model->VertexBytes().data(), model->VertexBytes().size(),
                                         model->IndexData().data(), model->IndexData().size()));
        {
            const float w = 6000.0f, d = 6000.0f;
            const float land[6][8] = {{0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, d, 0, 1, 0, 0, 1}, {w, 0, d, 0, 1, 0, 1, 1},
                                      {0, 0, 0, 0, 1, 0, 0, 0}, {w, 0, d, 0, 1, 0, 1, 1}, {w, 0, 0, 0, 1, 0, 1, 0}};
            const std::uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
            landMesh = MakeRawMesh(*gl, land, sizeof land, indices, 6);
        }
        gl->CreateBuffers(3, drawConstants);
        gl->CreateBuffers(kPostPasses, chainConstants);
        gl->CreateBuffers(1, &pixelConstants);
        const float pixelBlock[40] = {};
        gl->NamedBufferData(pixelConstants, sizeof pixelBlock, pixelBlock, GL_STATIC_DRAW);
        // Every slot the frame uses, in its format; the depth buffer; the
        // two shadow maps; the back buffer.
        for (int slot : kPeerSlots)
            slots[slot] = MakeTexture(PeerFormat(slot), kWidth, kHeight);
        depth = MakeTexture(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gbuffer = Framebuffer({0, 1, 8, 3, 4, 2}, depth);
        for (int i = 0; i < 2; ++i) {
            gl->CreateFramebuffers(1, &shadowFbo[i]);
            shadowMaps[i] = MakeTexture(GL_DEPTH_COMPONENT32F, kShadowSizes[i], kShadowSizes[i]);
            gl->NamedFramebufferTexture(shadowFbo[i], GL_DEPTH_ATTACHMENT, shadowMaps[i], 0);
        }
        back = MakeTexture(GL_RGBA8, kWidth, kHeight);
        gl->CreateFramebuffers(1, &backFbo);
        gl->NamedFramebufferTexture(backFbo, GL_COLOR_ATTACHMENT0, back, 0);
        gl->NamedFramebufferTexture(backFbo, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        for (int slot : kPeerSlots)
            slotFbo[slot] = Framebuffer({slot}, 0);
        gl->CreateSamplers(1, &sampler);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The passes' own pixel shaders, and the copy to the back buffer.
        std::string pixel;
        for (int n = 0; n < FX_CREATED_PASS_COUNT; ++n) {
            // By the program's own names, variants made from a shared source
            // included.
            const bool found = FindShaderSource(kDeferredFxPasses[n].pixelShader, pixel);
            fxPipelines[n] = std::make_unique<RawPipeline>(*gl, kPeerPostVertex, pixel.c_str());
            if (!found || !fxPipelines[n]->pixel) {
                error = "peer pass shaders";
                return false;
            }
            const std::size_t bytes = std::max<std::size_t>(kDeferredFxPasses[n].pixelConstantBytes, 16);
            gl->CreateBuffers(1, &fxConstants[n]);
            gl->NamedBufferData(fxConstants[n], GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
        }
        float kernel[128];
        CXDeferredFx::BuildSampleKernel(kernel, &std::rand);
        gl->NamedBufferSubData(fxConstants[FX_SSAO], 0, sizeof kernel, kernel);
        gl->CreateVertexArrays(1, &emptyLayout);
        kept.reset();
        return true;
    }

    GLuint Framebuffer(std::initializer_list<int> colours, GLuint depthTexture)
    {
        GLuint framebuffer = 0;
        gl->CreateFramebuffers(1, &framebuffer);
        GLenum draw[8];
        GLsizei count = 0;
        for (int slot : colours) {
            gl->NamedFramebufferTexture(framebuffer, GLenum(GL_COLOR_ATTACHMENT0 + count), slots[slot], 0);
            draw[count] = GLenum(GL_COLOR_ATTACHMENT0 + count);
            ++count;
        }
        gl->NamedFramebufferDrawBuffers(framebuffer, count, draw);
        if (depthTexture)
            gl->NamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depthTexture, 0);
        ownFramebuffers.push_back(framebuffer);
        return framebuffer;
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
    // stage and 160 for the pixel stage of the G-buffer. As plain GL does
    // it best: all blocks of the pass written into a buffer of its own in
    // one upload, each draw binding its range.
    void DrawAll(int pass, const float view[16], const float projection[16], bool shadowMap)
    {
        constexpr std::size_t kStride = 512 / sizeof(float); // a multiple of any offset alignment
        const int carDraws = carNodePlaces.empty() ? 0 : shadowMap ? carDrawsShadow : carDrawsGBuffer;
        const std::size_t draws = 1 + places.size() + std::size_t(carDraws);
        staging.assign(draws * kStride, 0.0f);
        for (std::size_t d = 0; d < draws; ++d) {
            float* block = staging.data() + d * kStride;
            block[0] = block[5] = block[10] = block[15] = 1.0f;
            std::memcpy(block + 16, view, 64);
            std::memcpy(block + 32, projection, 64);
            // The land at the origin, the pieces, then the car models.
            Vec3d at{};
            if (d >= 1 && d <= places.size())
                at = places[d - 1];
            else if (d > places.size())
                at = carNodePlaces[(d - 1 - places.size()) % carNodePlaces.size()];
            block[12] = float(at.x), block[13] = float(at.y), block[14] = float(at.z);
        }
        gl->NamedBufferData(drawConstants[pass], GLsizeiptr(staging.size() * sizeof(float)), staging.data(),
                            GL_STREAM_DRAW);
        const GLsizeiptr bytes = shadowMap ? 208 : 272;
        if (!shadowMap)
            gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, pixelConstants);
        for (std::size_t d = 0; d < draws; ++d) {
            const Mesh& mesh = d == 0                                                ? landMesh
                               : (d <= std::size_t(kBuildings) || d > places.size()) ? meshes[0]
                                                                                     : meshes[1];
            gl->BindBufferRange(GL_UNIFORM_BUFFER, 0, drawConstants[pass], GLintptr(d * kStride * sizeof(float)),
                                bytes);
            gl->BindVertexArray(mesh.layout);
            gl->DrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
        }
    }

    // The passes of our chain with shadow maps, in its order, with the
    // constants ours gives them.
    std::vector<PeerPass> PeerPasses(const Vec3f& eye) const
    {
        const RunPostEffects& run = host.GetWorld()->PostEffects();
        const float length = std::sqrt(sunDirection.x * sunDirection.x + sunDirection.y * sunDirection.y +
                                       sunDirection.z * sunDirection.z);
        const Vec3f sun = length > 0 ? sunDirection * (1.0f / length) : sunDirection;
        std::vector<float> shadow(80, 0.0f);
        for (int i = 0; i < 2; ++i) {
            std::memcpy(shadow.data() + 32 * i, deferred->GetCascadeView(i).m, 64);
            std::memcpy(shadow.data() + 32 * i + 16, deferred->GetCascadeProjection(i).m, 64);
        }
        shadow[64] = sun.x, shadow[65] = sun.y, shadow[66] = sun.z, shadow[67] = 0.5f;
        const float sky[3] = {0.45f, 0.6f, 0.8f};
        return {
            {FX_INTEGRATE_COLOUR, {1, 0, 2}, 13, {}},
            {FX_SHADOW, {4, 3}, 21, shadow},
            {FX_GAUSS_H, {21}, 17, {2.0f, 0, 0, 0}},
            {FX_GAUSS_V, {17}, 21, {2.0f, 0, 0, 0}},
            {FX_SHADOW_APPLY, {13, 0, 3, 21}, 14, {sun.x, sun.y, sun.z, 1.0f, 0.75f, 0.74f, 0.7f, 0.0f}},
            {FX_SSAO, {4, 3}, 22, {}},
            {FX_GAUSS_H, {22}, 17, {1.0f, 0, 0, 0}},
            {FX_GAUSS_V, {17}, 22, {1.0f, 0, 0, 0}},
            {FX_SSAO_APPLY, {14, 22}, 16, {run.ambientOcclusion, 0, 0, 0}},
            {FX_GAUSS_H, {2}, 17, {0.75f, 0, 0, 0}},
            {FX_GAUSS_V, {17}, 2, {0.75f, 0, 0, 0}},
            {FX_GAUSS_H, {6}, 17, {0.2f, 0, 0, 0}},
            {FX_GAUSS_V, {17}, 6, {0.2f, 0, 0, 0}},
            {FX_REFLECTION, {16, 3, 4, 8}, 13, {eye.x, eye.y, eye.z, 1.0f, sky[0], sky[1], sky[2], 1.0f, 0, 0, 0, 0}},
            {FX_REFLECTION_GLASS, {13, 5, 9, 10, 11}, 14, {eye.x, eye.y, eye.z, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0}},
            {FX_FOG, {14, 4}, 16, {eye.x, eye.y, eye.z, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
            {FX_GAUSS_H, {16}, 17, {run.blur, 0, 0, 0}},
            {FX_GAUSS_V, {17}, 18, {run.blur, 0, 0, 0}},
            {FX_FOCUS, {16, 18, 4}, 13, {eye.x, eye.y, eye.z, 0.0f}},
            {FX_ILLUMINATION, {13, 6}, 15, {run.gamma[0], 0, run.gamma[1], 0}},
        };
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
        gl->Disable(GL_BLEND);
        gl->Disable(GL_CULL_FACE);
        gl->Enable(GL_DEPTH_TEST);
        gl->DepthFunc(GL_LEQUAL);
        gl->DepthMask(GL_TRUE);
        // What a frame must clear: the G-buffer (the lit surface to the
        // sky's colour), the lamp and glass targets the passes read, the
        // depth and the shadow maps.
        // Each target is bound while it is cleared: llvmpipe then clears on
        // its raster threads instead of on this one.
        const float zero[4] = {0, 0, 0, 0}, skyColour[4] = {0.45f, 0.6f, 0.8f, 1.0f};
        for (int slot : {0, 2, 3, 4, 8, 6, 5, 9, 10, 11, 12}) {
            gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, slotFbo[slot]);
            gl->ClearNamedFramebufferfv(slotFbo[slot], GL_COLOR, 0, zero);
        }
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, slotFbo[1]);
        gl->ClearNamedFramebufferfv(slotFbo[1], GL_COLOR, 0, skyColour);
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, gbuffer);
        gl->ClearNamedFramebufferfi(gbuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        gl->BindProgramPipeline(shadowPipeline->pipeline);
        const float one = 1.0f;
        for (int i = 0; i < 2; ++i) {
            gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo[i]);
            gl->Viewport(0, 0, kShadowSizes[i], kShadowSizes[i]);
            gl->ClearNamedFramebufferfv(shadowFbo[i], GL_DEPTH, 0, &one);
            DrawAll(i, deferred->GetCascadeView(i).m, deferred->GetCascadeProjection(i).m, true);
        }
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, gbuffer);
        gl->Viewport(0, 0, kWidth, kHeight);
        gl->BindProgramPipeline(scenePipeline->pipeline);
        DrawAll(2, view.m, projection.m, false);
        // The chain: one triangle per pass, reading its slots (the pass
        // reading shadow maps finds them after its two slots).
        gl->Disable(GL_DEPTH_TEST);
        gl->DepthMask(GL_FALSE);
        gl->BindVertexArray(emptyLayout);
        gl->BindSampler(0, sampler);
        int position = 0;
        for (const PeerPass& pass : PeerPasses(eye)) {
            // Each pass's constants in a buffer of its own: none waits for
            // an earlier pass that reads the same buffer.
            GLuint block = fxConstants[pass.fx];
            if (!pass.constants.empty()) {
                block = chainConstants[position];
                gl->NamedBufferData(block, GLsizeiptr(pass.constants.size() * 4), pass.constants.data(),
                                    GL_STREAM_DRAW);
            }
            ++position;
            gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, block);
            gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, slotFbo[pass.output]);
            gl->BindProgramPipeline(fxPipelines[pass.fx]->pipeline);
            GLuint unit = 0;
            for (int slot : pass.inputs)
                gl->BindTextureUnit(unit++, slots[slot]);
            if (pass.fx == FX_SHADOW)
                gl->BindTextureUnit(2, shadowMaps[0]), gl->BindTextureUnit(3, shadowMaps[1]), unit = 4;
            gl->DrawArrays(GL_TRIANGLES, 0, 3);
            for (GLuint u = 0; u < unit; ++u)
                gl->BindTextureUnit(u, 0);
        }
        // The picture to the back buffer.
        gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo);
        gl->BindProgramPipeline(fxPipelines[FX_COPY]->pipeline);
        gl->BindTextureUnit(0, slots[15]);
        gl->DrawArrays(GL_TRIANGLES, 0, 3);
        gl->BindTextureUnit(0, 0);
        gl->BindSampler(0, 0);
        gl->BindVertexArray(0);
        gl->BindProgramPipeline(0);
        gl->DepthMask(GL_TRUE);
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
            meshes.push_back(landMesh);
            for (const Mesh& mesh : meshes) {
                const GLuint buffers[] = {mesh.vertices, mesh.indices};
                gl->DeleteBuffers(2, buffers);
                gl->DeleteVertexArrays(1, &mesh.layout);
            }
            gl->DeleteBuffers(3, drawConstants);
            gl->DeleteBuffers(kPostPasses, chainConstants);
            gl->DeleteBuffers(1, &pixelConstants);
            gl->DeleteBuffers(FX_CREATED_PASS_COUNT, fxConstants);
            gl->DeleteVertexArrays(1, &emptyLayout);
            gl->DeleteTextures(GLsizei(ownTextures.size()), ownTextures.data());
            gl->DeleteFramebuffers(GLsizei(ownFramebuffers.size()), ownFramebuffers.data());
            const GLuint fbos[] = {shadowFbo[0], shadowFbo[1], backFbo};
            gl->DeleteFramebuffers(3, fbos);
            gl->DeleteSamplers(1, &sampler);
        }
        scenePipeline.reset();
        shadowPipeline.reset();
        for (auto& pipeline : fxPipelines)
            pipeline.reset();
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
    std::unique_ptr<RawPipeline> scenePipeline, shadowPipeline;
    std::unique_ptr<RawPipeline> fxPipelines[FX_CREATED_PASS_COUNT];
    std::vector<Mesh> meshes;
    Mesh landMesh;
    Vec3f sunDirection;
    std::vector<float> staging;
    GLuint drawConstants[3] = {}, chainConstants[kPostPasses] = {};
    GLuint pixelConstants = 0, gbuffer = 0, depth = 0, sampler = 0, back = 0, backFbo = 0;
    GLuint emptyLayout = 0;
    GLuint fxConstants[FX_CREATED_PASS_COUNT] = {};
    GLuint slots[kDeferredSlotCount] = {}, slotFbo[kDeferredSlotCount] = {};
    GLuint shadowFbo[2] = {}, shadowMaps[2] = {};
    std::vector<GLuint> ownTextures, ownFramebuffers;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Argument 0: nothing moves between frames; 1: the camera moves a little
// before each pair of frames (so the shadow maps change each frame).
void BM_ViewerSceneBesidePlainGlPeer(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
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
    bench.sunDirection = bench.host.GetScene()->GetSunDirection();
    bench.Time([&] { bench.PeerFrame(); });
    bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
    std::vector<double> ours, peer, ratio, gpu, oursWall, peerWall, peerGpu, frameRatio, oursFrame, peerFrame;
    int kept = 0, frames = 0;
    for (auto _ : state) {
        if (moving) {
            const double step = (frames & 1) ? -2.0 : 2.0;
            bench.host.GetWorld()->CameraControl().SetGlobalCameraPos({2500 + step, 1400, 5200},
                                                                      {2500 + step, 0, 2200});
            bench.host.Frame();
        }
        const Bench::Times a = bench.Time([&] { bench.OurFrame(); });
        kept += bench.host.GetScene()->KeptShadowMaps() ? 1 : 0;
        ++frames;
        const Bench::Times b = bench.Time([&] { bench.PeerFrame(); });
        bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        ours.push_back(a.submitMs);
        gpu.push_back(a.gpuMs);
        oursWall.push_back(a.submitWallMs);
        peer.push_back(b.submitMs);
        peerGpu.push_back(b.gpuMs);
        peerWall.push_back(b.submitWallMs);
        oursFrame.push_back(a.submitWallMs + a.gpuMs);
        peerFrame.push_back(b.submitWallMs + b.gpuMs);
        ratio.push_back(b.submitMs > 0 ? a.submitMs / b.submitMs : 0.0);
        frameRatio.push_back(peerFrame.back() > 0 ? oursFrame.back() / peerFrame.back() : 0.0);
    }
    std::sort(ratio.begin(), ratio.end());
    std::sort(frameRatio.begin(), frameRatio.end());
    state.counters["ours_frame_ms"] = Median(oursFrame);
    state.counters["peer_frame_ms"] = Median(peerFrame);
    state.counters["frame_ratio_min"] = frameRatio.front();
    state.counters["frame_ratio_median"] = frameRatio[frameRatio.size() / 2];
    state.counters["frame_ratio_max"] = frameRatio.back();
    state.counters["ours_submit_ms"] = Median(ours);
    state.counters["peer_submit_ms"] = Median(peer);
    state.counters["ours_gpu_ms"] = Median(gpu);
    state.counters["peer_gpu_ms"] = Median(peerGpu);
    state.counters["ours_submit_wall_ms"] = Median(oursWall);
    state.counters["peer_submit_wall_ms"] = Median(peerWall);
    state.counters["cpu_ratio_min"] = ratio.front();
    state.counters["cpu_ratio_median"] = ratio[ratio.size() / 2];
    state.counters["cpu_ratio_max"] = ratio.back();
    state.counters["ours_drawn_passes"] = bench.host.GetScene()->GetDrawnPassCount();
    state.counters["peer_passes"] = double(bench.PeerPasses({}).size());
    state.counters["kept_shadow_maps"] = kept;
    state.counters["pieces"] = drawn;
    state.counters["car_nodes"] = double(bench.carNodePlaces.size());
    state.counters["car_draws"] = double(bench.carDrawsGBuffer);
}
BENCHMARK(BM_ViewerSceneBesidePlainGlPeer)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
