#pragma once
// The document window: the child of the main window in which layouts are
// shown. It owns the GPU device on its own GL child window, the editor's 2D
// line shader and batch, the Dear ImGui context with its OpenGL back end and
// the list of views (one per tab, newest first, each with its own origin,
// zoom and scroll bars), and draws one frame per idle pass of the message
// loop: the plan of the current view's layout (editor mode) or the viewer's
// scene.
//
// The window follows its screen's DPI (the GUI fonts are rebuilt at the new
// size) and survives the loss of its GL context: the GPU side is made again
// on a new context and the views carry on where they were.
//
// Index
//   [SECTION] Construction
//   [SECTION] Frames
//   [SECTION] View
//   [SECTION] Members
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/image/plan_line_batch.h"
#include "layout/document/tree/tree_controller.h"
#include "platform/windows/win_types.h"
#include "shell/document_view.h"
#include "shell/frame_pacer.h"
#include "shell/imgui_key_queue.h"
#include "shell/view_scroll_bars.h"

namespace platform {
class GpuChildSurface;
struct GpuInputEvent;
} // namespace platform
class CXDevice;
class CXLine2D;
class CXLine2DShader;
class CXSprite2DShader;
class CXDeferredRenderer;
class CKZRData;
class CKZRDocument;
struct ImGuiContext;
struct ImGuiIO;

class CKZRWindowDoc : public CTreeDropTarget {
public:
    // [SECTION] Construction
    CKZRWindowDoc();
    ~CKZRWindowDoc();
    CKZRWindowDoc(const CKZRWindowDoc&) = delete;
    CKZRWindowDoc& operator=(const CKZRWindowDoc&) = delete;

    // 0, or E_FAIL when the GL window or the device cannot be made (the
    // window then runs no frames). `parent` is the main window.
    HRESULT Create(platform::HWND parent, int width, int height);
    void Destroy();
    bool IsReady() const { return m_ready; }
    // Pixels of the parent's client area.
    void Place(const platform::RECT& rect);
    // Places the window at (0, 0) with the main window's outer size.
    void FitToMainWindow();
    const platform::RECT& GetPlaceRect() const { return m_placeRect; }

    // [SECTION] Frames
    // One frame: ImGui's new frame, the editor's plan or the viewer's scene,
    // ImGui's draw data, present. Nothing unless ready.
    void Frame();
    // One idle pass of the message loop: a frame when the next one is due
    // (frame_pacer.h: with "syncframe" on, at most one per refresh of the
    // screen, and none while nothing changes in the editor).
    void FrameWhenDue();
    // Seconds the message loop may wait for a message before the next
    // frame is due (0: it is due now); negative when the window runs no
    // frames (not ready).
    double SecondsToNextFrame();
    // On (with a current view of a document): the viewer runs the view's
    // document; a test run starts its free camera over the centre the view
    // showed. Off: the deferred renderer's targets go and the run is
    // released, the layout as it was.
    void SetViewerMode(bool on, bool testRun = true);
    bool IsViewerMode() const { return m_viewerMode; }
    // The run asked the main window to leave it (Esc, the console's exit,
    // or a script interrupted to leave) and is still on.
    bool IsViewerBeingLeft() const;
    // An ImGui field (a text box of a panel) takes the keyboard now.
    bool ImGuiWantsKeyboard() const;
    // The renderer the viewer draws through (null when it could not be
    // made).
    CXDeferredRenderer* GetDeferredRenderer() const { return m_deferred.get(); }
    // Posts a WM_COMMAND to the main window (the viewer's exit command).
    void PostCommandToMainWindow(int command);
    // Frames drawn so far, and the objects the last editor frame drew.
    std::uint64_t GetFrameCount() const { return m_frames; }
    int GetDrawnObjectCount() const { return m_drawnObjects; }
    // Builds the editor frame's lines without the GPU (for timing).
    void BuildPlanLines();
    // The lines the view drew in the last editor frame (view pixels).
    const CPlanLineBatch& GetPlanBatch() const { return m_planBatch; }

    // [SECTION] Views (one per tab)
    // Makes a view of the document at the head of the list (it does not
    // become current); the view starts at the document's saved placement,
    // else at `zoom`. 0 and the new view's id, or E_FAIL without a document.
    HRESULT CreateView(int& viewId, CKZRDocument* document, double zoom);
    // True when a view with that id exists.
    bool FindView(int viewId) const;
    // The view with that id becomes current (none when there is none).
    void SelectView(int viewId);
    void CloseView(int viewId);
    // Closes every view of the document (before it is deleted).
    void CloseViewsOfDocument(int documentId);
    void CloseAllViews();
    int GetViewCount() const { return int(m_views.size()); }
    int CountViewsOfDocument(int documentId) const;
    // The current view's id, 0 when there is none.
    int GetCurrentViewId() const;
    // The ids of the views, newest first.
    std::vector<int> GetViewIds() const;
    // The document a view shows (null for an unknown id), and where it
    // looks: its top-left layout point and zoom (false for an unknown id).
    CKZRDocument* GetViewDocument(int viewId) const;
    bool GetViewState(int viewId, double& originX, double& originZ, double& zoom) const;

