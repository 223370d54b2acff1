#include "shell/document_window.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/app_log.h"
#include "core/elapsed_clock.h"
#include "layout/document/document.h"
#include "layout/objects/layout_object.h"
#include "layout/objects/object_grid.h"
#include "layout/objects/object_list.h"
#include "layout/objects/parts.h"
#include "layout/objects/plan_view.h"
#include "platform/gpu_device.h"
#include "platform/gpu_surface.h"
#include "render/device.h"
#include "render/line2d.h"
#include "render/shader_source.h"
#include "shell/imgui_widgets.h"

namespace {

// Lines one editor frame can hold; objects past it are left out of the
// frame (the zoomed-out view of a very large layout).
constexpr int kPlanLineCapacity = 1 << 19;
constexpr int kOverlayLineCapacity = 256;
constexpr float kLandColour[4] = {0.33f, 0.42f, 0.27f, 1.0f};
const Line2DColour kObjectColour{0.85f, 0.85f, 0.85f, 1.0f};
const Line2DColour kLayoutEdgeColour{0.3f, 0.45f, 0.6f, 1.0f};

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
    m_device = std::make_unique<CXDevice>();
    if (m_device->Create(m_surface.get(), false) != S_OK) {
        BootLog().PrintW(u"%s", m_device->GetErrorText().c_str());
        m_device.reset();
        m_surface.reset();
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
    ImGui::StyleColorsDark();
    m_imguiBackEnd = ImGui_ImplOpenGL3_Init("#version 450 core");
    BootLog().PrintW(m_imguiBackEnd ? u"init imgui" : u"init imgui: OpenGL back end failed");

    m_scrollBars.Init(16);
    OnResize(m_surface->Width(), m_surface->Height());
    m_lastFrameTime = GetElapsedSeconds();
    m_ready = true;
    return S_OK;
}

void CKZRWindowDoc::Destroy()
{
    if (m_view && m_partDrag == m_view.get())
        m_partDrag = nullptr;
    m_view.reset();
    if (m_surface)
        m_surface->MakeCurrent();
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
    if (m_device && GetDevice() == m_device.get())
        SetCurrentDevice(nullptr);
    m_device.reset();
    m_surface.reset();
    m_ready = false;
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

void CKZRWindowDoc::OnResize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return; // minimised
    // The view keeps its centre.
    const double cx = GetCentreX(), cz = GetCentreZ();
    m_width = width;
    m_height = height;
    m_originX = cx - m_width / m_zoom / 2.0;
    m_originZ = cz - m_height / m_zoom / 2.0;
    if (m_device) {
        m_surface->MakeCurrent();
        m_device->Resize(m_width, m_height);
    }
    UpdateScrollBars();
}

// [SECTION] View

void CKZRWindowDoc::SetDocument(CKZRDocument* document)
{
    if (document == m_document)
        return;
    m_document = document;
    if (!document) {
        // The view lets go of the document before the document goes.
        if (m_view)
            m_view->AttachDocument(nullptr);
        return;
    }
    if (!m_view)
        if (DocumentViewFactory make = GetDocumentViewFactory())
            m_view = make(*this);
    if (m_view) {
        m_view->AttachDocument(document);
        SetPartDragTarget(m_view.get());
    }
    double x = 0, z = 0, zoom = 1.0;
    document->GetSavedView(x, z, zoom);
    // A saved zoom of 0 (or a damaged one) falls back to 1.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        zoom = 1.0;
    SetView(x, z, zoom);
}

void CKZRWindowDoc::SetView(double originX, double originZ, double zoom)
{
    if (zoom > 0.0 && std::isfinite(zoom))
        m_zoom = zoom;
    m_originX = originX;
    m_originZ = originZ;
    UpdateScrollBars();
}

void CKZRWindowDoc::CenterOn(double x, double z)
{
    SetView(x - m_width / m_zoom / 2.0, z - m_height / m_zoom / 2.0, m_zoom);
}

double CKZRWindowDoc::GetCentreX() const
{
    return m_originX + m_width / m_zoom / 2.0;
}

double CKZRWindowDoc::GetCentreZ() const
{
    return m_originZ + m_height / m_zoom / 2.0;
}

void CKZRWindowDoc::UpdateScrollBars()
{
    const double w = m_document ? double(m_document->GetWidth()) : 0.0;
    const double d = m_document ? double(m_document->GetDepth()) : 0.0;
    m_scrollBars.SetHorzRange(-kScrollMargin, w + kScrollMargin, m_width / m_zoom);
    m_scrollBars.SetVertRange(-kScrollMargin, d + kScrollMargin, m_height / m_zoom);
    // The bars hold the origin inside their range; a view placed outside it
    // keeps its place until the bars move it.
    const double x = m_originX, z = m_originZ;
    m_scrollBars.SetHorzPos(x);
    m_scrollBars.SetVertPos(z);
    m_scrollBars.Layout(m_width, m_height);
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
        if (e.key > 0 && e.key < 256)
            m_keysDown[e.key] = e.kind == GpuInputEvent::kKeyDown;
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        return;
    case GpuInputEvent::kWheel:
        if (m_viewerMode)
            return;
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        if (m_view) {
            // The view takes the wheel in its frame (scroll, or zoom with Alt).
            m_pendingWheel += e.wheelSteps;
            m_pendingWheelHorizontal = e.horizontal;
            return;
        }
        if (m_scrollBars.Wheel(e.wheelSteps, e.horizontal)) {
            m_originX = m_scrollBars.GetHorzPos();
            m_originZ = m_scrollBars.GetVertPos();
            m_scrollBars.Layout(m_width, m_height);
        }
        return;
    default:
        m_mouseX = e.x;
        m_mouseY = e.y;
        if (e.button == 0 || e.kind == GpuInputEvent::kMove)
            m_leftDown = e.leftDown;
        m_rightDown = e.rightDown;
        m_middleDown = e.middleDown;
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        break;
    }
    // The bars see every mouse change at once (the frame sees it again).
    if (!m_viewerMode && m_scrollBars.OnMouse(m_mouseX, m_mouseY, GetElapsedSeconds(), m_leftDown)) {
        m_barsTookMouse = true;
        m_originX = m_scrollBars.GetHorzPos();
        m_originZ = m_scrollBars.GetVertPos();
        m_scrollBars.Layout(m_width, m_height);
    }
}

