#pragma once
// The layout document: one open layout with everything it owns.
//
// Index
//   [SECTION] Creation and life
//   [SECTION] Settings and texts
//   [SECTION] Queries
//   [SECTION] Undo
//   [SECTION] Layers
//   [SECTION] Object search and lists
//   [SECTION] Selection
//   [SECTION] Run
//   [SECTION] Members
//
// The document's parts that other subsystems build join it as members of
// their own (land, sky, labels, wires, resources, scripts, the object grid,
// the viewer's state); each has its place among the members below.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/app_document.h"
#include "core/base/link_tree.h"
#include "core/math/virtual_data.h"
#include "layout/document/checks/measure_state.h"
#include "layout/document/core/document_view_role.h"
#include "layout/document/land/land.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/document/tree/tree_controller.h"
#include "layout/document/undo/document_undo.h"
#include "layout/document/undo/undo_history.h"
#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/base/services/object_roles.h"

class CPendingFileDigest;
class CKasen;
class CLabel;
struct KasenPoint;
struct LayoutFileState;
struct OlderLayoutHeader;

// The clone tool's parameters (edit_commands: CKZRDocument::CloneSelection).
struct CloneParams {
    std::int32_t count = 0; // copies per selected node
    double base[3] = {};    // base point x, y, z
    bool relative = false;  // the base point is an offset from the selection centre
    float baseAngle = 0.0f; // degrees
    double step[3] = {};    // offset per copy
    float angleStep = 0.0f; // degrees per copy
    double randomRange[3] = {};
    float randomAngle = 0.0f;
    bool turnObjects = false; // each copy's own angle turns with it
    bool fixedCentre = false;
    double centre[3] = {};
    bool heightStepOn = false;
    float heightStep = 0.0f;
};
// The clone window's settings, kept by every document (same record).
using CloneSettings = CloneParams;

class CKZRData;

class CReplacePatterns;
class FeederCheckResult;

// What the SVG export writes: the zoom and the seven switches of its options.
struct SvgExportOptions {
    double zoom = 1.0; // output size / layout size
    bool railNames = true;
    bool structureNames = true;
    bool ids = false;
    bool longNames = false;
    bool placement = false;
    bool labels = false;
    bool wires = false;
};

class CKZRDocument : public CAppDocument, public CObjectDocument, public CUndoApplier, public CTreeDocument {
public:
    // [SECTION] Creation and life

    // The layer tree's style in a document.
    static constexpr std::int32_t kLayerTreeStyle = 0x6A1D;
    static constexpr std::uint32_t kDefaultSize = 4000;
    static constexpr std::uint32_t kClipboardSize = 400;

    // Members at their construction values: no layer yet.
    CKZRDocument();
    ~CKZRDocument() override;

    // Lets the application object make documents of this class.
    static void RegisterWithApp();
    // A document made for a file that failed to open, and deleted at once,
    // gives its number back when it is the last one made, so failed opens
    // do not use up the numbers of "New_Layout_%d".
    static void ReturnDocumentNumber(int documentId);

    // A new empty layout with one layer and an empty history.
    void NewLayout() override;
    // The hidden clipboard document; its first layer object is available
    // through GetClipboardLayer.
    void InitClipboard() override;
    CKZRData* GetClipboardLayer() const { return m_clipboardLayer; }
    // Prepares a constructed document for reading a layout file into it.
    void ResetForLoad();
    // The steps after a layout file was read (layout_file.cpp).
    void FinishLoad();

    // The older layout format (older_layout.cpp): the file open in `file`,
    // named `path`, whose header records were parsed into `header`. 0 or a
    // LayoutOpenResult.
    int ReadOldLayout(CDiskFile& file, const std::u16string& path, const OlderLayoutHeader& header);
    // The body records from offset 442 up to tag 0 or the end of the file.
    int ReadOldBody(CDiskFile& file);
    // The script block: each script's older text, kept by id for its owner
    // (passed over while scripts are not available). False on damage.
    bool ReadOldScripts(CDiskFile& file);
    // The object block up to its end record.
    int ReadOldObjects(CDiskFile& file);
    // The used-content lists; kLayoutOpenCancelled when the user cancels at
    // the missing parts.
    int ReadOldUsedLists(CDiskFile& file);
    // Each id counter one above the largest id in use of its kind.
    void RecountIds();
    // Every tree node, every layout object and every grid entry.
    void DeleteAllObjects();

    // CAppDocument
    int GetDocumentNumber() const override { return m_documentId; }
    std::u16string_view GetLayoutPath() const override { return m_filePath; }

    // [SECTION] Settings and texts

    // Replace the text without undo; a null argument changes nothing.
    void StoreTitle(const char16_t* title);
    void StoreAuthor(const char* author);
    void StoreDescription(const char* description);
    void StoreAuthorWide(const char16_t* author);
    void StoreDescriptionWide(const char16_t* description);

    // The undoable setters of the layout settings (document_settings.cpp):
    // each pushes its record inside its own group. The refused ones open no
    // group at all.
    void SetTitle(const std::u16string& title);            // kind 8
    void SetDescription(const std::string& utf8Text);      // kind 12
    void SetAuthor(const std::string& utf8Text);           // kind 13
    void SetSelectionColour(bool on, const float rgba[4]); // kind 21
    // Refused unless minimum < maximum.
    void SetHeightColour(bool on, double minimum, double maximum, const float rgba[4]); // kind 21
    // Focus near, focus far, out-of-focus near, out-of-focus far, blur:
    // clamped and put in order out-of-focus near >= focus near >= focus far
    // >= out-of-focus far (kind 16).
    void SetFocus(const float values[5]);
    void SetSsao(float value);     // 0..1, kind 17
    void SetGamma(float value);    // 0.5..2, kind 18
    void SetExposure(float value); // 0.5..2, kind 18
    // Refused when it puts the camera's at point on its from point (kind 11);
    // a change of the other fields is kept while the stored points are
    // still equal.
    void SetStartCamera(const DocumentStartSettings& settings);
    // The plan colours of a new document, without undo.
    void ResetPlanColours();

