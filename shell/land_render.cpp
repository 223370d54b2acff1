// Land drawing on the render device: blocks made and rebuilt when drawn,
// the layer textures made from the land's pictures, and the plan.
#include "shell/land_render.h"

#include <algorithm>
#include <cmath>

#include "core/base/app_log.h"
#include "render/shader.h"

// Keeps the device resources of each land (block meshes, textures, a shader set and dirty flags)
// in a map keyed by the land's address, and draws from them. Edits only set flags; the work waits
// for a draw. A draw runs Prepare first, which matches the grid size and remakes changed textures,
// then checks shader and base texture, and lets BuildBlocks make or rebuild the dirty blocks it
// needs before they are drawn. Plan, scene and tile drawing share one shader set per land, so each
// sets its modes again before beginning.
LandRenderService::~LandRenderService() = default;

LandRenderService* GetLandRenderService()
{
    // The cast gives null when the object behind LandMesh() is of another type, so callers must
    // test the result.
    return dynamic_cast<LandRenderService*>(&LandMesh());
}

void LandRenderService::SetDevice(CXDevice* device)
{
    // The same device again keeps what is built. For another one the states go first, since their
    // blocks, textures and shader were made with the old device; they are made again at the next
    // draw.
    if (device == m_device)
        return;
    m_lands.clear();
    m_device = device;
}

LandRenderService::LandGpu& LandRenderService::StateOf(CLand& land)
{
    // A first request adds an empty state. The map holds pointers, so a returned reference stays
    // good while other lands are added, until ReleaseLand or SetDevice drops the state.
    std::unique_ptr<LandGpu>& state = m_lands[&land];
    if (!state)
        state = std::make_unique<LandGpu>();
    return *state;
}

void LandRenderService::CreateBlocks(CLand& land, int blockColumns, int blockRows)
{
    LandGpu& gpu = StateOf(land);
    // Needs no device: this only records the size, with negative counts taken as 0, and drops the
    // old blocks. The emptied list makes the next Prepare size it again, and BuildBlocks then
    // creates the meshes.
    gpu.blockColumns = std::max(blockColumns, 0);
    gpu.blockRows = std::max(blockRows, 0);
    gpu.blocks.clear();
    gpu.dirty.assign(std::size_t(gpu.blockColumns) * std::size_t(gpu.blockRows), true);
}

void LandRenderService::RebuildBlocks(CLand& land, int firstColumn, int firstRow, int lastColumn, int lastRow)
{
    LandGpu& gpu = StateOf(land);
    // The bounds are inclusive and are cut to the grid. With 4 columns, a call for columns -1 to 9
    // marks 0 to 3; in an empty grid the last index becomes -1 and the loops do not run. Blocks
    // are only marked here, so several edits between two draws cost one rebuild.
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
    // Prepare makes the textures again at the next draw, when a device is there.
    gpu.texturesDirty = true;
    // The layer-0 texture's size sets the tiles' inset.
    std::fill(gpu.dirty.begin(), gpu.dirty.end(), true);
}

void LandRenderService::ReleaseLand(CLand& land)
{
    // The key is the land's address, so a state left behind would be picked up by a later land
    // created at the same address.
    m_lands.erase(&land);
}

