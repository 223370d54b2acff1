// CAPDocumentView: coordinates, scrolling and zoom, edit modes and commands,
// the frame's mouse and key routing, the plan drawing and the parts palette
// drag. The construction tool's handlers are in construction_tool.cpp.
//
// Index
//   [SECTION] Construction and binding
//   [SECTION] Coordinates
//   [SECTION] Scrolling and zoom
//   [SECTION] Modes and commands
//   [SECTION] Mouse and keys
//   [SECTION] Drawing
//   [SECTION] Parts palette drag
#include "editor/document_view.h"

#include "editor/clone_windows.h"
#include "editor/land_panels.h"
#include "editor/plan_text.h"
#include "editor/print_dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "core/base/app_log.h"
#include "core/base/auto_scroll.h"
#include "core/base/elapsed_clock.h"
#include "core/image/plan_line_batch.h"
#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/base/services/script_editor_service.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "platform/windows/window.h"
#include "shell/document_window.h"
#include "shell/imgui_widgets.h"
#include "shell/main_win.h"
#include "shell/popup_menu.h"

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 20.0;
// Has to stay in rising order, because StepZoom takes the first larger or the last smaller entry.
// Its ends are equal to kMinZoom and kMaxZoom, so stepping stays within the range SetZoom allows.
constexpr double kZoomLevels[] = {0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 20};
constexpr float kGridColour[4] = {0.3f, 0.3f, 0.3f, 0.3f};
constexpr float kBorderColour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kPreviewColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The limit for one BuildGrid call. Further lines are dropped, and since the border comes after
// the grid, it would be the first to go missing.
constexpr int kGridLineCapacity = 2048;

// The process-wide state every view shares: the tab and ruler update time,
// the Space-held byte and the two zoom key latches.
double g_lastViewNotify = -1.0;
// The Space state seen last, so that OnKeyInput acts on the change and not in every frame the key
// is down.
bool g_spaceHeld = false;
bool g_zoomInLatch = false;
bool g_zoomOutLatch = false;

CMainWin* MainWin()
{
    CAppBase* app = CAppBase::Get();
    return app ? GetMainWin(*app) : nullptr;
}

// Null without an application object. Callers then fall back to values of their own: zooming about
// the centre in SetZoom, a step of 100 in GridStep.
const CAppSettings* Settings()
{
    CAppBase* app = CAppBase::Get();
    return app ? &app->Settings() : nullptr;
}

void AddLine(CPlanLineBatch& batch, Line2DPoint a, Line2DPoint b, const float rgba[4])
{
    CLine2DMesh one;
    one.CreateLines(1);
    const Line2DColour c{rgba[0], rgba[1], rgba[2], rgba[3]};
    one.AddLine(a, b, c, c);
    batch.AddLines(one);
}

} // namespace

// [SECTION] Construction and binding

CAPDocumentView::CAPDocumentView(CKZRWindowDoc& host) : m_host(host)
{
    // No document is attached yet, so the camera is placed over ground height 0; AttachDocument
    // moves it to the real land.
    UpdateCamera();
}

CAPDocumentView::~CAPDocumentView()
{
    // The stroke ends first, while the document is still attached. The document's view pointer is
    // cleared only if it still names this view, as another view may have taken its place, and the
    // mouse capture is given back last.
    EndLandStrokeNow();
    if (m_document && m_document->GetView() == this)
        m_document->SetView(nullptr);
    GetCaptureOwner().Release(this);
}

std::unique_ptr<CDocumentViewBase> CAPDocumentView::Create(CKZRWindowDoc& host)
{
    return std::make_unique<CAPDocumentView>(host);
}

void CAPDocumentView::AttachDocument(CKZRDocument* document)
{
    // Comes before m_document changes, so that open undo groups are closed in the document they
    // were opened in.
    EndAllDrags();
    // The land panels' previews of the document left are let go.
    if (m_document && m_document != document)
        ForgetLandPreviews(m_document->Land());
    if (m_document && m_document->GetView() == this)
        m_document->SetView(nullptr);
    m_document = document;
    if (document)
        document->SetView(this);
    UpdateCamera();
}

// Breaks off every gesture without dropping it: open undo groups are closed, each label gets a
// zero commit, and all the drag states go back to their defaults. The groups come before the
// resets, because the flags that tell whether one is open lie in the states being reset.
void CAPDocumentView::EndAllDrags()
{
    EndLandStrokeNow();
    if (m_groupOpen && m_document)
        m_document->Undo().EndGroup();
    m_groupOpen = false;
    if (m_document && m_toolBand.groupOpen)
        m_document->Undo().EndGroup();
    if (m_document && m_labelDrag.groupOpen)
        m_document->Undo().EndGroup();
    if (m_document)
        for (CLabel* label = m_document->GetFirstLabel(); label; label = label->Next())
            label->DragCommit(Vec3d{}, 0.0f, nullptr);
    m_toolBand = ToolBand{};
    m_labelDrag = LabelDrag{};
    m_kasenDrag = KasenPointDrag{};
    m_drag = SelectionDrag{};
    m_band = RubberBand{};
    m_pickCount = 0;
    // A button that is still down is taken by OnMouse as a new press in the next frame, and no
    // release reaches the gesture that was broken off.
    m_leftHeld = m_rightHeld = m_middleHeld = false;
    m_handle = HandleDrag{};
    m_path = PathEdit{};
    m_keyMove = KeyMove{};
    m_handScroll = false;
    // The remembered rotation of the parts preview is left alone, so the next part drag still
    // starts with it.
    m_preview.active = false;
    m_preview.part = nullptr;
}

// [SECTION] Coordinates