    // Which objects the joint adjustment moves onto their linked joints (no
    // undo): one bit per category.
    enum FitFlag : std::int32_t {
        kFitRail = 0x1,
        kFitPlatform = 0x2,
        kFitPlate = 0x4,
        kFitRoad = 0x8,
        kFitTunnel = 0x10,
        kFitLand = 0x20,
        kFitWall = 0x40,
        kFitStructure = 0x8000,
    };
    bool GetFitRail() const { return (m_autoFitTargets & kFitRail) != 0; }
    bool GetFitPlatform() const { return (m_autoFitTargets & kFitPlatform) != 0; }
    bool GetFitPlate() const { return (m_autoFitTargets & kFitPlate) != 0; }
    bool GetFitRoad() const { return (m_autoFitTargets & kFitRoad) != 0; }
    bool GetFitTunnel() const { return (m_autoFitTargets & kFitTunnel) != 0; }
    bool GetFitLand() const { return (m_autoFitTargets & kFitLand) != 0; }
    bool GetFitWall() const { return (m_autoFitTargets & kFitWall) != 0; }
    bool GetFitStructure() const { return (m_autoFitTargets & kFitStructure) != 0; }
    void SetFitRail(bool on) { SetFitFlag(kFitRail, on); }
    void SetFitPlatform(bool on) { SetFitFlag(kFitPlatform, on); }
    void SetFitPlate(bool on) { SetFitFlag(kFitPlate, on); }
    void SetFitRoad(bool on) { SetFitFlag(kFitRoad, on); }
    void SetFitTunnel(bool on) { SetFitFlag(kFitTunnel, on); }
    void SetFitLand(bool on) { SetFitFlag(kFitLand, on); }
    void SetFitWall(bool on) { SetFitFlag(kFitWall, on); }
    void SetFitStructure(bool on) { SetFitFlag(kFitStructure, on); }
    void SetFitFlag(std::int32_t bit, bool on)
    {
        m_autoFitTargets = on ? (m_autoFitTargets | bit) : (m_autoFitTargets & ~bit);
    }
    // Rails only.
    void ResetFitFlags() { m_autoFitTargets = kFitRail; }
    // The check distance of the joint adjustment, clamped to 0..10 mm.
    void SetFitCheckDistance(double mm);

    // [SECTION] Layout panels (layout/panels: layout_settings_panel.cpp)
    // Drawn with Dear ImGui inside the layout tools window.
    void DrawLayoutInfoPanel();
    void DrawLayoutSettingsPanel();
    void DrawResourceSection();
    // A choice list: UTF-8 names and the ids they stand for.
    struct ChoiceList {
        std::vector<std::string> names;
        std::vector<std::int32_t> ids;
    };
    // "設定なし" (id 0), then every automatic sensor in list order.
    ChoiceList BuildAtsList();
    // "デフォルト" (id 0), then every train that is not a dummy formation.
    ChoiceList BuildStartTrainList();

    // [SECTION] Output
    // The save dialog, the options and WriteSvg; a failed write is shown.
    void ExportSvg();
    // The plan as SVG: the border, the objects of the tree (hidden nodes
    // left out, a locked folder's children written), the labels and wires
    // as the options ask. False when the file cannot be opened or written.
    bool WriteSvg(const std::u16string& path, const SvgExportOptions& options);
    // The objects of the layer tree in plan drawing order, as printing and
    // the SVG export draw them: each level from its last node to its first,
    // a node's children before its own object. Hidden nodes and everything
    // under them are left out; a locked folder's children are included.
    void VisitPlanObjects(const std::function<void(CKZRData&)>& visit);
    // The layout information pages, opened on the desktop; a page that
    // cannot be written is shown.
    void ExportLayoutHtml();
    // The priced product list of the layout's parts, opened on the desktop;
    // a missing catalogue is shown.
    void ExportProductListHtml();

    void SetLayoutSize(std::uint32_t width, std::uint32_t depth);
    // Camera from/at and field of view of the viewer's start, for the size.
    void ResetStartCamera();
    void GetSavedView(double& originX, double& originZ, double& zoom) const;
    void SetSavedView(double originX, double originZ, double zoom);
    // Keeps up to 63 units.
    void StoreSignature(const char16_t* signature);

    // [SECTION] Queries

    bool CanUndo() const { return !m_undo.IsEmpty(); }
    // 1 (OK) without a change since the last save; otherwise the user's
    // answer: 1 OK, 2 Cancel.
    int ConfirmClose();

    // [SECTION] Undo

    // Routes one record to whatever applies its kind; true when a record of
    // the document itself (kind 2) was recognised and applied, or another
    // component applied its record.
    bool ApplyUndo(const UndoRecord& record) override;
    void OnUndoGroupBegin() override;
    void OnUndoGroupEnd() override;
    // Tells the tab of the modified state and the undo icon.
    void OnUndoStateChanged() override;