bool LandRenderService::Prepare(CLand& land, LandGpu& gpu)
{
    // Reset before the device test, so the count covers one draw call and is 0 after a call that
    // could not start.
    m_lastRebuilds = 0;
    if (!m_device)
        return false;
    // CreateBlocks changes the same state that `gpu` refers to, so the reference stays valid and
    // the new size is seen below.
    if (gpu.blockColumns != land.GetBlockColumns() || gpu.blockRows != land.GetBlockRows())
        CreateBlocks(land, land.GetBlockColumns(), land.GetBlockRows());
    // Creation is tried once per state, whatever it returns; the draw calls look for the shader
    // they need before using it.
    if (!gpu.shaderMade) {
        gpu.shader.Create(m_device);
        gpu.shaderMade = true;
    }
    if (gpu.texturesDirty) {
        for (int slot = 0; slot < 8; ++slot) {
            // Dropped before the tests, so a slot whose picture is gone or whose texture cannot be
            // created ends up null rather than showing the old picture.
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
    // True after CreateBlocks emptied the list. The new entries are null until BuildBlocks reaches
    // them, and the indexing by row and column elsewhere relies on this size.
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
    // An edge left of or above the land gives block 0. The cap at 1e6 keeps the conversion to int
    // in range for a far-off view.
    auto first = [](double edge) {
        const double b = std::trunc(edge / kLandBlock);
        return b > 0.0 ? int(std::min(b, 1e6)) : 0;
    };
    // One block more than the size holds, and the sums below add another, so partly visible blocks
    // at the far edge are included. A view starting at 2.5 blocks and 3 blocks wide gives first
    // block 2, span 4 and last block 7, before the cut to the land.
    auto span = [](double size) { return int(std::clamp(std::trunc((size + kLandBlock) / kLandBlock), 0.0, 1e6)); };
    c0 = first(view.left);
    r0 = first(view.top);
    c1 = std::min(c0 + 1 + span(view.width), columns - 1);
    r1 = std::min(r0 + 1 + span(view.depth), rows - 1);
    // The first block is not cut to the land, so a view wholly past the right or bottom edge gives
    // first > last and nothing is drawn.
    return c0 <= c1 && r0 <= r1;
}

void LandRenderService::BuildBlocks(CLand& land, LandGpu& gpu, int c0, int r0, int c1, int r1)
{
    // The range must lie inside the grid and Prepare must have run, as the indices are not checked
    // here.
    const CXTexture* layer0 = gpu.textures[0].get();
    LandMeshLayer layers[kLandMeshLayers];
    const std::size_t cells = std::size_t(land.GetColumns()) * std::size_t(land.GetRows());
    for (int l = 0; l < kLandMeshLayers; ++l) {
        const LandLayer& layer = land.GetLayer(l);
        // A layer array that does not match the cell count is passed as null, so Build is never
        // handed one of the wrong length.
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
                // A block that fails to initialise goes back to null. The draw loops skip it, and
                // the next draw that needs it tries again.
                if (block->Init(m_device, c * kLandBlock, r * kLandBlock) != S_OK) {
                    block.reset();
                    continue;
                }
                gpu.dirty[i] = true;
            }
            // While the heights do not match the cell count the block stays dirty, so it is built
            // by the first draw after they do.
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
}

bool LandRenderService::CanDraw(CLand& land, LandGpu& gpu, int shaderIndex, CXTexture* textures[kLandTextureSlots])
{
    // K5 mode takes its textures from slot 4 on, the other mode from slot 0. The pointers handed
    // out stay owned by the land's state.
    const int firstSlot = land.GetK5Mode() ? 4 : 0;
    for (int i = 0; i < kLandTextureSlots; ++i)
        textures[i] = gpu.textures[firstSlot + i].get();
    const CXShader* shader = gpu.shader.GetShader(shaderIndex);
    const bool shaderReady = shader && shader->HasVertexShader() &&
                             (shader->HasPixelShader() || shaderIndex == CLandShader::kShadow);
    // The depth-only pass needs no texture; every other one the base layer.
    const bool textureReady = shaderIndex == CLandShader::kShadow || textures[0];
    if (shaderReady && textureReady)
        return true;
    // Logged once per state, not on each frame. When both are missing, the shader is the one
    // named.
    if (!gpu.reportedMissing) {
        gpu.reportedMissing = true;
        BootLog().Print("land: not drawn, %s missing", shaderReady ? "the base texture is" : "a land shader is");
    }
    return false;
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
    CXTexture* textures[kLandTextureSlots];
    // Tested before BuildBlocks, so no meshes are built for a land that cannot be drawn.
    if (!CanDraw(land, gpu, compat ? CLandShader::kPlanCompat : CLandShader::kPlan, textures))
        return;
    // The blocks in view, rebuilt when an edit touched them.
    BuildBlocks(land, gpu, c0, r0, c1, r1);

    CLandShader& shader = gpu.shader;
    shader.SetMode3D(false);
    shader.SetCompatMode(compat);
    shader.SetDeferred(false, nullptr);
    shader.SetShadowPass(false);
    // Pixels per land unit: 144 dpi at zoom 2 gives 1.5 x 2 = 3, so a block 40 units right of the
    // view's left edge is drawn 120 pixels in.
    const double g = view.dpi / 96.0 * view.zoom;
    if (shader.Begin(view.pixelWidth, view.pixelHeight, textures) != S_OK)
        return;
    shader.ResetTransform();
    if (view.hasLight) {
        shader.SetLight({view.lightDirection[0], view.lightDirection[1], view.lightDirection[2]}, view.lightColour);
        shader.SetAmbient(view.ambient);
    }
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            CLANDMESH3D* block = gpu.blocks[std::size_t(r) * std::size_t(gpu.blockColumns) + std::size_t(c)].get();
            if (!block || block->GetQuadCount() == 0)
                continue;
            shader.SetOffset(float((block->GetOriginX() - view.left) * g), 0.0f,
                             float((block->GetOriginZ() - view.top) * g));
            shader.SetScale(float(g), float(g));
            // Offset and scale reach the shader through this upload, so it has to follow them and
            // come before each block's draw.
            shader.UpdateBlockConstants();
            block->Bind();
            block->Draw();
        }
    }
    shader.End();
}