double CAPDocumentView::GetOriginX() const
{
    // The document window holds the origin and zoom. The view reads them afresh at each use and
    // changes them through m_host.SetView, so the two cannot drift apart.
    return m_host.GetOriginX();
}
double CAPDocumentView::GetOriginZ() const
{
    return m_host.GetOriginZ();
}
double CAPDocumentView::GetZoom() const
{
    return m_host.GetZoom();
}

Line2DPoint CAPDocumentView::LayoutToView(double x, double z) const
{
    const double zoom = GetZoom();
    // Layout units to client pixels: with zoom 2 and origin (100, 50) the point (110, 60) lands at
    // (20, 20). The origin is taken off in double before narrowing to float, which keeps the
    // pixels exact far from the layout's zero point.
    return Line2DPoint{float((x - GetOriginX()) * zoom), float((z - GetOriginZ()) * zoom)};
}

Vec3d CAPDocumentView::ClientToLayout(int x, int y) const
{
    const double zoom = GetZoom();
    // The inverse of LayoutToView; pixel (20, 20) in that example gives (110, 60) again. The
    // height is always 0, so positions and offsets taken from the cursor lie in the ground plane.
    return Vec3d{x / zoom + GetOriginX(), 0.0, y / zoom + GetOriginZ()};
}

int CAPDocumentView::CursorX() const
{
    return m_host.GetMouseX();
}
int CAPDocumentView::CursorY() const
{
    return m_host.GetMouseY();
}

Vec3d CAPDocumentView::GetCursorLayoutPos() const
{
    return ClientToLayout(CursorX(), CursorY());
}

void CAPDocumentView::GetVisibleSize(double& width, double& depth) const
{
    // In layout units: a client area 800 pixels wide shows 400 units at zoom 2.
    width = m_host.GetClientWidth() / GetZoom();
    depth = m_host.GetClientHeight() / GetZoom();
}

void CAPDocumentView::GetViewCentre(double& x, double& z) const
{
    double w, d;
    GetVisibleSize(w, d);
    x = GetOriginX() + w / 2.0;
    z = GetOriginZ() + d / 2.0;
}

// [SECTION] Scrolling and zoom

void CAPDocumentView::SetOrigin(double x, double z)
{
    // From zoom 1 up the origin is cut to a whole screen pixel, below that to a whole layout unit.
    // At zoom 2, 10.7 becomes 21 / 2 = 10.5. The position kept can therefore differ a little from
    // the one asked for.
    const double zoom = GetZoom();
    if (zoom >= 1.0) {
        x = std::trunc(zoom * x) / zoom;
        z = std::trunc(zoom * z) / zoom;
    } else {
        x = std::trunc(x);
        z = std::trunc(z);
    }
    m_host.SetView(x, z, zoom);
}

void CAPDocumentView::SetCenterAndZoom(double centreX, double centreZ, double zoom)
{
    if (!m_document)
        return;
    // An infinite or NaN zoom keeps the current one; std::clamp would let a NaN through.
    if (!std::isfinite(zoom))
        zoom = GetZoom();
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // The new zoom has to be in place before GetVisibleSize is asked, or the origin would be
    // worked out from the old visible size and the centre would shift. UpdateScrollBars at the end
    // pulls the origin back into the scroll range.
    m_host.SetView(GetOriginX(), GetOriginZ(), zoom);
    double w, d;
    GetVisibleSize(w, d);
    SetOrigin(centreX - w / 2.0, centreZ - d / 2.0);
    UpdateCamera();
    UpdateScrollBars();
}

void CAPDocumentView::UpdateCamera()
{
    // The layout point at the middle of the client area (whole pixels).
    const double zoom = GetZoom() > 0.0 ? GetZoom() : 1.0;
    const double cx = (m_host.GetClientWidth() / 2) / zoom + GetOriginX();
    const double cz = (m_host.GetClientHeight() / 2) / zoom + GetOriginZ();
    const double h = m_document ? double(m_document->Land().GetHeight(cx, cz)) : 0.0;
    const double target[3] = {cx, h, cz};
    const double up[3] = {0.0, 1.0, 0.0};
    // The first placement puts the eye 200 above and 300 in z from the target. Later calls keep
    // whatever distance and direction the camera has and carry it along: with that first offset, a
    // target moved to (50, 10, 70) puts the eye at (50, 210, 370).
    double eye[3] = {cx, h + 200.0, cz + 300.0};
    if (m_cameraPlaced)
        for (int i = 0; i < 3; ++i)
            eye[i] = target[i] + (m_camera.m_eye[i] - m_camera.m_target[i]);
    m_camera.SetLookAt(eye, target, up);
    m_cameraPlaced = true;
}

void CAPDocumentView::CenterOn(double x, double z)
{
    SetCenterAndZoom(x, z, GetZoom());
}

void CAPDocumentView::ZoomAboutCentre(double zoom)
{
    double cx, cz;
    GetViewCentre(cx, cz);
    SetCenterAndZoom(cx, cz, zoom);
}

void CAPDocumentView::SetZoom(double zoom)
{
    if (!std::isfinite(zoom))
        return;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const CAppSettings* settings = Settings();
    // With centerZoom off, or without a document, the origin stays and the view grows from its top
    // left corner. Without settings, zooming about the centre is the default.
    if (m_document && (!settings || settings->centerZoom))
        ZoomAboutCentre(zoom);
    else
        m_host.SetView(GetOriginX(), GetOriginZ(), zoom);
    NotifyViewChanged();
}