    void PushUndoTitle();
    void PushUndoAuthor();
    void PushUndoDescription();
    void PushUndoFocus();
    void PushUndoSsao();
    void PushUndoGamma();
    void PushUndoPlanColours();
    void PushUndoStartSettings();
    void PushUndoResumeLink();
    void PushUndoObjectCreated(std::int32_t objectId) override;
    void PushUndoObjectDeleted(CKZRData& object) override;
    void PushUndoLabelCreated(std::int32_t labelId);
    void PushUndoLabelDeleted(CLabel& label);
    void PushUndoWireCreated(std::int32_t wireId);
    void PushUndoWireDeleted(CKasen& wire);

    // [SECTION] Layers

    // Inside a kind-1 group: a new layer (top level) or group (below
    // `parentId`) placed as CTreeController::InsertNode places it, named
    // "Layer-%d" or "Group-%d" with its id.
    CKZRData* CreateLayer(std::uint32_t placement, std::uint32_t parentId) override;
    // Deletes the object with its tree node (and its children).
    void DeleteObject(CKZRData* object) override;
    // Grows the selection bounds by an object with a part.
    void ExtendSelectionBounds(CKZRData& object);
    // The view, when the document has one, scrolls to the node's object;
    // nothing for a node without an object.
    void ScrollViewToNode(CTreeContent* node) override;
    CUndoHistory* GetTreeUndo() override { return &m_undo; }
    void ResetSelectionBounds();

    // [SECTION] Object search and lists

    // The search modes; any other mode only re-selects the found object.
    enum SearchMode : std::int32_t {
        kSearchNone = 0,
        kSearchByType = 1,
        kSearchByName = 2,
        kSearchById = 6,
    };
    // Starts over in `mode`: nothing found, nothing searched, nothing selected.
    void SetSearchMode(std::int32_t mode);
    std::int32_t GetSearchMode() const { return m_searchMode; }
    std::int32_t GetFoundId() const { return m_foundId; }
    // Each walks the object list from `start` (the first object when null),
    // the start object included, and selects and returns the first match;
    // null when the walk runs off the list. A zero type code or id, or a null
    // text, searches again for what was searched last.
    CKZRData* FindByType(CKZRData* start, std::int32_t typeCode, bool backwards);
    CKZRData* FindById(CKZRData* start, std::int32_t id, bool backwards);
    // A case-sensitive part of the name; an empty text matches at once.
    CKZRData* FindByName(CKZRData* start, const char16_t* text, bool backwards);
    // Continue the search past the found object, without wrapping; the found
    // object stays found (and selected) when nothing further matches.
    CKZRData* FindNext();
    CKZRData* FindPrevious();

    // Type codes above this are not object types: their list is one entry,
    // "-" with id 0.
    static constexpr std::int32_t kLastObjectTypeCode = 65279;
    // Names and ids of the objects of exactly that type, last object of the
    // list first; at most `capacity` entries. Returns the count.
    int ListObjectsOfType(std::int32_t typeCode, std::u16string* names, std::int32_t* ids, int capacity);
    // The same, in list order, for the objects a motion path can drive
    // (car structures, bells, cameras, emitters).
    int ListObjectsOfKinds(std::u16string* names, std::int32_t* ids, int capacity);

    // [SECTION] Selection

    // In a kind-1 group the tree's selection is cleared; the selection bounds
    // become empty. Returns 0.
    int ClearSelection();
    // Clears the selection, then selects every visible, unlocked, non-folder
    // object whose plan box lies wholly outside the layout rectangle.
    void SelectObjectsOutside();
    // Plan box (min x, min z, max x, max z) of the selected top-most visible,
    // unlocked nodes; a group counts with its recomputed group bounds. False
    // only when the selection is exactly one plain object; an empty selection
    // leaves the box at zero and answers true.
    bool GetSelectionBox(double box[4]);
    // Snaps every selected object to the tree's focus object with the two
    // modes and the selection box; nothing without a focus node.
    void SnapSelectionToFocus(int xMode, int zMode);

    // [SECTION] Edit commands (edit_commands.cpp)
    // Each runs in one undo group of its fixed kind and closes every group
    // it opened on every path.

    void SelectObject(CKZRData* object, bool on);
    void SelectAll();
    // In a kind-1 group: ClearSelection, then SelectObjectsOutside.
    void SelectOutsideLayout();
    // Find commands in a kind-10 group; the hit is shown in the view.
    CKZRData* FindObjectById(std::int32_t id);
    CKZRData* FindObjectByName(const char16_t* name);
    CKZRData* FindObjectByType(std::int32_t typeCode);
    CKZRData* FindNextObject();
    CKZRData* FindPrevObject();

    // A layer or group (no part) or an object with a part under the parent.
    CKZRData* CreateLayer(std::uint32_t placement, std::uint32_t parentId, CKZRParts* part);
    // An object in the active layer; null without a usable active layer.
    CKZRData* CreateObject(CKZRParts* part, const Vec3d& position, float angle);
    CKZRData* CreateObjectAt(CKZRParts* part, const Vec3d& position, float angle) override;
    void AutoAdjustFlexibles() override;
    // Sets the status (0 to 2) of every level crossing of the group.
    void CrossingGroupCTRL(const std::u16string& groupTag, std::int32_t status) override;
    // Deletes the selected objects in one kind-2 group.
    void DeleteSelection();

    void MoveSelection(const Vec3d& offset, float angle, const double* pivotXZ);
    void DragSelection(const Vec3d& offset, float angle, const double* pivotXZ);
    void DropSelection(const Vec3d& offset, float angle, const double* pivotXZ);
    void SetSelectionHeight(double y);
    void SetSelectionAngle(float angle);
    void SetSelectionXZ(double x, double z);
    void SetSelectionHeightFlag(bool on);
    void EnableUndergroundLight();
    void DisableUndergroundLight();

