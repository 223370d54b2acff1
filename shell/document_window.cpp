#include "shell/document_window.h"
#include "shell/imgui_texture.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/elapsed_clock.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/parts/parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/windows/clipboard.h"
#include "platform/windows/window.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/line2d.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "shell/document_popups.h"
#include "shell/imgui_widgets.h"
#include "shell/land_render.h"
#include "shell/viewer_service.h"

namespace {

// Lines one editor frame can hold; objects past it are left out of the
// frame (the zoomed-out view of a very large layout).
constexpr int kPlanLineCapacity = 1 << 19;
constexpr int kOverlayLineCapacity = 256;
constexpr float kLandColour[4] = {0.33f, 0.42f, 0.27f, 1.0f};
const Line2DColour kObjectColour{0.85f, 0.85f, 0.85f, 1.0f};
const Line2DColour kLayoutEdgeColour{0.3f, 0.45f, 0.6f, 1.0f};

// The back buffer keeps its top row first (the render layer's upper-left
// clip origin) and is turned over when presented. ImGui's GL back end sees
// that origin and turns its own projection over too, as it must for a
// window's framebuffer, which would leave the overlay upside down against
// its input. Mirroring the lists' vertices and clip rectangles about the
// display's middle puts each widget back where its hit test is.
void FlipDrawListsVertically(ImDrawData* data)
{
    if (!data)
        return;
    const float mirror = 2.0f * data->DisplayPos.y + data->DisplaySize.y;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        ImDrawList* list = data->CmdLists[i];
        for (ImDrawVert& vertex : list->VtxBuffer)
            vertex.pos.y = mirror - vertex.pos.y;
        for (ImDrawCmd& command : list->CmdBuffer) {
            const float top = mirror - command.ClipRect.w;
            const float bottom = mirror - command.ClipRect.y;
            command.ClipRect.y = top;
            command.ClipRect.w = bottom;
        }
    }
}

} // namespace

// [SECTION] Construction

CKZRWindowDoc::CKZRWindowDoc() = default;

CKZRWindowDoc::~CKZRWindowDoc()
{
    Destroy();
}

HRESULT CKZRWindowDoc::Create(platform::HWND parent, int width, int height)
{
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    m_parent = parent;
    m_placeRect = platform::RECT{0, 0, m_width, m_height};
    m_surface = platform::CreateGpuChildWindow(parent, m_width, m_height);
    if (!m_surface) {
        BootLog().PrintW(u"document window: no GL 4.5 window");
        return E_FAIL;
    }
    m_surface->SetInputHandler([this](const platform::GpuInputEvent& e) { OnInput(e); });
    BootLog().PrintW(u"create");
    m_dpi = m_surface->Dpi();
    if (CreateGpu() != S_OK) {
        ReleaseGpu();
        m_surface.reset();
        return E_FAIL;
    }
    m_noView.bars.Init(16);
    OnResize(m_surface->Width(), m_surface->Height());
    m_lastFrameTime = GetElapsedSeconds();
    m_ready = true;
    return S_OK;
}

// The device, the editor's shaders and batches, ImGui and its GL back end on
// the surface's current context.
HRESULT CKZRWindowDoc::CreateGpu()
{
    m_device = std::make_unique<CXDevice>();
    if (m_device->Create(m_surface.get(), false) != S_OK) {
        BootLog().PrintW(u"%s", m_device->GetErrorText().c_str());
        m_device.reset();
        return E_FAIL;
    }
    m_device->CreateDepthAndStates();
    SetCurrentDevice(m_device.get());
    BootLog().PrintW(u"render device ready");

    m_lineShader = std::make_unique<CXLine2DShader>();
    std::string vs, ps;
    const bool haveVs = FindShaderSource(u"LINEFIT_VSH", vs);
    const bool havePs = FindShaderSource(u"LINE_PSH", ps);
    if (!haveVs || !havePs)
        BootLog().PrintW(u"load err : shader line %ld %ld", long(vs.size()), long(ps.size()));
    if (m_lineShader->Init(m_device.get(), vs.data(), vs.size(), ps.data(), ps.size()) != S_OK)
        BootLog().PrintW(u"shader line: compile failed");
    m_lineShader->SetDpiScaling(false);
    BootLog().PrintW(u"shader line");
    m_spriteShader = std::make_unique<CXSprite2DShader>();
    vs.clear(), ps.clear();
    const bool haveSpriteVs = FindShaderSource(u"SPRITE_VSH", vs);
    const bool haveSpritePs = FindShaderSource(u"SPRITE_PSH", ps);
    if (!haveSpriteVs || !haveSpritePs)
        BootLog().PrintW(u"load err : shader sprite %ld %ld", long(vs.size()), long(ps.size()));
    if (m_spriteShader->Init(m_device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()) != S_OK)
        BootLog().PrintW(u"shader sprite: compile failed");
    BootLog().PrintW(u"shader sprite");
    SkinScrollBars(m_noView);
    for (const auto& t : m_views)
        SkinScrollBars(*t);
    m_deferred = std::make_unique<CXDeferredRenderer>();
    if (m_deferred->Init(m_device.get()) != S_OK || m_deferred->Fx().InitPasses(&std::rand) != S_OK) {
        BootLog().PrintW(u"deferred renderer: not made, the viewer shows the land only");
        m_deferred.reset();
    } else {
        BootLog().PrintW(u"deferred renderer");
    }
    if (CViewerService* viewer = GetViewerService())
        viewer->AttachWindow(*this, m_device.get());
    m_lines = std::make_unique<CXLine2D>();
    m_overlay = std::make_unique<CXLine2D>();
    if (m_lines->Create(m_device.get(), kPlanLineCapacity) != S_OK ||
        m_overlay->Create(m_device.get(), kOverlayLineCapacity) != S_OK)
        BootLog().PrintW(u"document window: line batches not made");

    m_imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    MapImGuiKeysToVirtualKeys(io);
    // ImGui's copy and paste go to the desktop's clipboard.
    io.GetClipboardTextFn = [](void*) -> const char* {
        static std::string text;
        text = platform::GetClipboardTextUtf8();
        return text.c_str();
    };
    io.SetClipboardTextFn = [](void*, const char* text) { platform::SetClipboardTextUtf8(text ? text : ""); };
    m_imguiBackEnd = ImGui_ImplOpenGL3_Init("#version 450 core");
    BootLog().PrintW(m_imguiBackEnd ? u"init imgui" : u"init imgui: OpenGL back end failed");
    ApplyGuiScale();
    return S_OK;
}