// Gives the next level above or below, also from a zoom between two levels: 1.2 goes up to 1.5 and
// down to 1. At either end of the table the zoom comes back unchanged.
double CAPDocumentView::StepZoom(double zoom, bool up)
{
    if (up) {
        if (zoom < kZoomLevels[0])
            return kZoomLevels[0];
        for (double level : kZoomLevels)
            if (level > zoom)
                return level;
        return zoom;
    }
    if (zoom <= kZoomLevels[0])
        return zoom;
    double result = zoom;
    for (double level : kZoomLevels)
        if (level < zoom)
            result = level;
    return result;
}

void CAPDocumentView::ZoomIn()
{
    SetZoom(StepZoom(GetZoom(), true));
    NotifyViewChanged();
}

void CAPDocumentView::ZoomOut()
{
    SetZoom(StepZoom(GetZoom(), false));
    NotifyViewChanged();
}

void CAPDocumentView::UpdateScrollBars()
{
    if (!m_document)
        return;
    // The document window lays the bars out for the origin; the origin is
    // then taken back from the bars, so it never leaves the scroll range.
    m_host.SetView(GetOriginX(), GetOriginZ(), GetZoom());
    const CViewScrollBars& bars = m_host.ScrollBars();
    const double x = bars.GetHorzPos(), z = bars.GetVertPos();
    // Done only when the bars have moved the origin, so an origin within the range is not rounded
    // again in every frame.
    if (x != GetOriginX() || z != GetOriginZ())
        SetOrigin(x, z);
}

void CAPDocumentView::ScrollByWheel(bool horizontal, int notches)
{
    if (!m_document || notches == 0)
        return;
    const CViewScrollBars& bars = m_host.ScrollBars();
    const CViewScrollBar& bar = horizontal ? bars.Horz() : bars.Vert();
    // One notch moves a 25th of the visible page, in whole units and at least 1: a page of 800
    // gives 32, a page of 10 gives 1. A positive notch lowers the position, and the bar's clamp
    // stops it at the ends.
    const double step = std::max(1.0, std::trunc(bar.page / 25.0));
    const double target = bar.Clamp(bar.position - notches * step);
    if (horizontal)
        SetOrigin(target, GetOriginZ());
    else
        SetOrigin(GetOriginX(), target);
}

void CAPDocumentView::AutoScrollAtEdge()
{
    CAutoScroll scroll;
    scroll.SetClientSize(m_host.GetClientWidth(), m_host.GetClientHeight());
    float sx = 0.0f, sz = 0.0f;
    if (!scroll.GetScrollSpeed(CursorX(), CursorY(), &sx, &sz))
        return;
    double cx, cz;
    GetViewCentre(cx, cz);
    const double zoom = GetZoom();
    // The division by zoom keeps the speed the same on screen: a speed of 1 at zoom 2 moves 2
    // units, which is 4 pixels, just as at zoom 1.
    SetCenterAndZoom(cx + sx / zoom * 4.0, cz + sz / zoom * 4.0, zoom);
}

void CAPDocumentView::ScrollToObject(const CKZRData& object)
{
    // An object with neither a part nor a parent in the tree is not scrolled to.
    if (!object.part && !(object.treeNode && AsTreeContent(object.treeNode)->Parent()))
        return;
    const double x = object.position.x, z = object.position.z;
    const CAppSettings* settings = Settings();
    const bool always = settings && settings->pasteScroll;
    double w, d;
    GetVisibleSize(w, d);
    const double ox = GetOriginX(), oz = GetOriginZ();
    // An object already in view leaves the view alone, unless pasteScroll asks for centring every
    // time. The right and lower edges do not count as in view.
    if (!always && x >= ox && x < ox + w && z >= oz && z < oz + d)
        return;
    CenterOn(x, z);
}

void CAPDocumentView::NotifyViewChanged()
{
    // At most one update in 0.5 s. DrawUI calls this in every frame, so a change that falls into
    // the pause is picked up soon after. The time is shared by all views, and its start value of
    // -1 lets the first call through.
    const double now = GetElapsedSeconds();
    if (g_lastViewNotify >= 0.0 && now - g_lastViewNotify < 0.5)
        return;
    g_lastViewNotify = now;
    if (m_document) {
        double cx, cz;
        GetViewCentre(cx, cz);
        m_document->SetSavedView(GetOriginX(), GetOriginZ(), GetZoom());
    }
    if (CMainWin* main = MainWin()) {
        main->UpdateRulers();
        main->UpdateTabView();
    }
}

// [SECTION] Modes and commands

int CAPDocumentView::GetLandTool()
{
    const CAppBase* app = CAppBase::Get();
    // The tool is kept by the application and so shared by the views. Without one the answer is 0,
    // the raise tool in OnCommand's table.
    return app ? app->GetLandTool() : 0;
}

void CAPDocumentView::SetLandTool(int kind)
{
    if (CAppBase* app = CAppBase::Get())
        app->SetLandTool(kind);
}

std::int32_t CAPDocumentView::GetMode() const
{
    if (!m_document)
        return kModeConstruction;
    // A temporary mode such as the hand scroll hides the edit mode without changing it. The mouse
    // handlers go by this value; the commands in OnCommand ask for the edit mode itself.
    return m_document->GetTemporaryMode() != 0 ? m_document->GetTemporaryMode() : m_document->GetEditMode();
}

