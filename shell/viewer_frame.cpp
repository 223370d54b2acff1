/*
 * Renders a layout document as a lit 3D view and maps world points to window pixels. StartAt
 * places the eye and its target; Create makes the renderer and shader, without which Render
 * returns false. Each frame fills off-screen surfaces with the land and the structures that pass
 * the view test, then draws the lit surface to the window. Render and Project use the same camera
 * values, so a projected point lands where the frame shows it.
 */
#include "shell/viewer_frame.h"

#include <algorithm>
#include <cmath>

#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "layout/document/document.h"
#include "layout/document/tree_controller.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/parts/parts.h"
#include "platform/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/structure_model.h"
#include "render/structure_scene.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "render/vertex_format.h"
#include "shell/part_models.h"

namespace {

constexpr std::uint8_t kLandColour[4] = {84, 107, 69, 255};
constexpr std::uint8_t kPlainColour[4] = {210, 210, 205, 255};
constexpr float kSkyColour[4] = {0.45f, 0.6f, 0.8f, 1.0f};
// The lit surface of the G-buffer (what the frame shows).
constexpr int kLitSurfaceSlot = 1;
constexpr int kLandTextureId = 7100;
constexpr int kPlainTextureId = 7101;

// A single pixel is enough for a surface of one colour. Null on failure, which Render allows for:
// without its texture the land is left out.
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

StructureScene DefaultScene()
{
    StructureScene scene;
    scene.normal.direction = {-0.35f, 1.0f, 0.45f};
    const float sun[4] = {0.75f, 0.74f, 0.7f, 1.0f};
    const float sky[4] = {0.15f, 0.16f, 0.2f, 1.0f};
    const float ambient[4] = {0.35f, 0.36f, 0.4f, 1.0f};
    std::copy(sun, sun + 4, scene.normal.colour);
    std::copy(sky, sky + 4, scene.normal.secondColour);
    std::copy(ambient, ambient + 4, scene.normal.ambient);
    scene.alternate = scene.normal;
    return scene;
}

} // namespace

CViewerFrame::CViewerFrame() = default;

CViewerFrame::~CViewerFrame()
{
    Release();
}

// What has to succeed is made in locals after Release has run, so a failure leaves the frame
// empty. The two solid textures are not checked here, because Render tests them before use.
HRESULT CViewerFrame::Create(CXDevice* device, CXSprite2DShader* spriteShader)
{
    Release();
    if (!device || !spriteShader)
        return E_FAIL;
    auto renderer = std::make_unique<CXDeferredRenderer>();
    auto shader = std::make_unique<CPRMStructShader>();
    if (renderer->Init(device) != S_OK || shader->Init(device) != S_OK || !shader->GetDeferredShader(0) ||
        !shader->GetDeferredShader(0)->HasPixelShader()) {
        BootLog().PrintW(u"viewer: deferred renderer or structure shaders not made");
        shader->Release();
        return E_FAIL;
    }
    // The shader is given the renderer by plain pointer, so the renderer has to outlive it;
    // Release therefore drops the shader first.
    shader->SetDeferred(true, renderer.get());
    shader->m_kind = 0;
    m_device = device;
    m_spriteShader = spriteShader;
    m_renderer = std::move(renderer);
    m_shader = std::move(shader);
    m_landTexture = SolidTexture(device, kLandTextureId, kLandColour);
    m_plainTexture = SolidTexture(device, kPlainTextureId, kPlainColour);
    return S_OK;
}

void CViewerFrame::Release()
{
    if (m_shader)
        m_shader->Release();
    m_shader.reset();
    m_land.reset();
    m_landTexture.reset();
    m_plainTexture.reset();
    m_renderer.reset();
    m_landWidth = m_landDepth = -1.0;
    m_targetWidth = m_targetHeight = 0;
    m_device = nullptr;
    m_spriteShader = nullptr;
}

void CViewerFrame::ReleaseTargets()
{
    if (m_renderer)
        m_renderer->ReleaseTargets();
    // A size of 0 never matches one that Render accepts, so the next frame makes the targets
    // again.
    m_targetWidth = m_targetHeight = 0;
}

void CViewerFrame::StartAt(double x, double z, double extent)
{
    // NaN, infinity and anything up to 1 fall back to 1000, which puts the eye 650 up and 780
    // towards +z from the target.
    m_extent = float(std::isfinite(extent) && extent > 1.0 ? extent : 1000.0);
    const float fx = std::isfinite(x) ? float(x) : 0.0f, fz = std::isfinite(z) ? float(z) : 0.0f;
    m_target = {fx, 0.0f, fz};
    // Back towards +z and up, about 40 degrees down onto the point.
    m_eye = {fx, 0.65f * m_extent, fz + 0.78f * m_extent};
}

float CViewerFrame::FarPlane() const
{
    // StartAt puts the eye about 1.02 extents from its target, so 6 extents leave room behind it.
    // The floor of 20000 holds up to an extent of about 3333; 5000 gives 30000.
    return std::max(20000.0f, 6.0f * m_extent);
}

