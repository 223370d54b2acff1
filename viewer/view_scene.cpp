// The scene of a running layout through the deferred renderer.
//
// Index
//   [SECTION] View range
//   [SECTION] Set-up
//   [SECTION] Frame
//   [SECTION] Shadow maps and G-buffer
//   [SECTION] Particles and lights
//   [SECTION] Post effects
#include "viewer/view_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_source.h"
#include "platform/gpu/gpu_device.h"
#include "render/deferred_fx.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/gbuffer_targets.h"
#include "render/line3d.h"
#include "render/model_texture_cache.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/sprite3d.h"
#include "render/structure_model.h"
#include "render/structure_model_stream.h"
#include "render/structure_scene.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "render/train_shader.h"
#include "render/vertex_format.h"
#include "shell/land_render.h"
#include "shell/part_models.h"
#include "sim/car_run.h"
#include "sim/emitter_run_state.h"
#include "sim/run_line_sink.h"
#include "sim/run_states.h"
#include "sim/view_runtime.h"
#include "viewer/script_sprite.h"
#include "viewer/view_host.h"
#include "viewer/view_sky.h"
#include "viewer/view_sprite_groups.h"
#include "viewer/view_terrain.h"
#include "viewer/viewer_world.h"

namespace {

constexpr double kViewBand = 3000.0;
constexpr double kNearRadius = 600.0;
constexpr std::uint8_t kLandColour[4] = {84, 107, 69, 255};
constexpr std::uint8_t kPlainColour[4] = {210, 210, 205, 255};
constexpr float kSkyColour[4] = {0.45f, 0.6f, 0.8f, 1.0f};
constexpr int kLitSurfaceSlot = 1;
constexpr int kLandTextureId = 7100;
constexpr int kPlainTextureId = 7101;
constexpr int kOverlayLineCapacity = 4096;
// Work slots of the blurs.
constexpr int kBlurSlot = 17;
constexpr int kBlurSlot2 = 18;
constexpr int kShadowMaskSlot = 21;
constexpr int kOcclusionSlot = 22;
// Pictures pass between these slots from one effect to the next.
constexpr int kPictureSlots[] = {13, 14, 16, 25};

std::unique_ptr<CXTexture> SolidTexture(CXDevice* device, int id, const std::uint8_t rgba[4])
{
    CGPicture picture;
    if (picture.Create(1, 1, 32) != S_OK || !picture.GetPixels())
        return nullptr;
    std::copy(rgba, rgba + 4, picture.GetPixels());
    auto texture = std::make_unique<CXTexture>();
    if (texture->Create(device, id, picture) != S_OK)
        return nullptr;
    return texture;
}

Vec3f ToFloat(const double v[3])
{
    return {float(v[0]), float(v[1]), float(v[2])};
}

Vec3f Normalised(const Vec3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vec3f{v.x / length, v.y / length, v.z / length} : v;
}

// The fog pass's constants: the camera, the distance where the fog begins
// and where it is thickest, its colour, and how much of it covers what lies
// beyond (the colour's alpha). The sky's two range values are 1 / d² of those
// distances. Without a running sky there is no fog.
void FogConstants(const Vec3f& eye, float out[12])
{
    std::fill(out, out + 12, 0.0f);
    out[0] = eye.x, out[1] = eye.y, out[2] = eye.z;
    const CViewSky& sky = GetViewSky();
    if (!sky.IsRunning())
        return;
    float f1 = 0.0f, f2 = 0.0f;
    SkyColour colour;
    sky.GetFogRange(f1, f2, colour);
    if (!(f1 > 0.0f) || !(f2 > 0.0f))
        return;
    out[3] = 1.0f / std::sqrt(f1);
    out[4] = colour.r, out[5] = colour.g, out[6] = colour.b;
    out[7] = 1.0f / std::sqrt(f2);
    out[8] = std::clamp(colour.a, 0.0f, 1.0f);
}

} // namespace

// [SECTION] View range

void ViewRange::Set(const Vec3d& eye, const Vec3d& target)
{
    const double dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    bands = std::max(1.0, length / kViewBand);
    if (!std::isfinite(bands))
        bands = 1.0;
    const double d = bands * kViewBand;
    for (int i = 0; i < 5; ++i) {
        const double share = i / 4.0;
        centres[i] = Vec3d{eye.x + dx * share, eye.y + dy * share, eye.z + dz * share};
        const double radius = kNearRadius + (d - kNearRadius) * share;
        radiusSquared[i] = radius * radius;
    }
}

bool ViewRange::Contains(const Vec3d& point, double factor) const
{
    for (int i = 4; i >= 0; --i) {
        const double dx = point.x - centres[i].x, dy = point.y - centres[i].y, dz = point.z - centres[i].z;
        if (dx * dx + dy * dy + dz * dz < radiusSquared[i] * factor)
            return true;
    }
    return false;
}

// [SECTION] Set-up

CViewScene::CViewScene() = default;

CViewScene::~CViewScene()
{
    Release();
}

