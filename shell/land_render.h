#pragma once
// The land's mesh blocks, GPU textures and shader set on the render device
// of the document window. The land tells this service which blocks an edit
// touched; they are rebuilt on the next drawing, on the device drawn with.
#include <memory>
#include <unordered_map>
#include <vector>

#include "layout/document/land.h"
#include "render/land_mesh.h"
#include "render/land_shader.h"
#include "render/texture.h"

class CXDevice;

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
    };
    LandGpu& StateOf(CLand& land);
    // Blocks, shader and textures on the current device, dirty blocks
    // rebuilt; false without a device.
    bool Prepare(CLand& land, LandGpu& gpu);

    CXDevice* m_device = nullptr;
    std::unordered_map<const CLand*, std::unique_ptr<LandGpu>> m_lands;
    int m_lastRebuilds = 0;
};

// The installed service when it is the render one, else null.
LandRenderService* GetLandRenderService();