    // The steps after a move or creation: joints, heights, trains.
    void ConnectSelectionJoints();
    void AutoFitSelection();
    void AutoFitHeight(CKZRData& object) override;
    void SnapSelectionToNearestJoint();
    void RunAfterSteps();
    // Renames the object in a kind-4 group; false for no object or no text.
    bool RenameObject(CKZRData* object, const char16_t* text) override;
    // The name dialog of the shell.
    bool RequestName(CKZRData& object, std::u16string& text) override;

    // Runs the document command of an editor key command id; false for an
    // id that is not one.
    bool RunKeyCommand(int commandId);

    // Clipboard, duplicate and clone (clipboard_commands.cpp).
    void CopySelection();
    // Empties `target`, makes one layer there and copies the selected nodes
    // of `source` into it; joint links among the copies are kept.
    static void CopySelectionTo(CKZRDocument& target, CKZRDocument& source);
    void CutSelection();
    void PasteClipboard();
    // False (nothing copied) without a usable active layer in the target.
    static bool PasteFrom(CKZRDocument& source, CKZRDocument& target);
    // Copies the node's object (and a folder's children) into this document
    // under the parent node; the copies made are appended to `copies` with
    // their sources. Null for a hidden node or a part not installed here.
    CKZRData* CopyNodeInto(CTreeContent* node, CTreeContent* parent, const double* sourceBounds,
                           std::vector<std::pair<CKZRData*, CKZRData*>>* copies);
    CKZRData* CopyObjectUnder(CKZRData* object, std::uint32_t parentId);
    CKZRData* CopyObjectToActiveLayer(CKZRData* object);
    void DuplicateSelection();
    void CloneSelection(CloneParams params);
    // The generator of the clone jitter: uniform in [0, 1].
    void SetCloneRandom(std::function<double()> random) { m_cloneRandom = std::move(random); }
    // The clone window's settings of this layout: count 1, origin relative
    // to the parts origin, each part turned; everything else 0.
    void InitCloneSettings();
    CloneSettings& GetCloneSettings() { return m_cloneSettings; }
    // The most copies one clone command makes (count x selected objects
    // with their children); more is refused with a message.
    static constexpr std::int64_t kMaxCloneCopies = 200000;
    // The copies CloneSelection would make with these settings.
    std::int64_t CountCloneCopies(const CloneSettings& settings);
    // The measure tool's lines of this layout.
    MeasureState& GetMeasureState() { return m_measure; }

    // Groups, alignment and batch part commands (group_commands.cpp).
    void AlignSelection(int xMode, int zMode);
    void GroupSelection();
    void UngroupSelection();
    void MoveSelectionToNode(CTreeContent* node);
    void PointInitialStraight() { RunBatchEdit(300); }
    void PointInitialBranch1() { RunBatchEdit(301); }
    void PointInitialBranch2() { RunBatchEdit(302); }
    void SignalInitialStop() { RunBatchEdit(310); }
    void SignalInitialGo() { RunBatchEdit(311); }
    void EmitterBlendNormal() { RunBatchEdit(200); }
    void EmitterBlendAlpha() { RunBatchEdit(201); }
    void EmitterBlendAdd() { RunBatchEdit(202); }
    void EmitterBlendMultiply() { RunBatchEdit(203); }
    void EmitterPermanentOn() { RunBatchEdit(204); }
    void EmitterPermanentOff() { RunBatchEdit(205); }
    void EmitterColourSyncOn() { RunBatchEdit(210); }
    void EmitterColourSyncOff() { RunBatchEdit(211); }
    void EmitterAlphaSyncOn() { RunBatchEdit(212); }
    void EmitterAlphaSyncOff() { RunBatchEdit(213); }
    void EmitterScaleSyncOn() { RunBatchEdit(214); }
    void EmitterScaleSyncOff() { RunBatchEdit(215); }
    // Sends one edit code to every selected visible leaf in a kind-24 group.
    void RunBatchEdit(int code);
    // Fits the land under every selected object with a part, with slopes of
    // the width (0..4000 mm) around them, in a kind-14 group whose record
    // puts the heights back. A fit that touches no cell opens no group and
    // answers false.
    bool FitLandToSelection(double slopeWidth);
    // In a kind-23 group: every automatic sensor whose node is visible and
    // unlocked switches to the new sensing method.
    void UpdateAutoSensors();
    // Rebuilds the track geometry (fit stretches) of every object of the
    // tree, children first; the children of a hidden node are left. No undo.
    void RebuildAllTrackGeometry();
    void RebuildTrackGeometryUnder(CTreeContent* first);
    void ResnapTrainsOfSelection();
    void SnapTrainsNear(CKZRData& object) override;
    void SnapTrainToRail(CKZRData& train) override;
    void SnapTrainToRail(CKZRData* train);
    // Copies the object with its tree children under the node of the target
    // document (edit code 100) and selects the copy there.
    bool CopyObjectInto(CKZRData& object, CObjectDocument* target, CObjectTreeNode* parentNode) override;
    CKZRData* CopyObjectHere(CKZRData& object, CObjectTreeNode* parentNode, const double* sourceBounds) override;

    // [SECTION] Run (document_run.cpp)
    // What the layout keeps while the viewer runs it: its command queue,
    // the common status values, the ATS log and the run counters. The
    // layout's commands are carried out by the executor the simulation
    // installs (document_run.h).

