// Land drawing on the render device: blocks made and rebuilt when drawn,
// the layer textures made from the land's pictures, and the plan.
#include "shell/land_render.h"

#include <algorithm>
#include <cmath>

LandRenderService::~LandRenderService() = default;

LandRenderService* GetLandRenderService()
{
    return dynamic_cast<LandRenderService*>(&LandMesh());
}

void LandRenderService::SetDevice(CXDevice* device)
{
    if (device == m_device)
        return;
    m_lands.clear();
    m_device = device;
}

LandRenderService::LandGpu& LandRenderService::StateOf(CLand& land)
{
    std::unique_ptr<LandGpu>& state = m_lands[&land];
    if (!state)
        state = std::make_unique<LandGpu>();
    return *state;
}

void LandRenderService::CreateBlocks(CLand& land, int blockColumns, int blockRows)
{
    LandGpu& gpu = StateOf(land);
    gpu.blockColumns = std::max(blockColumns, 0);
    gpu.blockRows = std::max(blockRows, 0);
    gpu.blocks.clear();
    gpu.dirty.assign(std::size_t(gpu.blockColumns) * std::size_t(gpu.blockRows), true);
}

void LandRenderService::RebuildBlocks(CLand& land, int firstColumn, int firstRow, int lastColumn, int lastRow)
{
    LandGpu& gpu = StateOf(land);
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max(firstRow, 0);
    lastColumn = std::min(lastColumn, gpu.blockColumns - 1);
    lastRow = std::min(lastRow, gpu.blockRows - 1);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
            gpu.dirty[std::size_t(r) * std::size_t(gpu.blockColumns) + std::size_t(c)] = true;
}

void LandRenderService::TexturesChanged(CLand& land)
{
    LandGpu& gpu = StateOf(land);
    gpu.texturesDirty = true;
    // The layer-0 texture's size sets the tiles' inset.
    std::fill(gpu.dirty.begin(), gpu.dirty.end(), true);
}

void LandRenderService::ReleaseLand(CLand& land)
{
    m_lands.erase(&land);
}

bool LandRenderService::Prepare(CLand& land, LandGpu& gpu)
{
    m_lastRebuilds = 0;
    if (!m_device)
        return false;
    if (gpu.blockColumns != land.GetBlockColumns() || gpu.blockRows != land.GetBlockRows())
        CreateBlocks(land, land.GetBlockColumns(), land.GetBlockRows());
    if (!gpu.shaderMade) {
        gpu.shader.Create(m_device);
        gpu.shaderMade = true;
    }
    if (gpu.texturesDirty) {
        for (int slot = 0; slot < 8; ++slot) {
            gpu.textures[slot].reset();
            const LandTextureSlot& source = land.GetSlot(slot);
            if (!source.present || !source.picture.HasPixels())
                continue;
            auto texture = std::make_unique<CXTexture>();
            if (texture->Create(m_device, source.textureId, source.picture) == S_OK)
                gpu.textures[slot] = std::move(texture);
        }
        gpu.texturesDirty = false;
    }
    const std::size_t count = std::size_t(gpu.blockColumns) * std::size_t(gpu.blockRows);
    if (gpu.blocks.size() != count) {
        gpu.blocks.clear();
        gpu.blocks.resize(count);
        gpu.dirty.assign(count, true);
    }
    return true;
}

bool LandRenderService::VisibleBlocks(const CLand& land, const LandPlanView& view, int& c0, int& r0, int& c1, int& r1)
{
    const int columns = land.GetBlockColumns(), rows = land.GetBlockRows();
    if (columns <= 0 || rows <= 0)
        return false;
    auto first = [](double edge) {
        const double b = std::trunc(edge / kLandBlock);
        return b > 0.0 ? int(std::min(b, 1e6)) : 0;
    };
    auto span = [](double size) { return int(std::clamp(std::trunc((size + kLandBlock) / kLandBlock), 0.0, 1e6)); };
    c0 = first(view.left);
    r0 = first(view.top);
    c1 = std::min(c0 + 1 + span(view.width), columns - 1);
    r1 = std::min(r0 + 1 + span(view.depth), rows - 1);
    return c0 <= c1 && r0 <= r1;
}