// ImGui's fonts and style at the window's DPI (fonts at 96 dpi × scale).
void CKZRWindowDoc::ApplyGuiScale()
{
    if (!m_imgui)
        return;
    ImGui::SetCurrentContext(m_imgui);
    const float scale = m_dpi > 0.0f ? m_dpi / 96.0f : 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    const bool hadTexture = io.Fonts->TexID != ImTextureID{};
    io.Fonts->Clear();
    // The panels' texts are Japanese: the program's CJK fonts through
    // FreeType. ImGui's own font (Latin only) stays as the last resort.
    if (!LoadGuiFonts(false, m_dpi > 0.0f ? m_dpi : 96.0f)) {
        BootLog().PrintW(u"document window: GUI fonts not found, Japanese texts show as '?'");
        io.Fonts->Clear();
        ImFontConfig config;
        config.SizePixels = std::round(13.0f * scale);
        io.Fonts->AddFontDefault(&config);
        io.FontDefault = nullptr;
    }
    ImGui::GetStyle() = ImGuiStyle();
    ImGui::StyleColorsDark();
    ImGui::GetStyle().ScaleAllSizes(scale);
    // A back end that made its font texture already makes it again; else its
    // first frame makes it.
    if (m_imguiBackEnd && hadTexture) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

void CKZRWindowDoc::ReleaseGpu()
{
    if (m_surface)
        m_surface->MakeCurrent();
    // The panels' pictures live on this device.
    DeleteAllImGuiTextures();
    if (m_imgui) {
        ImGui::SetCurrentContext(m_imgui);
        if (m_imguiBackEnd)
            ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(m_imgui);
        m_imgui = nullptr;
        m_imguiBackEnd = false;
    }
    if (m_lines)
        m_lines->Release();
    if (m_overlay)
        m_overlay->Release();
    m_lines.reset();
    m_overlay.reset();
    if (m_lineShader)
        m_lineShader->Release();
    m_lineShader.reset();
    if (CViewerService* viewer = GetViewerService(); viewer && m_device)
        viewer->DetachWindow();
    m_deferred.reset();
    m_noView.bars.ReleaseSprite();
    for (const auto& t : m_views)
        t->bars.ReleaseSprite();
    if (m_spriteShader)
        m_spriteShader->Release();
    m_spriteShader.reset();
    if (m_device && ::GetDevice() == m_device.get())
        SetCurrentDevice(nullptr);
    // The land's blocks and textures live on this device.
    if (LandRenderService* land = GetLandRenderService(); land && m_device && land->GetDevice() == m_device.get())
        land->SetDevice(nullptr);
    m_device.reset();
}

void CKZRWindowDoc::Destroy()
{
    // A run ends (the layout as it was) before its document's view goes.
    SetViewerMode(false);
    CloseAllViews();
    m_partDrag = nullptr;
    ReleaseGpu();
    m_surface.reset();
    m_ready = false;
}

void CKZRWindowDoc::LoseContextForTesting()
{
    if (m_surface)
        m_surface->LoseContextForTesting();
}

bool CKZRWindowDoc::RecoverDevice()
{
    BootLog().PrintW(u"document window: GL context lost, making the device again");
    m_ready = false;
    // The old context's objects went with it; what is released here only
    // forgets them.
    ReleaseGpu();
    if (!m_surface || !m_surface->RecreateContext() || CreateGpu() != S_OK) {
        BootLog().PrintW(u"document window: no new GL context, frames stop");
        ReleaseGpu();
        return false;
    }
    m_device->Resize(m_width, m_height);
    ++m_recoveries;
    m_ready = true;
    return true;
}

void CKZRWindowDoc::OnDpiChanged(float dpi)
{
    if (!(dpi > 0.0f) || dpi == m_dpi)
        return;
    BootLog().PrintW(u"document window: dpi %d", int(dpi));
    m_dpi = dpi;
    ApplyGuiScale();
    // The client size in pixels changes with the DPI; the view keeps its
    // centre.
    if (m_surface)
        OnResize(m_surface->Width(), m_surface->Height());
}

void CKZRWindowDoc::Place(const platform::RECT& rect)
{
    const int w = std::max<int>(1, rect.right - rect.left);
    const int h = std::max<int>(1, rect.bottom - rect.top);
    m_placeRect = platform::RECT{rect.left, rect.top, rect.left + w, rect.top + h};
    if (m_surface)
        m_surface->SetGeometry(rect.left, rect.top, w, h);
    OnResize(m_surface ? m_surface->Width() : w, m_surface ? m_surface->Height() : h);
}

void CKZRWindowDoc::FitToMainWindow()
{
    platform::RECT outer{};
    if (!m_parent || !platform::GetWindowRect(m_parent, &outer))
        return;
    Place(platform::RECT{0, 0, outer.right - outer.left, outer.bottom - outer.top});
}

void CKZRWindowDoc::OnResize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return; // minimised
    // Every view keeps its centre.
    auto keepCentre = [&](ViewTab& tab) {
        tab.originX += (m_width - width) / tab.zoom / 2.0;
        tab.originZ += (m_height - height) / tab.zoom / 2.0;
    };
    keepCentre(m_noView);
    for (const auto& t : m_views)
        keepCentre(*t);
    m_width = width;
    m_height = height;
    if (m_device) {
        m_surface->MakeCurrent();
        m_device->Resize(m_width, m_height);
    }
    // The viewer's targets are made again at the new size by its next frame.
    if (m_viewerMode && m_deferred)
        m_deferred->ReleaseTargets();
    UpdateScrollBars();
}

