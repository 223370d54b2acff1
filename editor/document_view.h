#pragma once
// CAPDocumentView: the editor's plan view of one layout document, a top view
// in layout units (millimetres), x to the right and z downward, scrolled by
// an origin and scaled by a zoom factor. It routes the mouse and the keys of
// each frame to the tool of the document's edit mode, draws the plan in a
// fixed order (grid, layout border, palette preview, tool lines, objects,
// cursor texts, scroll bars) and places the parts the palette drags in.
//
// The view keeps its origin and zoom in its document window (which owns the
// scroll bars); every change goes through the operations below.
//
// Index
//   [SECTION] Construction and binding
//   [SECTION] Coordinates
//   [SECTION] Scrolling and zoom
//   [SECTION] Modes and commands
//   [SECTION] Frame: input and drawing
//   [SECTION] Construction tool (construction_tool.cpp)
//   [SECTION] Parts palette drag
//   [SECTION] Members
#include <cstdint>
#include <memory>

#include "core/image/line2d_mesh.h"
#include "core/math/geometry.h"
#include "layout/document/core/document_view_role.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/track/joint_record.h"
#include "shell/document_view.h"

class CKZRData;
class CKZRDocument;
class CKZRParts;
class CKZRRailFlexible;
class CKZRWindowDoc;
class CMotionPathEditing;
class CPlanLineBatch;
class CPopupMenu;
struct PopupMenuItem;

// Edit modes kept in the document.
constexpr std::int32_t kModeConstruction = 0x1000;
constexpr std::int32_t kModeLand = 0x2000;
constexpr std::int32_t kModeWire = 0x3000;
constexpr std::int32_t kModeLabel = 0x4000;
constexpr std::int32_t kModeMeasure = 0x8000;
constexpr std::int32_t kModeHandScroll = 0x10000;

// The row of the part search's type list that shows a type code: row 0 for
// a code not in the list.
int SearchTypeRow(std::int32_t typeCode);

// Sets the "DispMoveWin" switch in memory (shown from the next frame on).
void ShowNumericMoveWindow(bool on);

class CAPDocumentView : public CDocumentViewBase, public CDocumentViewRole {
public:
    // [SECTION] Construction and binding
    explicit CAPDocumentView(CKZRWindowDoc& host);
    ~CAPDocumentView() override;
    CAPDocumentView(const CAPDocumentView&) = delete;
    CAPDocumentView& operator=(const CAPDocumentView&) = delete;

    // The maker the composition root installs in the document window.
    static std::unique_ptr<CDocumentViewBase> Create(CKZRWindowDoc& host);

    // Stores the document and the view in it; ends every drag.
    void AttachDocument(CKZRDocument* document) override;
    CKZRDocument* GetDocument() const override { return m_document; }
    CKZRWindowDoc& GetHost() const { return m_host; }

    // [SECTION] Coordinates
    double GetOriginX() const;
    double GetOriginZ() const;
    double GetZoom() const;
    // View pixels of a layout point.
    Line2DPoint LayoutToView(double x, double z) const;
    // Client pixels to layout units (y 0).
    Vec3d ClientToLayout(int x, int y) const;
    Vec3d GetCursorLayoutPos() const;
    void GetVisibleSize(double& width, double& depth) const;
    void GetViewCentre(double& x, double& z) const;

    // [SECTION] Scrolling and zoom
    // Whole pixels at zoom 1 and above, whole layout units below.
    void SetOrigin(double x, double z);
    // Zoom clamped to 0.1..20, the centre at the middle of the client area.
    void SetCenterAndZoom(double centreX, double centreZ, double zoom);
    void CenterOn(double x, double z);
    void ZoomAboutCentre(double zoom);
    void SetZoom(double zoom);
    void ZoomIn();
    void ZoomOut();
    // The next of the 14 zoom levels up or down from `zoom`.
    static double StepZoom(double zoom, bool up);
    void ScrollByWheel(bool horizontal, int notches);
    void AutoScrollAtEdge();
    // Centres on the object unless it is already in view ("paste_scroll" off).
    void ScrollToObject(const CKZRData& object) override;

    // [SECTION] Modes and commands
    // The temporary mode when not 0, else the edit mode; 0x1000 without a
    // document.
    std::int32_t GetMode() const;
    void SetEditMode(std::int32_t mode);
    bool OnCommand(int id) override;