    // The document shown: the newest view of it becomes current, made when
    // it has none; null leaves no current view.
    void SetDocument(CKZRDocument* document);
    CKZRDocument* GetDocument() const { return V().document; }
    // The current view's layout point at its top-left corner and its zoom
    // (pixels per layout unit).
    double GetOriginX() const { return V().originX; }
    double GetOriginZ() const { return V().originZ; }
    double GetZoom() const { return V().zoom; }
    void SetView(double originX, double originZ, double zoom);
    void CenterOn(double x, double z);
    double GetCentreX() const;
    double GetCentreZ() const;
    int GetClientWidth() const { return m_width; }
    int GetClientHeight() const { return m_height; }
    // Mouse input in client pixels (the GL window's handler calls it; tests
    // call it directly).
    void OnInput(const platform::GpuInputEvent& event);
    const CViewScrollBars& ScrollBars() const { return V().bars; }
    CXDevice* GetDevice() const { return m_device.get(); }

    // [SECTION] Object search and selection
    // With a current view of a document: the document's search of the same
    // name; a found object is centred in the view at its zoom. Null (the
    // view left where it is) when nothing is found or there is no view.
    CKZRData* FindObjectById(std::int32_t id);
    CKZRData* FindObjectByName(const char16_t* name);
    CKZRData* FindObjectByType(std::int32_t typeCode);
    CKZRData* FindNextObject();
    CKZRData* FindPrevObject();
    // What the layout document asks of its view (through the document shell
    // service). Each acts on the current view only when it shows that
    // document: ScrollViewToObject lets the view scroll by its own rule
    // (centred on the object without a view object); GetViewCentre is false
    // for another document.
    void ScrollViewToObject(CKZRDocument& document, const CKZRData& object);
    bool GetViewCentre(const CKZRDocument& document, double& x, double& z, double& zoom) const;
    void CentreViewOn(const CKZRDocument& document, double x, double z);
    // Forwarded to the current view's document; nothing without one.
    void SelectAll();
    void SelectOutsideLayout();
    void ClearSelection();

    // [SECTION] Popups (document_popups.h)
    // True requests the popup (drawn from the next editor frame); false
    // does nothing.
    void EnvironmentSettings(bool open);
    // True also takes the edited sizes from the document again.
    void LayoutSizePopup(bool open);

    // [SECTION] DPI and device loss
    // The DPI of the window's screen as the last frame saw it.
    float GetDpi() const { return m_dpi; }
    // The screen's DPI changed: GUI fonts and style at the new scale, the
    // bars and the device at the new pixel size, the view's centre kept.
    // Frames call it when the surface's DPI differs.
    void OnDpiChanged(float dpi);
    // The GL context went away (a driver reset, or LoseContextForTesting):
    // the GPU side is released and made again on a new context; the views
    // are kept. False when no new context could be made (no frames run).
    bool RecoverDevice();
    // Times the GPU side was made again.
    int GetDeviceRecoveryCount() const { return m_recoveries; }
    // Drops the GL context as a driver reset does (tests).
    void LoseContextForTesting();

    // [SECTION] Parts dragged in from the parts palette
    // (document_window_drop.cpp). The target is the view that places parts;
    // without one the drag is followed but nothing is placed.
    void SetPartDragTarget(CPartDragTarget* target) { m_partDrag = target; }
    bool IsDropWindowAt(int screenX, int screenY) override;
    std::intptr_t OnTreeDragMessage(std::uint32_t message, std::uintptr_t wParam) override;

    // [SECTION] The editor's view
    // The view of the shown document (null without a view maker or a
    // document); made by the installed maker when a document is first set,
    // and the target of the parts palette's drag.
    CDocumentViewBase* GetView() const { return V().view.get(); }
    // The cursor in client pixels as the last input left it.
    int GetMouseX() const { return m_mouseX; }
    int GetMouseY() const { return m_mouseY; }
    // True in the frame in which the scroll bars took the mouse.
    bool ScrollBarsTookMouse() const { return m_barsTookMouse; }
    // A command for the view; false when there is none or it declined.
    bool OnViewCommand(int id);