// [SECTION] Views

HRESULT CKZRWindowDoc::CreateView(int& viewId, CKZRDocument* document, double zoom)
{
    viewId = 0;
    if (!document)
        return E_FAIL;
    auto tab = std::make_unique<ViewTab>();
    tab->id = m_nextViewId++;
    tab->document = document;
    tab->bars.Init(16);
    if (m_device)
        SkinScrollBars(*tab);
    if (DocumentViewFactory make = GetDocumentViewFactory())
        tab->view = make(*this);
    double x = 0, z = 0, saved = zoom;
    document->GetSavedView(x, z, saved);
    // A saved zoom of 0 (or a damaged one) falls back to the given one, and
    // that to 1.
    if (!(saved > 0.0) || !std::isfinite(saved))
        saved = zoom > 0.0 && std::isfinite(zoom) ? zoom : 1.0;
    tab->originX = std::isfinite(x) ? x : 0.0;
    tab->originZ = std::isfinite(z) ? z : 0.0;
    tab->zoom = saved;
    viewId = tab->id;
    ViewTab* made = tab.get();
    m_views.insert(m_views.begin(), std::move(tab));
    // The view sets its bars while it is current; the current view stays.
    ViewTab* was = m_current;
    m_current = made;
    if (made->view)
        made->view->AttachDocument(document);
    UpdateScrollBars();
    m_current = was;
    return S_OK;
}

bool CKZRWindowDoc::FindView(int viewId) const
{
    return std::any_of(m_views.begin(), m_views.end(), [&](const auto& t) { return t->id == viewId; });
}

void CKZRWindowDoc::MakeCurrent(ViewTab* tab)
{
    if (tab == m_current)
        return;
    CDocumentViewBase* before = m_current ? m_current->view.get() : nullptr;
    if (before && m_partDrag == before)
        before->CancelPartDrag();
    m_current = tab;
    // The palette's drag goes to the current view (a target set from outside
    // stays).
    if (!m_partDrag || m_partDrag == before)
        m_partDrag = tab ? tab->view.get() : nullptr;
    if (tab) {
        // The window may have changed size while the view was hidden.
        const double cx = tab->originX, cz = tab->originZ;
        SetView(cx, cz, tab->zoom);
    }
}

void CKZRWindowDoc::SelectView(int viewId)
{
    ViewTab* found = nullptr;
    for (const auto& t : m_views)
        if (t->id == viewId)
            found = t.get();
    MakeCurrent(found);
}

void CKZRWindowDoc::CloseView(int viewId)
{
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        if ((*it)->id != viewId)
            continue;
        ViewTab* tab = it->get();
        // A press belongs to the view that took it: the next view does not
        // inherit the held button (the closing view ends its stroke).
        if (tab == m_current) {
            m_leftDown = m_rightDown = m_middleDown = false;
            m_leftPressLatch = false;
            m_leftReleaseLatch = false;
            m_mouseLost = true;
            MakeCurrent(nullptr);
        }
        if (m_partDrag == tab->view.get())
            m_partDrag = nullptr;
        // The view lets go of the document before the document goes.
        if (tab->view)
            tab->view->AttachDocument(nullptr);
        m_views.erase(it);
        return;
    }
}

void CKZRWindowDoc::CloseAllViews()
{
    // The run ends first, with the layout restored while its document is
    // still there: closing the program drops the documents right after
    // their views, and a run released later would walk freed trains.
    SetViewerMode(false);
    while (!m_views.empty())
        CloseView(m_views.front()->id);
}

void CKZRWindowDoc::CloseViewsOfDocument(int documentId)
{
    // Closing the running layout ends its run first.
    if (m_viewerMode && V().document && V().document->GetDocumentNumber() == documentId)
        SetViewerMode(false);
    std::vector<int> ids;
    for (const auto& t : m_views)
        if (t->document && t->document->GetDocumentNumber() == documentId)
            ids.push_back(t->id);
    for (int id : ids)
        CloseView(id);
}

int CKZRWindowDoc::CountViewsOfDocument(int documentId) const
{
    return int(std::count_if(m_views.begin(), m_views.end(), [&](const auto& t) {
        return t->document && t->document->GetDocumentNumber() == documentId;
    }));
}

int CKZRWindowDoc::GetCurrentViewId() const
{
    return m_current ? m_current->id : 0;
}

std::vector<int> CKZRWindowDoc::GetViewIds() const
{
    std::vector<int> ids;
    for (const auto& t : m_views)
        ids.push_back(t->id);
    return ids;
}

CKZRDocument* CKZRWindowDoc::GetViewDocument(int viewId) const
{
    for (const auto& t : m_views)
        if (t->id == viewId)
            return t->document;
    return nullptr;
}

bool CKZRWindowDoc::GetViewState(int viewId, double& originX, double& originZ, double& zoom) const
{
    for (const auto& t : m_views)
        if (t->id == viewId) {
            originX = t->originX;
            originZ = t->originZ;
            zoom = t->zoom;
            return true;
        }
    return false;
}

void CKZRWindowDoc::SetDocument(CKZRDocument* document)
{
    if (document == V().document && (m_current || !document))
        return;
    if (!document) {
        MakeCurrent(nullptr);
        return;
    }
    for (const auto& t : m_views)
        if (t->document == document) {
            MakeCurrent(t.get());
            return;
        }
    int id = 0;
    if (CreateView(id, document, 1.0) == S_OK)
        SelectView(id);
}