// The land: one flat surface over the layout's area, facing up.
void CViewerFrame::BuildLand(double width, double depth)
{
    // The land is kept while the size stays the same. After a failed build m_land is null, so each
    // frame tries again.
    if (m_land && width == m_landWidth && depth == m_landDepth)
        return;
    m_land.reset();
    m_landWidth = width;
    m_landDepth = depth;
    // Written as negations so that NaN is refused along with zero and negative sizes.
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

// False means that nothing was drawn to the window. When the shader's Begin fails the result is
// still true, and the window shows what the clears left.
bool CViewerFrame::Render(CKZRDocument& document, int width, int height)
{
    m_drawnStructures = 0;
    if (!m_renderer || width <= 0 || height <= 0)
        return false;
    if (width != m_targetWidth || height != m_targetHeight) {
        if (m_renderer->CreateTargets(width, height) != S_OK) {
            m_targetWidth = m_targetHeight = 0;
            return false;
        }
        m_targetWidth = width;
        m_targetHeight = height;
    }
    platform::GpuDevice* gpu = m_device->GetGpu();
    m_renderer->ClearDepth();
    m_renderer->ClearGBuffer();
    m_renderer->ClearPositions();
    // The lit surface gets the sky after the other clears, so the sky stays wherever no land or
    // structure is drawn.
    if (CXRenderTexture* lit = m_renderer->GetTarget(kLitSurfaceSlot))
        gpu->ClearRenderTarget(lit->GetTarget(), kSkyColour);

    BuildLand(document.GetWidth(), document.GetDepth());
    const StructureScene scene = DefaultScene();
    CPRMStructShader& shader = *m_shader;
    m_device->SetBlendState(0);
    m_device->SetDepthState(0);
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    gpu->SetRasterState(&twoSided);
    if (shader.Begin(width, height) == S_OK) {
        // These values have to stay equal to those in CameraMatrices, or culling and Project would
        // disagree with the picture.
        shader.SetCamera(m_eye, m_target, {0.0f, 1.0f, 0.0f}, kFieldOfView, kNear, FarPlane());
        shader.SetLight(scene.normal.direction, scene.normal.colour, scene.normal.secondColour);
        shader.SetAmbient(scene.normal.ambient);
        if (m_land && m_landTexture) {
            shader.ResetTransform();
            shader.SetPosition({0.0f, 0.0f, 0.0f});
            shader.UpdateConstants();
            m_landTexture->Set(0);
            m_land->Bind();
            m_land->Draw();
        }
        // Structures carry no texture pages of their own here: their
        // surfaces are plain.
        if (m_plainTexture)
            m_plainTexture->Set(0);
        // Only what can reach the camera's view is drawn.
        Matrix4f view, projection;
        CameraMatrices(width, height, view, projection);
        m_cull.SetView(view, projection);
        CKZRDataList* list = document.GetObjectList();
        for (CKZRData* o = list ? list->GetFirst() : nullptr; o; o = static_cast<CKZRData*>(o->GetNext())) {
            // Plain structures (an object with a part) and the structure
            // kinds; track needs its reshaping and is not drawn yet.
            const bool structure = o->typeCode == kTypeData || (o->typeCode & 0xF000) == 0x2000;
            if (!structure || !o->part)
                continue;
            StructurePartModels* models = GetStructureModels(*o->part);
            if (!models)
                continue;
            StructureObject object;
            object.typeCode = kStructureObjectType; // what the scene passes draw
            object.hasPart = true;
            object.visible = o->IsModelShown();
            object.position = o->position;
            object.yawDegrees = o->rotation;
            object.models = &models->set;
            object.perObjectModels = o->part->perObjectModels != 0;
            object.own1400 = o->GetOwnModel(0x1400);
            object.own1403 = o->GetOwnModel(0x1403);
            object.own2009 = o->GetOwnModel(0x2009);
            if (!object.visible)
                continue;
            // An object's own model copies may be reshaped beyond the part's
            // reach: only the part's models are bounded by it.
            if (std::isfinite(models->reach) && !object.perObjectModels) {
                // The box extends by the reach to each side of the position, so the yaw plays no
                // part in it: x 100 with a reach of 50 spans 50 to 150.
                const float r = models->reach;
                const Vec3f at{float(o->position.x), float(o->position.y), float(o->position.z)};
                if (!m_cull.InView(CullBox{{at.x - r, at.y - r, at.z - r}, {at.x + r, at.y + r, at.z + r}}))
                    continue;
            }
            DrawStructurePassMain(shader, object, scene, false);
            ++m_drawnStructures;
        }
        shader.End();
    }
    gpu->SetRasterState(nullptr);
    // A GPU surface should not be both target and source of one draw, so the targets are reset
    // before the lit surface is read.
    m_renderer->ResetTargets();
    m_device->SetDepthState(4);
    m_renderer->DrawTargetToScreen(m_spriteShader, float(width), float(height), kLitSurfaceSlot);
    return true;
}

// The height divides here and must not be 0; both callers refuse such sizes first. The field of
// view is held in degrees and converted for the projection.
void CViewerFrame::CameraMatrices(int width, int height, Matrix4f& view, Matrix4f& projection) const
{
    view = MatrixLookAtRHf(m_eye, m_target, {0.0f, 1.0f, 0.0f});
    projection = MatrixPerspectiveFovRHf(kFieldOfView * kDegreesToRadians, float(width) / float(height), kNear,
                                         FarPlane());
}

bool CViewerFrame::Project(const Vec3d& point, int width, int height, int& x, int& y) const
{
    if (width <= 0 || height <= 0)
        return false;
    Matrix4f view, projection;
    CameraMatrices(width, height, view, projection);
    const Vec4f v = TransformPointf({float(point.x), float(point.y), float(point.z)}, view);
    Vec4f clip;
    TransformVector4f(&clip, v, projection);
    // A w of 0 or less means that the point is level with the eye or behind it, where the division
    // would fail or mirror it; x and y are left untouched.
    if (!(clip.w > 0.0f))
        return false;
    // Clip coordinates from -1 to 1 become pixels, with y turned over because rows count
    // downwards: in 800 by 600 the centre is 400, 300. A true result may still lie outside the
    // window, and floor puts a point just left of it at -1, not 0.
    x = int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * float(width)));
    y = int(std::floor((0.5f - clip.y / clip.w * 0.5f) * float(height)));
    return true;
}
