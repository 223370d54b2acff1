// The run's sky on the screen: its pictures, the dome and cloud drawing,
// and the sun panel.
//
// Index
//   [SECTION] Graphics
//   [SECTION] Images
//   [SECTION] Drawing
//   [SECTION] Sun panel
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/image/picture.h"
#include "core/store/resource_package.h"
#include "layout/document/document.h"
#include "layout/document/sky_dome.h"
#include "layout/document/view_camera.h"
#include "layout/objects/base/layout_resources.h"
#include "platform/gpu/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render/vertex_format.h"
#include "viewer/view_sky.h"

// [SECTION] Graphics

namespace {

// Ties AddConstantBuffer in MakeShader to the UpdateConstants calls in Draw: both must name the
// same id. The 192 bytes are three 4 x 4 float matrices of 64 bytes each, packed by Draw in the
// order world, view, projection.
constexpr int kViewConstants = 100;
constexpr int kViewConstantBytes = 192;
// The pixel stage's buffer: four floats, of which Draw fills only the last with a strength and
// leaves the others zero.
constexpr int kFactorConstants = 200;
constexpr int kFactorConstantBytes = 16;
constexpr int kSkyFormat[3] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};
// Three floats of position, three of normal and two of texture coordinates: 12 + 12 + 8 bytes. It
// has to change together with kSkyFormat.
constexpr std::uint32_t kSkyStride = 32;
// The sky's own projection when the camera gives none; the dome (radius
// 500) always lies inside the far plane.
constexpr float kSkyNear = 0.1f;
// Used as a lower limit: a camera with a far plane of 400 gets 1000 here, one with 5000 keeps its
// own.
constexpr float kSkyFar = 1000.0f;
constexpr int kSkyDepthState = 4;

// Gives null on any failure, and Draw then leaves out the part that needs the shader. The id also
// picks the word in the log line: 1 is the dome, anything else the cloud.
std::unique_ptr<CXShader> MakeShader(CXDevice& device, int id, const char16_t* vertex, const char16_t* pixel)
{
    auto shader = std::make_unique<CXShader>();
    shader->Init(&device, id);
    // A good result code alone is not enough: both stages must really be there before the input
    // layout and the buffers are added.
    if (shader->CompileNamed(vertex, pixel) != S_OK || !shader->HasVertexShader() || !shader->HasPixelShader()) {
        BootLog().Print("sky: shader %s not made: %s", id == 1 ? "dome" : "cloud", shader->GetCompileLog().c_str());
        return nullptr;
    }
    if (shader->CreateInputLayout(kSkyFormat, 3) != S_OK ||
        shader->AddConstantBuffer(kViewConstants, kConstantStageVertex, kViewConstantBytes) != S_OK ||
        shader->AddConstantBuffer(kFactorConstants, kConstantStagePixel, kFactorConstantBytes) != S_OK)
        return nullptr;
    return shader;
}

// Builds a mesh from a packed entry of the program's resource package. Without an application, a
// package or any bytes it logs the name and gives null, so Draw skips that model.
std::unique_ptr<CXPrimitive> MakeModel(CXDevice& device, const char16_t* name)
{
    CAResource* package = CAppBase::Get() ? CAppBase::Get()->GetResource() : nullptr;
    std::uint64_t size = 0;
    const std::uint8_t* bytes = package ? package->GetData(name, &size) : nullptr;
    if (!bytes || size == 0) {
        BootLog().PrintW(u"sky: model %s missing", name);
        return nullptr;
    }
    auto model = std::make_unique<CXPrimitive>();
    model->SetVertexFormat(kSkyFormat, 3);
    model->SetTopology(kTopologyTriangleList);
    if (model->LoadPackedMesh(&device, bytes, static_cast<std::size_t>(size), kSkyStride) != S_OK)
        return nullptr;
    return model;
}

} // namespace

// Everything the sky holds on one device. The device is not owned, and its pointer tells Draw
// whether the set still fits. Each of the other pointers can be null by itself after a failed
// load, so test one before using it.
struct SkyGraphics {
    CXDevice* device = nullptr;
    std::unique_ptr<CXShader> dome, cloud;
    std::unique_ptr<CXTextureSampler> sampler;
    std::unique_ptr<CXPrimitive> domeModel, cloudModel;
    // Sky 0, sky 1, cloud 0, cloud 1; made from their sources at a draw.
    std::unique_ptr<CXTexture> images[4];
    // Set before a load is tried, so a picture that fails is not loaded again every frame.
    // DropTexture clears it to ask for another try.
    bool imageTried[4] = {};

