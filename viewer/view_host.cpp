// The viewer host: a run's start and release, the frame's world step and
// render, the exit key, and the frame profiler.
#include "viewer/view_host.h"

#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "platform/windows/window.h"
#include "render/device.h"
#include "render/model_texture_cache.h"
#include "shell/document_window.h"
#include "shell/part_models.h"
#include "shell/viewer_service.h"
#include "sim/view_runtime.h"
#include "viewer/view_scene.h"
#include "viewer/view_sky.h"

// [SECTION] Profiler

void CViewProfiler::Reset()
{
    // Clearing keeps the storage, so the reserve below does its work the first time and later
    // frames reuse the room.
    m_marks.clear();
    if (m_marks.capacity() < kCapacity)
        m_marks.reserve(kCapacity);
}

void CViewProfiler::Mark(const char* label)
{
    // The delta stays 0 until ComputeDeltas runs; a null label is stored as an empty one.
    m_marks.push_back(MarkRecord{CAppBase::Get()->GetElapsedTime(), label ? label : "", 0.0});
}

void CViewProfiler::ComputeDeltas()
{
    // Starts at the second mark, so the first keeps 0 and an empty list is left alone. Marks at
    // 2.000 s and 2.016 s give the second a delta of 16 ms.
    for (std::size_t i = 1; i < m_marks.size(); ++i)
        m_marks[i].delta = (m_marks[i].time - m_marks[i - 1].time) * 1000.0;
}

// [SECTION] Host

CViewHost::CViewHost()
    : m_scene(std::make_unique<CViewScene>()), m_modelTextures(std::make_unique<CModelTextureCache>())
{
    // The step may hold the bare host pointer because the host owns the scene and cannot be
    // copied.
    m_scene->SetOverlayStep([this] { DrawOverlays(); });
}

// The bar's background, the mini-map, then the logo, buttons and status
// text, blended over the picture.
void CViewHost::DrawOverlays()
{
    if (!m_world || !m_device)
        return;
    // Later draws cover earlier ones, so the labels come first and the bar and the mini-map lie
    // over them. The blend state goes back to 0 at the end.
    m_device->SetBlendState(1);
    m_labelSprites.Draw(m_device);
    m_device->SetBlendState(1);
    m_console.DrawBar(m_device, m_viewWidth);
    m_miniMap.Draw(m_device, m_camera.m_eye);
    m_console.Draw(m_device);
    m_device->SetBlendState(0);
}

// The shader sets went with their device before this; a run still held
// here at program exit is dropped without touching its document.
CViewHost::~CViewHost()
{
    // After ReleaseShaders the device is null and the cache is no longer registered. Otherwise the
    // registration has to go here, because the cache dies with the host.
    if (m_device)
        SetPartModelTextureCache(nullptr);
}

namespace {

const CAResource* AppResources()
{
    CAppBase* app = CAppBase::Get();
    return app ? app->GetResource() : nullptr;
}

bool AutoHideConsole()
{
    const CAppBase* app = CAppBase::Get();
    return app && app->Settings().autTitle;
}

// What the console's buttons do: the main window's commands and show
// states, and the host's switches.
ConsoleActions ConsoleActionsOf(CViewHost& host)
{
    ConsoleActions actions;
    // Only the exit command is passed on; any other number is dropped. The captured reference
    // stays good because the host handed in by Start is the program-long one.
    actions.postCommand = [&host](int command) {
        if (command == CViewHost::kExitCommand)
            host.PostExitOnKey(true);
    };
    // The handle is asked for at each call instead of being stored, so the actions follow the main
    // window as it is at that moment and do nothing while there is none.
    const auto mainWindow = [] { return static_cast<platform::HWND>(CAppBase::MainWindowHandle()); };
    actions.showMainWindow = [mainWindow](int command) {
        if (platform::HWND hwnd = mainWindow())
            platform::ShowWindow(hwnd, command);
    };
    actions.mainWindowMaximised = [mainWindow] {
        platform::HWND hwnd = mainWindow();
        return hwnd && platform::IsZoomed(hwnd);
    };
    actions.toggleSidePanel = [&host] { return host.ToggleSidePanel(); };
    actions.toggleObjectLabels = [&host] { return host.ToggleObjectLabels(); };
    actions.toggleMiniMap = [&host] { host.MiniMap().Toggle(); };
    return actions;
}

} // namespace

CViewHost& GetViewHost()
{
    static CViewHost host;
    return host;
}

void CViewHost::InitShaders(CKZRWindowDoc* window, CXDevice* device)
{
    m_window = window;
    m_device = device;
    m_scene->Init(device);
    // The cache gets its device before it is registered for the part models, so nobody reaches it
    // through the registration without one.
    m_modelTextures->SetDevice(device);
    SetPartModelTextureCache(m_modelTextures.get());
    // A device made again during a run (a lost context) gets the run's
    // overlays again.
    if (m_world)
        m_scene->CreateRunObjects();
}