void CAPDocumentView::SetEditMode(std::int32_t mode)
{
    if (!m_document)
        return;
    // Modes from kModeHandScroll up are temporary and are laid over the edit mode. While one is
    // active, a call with a lower mode just ends it and does not switch the edit mode; OnKeyInput
    // relies on this when it passes 0 at the release of Space.
    if (mode >= kModeHandScroll) {
        m_document->SetTemporaryMode(mode);
        return;
    }
    if (m_document->GetTemporaryMode() != 0) {
        m_document->SetTemporaryMode(0);
        return;
    }
    m_document->SetEditModeValue(mode);
    m_document->SetTemporaryMode(0);
    // The land tool needs the land visible; any other mode goes back to what the user wanted.
    m_landDisplay = mode == kModeLand ? true : m_landDisplayWanted;
    struct StatusText {
        std::int32_t mode;
        const char16_t* text;
        float seconds;
    };
    static const StatusText kStatus[] = {
        {kModeConstruction, u"建設ツール", 5.0f},
        {kModeLand, u"地形ツール", 5.0f},
        {kModeWire, u"架線ツール(架線ジョイントに架線敷設)", 10.0f},
        {kModeLabel, u"ラベルツール(CTRL+クリックで設置)", 10.0f},
        {kModeMeasure, u"計測ツール", 10.0f},
    };
    if (CMainWin* main = MainWin()) {
        main->SetEditMode(mode);
        for (const StatusText& s : kStatus)
            if (s.mode == mode)
                main->SetStatusText(s.text, s.seconds);
    }
}

// True means that the command is used up, which includes commands that do nothing in the current
// mode or without a document. False lets it go on to another handler.
bool CAPDocumentView::OnCommand(int id)
{
    // The editor command table and the selected object see every id first.
    if (ExecDocumentCommand(id))
        return true;
    // Taken from the edit mode, so that the editing commands still work while Space holds the hand
    // scroll.
    const bool construction = m_document && m_document->GetEditMode() == kModeConstruction;
    // The land tool buttons: raise, carve, smooth, flatten, texture, shade,
    // drill.
    static constexpr int kLandTools[] = {0, 6, 1, 2, 3, 4, 5};
    if (id >= 502 && id <= 508) {
        if (!m_document)
            return true;
        SetEditMode(kModeLand);
        // The range check above keeps the index within the seven entries: 502 gives tool 0, 503
        // gives 6 and 504 gives 1.
        SetLandTool(kLandTools[id - 502]);
        if (CAppBase* app = CAppBase::Get())
            app->AutoShowToolWindow(3);
        return true;
    }
    switch (id) {
    case 500:
        SetEditMode(kModeConstruction);
        return true;
    case 501:
        SetEditMode(kModeMeasure);
        return true;
    case 509:
    case 510:
        SetEditMode(id == 509 ? kModeWire : kModeLabel);
        if (CAppBase* app = CAppBase::Get())
            app->AutoShowToolWindow(3);
        return true;
    case 32792:
        if (m_document) {
            // Open groups have to be closed before the undo runs, and no drag may go on with the
            // state the undo takes back.
            EndAllDrags();
            m_document->Undo().Undo();
            m_document->Tree().Refresh();
        }
        return true;
    case 32794:
        if (construction)
            m_document->CutSelection();
        return true;
    case 32805:
        if (construction)
            m_document->CopySelection();
        return true;
    case 32806:
        if (construction)
            m_document->PasteClipboard();
        return true;
    case 32807:
        if (construction)
            m_document->DuplicateSelection();
        return true;
    case 32808:
        // Wires and labels delete their own selections in their tools, also
        // while Space holds the hand scroll over them.
        if (construction)
            m_document->DeleteSelection();
        else if (m_document && m_document->GetEditMode() == kModeWire)
            m_document->DeleteSelectedKasen();
        else if (m_document && m_document->GetEditMode() == kModeLabel)
            m_document->DeleteSelectedLabels();
        return true;
    case 32858:
        SetZoom(1.0);
        return true;
    case 32863:
        ZoomIn();
        return true;
    case 32864:
        ZoomOut();
        return true;
    case 32895:
        // The main window handles the land texture command as well.
        if (m_document)
            OpenLandTexturePanel();
        return false;
    case 32896:
        if (m_document)
            m_document->CheckFeeders();
        return true;
    case 32913:
        if (construction)
            OpenCloneWindow();
        return true;
    case 32784:
        if (m_document)
            PrintLayoutDocument(*m_document);
        return true;
    case 32849:
        if (m_document)
            m_document->ExportLayoutHtml();
        return true;
    case 32850:
        if (m_document)
            m_document->ExportProductListHtml();
        return true;
    case 32897:
        if (m_document)
            m_document->GroupSelection();
        return true;
    case 32898:
        if (m_document)
            m_document->UngroupSelection();
        return true;
    default:
        return false;
    }
}

// [SECTION] Mouse and keys

bool CAPDocumentView::ModifierCtrl() const
{
    return ImGui::GetIO().KeyCtrl;
}
bool CAPDocumentView::ModifierShift() const
{
    return ImGui::GetIO().KeyShift;
}
bool CAPDocumentView::ModifierAlt() const
{
    return ImGui::GetIO().KeyAlt;
}