    // Queues a copy (false for a null command), then runs the due ones.
    bool PostCommand(const ATSRunCommand* command, std::int32_t value);
    void ProcessCommands();
    // Hands the command to the layout executor; always false.
    bool ExecCommand(const ATSRunCommand& command, std::int32_t value);
    CommandQueue& LayoutQueue() { return m_layoutQueue; }
    CVirtualDataTable& CommonStatus() { return m_commonStatus; }
    ATSLog& GetATSLogRef() { return m_atsLog; }
    // The common status of that name, made empty when missing.
    CVirtualData* SetStatusData(std::string_view key);
    CVirtualData* FindStatusData(std::string_view key) const;
    // SetStatusData with the key of a command parameter: an integer in
    // decimal, a text or status name as it is; null for other kinds.
    CVirtualData* GetParamStatus(const ATSParamToken& param);
    // The start of a run: empties the layout queue (a delayed command of the
    // last run would otherwise fire at its old clock time in the next) and
    // the common status values, copies the ATS log switch from the
    // application's setting, sets the object id counter to 0x40000000
    // (objects made during a run) and the script id counter to the next
    // script id. The end empties the common status values.
    void StartRunState();
    void EndRunState();
    // Each call hands out one id and counts up.
    std::int32_t NextRunId() { return m_nextRunId++; }
    std::int32_t NextRuntimeScriptId() { return m_nextRunScriptId++; }
    // Per game pad 0 to 3, twelve flags (A, B, X, Y, up, down, left, right,
    // LB, RB, START, BACK): a set flag withholds the button from the
    // built-in controls. Scripts set them; every run starts with none set.
    // Null outside 0 to 3.
    std::uint8_t* GamepadButtonFlags(int pad) { return pad >= 0 && pad < 4 ? m_padButtonFlags[pad] : nullptr; }
    // The viewer clock in seconds: the application's unless one is set
    // (headless runs and tests).
    void SetRunClock(std::function<double()> clock) { m_runClock = std::move(clock); }
    void SetScriptEvents(CScriptEventSink* sink) { m_scriptEvents = sink; }
    // The script runtime the scripting subsystem gives the document on its
    // first run: owned from then on and the document's script events. A
    // sink set afterwards with SetScriptEvents takes its place as the
    // events' target (tests).
    void AdoptScriptRuntime(std::unique_ptr<CScriptEventSink> runtime);
    CScriptEventSink* GetScriptRuntime() const { return m_scriptRuntime.get(); }
    // The layout's own event script, or null until one is made. The
    // document owns it: setting another deletes the old one through the
    // script services.
    CObjectScript* GetLayoutScript() const { return m_layoutScript; }
    void SetLayoutScript(CObjectScript* script);
    // CObjectRunHost
    CVirtualDataTable* GetCommonStatus() override { return &m_commonStatus; }
    ATSLog* GetATSLog() override { return &m_atsLog; }
    double GetRunTime() override;
    CScriptEventSink* GetScriptEvents() override { return m_scriptEvents; }
    // [SECTION] Overhead wires (document_kasen.cpp)
    // The wire list runs newest first. Each operation runs in the undo group
    // kind its comment names.

    // Kind 2: a new wire with the next wire id and the current type, ends
    // and offset lists as given, at the head of the list.
    CKasen* CreateKasen(const Vec3d ends[2], const float* offsetsA, std::size_t countA, const float* offsetsB,
                        std::size_t countB);
    // The same without undo and without ends (file reader, undo); put after
    // `after` when given (a reader keeping the file's order), else at the
    // head.
    CKasen* CreateKasenForLoad(CKasen* after = nullptr);
    // Records the deletion in the open group, then frees the wire.
    void DeleteKasen(CKasen* wire);
    void DeleteSelectedKasen();                              // kind 3
    void DeleteAllKasen();                                   // no undo
    void SetSelectedKasenType(std::int32_t type);            // kind 1
    void SetSelectedKasenHeight(double y);                   // kind 1: end A of each comes to y
    void MoveSelectedKasen(double dx, double dy, double dz); // kind 1
    void SetKasenSelected(CKasen* wire, bool on);
    void DeselectAllKasen(); // kind 3
    // Clears every wire's band state; with `deselect`, deselects all (kind 4).
    void ResetKasenRubberBand(bool deselect);
    // Rectangle (x0, z0)-(x1, z1) with ordered corners; no undo.
    void RectSelectKasenPreview(double x0, double z0, double x1, double z1, bool on);
    void RectSelectKasenCommit(double x0, double z0, double x1, double z1, bool on);
    CKasen* FindKasenAt(double x, double z);
    CKasen* FindKasenById(std::int32_t id);
    // Chains the selected wires (the last selected of the list first).
    int CollectSelectedKasen(CKasen** head);
    CKasen* GetFirstKasen() const;
    // Turns the list once after an older layout is read (each wire read went
    // to the head), back into the file's order.
    void RestoreKasenFileOrder();
    int GetKasenCount() const;
    std::int32_t GetKasenType() const { return m_wireType; }
    void SetKasenType(std::int32_t type);
    // The attachment point nearest to (x, z) within `reach` units (x and z),
    // of the kind the current type uses, on the first visible, unlocked
    // object that has one; `out` is left as it was when there is none.
    static constexpr double kKasenPickReach = 4.0;
    bool PickKasenPoint(double x, double y, double z, KasenPoint& out, double reach = kKasenPickReach);
    // Why no attachment point is at (x, z) for the current type: the layout
    // has none of the kind the type uses, or the one here is of the other
    // kind, or there is none here. Empty when there is one.
    std::u16string ExplainNoKasenPoint(double x, double z, double reach = kKasenPickReach);

    // [SECTION] Labels (document_labels.cpp)
    // The label list runs in creation order (after a load: highest id first).