HRESULT CViewScene::Init(CXDevice* device)
{
    Release();
    if (!device)
        return E_FAIL;
    auto shader = std::make_unique<CPRMStructShader>();
    if (shader->Init(device) != S_OK || !shader->GetDeferredShader(0) ||
        !shader->GetDeferredShader(0)->HasPixelShader()) {
        BootLog().PrintW(u"viewer: structure shaders not made");
        shader->Release();
        return E_FAIL;
    }
    auto trainShader = std::make_unique<CPRMTrainShader>();
    if (trainShader->Init(device) != S_OK) {
        BootLog().PrintW(u"viewer: train shaders not made, cars are not drawn");
        trainShader->Release();
        trainShader.reset();
    }
    auto trainLodShader = std::make_unique<CPRMTrainLodShader>();
    if (trainLodShader->Init(device) != S_OK) {
        BootLog().PrintW(u"viewer: wheel-frame shaders not made, wheel frames are not drawn");
        trainLodShader->Release();
        trainLodShader.reset();
    }
    std::string vs, ps, dvs, dps;
    auto lineShader = std::make_unique<CXLine3DShader>();
    if (!FindShaderSource(u"LINE3D_VSH", vs) || !FindShaderSource(u"LINE3D_PSH", ps) ||
        !FindShaderSource(u"DR_LINE3D_VSH", dvs) || !FindShaderSource(u"DR_LINE3D_PSH", dps) ||
        lineShader->Init(device, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK ||
        lineShader->InitDeferred(dvs.data(), dvs.size(), dps.data(), dps.size()) != S_OK) {
        BootLog().PrintW(u"viewer: 3D line shaders not made, no test-run markers");
        lineShader->Release();
        lineShader.reset();
    }
    auto spriteShader = std::make_unique<CXSprite3DShader>();
    {
        static const char16_t* const kPixel[4] = {u"DR_SPRITE3D_PSH", u"DR_SPRITE3D_ALP_PSH", u"DR_SPRITE3D_MUL_PSH",
                                                  u"DR_SPRITE3D_ADD_PSH"};
        bool made = FindShaderSource(u"DR_SPRITE3D_VSH", dvs) &&
                    spriteShader->Init(device, nullptr, 0, nullptr, 0) == S_OK;
        for (int i = 0; made && i < 4; ++i)
            made = FindShaderSource(kPixel[i], dps) &&
                   spriteShader->InitDeferred(i, dvs.data(), dvs.size(), dps.data(), dps.size()) == S_OK;
        if (!made) {
            BootLog().PrintW(u"viewer: particle shaders not made, particles are not drawn");
            spriteShader->Release();
            spriteShader.reset();
        }
    }
    m_device = device;
    m_wires.Init(device);
    m_spriteShader = std::move(spriteShader);
    m_lineShader = std::move(lineShader);
    m_structShader = std::move(shader);
    m_trainShader = std::move(trainShader);
    m_trainLodShader = std::move(trainLodShader);
    m_landTexture = SolidTexture(device, kLandTextureId, kLandColour);
    m_plainTexture = SolidTexture(device, kPlainTextureId, kPlainColour);
    m_ready = true;
    return S_OK;
}

void CViewScene::Release()
{
    ReleaseRunObjects();
    ReleaseSpriteGroups();
    if (m_structShader)
        m_structShader->Release();
    m_structShader.reset();
    if (m_lineShader)
        m_lineShader->Release();
    m_lineShader.reset();
    m_wires.Release();
    m_wires.Init(nullptr);
    if (m_particleBatch)
        m_particleBatch->Release();
    m_particleBatch.reset();
    if (m_spriteShader)
        m_spriteShader->Release();
    m_spriteShader.reset();
    if (m_trainShader)
        m_trainShader->Release();
    m_trainShader.reset();
    if (m_trainLodShader)
        m_trainLodShader->Release();
    m_trainLodShader.reset();
    m_land.reset();
    m_landTexture.reset();
    m_plainTexture.reset();
    m_landWidth = m_landDepth = -1.0;
    m_targetWidth = m_targetHeight = 0;
    m_targetsOf = nullptr;
    m_lightsTriedOn = nullptr;
    m_device = nullptr;
    m_ready = false;
}

void CViewScene::CreateRunObjects()
{
    if (!m_device || m_overlayShader)
        return;
    std::string vs, ps;
    const bool haveVs = FindShaderSource(u"SPRITE_VSH", vs);
    const bool havePs = FindShaderSource(u"SPRITE_PSH", ps);
    auto shader = std::make_unique<CXSprite2DShader>();
    if (!haveVs || !havePs || shader->Init(m_device, 0, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK) {
        BootLog().PrintW(u"viewer: overlay sprite shader not made");
        shader->Release();
        return;
    }
    m_overlayShader = std::move(shader);
    auto lines = std::make_unique<CXLine3D>();
    if (lines->Create(m_device, kOverlayLineCapacity) == S_OK)
        m_overlayLines = std::move(lines);
}

void CViewScene::ReleaseRunObjects()
{
    if (m_overlayShader)
        m_overlayShader->Release();
    m_overlayShader.reset();
    m_overlayLines.reset();
}

// The land: one flat surface over the layout's area, facing up.
void CViewScene::BuildLand(double width, double depth)
{
    if (m_land && width == m_landWidth && depth == m_landDepth)
        return;
    m_land.reset();
    m_landWidth = width;
    m_landDepth = depth;
    if (!(width > 0.0) || !(depth > 0.0))
        return;
    const float w = float(width), d = float(depth);
    const StructureVertex v[6] = {
        {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, d, 0, 1, 0, 0, 1}, {w, 0, d, 0, 1, 0, 1, 1},
        {0, 0, 0, 0, 1, 0, 0, 0}, {w, 0, d, 0, 1, 0, 1, 1}, {w, 0, 0, 0, 1, 0, 1, 0},
    };
    auto land = std::make_unique<CPRMStructure>();
    land->SetTopology(kTopologyTriangleList);
    if (land->CreateVertexData(m_device, sizeof(StructureVertex), 6, v) == S_OK)
        m_land = std::move(land);
}

// [SECTION] Frame

void CViewScene::RenderScene(CViewerWorld& world, ViewRenderContext& context)
{
    // The run's sky decides day or night and gives the lighting records;
    // without a running sky it is day under one sun.
    context.lightValue = 1.0f;
    context.lightCount = 1;
    context.daylight = true;
    const CViewSky& sky = GetViewSky();
    m_skyLighting = sky.IsRunning();
    if (m_skyLighting) {
        context.daylight = sky.IsSunVisible();
        const std::array<SkyColour, 8>& colours = sky.GetSceneColours();
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const float rgba[4] = {colours[i].r, colours[i].g, colours[i].b, colours[i].a};
            std::copy(rgba, rgba + 4, context.lighting[i]);
        }
        std::memcpy(m_lighting, context.lighting, sizeof m_lighting);
    }
    m_daylight = context.daylight;
    static constexpr float kFixed[15] = {0, 1, 0, 0.2f, 0.2f, 0.2f, 1.0f, 0, 0, 0, 1.0f, 0.1f, 0.1f, 0.1f, 1.0f};
    std::memcpy(context.fixedConstants, kFixed, sizeof kFixed);
    const CViewCamera& camera = *context.camera;
    SetViewRange(Vec3d{camera.m_eye[0], camera.m_eye[1], camera.m_eye[2]},
                 Vec3d{camera.m_target[0], camera.m_target[1], camera.m_target[2]});
    RenderPasses(world, context);
}

void CViewScene::RenderPasses(CViewerWorld& world, ViewRenderContext& context)
{
    m_passes.clear();
    m_drawnPasses = 0;
    m_drawnStructures = 0;
    m_drawnCars = 0;
    m_drawnCarModels = 0;
    m_drawnCrossingParts = 0;
    m_drawnTrackParts = 0;
    m_drawnSingleModels = 0;
    m_drawnLampModels = 0;
    m_markedObjects = 0;
    m_drawnLights = 0;
    m_drawnParticles = 0;
    m_drewShadowMaps = false;
    m_keptShadowMaps = false;
    CXDeferredRenderer* renderer = context.deferred;
    const int width = int(context.width), height = int(context.height);
    if (!m_ready || !renderer || width <= 0 || height <= 0)
        return;
    // The targets follow the view's size (and a renderer made again).
    if (width != m_targetWidth || height != m_targetHeight || renderer != m_targetsOf ||
        !renderer->GetTarget(kPresentSlot)) {
        if (renderer->CreateTargets(width, height) != S_OK) {
            m_targetWidth = m_targetHeight = 0;
            return;
        }
        m_targetWidth = width;
        m_targetHeight = height;
        m_targetsOf = renderer;
    }
    platform::GpuDevice* gpu = m_device->GetGpu();
    const bool shadows = !CAppBase::Get()->Settings().viewSMOff;
    CViewSky& sky = GetViewSky();
    // With shadow maps the depth is cleared after them: before them only
    // the sky could use it.
    if (!shadows || sky.IsRunning())
        renderer->ClearDepth();
    renderer->ClearGBuffer();
    // The glass targets hold what the last frame's windows left there; the
    // G-buffer clear has cleared the positions already.
    for (int slot : kGBufferGlassSlots)
        renderer->ClearTargetIfWritten(slot);
    if (CXRenderTexture* lit = renderer->GetTarget(kLitSurfaceSlot))
        gpu->ClearRenderTarget(lit->GetTarget(), kSkyColour);
    // The run's sky behind everything: what no surface covers shows it.
    if (sky.IsRunning()) {
        sky.Draw(*m_device, *context.camera, width, height, renderer, kLitSurfaceSlot);
        m_sunDirection = sky.GetSunDirection();
    }
    BuildLand(world.GetDocument().GetWidth(), world.GetDocument().GetDepth());

    CollectStructures(world);
    if (CViewEmitterGrid* grid = world.EmitterGrid()) {
        const CViewCamera& camera = *context.camera;
        grid->Query(Vec3d{camera.m_eye[0], camera.m_eye[1], camera.m_eye[2]},
                    Vec3d{camera.m_target[0], camera.m_target[1], camera.m_target[2]});
    }
    if (m_areaMap.IsBuilt()) {
        // The cars are taken from the live train list every frame: a split
        // or a coupling since the last frame has made or freed cars.
        m_areaMap.CollectCars(world.Trains());
        const CAppBase* app = CAppBase::Get();
        m_areaMap.Cull(*context.camera, app ? app->Settings().renderScale : 0.45, AreaLights(context.daylight));
    }
    if (shadows) {
        DrawShadowMaps(world, context);
        renderer->ClearDepth();
    }
    m_device->SetDepthState(0);
    m_device->SetBlendState(0);
    DrawStructures(world, context, false);
    DrawTrains(world, context, false);
    DrawStructureLamps(world, context);
    DrawBillboards(context);
    DrawParticles(world, context, 0);
    renderer->ResetTargets();
    m_wires.Draw(*this, *context.camera, context.width, context.height, true);
    // The markers of a test run, unless the user switched them off.
    const CAppBase* app = CAppBase::Get();
    if (world.IsTestRun() && (!app || app->Settings().testMarker))
        DrawTestRunMarkers(world, context);
    DrawPointLights(context, 0);
    DrawParticles(world, context, 1);
    DrawParticles(world, context, 3);
    DrawParticles(world, context, 2);
    renderer->ResetTargets();

    m_device->SetDepthState(4);
    ComposeScene(world, context, shadows);
    m_device->SetDepthState(4);
    FinishScene(world, context);
    renderer->ResetTargets();
    m_device->SetDepthState(4);
    m_device->SetBlendState(0);
    if (m_overlayShader) {
        renderer->DrawTargetToScreen(m_overlayShader.get(), context.width, context.height, kPresentSlot);
        DrawScriptSprites(world);
        if (m_overlayStep)
            m_overlayStep();
    }
}

// The scripts' sprites over the picture, with the overlay shader the
// picture was put on the back buffer with: layers 1, 3 and 2.
void CViewScene::DrawScriptSprites(CViewerWorld& world)
{
    CLinkTree* sprites = world.GetDocument().SpriteListHead();
    m_drawnSprites = 0;
    if (!sprites)
        return;
    m_device->SetBlendState(1);
    for (std::int32_t layer : {1, 3, 2})
        m_drawnSprites += CKZRSprite::DrawLayer(sprites, layer);
    m_device->SetBlendState(0);
}

// [SECTION] Shadow maps and G-buffer

// What the frame's passes draw of the layout's objects, collected once:
// plain structures, the structure kinds and track with models, shown.
void CViewScene::CollectStructures(CViewerWorld& world)
{
    m_structures.clear();
    const bool blocks = UsesAreaMap();
    CKZRDataList* list = world.GetDocument().GetObjectList();
    for (CKZRData* o = list ? list->GetFirst() : nullptr; o; o = static_cast<CKZRData*>(o->GetNext())) {
        const std::int32_t type = o->typeCode;
        const bool track = type == kTypeRailPoint || type == kTypeRailSignal || type == kTypeRailTurntable;
        // Crossings, points, signals and turntables have parts the run
        // moves: they are drawn here with them, their fixed mesh left to
        // the area block that merged it.
        if (type == kTypeStructureBillboard && m_spriteGroups)
            continue;
        const bool held = blocks && m_areaMap.Holds(*o);
        if (held && type != kTypeStructureCrossing && !track)
            continue;
        SceneStructure entry;
        if (!MakeStructureObject(*o, entry.object, &entry.reach))
            continue;
        if (held)
            entry.mergedMesh = AsStructureModel(o->GetModel1400());
        if (track)
            entry.track = o;
        if (type == kTypeRailFlexible)
            entry.flexible = static_cast<const CKZRRailFlexible*>(o);
        const ModelTextureEntry* page = m_pages ? m_pages->Find(std::int32_t(o->part->modelKey)) : nullptr;
        entry.page = page ? page->levels[0].get() : nullptr;
        if (o->typeCode == kTypeStructureCrossing)
            entry.crossing = dynamic_cast<const CKZRStructureCrossingQJ*>(o);
        m_structures.push_back(entry);
    }
}

bool CViewScene::MakeStructureObject(CKZRData& o, StructureObject& object, float* reach) const
{
    const int kind = o.typeCode & 0xF000;
    const bool structure = o.typeCode == kTypeData || kind == 0x2000 || kind == 0x1000;
    if (!structure || !o.part || !o.IsModelShown())
        return false;
    StructurePartModels* models = GetStructureModels(*o.part);
    if (!models)
        return false;
    object.typeCode = kStructureObjectType;
    object.hasPart = true;
    object.visible = true;
    object.position = o.position;
    object.yawDegrees = o.rotation;
    // A road vehicle's second angle is the pitch its motion path gives it.
    if (o.typeCode == kTypeStructureCar)
        object.rollDegrees = o.rotationZ;
    object.models = &models->set;
    object.perObjectModels = o.part->perObjectModels != 0;
    object.own1400 = AsStructureModel(o.GetOwnModel(0x1400));
    object.own1403 = AsStructureModel(o.GetOwnModel(0x1403));
    object.own2009 = AsStructureModel(o.GetOwnModel(0x2009));
    if (reach)
        *reach = models->reach;
    return true;
}

StructureScene CViewScene::SceneLights() const
{
    StructureScene scene;
    scene.normal.direction = m_sunDirection;
    scene.lightingFlag = m_daylight;
    const float sun[4] = {0.75f, 0.74f, 0.7f, 1.0f};
    const float sky[4] = {0.15f, 0.16f, 0.2f, 1.0f};
    const float ambient[4] = {0.35f, 0.36f, 0.4f, 1.0f};
    // The sky's records: light colour, ambient, second light colour.
    const float* colour = m_skyLighting ? m_lighting[0] : sun;
    const float* second = m_skyLighting ? m_lighting[2] : sky;
    const float* shade = m_skyLighting ? m_lighting[1] : ambient;
    std::copy(colour, colour + 4, scene.normal.colour);
    std::copy(second, second + 4, scene.normal.secondColour);
    std::copy(shade, shade + 4, scene.normal.ambient);
    scene.alternate = scene.normal;
    return scene;
}

AreaLighting CViewScene::AreaLights(bool daylight) const
{
    AreaLighting lighting;
    lighting.normal = SceneLights().normal;
    lighting.normal.direction = Normalised(lighting.normal.direction);
    lighting.daylight = daylight;
    // The sky's fourth record is the colour lamps light with by night.
    if (m_skyLighting)
        std::copy(m_lighting[3], m_lighting[3] + 4, lighting.lamp);
    return lighting;
}

void CViewScene::BuildAreaMap(CKZRDocument& document, CModelTextureCache* textures)
{
    m_areaMap.Release();
    m_pages = textures;
    if (!textures)
        return;
    m_areaMap.Build(document, textures);
    m_areaMap.BuildTextureLists();
    // The cars are collected again every frame (RenderPasses) and drawn
    // through the map in the pass DrawTrains has set up.
    m_areaMap.CollectCars({});
    m_areaMap.SetCarDrawer([this](CKZRCar& car, CarRunState& record, int pass) { DrawCar(car, record, pass); });
    // Objects with moving parts stay in their lists as singles and are
    // drawn one by one in the main pass.
    m_areaMap.SetSingleDrawer([this](CKZRData& o, int pass, bool) {
        StructureObject object;
        // Crossings, points, signals and turntables are drawn with their
        // moving parts among the scene's structures.
        const std::int32_t type = o.typeCode;
        if (type == kTypeStructureCrossing || type == kTypeRailPoint || type == kTypeRailSignal ||
            type == kTypeRailTurntable || (type == kTypeStructureBillboard && m_spriteGroups))
            return;
        if (pass == 0 && m_structShader && MakeStructureObject(o, object, nullptr)) {
            DrawStructurePassMain(*m_structShader, object, m_frameScene, false);
            m_structShader->ResetTransform();
        }
    });
}

void CViewScene::ReleaseAreaMap()
{
    m_pages = nullptr;
    m_areaMap.Release();
}

void CViewScene::DrawShadowMaps(CViewerWorld& world, ViewRenderContext& context)
{
    CXDeferredRenderer& renderer = *context.deferred;
    const CViewCamera& camera = *context.camera;
    // Nothing that throws a shadow moved and the sun and the camera stand
    // where they stood: the maps would come out as they are. The GPU layer
    // keeps the calls and compares them with the last maps drawn.
    platform::GpuDevice* gpu = m_device->GetGpu();
    gpu->BeginRecording();
    for (int i = 0; i < kShadowCascadeCount; ++i) {
        renderer.SetShadowCascade(i, ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f},
                                  m_sunDirection);
        renderer.m_currentCascade = i;
        renderer.BeginShadowMap(i);
        DrawStructures(world, context, true);
        DrawTrains(world, context, true);
    }
    renderer.ResetTargets();
    m_keptShadowMaps = !gpu->EndRecording();
    m_drewShadowMaps = true;
}