void CAPDocumentView::DrawUI()
{
    // The tool lines last for one frame. The mouse handlers called below add them again, and
    // DrawUnderlay draws them.
    m_toolLineCount = 0;
    ImGuiIO& io = ImGui::GetIO();
    if (!io.WantCaptureMouse) {
        if (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f) {
            // A sideways wheel scrolls horizontally, and so does the ordinary wheel with Shift; if
            // both moved, the sideways one counts. With Alt the wheel zooms instead.
            const bool horizontal = io.MouseWheelH != 0.0f || io.KeyShift;
            const float wheel = io.MouseWheelH != 0.0f ? io.MouseWheelH : io.MouseWheel;
            if (io.KeyAlt) {
                if (wheel < 0.0f)
                    ZoomOut();
                else
                    ZoomIn();
            } else {
                // Only the direction of the wheel counts, so a fast spin still scrolls one notch
                // per frame.
                ScrollByWheel(horizontal, wheel > 0.0f ? 1 : -1);
            }
        }
    }
    // Before the mouse, so that the handlers turn pixels into layout positions with an origin that
    // is already within the scroll range.
    UpdateScrollBars();
    OnMouse();
    // The land's pending brush strokes, once per frame.
    if (m_document)
        m_document->ProcessLandStrokes();
    CloseContextMenuOnEscape();
    OnKeyInput();
    NotifyViewChanged();
    LayoutToolsWindow();
    if (m_document) {
        DrawLandTexturePanel(m_document->Land());
        DrawTextureReplacePanel(m_document->Land());
    }
    ScriptEditorService().DrawScriptEditor();
    DrawObjectPickPopup();
    DrawNumericMoveWindow();
    if (m_document) {
        LayerChangeWindow(*m_document);
        CloneToolWindow(*m_document);
    }
    if (m_document)
        m_document->GetATSLogRef().DrawWindow([this](std::int32_t id) { m_host.FindObjectById(id); });
}

// Turns the button states into press, drag and release calls. A press counts only outside the
// ImGui windows, but once it is held its release is delivered wherever the cursor is, so a gesture
// that ends over a window is still closed. True means that the scroll bars had the mouse.
bool CAPDocumentView::OnMouse()
{
    // The document window has offered the frame's mouse to the scroll bars
    // already; what they took goes nowhere else.
    if (m_host.ScrollBarsTookMouse())
        return true;
    ImGuiIO& io = ImGui::GetIO();
    const bool left = io.MouseDown[0], right = io.MouseDown[1], middle = io.MouseDown[2];
    // The press that closes the context menu does nothing else, so it does not also select or
    // start a band.
    if (TakePressClosingContextMenu(left, right, middle))
        return false;
    if (!io.WantCaptureMouse && left && !m_leftHeld) {
        m_leftHeld = true;
        OnLButtonDown();
    }
    // In the frame of the press the drag handler runs straight after the press handler. When
    // OnLButtonDown has cleared the flag because another owner has the mouse, neither drag nor
    // release follows.
    if (m_leftHeld) {
        if (!left) {
            m_leftHeld = false;
            OnLButtonUp();
        } else {
            OnLButtonDrag();
        }
    }
    if (!io.WantCaptureMouse && right && !m_rightHeld) {
        m_rightHeld = true;
        if (GetMode() == kModeConstruction)
            OnConstructRightDown();
        else if (GetMode() == kModeWire)
            ShowKasenTypeMenu();
    }
    if (m_rightHeld && !right) {
        m_rightHeld = false;
        if (GetMode() == kModeConstruction)
            OnConstructRightUp();
        else if (GetMode() == kModeMeasure)
            OnMeasureRightUp();
    }
    if (!io.WantCaptureMouse && middle && !m_middleHeld)
        m_middleHeld = true;
    if (m_middleHeld && !middle) {
        m_middleHeld = false;
        if (GetMode() == kModeConstruction)
            OnConstructMiddleUp();
    }
    return false;
}

void CAPDocumentView::OnLButtonDown()
{
    MouseCapture& capture = GetCaptureOwner();
    if (capture.owner && capture.owner != this) {
        // Another owner (a scroll bar's thumb) has the mouse: the press is
        // not the tool's, and neither is its release.
        m_leftHeld = false;
        return;
    }
    capture.Claim(this, 1);
    switch (GetMode()) {
    case kModeConstruction:
        OnConstructMouseDown();
        break;
    case kModeWire:
        OnKasenMouseDown();
        break;
    case kModeLabel:
        OnLabelMouseDown();
        break;
    case kModeMeasure:
        OnMeasureMouseDown();
        break;
    case kModeLand:
        OnLandMouseDown();
        break;
    case kModeHandScroll:
        // The hand scroll keeps the starting pixel and the starting centre; OnLButtonDrag works
        // out each position from these two.
        m_handScroll = true;
        m_handAnchorX = CursorX();
        m_handAnchorY = CursorY();
        GetViewCentre(m_handCentreX, m_handCentreZ);
        break;
    default:
        break;
    }
}

void CAPDocumentView::OnLButtonDrag()
{
    switch (GetMode()) {
    case kModeConstruction:
        OnConstructMouseMove();
        break;
    case kModeWire:
        OnKasenMouseMove();
        break;
    case kModeLabel:
        OnLabelMouseMove();
        break;
    case kModeMeasure:
        OnMeasureMouseMove();
        break;
    case kModeLand:
        OnLandMouseMove();
        break;
    case kModeHandScroll:
        if (m_handScroll) {
            const double zoom = GetZoom();
            // Measured from the anchor and not from the last frame, so the rounding in SetOrigin
            // does not add up. A cursor 20 pixels right of the anchor at zoom 2 moves the centre
            // 10 units left, and the plan follows the hand.
            SetCenterAndZoom(m_handCentreX - (CursorX() - m_handAnchorX) / zoom,
                             m_handCentreZ - (CursorY() - m_handAnchorY) / zoom, zoom);
        }
        break;
    default:
        break;
    }
}