void CViewHost::ReleaseShaders()
{
    // The cache is unregistered before its GPU side is released, and the device pointer is cleared
    // last because this test needs it. The world is not touched: a run survives the loss of its
    // device, and InitShaders recognises it by m_world.
    if (m_device)
        SetPartModelTextureCache(nullptr);
    m_scene->ReleaseAreaMap();
    m_scene->ReleaseSpriteGroups();
    // The sky's shaders, pictures and meshes belong to this device.
    GetViewSky().ReleaseGraphics();
    m_modelTextures->ReleaseGpu();
    m_scene->Release();
    m_device = nullptr;
    m_window = nullptr;
}

void CViewHost::Start(bool flag)
{
    m_running = true;
    m_exitPosted = false;
    if (!m_document)
        return;
    // A run still going is ended first. Release sets m_running to false, which is why it is set
    // again below.
    if (m_world)
        Release();
    m_running = true;
    // The texture lists get their resources and device before the world is made, since the world
    // is handed the layout list and starts up with it.
    m_layoutTextures.SetResourceList(&m_document->LayoutResources());
    m_systemTextures.SetResourceList(&m_document->SystemResources());
    m_layoutTextures.SetDevice(m_device);
    m_systemTextures.SetDevice(m_device);
    m_world = std::make_unique<CViewerWorld>(*m_document);
    m_world->SetDevice(m_device);
    m_world->SetLayoutTextures(&m_layoutTextures);
    CViewScene* scene = m_scene.get();
    m_world->SetOverlaySteps([scene] { scene->CreateRunObjects(); }, [scene] { scene->ReleaseRunObjects(); });
    m_world->ViewerInit(flag);
    m_console.Init(*m_document, m_device, AppResources());
    m_console.SetActions(ConsoleActionsOf(*this));
    m_miniMap.Init(*m_document, m_device, AppResources());
    m_miniMap.SetPosition(8.0f, 48.0f);
    m_labelSprites.Init(m_device, AppResources());
    // The batch exists for the overlays only after the sprites' Init, so this order matters;
    // Release takes the pointer back before it releases the sprites.
    m_runOverlays.SetLabelSprites(m_labelSprites.Batch());
    m_world->SetMouseOverlay(&m_overlayMouse);
    m_world->SetRunOverlays(&m_runOverlays);
    const CAppBase* app = CAppBase::Get();
    // The power line setting counts in a test run only; an ordinary run passes false whatever the
    // setting says.
    m_scene->Wires().Build(*m_document, flag && app && app->Settings().testPowerLine);
    // The index is built before the area map and the sprite groups, which both receive this cache.
    m_modelTextures->BuildIndex();
    m_scene->BuildAreaMap(*m_document, m_modelTextures.get());
    m_scene->BuildSpriteGroups(*m_document, m_modelTextures.get());
    // Comes last, when the overlays, wires and area map are all in place for the first step.
    m_world->StartRun();
}

void CViewHost::StartAtPlanPoint(double x, double z)
{
    // The camera control belongs to the world, so this has an effect only after Start has made
    // one.
    if (m_world)
        m_world->CameraControl().StartAtPlanPoint(x, z);
}

int CViewHost::Frame()
{
    if (!m_document || !m_world)
        return 0;
    m_profiler.Reset();
    m_profiler.Mark("loop begin");
    const bool autoHide = AutoHideConsole();
    // The pointer's move lights the button under it and shows or hides
    // the bar.
    if (!m_input.imguiWantsMouse)
        m_console.MouseInput(m_input.mouseX, m_input.mouseY, m_input.leftDown, false, autoHide);
    // The run overlays held by the world are bound to this batch, so it is opened before the
    // world's step.
    m_labelSprites.BeginFrame();
    m_world->ViewerFrame(m_input);
    // A copy taken after the step: the console, the mini-map and Render all use the same view for
    // this frame.
    m_camera = m_world->RenderCamera();
    const CAppBase* app = CAppBase::Get();
    // GetViewSize leaves its arguments alone without a window, so the zeros set here are what the
    // console then gets.
    int width = 0, height = 0;
    GetViewSize(width, height);
    m_console.Frame(width, app ? app->GetSystemTime() : 0.0, m_world->CameraControl().GetCaption(), m_camera.m_eye,
                    autoHide);
    m_miniMap.CollectIcons(*m_world);
    return 0;
}

int CViewHost::Render(ViewRenderContext& context)
{
    if (!m_document || !m_world)
        return 0;
    // Stored before the scene is drawn, because the overlay step set in the constructor reads the
    // width for the bar.
    m_viewWidth = context.width;
    m_viewHeight = context.height;
    if (context.device)
        context.device->SetDepthState(0);
    context.camera = &m_camera;
    context.scene = m_scene.get();
    if (context.device && context.deferred)
        m_scene->RenderScene(*m_world, context);
    if (context.device)
        context.device->SetDepthState(1);
    // Done after the drawing, so marks set while rendering get their times too.
    m_profiler.ComputeDeltas();
    return 0;
}