    // [SECTION] Frame: input and drawing
    void DrawUI() override;
    // True only when the scroll bars took the frame's mouse.
    bool OnMouse();
    bool OnKeyInput();
    void DrawUnderlay(PlanDrawContext& context) override;
    void DrawDocument(PlanDrawContext& context) override;
    void DrawCursorInfo(PlanDrawContext& context) override;
    void DrawScreenOverlay(PlanDrawContext& context) override;
    // The grid and the layout border into the batch (view pixels).
    void BuildGrid(CPlanLineBatch& lines) const;
    // The step of the grid at the current zoom.
    double GridStep() const;
    void SetShowGrid(bool on) { m_showGrid = on; }
    bool GetShowGrid() const { return m_showGrid; }
    // Objects the last DrawDocument drew (lines and markers).
    std::size_t GetDrawnLineCount() const { return m_drawnLines; }

    // [SECTION] Construction tool (construction_tool.cpp)
    void OnConstructMouseDown();
    void OnConstructMouseMove();
    void OnConstructMouseUp();
    void OnConstructRightDown();
    void OnConstructRightUp();
    void OnConstructMiddleUp();
    void BeginSelectionDrag();
    void UpdateSelectionDrag();
    void DrawObjectPickPopup();
    // True when the click went to a node or a handle of the motion path
    // being edited (or inserted a node with Ctrl).
    bool PickMotionPathPoint(const Vec3d& p);
    // What the construction tool is doing (for tests and the cursor texts).
    bool IsSelectionDragging() const { return m_drag.inProgress; }
    bool IsHandleDragging() const { return m_handle.active; }
    bool IsMotionPathEditing() const { return m_path.active; }
    bool IsMotionPathNodeDragging() const { return m_path.nodeDrag; }
    bool IsMotionPathHandleDragging() const { return m_path.handleDrag; }
    bool IsRubberBandActive() const { return m_band.active; }
    float GetDragRotation() const { return m_drag.rotation; }
    Vec3d GetDragOffset() const { return m_drag.lastOffset; }
    int GetPickCount() const { return m_pickCount; }
    CKZRData* GetPick(int index) const { return index >= 0 && index < m_pickCount ? m_pick[index] : nullptr; }
    // Chooses a pick-list entry as the popup does.
    void ChoosePick(int index, bool ctrl, bool shift);
    // Arrow keys move and turn the selection (previewed, recorded as one
    // edit when the last arrow is released); numpad plus and minus step a
    // single selected pier through its levels. True when the frame's keys
    // were taken.
    bool OnConstructKeys();
    bool IsKeyMoveActive() const { return m_keyMove.active; }

    // [SECTION] Context menu and editor commands (editor_commands.cpp)
    // The menu of the selection (one object: its own items; several: the
    // several-objects table) or of empty ground, popped up at the cursor;
    // the chosen id comes back as a window command.
    void ShowContextMenu(bool forSelection);
    // Fills the item table the menu shows; returns the number of entries.
    int FillContextMenu(bool forSelection, PopupMenuItem* items, int capacity);
    const CPopupMenu* GetContextMenu() const { return m_popup.get(); }
    // The open menu closes on Esc and on a press of any button in the plan;
    // such a press goes no further, nor does its release. True while a
    // press spent on closing the menu is held.
    void CloseContextMenuOnEscape();
    bool TakePressClosingContextMenu(bool left, bool right, bool middle);
    // The table the last menu was made from (shared by every view).
    static const PopupMenuItem* GetContextMenuItems();
    // The editor command table, then the single selected object's own
    // commands; false when neither took the id.
    bool ExecDocumentCommand(int id);
    void RequestGeometryPanel();
    void RequestPropertyPanel();
    bool GetGeometryPanelRequest() const { return m_openGeometryPanel; }
    bool GetPropertyPanelRequest() const { return m_openPropertyPanel; }
    bool GetLandDisplay() const override { return m_landDisplay; }
    void OnMouseLost() override;
    // The land tool's kind (0 raise, 1 smooth, 2 flatten, 3 texture, 4 shade,
    // 5 drill, 6 carve), chosen from the tool box; shared by every view.
    static int GetLandTool();
    static void SetLandTool(int kind);

    // [SECTION] Land tool (land_tool.cpp)
    // The land tool's window, drawn by the layout tools window in land mode.
    void DrawLandWindow();
    void DrawBrushPalette();
    void DrawLayerSelector();
    void DrawRaiseBrushPanel();
    void DrawCarveBrushPanel();
    void DrawSmoothBrushPanel();
    void DrawFlattenBrushPanel();
    void DrawTextureBrushPanel();
    void DrawShadeBrushPanel();
    void DrawBrushLimitPanel();
    // The left button in land mode: a press starts a stroke of the current
    // land tool with the current brush, moves add points, the release ends
    // it and marks the document modified.
    void OnLandMouseDown();
    void OnLandMouseMove();
    void OnLandMouseUp();
    bool IsLandStrokeRunning() const { return m_landStroke; }