void LandRenderService::DrawPlan(CLand& land, const LandPlanView& view)
{
    LandGpu& gpu = StateOf(land);
    if (!Prepare(land, gpu))
        return;
    int c0, r0, c1, r1;
    if (!VisibleBlocks(land, view, c0, r0, c1, r1))
        return;
    const bool compat = land.GetK5Mode();
    const int firstSlot = compat ? 4 : 0;
    CXTexture* textures[kLandTextureSlots];
    for (int i = 0; i < kLandTextureSlots; ++i)
        textures[i] = gpu.textures[firstSlot + i].get();
    const CXTexture* layer0 = gpu.textures[0].get();

    // The blocks in view, rebuilt when an edit touched them.
    LandMeshLayer layers[kLandMeshLayers];
    const std::size_t cells = std::size_t(land.GetColumns()) * std::size_t(land.GetRows());
    for (int l = 0; l < kLandMeshLayers; ++l) {
        const LandLayer& layer = land.GetLayer(l);
        layers[l].patterns = layer.patterns.size() == cells ? layer.patterns.data() : nullptr;
        layers[l].weights = layer.weights.size() == cells ? layer.weights.data() : nullptr;
    }
    const bool gridComplete = land.GetHeights().size() == cells && cells > 0;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(gpu.blockColumns) + std::size_t(c);
            std::unique_ptr<CLANDMESH3D>& block = gpu.blocks[i];
            if (!block) {
                block = std::make_unique<CLANDMESH3D>();
                if (block->Init(m_device, c * kLandBlock, r * kLandBlock) != S_OK) {
                    block.reset();
                    continue;
                }
                gpu.dirty[i] = true;
            }
            if (gpu.dirty[i] && gridComplete) {
                block->SetDivision(land.GetDivision());
                block->SetUVInset(land.GetUVAdjust(), layer0 ? layer0->GetWidth() : 0,
                                  layer0 ? layer0->GetHeight() : 0);
                block->Build(land.GetHeights().data(), land.GetColumns(), land.GetRows(), layers);
                gpu.dirty[i] = false;
                ++m_lastRebuilds;
            }
        }
    }

    CLandShader& shader = gpu.shader;
    shader.SetMode3D(false);
    shader.SetCompatMode(compat);
    shader.SetDeferred(false, nullptr);
    shader.SetShadowPass(false);
    const double g = view.dpi / 96.0 * view.zoom;
    if (shader.Begin(view.pixelWidth, view.pixelHeight, textures) != S_OK)
        return;
    shader.ResetTransform();
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            CLANDMESH3D* block = gpu.blocks[std::size_t(r) * std::size_t(gpu.blockColumns) + std::size_t(c)].get();
            if (!block || block->GetQuadCount() == 0)
                continue;
            shader.SetOffset(float((block->GetOriginX() - view.left) * g), 0.0f,
                             float((block->GetOriginZ() - view.top) * g));
            shader.SetScale(float(g), float(g));
            shader.UpdateBlockConstants();
            block->Bind();
            block->Draw();
        }
    }
    shader.End();
}

const CLANDMESH3D* LandRenderService::GetBlock(const CLand& land, int column, int row) const
{
    const auto it = m_lands.find(&land);
    if (it == m_lands.end())
        return nullptr;
    const LandGpu& gpu = *it->second;
    if (column < 0 || row < 0 || column >= gpu.blockColumns || row >= gpu.blockRows || gpu.blocks.empty())
        return nullptr;
    return gpu.blocks[std::size_t(row) * std::size_t(gpu.blockColumns) + std::size_t(column)].get();
}