void CViewScene::DrawStructures(CViewerWorld& world, ViewRenderContext& context, bool shadowMap)
{
    CPRMStructShader& shader = *m_structShader;
    CXDeferredRenderer* renderer = context.deferred;
    const CViewCamera& camera = *context.camera;
    const int width = int(context.width), height = int(context.height);
    const StructureScene scene = SceneLights();

    shader.SetDeferred(true, renderer);
    shader.m_kind = 0;
    shader.m_shadowPass = shadowMap;
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    m_device->GetGpu()->SetRasterState(&twoSided);
    // The land's blocks in view (or in the sun's cascade), in world
    // positions like everything else the scene draws.
    bool landDrawn = false;
    if (CViewTerrain* terrain = world.Terrain()) {
        TerrainScene ground;
        ground.light = scene.normal;
        ground.light.direction = Normalised(scene.normal.direction);
        ground.relativeToTarget = false;
        landDrawn = terrain->Draw(context, true, shadowMap, ground);
    }
    if (shader.Begin(width, height) != S_OK) {
        m_device->GetGpu()->SetRasterState(nullptr);
        shader.m_shadowPass = false;
        return;
    }
    const Vec3f eye = ToFloat(camera.m_eye), target = ToFloat(camera.m_target);
    const float fov = camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f;
    shader.SetCamera(eye, target, {0.0f, 1.0f, 0.0f}, fov, camera.m_near, camera.m_far);
    shader.SetLight(Normalised(scene.normal.direction), scene.normal.colour, scene.normal.secondColour);
    shader.SetAmbient(scene.normal.ambient);
    if (m_land && m_landTexture && !landDrawn) {
        shader.ResetTransform();
        shader.SetPosition({0.0f, 0.0f, 0.0f});
        shader.UpdateConstants();
        m_landTexture->Set(0);
        m_land->Bind();
        m_land->Draw();
    }
    if (UsesAreaMap()) {
        m_frameScene = scene;
        AreaDrawContext area;
        area.shader = &shader;
        area.lighting = AreaLights(context.daylight);
        m_areaMap.Draw(area, 0);
        if (!shadowMap)
            m_drawnStructures += m_areaMap.GetGatheredObjectCount();
    }
    // What the area blocks leave has no texture page: plain surfaces.
    if (m_plainTexture)
        m_plainTexture->Set(0);
    const Matrix4f view = MatrixLookAtRHf(eye, target, {0.0f, 1.0f, 0.0f});
    const Matrix4f projection = MatrixPerspectiveFovRHf(fov * kDegreesToRadians, float(width) / float(height),
                                                        camera.m_near, camera.m_far);
    m_cull.SetView(view, projection);
    CXTexture* bound = m_plainTexture.get();
    for (const SceneStructure& entry : m_structures) {
        const StructureObject& object = entry.object;
        // The camera's view culls what the G-buffer draws; a shadow map
        // takes what may throw a shadow into it.
        if (!shadowMap && std::isfinite(entry.reach) && !object.perObjectModels) {
            const float r = entry.reach;
            const Vec3f at{float(object.position.x), float(object.position.y), float(object.position.z)};
            if (!m_cull.InView(CullBox{{at.x - r, at.y - r, at.z - r}, {at.x + r, at.y + r, at.z + r}}))
                continue;
        }
        CXTexture* texture = entry.page ? entry.page : m_plainTexture.get();
        if (texture && texture != bound) {
            texture->Set(0);
            bound = texture;
        }
        if (entry.flexible) {
            DrawFlexibleRail(shader, entry, shadowMap);
            if (!shadowMap)
                ++m_drawnStructures;
            continue;
        }
        const CXPrimitive* merged = entry.mergedMesh;
        int models = 0;
        DrawStructurePassMain(shader, object, scene, false, [merged, &models](CXPrimitive& model) {
            if (&model == merged)
                return;
            model.Bind();
            model.Draw();
            ++models;
        });
        if (!shadowMap)
            m_drawnSingleModels += models;
        const double now = world.GetDocument().GetRunTime();
        if (entry.crossing)
            DrawCrossingParts(shader, entry, shadowMap, now);
        if (entry.track)
            DrawTrackParts(shader, entry, shadowMap, now);
        // The area blocks counted what they merged.
        if (!shadowMap && !entry.mergedMesh)
            ++m_drawnStructures;
    }
    shader.End();
    shader.m_shadowPass = false;
    m_device->GetGpu()->SetRasterState(nullptr);
}