void CKZRWindowDoc::SetView(double originX, double originZ, double zoom)
{
    if (zoom > 0.0 && std::isfinite(zoom))
        V().zoom = zoom;
    V().originX = originX;
    V().originZ = originZ;
    UpdateScrollBars();
}

void CKZRWindowDoc::CenterOn(double x, double z)
{
    SetView(x - m_width / V().zoom / 2.0, z - m_height / V().zoom / 2.0, V().zoom);
}

double CKZRWindowDoc::GetCentreX() const
{
    return V().originX + m_width / V().zoom / 2.0;
}

double CKZRWindowDoc::GetCentreZ() const
{
    return V().originZ + m_height / V().zoom / 2.0;
}

double CKZRWindowDoc::ScrollMargin()
{
    const CAppBase* app = CAppBase::Get();
    return app ? double(std::clamp(app->Settings().scrollParam, 0, 2000)) : 500.0;
}

void CKZRWindowDoc::UpdateScrollBars()
{
    const double w = V().document ? double(V().document->GetWidth()) : 0.0;
    const double d = V().document ? double(V().document->GetDepth()) : 0.0;
    const double m = ScrollMargin();
    V().bars.SetHorzRange(-m, w + m, m_width / V().zoom);
    V().bars.SetVertRange(-m, d + m, m_height / V().zoom);
    // The bars hold the origin inside their range; a view placed outside it
    // keeps its place until the bars move it.
    const double x = V().originX, z = V().originZ;
    V().bars.SetHorzPos(x);
    V().bars.SetVertPos(z);
    V().bars.Layout(m_width, m_height);
}

void CKZRWindowDoc::OnInput(const platform::GpuInputEvent& e)
{
    using platform::GpuInputEvent;
    switch (e.kind) {
    case GpuInputEvent::kResize:
        OnResize(e.x, e.y);
        return;
    case GpuInputEvent::kKeyDown:
    case GpuInputEvent::kKeyUp:
        m_keys.PushKey(e.key, e.kind == GpuInputEvent::kKeyDown, e.ctrl, e.shift, e.alt);
        m_keys.PushText(e.text, e.ctrl, e.shift, e.alt);
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        // The keyboard belongs to the main window, as it does while this
        // window has no focus: its key shortcuts work while the plan has it.
        if (e.kind == GpuInputEvent::kKeyDown && e.key > 0 && m_parent && platform::IsWindow(m_parent))
            platform::SendMessageW(m_parent, platform::WM_KEYDOWN, static_cast<platform::WPARAM>(e.key), 1);
        return;
    case GpuInputEvent::kMouseLost:
        LoseMouse();
        return;
    case GpuInputEvent::kWheel:
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        if (m_viewerMode) {
            // The running layout's camera reads the notches in its frame.
            m_pendingWheel += e.wheelSteps;
            m_pendingWheelHorizontal = e.horizontal;
            return;
        }
        if (V().view) {
            // The view takes the wheel in its frame (scroll, or zoom with Alt).
            m_pendingWheel += e.wheelSteps;
            m_pendingWheelHorizontal = e.horizontal;
            return;
        }
        if (V().bars.Wheel(e.wheelSteps, e.horizontal)) {
            V().originX = V().bars.GetHorzPos();
            V().originZ = V().bars.GetVertPos();
            V().bars.Layout(m_width, m_height);
        }
        return;
    default:
        m_mouseX = e.x;
        m_mouseY = e.y;
        if (e.kind == GpuInputEvent::kButtonDown || !(e.leftDown || e.rightDown || e.middleDown))
            m_mouseLost = false;
        if (!m_mouseLost) {
            if (e.button == 0 || e.kind == GpuInputEvent::kMove)
                m_leftDown = e.leftDown;
            if (e.kind == GpuInputEvent::kButtonUp && e.button == 0) {
                m_leftReleaseLatch = true;
                m_leftReleaseX = e.x;
                m_leftReleaseY = e.y;
            }
            if (e.kind == GpuInputEvent::kButtonDown && e.button == 0 && !m_leftPressLatch) {
                m_leftPressLatch = true;
                m_leftPressX = e.x;
                m_leftPressY = e.y;
            }
            m_rightDown = e.rightDown;
            m_middleDown = e.middleDown;
        }
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        break;
    }
    // The bars see every mouse change at once (the frame sees it again).
    if (!m_viewerMode && V().bars.OnMouse(m_mouseX, m_mouseY, GetElapsedSeconds(), m_leftDown)) {
        m_barsTookMouse = true;
        V().originX = V().bars.GetHorzPos();
        V().originZ = V().bars.GetVertPos();
        V().bars.Layout(m_width, m_height);
    }
}

void CKZRWindowDoc::LoseMouse()
{
    m_leftDown = m_rightDown = m_middleDown = false;
    m_leftPressLatch = false;
    m_leftReleaseLatch = false;
    m_mouseLost = true;
    if (V().view)
        V().view->OnMouseLost();
}

// [SECTION] Frames

void CKZRWindowDoc::SetViewerMode(bool on, bool testRun)
{
    if (on == m_viewerMode || (on && !V().document))
        return;
    CViewerService* viewer = GetViewerService();
    // A stroke the user was drawing ends before the run reads the land.
    if (on)
        LoseMouse();
    m_viewerMode = on;
    BootLog().PrintW(on ? u"viewer mode on" : u"viewer mode off");
    if (on) {
        if (viewer)
            viewer->Start(*V().document, testRun, GetCentreX(), GetCentreZ());
        return;
    }
    // Frames stop reaching the run before it is released.
    if (m_deferred)
        m_deferred->ReleaseTargets();
    if (viewer)
        viewer->Release();
}

bool CKZRWindowDoc::IsViewerBeingLeft() const
{
    const CViewerService* viewer = GetViewerService();
    return m_viewerMode && viewer && viewer->IsBeingLeft();
}

