#pragma once
// CViewScene: draws a running layout through the document window's deferred
// renderer: the view range, the sun's two shadow maps (unless the setting
// "viewSMoff" is on), the G-buffer pass of the land and the layout's
// structures and track (each drawn where it stands, culled by the camera's
// view) and the cars of the running trains by their placed model nodes, the
// post-effect chain and the picture onto the back buffer.
//
// The land is drawn by the run's terrain, culled to the view in every pass;
// a layout without land gets one flat surface over its area.
//
// Index
//   [SECTION] View range
//   [SECTION] Scene
//   [SECTION] Members
#include <functional>
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "render/deferred_cull.h"
#include "render/structure_scene.h"
#include "sim/view_emitter_grid.h"
#include "viewer/kasen_view.h"
#include "viewer/view_area_map.h"
#include "viewer/view_point_lights.h"

class CKZRCar;
struct CarRunState;
class CKZRData;
class CKZRDocument;
class CKZRRailFlexible;
class CKZRStructureCrossingQJ;
class CModelTextureCache;
class CPRMStructShader;
class CPRMStructure;
class CPRMTrainLodShader;
class CPRMTrainShader;
class CViewerWorld;
class CViewSpriteGroups;
class CXDeferredRenderer;
class CXDevice;
class CXLine3D;
class CXPrimitive;
class CXLine3DShader;
class CXSprite2DShader;
class CXSprite3DBatch;
class CXSprite3DShader;
class CXTexture;
struct CarDrawContext;
struct ViewRenderContext;

// [SECTION] View range

// Five spheres from the eye to the target, the nearest of radius 600 and
// the farthest as large as the view distance, but at least 3000.
struct ViewRange {
    double bands = 1.0;
    double radiusSquared[5] = {};
    Vec3d centres[5];

    void Set(const Vec3d& eye, const Vec3d& target);
    // Inside at least one sphere, each squared radius times `factor`.
    bool Contains(const Vec3d& point, double factor) const;
};

class CViewScene : private CEmitterDrawer {
public:
    // Post-effect passes of a frame: 4 for the shadows, 12 for the rest.
    static constexpr int kShadowPassCount = 4;
    static constexpr int kComposePassCount = 12;
    static constexpr int kFinishPassCount = 4;
    // The slot the finished picture lands in and goes to the back buffer
    // from.
    static constexpr int kPresentSlot = 15;

    CViewScene();
    ~CViewScene();
    CViewScene(const CViewScene&) = delete;
    CViewScene& operator=(const CViewScene&) = delete;

    // The structure shaders and the plain textures on the device. E_FAIL
    // when the shaders cannot be made (the scene then draws nothing).
    HRESULT Init(CXDevice* device);
    void Release();
    bool IsReady() const { return m_ready; }
    // The run's overlay sprite shader (also what puts the picture on the
    // back buffer) and its 4096 overlay lines; made at the start of a run,
    // released at its end.
    void CreateRunObjects();
    void ReleaseRunObjects();

    // [SECTION] Scene
    void RenderScene(CViewerWorld& world, ViewRenderContext& context);
    void SetViewRange(const Vec3d& eye, const Vec3d& target) { m_range.Set(eye, target); }
    bool InViewRange(const Vec3d& point, double factor) const { return m_range.Contains(point, factor); }
    const ViewRange& GetViewRange() const { return m_range; }