// The light models of the road vehicles whose lights shine (by night,
// underground, or kept on by day), added into the lamp target where the
// G-buffer's depth lets them show; the lamp glow of the finishing passes
// spreads them.
void CViewScene::DrawStructureLamps(CViewerWorld& world, ViewRenderContext& context)
{
    if (world.RoadVehicles().empty())
        return;
    CPRMStructShader& shader = *m_structShader;
    const CViewCamera& camera = *context.camera;
    const int width = int(context.width), height = int(context.height);
    const StructureScene scene = SceneLights();
    shader.SetDeferred(true, context.deferred);
    shader.m_kind = 2;
    shader.m_shadowPass = false;
    m_device->SetDepthState(0);
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    m_device->GetGpu()->SetRasterState(&twoSided);
    bool begun = false;
    CXTexture* bound = nullptr;
    for (CKZRStructureCar* vehicle : world.RoadVehicles()) {
        StructureObject object;
        float reach = 0.0f;
        if (!vehicle->RunLightsShown(context.daylight) || !MakeStructureObject(*vehicle, object, &reach) ||
            !object.models->GetSlot(0x1404))
            continue;
        if (!begun) {
            if (shader.Begin(width, height) != S_OK)
                break;
            begun = true;
            const float fov = camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f;
            shader.SetCamera(ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f}, fov, camera.m_near,
                             camera.m_far);
        }
        const ModelTextureEntry* page = m_pages ? m_pages->Find(std::int32_t(vehicle->part->modelKey)) : nullptr;
        CXTexture* texture = page && page->levels[0] ? page->levels[0].get() : m_plainTexture.get();
        if (texture && texture != bound) {
            texture->Set(0);
            bound = texture;
        }
        DrawStructurePassBlend(shader, object, scene, [this](CXPrimitive& model) {
            model.Bind();
            model.Draw();
            ++m_drawnLampModels;
        });
    }
    if (begun)
        shader.End();
    shader.m_kind = 0;
    m_device->GetGpu()->SetRasterState(nullptr);
}