void LandRenderService::Draw3D(CLand& land, const Land3DView& view)
{
    LandScenePass pass;
    // Only the view is set; the other settings keep the defaults of LandScenePass.
    pass.view = view;
    DrawScene(land, pass);
}

namespace {

// The shader of a scene pass: shadow, deferred or forward, each with its
// compatibility variant.
int ScenePassShader(const LandScenePass& pass, bool compat)
{
    // Shadow is tested first, so it wins over a deferred flag, and its one shader serves both
    // modes.
    return pass.shadowPass ? CLandShader::kShadow
           : pass.deferred ? (compat ? CLandShader::kDeferredCompat : CLandShader::kDeferred)
                           : (compat ? CLandShader::kForward3DCompat : CLandShader::kForward3D);
}

// Sets the shader set up for a scene pass and begins it with the pass's
// camera. Begin takes the view's aspect, which the camera's projection
// uses; each block's constants are uploaded after it.
bool BeginScenePass(CLandShader& shader, const LandScenePass& pass, bool compat,
                    CXTexture* const textures[kLandTextureSlots])
{
    const Land3DView& view = pass.view;
    shader.SetMode3D(true);
    shader.SetCompatMode(compat);
    shader.SetDeferred(pass.deferred, pass.renderer);
    shader.SetShadowPass(pass.shadowPass);
    if (pass.setLight) {
        shader.SetLight(pass.lightDirection, pass.lightColour);
        shader.SetAmbient(pass.ambient);
    }
    if (pass.setFog)
        shader.SetFog(pass.fogStart, pass.fogEnd, pass.fogColour);
    if (shader.Begin(view.pixelWidth, view.pixelHeight, textures) != S_OK) {
        // The caller skips EndScenePass after a failure, so the shadow mode is taken back here.
        shader.SetShadowPass(false);
        return false;
    }
    shader.SetCamera({view.eye[0], view.eye[1], view.eye[2]}, {view.look[0], view.look[1], view.look[2]},
                     {view.up[0], view.up[1], view.up[2]}, view.fieldOfView, view.nearZ, view.farZ);
    shader.ResetTransform();
    return true;
}

void EndScenePass(CLandShader& shader)
{
    shader.End();
    // The shader set outlives the pass, so the shadow and deferred modes and the renderer pointer
    // are cleared once End has run.
    shader.SetShadowPass(false);
    shader.SetDeferred(false, nullptr);
}

} // namespace

bool LandRenderService::DrawScene(CLand& land, const LandScenePass& pass)
{
    LandGpu& gpu = StateOf(land);
    if (!Prepare(land, gpu) || gpu.blockColumns <= 0 || gpu.blockRows <= 0)
        return false;
    const Land3DView& view = pass.view;
    if (view.pixelWidth <= 0 || view.pixelHeight <= 0)
        return false;
    const int index = ScenePassShader(pass, land.GetK5Mode());
    CXTexture* textures[kLandTextureSlots];
    if (!CanDraw(land, gpu, index, textures))
        return false;
    // Unlike the plan, a scene takes the whole grid without a visibility test, so the first draw
    // builds each block.
    BuildBlocks(land, gpu, 0, 0, gpu.blockColumns - 1, gpu.blockRows - 1);
    if (!BeginScenePass(gpu.shader, pass, land.GetK5Mode(), textures))
        return false;
    CLandShader& shader = gpu.shader;
    for (int r = 0; r < gpu.blockRows; ++r) {
        for (int c = 0; c < gpu.blockColumns; ++c) {
            CLANDMESH3D* block = gpu.blocks[std::size_t(r) * std::size_t(gpu.blockColumns) + std::size_t(c)].get();
            if (!block || block->GetQuadCount() == 0)
                continue;
            // Positions are relative to the view's target, which becomes the origin: a block at
            // 1000 with the target at 990 gets offset 10. The difference is taken before narrowing
            // to float.
            shader.SetOffset(float(block->GetOriginX() - view.targetX), float(-view.targetY),
                             float(block->GetOriginZ() - view.targetZ));
            shader.UpdateBlockConstants();
            block->Bind();
            block->Draw();
        }
    }
    EndScenePass(shader);
    return true;
}