    // [SECTION] Numeric move window (construction_tool.cpp)
    enum class NumericMove { RelativeXZ, SetXZ, RelativeHeight, SetHeight, RelativeAngle, SetAngle, Reset };
    struct NumericMoveValues {
        float x = 0.0f, z = 0.0f, y = 0.0f, angle = 0.0f;
    };
    // Shared by every view and kept between frames.
    static NumericMoveValues& NumericValues();
    void ApplyNumericMove(NumericMove action);
    // Shown in construction mode while "DispMoveWin" is on.
    void DrawNumericMoveWindow();

    // [SECTION] Layout tools window (construction_panels.cpp)
    // The window with the current tool's section and its tool options, and
    // the command editor of a single selected sensor (drawn also while the
    // window is closed).
    void LayoutToolsWindow();
    // Turns, alignment, height flags, land levelling and the per-kind
    // commands sent to the whole selection.
    void DrawConstructionSection();
    // The single selected object's common, geometry and property panels.
    void DrawObjectPanels();
    bool GetToolOptionsRequest() const { return m_openToolOptions; }
    // The "レイアウト" section: the layout's panels, the view, viewer and
    // part-name display settings, the part search, resources, script, ATS
    // log and sky (layout_tools_window.cpp).
    void DrawLayoutSection();
    void DrawViewSettings();
    void DrawPartSearch();

    // [SECTION] Wire and label tools (kasen_label_tools.cpp)
    void DrawKasenWindow();
    void OnKasenMouseDown();
    void OnKasenMouseMove();
    void OnKasenMouseUp();
    // The wire type menu (popup 201) on the right button in wire mode, and
    // the table it was last made from.
    void ShowKasenTypeMenu();
    static const PopupMenuItem* GetKasenTypeMenuItems();
    // True when a joint drag began at an attachment point under the cursor.
    bool BeginKasenPointDrag();
    void TrackKasenPointDrag();
    // The reach of a press or release on an attachment point, in plan units.
    double KasenPickReach() const;
    void DrawLabelWindow();
    void OnLabelMouseDown();
    void OnLabelMouseMove();
    void OnLabelMouseUp();
    void BeginLabelDrag();
    // The single selected wire's or label's panels, in the tool options.
    void DrawKasenLabelPanels();
    bool IsKasenPointDragging() const { return m_kasenDrag.active; }
    bool IsToolBandActive() const { return m_toolBand.active; }
    bool IsLabelDragging() const { return m_labelDrag.inProgress; }
    // The window values kept across frames (shared by every view).
    struct KasenWindowValues {
        int conversionType = 0;
        double dx = 0.0, dy = 0.0, dz = 0.0;
        double height = 0.0;
    };
    static KasenWindowValues& KasenValues();

    // [SECTION] Measure tool (measure_tool.cpp)
    // The left button in measure mode: the press (nothing while ImGui types),
    // the drag (with the edge scroll) and the release; the right button's
    // release clears the lines unless one is being drawn.
    void OnMeasureMouseDown();
    void BeginMeasure();
    void OnMeasureMouseMove();
    void OnMeasureMouseUp();
    void OnMeasureRightUp();
    // Both lines into the tool lines (in every mode): line 1 green with a
    // cross at its start, line 2 cyan.
    void DrawMeasureLines();
    // The measure section of the layout tools window.
    void DrawMeasureSection();

    // [SECTION] Camera
    // Looks at the land under the middle of the client area; the eye keeps
    // its offset from the target once placed.
    void UpdateCamera();
    const CViewCamera& GetCamera() const { return m_camera; }
    bool IsCameraPlaced() const { return m_cameraPlaced; }

    // [SECTION] Parts palette drag
    void BeginPartDrag(std::uint32_t partId, int x, int y) override;
    void MovePartDrag(int x, int y) override;
    void RotatePartDrag(float angle) override;
    void DropPartDrag(int x, int y) override;
    void CancelPartDrag() override;
    void ResetPartDragRotation() override;
    bool IsPartDragActive() const { return m_preview.active; }
    double GetPreviewX() const { return m_preview.x; }
    double GetPreviewZ() const { return m_preview.z; }
    float GetPreviewRotation() const { return m_preview.rotation; }
    float GetRememberedRotation() const { return m_preview.rememberedRotation; }

private:
    void OnLButtonDown();
    void OnLButtonDrag();
    void OnLButtonUp();
    void NotifyViewChanged();
    void UpdateScrollBars();
    void FillContext(PlanDrawContext& context) const;
    bool ModifierCtrl() const;
    bool ModifierShift() const;
    bool ModifierAlt() const;
    // Client pixels of the cursor.
    int CursorX() const;
    int CursorY() const;
    void AddToolRect(double x0, double z0, double x1, double z1, const float rgba[4]);
    void EndAllDrags();
    // A land stroke the view goes away from (closed, detached, a run
    // starts, the mouse lost) ends through its release and is applied at
    // once, so the land is whole before anything else reads it.
    void EndLandStrokeNow();
    // The focused object, offered its handles and path points while it is
    // the only selected object (or nothing is selected).
    CKZRData* FocusedObjectForEditing() const;
    CMotionPathEditing* EditedMotionPath() const;
    void EndMotionPathEditing();