bool CKZRWindowDoc::ImGuiWantsKeyboard() const
{
    if (!m_imgui)
        return false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_imgui);
    const bool wants = ImGui::GetIO().WantCaptureKeyboard;
    ImGui::SetCurrentContext(previous);
    return wants;
}

void CKZRWindowDoc::PostCommandToMainWindow(int command)
{
    if (m_parent)
        platform::PostMessageW(m_parent, platform::WM_COMMAND, static_cast<platform::WPARAM>(command), 0);
}

void CKZRWindowDoc::BuildPlanLines()
{
    m_drawnObjects = 0;
    if (!m_lines)
        return;
    CXLine2D& lines = *m_lines;
    lines.Clear();
    if (!V().document)
        return;
    const double zoom = V().zoom;
    const double x0 = V().originX, z0 = V().originZ;
    const double x1 = x0 + m_width / zoom, z1 = z0 + m_height / zoom;
    auto toScreen = [&](double x, double z) { return Line2DPoint{float((x - x0) * zoom), float((z - z0) * zoom)}; };
    // The layout's edge.
    const double w = V().document->GetWidth(), d = V().document->GetDepth();
    lines.AddRect(toScreen(0, 0), toScreen(w, d), kLayoutEdgeColour, kLayoutEdgeColour);

    auto drawObject = [&](CKZRData* object) {
        if (!object || object->IsGroupObject())
            return;
        double bx0, bz0, bx1, bz1;
        object->GetGridBounds(bx0, bz0, bx1, bz1);
        const double px = object->position.x, pz = object->position.z;
        // Objects whose box misses the view are not drawn; an object without
        // a box is tested by its position.
        const double l = std::min(bx0, px), r = std::max(bx1, px);
        const double t = std::min(bz0, pz), b = std::max(bz1, pz);
        if (r < x0 || l > x1 || b < z0 || t > z1)
            return;
        if (lines.GetLineCount() + 64 > lines.GetCapacity())
            return;
        ++m_drawnObjects;
        const CLine2DMesh* outline = object->part ? object->part->outline.get() : nullptr;
        if (outline && outline->GetLineCount() > 0) {
            const double a = object->rotation * 3.14159265358979323846 / 180.0;
            const double c = std::cos(a), s = std::sin(a);
            const Line2DVertex* v = outline->GetVertices();
            const int count = std::min(outline->GetLineCount(), lines.GetCapacity() - lines.GetLineCount());
            for (int i = 0; i < count; ++i) {
                const Line2DVertex& p = v[2 * i];
                const Line2DVertex& q = v[2 * i + 1];
                const Line2DPoint sp = toScreen(px + p.x * c - p.y * s, pz + p.x * s + p.y * c);
                const Line2DPoint sq = toScreen(px + q.x * c - q.y * s, pz + q.x * s + q.y * c);
                lines.AddLine(sp, sq, kObjectColour, kObjectColour);
            }
            return;
        }
        // No outline: the object's plan box, or a cross at its position.
        if (bx1 > bx0 || bz1 > bz0)
            lines.AddRect(toScreen(bx0, bz0), toScreen(bx1, bz1), kObjectColour, kObjectColour);
        else
            lines.AddCross(toScreen(px, pz), 6.0f, kObjectColour);
    };

    // Grid culling: only the cells under the view (one cell of reach on
    // each side), then the objects filed outside the cells.
    CObjectGrid* grid = V().document->GetObjectGrid();
    if (grid && grid->GetColumns() > 0) {
        const int cs = kObjectGridCellSize;
        const int c0 = std::max(0, int(std::floor(x0 / cs)) - 1);
        const int r0 = std::max(0, int(std::floor(z0 / cs)) - 1);
        const int c1 = std::min(grid->GetColumns() - 1, int(std::floor(x1 / cs)) + 1);
        const int r1 = std::min(grid->GetRows() - 1, int(std::floor(z1 / cs)) + 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (const GridCell* cell = grid->GetCell(c, r))
                    for (const GridEntry& entry : cell->Entries())
                        drawObject(entry.object);
        for (const GridEntry& entry : grid->GetLargeList().Entries())
            drawObject(entry.object);
        for (const GridEntry& entry : grid->GetOutOfAreaList().Entries())
            drawObject(entry.object);
    } else if (CKZRDataList* list = V().document->GetObjectList()) {
        for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            drawObject(o);
    }
}

void CKZRWindowDoc::RenderEditor()
{
    const platform::RECT client{0, 0, m_width, m_height};
    m_device->SetDepthState(4);
    if (m_lineShader->SetViewSize(client) != S_OK)
        return;
    m_lineShader->ResetTransform();
    m_lineShader->UpdateConstants();
    if (V().view && V().document) {
        RenderView();
        return;
    }
    BuildPlanLines();
    m_lines->Commit();
    m_lines->Draw();
    m_overlay->Clear();
    if (!V().bars.HasSkin())
        V().bars.Draw(*m_overlay, m_width, m_height);
    m_overlay->Commit();
    m_overlay->Draw();
    DrawScrollBars();
}

void CKZRWindowDoc::DrawLandPlan(const PlanDrawContext& context)
{
    LandRenderService* service = GetLandRenderService();
    if (!service || !m_device)
        return;
    service->SetDevice(m_device.get());
    LandPlanView view;
    view.left = context.viewX;
    view.top = context.viewZ;
    view.width = context.viewWidth;
    view.depth = context.viewHeight;
    // The plan's zoom already counts view pixels per millimetre.
    view.zoom = context.zoom;
    view.dpi = 96.0;
    view.pixelWidth = m_width;
    view.pixelHeight = m_height;
    V().document->Land().DrawPlan(view);
    // The plan's lines follow with their own shader.
    m_lineShader->SetViewSize(platform::RECT{0, 0, m_width, m_height});
}

void CKZRWindowDoc::RenderView()
{
    // The view draws into the frame's plan batch (view pixels, transforms
    // applied on the CPU); the batch goes to the GPU in one upload.
    PlanDrawContext context;
    context.lines = &m_planBatch;
    context.dpi = m_dpi;
    m_planBatch.Clear();
    m_planBatch.ResetTransform();
    V().view->DrawUnderlay(context);
    V().view->DrawDocument(context);
    V().view->DrawCursorInfo(context);
    // The land goes under everything else of the plan.
    if (V().view->GetLandDisplay())
        DrawLandPlan(context);
    CXLine2D& lines = *m_lines;
    lines.Clear();
    const std::size_t count = std::min<std::size_t>(m_planBatch.GetLineCount(), std::size_t(lines.GetCapacity()));
    const Line2DVertex* v = m_planBatch.GetVertices();
    for (std::size_t i = 0; i < count; ++i) {
        const Line2DVertex& a = v[2 * i];
        const Line2DVertex& b = v[2 * i + 1];
        lines.AddLine({a.x, a.y}, {b.x, b.y}, Line2DColour{a.r, a.g, a.b, a.a}, Line2DColour{b.r, b.g, b.b, b.a});
    }
    m_drawnObjects = 0;
    lines.Commit();
    lines.Draw();
    m_overlay->Clear();
    V().view->DrawScreenOverlay(context);
    if (!V().bars.HasSkin())
        V().bars.Draw(*m_overlay, m_width, m_height);
    m_overlay->Commit();
    m_overlay->Draw();
    DrawScrollBars();
}

void CKZRWindowDoc::SkinScrollBars(ViewTab& tab)
{
    tab.bars.Init(u"SCRLBAR_JSON", CAppBase::Get()->GetResource(), 16);
    tab.bars.Layout(m_width, m_height);
}

void CKZRWindowDoc::DrawScrollBars()
{
    if (!V().bars.HasSkin() || !m_spriteShader)
        return;
    if (m_spriteShader->SetViewSize(float(m_width), float(m_height)) == S_OK)
        V().bars.Draw(m_width, m_height);
}

void CKZRWindowDoc::FeedImGuiInput()
{
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(float(m_mouseX), float(m_mouseY));
    io.MouseDown[0] = m_leftDown;
    io.MouseDown[1] = m_rightDown;
    io.MouseDown[2] = m_middleDown;
    m_keys.FeedFrame(io);
    // Once the keys are caught up, the modifiers are those of the latest
    // input, the mouse's included (Ctrl held while another window had the
    // keyboard still makes a Ctrl-click).
    if (m_keys.Pending() == 0) {
        io.KeyCtrl = m_ctrl;
        io.KeyShift = m_shift;
        io.KeyAlt = m_alt;
        io.KeysDown[0x10] = m_shift;
        io.KeysDown[0x11] = m_ctrl;
        io.KeysDown[0x12] = m_alt;
    }
    io.MouseWheel = float(m_pendingWheelHorizontal ? 0 : m_pendingWheel);
    io.MouseWheelH = float(m_pendingWheelHorizontal ? m_pendingWheel : 0);
    m_pendingWheel = 0;
    m_pendingWheelHorizontal = false;
}

// [SECTION] Object search and selection

CKZRData* CKZRWindowDoc::ShowFound(CKZRData* found)
{
    if (found)
        CenterOn(found->position.x, found->position.z);
    return found;
}

CKZRData* CKZRWindowDoc::FindObjectById(std::int32_t id)
{
    return m_current && V().document ? ShowFound(V().document->FindObjectById(id)) : nullptr;
}

CKZRData* CKZRWindowDoc::FindObjectByName(const char16_t* name)
{
    return m_current && V().document ? ShowFound(V().document->FindObjectByName(name)) : nullptr;
}

CKZRData* CKZRWindowDoc::FindObjectByType(std::int32_t typeCode)
{
    return m_current && V().document ? ShowFound(V().document->FindObjectByType(typeCode)) : nullptr;
}

CKZRData* CKZRWindowDoc::FindNextObject()
{
    return m_current && V().document ? ShowFound(V().document->FindNextObject()) : nullptr;
}

CKZRData* CKZRWindowDoc::FindPrevObject()
{
    return m_current && V().document ? ShowFound(V().document->FindPrevObject()) : nullptr;
}

void CKZRWindowDoc::ScrollViewToObject(CKZRDocument& document, const CKZRData& object)
{
    if (!m_current || V().document != &document)
        return;
    if (V().view)
        V().view->ScrollToObject(object);
    else
        CenterOn(object.position.x, object.position.z);
}

bool CKZRWindowDoc::GetViewCentre(const CKZRDocument& document, double& x, double& z, double& zoom) const
{
    if (!m_current || V().document != &document)
        return false;
    x = GetCentreX();
    z = GetCentreZ();
    zoom = V().zoom;
    return true;
}

void CKZRWindowDoc::CentreViewOn(const CKZRDocument& document, double x, double z)
{
    if (m_current && V().document == &document && std::isfinite(x) && std::isfinite(z))
        CenterOn(x, z);
}

void CKZRWindowDoc::SelectAll()
{
    if (m_current && V().document)
        V().document->SelectAll();
}

void CKZRWindowDoc::SelectOutsideLayout()
{
    if (m_current && V().document)
        V().document->SelectOutsideLayout();
}

void CKZRWindowDoc::ClearSelection()
{
    if (m_current && V().document)
        V().document->ClearSelection();
}

// [SECTION] Popups

void CKZRWindowDoc::EnvironmentSettings(bool open)
{
    if (open)
        GetDocumentPopupState().environmentOpen = true;
}

void CKZRWindowDoc::LayoutSizePopup(bool open)
{
    if (!open)
        return;
    GetDocumentPopupState().layoutSizeOpen = true;
    GetDocumentPopupState().layoutSizeReload = true;
}

void CKZRWindowDoc::DrawPopups()
{
    const float scale = m_dpi > 0.0f ? m_dpi / 96.0f : 1.0f;
    DrawEnvironmentSettingsPopup(scale);
    if (!m_current || !V().document)
        return;
    // The view goes back to its centre at its zoom once the size is set.
    const double cx = GetCentreX(), cz = GetCentreZ();
    if (DrawLayoutSizePopup(*V().document, scale))
        CenterOn(cx, cz);
}

// [SECTION] The editor's view

bool CKZRWindowDoc::OnViewCommand(int id)
{
    return V().view && !m_viewerMode && V().view->OnCommand(id);
}

bool CKZRWindowDoc::RenderViewer()
{
    // The running layout's world step and scene; without a viewer, the
    // land as one flat colour.
    if (CViewerService* viewer = GetViewerService()) {
        // A run being left shows no more pictures: the plan's comes next.
        // Drawing one would only keep the plan waiting, above all the run's
        // first picture, which takes long (everything drawn the first time),
        // after a handler that held the first frame was stopped to leave.
        if (viewer->IsBeingLeft())
            return false;
        // The keys and pads as the input devices read them at the start of
        // the frame: whichever window of the program had the focus.
        ViewerFrameInput input;
        if (CAppBase* app = CAppBase::Get()) {
            const InputDeviceService& devices = app->InputDevices();
            for (int k = 0; k < 256; ++k)
                input.keys[std::size_t(k)] = devices.IsKeyDown(k);
            input.padStart = devices.GetGamepadSTART(0);
        }
        input.imguiWantsMouse = ImGui::GetIO().WantCaptureMouse;
        input.leftDown = m_leftDown;
        input.mouseX = m_mouseX;
        input.mouseY = m_mouseY;
        const ImGuiIO& io = ImGui::GetIO();
        input.mouseWheel = io.MouseWheel;
        input.keyAlt = io.KeyAlt;
        input.keyCtrl = io.KeyCtrl;
        input.keyShift = io.KeyShift;
        viewer->Frame(input);
        if (viewer->IsBeingLeft())
            return false;
        if (viewer->Render(*m_device, m_deferred.get(), m_width, m_height))
            return true;
    }
    m_device->GetGpu()->ClearRenderTarget(m_device->GetBackBuffer(), kLandColour);
    return true;
}

void CKZRWindowDoc::Frame()
{
    if (!m_ready)
        return;
    if (CAppBase* app = CAppBase::Get())
        app->InputDevices().Poll();
    if (!MakeFrameContextCurrent())
        return;
    // In the editor, the panels and the plan see a press made since the
    // last frame where it was made, held for this frame even when it was let
    // go already: a quick click and the start of a quick drag reach the
    // panel or the plan tool under them when frames are slow (a tool that
    // saw the mouse only as it is at the frame would miss a quick click on a
    // label, and start a quick drag where the mouse has got to). The release
    // reaches them with the next frame. The bars took the press already.
    // A press waits while keys typed before it are still being handed to the
    // panels a frame at a time, and the button is seen up until then: a click
    // on a window's command right after typing acts on the whole text.
    const bool pressWaits = !m_viewerMode && m_leftPressLatch && m_keys.Pending() > 0;
    const bool panelPress = !m_viewerMode && m_leftPressLatch && !pressWaits;
    const ImVec2 panelPressAt{float(m_leftPressX), float(m_leftPressY)};
    // In the viewer, a click that began and ended since the last frame is
    // seen by this frame as held at the place it began, and let go by the
    // next one, so a slow frame of a run loses no click. (The plan's bars
    // take every mouse change at once and need no help.)
    struct ClickBetweenFrames {
        CKZRWindowDoc& window;
        bool active;
        int x, y;
        ClickBetweenFrames(CKZRWindowDoc& w, bool pressWaits)
            : window(w), active(w.m_viewerMode && w.m_leftPressLatch && !w.m_leftDown), x(w.m_mouseX), y(w.m_mouseY)
        {
            if (!pressWaits)
                window.m_leftPressLatch = false;
            if (!active)
                return;
            window.m_leftDown = true;
            window.m_mouseX = window.m_leftPressX;
            window.m_mouseY = window.m_leftPressY;
        }
        ~ClickBetweenFrames()
        {
            if (!active)
                return;
            window.m_leftDown = false;
            window.m_mouseX = x;
            window.m_mouseY = y;
        }
    } clickBetweenFrames(*this, pressWaits);
    // The editor's frame after the press sees a release made since then
    // where it was made (the press frame keeps it for the next one).
    struct ReleaseAtItsPlace {
        CKZRWindowDoc& window;
        bool active;
        int x, y;
        ReleaseAtItsPlace(CKZRWindowDoc& w, bool pressFrame)
            : window(w),
              active(!w.m_viewerMode && !pressFrame && w.m_leftReleaseLatch && !w.m_leftDown),
              x(w.m_mouseX),
              y(w.m_mouseY)
        {
            if (!pressFrame)
                window.m_leftReleaseLatch = false;
            if (!active)
                return;
            window.m_mouseX = window.m_leftReleaseX;
            window.m_mouseY = window.m_leftReleaseY;
        }
        ~ReleaseAtItsPlace()
        {
            if (!active)
                return;
            window.m_mouseX = x;
            window.m_mouseY = y;
        }
    } releaseAtItsPlace(*this, panelPress || pressWaits);
    // The waiting press is not seen by this frame, by the panels nor the plan.
    struct LeftButtonUp {
        CKZRWindowDoc& window;
        bool active;
        bool down;
        LeftButtonUp(CKZRWindowDoc& w, bool on) : window(w), active(on), down(w.m_leftDown)
        {
            if (active)
                window.m_leftDown = false;
        }
        ~LeftButtonUp()
        {
            if (active)
                window.m_leftDown = down;
        }
    } leftButtonUp(*this, pressWaits);
    // The window follows its screen's DPI.
    if (!m_viewerMode && m_surface->Dpi() != m_dpi)
        OnDpiChanged(m_surface->Dpi());
    const double now = GetElapsedSeconds();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(m_width), float(m_height));
    io.DeltaTime = float(std::clamp(now - m_lastFrameTime, 1e-4, 1.0));
    m_lastFrameTime = now;
    FeedImGuiInput();
    if (panelPress) {
        io.MouseDown[0] = true;
        io.MousePos = panelPressAt;
    }
    // Pictures given to panels since the last frame go to the GPU now.
    CIMGUITexture::UploadPending();
    if (m_imguiBackEnd)
        ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // A press no panel took is the plan's, at the place it was made: the
    // plan's tools read the mouse of the window for this frame.
    struct PlanPressAtItsPlace {
        CKZRWindowDoc& window;
        bool active;
        int x, y;
        PlanPressAtItsPlace(CKZRWindowDoc& w, bool on) : window(w), active(on), x(w.m_mouseX), y(w.m_mouseY)
        {
            if (!active)
                return;
            window.m_mouseX = window.m_leftPressX;
            window.m_mouseY = window.m_leftPressY;
        }
        ~PlanPressAtItsPlace()
        {
            if (!active)
                return;
            window.m_mouseX = x;
            window.m_mouseY = y;
        }
    } planPress(*this, panelPress && !io.WantCaptureMouse && !m_barsTookMouse);
    if (panelPress && !io.WantCaptureMouse && m_barsTookMouse) {
        io.MouseDown[0] = m_leftDown;
        io.MousePos = ImVec2(float(m_mouseX), float(m_mouseY));
    }
    if (m_viewerMode)
        TakeViewerEscape(io);
    if (!m_viewerMode)
        DrawEditorInterface(now);
    // A waiting press the bars took stays theirs for the frame that sees it.
    if (!pressWaits)
        m_barsTookMouse = false;
    RenderAndPresent();
}