// A crossing's gate elements where the run has moved them, and while it is
// closed its lit lamp and direction indicators. The part's data is
// left-handed like its models: the pivots and slides flip z as the models
// do.
void CViewScene::DrawCrossingParts(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap, double now)
{
    const CKZRStructureCrossingQJ& crossing = *entry.crossing;
    const StructureObject& object = entry.object;
    if (!crossing.part || !object.models)
        return;
    const CStructureModelSet& models = *object.models;
    const Vec3f at{float(object.position.x), float(object.position.y), float(object.position.z)};
    const float yaw = -object.yawDegrees * float(kDegreesToRadians);
    const auto& elements = crossing.part->crossingElements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Elements past the timed ones stand open.
        const double p = i < std::size_t(kCrossingElementSlots) ? crossing.elementPositions[i] : 1.0;
        CKZRStructureCrossingQJ::ElementPlacement place;
        if (!CKZRStructureCrossingQJ::PlaceElement(elements[i], p, place))
            continue;
        CXPrimitive* model = models.GetNodeModel(kNodeListCrossingElements, elements[i].recordNumber);
        if (!model)
            continue;
        shader.ResetTransform();
        if (elements[i].elementId == CKZRStructureCrossingQJ::kElementSwing) {
            shader.SetBaseRotation(place.angleDegrees * float(kDegreesToRadians));
            shader.SetOffset({place.pivot.x, place.pivot.y, -place.pivot.z});
            shader.SetPosition(at);
        } else {
            shader.SetPosition({at.x + place.slide.x, at.y + place.slide.y, at.z - place.slide.z});
        }
        shader.SetRotationY(yaw);
        shader.UpdateConstants();
        model->Bind();
        model->Draw();
        if (!shadowMap)
            ++m_drawnCrossingParts;
    }
    if (shadowMap)
        return;
    for (std::uint32_t record : crossing.GetShownLampParts(now)) {
        CXPrimitive* model = models.GetNodeModel(kNodeListCrossingParts, record);
        if (!model)
            continue;
        shader.ResetTransform();
        shader.SetRotationY(yaw);
        shader.SetPosition(at);
        shader.UpdateConstants();
        model->Bind();
        model->Draw();
        ++m_drawnCrossingParts;
    }
}

// A flexible rail's own copies of its part's models, bent along its curve
// at the start of the run: the main model, the normal (not the alternative)
// rails and the models of slots 10 and 11. Hidden in the run, it has none.
void CViewScene::DrawFlexibleRail(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap)
{
    const CKZRRailFlexible& rail = *entry.flexible;
    shader.ResetTransform();
    shader.SetRotationY(-rail.rotation * float(kDegreesToRadians));
    shader.SetPosition({float(rail.position.x), float(rail.position.y), float(rail.position.z)});
    shader.UpdateConstants();
    for (int index : {0, 2, 8, 9}) {
        CPRMStructure* model = AsStructureModel(rail.GetBentModel(index));
        if (!model)
            continue;
        model->Bind();
        model->Draw();
        if (!shadowMap)
            ++m_drawnSingleModels;
    }
}

// What the run moves on a point, a signal or a turntable, over its fixed
// mesh: the indicator of the point's branch; the arms (and, in the
// G-buffer, the lamps) of the signal heads' states; the turntable's exit
// tracks and its bridge at the current angle. A sloping point or signal
// pitches its models with the slope.
void CViewScene::DrawTrackParts(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap, double now)
{
    const CKZRData& o = *entry.track;
    if (!o.part || !entry.object.models)
        return;
    const CKZRParts& part = *o.part;
    const CStructureModelSet& models = *entry.object.models;
    const Vec3f at{float(o.position.x), float(o.position.y), float(o.position.z)};
    float pitch = 0.0f;
    const double rise = o.secondHeight() - o.position.y;
    if (part.slopedFlag && rise != 0.0 && std::isfinite(rise) && part.nominalLength > 0.0f)
        pitch = float(std::atan(rise / part.nominalLength)); // the slope angle, in radians
    auto draw = [&](CXPrimitive* model, float turnDegrees, float tilt) {
        if (!model || !std::isfinite(turnDegrees))
            return;
        shader.ResetTransform();
        if (tilt != 0.0f)
            shader.SetBaseRotation(tilt);
        shader.SetRotationY(-turnDegrees * float(kDegreesToRadians));
        shader.SetPosition(at);
        shader.UpdateConstants();
        model->Bind();
        model->Draw();
        if (!shadowMap)
            ++m_drawnTrackParts;
    };
    switch (o.typeCode) {
    case kTypeRailPoint:
        for (const NumberedStructureModel& indicator : models.numbered) {
            if (indicator.number == o.routeSetting) {
                draw(indicator.model.get(), o.rotation, pitch);
                break;
            }
        }
        break;
    case kTypeRailSignal: {
        const auto& signal = static_cast<const CKZRRailSignal&>(o);
        for (int slot = 0; slot < 4; ++slot) {
            if (signal.aspectSlots[slot] == 0)
                continue;
            for (const std::unique_ptr<PartSignalAspect>& aspect : part.signalAspects) {
                if (!aspect)
                    continue;
                // Lamps give no shadow.
                const bool shown = signal.LampShown(slot, *aspect, false, now) ||
                                   (!shadowMap && signal.LampShown(slot, *aspect, true, now));
                if (shown)
                    draw(models.GetNodeModel(kNodeListSignalAspects, aspect->recordNumber), o.rotation, pitch);
            }
        }
        break;
    }
    case kTypeRailTurntable: {
        const auto& turntable = static_cast<const CKZRRailTurntable&>(o);
        // The table holds at most 16 exits, whatever the part's angle.
        for (int i = turntable.StartDivision(); i < turntable.UsableDivisions(); ++i) {
            const std::int32_t style = turntable.endStyles[i];
            if (style >= 0)
                draw(models.GetSubModel(std::size_t(style)), turntable.DivisionAngle(i), 0.0f);
        }
        draw(models.GetSlot(0x1420), turntable.bridge.angle + o.rotation, 0.0f);
        break;
    }
    default:
        break;
    }
}