void CAPDocumentView::OnLButtonUp()
{
    GetCaptureOwner().Release(this);
    switch (GetMode()) {
    case kModeConstruction:
        OnConstructMouseUp();
        break;
    case kModeWire:
        OnKasenMouseUp();
        break;
    case kModeLabel:
        OnLabelMouseUp();
        break;
    case kModeMeasure:
        OnMeasureMouseUp();
        break;
    case kModeLand:
        OnLandMouseUp();
        break;
    case kModeHandScroll:
        if (m_handScroll) {
            // One last step, so that a movement in the frame of the release is not lost. It has to
            // come before m_handScroll is cleared, since the drag checks that flag.
            OnLButtonDrag();
            m_handScroll = false;
            NotifyViewChanged();
        }
        break;
    default:
        // A drag begun in construction mode ends as such even when the mode
        // changed meanwhile (Space pressed during the drag).
        if (m_drag.inProgress || m_band.active)
            OnConstructMouseUp();
        // So do the wire and label tools' gestures.
        // The label tool's band holds its undo group open; the wire tool's not.
        if (m_kasenDrag.active || (m_toolBand.active && !m_toolBand.groupOpen))
            OnKasenMouseUp();
        if (m_labelDrag.inProgress || (m_toolBand.active && m_toolBand.groupOpen))
            OnLabelMouseUp();
        break;
    }
    // A land stroke ends with its button even when the mode changed meanwhile.
    if (m_landStroke)
        OnLandMouseUp();
}

bool CAPDocumentView::OnKeyInput()
{
    ImGuiIO& io = ImGui::GetIO();
    // While a text field has the keyboard, typed keys neither move the selection nor zoom.
    if (io.WantCaptureKeyboard)
        return false;
    if (m_document && GetMode() == kModeConstruction && OnConstructKeys())
        return true;
    if (m_document && m_document->GetTemporaryMode() == kModeHandScroll)
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (!m_document || (m_document->GetTemporaryMode() == 0 && m_document->GetEditMode() == 0))
        return false;
    const bool space = io.KeysDown[0x20];
    if (g_spaceHeld && !space) {
        if (m_document->GetTemporaryMode() == kModeHandScroll) {
            // The 0 is not taken as an edit mode: with a temporary mode active, SetEditMode just
            // ends that mode, and the tool used before is back.
            SetEditMode(0);
            m_handScroll = false;
        }
        g_spaceHeld = false;
    } else if (!g_spaceHeld && space) {
        g_spaceHeld = true;
        if (m_document->GetTemporaryMode() == kModeHandScroll)
            return true;
        SetEditMode(kModeHandScroll);
        return true;
    }
    const bool ctrlOnly = io.KeyCtrl && !io.KeyAlt && !io.KeyShift;
    const bool plus = io.KeysDown[107] || io.KeysDown[187];
    const bool minus = io.KeysDown[109] || io.KeysDown[189];
    // Each latch gives one zoom step per press; the key has to be let go before it zooms again.
    if (!plus)
        g_zoomInLatch = false;
    if (!minus)
        g_zoomOutLatch = false;
    if (ctrlOnly && plus && !g_zoomInLatch) {
        g_zoomInLatch = true;
        ZoomIn();
    }
    if (ctrlOnly && minus && !g_zoomOutLatch) {
        g_zoomOutLatch = true;
        ZoomOut();
    }
    return false;
}

// [SECTION] Drawing

void CAPDocumentView::AddToolRect(double x0, double z0, double x1, double z1, const float rgba[4])
{
    // The corners are turned into pixels right away, with the view as it is at the call. The
    // modulo joins the last corner to the first. Lines beyond kToolLineCapacity are left out.
    const Line2DPoint a = LayoutToView(x0, z0), b = LayoutToView(x1, z0);
    const Line2DPoint c = LayoutToView(x1, z1), d = LayoutToView(x0, z1);
    const Line2DPoint corners[4] = {a, b, c, d};
    for (int i = 0; i < 4 && m_toolLineCount < kToolLineCapacity; ++i) {
        ToolLine& line = m_toolLines[m_toolLineCount++];
        line.a = corners[i];
        line.b = corners[(i + 1) % 4];
        std::copy(rgba, rgba + 4, line.rgba);
    }
}

void CAPDocumentView::FillContext(PlanDrawContext& context) const
{
    context.viewX = GetOriginX();
    context.viewZ = GetOriginZ();
    context.zoom = float(GetZoom());
    // The height of the plan's view is a depth in z, in layout units like the width.
    GetVisibleSize(context.viewWidth, context.viewHeight);
    context.camera = &m_camera;
    context.landDisplay = m_landDisplay;
    context.threeD = false;
}

double CAPDocumentView::GridStep() const
{
    const CAppSettings* settings = Settings();
    // The setting is held between 10 and 1000. Zoomed out, the grid is made coarser so that the
    // lines do not crowd: a step of 100 becomes 200 at zoom 0.4, which is 80 pixels, and 500 at
    // zoom 0.2, which is 100 pixels.
    const double step = std::clamp(settings ? settings->gridStep : 100.0, 10.0, 1000.0);
    const double zoom = GetZoom();
    if (zoom < 0.25)
        return step * 5.0;
    if (zoom < 0.5)
        return step * 2.0;
    return step;
}