bool CKZRWindowDoc::MakeFrameContextCurrent()
{
    // A lost context (a driver reset) is made again before anything draws.
    const bool current = m_surface->MakeCurrent();
    if (m_surface->IsContextLost() || (current && m_device->GetGpu()->IsContextLost())) {
        if (!RecoverDevice())
            return false;
    } else if (!current) {
        return false;
    }
    SetCurrentDevice(m_device.get());
    return true;
}

// Esc in the viewer asks the main window to leave it, once per press:
// the key's down state is cleared after it is seen. The input devices
// see the key too when another window of the program has the keyboard
// focus (a run started from the tool box leaves it there).
void CKZRWindowDoc::TakeViewerEscape(ImGuiIO& io)
{
    CAppBase* app = CAppBase::Get();
    const bool escDown = app && app->InputDevices().IsKeyDown(0x1B);
    const bool escPressed = io.KeysDown[0x1B] || (escDown && !m_escHeld);
    m_escHeld = escDown;
    if (CViewerService* viewer = GetViewerService())
        viewer->PostExitOnKey(escPressed);
    io.KeysDown[0x1B] = false;
    m_keys.Release(0x1B);
}

// The editor's interface: the scroll bars, the view's panels and the popups.
void CKZRWindowDoc::DrawEditorInterface(double now)
{
    // A held arrow or page area repeats while the button stays down.
    if (V().bars.OnMouse(m_mouseX, m_mouseY, now, m_leftDown)) {
        m_barsTookMouse = true;
        V().originX = V().bars.GetHorzPos();
        V().originZ = V().bars.GetVertPos();
        V().bars.Layout(m_width, m_height);
    }
    if (V().view && V().document)
        V().view->DrawUI();
    if (!m_viewerMode)
        DrawPopups();
}