bool LandRenderService::DrawTiles(CLand& land, const LandScenePass& pass,
                                  const LandTileTexture textures[kLandTextureSlots], const std::int32_t* tiles,
                                  std::size_t count, float lift)
{
    LandGpu& gpu = StateOf(land);
    if (!Prepare(land, gpu) || gpu.blockColumns <= 0 || gpu.blockRows <= 0)
        return false;
    const Land3DView& view = pass.view;
    // Without a view area the shader set binds nothing to draw with.
    if (view.pixelWidth <= 0 || view.pixelHeight <= 0)
        return false;
    const int index = ScenePassShader(pass, land.GetK5Mode());
    CXTexture* bound[kLandTextureSlots];
    for (int i = 0; i < kLandTextureSlots; ++i) {
        const LandTileTexture& t = textures[i];
        // A texture given by the caller comes first, then the land's own slot 0 to 7, else null.
        // The slot number is used as given, without the K5 shift of CanDraw.
        bound[i] = t.texture ? t.texture : t.landSlot >= 0 && t.landSlot < 8 ? gpu.textures[t.landSlot].get() : nullptr;
    }
    const CXShader* shader = gpu.shader.GetShader(index);
    const bool shaderReady = shader && shader->HasVertexShader() &&
                             (shader->HasPixelShader() || index == CLandShader::kShadow);
    if (!shaderReady || (index != CLandShader::kShadow && !bound[0])) {
        // Shares its flag with CanDraw, so a land reports a missing part once, whichever call
        // meets it first.
        if (!gpu.reportedMissing) {
            gpu.reportedMissing = true;
            BootLog().Print("land: not drawn, %s missing", shaderReady ? "the base texture is" : "a land shader is");
        }
        return false;
    }
    if (!BeginScenePass(gpu.shader, pass, land.GetK5Mode(), bound))
        return false;
    CLandShader& set = gpu.shader;
    const std::size_t blocks = std::size_t(gpu.blockColumns) * std::size_t(gpu.blockRows);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t tile = tiles[i];
        // Numbers outside the grid are skipped and the rest are still drawn.
        if (tile < 0 || std::size_t(tile) >= blocks)
            continue;
        // Tiles are numbered row by row: with 5 columns, tile 13 is column 3, row 2.
        const int c = tile % gpu.blockColumns, r = tile / gpu.blockColumns;
        // Builds just this tile. One listed twice is drawn twice, but is clean by the second time.
        BuildBlocks(land, gpu, c, r, c, r);
        CLANDMESH3D* block = gpu.blocks[std::size_t(tile)].get();
        if (!block || block->GetQuadCount() == 0)
            continue;
        // `lift` raises the tiles above the land's own height: lift 0.5 with the target at height
        // 2 gives -1.5.
        set.SetOffset(float(block->GetOriginX() - view.targetX), float(double(lift) - view.targetY),
                      float(block->GetOriginZ() - view.targetZ));
        set.UpdateBlockConstants();
        block->Bind();
        block->Draw();
    }
    EndScenePass(set);
    return true;
}

const CLANDMESH3D* LandRenderService::GetBlock(const CLand& land, int column, int row) const
{
    // Looks the state up without StateOf, so asking adds no entry for an unknown land.
    const auto it = m_lands.find(&land);
    if (it == m_lands.end())
        return nullptr;
    const LandGpu& gpu = *it->second;
    // The list is empty between CreateBlocks and the next Prepare although the size is already
    // set, hence the last test. Inside the grid the result is still null for a block not yet made.
    if (column < 0 || row < 0 || column >= gpu.blockColumns || row >= gpu.blockRows || gpu.blocks.empty())
        return nullptr;
    return gpu.blocks[std::size_t(row) * std::size_t(gpu.blockColumns) + std::size_t(column)].get();
}