    CLabel* CreateLabel(); // kind 3, at the end of the list
    // `defaults` false: the label is made for the file reader, whose data
    // record brings text and times (CLabel::InitForRead).
    CLabel* CreateLabelForLoad(bool defaults = true);
    void DeleteLabel(CLabel* label);
    void DeleteSelectedLabels();    // kind 4
    void DeleteAllLabelsUndoable(); // kind 4
    void DeleteAllLabels();         // no undo
    void SetLabelSelected(CLabel* label, bool on);
    void DeselectAllLabels(); // kind 5
    // Clears every band state; in a kind-5 group deselects every label, or
    // records every label's selection unchanged so the band can be undone.
    void ResetLabelRubberBand(bool deselect);
    void RectSelectLabelsPreview(double x0, double z0, double x1, double z1, bool on);
    // Kind 5: the covered labels end with the mode's selection, recorded as
    // having had the opposite one.
    void RectSelectLabelsCommit(double x0, double z0, double x1, double z1, bool on);
    int SelectedLabelsCentre(double& x, double& z);
    // Drag preview of the selected labels (no undo) and its drop (kind 6).
    void MoveSelectedLabels(const Vec3d& offset, float angle, const Vec3d* pivot);
    void MoveSelectedLabelsCommit(const Vec3d& offset, float angle, const Vec3d* pivot);
    CLabel* FindLabelAt(double x, double z);
    CLabel* FindLabelById(std::int32_t id);
    int CollectSelectedLabels(CLabel** head);
    CLabel* GetFirstLabel() const;
    int GetLabelCount() const;
    // Re-links the labels highest id first (after a load).
    void SortLabelsById();
    // A label being freed lets go of the document's end-of-list mark.
    void ForgetLabel(const CLabel* label);

    // Plan drawing of both lists (wires under labels); the label texts too
    // unless DrawPlanTexts draws them later in the frame.
    void DrawKasenAndLabels(PlanDrawContext& view, bool withTexts = true);
    // The texts over the plan: the labels' texts and, from zoom 0.75 on,
    // the part names of the objects in the grid's draw range.
    void DrawPlanTexts(PlanDrawContext& view);

    // [SECTION] Parts replacement (document_replace.cpp)

    // Loads the replace patterns, lets the user pick some (the shell's
    // pattern dialog), replaces the matching objects in one undo group and
    // shows the log. Nothing without pattern files or when the user cancels.
    void ReplaceParts();
    // Every object with a part that the selected patterns match and whose
    // new part is installed is replaced, in one undo group (kind 19); the
    // log gets the selection, each replaced object and the count, which is
    // returned.
    int ReplaceMatchingParts(const CReplacePatterns& patterns, std::u16string& log);

    // [SECTION] DC feeder polarity (feeder_check.cpp)

    // Fills the result with the layout's track and feeder graph, walks it
    // from every feeder and lists the shorts.
    void CheckFeederPolarity(FeederCheckResult& result);
    // The feeder dialog (the shell's) runs the check and shows it.
    void CheckFeeders();

    // [SECTION] Members
    // Accessors for the members that other components read and write.