// The cars of the running trains through their three passes (main, light,
// blend) into the G-buffer, or their main pass into a shadow map: those
// the area map marked near the view, or without a map every car.
void CViewScene::DrawTrains(CViewerWorld& world, ViewRenderContext& context, bool shadowMap)
{
    if (!m_trainShader || world.Trains().empty())
        return;
    CPRMTrainShader& shader = *m_trainShader;
    const CViewCamera& camera = *context.camera;
    const float fov = camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f;
    // The G-buffer and the shadow cascades hold world positions, as the
    // structures draw them: the cars keep the world origin too.
    const Vec3d origin{};
    const Vec3f eye = ToFloat(camera.m_eye), target = ToFloat(camera.m_target);
    CTrainShaderState* shaders[2] = {&shader, m_trainLodShader.get()};
    for (CTrainShaderState* s : shaders) {
        if (!s)
            continue;
        s->m_deferred = true;
        s->m_renderer = context.deferred;
        s->m_shadowPass = shadowMap;
        s->SetCamera(eye, target, {0.0f, 1.0f, 0.0f}, fov, camera.m_near, camera.m_far);
    }
    CarDrawContext draw;
    draw.shader = &shader;
    draw.lodShader = m_trainLodShader.get();
    draw.device = m_device;
    draw.origin = origin;
    draw.sunDirection = Normalised(m_sunDirection);
    draw.width = int(context.width);
    draw.height = int(context.height);
    // Until the sky gives its colours: daylight.
    const float daylight[8][4] = {{0.85f, 0.85f, 0.85f, 1}, {0.3f, 0.3f, 0.3f, 1}, {0.6f, 0.6f, 0.6f, 1},
                                  {0.93f, 0.93f, 0.93f, 1}, {0.7f, 0.7f, 0.7f, 1}, {0.6f, 0.6f, 0.6f, 1},
                                  {0.5f, 0.5f, 0.5f, 1},    {0.3f, 0.3f, 0.3f, 1}};
    std::copy(&daylight[0][0], &daylight[0][0] + 32, &draw.sceneColours[0][0]);
    if (GetViewSky().IsRunning()) {
        const std::array<SkyColour, 8>& colours = GetViewSky().GetSceneColours();
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const SkyColour& c = colours[i];
            const float rgba[4] = {c.r, c.g, c.b, c.a};
            std::copy(rgba, rgba + 4, draw.sceneColours[i]);
        }
    }
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    m_device->GetGpu()->SetRasterState(&twoSided);
    // A part without a body picture draws plain.
    if (m_plainTexture)
        m_plainTexture->Set(0);
    m_carDraw = &draw;
    m_carShadowPass = shadowMap;
    if (!m_areaMap.IsBuilt())
        CollectSunlitCars(world, draw.sunDirection);
    for (int pass = 0; pass < (shadowMap ? 1 : 3); ++pass) {
        if (m_areaMap.IsBuilt()) {
            // The map marked the cars near the view and lit them this frame.
            m_areaMap.DrawCars(pass);
            continue;
        }
        for (const AreaMapCarEntry& entry : m_sunlitCars)
            DrawCar(*entry.car, *entry.record, pass);
    }
    m_carDraw = nullptr;
    if (shadowMap)
        m_drawnCarShadowModels = draw.draws;
    else
        m_drawnCarModels += draw.draws;
    for (CTrainShaderState* s : shaders)
        if (s)
            s->m_shadowPass = false;
    m_device->SetDepthState(0);
    m_device->SetBlendState(0);
    m_device->GetGpu()->SetRasterState(nullptr);
}

// Without an area map every car stands in the sun: each car with its record
// in the run, found once a frame and lit there.
void CViewScene::CollectSunlitCars(CViewerWorld& world, const Vec3f& sunDirection)
{
    const StructureScene lights = SceneLights();
    m_sunlitCars.clear();
    for (CKZRSYSTrain* train : world.Trains()) {
        CRunStates* states = RunStatesOf(*train);
        for (const std::shared_ptr<CTrainCar>& shared : train->cars) {
            auto* car = dynamic_cast<CKZRCar*>(shared.get());
            if (!car)
                continue;
            CarRunState& lit = m_areaMap.CarRecord(states, *car);
            lit.shadingDirection = sunDirection;
            std::copy(lights.normal.colour, lights.normal.colour + 4, lit.shadingColour);
            std::copy(lights.normal.secondColour, lights.normal.secondColour + 4, lit.shadingSecond);
            std::copy(lights.normal.ambient, lights.normal.ambient + 4, lit.shadingAmbient);
            m_sunlitCars.push_back({car, &lit, 1});
        }
    }
}

// One car on the track in a pass DrawTrains set up: 0 its main pass (the
// only one a shadow map takes), 1 its lights, 2 its blended parts.
void CViewScene::DrawCar(CKZRCar& car, CarRunState& run, int pass)
{
    if (!m_carDraw || !car.onRail)
        return;
    // The train's record is found beside the last car's.
    m_carDraw->gaugeFactor = CCarRun::GaugeFactor(car);
    m_carDraw->direction = CCarRun::Direction(car);
    switch (pass) {
    case 0:
        DrawCarPassMain(car, run, *m_carDraw);
        m_drawnCars += !m_carShadowPass;
        break;
    case 1: {
        // The beams shine after a frame that drew the head light.
        run.headLightDrawn = DrawCarPassLight(car, run, *m_carDraw);
        break;
    }
    case 2:
        DrawCarPassBlend(car, run, *m_carDraw);
        break;
    default:
        break;
    }
}

namespace {

// The run's marker lines, into the scene's line batch.
class LineBatchSink final : public CRunLineSink {
public:
    explicit LineBatchSink(CXLine3D& lines) : m_lines(lines) {}
    void AddLine(const Vec3f& a, const Vec3f& b, const float colourA[4], const float colourB[4]) override
    {
        m_lines.AddLine(a, b, colourA, colourB);
    }

private:
    CXLine3D& m_lines;
};

} // namespace

// A test run shows where the emitters, ATS points and motion paths are.
void CViewScene::DrawTestRunMarkers(CViewerWorld& world, ViewRenderContext& context)
{
    if (!m_lineShader || !m_overlayLines)
        return;
    CViewRuntime& runtime = GetViewRuntime();
    CXLine3D& lines = *m_overlayLines;
    lines.Clear();
    LineBatchSink sink(lines);
    for (CKZRSYSEmitter* o : world.Emitters())
        runtime.AddMarkers(*o, sink), ++m_markedObjects;
    for (const RunningATS& o : world.ATSList())
        runtime.AddMarkers(*o.ats, sink), ++m_markedObjects;
    for (CKZRSYSMotionPath* o : world.MotionPaths())
        runtime.AddMarkers(*o, sink), ++m_markedObjects;
    if (lines.GetLineCount() == 0)
        return;
    lines.Commit();
    const CViewCamera& camera = *context.camera;
    CXLine3DShader& shader = *m_lineShader;
    shader.SetDeferred(true);
    shader.ResetTransform();
    shader.SetCamera(ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f});
    shader.SetProjection(camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f, camera.m_near, camera.m_far);
    m_device->SetDepthState(0);
    if (shader.SetViewSize(platform::RECT{0, 0, int(context.width), int(context.height)}) == S_OK)
        lines.Draw();
    shader.End();
}