    // Reports no failure: what could not be made stays null, and the rest is still used.
    void Create(CXDevice& on)
    {
        device = &on;
        dome = MakeShader(on, 1, u"SKYDOME_VSH", u"SKYDOME_PSH");
        cloud = MakeShader(on, 2, u"SKYCLOUD_VSH", u"SKYCLOUD_PSH");
        platform::GpuSamplerDesc desc;
        desc.filter = platform::GpuFilter::MinMagMipLinear;
        // Clamping keeps linear filtering at a picture's border from mixing in texels of the
        // opposite border.
        desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
        sampler = std::make_unique<CXTextureSampler>();
        if (sampler->Create(&on, 3, desc) != S_OK)
            sampler.reset();
        domeModel = MakeModel(on, u"SKYMODEL_DOME");
        cloudModel = MakeModel(on, u"SKYMODEL_CLOUD");
    }
};

// Constructor and destructor are defined here because deleting m_gpu needs the complete
// SkyGraphics type.
CViewSky::CViewSky() = default;

CViewSky::~CViewSky()
{
    ReleaseGraphics();
}

// Only the device objects go. The choices in m_images stay, so the next Draw builds the graphics
// again with the same pictures.
void CViewSky::ReleaseGraphics()
{
    m_gpu.reset();
}

// [SECTION] Images

namespace {

// Id 0 means no picture. The flag chooses between the layout's own resources and the system ones,
// so the same number can name two different pictures.
const COptionResource* FindImage(CKZRDocument* document, bool layout, std::int32_t id)
{
    if (!document || id == 0)
        return nullptr;
    COptionResourceList& list = layout ? document->LayoutResources() : document->SystemResources();
    return list.FindById(id);
}

// The program's own sky and cloud pictures stand behind the system default
// ids: a layout written without them (by an older writer) still has a sky.
const char16_t* DefaultImageEntry(std::int32_t id)
{
    // Both layers' ids lead to one picture, so layer 0 and layer 1 look alike when both fall back
    // to it.
    if (id == kSkyFileId || id == kSkyFileId + 1)
        return u"SKYTEX_SKY";
    if (id == kCloudFileId || id == kCloudFileId + 1)
        return u"SKYTEX_CLOUD";
    return nullptr;
}

// Null covers each way of having nothing: an id that is no default, no package, a missing entry or
// an empty one. Callers need to test only the pointer.
const std::uint8_t* DefaultImageBytes(std::int32_t id, std::uint64_t& size)
{
    size = 0;
    const char16_t* entry = DefaultImageEntry(id);
    CAResource* package = CAppBase::Get() ? CAppBase::Get()->GetResource() : nullptr;
    const std::uint8_t* bytes = entry && package ? package->GetData(entry, &size) : nullptr;
    return bytes && size > 0 ? bytes : nullptr;
}

std::unique_ptr<CXTexture> MakeDefaultTexture(CXDevice& device, std::int32_t sourceId, int id)
{
    std::uint64_t size = 0;
    const std::uint8_t* bytes = DefaultImageBytes(sourceId, size);
    auto texture = std::make_unique<CXTexture>();
    if (!bytes || texture->LoadEncoded(&device, id, bytes, static_cast<std::size_t>(size), false) != S_OK)
        return nullptr;
    return texture;
}

// A texture resource goes through a decoded picture; any other kind is handed over as encoded file
// bytes. Null when the data is empty or either way fails.
std::unique_ptr<CXTexture> MakeTexture(CXDevice& device, const COptionResource& item, int id)
{
    auto texture = std::make_unique<CXTexture>();
    if (item.kind == kResourceTexture) {
        CGPicture picture;
        if (!item.CopyToPicture(picture) || texture->Create(&device, id, picture) != S_OK)
            return nullptr;
        return texture;
    }
    if (item.data.empty() || texture->LoadEncoded(&device, id, item.data.data(), item.data.size(), false) != S_OK)
        return nullptr;
    return texture;
}

} // namespace

// Makes the next Draw load the slot from its current source. Before the first Draw there are no
// graphics and so nothing to drop.
void CViewSky::DropTexture(int which)
{
    if (!m_gpu)
        return;
    m_gpu->images[which].reset();
    m_gpu->imageTried[which] = false;
}

// The pointer must be a COptionResource, as the cast cannot check it. Only its id is kept and Draw
// looks it up again, so the resource need not stay at this address. Null changes nothing: the
// former picture stays.
bool CViewSky::LoadImage(int which, const void* resource)
{
    const auto* item = static_cast<const COptionResource*>(resource);
    if (!item)
        return false;
    m_images[which] = ImageSource{true, item->id};
    DropTexture(which);
    return true;
}