void CAPDocumentView::BuildGrid(CPlanLineBatch& lines) const
{
    const double zoom = GetZoom();
    const double ox = GetOriginX(), oz = GetOriginZ();
    double w, d;
    GetVisibleSize(w, d);
    // End points go one pixel right and down, as the border lines sit.
    auto point = [&](double x, double z) {
        return Line2DPoint{float((x - ox) * zoom + 1.0), float((z - oz) * zoom + 1.0)};
    };
    int added = 0;
    auto line = [&](double x0, double z0, double x1, double z1, const float rgba[4]) {
        if (added >= kGridLineCapacity)
            return;
        ++added;
        AddLine(lines, point(x0, z0), point(x1, z1), rgba);
    };
    const double g = GridStep();
    // The grid starts at least one step before the view, also for a negative origin, where trunc
    // rounds towards zero. With step 100, origin 250 gives a first line at 100 and origin -250 one
    // at -300. For a width of 400 the columns then run from 100 to 800 and cover the view up to
    // 650.
    const double x0 = std::trunc(g) * (std::trunc(ox / g) - 1.0);
    const double z0 = std::trunc(g) * (std::trunc(oz / g) - 1.0);
    const int columns = int(std::trunc(w / g)) + 3;
    const int rows = int(std::trunc(d / g)) + 3;
    for (int i = 0; i <= columns; ++i)
        line(x0 + i * g, z0, x0 + i * g, z0 + d + 2 * g, kGridColour);
    for (int i = 0; i <= rows; ++i)
        line(x0, z0 + i * g, x0 + w + 2 * g, z0 + i * g, kGridColour);
    if (!m_document)
        return;
    const double W = m_document->GetWidth(), D = m_document->GetDepth();
    // Each border line is added only when its edge lies within the visible range.
    if (ox < 0 && 0 <= ox + w)
        line(0, 0, 0, D, kBorderColour);
    if (ox < W && W < ox + w)
        line(W, 0, W, D, kBorderColour);
    if (oz < 0 && 0 <= oz + d)
        line(0, 0, W, 0, kBorderColour);
    if (oz < D && D < oz + d)
        line(0, D, W, D, kBorderColour);
}

void CAPDocumentView::DrawUnderlay(PlanDrawContext& context)
{
    FillContext(context);
    CPlanLineBatch* lines = context.lines;
    if (!lines)
        return;
    // The placement preview: the part's plan symbol where it would be placed.
    if (m_preview.active && m_preview.part && m_preview.part->outline) {
        const float zoom = float(GetZoom());
        // The outline is in layout units, so the batch moves, turns and scales it to the screen;
        // the factor in SetRotation turns degrees into radians.
        lines->ResetTransform();
        lines->SetTranslation(float((m_preview.x - GetOriginX()) * zoom), float((m_preview.z - GetOriginZ()) * zoom));
        lines->SetRotation(m_preview.rotation * 0.017453292f);
        lines->SetScale(zoom, zoom);
        lines->SetColour(kPreviewColour);
        lines->SetDepth(0.0001f);
        lines->AddLines(*m_preview.part->outline);
        // A turntable shows its bridge at every stop; one with a pit has no
        // stop at its first division.
        if (m_preview.part->railKind == 2 && m_preview.part->divisionAngle > 0.0f && m_preview.part->subOutlines[0]) {
            const float step = m_preview.part->divisionAngle;
            // The number of stops: a division of 15 degrees gives 24, counted 0 to 23. The test
            // for a division above 0 protects this division.
            const int n = int(std::trunc(360.0f / step));
            for (int k = m_preview.part->turntablePit ? 1 : 0; k < n; ++k) {
                const float a = std::fmod(k * step + m_preview.rotation, 360.0f);
                lines->SetRotation(a * 0.017453292f);
                lines->AddLines(*m_preview.part->subOutlines[0]);
            }
        }
        lines->ResetTransform();
    }
    // What follows is already in pixels and must not go through the transform of the preview.
    lines->ResetTransform();
    lines->ClearColourAlpha();
    lines->SetDepth(0.9f);
    // Then the land brush, the measure lines, the tools' lines and, on top,
    // the grid with the layout border.
    if (GetMode() == kModeLand)
        AddBrushCursor(*lines);
    // The measure lines join the frame's tool lines only for this drawing.
    const int toolLines = m_toolLineCount;
    DrawMeasureLines();
    for (int i = 0; i < m_toolLineCount; ++i)
        AddLine(*lines, m_toolLines[i].a, m_toolLines[i].b, m_toolLines[i].rgba);
    // Without this, drawing twice between two DrawUI calls would add the measure lines twice.
    m_toolLineCount = toolLines;
    if (m_showGrid)
        BuildGrid(*lines);
}