// [SECTION] Particles and lights

void CViewScene::BuildSpriteGroups(CKZRDocument& document, CModelTextureCache* textures)
{
    ReleaseSpriteGroups();
    auto groups = std::make_unique<CViewSpriteGroups>();
    auto side = [](std::uint32_t size) { return std::int32_t(std::min<std::uint32_t>(size, 0x7FFFFFFF)); };
    groups->Init(side(document.GetWidth()), side(document.GetDepth()));
    BuildBillboardSprites(document, textures, *groups, m_device);
    m_spriteGroups = std::move(groups);
}

void CViewScene::ReleaseSpriteGroups()
{
    if (m_spriteGroups)
        m_spriteGroups->Release();
    m_spriteGroups.reset();
    m_drawnBillboards = 0;
}

// The billboards around the camera into the G-buffer, facing the camera's
// viewing direction, in world positions like the structures.
void CViewScene::DrawBillboards(ViewRenderContext& context)
{
    m_drawnBillboards = 0;
    if (!m_spriteGroups || !m_spriteShader || m_spriteGroups->Groups().empty())
        return;
    const CViewCamera& camera = *context.camera;
    CXSprite3DShader& shader = *m_spriteShader;
    shader.SetDeferred(true, 0);
    shader.SetCamera(ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f});
    shader.SetProjection(camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f, camera.m_near, camera.m_far);
    if (shader.SetViewSize(float(m_targetWidth), float(m_targetHeight)) != S_OK)
        return;
    m_device->SetBlendState(0);
    m_device->SetDepthState(0);
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    m_device->GetGpu()->SetRasterState(&twoSided);
    const StructureScene scene = SceneLights();
    SpriteGroupsPass pass;
    pass.shader = &shader;
    pass.normal = scene.normal;
    pass.normal.direction = Normalised(scene.normal.direction);
    const Vec3d eye{camera.m_eye[0], camera.m_eye[1], camera.m_eye[2]};
    const Vec3d target{camera.m_target[0], camera.m_target[1], camera.m_target[2]};
    m_drawnBillboards = m_spriteGroups->Draw(pass, eye, target, CViewSpriteGroups::kReach);
    m_device->GetGpu()->SetRasterState(nullptr);
    shader.End();
}

void CViewScene::DrawParticles(CViewerWorld& world, ViewRenderContext& context, int pass)
{
    CViewEmitterGrid* grid = world.EmitterGrid();
    if (!grid || grid->GetNear().empty() || !m_spriteShader)
        return;
    static constexpr int kBlend[4] = {0, 11, 10, 12};
    static constexpr int kDepth[4] = {0, 2, 2, 3};
    m_device->SetBlendState(kBlend[pass]);
    m_device->SetDepthState(kDepth[pass]);
    const CViewCamera& camera = *context.camera;
    CXSprite3DShader& shader = *m_spriteShader;
    shader.SetDeferred(true, pass);
    shader.SetCamera(ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f});
    shader.SetProjection(camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f, camera.m_near, camera.m_far);
    // Until the run-time sky gives the scene colours: the sun of the
    // structures, with their ambient.
    const float sun[4] = {1.0f, 1.0f, 0.95f, 1.0f}, ambient[4] = {0.35f, 0.36f, 0.4f, 1.0f};
    shader.SetLight(Vec3f{-0.5345225f, 0.2672612f, 0.8017837f}, sun);
    shader.SetAmbient(ambient);
    // Sprites face the camera either way round.
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    m_device->GetGpu()->SetRasterState(&twoSided);
    grid->DrawNear(*this, pass);
    m_device->GetGpu()->SetRasterState(nullptr);
    shader.End();
    m_device->SetBlendState(0);
    m_device->SetDepthState(0);
}

void CViewScene::DrawEmitter(CKZRSYSEmitter&, const EmitterRunState* record, int pass)
{
    if (!record)
        return;
    const EmitterRunState& run = *record;
    if (CKZRSYSEmitter::PassOfBlendMode(run.settings.blendMode) != pass || !run.texture || run.sprites.empty() ||
        !m_spriteShader)
        return;
    const int count = int(run.sprites.size());
    if (!m_particleBatch || m_particleBatch->GetCapacity() < count) {
        if (m_particleBatch)
            m_particleBatch->Release();
        m_particleBatch = std::make_unique<CXSprite3DBatch>();
        if (m_particleBatch->Create(m_device, std::max(count, CXSprite3DBatch::kChunkSprites)) != S_OK) {
            m_particleBatch.reset();
            return;
        }
    }
    CXSprite3DBatch& batch = *m_particleBatch;
    batch.Clear();
    const float w = run.textureSize[0], h = run.textureSize[1];
    batch.SetTextureSize(w, h);
    const bool facing = run.settings.displayMode == 1;
    for (const EmitterSprite& sprite : run.sprites) {
        const Sprite3DExtent extent{sprite.width, sprite.height};
        if (facing)
            batch.AddOriented(sprite.centre, sprite.right, sprite.up, 1.0f, extent, {0, 0}, {w, h}, sprite.colour);
        else
            batch.AddBillboard(sprite.centre, sprite.right, 1.0f, extent, {0, 0}, {w, h}, sprite.colour);
    }
    if (m_spriteShader->SetViewSize(float(m_targetWidth), float(m_targetHeight)) != S_OK)
        return;
    static_cast<CXTexture*>(run.texture)->Set(0);
    batch.Draw();
    m_drawnParticles += count;
}

void CViewScene::DrawPointLights(ViewRenderContext& context, int pass)
{
    const CViewCamera& camera = *context.camera;
    const Vec3d eye{camera.m_eye[0], camera.m_eye[1], camera.m_eye[2]};
    const Vec3d target{camera.m_target[0], camera.m_target[1], camera.m_target[2]};
    CViewPointLights::Collect(target, context.daylight, m_pointLights);
    if (m_pointLights.empty())
        return;
    CXDeferredLight& light = context.deferred->Light();
    // The renderer's light shaders and sphere are made once, on the first
    // frame with a lamp near.
    if (!light.GetSphere() && context.deferred != m_lightsTriedOn) {
        m_lightsTriedOn = context.deferred;
        const std::vector<std::uint8_t> sphere = BuildLightSphereModel();
        std::string vs, ps, screen;
        if (!FindShaderSource(u"DR_LIGHTPT_VSH", vs) || !FindShaderSource(u"DR_LIGHTPT_PSH", ps) ||
            !FindShaderSource(u"DR_LIGHT2D_VSH", screen) ||
            light.Init(sphere.data(), sphere.size(), vs.data(), vs.size(), ps.data(), ps.size(), screen.data(),
                       screen.size()) != S_OK)
            BootLog().PrintW(u"viewer: light shaders not made, lamps do not light the scene");
    }
    if (!light.GetSphere())
        return;
    light.SetKind(pass);
    if (light.Begin(int(context.width), int(context.height)) != S_OK)
        return;
    light.SetCamera(ToFloat(camera.m_eye), ToFloat(camera.m_target), {0.0f, 1.0f, 0.0f},
                    camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f, camera.m_near, camera.m_far);
    for (const PointLightDraw& lamp : m_pointLights) {
        light.DrawPointLight({0, 0, 0}, eye, lamp.point, lamp.radius, {lamp.colour[0], lamp.colour[1], lamp.colour[2]},
                             {lamp.second[0], lamp.second[1], lamp.second[2]});
        ++m_drawnLights;
    }
    light.End();
}