    // The land brush cursor and the measure lines, before the tool lines.
    void AddBrushCursor(CPlanLineBatch& lines) const;

    // [SECTION] Members
    CKZRWindowDoc& m_host;
    CKZRDocument* m_document = nullptr;
    CViewCamera m_camera;
    bool m_cameraPlaced = false;
    bool m_leftHeld = false, m_rightHeld = false, m_middleHeld = false;
    // Per button (left, right, middle): held since its press closed the
    // context menu.
    bool m_menuClosingPress[3] = {};
    bool m_showGrid = false;
    bool m_landDisplay = false;       // in effect
    bool m_landDisplayWanted = false; // the user's choice outside land mode
    bool m_landStroke = false;        // a land stroke runs (pressed in land mode)
    std::size_t m_drawnLines = 0;

    // Tool lines of the frame (view pixels), drawn in the underlay.
    struct ToolLine {
        Line2DPoint a, b;
        float rgba[4];
    };
    static constexpr int kToolLineCapacity = 128;
    ToolLine m_toolLines[kToolLineCapacity];
    int m_toolLineCount = 0;

    // Hand scroll.
    bool m_handScroll = false;
    int m_handAnchorX = 0, m_handAnchorY = 0;
    double m_handCentreX = 0.0, m_handCentreZ = 0.0;

    // Construction tool.
    struct SelectionDrag {
        bool inProgress = false;
        Vec3d start;
        float rotation = 0.0f;
        Vec3d lastOffset;
        float lastRotation = 0.0f;
    } m_drag;
    struct RubberBand {
        bool active = false;
        Vec3d start;
        bool select = true;
    } m_band;
    bool m_groupOpen = false;
    static constexpr int kPickCapacity = 8;
    CKZRData* m_pick[kPickCapacity] = {};
    int m_pickCount = 0;
    bool m_openPickPopup = false;
    // Flexible rail handle drag.
    struct HandleDrag {
        bool active = false;
        std::uint32_t railId = 0;
        int index = -1;
        Vec3d last;
    } m_handle;
    // Motion path editing: the path is kept by id, so a path deleted meanwhile
    // ends the editing instead of being reached.
    struct PathEdit {
        bool active = false;
        std::uint32_t objectId = 0;
        bool nodeDrag = false, handleDrag = false;
        int node = -1;
        int handle = 0;
        Vec3d last;
    } m_path;
    std::unique_ptr<CPopupMenu> m_popup;
    // Key move: the accumulated move and turn, the times of the first press
    // and of the last step (seconds, 0 unset); the pier level key latches.
    struct KeyMove {
        bool active = false;
        Vec3d vector;
        float rotation = 0.0f;
        double firstPress = 0.0, lastStep = 0.0;
    } m_keyMove;
    bool m_levelUpLatch = false, m_levelDownLatch = false;
    void StepKeyMove(double dx, double dz, float rotation);
    bool m_openGeometryPanel = false, m_openPropertyPanel = false, m_openToolOptions = false;

    // Wire tool: the joint drag from an attachment point; the rectangle
    // selection shared by the wire and label tools; the label drag. Each
    // group a gesture opens is closed by its release (or EndAllDrags).
    struct KasenPointDrag {
        bool active = false;
        KasenPoint start;
    } m_kasenDrag;
    struct ToolBand {
        bool active = false;
        Vec3d start;
        bool select = true;
        bool groupOpen = false;
    } m_toolBand;
    struct LabelDrag {
        bool inProgress = false;
        Vec3d start;
        float rotation = 0.0f;
        Vec3d lastOffset;
        float lastRotation = 0.0f;
        bool groupOpen = false;
    } m_labelDrag;
    void AddToolLine(double x0, double z0, double x1, double z1, const float rgba[4]);

    // Placement preview of a palette drag.
    struct Preview {
        CKZRParts* part = nullptr;
        double x = 0.0, z = 0.0;
        float rotation = 0.0f;
        double anchorX = 0.0, anchorZ = 0.0;
        double startX = 0.0, startZ = 0.0;
        float rememberedRotation = 0.0f;
        bool active = false;
    } m_preview;
};