void CAPDocumentView::AddBrushCursor(CPlanLineBatch& lines) const
{
    CAppBase* app = CAppBase::Get();
    const CLandBrush* brush = app ? app->GetCurrentBrush() : nullptr;
    if (!brush)
        return;
    // The brush works on whole 20-unit land cells: the cursor sits at the
    // centre of the cell under the mouse.
    const Vec3d p = GetCursorLayoutPos();
    // A mouse at 47 lies in the cell from 40 to 60, so the cursor is drawn at 50.
    const double cx = std::trunc(p.x / 20.0) * 20.0 + 10.0;
    const double cz = std::trunc(p.z / 20.0) * 20.0 + 10.0;
    const Line2DPoint c = LayoutToView(cx, cz);
    // The brush size is a radius in layout units, so the circle grows with the zoom.
    const float r = float(brush->GetSize() * GetZoom());
    constexpr int kSegments = 48;
    constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CLine2DMesh circle;
    circle.CreateLines(kSegments);
    const Line2DColour white{kWhite[0], kWhite[1], kWhite[2], kWhite[3]};
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = 6.2831853f * float(i) / kSegments, a1 = 6.2831853f * float(i + 1) / kSegments;
        circle.AddLine({c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
                       {c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, white, white);
    }
    lines.AddLines(circle);
}

void CAPDocumentView::DrawDocument(PlanDrawContext& context)
{
    FillContext(context);
    if (!m_document || !context.lines)
        return;
    // The batch may already hold lines; the difference at the end gives the number added by this
    // call.
    const std::size_t before = context.lines->GetLineCount();
    context.lines->ResetTransform();
    context.lines->SetDepth(0.2f);
    CObjectGrid* grid = m_document->GetObjectGrid();
    // The order is x from, x to, z from, z to.
    const double box[4] = {context.viewX, context.viewX + context.viewWidth, context.viewZ,
                           context.viewZ + context.viewHeight};
    grid->SetDrawRange(box);
    grid->DrawRange(context);
    // Label text goes with the GUI's font unless the window brings its own.
    CPlanImGuiText text(12.0f * GetGuiScale());
    if (!context.font)
        context.font = &text;
    m_document->DrawKasenAndLabels(context, false);
    // The font is a local object, so the context must not keep its address after the return. A
    // font brought by the window is left in place.
    if (context.font == &text)
        context.font = nullptr;
    context.lines->ResetTransform();
    m_drawnLines = context.lines->GetLineCount() - before;
}

void CAPDocumentView::DrawCursorInfo(PlanDrawContext& context)
{
    FillContext(context);
    if (m_document) {
        // The texts go with the GUI's font unless the window brings its own.
        CPlanImGuiText font(12.0f * GetGuiScale());
        if (!context.font)
            context.font = &font;
        m_document->DrawPlanTexts(context);
        if (context.font == &font)
            context.font = nullptr;
    }
    // Shows the position of the part being placed or, failing that, the offset of the selection
    // drag; with neither active there is no text. The offset is the one last previewed, so the
    // numbers match what is on screen.
    char text[260];
    if (m_preview.active)
        std::snprintf(text, sizeof text, "X=%5.2f Z=%5.2f r=%3.2f", m_preview.x, m_preview.z,
                      double(m_preview.rotation));
    else if (m_drag.inProgress)
        std::snprintf(text, sizeof text, "dX=%5.2f dZ=%5.2f r=%3.2f", m_drag.lastOffset.x, m_drag.lastOffset.z,
                      double(m_drag.rotation));
    else
        return;
    // The text is 14 pixels high at 96 dpi and grows with it, for example to 21 at 144. An unknown
    // dpi of 0 counts as 96.
    const float size = 14.0f * (context.dpi > 0.0f ? context.dpi / 96.0f : 1.0f);
    ImGui::GetForegroundDrawList()->AddText(nullptr, size, ImVec2(0.0f, 0.0f), IM_COL32_WHITE, text);
}

void CAPDocumentView::DrawScreenOverlay(PlanDrawContext& context)
{
    // The document window draws the scroll bars over the plan.
    FillContext(context);
}

// [SECTION] Parts palette drag

void CAPDocumentView::BeginPartDrag(std::uint32_t partId, int x, int y)
{
    // May be called again during the same drag: it then just moves the preview and keeps the part
    // and the rotation. An id that the library does not find starts no drag.
    if (m_preview.active) {
        MovePartDrag(x, y);
        return;
    }
    CKZRParts* part = PartsCatalog().GetPartsLibrary().Find(partId);
    if (!part)
        return;
    const Vec3d p = ClientToLayout(x, y);
    m_preview.part = part;
    m_preview.startX = m_preview.anchorX = m_preview.x = p.x;
    m_preview.startZ = m_preview.anchorZ = m_preview.z = p.z;
    // A new part starts with the rotation of the last one dropped, so a row of parts can be placed
    // at the same angle.
    m_preview.rotation = m_preview.rememberedRotation;
    m_preview.active = true;
}

void CAPDocumentView::MovePartDrag(int x, int y)
{
    if (!m_preview.active)
        return;
    const Vec3d p = ClientToLayout(x, y);
    // The way moved since the start is added to the anchor. BeginPartDrag sets both to the same
    // point, so the part sits under the cursor.
    m_preview.x = p.x - m_preview.startX + m_preview.anchorX;
    m_preview.z = p.z - m_preview.startZ + m_preview.anchorZ;
}

void CAPDocumentView::RotatePartDrag(float angle)
{
    if (!m_preview.active)
        return;
    // Stays from 0 up to but not including 360: 350 + 15 gives 5, and 345 + 15 gives 0. The single
    // wrap is enough for turns of less than a full circle.
    float r = m_preview.rotation + angle;
    if (r < 0.0f)
        r += 360.0f;
    else if (r >= 360.0f)
        r -= 360.0f;
    m_preview.rotation = r;
}

void CAPDocumentView::ResetPartDragRotation()
{
    if (!m_preview.active)
        return;
    // Clears the remembered rotation as well, so that the next part also starts unturned even if
    // this drag is cancelled.
    m_preview.rotation = 0.0f;
    m_preview.rememberedRotation = 0.0f;
}

void CAPDocumentView::DropPartDrag(int x, int y)
{
    if (!m_preview.active)
        return;
    // The last move has to come while the preview is still active, because MovePartDrag does
    // nothing otherwise. The position and rotation stay readable after the flag is cleared and are
    // used for the new object below.
    MovePartDrag(x, y);
    m_preview.active = false;
    CKZRParts* part = m_preview.part;
    m_preview.part = nullptr;
    m_preview.rememberedRotation = m_preview.rotation;
    if (!m_document || !part)
        return;
    // One undo group: created in the active layer, selected, joined to its
    // neighbours, snapped onto the nearest joined joint and fitted in height.
    m_document->CreateObjectAt(part, Vec3d{m_preview.x, 0.0, m_preview.z}, m_preview.rotation);
    // The palette had the focus during the drag.
    CAppBase* app = CAppBase::Get();
    if (CMainWin* main = app ? GetMainWin(*app) : nullptr; main && main->GetHandle())
        platform::SetForegroundWindow(main->GetHandle());
    if (app)
        app->AutoShowToolWindow(2);
}

void CAPDocumentView::CancelPartDrag()
{
    // The remembered rotation is not updated, so turns made during a cancelled drag do not carry
    // over to the next part.
    m_preview.active = false;
    m_preview.part = nullptr;
}