// [SECTION] Post effects

int CViewScene::NextPicture(int busy) const
{
    for (int slot : kPictureSlots)
        if (slot != busy)
            return slot;
    return kPictureSlots[0];
}

void CViewScene::RunPass(ViewRenderContext& context, int pass, std::initializer_list<int> inputs, int output,
                         const float* constants)
{
    CXDeferredFx& fx = context.deferred->Fx();
    fx.SetSampler(1);
    fx.SetPassIo(pass, inputs.begin(), int(inputs.size()), &output, 1);
    if (constants)
        fx.SetPassConstants(pass, constants);
    fx.RunPass(pass, context.width, context.height);
    m_passes.push_back(pass);
    ++m_drawnPasses;
}

// The lit picture, its shadows, ambient occlusion, the glow of bright and
// lamp surfaces, reflections, glass and fog: 16 passes with shadow maps,
// 12 without.
void CViewScene::ComposeScene(CViewerWorld& world, ViewRenderContext& context, bool shadows)
{
    CXDeferredRenderer& renderer = *context.deferred;
    const CViewCamera& camera = *context.camera;
    const Vec3f eye = ToFloat(camera.m_eye);
    const RunPostEffects& run = world.PostEffects();
    const Vec3f sun = Normalised(m_sunDirection);

    int picture = 13;
    RunPass(context, FX_INTEGRATE_COLOUR, {kLitSurfaceSlot, 0, 2}, picture, nullptr);
    if (shadows) {
        float constants[80] = {};
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            std::memcpy(constants + 32 * i, renderer.GetCascadeView(i).m, 64);
            std::memcpy(constants + 32 * i + 16, renderer.GetCascadeProjection(i).m, 64);
        }
        constants[64] = sun.x, constants[65] = sun.y, constants[66] = sun.z, constants[67] = 0.5f;
        renderer.BindShadowMap(0, 2);
        renderer.BindShadowMap(1, 3);
        RunPass(context, FX_SHADOW, {4, 3}, kShadowMaskSlot, constants);
        const float soften[4] = {2.0f, 0, 0, 0};
        RunPass(context, FX_GAUSS_H, {kShadowMaskSlot}, kBlurSlot, soften);
        RunPass(context, FX_GAUSS_V, {kBlurSlot}, kShadowMaskSlot, soften);
        const float apply[8] = {sun.x, sun.y, sun.z, 1.0f, 0.75f, 0.74f, 0.7f, 0.0f};
        const int out = NextPicture(picture);
        RunPass(context, FX_SHADOW_APPLY, {picture, 0, 3, kShadowMaskSlot}, out, apply);
        picture = out;
    }
    // Ambient occlusion of strength 0 leaves the picture as it is.
    int out = picture;
    if (run.ambientOcclusion > 0.0f) {
        RunPass(context, FX_SSAO, {4, 3}, kOcclusionSlot, nullptr);
        const float aoBlur[4] = {1.0f, 0, 0, 0};
        RunPass(context, FX_GAUSS_H, {kOcclusionSlot}, kBlurSlot, aoBlur);
        RunPass(context, FX_GAUSS_V, {kBlurSlot}, kOcclusionSlot, aoBlur);
        const float ao[4] = {run.ambientOcclusion, 0, 0, 0};
        out = NextPicture(picture);
        RunPass(context, FX_SSAO_APPLY, {picture, kOcclusionSlot}, out, ao);
        picture = out;
    } else {
        for (int pass : {FX_SSAO, FX_GAUSS_H, FX_GAUSS_V, FX_SSAO_APPLY})
            SkipPass(pass);
    }
    // The glow of bright surfaces and of lamps: each blurred in place.
    const float bloom[4] = {1.5f * 0.5f, 0, 0, 0};
    RunPass(context, FX_GAUSS_H, {2}, kBlurSlot, bloom);
    RunPass(context, FX_GAUSS_V, {kBlurSlot}, 2, bloom);
    // Without a lamp face drawn the lamp target stays clear: blurred, it
    // would stay so.
    const float lampBlur[4] = {0.2f, 0, 0, 0};
    if (renderer.IsWritten(6)) {
        RunPass(context, FX_GAUSS_H, {6}, kBlurSlot, lampBlur);
        RunPass(context, FX_GAUSS_V, {kBlurSlot}, 6, lampBlur);
    } else {
        SkipPass(FX_GAUSS_H);
        SkipPass(FX_GAUSS_V);
    }
    const float reflection[12] = {eye.x, eye.y, eye.z, 1.0f, kSkyColour[0], kSkyColour[1], kSkyColour[2], 1.0f};
    out = NextPicture(picture);
    RunPass(context, FX_REFLECTION, {picture, 3, 4, 8}, out, reflection);
    picture = out;
    // Glass shows only where its positions were written; with none drawn
    // the pass would copy the picture.
    const float glass[12] = {eye.x, eye.y, eye.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    if (renderer.IsWritten(10)) {
        out = NextPicture(picture);
        RunPass(context, FX_REFLECTION_GLASS, {picture, 5, 9, 10, 11}, out, glass);
        picture = out;
    } else {
        SkipPass(FX_REFLECTION_GLASS);
    }
    float fog[12];
    FogConstants(eye, fog);
    out = NextPicture(picture);
    RunPass(context, FX_FOG, {picture, 4}, out, fog);
    picture = out;
    m_composed = picture;
}

// Depth of field and the glow of lamps, into the slot the back buffer
// takes the picture from.
void CViewScene::FinishScene(CViewerWorld& world, ViewRenderContext& context)
{
    const RunPostEffects& run = world.PostEffects();
    const CViewCamera& camera = *context.camera;
    const Vec3f eye = ToFloat(camera.m_eye);
    const int picture = m_composed;
    // Without a focus distance the picture stays sharp: the focus pass
    // would copy it, and nothing would read its blurred copy.
    const float focus[4] = {eye.x, eye.y, eye.z, 0.0f};
    int focused = picture;
    if (focus[3] > 0.0f) {
        const float blur[4] = {run.blur, 0, 0, 0};
        RunPass(context, FX_GAUSS_H, {picture}, kBlurSlot, blur);
        RunPass(context, FX_GAUSS_V, {kBlurSlot}, kBlurSlot2, blur);
        focused = NextPicture(picture);
        RunPass(context, FX_FOCUS, {picture, kBlurSlot2, 4}, focused, focus);
    } else {
        SkipPass(FX_GAUSS_H);
        SkipPass(FX_GAUSS_V);
        SkipPass(FX_FOCUS);
    }
    const float glow[4] = {run.gamma[0], 0, run.gamma[1], 0};
    RunPass(context, FX_ILLUMINATION, {focused, 6}, kPresentSlot, glow);
}
