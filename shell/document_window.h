#pragma once
// The document window: the child of the main window in which layouts are
// shown. It owns the GPU device on its own GL child window, the editor's 2D
// line shader and batch, the Dear ImGui context with its OpenGL back end and
// the view's scroll bars, and draws one frame per idle pass of the message
// loop: the plan of the open layout (editor mode) or the viewer's scene.
//
// Index
//   [SECTION] Construction
//   [SECTION] Frames
//   [SECTION] View
//   [SECTION] Members
#include <cstdint>
#include <memory>

#include "core/plan_line_batch.h"
#include "core/result.h"
#include "layout/document/tree_controller.h"
#include "platform/win_types.h"
#include "shell/document_view.h"
#include "shell/view_scroll_bars.h"

namespace platform {
class GpuChildSurface;
struct GpuInputEvent;
} // namespace platform
class CXDevice;
class CXLine2D;
class CXLine2DShader;
class CKZRDocument;
struct ImGuiContext;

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
    const platform::RECT& GetPlaceRect() const { return m_placeRect; }

    // [SECTION] Frames
    // One frame: ImGui's new frame, the editor's plan or the viewer's scene,
    // ImGui's draw data, present. Nothing unless ready.
    void Frame();
    void SetViewerMode(bool on);
    bool IsViewerMode() const { return m_viewerMode; }
    // Frames drawn so far, and the objects the last editor frame drew.
    std::uint64_t GetFrameCount() const { return m_frames; }
    int GetDrawnObjectCount() const { return m_drawnObjects; }
    // Builds the editor frame's lines without the GPU (for timing).
    void BuildPlanLines();

    // [SECTION] View
    // The document shown; the view starts at its saved placement.
    void SetDocument(CKZRDocument* document);
    CKZRDocument* GetDocument() const { return m_document; }
    // The layout point at the view's top-left corner and the zoom (pixels
    // per layout unit).
    double GetOriginX() const { return m_originX; }
    double GetOriginZ() const { return m_originZ; }
    double GetZoom() const { return m_zoom; }
    void SetView(double originX, double originZ, double zoom);
    void CenterOn(double x, double z);
    double GetCentreX() const;
    double GetCentreZ() const;
    int GetClientWidth() const { return m_width; }
    int GetClientHeight() const { return m_height; }
    // Mouse input in client pixels (the GL window's handler calls it; tests
    // call it directly).
    void OnInput(const platform::GpuInputEvent& event);
    const CViewScrollBars& ScrollBars() const { return m_scrollBars; }
    CXDevice* GetDevice() const { return m_device.get(); }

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
    CDocumentViewBase* GetView() const { return m_view.get(); }
    // The cursor in client pixels as the last input left it.
    int GetMouseX() const { return m_mouseX; }
    int GetMouseY() const { return m_mouseY; }
    // True in the frame in which the scroll bars took the mouse.
    bool ScrollBarsTookMouse() const { return m_barsTookMouse; }
    // A command for the view; false when there is none or it declined.
    bool OnViewCommand(int id);

    // Margin around the layout the scroll bars reach (layout units).
    static constexpr double kScrollMargin = 500.0;

private:
    void OnResize(int width, int height);
    void UpdateScrollBars();
    void RenderEditor();
    void RenderViewer();
    void RenderView();
    void FeedImGuiInput();

    // [SECTION] Members
    std::unique_ptr<platform::GpuChildSurface> m_surface;
    std::unique_ptr<CXDevice> m_device;
    std::unique_ptr<CXLine2DShader> m_lineShader;
    std::unique_ptr<CXLine2D> m_lines;
    std::unique_ptr<CXLine2D> m_overlay;
    ImGuiContext* m_imgui = nullptr;
    bool m_imguiBackEnd = false;
    bool m_ready = false;
    bool m_viewerMode = false;
    CKZRDocument* m_document = nullptr;
    double m_originX = 0.0, m_originZ = 0.0, m_zoom = 0.1;
    int m_width = 640, m_height = 480;
    CViewScrollBars m_scrollBars;
    int m_mouseX = -1, m_mouseY = -1;
    bool m_leftDown = false;
    bool m_rightDown = false, m_middleDown = false;
    bool m_ctrl = false, m_shift = false, m_alt = false;
    bool m_keysDown[256] = {};
    int m_pendingWheel = 0;
    bool m_pendingWheelHorizontal = false;
    bool m_barsTookMouse = false;
    std::unique_ptr<CDocumentViewBase> m_view;
    CPlanLineBatch m_planBatch;
    std::uint64_t m_frames = 0;
    int m_drawnObjects = 0;
    double m_lastFrameTime = 0.0;
    platform::HWND m_parent = nullptr;
    platform::RECT m_placeRect{0, 0, 640, 480};
    CPartDragTarget* m_partDrag = nullptr;
    std::uint32_t m_partDragId = 0;
};