    // What the last frame did: its post-effect passes in order, and the
    // structures it drew into the G-buffer.
    const std::vector<int>& GetComposedPasses() const { return m_passes; }
    int GetDrawnPassCount() const { return m_drawnPasses; }
    const Vec3f& GetSunDirection() const { return m_sunDirection; }
    int GetDrawnStructureCount() const { return m_drawnStructures; }
    int GetDrawnCarCount() const { return m_drawnCars; }
    // The car models the last frame drew into the G-buffer.
    int GetDrawnCarModelCount() const { return m_drawnCarModels; }
    // ... and into each shadow map.
    int GetDrawnCarShadowModelCount() const { return m_drawnCarShadowModels; }
    // The crossing elements and lamps the last frame drew into the G-buffer.
    int GetDrawnCrossingPartCount() const { return m_drawnCrossingParts; }
    // The run-time models of points, signals and turntables (branch
    // indicators, signal lamps and arms, exit tracks and bridges) the last
    // frame drew into the G-buffer.
    int GetDrawnTrackPartCount() const { return m_drawnTrackParts; }
    // The part models the last frame drew object by object into the
    // G-buffer (what the area blocks merged is not drawn again).
    int GetDrawnSingleModelCount() const { return m_drawnSingleModels; }
    // The light models of road vehicles the last frame drew into the lamp
    // target.
    int GetDrawnLampModelCount() const { return m_drawnLampModels; }
    // Whether the last frame was lit as daylight (the run's sky decides;
    // without a running sky it is day).
    bool DrewDaylight() const { return m_daylight; }
    // The objects whose test-run markers the last frame drew (none outside
    // a test run).
    int GetMarkedObjectCount() const { return m_markedObjects; }
    bool DrewShadowMaps() const { return m_drewShadowMaps; }
    // ... and whether they stood as the frame before left them (nothing
    // that throws a shadow moved, nor the sun or the camera).
    bool KeptShadowMaps() const { return m_keptShadowMaps; }
    // The layout's overhead wires, built at the start of a run.
    CKasenView& Wires() { return m_wires; }
    // The run's static objects merged into area blocks per texture page;
    // objects whose part has no page in `textures` are drawn one by one.
    void BuildAreaMap(CKZRDocument& document, CModelTextureCache* textures);
    void ReleaseAreaMap();
    CViewAreaMap& AreaMap() { return m_areaMap; }
    // Draws every structure one by one instead of through the area blocks
    // (to compare the two).
    void SetOneByOne(bool on) { m_oneByOne = on; }
    // The run's billboards as sprites facing the camera, built from the
    // document's billboards with the pictures the model texture pages hold;
    // while built, billboards are no longer drawn as structures.
    void BuildSpriteGroups(CKZRDocument& document, CModelTextureCache* textures);
    void ReleaseSpriteGroups();
    CViewSpriteGroups* SpriteGroups() const { return m_spriteGroups.get(); }
    // The billboards the last frame drew.
    int GetDrawnBillboardCount() const { return m_drawnBillboards; }
    // The script sprites the last frame drew.
    int GetDrawnSpriteCount() const { return m_drawnSprites; }
    // Drawn after the scripts' sprites with the same overlay shader (the
    // console bar and the mini-map).
    void SetOverlayStep(std::function<void()> step) { m_overlayStep = std::move(step); }
    // The viewer lights the last frame's light pass drew, and the particle
    // sprites it drew over the four particle passes.
    int GetDrawnLightCount() const { return m_drawnLights; }
    int GetDrawnParticleCount() const { return m_drawnParticles; }

private:
    void RenderPasses(CViewerWorld& world, ViewRenderContext& context);
    void DrawShadowMaps(CViewerWorld& world, ViewRenderContext& context);
    void CollectStructures(CViewerWorld& world);
    // The object as the one-by-one drawing takes it; false when it has no
    // structure models to draw.
    bool MakeStructureObject(CKZRData& object, StructureObject& out, float* reach) const;
    StructureScene SceneLights() const;
    // The light sets the area blocks and the cars they mark are lit with.
    AreaLighting AreaLights(bool daylight) const;
    bool UsesAreaMap() const { return !m_oneByOne && m_areaMap.IsBuilt(); }
    void DrawStructures(CViewerWorld& world, ViewRenderContext& context, bool shadowMap);
    void DrawTrains(CViewerWorld& world, ViewRenderContext& context, bool shadowMap);
    // The blended structure pass: the light models of the road vehicles
    // whose lights shine, into the lamp target.
    void DrawStructureLamps(CViewerWorld& world, ViewRenderContext& context);
    void DrawCar(CKZRCar& car, CarRunState& run, int pass);
    void CollectSunlitCars(CViewerWorld& world, const Vec3f& sunDirection);
    void DrawTestRunMarkers(CViewerWorld& world, ViewRenderContext& context);
    void DrawScriptSprites(CViewerWorld& world);
    void DrawBillboards(ViewRenderContext& context);
    // The near emitters' sprites of a particle pass (0 opaque, 1 alpha, 2
    // multiply, 3 additive), farthest first, and the run's lights.
    void DrawParticles(CViewerWorld& world, ViewRenderContext& context, int pass);
    void DrawEmitter(CKZRSYSEmitter& emitter, const EmitterRunState* record, int pass) override;
    void DrawPointLights(ViewRenderContext& context, int pass);
    void ComposeScene(CViewerWorld& world, ViewRenderContext& context, bool shadows);
    void FinishScene(CViewerWorld& world, ViewRenderContext& context);
    void BuildLand(double width, double depth);
    void RunPass(ViewRenderContext& context, int pass, std::initializer_list<int> inputs, int output,
                 const float* constants);
    // A pass of the chain left undrawn: what it would write is what its
    // output holds already, or what nothing reads.
    void SkipPass(int pass) { m_passes.push_back(pass); }
    // A picture slot that is not `busy`.
    int NextPicture(int busy) const;