// The frame's scene and interface drawn and shown.
void CKZRWindowDoc::RenderAndPresent()
{
    if (m_device->BeginFrame() != S_OK) {
        ImGui::EndFrame();
        return;
    }
    if (m_viewerMode) {
        if (!RenderViewer()) {
            ImGui::EndFrame();
            return;
        }
    } else {
        RenderEditor();
    }
    ImGui::Render();
    if (m_imguiBackEnd) {
        FlipDrawListsVertically(ImGui::GetDrawData());
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // With "syncframe" off the frames run as fast as they are drawn; with
    // it on, the pacer waits out what the present did not (frame_pacer.h).
    const CAppBase* app = CAppBase::Get();
    const bool syncFrame = !app || app->Settings().syncFrame;
    const double presentStart = GetElapsedSeconds();
    m_device->Present(syncFrame ? 1 : 0);
    m_pacer.FrameDone(m_lastFrameTime, GetElapsedSeconds() - presentStart, m_surface->RefreshRate(), syncFrame);
    ++m_frames;
    const ImGuiIO& io = ImGui::GetIO();
    const auto anyDown = [](const auto& keys) {
        return std::find(std::begin(keys), std::end(keys), true) != std::end(keys);
    };
    m_imguiBusy = io.WantTextInput || anyDown(io.KeysDown) || anyDown(io.MouseDown);
}

bool CKZRWindowDoc::WantsFramesNow() const
{
    return m_viewerMode || m_leftDown || m_rightDown || m_middleDown || m_leftPressLatch || m_leftReleaseLatch ||
           m_pendingWheel != 0 || m_imguiBusy;
}

double CKZRWindowDoc::SecondsToNextFrame()
{
    if (!m_ready)
        return -1.0;
    const double now = GetElapsedSeconds();
    const std::uint64_t activity = platform::ActivityCount();
    if (activity != m_activitySeen) {
        m_activitySeen = activity;
        m_pacer.NoteActivity(now);
    }
    const CAppBase* app = CAppBase::Get();
    return m_pacer.SecondsToNextFrame(now, !app || app->Settings().syncFrame, WantsFramesNow());
}

void CKZRWindowDoc::FrameWhenDue()
{
    if (!m_ready || SecondsToNextFrame() <= 0.0)
        Frame();
}