    // Margin around the layout the scroll bars reach (layout units): the
    // setting "scroll_param", 0..2000.
    static double ScrollMargin();

private:
    // One view of a document: its tab's id, the editor's view object (none
    // without a view maker) and where it looks.
    struct ViewTab {
        int id = 0;
        CKZRDocument* document = nullptr;
        std::unique_ptr<CDocumentViewBase> view;
        double originX = 0.0, originZ = 0.0, zoom = 0.1;
        CViewScrollBars bars;
    };
    ViewTab& V() { return m_current ? *m_current : m_noView; }
    const ViewTab& V() const { return m_current ? *m_current : m_noView; }
    void MakeCurrent(ViewTab* tab);
    // The held buttons' releases go elsewhere: they count as up, and the
    // current view ends what it was drawing.
    void LoseMouse();
    HRESULT CreateGpu();
    void ReleaseGpu();
    void ApplyGuiScale();
    void OnResize(int width, int height);
    void UpdateScrollBars();
    // The steps of Frame: the device's context made current (made again
    // after a loss), the viewer's Esc, the editor's interface, the render.
    bool MakeFrameContextCurrent();
    void TakeViewerEscape(ImGuiIO& io);
    void DrawEditorInterface(double now);
    void RenderAndPresent();
    // A frame is wanted whatever else happens: a run, a held button or key,
    // a press or wheel not taken yet, an ImGui text field with its cursor.
    bool WantsFramesNow() const;
    void RenderEditor();
    // The run's world step and picture; false when the run is being left
    // and the frame is not to be shown.
    bool RenderViewer();
    void RenderView();
    void DrawLandPlan(const PlanDrawContext& context);
    void FeedImGuiInput();
    // The view's bars drawn from the scroll-bar atlas on this device.
    void SkinScrollBars(ViewTab& tab);
    void DrawScrollBars();
    CKZRData* ShowFound(CKZRData* found);
    void DrawPopups();

    // [SECTION] Members
    std::unique_ptr<platform::GpuChildSurface> m_surface;
    std::unique_ptr<CXDevice> m_device;
    std::unique_ptr<CXLine2DShader> m_lineShader;
    std::unique_ptr<CXSprite2DShader> m_spriteShader;
    std::unique_ptr<CXDeferredRenderer> m_deferred;
    std::unique_ptr<CXLine2D> m_lines;
    std::unique_ptr<CXLine2D> m_overlay;
    ImGuiContext* m_imgui = nullptr;
    // Keys and typed text on their way to ImGui, in order.
    CImGuiKeyQueue m_keys;
    bool m_imguiBackEnd = false;
    bool m_ready = false;
    bool m_viewerMode = false;
    std::vector<std::unique_ptr<ViewTab>> m_views; // newest first
    ViewTab* m_current = nullptr;
    ViewTab m_noView; // what the window shows without a current view
    int m_nextViewId = 1;
    int m_width = 640, m_height = 480;
    float m_dpi = 96.0f;
    int m_recoveries = 0;
    int m_mouseX = -1, m_mouseY = -1;
    bool m_leftDown = false;
    // A press seen since the last frame: a click that begins and ends
    // between two frames still reaches the frame as a press, at the place
    // it began.
    bool m_leftPressLatch = false;
    int m_leftPressX = 0, m_leftPressY = 0;
    // A release seen since the last frame, and where: the editor's next
    // frame sees it there, so a quick click or the end of a quick drag ends
    // on what it was made on even when the mouse has moved on since.
    bool m_leftReleaseLatch = false;
    int m_leftReleaseX = 0, m_leftReleaseY = 0;
    bool m_rightDown = false, m_middleDown = false;
    // The buttons held when the view lost the mouse count as up until a
    // new press or until none is held.
    bool m_mouseLost = false;
    bool m_ctrl = false, m_shift = false, m_alt = false;
    // Esc as the input devices saw it at the last frame (one exit per press).
    bool m_escHeld = false;
    int m_pendingWheel = 0;
    bool m_pendingWheelHorizontal = false;
    bool m_barsTookMouse = false;
    CPlanLineBatch m_planBatch;
    std::uint64_t m_frames = 0;
    CFramePacer m_pacer;
    // The program's activity count as the pacer last took it.
    std::uint64_t m_activitySeen = 0;
    // ImGui after the last frame: a text field took the keys (its cursor
    // blinks), a key or a button was down.
    bool m_imguiBusy = false;
    int m_drawnObjects = 0;
    double m_lastFrameTime = 0.0;
    platform::HWND m_parent = nullptr;
    platform::RECT m_placeRect{0, 0, 640, 480};
    CPartDragTarget* m_partDrag = nullptr;
    std::uint32_t m_partDragId = 0;
};
