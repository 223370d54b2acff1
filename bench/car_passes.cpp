// The three draw passes (main, light, blend) of 1,000 running cars into the
// G-buffer at 1280 x 720 on llvmpipe, as the scene submits them, beside a
// plain-GL peer that makes the same draws and state changes: per car and
// pass the G-buffer target, the program pipeline of the car shaders' own
// GLSL and the pass's blend state; per model its constants (256 bytes for
// the vertex stage, 160 for the pixel stage), its texture and its vertex
// array. Frames alternate ours / peer in one run on the same headless
// context.
//
// The cars are 100 trains of ten fixture cars, each train on its own run
// of rails. Timed: the CPU time of the submitting thread up to, not
// including, the wait for the GPU. Reported: the medians and the
// min/median/max of our time over the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_device.h"
#include "bench/support/raw_gl.h"
#include "content/cars/car.h"
#include "content/ui/car_draw.h"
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
#include "render/texture.h"
#include "render/train_shader.h"
#include "shell/part_models.h"
#include "sim/car_run.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTrains = 100;
constexpr int kCarsPerTrain = 10;
constexpr int kRailsPerTrain = 40;

// Holds both sides of the comparison. Init must return true before OurFrame or PeerFrame runs,
// because the peer replays draw counts that Init gathers from our own drawing. Everything lives on
// one headless context, so the two sides can alternate within one run.
class Bench {
public:
    // Builds in dependency order: device, renderer, shaders, the peer's mesh, the car models, the
    // track with its trains, the run records, the draw counts and last the peer. The first failure
    // leaves a short text in error and returns false; the destructor then clears up whatever was
    // made so far.
    bool Init(std::string& error)
    {
        if (!MakeBenchDevice(kWidth, kHeight, surface, device, error))
            return false;
        deferred = std::make_unique<CXDeferredRenderer>();
        if (deferred->Init(device.get()) != S_OK || deferred->CreateTargets(kWidth, kHeight) != S_OK) {
            error = "deferred renderer";
            return false;
        }
        if (shader.Init(device.get()) != S_OK || lodShader.Init(device.get()) != S_OK) {
            error = "car shaders";
            return false;
        }
        // The peer's mesh: a fixture building's model, 32-byte vertices as
        // the car models have.
        InstallPartModelBuilder();
        const auto blob = kzr_fixture::Structure(3, 20.0f, 60.0f);
        PartReadOptions options;
        if (building.ReadProduct(device.get(), blob.data(), blob.size(), options) != S_OK ||
            building.BuildModel(device.get(), blob.data(), blob.size()) != S_OK || !GetStructureModels(building)) {
            error = "fixture model";
            return false;
        }
        SetPartModelBuilder(nullptr);
        // Borrowed from the building's model set, so it is valid only until
        // building.DeleteModels() in the destructor. InitPeer copies its vertices and indices into
        // GL buffers of its own.
        mesh = GetStructureModels(building)->set.GetSlot(0x1400);

        InstallCarServices();
        InstallCarDrawing();
        InstallTrainModelMaker();
        // Three car models serve all trains. Cars take them in turn by i % 3, so a train of ten
        // uses model 0 four times (cars 0, 3, 6, 9) and models 1 and 2 three times each.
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
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(12000, 12000);
        CKZRDataList* list = document->GetObjectList();
        const std::uint32_t layer = list->GetFirst()->id;
        rail = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        for (int t = 0; t < kTrains; ++t) {
            std::vector<CKZRData*> rails;
            CKZRSYSTrain* train = nullptr;
            {
                // The inner braces close this undo group once the rails and the train object
                // exist; the cars are created and put on the rails after it has ended.
                CUndoGroupScope group(&document->Undo(), 10);
                // Each train gets its own line of track at a different z: train 0 starts at z =
                // 100 and train 99 at z = 10000, which stays inside the 12000 by 12000 layout.
                kzr_test::JointPlace at{Vec3d{6000, 0, 100.0 + 100.0 * t}, 180.0f};
                for (int i = 0; i < kRailsPerTrain; ++i) {
                    CKZRData* piece = list->CreateObjectInTree(0, layer, rail.get(), 0);
                    kzr_test::PlaceAtJoint(*piece, 0, at);
                    // The far joint of this rail becomes the place for joint 0 of the next one, so
                    // the 40 pieces form one unbroken run.
                    at = kzr_test::JointAt(*piece, 1);
                    rails.push_back(piece);
                }
                // Joints are connected in a second pass, when all 40 pieces already stand in their
                // final places and the neighbours at both ends of a piece exist.
                for (CKZRData* piece : rails)
                    piece->ConnectJoints(false);
                // The cast gives null both when nothing was created and when the object is of
                // another type, so the single test after the group covers both cases.
                train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
            }
            if (!train) {
                error = "train";
                return false;
            }
            for (int i = 0; i < kCarsPerTrain; ++i)
                train->CreateCar(i, carParts[i % 3].get());
            // Rail 20 of 40 is the middle of the run, with 20 pieces before it and 19 after, which
            // leaves track for the cars on either side. Both the return value and the placed flag
            // must agree.
            if (!train->PutOnRail(rails[kRailsPerTrain / 2], 0) || !train->placed) {
                error = "train not on the track";
                return false;
            }
            // These are plain pointers to cars the trains share ownership of, so they must not be
            // used once the document has gone. An entry that is not a CKZRCar is left out here and
            // then shows up in the count check, which expects exactly 1,000.
            for (const auto& shared : train->cars)
                if (auto* car = dynamic_cast<CKZRCar*>(shared.get()))
                    cars.push_back(car);
        }
        if (cars.size() != std::size_t(kTrains * kCarsPerTrain)) {
            error = "cars";
            return false;
        }
        // Each car's record in the run, beside it as the scene holds it.
        records = std::make_unique<CarRunState[]>(cars.size());
        // Index c means the same car in cars, records and carDraws, so none of the three may be
        // reordered alone. Each Start here is matched by a Release in the destructor.
        for (std::size_t c = 0; c < cars.size(); ++c) {
            CCarRun::Start(*cars[c], records[c]);
            CCarRun::SetHeadlight(records[c], true);
            CCarRun::SetTaillight(records[c], true);
        }
        // What each car's passes draw, for the peer.
        std::vector<CarDrawRecord> drawn;
        // Draws every car once with a recorder attached and counts the records by pass. Records
        // with passes 0, 0, 0 and 2, for example, give {3, 0, 1}, and the peer then makes three
        // draws, none and one for that car. The pass value is used directly as an index, so it has
        // to be 0, 1 or 2.
        for (std::size_t c = 0; c < cars.size(); ++c) {
            drawn.clear();
            CarDrawContext context = Context();
            context.record = &drawn;
            DrawCar(*cars[c], records[c], context);
            std::array<int, 3> perPass{};
            for (const CarDrawRecord& r : drawn)
                ++perPass[std::size_t(r.pass)];
            carDraws.push_back(perPass);
        }
        return InitPeer(error);
    }