// Sky index 0 or 1 is also the slot in m_images; clouds use slots 2 and 3. An unknown id arrives
// in LoadImage as null and gives false.
bool CViewSky::LoadSkyImage(int index, std::int32_t id)
{
    if ((index != 0 && index != 1) || id == 0)
        return false;
    return LoadImage(index, FindImage(m_document, true, id));
}

// The name is resolved once, here. From then on the slot follows the id of the resource found.
bool CViewSky::LoadSkyImage(int index, const std::u16string& name)
{
    if ((index != 0 && index != 1) || name.empty() || !m_document)
        return false;
    return LoadImage(index, m_document->LayoutResources().FindByName(name));
}

// The index is shifted by 2, so cloud 1 lands in slot 3.
bool CViewSky::LoadCloudImage(int index, std::int32_t id)
{
    if ((index != 0 && index != 1) || id == 0)
        return false;
    return LoadImage(2 + index, FindImage(m_document, true, id));
}

bool CViewSky::LoadCloudImage(int index, const std::u16string& name)
{
    if ((index != 0 && index != 1) || name.empty() || !m_document)
        return false;
    return LoadImage(2 + index, m_document->LayoutResources().FindByName(name));
}

// Prefers the system list's picture under ownId, then the default id, from either the system list
// or the program's package. The source is marked as not of the layout, which is what lets Draw
// fall back to the package. When neither exists the slot is left as it was.
bool CViewSky::ResetImage(int which, std::int32_t ownId, std::int32_t defaultId)
{
    ImageSource source;
    if (FindImage(m_document, false, ownId))
        source = ImageSource{false, ownId};
    else if (std::uint64_t size = 0; FindImage(m_document, false, defaultId) || DefaultImageBytes(defaultId, size))
        source = ImageSource{false, defaultId};
    else
        return false;
    m_images[which] = source;
    DropTexture(which);
    return true;
}

bool CViewSky::ResetSkyImage(int index)
{
    if (index != 0 && index != 1)
        return false;
    // Both ids step with the index: index 1 asks for kSkyRawPictureId + 1, then kSkyFileId + 1,
    // and fills slot 1.
    return ResetImage(index, kSkyRawPictureId + index, kSkyFileId + index);
}

bool CViewSky::ResetCloudImage(int index)
{
    if (index != 0 && index != 1)
        return false;
    return ResetImage(2 + index, kCloudRawPictureId + index, kCloudFileId + index);
}

// [SECTION] Drawing