    // [SECTION] Members
    bool m_ready = false;
    CXDevice* m_device = nullptr;
    std::unique_ptr<CPRMStructShader> m_structShader;
    std::unique_ptr<CPRMTrainShader> m_trainShader;
    std::unique_ptr<CPRMTrainLodShader> m_trainLodShader;
    std::unique_ptr<CXSprite2DShader> m_overlayShader;
    std::unique_ptr<CXLine3DShader> m_lineShader;
    std::unique_ptr<CXLine3D> m_overlayLines;
    std::unique_ptr<CXSprite3DShader> m_spriteShader;
    // Filled for each emitter in turn; grows only when an emitter has more
    // sprites than it holds.
    std::unique_ptr<CXSprite3DBatch> m_particleBatch;
    std::vector<PointLightDraw> m_pointLights; // kept between frames
    CXDeferredRenderer* m_lightsTriedOn = nullptr;
    int m_drawnLights = 0;
    int m_drawnParticles = 0;
    std::unique_ptr<CPRMStructure> m_land;
    std::unique_ptr<CXTexture> m_landTexture;
    std::unique_ptr<CXTexture> m_plainTexture;
    double m_landWidth = -1.0, m_landDepth = -1.0;
    int m_targetWidth = 0, m_targetHeight = 0;
    CXDeferredRenderer* m_targetsOf = nullptr;
    ViewRange m_range;
    struct SceneStructure {
        StructureObject object;
        float reach = 0.0f;
        CXTexture* page = nullptr; // its part's texture page, if the run has it
        // A level crossing also draws its moving elements and lamps.
        const CKZRStructureCrossingQJ* crossing = nullptr;
        // A point, signal or turntable also draws what the run moves.
        const CKZRData* track = nullptr;
        // Set when an area block already drew this mesh: the object's own
        // drawing leaves it out.
        const CXPrimitive* mergedMesh = nullptr;
        // A flexible rail draws its bent models instead of its part's.
        const CKZRRailFlexible* flexible = nullptr;
    };
    void DrawCrossingParts(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap, double now);
    void DrawTrackParts(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap, double now);
    void DrawFlexibleRail(CPRMStructShader& shader, const SceneStructure& entry, bool shadowMap);
    std::vector<SceneStructure> m_structures; // kept between frames

    CXDeferredCull m_cull;
    std::vector<int> m_passes;
    int m_drawnPasses = 0;
    int m_drawnStructures = 0;
    int m_drawnCars = 0;
    int m_drawnCarModels = 0;
    int m_drawnCarShadowModels = 0;
    int m_drawnCrossingParts = 0;
    int m_drawnTrackParts = 0;
    int m_drawnSingleModels = 0;
    int m_drawnLampModels = 0;
    bool m_daylight = true;
    bool m_skyLighting = false;
    float m_lighting[8][4] = {};
    int m_markedObjects = 0;
    bool m_drewShadowMaps = false;
    bool m_keptShadowMaps = false;
    int m_drawnSprites = 0;
    std::function<void()> m_overlayStep;
    int m_composed = 13;
    Vec3f m_sunDirection{-0.35f, 1.0f, 0.45f};
    CKasenView m_wires;
    CViewAreaMap m_areaMap;
    CModelTextureCache* m_pages = nullptr; // the run's structure texture pages
    bool m_oneByOne = false;
    StructureScene m_frameScene; // what the area blocks' singles are lit with
    std::unique_ptr<CViewSpriteGroups> m_spriteGroups;
    int m_drawnBillboards = 0;
    // The pass the area map's car drawer draws into (set while DrawTrains
    // runs), and whether it is a shadow map.
    CarDrawContext* m_carDraw = nullptr;
    bool m_carShadowPass = false;
    // The cars drawn in the sun when there is no area map, each beside its
    // record in the run (collected once a frame).
    std::vector<AreaMapCarEntry> m_sunlitCars;
};