    std::int32_t GetDocumentId() const { return m_documentId; }
    const std::u16string& GetTitle() const { return m_title; }
    const std::string& GetAuthor() const { return m_author; }
    const std::string& GetDescription() const { return m_description; }
    std::int32_t GetSaveCount() const { return m_saveCount; }
    void SetSaveCount(std::int32_t count) { m_saveCount = count; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetDepth() const { return m_depth; }
    const std::u16string& GetBaseName() const { return m_baseName; }
    void SetFilePath(std::u16string path) { m_filePath = std::move(path); }
    void SetBaseName(std::u16string name) { m_baseName = std::move(name); }
    // The SHA-256 of the file the layout was last read from or saved to, of
    // the bytes read or written; empty for a layout never read or saved
    // (made here). The scripts that hold kFromFile stand where the store
    // has them under it. A digest still being made when the layout was read
    // is waited for here.
    const std::string& GetFileDigest() const;
    void SetFileDigest(std::string digest);
    void SetFileDigestPending(std::unique_ptr<CPendingFileDigest> digest);

    DocumentStartSettings& StartSettings() { return m_start; }
    DocumentPlanColours& PlanColours() { return m_planColours; }
    float* Focus() { return m_focus; }
    float GetSsao() const { return m_ssao; }
    float GetGamma() const { return m_gamma; }
    float GetExposure() const { return m_exposure; }
    // As read from a layout file: no clamp, no undo.
    void StoreSsao(float value) { m_ssao = value; }
    void StoreGamma(float value) { m_gamma = value; }
    void StoreExposure(float value) { m_exposure = value; }
    double GetAutoFitDistance() const override { return m_autoFitDistance; }
    void SetAutoFitDistance(double mm) { m_autoFitDistance = mm; }
    std::int32_t GetAutoFitTargets() const override { return m_autoFitTargets; }
    void SetAutoFitTargets(std::int32_t bits) { m_autoFitTargets = bits; }
    bool GetRecordAtsLog() const { return m_recordAtsLog; }
    void SetRecordAtsLog(bool on) { m_recordAtsLog = on; }
    std::int32_t GetDataRevision() const { return m_dataRevision; }
    void SetDataRevision(std::int32_t revision) { m_dataRevision = revision; }
    const char16_t* GetSignature() const { return m_signature; }

    // Id counters: each hands out its current value and counts up.
    std::int32_t& NextCarId() { return m_nextCarId; }
    std::int32_t& NextAtsCommandId() { return m_nextAtsCommandId; }
    std::int32_t& NextLabelId() { return m_nextLabelId; }
    std::int32_t& NextWireId() { return m_nextWireId; }
    std::int32_t& NextScriptId() { return m_nextScriptId; }

    // Minimum x, minimum z, maximum x, maximum z, extent x, extent z.
    const double* GetSelectionBounds() const { return m_selectionBounds; }

    // Interned colours: the entry equal in all four components, appended
    // when there is none. Entries live as long as the document.
    struct ColourEntry {
        float rgba[4];
        std::int32_t count = 0;
        std::unique_ptr<ColourEntry> next;
    };
    // The entry equal in all four components; otherwise a new one (count 0)
    // at the head of the list.
    const ColourEntry* FindOrAddColour(const float rgba[4]);
    // The white entry every document starts with.
    const ColourEntry* GetDefaultColour() const { return m_defaultColour; }

    // The layout file's resource lists, sky and what the file keeps of
    // components not built yet.
    COptionResourceList& LayoutResources() { return m_layoutResources; }
    // The sounds of the layout's resources with the run's wave-bank entries
    // (built at the start of a run, emptied at its end).
    ResourceIndex& LayoutSoundIndex() { return m_layoutSoundIndex; }
    COptionResourceList& SystemResources() { return m_systemResources; }
    // The script sprites of a run, newest first (the viewer's sprite nodes;
    // the document deletes what is left when it goes).
    CLinkTree*& SpriteListHead() { return m_spriteHead; }
    CSkyDome& Sky() { return m_sky; }
    CLand& Land() { return m_land; }
    // Applies the pending land brush strokes; once per editor frame.
    bool ProcessLandStrokes() { return m_land.ProcessStrokes(); }
    LayoutFileState& FileState() { return *m_fileState; }

    CUndoHistory& Undo() { return m_undo; }
    const CUndoHistory& Undo() const { return m_undo; }
    CTreeController& Tree() { return m_tree; }
    const CTreeController& Tree() const { return m_tree; }

    CDocumentViewRole* GetView() const { return m_view; }
    void SetView(CDocumentViewRole* view) { m_view = view; }

    // The editor's edit mode (0x1000 construction, 0x2000 land, 0x3000
    // overhead wire, 0x4000 label, 0x8000 measure) and the temporary mode
    // that overrides it while not 0 (0x10000: hand scroll while Space is
    // held); the view sets both.
    std::int32_t GetEditMode() const { return m_editMode; }
    void SetEditModeValue(std::int32_t mode) { m_editMode = mode; }
    std::int32_t GetTemporaryMode() const { return m_temporaryMode; }
    void SetTemporaryMode(std::int32_t mode) { m_temporaryMode = mode; }

    // What the layout objects ask of their document (document_objects.cpp).
    CKZRDataList* GetObjectList() override { return &m_objects; }
    CObjectGrid* GetObjectGrid() override { return &m_grid; }
    bool IsUndoRecording() const override;
    void BeginUndoGroup(std::int32_t kind) override;
    void EndUndoGroup() override;
    bool PushUndoRecord(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                        std::size_t length) override;
    bool PushUndoRecordWithText(std::int32_t kind, std::int32_t objectId, UndoTypeKey typeKey, const void* bytes,
                                std::size_t length, const std::u16string& text) override;
    CTreeContent* InsertTreeNode(std::uint32_t id, bool folder, std::uint32_t afterId, std::uint32_t parentId) override;
    CTreeContent* FindTreeNode(std::uint32_t id) override;
    void RemoveTreeNode(CObjectTreeNode* node) override;
    bool BindTreeNode(CObjectTreeNode* node, CKZRData* object) override;
    ObjectTreeLinks GetTreeLinks(CObjectTreeNode* node) override;
    void RelinkTreeNode(CObjectTreeNode* node, const ObjectTreeLinks& links) override;
    ObjectTreeState GetTreeState(CObjectTreeNode* node) override;
    void SetTreeStateRaw(CObjectTreeNode* node, const ObjectTreeState& state) override;
    void SelectTreeNode(CObjectTreeNode* node, bool select) override;
    CKZRData* GetTreeNodeObject(CObjectTreeNode* node) override;
    CTreeContent* GetFirstChildNode(CObjectTreeNode* node) override;
    CTreeContent* GetNextSiblingNode(CObjectTreeNode* node) override;
    CTreeContent* GetTopGroupNode(CObjectTreeNode* node) override;
    CTreeContent* GetFocusNode() override;
    void SetFocusNode(CObjectTreeNode* node) override;
    void WidenSelectionExtent(CKZRData& object) override;
    CKZRData* CreateLayerOrGroup(std::uint32_t afterId, std::uint32_t parentId, CKZRParts* part) override;
    std::int32_t TakeNextScriptId() override;
    std::int32_t TakeNextCarId() override { return m_nextCarId++; }
    std::int32_t TakeNextATSCommandId() override;
    void ReserveScriptId(std::int32_t usedId) override;
    float GetLandHeight(double x, double z) override;

    bool AcceptsUndoRecord(std::int32_t kind, UndoTypeKey typeKey) const override;
    // The selection of objects, wires and labels and the active layer: the
    // file keeps them, but changing them is no edit of the layout.
    bool IsViewStateRecord(std::int32_t kind, UndoTypeKey typeKey) const override;

private:
    bool ApplyDocumentRecord(const UndoRecord& record);
    // Deletes the objects in one batch (no group of its own).
    void DeleteObjects(const std::vector<CKZRData*>& objects);
    // The deletion of the selection shared by delete and cut.
    void DeleteSelectedNodes();
    void ClearViewEdits();
    void ConnectJointsOf(CKZRData& object);
    // Edit code to the selection with the rotation centre of a move.
    void ApplyMove(int code, const Vec3d& offset, float angle, const double* pivotXZ);
    void DuplicateNode(CTreeContent* node, CTreeContent* parent, bool single,
                       std::vector<std::pair<CKZRData*, CKZRData*>>& copies);
    void CloneNode(int index, const Vec3d& base, const CloneParams& params, CTreeContent* node, CTreeContent* parent,
                   std::vector<CKZRData*>& copies, std::vector<std::pair<CKZRData*, CKZRData*>>& pairs);
    double CloneJitter(double range);
    // Enters `mode` unless the search is already in it.
    void EnterSearchMode(std::int32_t mode);
    bool MatchesSearch(const CKZRData& object) const;
    // Walks from `start` (included) and selects the first match.
    CKZRData* WalkToMatch(CKZRData* start, bool backwards);
    CKZRData* FindAdjacent(bool backwards);
    CKZRData* FirstObject();

    // Identity and texts
    std::int32_t m_documentId;
    std::u16string m_title;
    std::int32_t m_saveCount = 0;
    std::string m_author;      // UTF-8
    std::string m_description; // UTF-8

    // Objects and size; the object grid (sized to the layout) joins with
    // the list.
    CKZRDataList m_objects;
    std::uint32_t m_width = kDefaultSize;
    std::uint32_t m_depth = kDefaultSize;

    DocumentStartSettings m_start;

    // Counters, saved together in 0x10008.
    std::int32_t m_nextCarId = 1;
    std::int32_t m_nextAtsCommandId = 1;
    std::int32_t m_nextLabelId = 1;
    std::int32_t m_nextWireId = 1;
    std::int32_t m_wireType = 0;

    // The print job state of printing and the SVG export joins here.
    std::int32_t m_dataRevision = 0;
    std::unique_ptr<ColourEntry> m_colours;
    const ColourEntry* m_defaultColour = nullptr;
    CUndoHistory m_undo;
    CTreeController m_tree;
    CDocumentViewRole* m_view = nullptr; // owned by the document window
    COptionResourceList m_layoutResources;
    ResourceIndex m_layoutSoundIndex;
    COptionResourceList m_systemResources;
    CSkyDome m_sky;
    CLand m_land;
    std::unique_ptr<LayoutFileState> m_fileState;
    // Here join: the viewer's two sprite groups, the layout and system
    // resource lists, the labels, the overhead wires, the catenary view, the
    // land, the sky, the viewer grid and script console.
    std::int32_t m_nextScriptId = 1;
    CLinkTree* m_kasenHead = nullptr;
    CLinkTree* m_labelHead = nullptr;
    CLinkTree* m_spriteHead = nullptr;
    // The last label of the list, so that appending a label (thousands of
    // them while a file is read) does not walk the list; null when unknown.
    CLabel* m_labelTail = nullptr;
    // Here join: the layout script and the script runtime.
    CommandQueue m_layoutQueue;
    CVirtualDataTable m_commonStatus;
    ATSLog m_atsLog;
    std::int32_t m_nextRunId = 0x40000000;
    std::int32_t m_nextRunScriptId = 1;
    std::uint8_t m_padButtonFlags[4][12] = {};
    std::function<double()> m_runClock;
    CScriptEventSink* m_scriptEvents = nullptr; // not owned
    std::unique_ptr<CScriptEventSink> m_scriptRuntime;
    CObjectScript* m_layoutScript = nullptr; // owned, through the script services
    float m_focus[5] = {0.04f, 0.0015f, 0.5f, 0.0009f, 1.0f};
    float m_ssao = 0.6f;
    float m_gamma = 1.0f;
    float m_exposure = 1.0f;
    double m_autoFitDistance = 3.0;
    double m_selectionBounds[6] = {};
    char16_t m_signature[64] = {};
    double m_savedView[3] = {0.0, 0.0, 1.0};
    bool m_recordAtsLog = false;
    // Here joins the ATS log.
    DocumentPlanColours m_planColours;
    std::int32_t m_autoFitTargets = 0x1; // rails only
    // Here joins the plan pen cache.
    CObjectGrid m_grid;
    std::u16string m_filePath;
    std::u16string m_baseName;
    mutable std::string m_fileDigest;
    mutable std::unique_ptr<CPendingFileDigest> m_pendingDigest;
    // Here join the reader's state: the user-made train map, the older-format
    // header, the used part and package lists, the user-made train remap.
    // The editor tool state.
    std::int32_t m_editMode = 0x1000;
    std::int32_t m_temporaryMode = 0;
    std::int32_t m_searchMode = kSearchNone;
    std::int32_t m_foundId = 0;
    std::int32_t m_searchValue = 0;
    std::u16string m_searchText;
    // Here join the viewer's state and the layout's script wrapper.

    CKZRData* m_clipboardLayer = nullptr;
    // In-progress view edits that deleting objects ends.
    bool m_flexHandleDrag = false;
    bool m_motionPathEdit = false;
    CKZRData* m_motionPathObject = nullptr;
    std::function<double()> m_cloneRandom;
    CloneSettings m_cloneSettings;
    MeasureState m_measure;
    // The node appended last under a parent (InsertTreeNode).
    std::uint32_t m_lastAppendedNode = 0;
};

// Points the joint links of every copy whose source was linked to another
// copied source at that source's copy; links that leave the copied set stay
// free, so no copy is ever joined to an original.
void RemapCopiedJoints(const std::vector<std::pair<CKZRData*, CKZRData*>>& copies);
