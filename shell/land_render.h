#pragma once
// The land's mesh blocks, GPU textures and shader set on the render device
// of the document window. The land tells this service which blocks an edit
// touched; they are rebuilt on the next drawing, on the device drawn with.
#include <memory>
#include <unordered_map>
#include <vector>

#include "layout/document/land/land.h"
#include "render/land_mesh.h"
#include "render/land_shader.h"
#include "render/texture.h"

class CXDeferredRenderer;
class CXDevice;

// One pass of a 3D frame: forward, into the deferred renderer's G-buffer,
// or depth only into its current shadow cascade; the sun, ambient and fog
// the set takes first when given.
struct LandScenePass {
    Land3DView view;
    bool deferred = false;
    bool shadowPass = false;
    CXDeferredRenderer* renderer = nullptr;
    bool setLight = false;
    Vec3f lightDirection{0.0f, 1.0f, 0.0f};
    float lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    bool setFog = false;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    float fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A ground texture the viewer draws a layer with: one of the land's own
// (slot 0-7 of its pictures) or another texture.
struct LandTileTexture {
    int landSlot = -1;
    CXTexture* texture = nullptr;
};

class LandRenderService : public LandMeshService {
public:
    LandRenderService() = default;
    ~LandRenderService() override;

    // The device the next drawings use; the lands' GPU objects are remade
    // when it changes. Null releases them all.
    void SetDevice(CXDevice* device);
    CXDevice* GetDevice() const { return m_device; }

    void CreateBlocks(CLand& land, int blockColumns, int blockRows) override;
    void RebuildBlocks(CLand& land, int firstColumn, int firstRow, int lastColumn, int lastRow) override;
    void TexturesChanged(CLand& land) override;
    void ReleaseLand(CLand& land) override;
    void DrawPlan(CLand& land, const LandPlanView& view) override;
    // The editor's 3D view: forward, with the light the set holds.
    void Draw3D(CLand& land, const Land3DView& view) override;
    // The viewer's passes. False when nothing was drawn: no device, no
    // blocks, no view area, or the pass's shader or the base texture
    // missing (logged once per land).
    bool DrawScene(CLand& land, const LandScenePass& pass);
    // The listed blocks only (index column + row x block columns, drawn in
    // the order given; indices outside the land are skipped), with the
    // given textures, each raised by `lift` (negative: lowered). False as
    // DrawScene.
    bool DrawTiles(CLand& land, const LandScenePass& pass, const LandTileTexture textures[kLandTextureSlots],
                   const std::int32_t* tiles, std::size_t count, float lift);

    // The visible block range of a plan view (inclusive); false when the
    // land has no blocks there.
    static bool VisibleBlocks(const CLand& land, const LandPlanView& view, int& c0, int& r0, int& c1, int& r1);

    // For tests: the block of a land (null when not made yet) and the
    // blocks rebuilt by the last drawing.
    const CLANDMESH3D* GetBlock(const CLand& land, int column, int row) const;
    int GetLastRebuildCount() const { return m_lastRebuilds; }

private:
    struct LandGpu {
        int blockColumns = 0;
        int blockRows = 0;
        std::vector<std::unique_ptr<CLANDMESH3D>> blocks;
        std::vector<bool> dirty;
        bool texturesDirty = true;
        std::unique_ptr<CXTexture> textures[8];
        CLandShader shader;
        bool shaderMade = false;
        bool reportedMissing = false;
    };
    LandGpu& StateOf(CLand& land);
    // Blocks, shader and textures on the current device; false without a
    // device.
    bool Prepare(CLand& land, LandGpu& gpu);
    // Makes missing blocks of the range and rebuilds the dirty ones.
    void BuildBlocks(CLand& land, LandGpu& gpu, int c0, int r0, int c1, int r1);
    // The textures of the land's mode; false (logged once) when a shader
    // the pass needs or the base texture is missing.
    bool CanDraw(CLand& land, LandGpu& gpu, int shaderIndex, CXTexture* textures[kLandTextureSlots]);

    CXDevice* m_device = nullptr;
    std::unordered_map<const CLand*, std::unique_ptr<LandGpu>> m_lands;
    int m_lastRebuilds = 0;
};

// The installed service when it is the render one, else null.
LandRenderService* GetLandRenderService();