    CarDrawContext Context()
    {
        CarDrawContext context;
        context.shader = &shader;
        context.lodShader = &lodShader;
        context.device = device.get();
        context.width = kWidth;
        context.height = kHeight;
        for (int i = 0; i < 8; ++i)
            std::fill(context.sceneColours[i], context.sceneColours[i] + 4, 0.7f);
        return context;
    }

    // Runs the three passes of one car back to back, so state changes happen per car and not once
    // per pass for the whole scene. The light pass's result is stored in the run record before the
    // blend pass, which receives the same record.
    static void DrawCar(CKZRCar& car, CarRunState& run, CarDrawContext& context)
    {
        DrawCarPassMain(car, run, context);
        run.headLightDrawn = DrawCarPassLight(car, run, context);
        DrawCarPassBlend(car, run, context);
    }

    // Makes the peer's GL objects once, outside any timing. It needs mesh, so it comes after the
    // building's model has been built. The kept object spans the whole set-up and is dropped just
    // before the successful return.
    bool InitPeer(std::string& error)
    {
        gl = std::make_unique<RawGl>(*surface);
        kept = std::make_unique<RawBindingsKept>(*gl);
        pipeline = std::make_unique<RawPipeline>(*gl, u"DR_TRAIN_VSH", u"DR_TRAIN_PSH");
        if (!pipeline->pipeline) {
            error = "peer shaders";
            return false;
        }
        gl->CreateBuffers(1, &vertices);
        gl->NamedBufferData(vertices, GLsizeiptr(mesh->VertexBytes().size()), mesh->VertexBytes().data(),
                            GL_STATIC_DRAW);
        gl->CreateBuffers(1, &indices);
        gl->NamedBufferData(indices, GLsizeiptr(mesh->IndexData().size() * 4), mesh->IndexData().data(),
                            GL_STATIC_DRAW);
        // Number of indices for each draw. They are 32-bit, which is why the buffer size above is
        // the count times 4 and the draw call uses GL_UNSIGNED_INT.
        count = GLsizei(mesh->IndexData().size());
        gl->CreateVertexArrays(1, &layout);
        // Three attributes of 3, 3 and 2 floats at bytes 0, 12 and 24 fill 12 + 12 + 8 = 32 bytes,
        // the stride given to the vertex buffer below. Sizes, offsets and stride must change
        // together.
        const GLint sizes[3] = {3, 3, 2};
        const GLuint offsets[3] = {0, 12, 24};
        for (GLuint a = 0; a < 3; ++a) {
            gl->EnableVertexArrayAttrib(layout, a);
            gl->VertexArrayAttribFormat(layout, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
            gl->VertexArrayAttribBinding(layout, a, 0);
        }
        gl->VertexArrayVertexBuffer(layout, 0, vertices, 0, 32);
        gl->VertexArrayElementBuffer(layout, indices);
        gl->CreateBuffers(1, &constants);
        // Storage only, with no contents yet: PeerFrame writes the full 256 bytes (64 floats) here
        // and 160 bytes (40 floats) to the pixel block before each draw.
        gl->NamedBufferData(constants, 256, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateBuffers(1, &pixelConstants);
        gl->NamedBufferData(pixelConstants, 160, nullptr, GL_DYNAMIC_DRAW);
        gl->CreateFramebuffers(1, &gbuffer);
        GLenum draw[6];
        for (int i = 0; i < 6; ++i) {
            targets[i] = MakeTexture(GL_RGBA8, kWidth, kHeight);
            gl->NamedFramebufferTexture(gbuffer, GLenum(GL_COLOR_ATTACHMENT0 + i), targets[i], 0);
            draw[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        }
        // A new framebuffer object sends colour to attachment 0 alone; this list routes shader
        // outputs 0 to 5 to the six attachments. Without it the peer would fill one target where
        // the G-buffer has six.
        gl->NamedFramebufferDrawBuffers(gbuffer, 6, draw);
        depth = MakeTexture(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl->NamedFramebufferTexture(gbuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
        texture = MakeTexture(GL_RGBA8, 64, 64);
        gl->CreateSamplers(1, &sampler);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        kept.reset();
        return true;
    }

    // Allocates a texture with a single mip level and notes its name in ownTextures, from which
    // the destructor deletes it. A texture made by any other route would have to be deleted
    // separately.
    GLuint MakeTexture(GLenum format, int width, int height)
    {
        GLuint made = 0;
        gl->CreateTextures(GL_TEXTURE_2D, 1, &made);
        gl->TextureStorage2D(made, 1, format, width, height);
        ownTextures.push_back(made);
        return made;
    }

    // Gives both car shaders the same camera and deferred settings, so a car looks the same
    // whichever of the two draws it. The casts bring two different classes to their common base
    // for the list.
    void SetCamera()
    {
        const Vec3f eye{6000, 900, -900}, target{4500, 0, 5000};
        for (CTrainShaderState* s :
             {static_cast<CTrainShaderState*>(&shader), static_cast<CTrainShaderState*>(&lodShader)}) {
            s->m_deferred = true;
            s->m_renderer = deferred.get();
            s->m_shadowPass = false;
            s->SetCamera(eye, target, {0, 1, 0}, 45.0f, 1.0f, 20000.0f);
        }
    }

    // Clears the targets, sets the camera and draws all the cars through one shared context, whose
    // draw count is returned. The depth and blend states go back to 0 at the end, so the last
    // car's blend pass does not carry over into what follows.
    int OurFrame()
    {
        device->BeginFrame();
        deferred->ClearDepth();
        deferred->ClearGBuffer();
        SetCamera();
        CarDrawContext context = Context();
        for (std::size_t c = 0; c < cars.size(); ++c)
            DrawCar(*cars[c], records[c], context);
        device->SetDepthState(0);
        device->SetBlendState(0);
        return context.draws;
    }

    // Repeats the recorded number of draws for each car and pass with direct GL calls. The keep
    // object covers the whole function, and the caller still has the device restore its state
    // afterwards, since these calls bypass it.
    void PeerFrame()
    {
        RawBindingsKept keep(*gl);
        float block[64] = {};
        float pixel[40] = {};
        // Ones on the diagonal of the first 16 floats make an identity matrix. Elements 12 to 14
        // then take each car's position as the translation, so the uploaded bytes differ from car
        // to car.
        block[0] = block[5] = block[10] = block[15] = 1.0f;
        // A program made current with glUseProgram takes precedence over a bound program pipeline,
        // so it has to be cleared for the peer's pipeline to take effect.
        gl->UseProgram(0);
        gl->Enable(GL_DEPTH_TEST);
        // The depth mask applies to clears as well as draws. With writes left off by an earlier
        // pass, the depth clear below would do nothing.
        gl->DepthMask(GL_TRUE);
        const float zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 6; ++i)
            gl->ClearNamedFramebufferfv(gbuffer, GL_COLOR, i, zero);
        gl->ClearNamedFramebufferfi(gbuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        for (std::size_t c = 0; c < cars.size(); ++c) {
            const Vec3d at = cars[c]->GetCarPosition();
            block[12] = float(at.x), block[13] = float(at.y), block[14] = float(at.z);
            for (int pass = 0; pass < 3; ++pass) {
                const int draws = carDraws[c][std::size_t(pass)];
                // A pass in which our side drew nothing for this car costs the peer no binds
                // either.
                if (draws == 0)
                    continue;
                // Each pass binds its target, its shaders and its blend.
                gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, gbuffer);
                gl->Viewport(0, 0, kWidth, kHeight);
                gl->BindProgramPipeline(pipeline->pipeline);
                gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
                gl->BindBufferBase(GL_UNIFORM_BUFFER, 16, pixelConstants);
                gl->BindSampler(0, sampler);
                if (pass == 0) {
                    gl->Disable(GL_BLEND);
                } else {
                    gl->Enable(GL_BLEND);
                    // Passes 1 and 2 mix colour by source alpha but overwrite the stored alpha. A
                    // source of 0.4 with alpha 0.25 over 0.8 gives 0.1 + 0.6 = 0.7, and the alpha
                    // written is 0.25.
                    gl->BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
                }
                for (int d = 0; d < draws; ++d) {
                    // The uploads and binds are repeated for each draw although the objects are
                    // the same ones. Moving them out of the loop would make the peer cheaper and
                    // raise the ratio without any change on our side.
                    gl->NamedBufferSubData(constants, 0, 256, block);
                    gl->NamedBufferSubData(pixelConstants, 0, 160, pixel);
                    gl->BindTextureUnit(0, texture);
                    gl->BindVertexArray(layout);
                    gl->DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
                }
            }
        }
        gl->Disable(GL_BLEND);
        gl->BindVertexArray(0);
        gl->BindProgramPipeline(0);
    }

    // Returns the milliseconds of thread CPU time that frame() took. The clock is read before
    // Finish, so the wait is not counted, and Finish still runs each time so that one side's
    // queued GPU work is completed before the other side starts.
    template <typename F>
    double Time(F frame)
    {
        const std::int64_t start = platform::ThreadCpuNanoseconds();
        frame();
        const std::int64_t submitted = platform::ThreadCpuNanoseconds();
        device->GetGpu()->Finish();
        return double(submitted - start) / 1e6;
    }

    // Order matters here. The peer's GL objects go while the context is alive, cars are released
    // while both they and their records exist, and models, shaders and renderer go before the
    // device. The surface is declared first among the members and is therefore destroyed last.
    ~Bench()
    {
        if (gl) {
            const GLuint buffers[] = {vertices, indices, constants, pixelConstants};
            gl->DeleteBuffers(4, buffers);
            gl->DeleteVertexArrays(1, &layout);
            gl->DeleteTextures(GLsizei(ownTextures.size()), ownTextures.data());
            gl->DeleteFramebuffers(1, &gbuffer);
            gl->DeleteSamplers(1, &sampler);
        }
        pipeline.reset();
        // The records test covers an Init that failed after some cars were gathered but before
        // their records were allocated.
        for (std::size_t c = 0; c < cars.size() && records; ++c)
            CCarRun::Release(*cars[c], records[c]);
        cars.clear();
        records.reset();
        document.reset();
        building.DeleteModels();
        shader.Release();
        lodShader.Release();
        deferred.reset();
        device.reset();
        SetShaderSourceLookup(nullptr);
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXDeferredRenderer> deferred;
    CPRMTrainShader shader;
    CPRMTrainLodShader lodShader;
    CKZRParts building;
    const CPRMStructure* mesh = nullptr;
    std::unique_ptr<CKZRDocument> document;
    std::unique_ptr<CKZRTrainParts> carParts[3];
    std::unique_ptr<CKZRParts> rail, trainPart;
    std::vector<CKZRCar*> cars;
    std::unique_ptr<CarRunState[]> records;
    std::vector<std::array<int, 3>> carDraws;

    std::unique_ptr<RawGl> gl;
    std::unique_ptr<RawBindingsKept> kept;
    std::unique_ptr<RawPipeline> pipeline;
    GLuint vertices = 0, indices = 0, layout = 0, constants = 0, pixelConstants = 0, gbuffer = 0, depth = 0;
    GLuint texture = 0, sampler = 0;
    GLsizei count = 0;
    GLuint targets[6] = {};
    std::vector<GLuint> ownTextures;
};

// Takes a copy, so the caller's samples keep their order. With an even count it returns the upper
// of the two middle values: index 10 of 20 sorted samples. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_CarPassesBesidePlainGlPeer(benchmark::State& state)
{
    Bench bench;
    std::string error;
    if (!bench.Init(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    int draws = 0;
    // One unrecorded frame for each side first, so one-time costs of a first frame stay out of the
    // samples. It also supplies the draw count that is reported.
    bench.Time([&] { draws = bench.OurFrame(); });
    bench.Time([&] { bench.PeerFrame(); });
    bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
    std::vector<double> ours, peer, ratio;
    for (auto _ : state) {
        const double a = bench.Time([&] { bench.OurFrame(); });
        const double b = bench.Time([&] { bench.PeerFrame(); });
        bench.device->GetGpu()->RestoreState(); // the peer's GL calls went past our layer
        ours.push_back(a);
        peer.push_back(b);
        // The ratio is taken within one iteration, from two frames timed right after each other,
        // so a slow spell of the machine tends to affect both. The median ratio can therefore
        // differ from the ratio of the two medians.
        ratio.push_back(b > 0 ? a / b : 0.0);
    }
    std::sort(ratio.begin(), ratio.end());
    state.counters["cars"] = double(bench.cars.size());
    state.counters["draws"] = draws;
    state.counters["ours_ms"] = Median(ours);
    state.counters["peer_ms"] = Median(peer);
    state.counters["ratio_min"] = ratio.front();
    state.counters["ratio_median"] = ratio[ratio.size() / 2];
    state.counters["ratio_max"] = ratio.back();
}

} // namespace

// The iteration count is fixed at 20, so the ratio list is never empty when its front and back are
// read. The time the framework itself prints covers both sides and the GPU waits; the figures to
// compare are the counters.
BENCHMARK(BM_CarPassesBesidePlainGlPeer)->Iterations(20)->Unit(benchmark::kMillisecond);