// [SECTION] Frames

void CKZRWindowDoc::SetViewerMode(bool on)
{
    if (on && !m_document)
        return;
    m_viewerMode = on;
    BootLog().PrintW(on ? u"viewer mode on" : u"viewer mode off");
}

void CKZRWindowDoc::BuildPlanLines()
{
    m_drawnObjects = 0;
    if (!m_lines)
        return;
    CXLine2D& lines = *m_lines;
    lines.Clear();
    if (!m_document)
        return;
    const double zoom = m_zoom;
    const double x0 = m_originX, z0 = m_originZ;
    const double x1 = x0 + m_width / zoom, z1 = z0 + m_height / zoom;
    auto toScreen = [&](double x, double z) { return Line2DPoint{float((x - x0) * zoom), float((z - z0) * zoom)}; };
    // The layout's edge.
    const double w = m_document->GetWidth(), d = m_document->GetDepth();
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
    CObjectGrid* grid = m_document->GetObjectGrid();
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
    } else if (CKZRDataList* list = m_document->GetObjectList()) {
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
    if (m_view && m_document) {
        RenderView();
        return;
    }
    BuildPlanLines();
    m_lines->Commit();
    m_lines->Draw();
    m_overlay->Clear();
    m_scrollBars.Draw(*m_overlay, m_width, m_height);
    m_overlay->Commit();
    m_overlay->Draw();
}

void CKZRWindowDoc::RenderView()
{
    // The view draws into the frame's plan batch (view pixels, transforms
    // applied on the CPU); the batch goes to the GPU in one upload.
    PlanDrawContext context;
    context.lines = &m_planBatch;
    m_planBatch.Clear();
    m_planBatch.ResetTransform();
    m_view->DrawUnderlay(context);
    m_view->DrawDocument(context);
    m_view->DrawCursorInfo(context);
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
    m_view->DrawScreenOverlay(context);
    m_scrollBars.Draw(*m_overlay, m_width, m_height);
    m_overlay->Commit();
    m_overlay->Draw();
}

void CKZRWindowDoc::FeedImGuiInput()
{
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(float(m_mouseX), float(m_mouseY));
    io.MouseDown[0] = m_leftDown;
    io.MouseDown[1] = m_rightDown;
    io.MouseDown[2] = m_middleDown;
    io.KeyCtrl = m_ctrl;
    io.KeyShift = m_shift;
    io.KeyAlt = m_alt;
    for (int k = 0; k < 256; ++k)
        io.KeysDown[k] = m_keysDown[k];
    io.KeysDown[0x10] = m_shift;
    io.KeysDown[0x11] = m_ctrl;
    io.KeysDown[0x12] = m_alt;
    io.MouseWheel = float(m_pendingWheelHorizontal ? 0 : m_pendingWheel);
    io.MouseWheelH = float(m_pendingWheelHorizontal ? m_pendingWheel : 0);
    m_pendingWheel = 0;
    m_pendingWheelHorizontal = false;
}

// [SECTION] The editor's view

bool CKZRWindowDoc::OnViewCommand(int id)
{
    return m_view && !m_viewerMode && m_view->OnCommand(id);
}

void CKZRWindowDoc::RenderViewer()
{
    // The viewer's scene so far: the land as one flat colour. The deferred
    // renderer and the structure models draw here once they exist.
    m_device->GetGpu()->ClearRenderTarget(m_device->GetBackBuffer(), kLandColour);
}

void CKZRWindowDoc::Frame()
{
    if (!m_ready)
        return;
    if (!m_surface->MakeCurrent())
        return;
    SetCurrentDevice(m_device.get());
    const double now = GetElapsedSeconds();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(m_width), float(m_height));
    io.DeltaTime = float(std::clamp(now - m_lastFrameTime, 1e-4, 1.0));
    m_lastFrameTime = now;
    FeedImGuiInput();
    if (m_imguiBackEnd)
        ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // A held arrow or page area repeats while the button stays down.
    if (!m_viewerMode && m_scrollBars.OnMouse(m_mouseX, m_mouseY, now, m_leftDown)) {
        m_barsTookMouse = true;
        m_originX = m_scrollBars.GetHorzPos();
        m_originZ = m_scrollBars.GetVertPos();
        m_scrollBars.Layout(m_width, m_height);
    }
    if (!m_viewerMode && m_view && m_document)
        m_view->DrawUI();
    m_barsTookMouse = false;
    if (m_device->BeginFrame() != S_OK) {
        ImGui::EndFrame();
        return;
    }
    if (m_viewerMode)
        RenderViewer();
    else
        RenderEditor();
    ImGui::Render();
    if (m_imguiBackEnd)
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    m_device->Present(1);
    ++m_frames;
}
