#pragma once
// CViewHost: the single object through which the document window runs a
// layout in 3D. It lives for the whole program (GetViewHost), outlives
// every document and keeps what the viewer keeps between runs: the scene's
// shader sets and drawing resources, the host camera and a small frame
// profiler. A run's own state (CViewerWorld) is made at Start and goes at
// Release.
//
// Calling order over a run: SetDocument, Start, then once per frame
// PostExitOnKey, Frame, Render, and at the end Release. InitShaders comes
// before the first run and ReleaseShaders after the last.
//
// Index
//   [SECTION] Profiler
//   [SECTION] Render context
//   [SECTION] Host
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layout/document/scene/view_camera.h"
#include "viewer/run_overlays.h"
#include "viewer/view_overlays.h"
#include "viewer/view_res_texture.h"
#include "viewer/viewer_world.h"

class CKZRDocument;
class CKZRWindowDoc;
class CModelTextureCache;
class CXDeferredRenderer;
class CXDevice;
class CViewScene;

// [SECTION] Profiler

// Frame timing marks: seconds of the application's elapsed-time clock and
// the milliseconds since the mark before.
class CViewProfiler {
public:
    static constexpr std::size_t kCapacity = 256;
    struct MarkRecord {
        double time = 0.0;
        std::string label;
        double delta = 0.0;
    };

    CViewProfiler() { Reset(); }
    // Drops every mark; the storage keeps room for kCapacity marks.
    void Reset();
    void Mark(const char* label);
    // Each mark after the first gets the milliseconds since the one before.
    void ComputeDeltas();
    const std::vector<MarkRecord>& Marks() const { return m_marks; }

private:
    std::vector<MarkRecord> m_marks;
};

// [SECTION] Render context

// What the document window hands the host every frame to draw with; the
// scene renderer completes the scene inputs and the host its resources.
struct ViewRenderContext {
    CXDevice* device = nullptr;
    float width = 0.0f, height = 0.0f;
    CXDeferredRenderer* deferred = nullptr;
    // Scene inputs from the sky: its light value and count, eight lighting
    // records and the daylight flag, then fixed constants.
    float lightValue = 0.0f;
    int lightCount = 0;
    float lighting[8][4] = {};
    bool daylight = true;
    float fixedConstants[15] = {};
    // Host resources, filled by CViewHost::Render.
    CViewCamera* camera = nullptr;
    CViewScene* scene = nullptr;
};

// [SECTION] Host

class CViewHost {
public:
    static constexpr int kExitCommand = 599;

    CViewHost();
    ~CViewHost();
    CViewHost(const CViewHost&) = delete;
    CViewHost& operator=(const CViewHost&) = delete;

    void SetDocument(CKZRDocument* document) { m_document = document; }
    CKZRDocument* GetDocument() const { return m_document; }
    // The scene's shader sets on the window's device; once per device.
    void InitShaders(CKZRWindowDoc* window, CXDevice* device);
    void ReleaseShaders();

    // Starts a run of the attached document; flag 1 is a test run.
    void Start(bool flag);
    // The free camera over a plan point (a test run started from the
    // editor's view).
    void StartAtPlanPoint(double x, double z);
    // One world step; 0.
    int Frame();
    // Draws one frame into the context's targets; 0.
    int Render(ViewRenderContext& context);
    // While pressed, posts the exit command (599) to the main window.
    void PostExitOnKey(bool pressed);
    void Release();
    bool IsRunning() const { return m_running; }
    // The exit command was posted in this run: the run ends before the
    // next frame, and what is left of this one need not be drawn.
    bool IsBeingLeft() const { return m_running && m_exitPosted; }
    // Shows or hides the running layout's side panel; the new state (false
    // without a run).
    bool ToggleSidePanel();
    // Shows or hides the object labels; the new state.
    bool ToggleObjectLabels();
    CViewConsole& Console() { return m_console; }
    CViewMiniMap& MiniMap() { return m_miniMap; }
    CViewRunOverlays& RunOverlays() { return m_runOverlays; }

    // The input the next Frame reads (the document window fills it).
    void SetFrameInput(const ViewerFrameInput& input) { m_input = input; }
    // Where PostExitOnKey sends the command; by default the main window
    // that owns the attached document window.
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // The client size of the viewer window at its last resize; nothing
    // without a window.
    void GetViewSize(int& width, int& height) const;
    void GetCursorClientPos(int& x, int& y) const;

    CViewProfiler& Profiler() { return m_profiler; }
    CViewCamera& Camera() { return m_camera; }
    CViewerWorld* GetWorld() const { return m_world.get(); }
    CViewScene* GetScene() const { return m_scene.get(); }
    // Textures of the layout's own and of its system resources, made on
    // first use during a run and dropped at Release.
    CViewResTextureList& LayoutTextures() { return m_layoutTextures; }
    CViewResTextureList& SystemTextures() { return m_systemTextures; }
    // The texture pages of the structure models built while the host has
    // a device; the area blocks draw per page.
    CModelTextureCache& ModelTextures() { return *m_modelTextures; }
    CXDevice* GetDevice() const { return m_device; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }

private:
    void DrawOverlays();

    CXDevice* m_device = nullptr;
    CKZRDocument* m_document = nullptr;
    CKZRWindowDoc* m_window = nullptr;
    float m_viewWidth = 0.0f, m_viewHeight = 0.0f;
    CViewProfiler m_profiler;
    CViewCamera m_camera;
    std::unique_ptr<CViewScene> m_scene;
    std::unique_ptr<CViewerWorld> m_world;
    bool m_running = false;
    bool m_exitPosted = false;
    ViewerFrameInput m_input;
    std::function<void(int)> m_commandSink;
    CViewResTextureList m_layoutTextures;
    CViewResTextureList m_systemTextures;
    std::unique_ptr<CModelTextureCache> m_modelTextures;
    // The console bar and the mini-map take the run's mouse before the
    // camera does.
    class OverlayMouse final : public CViewMouseOverlay {
    public:
        explicit OverlayMouse(CViewHost& host) : m_host(host) {}
        bool MousePress(int button, int x, int y) override;
        bool MouseHold(int button, int x, int y) override;
        bool MouseRelease(int button, int x, int y) override;

    private:
        CViewHost& m_host;
    };
    CViewConsole m_console;
    CViewMiniMap m_miniMap;
    CViewLabelSprites m_labelSprites;
    CViewRunOverlays m_runOverlays;
    OverlayMouse m_overlayMouse{*this};
};

CViewHost& GetViewHost();
// Lets the document window run layouts through the host.
void InstallViewerService();