void CViewHost::PostExitOnKey(bool pressed)
{
    if (!pressed)
        return;
    // Set before the command goes out, so IsBeingLeft already answers true if the receiver asks at
    // once. A sink replaces the window; with neither, only the flag remains. Each further call
    // with the key down sends the command again.
    m_exitPosted = true;
    if (m_commandSink)
        m_commandSink(kExitCommand);
    else if (m_window)
        m_window->PostCommandToMainWindow(kExitCommand);
}

// Takes the run apart from the outside in: the overlays are detached before the world ends, and
// the textures go after the world that used them. The resource lists belong to the document, which
// the host outlives, so their pointers are dropped as well. Without a world the rest is still
// cleared.
void CViewHost::Release()
{
    m_scene->ReleaseAreaMap();
    m_scene->ReleaseSpriteGroups();
    m_console.Release();
    m_miniMap.Release();
    m_runOverlays.SetLabelSprites(nullptr);
    m_labelSprites.Release();
    if (m_world) {
        m_world->SetMouseOverlay(nullptr);
        m_world->SetRunOverlays(nullptr);
        m_world->ViewerRelease();
        m_world.reset();
    }
    m_systemTextures.Clear();
    m_layoutTextures.Clear();
    m_systemTextures.SetResourceList(nullptr);
    m_layoutTextures.SetResourceList(nullptr);
    m_running = false;
    m_exitPosted = false;
}

bool CViewHost::ToggleSidePanel()
{
    if (!m_world)
        return false;
    m_world->SetPanelShown(!m_world->IsPanelShown());
    return m_world->IsPanelShown();
}

bool CViewHost::ToggleObjectLabels()
{
    return m_world ? m_runOverlays.ToggleLabels() : false;
}

bool CViewHost::OverlayMouse::MousePress(int button, int x, int y)
{
    if (button != 1 || !m_host.m_world)
        return false;
    // The buttons are asked before the strip they lie on; the other way round, a click on one
    // would start moving the window. The mini-map gets what is left, and a false result leaves the
    // press to the camera.
    if (m_host.m_console.MouseInput(x, y, true, false, AutoHideConsole()))
        return true;
    // The top strip moves the main window, as its caption would.
    if (y < CViewConsole::kBarHeight) {
        platform::BeginWindowMove(static_cast<platform::HWND>(CAppBase::MainWindowHandle()));
        return true;
    }
    return m_host.m_miniMap.MouseInput(*m_host.m_world, x, y, 0);
}

bool CViewHost::OverlayMouse::MouseHold(int button, int x, int y)
{
    // The last argument tells the mini-map a held button (1) from a fresh press (0).
    return button == 1 && m_host.m_world && m_host.m_miniMap.MouseInput(*m_host.m_world, x, y, 1);
}

bool CViewHost::OverlayMouse::MouseRelease(int button, int x, int y)
{
    return button == 1 && m_host.m_console.MouseInput(x, y, false, true, AutoHideConsole());
}

void CViewHost::GetViewSize(int& width, int& height) const
{
    if (!m_window)
        return;
    width = m_window->GetClientWidth();
    height = m_window->GetClientHeight();
}

void CViewHost::GetCursorClientPos(int& x, int& y) const
{
    if (!m_window)
        return;
    x = m_window->GetMouseX();
    y = m_window->GetMouseY();
}

// [SECTION] The document window's viewer

namespace {

class CViewHostService : public CViewerService {
public:
    void AttachWindow(CKZRWindowDoc& window, CXDevice* device) override { GetViewHost().InitShaders(&window, device); }
    void DetachWindow() override { GetViewHost().ReleaseShaders(); }
    // The document has to be set before Start, and the plan point given after it, when the world
    // exists. The plan coordinates are ignored in an ordinary run.
    void Start(CKZRDocument& document, bool testRun, double planX, double planZ) override
    {
        CViewHost& host = GetViewHost();
        host.SetDocument(&document);
        host.Start(testRun);
        if (testRun)
            host.StartAtPlanPoint(planX, planZ);
    }
    void PostExitOnKey(bool pressed) override { GetViewHost().PostExitOnKey(pressed); }
    bool IsBeingLeft() const override { return GetViewHost().IsBeingLeft(); }
    void Frame(const ViewerFrameInput& input) override
    {
        CViewHost& host = GetViewHost();
        host.SetFrameInput(input);
        host.Frame();
    }
    bool Render(CXDevice& device, CXDeferredRenderer* deferred, int width, int height) override
    {
        CViewHost& host = GetViewHost();
        // False tells the window that no picture was made: there is no run, no deferred renderer,
        // or the scene is not ready. The same answer follows when drawing left no composed pass.
        if (!host.GetWorld() || !deferred || !host.GetScene()->IsReady())
            return false;
        ViewRenderContext context;
        context.device = &device;
        context.width = float(width);
        context.height = float(height);
        context.deferred = deferred;
        host.Render(context);
        return !host.GetScene()->GetComposedPasses().empty();
    }
    void Release() override { GetViewHost().Release(); }
};

} // namespace

void InstallViewerService()
{
    // Registered by address, so the object has to last as long as the program; calling this again
    // registers the same one.
    static CViewHostService service;
    SetViewerService(&service);
}