void CViewSky::Draw(CXDevice& device, const CViewCamera& camera, int width, int height, CXDeferredRenderer* deferred,
                    int slot)
{
    // Both results describe this call alone, so they are cleared before any part can be skipped.
    m_drewDome = false;
    m_drawnClouds = 0;
    // The objects belong to one device. With another one the whole set is made anew, and the fresh
    // imageTried flags bring the pictures back too.
    if (!m_gpu || m_gpu->device != &device) {
        m_gpu = std::make_unique<SkyGraphics>();
        m_gpu->Create(device);
    }
    SkyGraphics& gpu = *m_gpu;
    for (int i = 0; i < 4; ++i) {
        if (gpu.imageTried[i])
            continue;
        gpu.imageTried[i] = true;
        if (const COptionResource* item = FindImage(m_document, m_images[i].layout, m_images[i].id))
            gpu.images[i] = MakeTexture(device, *item, 7200 + i);
        else if (!m_images[i].layout)
            gpu.images[i] = MakeDefaultTexture(device, m_images[i].id, 7200 + i);
    }

    device.SetBlendState(0);
    device.SetDepthState(kSkyDepthState);
    // Seen from inside: both faces.
    platform::GpuRasterDesc twoSided;
    twoSided.cull = platform::GpuCull::None;
    device.GetGpu()->SetRasterState(&twoSided);
    // The sky turns with the view but never moves with the eye.
    const Vec3f eye{0.0f, 0.0f, 0.0f};
    // Subtracted in double before narrowing, so a camera far from the origin keeps its exact
    // direction. An eye at x 1000 and a target at x 1010 give a look of x 10 from an eye at zero.
    const Vec3f look{float(camera.m_target[0] - camera.m_eye[0]), float(camera.m_target[1] - camera.m_eye[1]),
                     float(camera.m_target[2] - camera.m_eye[2])};
    const float fov = (camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 90.0f) * float(kDegreesToRadians);
    // A window without width or height would divide by zero or give a flat picture, so 16:9 is
    // taken instead.
    const float aspect = width != 0 && height != 0 ? float(width) / float(height) : 16.0f / 9.0f;
    // Takes the smaller near plane: a camera's 5 becomes 0.1, while 0.05 is kept. Zero or less
    // counts as not given.
    const float nearZ = camera.m_near > 0.0f ? std::min(camera.m_near, kSkyNear) : kSkyNear;
    const float farZ = std::max(camera.m_far, kSkyFar);
    const Matrix4f world = MatrixIdentityf();
    const Matrix4f view = MatrixLookAtRHf(eye, look, {0.0f, 1.0f, 0.0f});
    const Matrix4f projection = MatrixPerspectiveFovRHf(fov, aspect, nearZ, farZ);
    // Must match the layout of the 192-byte buffer: 48 floats, with a matrix starting at 0, 16 and
    // 32.
    float constants[48];
    std::memcpy(constants, world.m, 64);
    std::memcpy(constants + 16, view.m, 64);
    std::memcpy(constants + 32, projection.m, 64);
    if (gpu.dome)
        gpu.dome->UpdateConstants(kViewConstants, constants);
    if (gpu.cloud)
        gpu.cloud->UpdateConstants(kViewConstants, constants);
    // Two slots, because the dome reads both sky pictures in one draw; a cloud layer uses slot 0
    // only.
    if (gpu.sampler) {
        gpu.sampler->Set(0);
        gpu.sampler->Set(1);
    }
    // Sends the sky into the single target named by slot. ResetTargets at the end is the other
    // half of this pair.
    if (deferred)
        deferred->SetTargets(&slot, 1);

    // The dome comes first, with blending off, so that the clouds can be blended over it.
    if (gpu.dome && gpu.domeModel) {
        const float factor[4] = {0.0f, 0.0f, 0.0f, m_factors[kSkyFactor]};
        gpu.dome->UpdateConstants(kFactorConstants, factor);
        gpu.dome->Apply();
        for (int i = 0; i < 2; ++i)
            if (gpu.images[i])
                gpu.images[i]->Set(i);
        gpu.domeModel->Bind();
        gpu.domeModel->Draw();
        m_drewDome = true;
    }
    if (gpu.cloud && gpu.cloudModel) {
        // Each cloud layer is a draw of its own, since blend state and strength differ. Layer 1
        // comes after layer 0 and so lies over it.
        for (int layer = 0; layer < 2; ++layer) {
            if (!m_cloudShown[layer] || !gpu.images[2 + layer])
                continue;
            // The clamp keeps a blend number out of range from reading past the table's three
            // entries.
            device.SetBlendState(kCloudBlendStates[std::clamp(m_cloudBlend[layer], 0, 2)]);
            // The common cloud strength scales the layer's own: 0.8 and 0.5 give 0.4.
            const float factor[4] = {0.0f, 0.0f, 0.0f, m_factors[kCloudFactor] * m_factors[kCloudLayer0 + layer]};
            gpu.cloud->UpdateConstants(kFactorConstants, factor);
            gpu.cloud->Apply();
            gpu.images[2 + layer]->Set(0);
            gpu.cloudModel->Bind();
            gpu.cloudModel->Draw();
            ++m_drawnClouds;
        }
    }
    // Blending and culling go back to their defaults, so later drawing does not inherit the last
    // cloud's blend or the two-sided faces.
    device.SetBlendState(0);
    device.GetGpu()->SetRasterState(nullptr);
    if (deferred)
        deferred->ResetTargets();
}

// [SECTION] Sun panel

void CViewSky::DrawSunPanel()
{
    ImGui::Text("sun %.3f %.3f %.3f", m_sunDirection.x, m_sunDirection.y, m_sunDirection.z);
    // SliderAngle shows degrees but edits radians, so it works on converted copies.
    float longitude = m_longitude * float(kDegreesToRadians), latitude = m_latitude * float(kDegreesToRadians);
    // Only the slider moved takes its value back: the other keeps its
    // degrees exactly.
    if (ImGui::SliderAngle("longitude###skylon", &longitude, -180.0f, 180.0f, "%.0f deg")) {
        // A value typed into the slider can lie outside its range, and the way through radians can
        // round slightly past 180; the clamp catches both.
        m_longitude = std::clamp(float(longitude / kDegreesToRadians), -180.0f, 180.0f);
        UpdateSun();
    }
    if (ImGui::SliderAngle("latitude###skylat", &latitude, 0.0f, 90.0f, "%.0f deg")) {
        m_latitude = std::clamp(float(latitude / kDegreesToRadians), 0.0f, 180.0f);
        UpdateSun();
    }
}
