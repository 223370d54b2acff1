#pragma once
// CKZRData: the base class of every layout object (rails, structures, system
// objects) and of the group objects behind the folders of the layer tree.
//
// Index
//   [SECTION] Type codes
//   [SECTION] Class
//   [SECTION] Virtual interface
//   [SECTION] Non-virtual operations
//   [SECTION] Fields
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/link_tree.h"
#include "core/base/out_of_line_array.h"
#include "core/base/render_handle.h"
#include "core/base/result.h"
#include "core/base/slot_pool.h"
#include "core/image/line2d_mesh.h"
#include "core/math/geometry.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/base/services/object_roles.h"
#include "layout/objects/base/undo/undo_record.h"
#include "layout/objects/track/joint_record.h"
#include "layout/objects/track/track_position.h"
#include "layout/parts/part_model_handle.h"

class CDiskFile;
class CChunkRecord;
class CKZRParts;
class CObjectGrid;
class CXmlWriter;
struct ATSRunCommand;
struct CurveControlPoints;
struct ReplaceMatch;
struct PlanDrawContext;
struct PrintContext;
struct SvgOptions;
struct ScenePass;
struct PopupMenuItem;
struct EditDragValue;
struct PartReplacementRule;

// [SECTION] Type codes
enum ObjectTypeCode : std::int32_t {
    kTypeData = 0x0001, // plain structure (with a part) or group object (without)
    kTypeRail = 0x1000,
    kTypeRailFlexible = 0x1001,
    kTypeRailPoint = 0x1002,
    kTypeRailSignal = 0x1003,
    kTypeRailTurntable = 0x1004,
    kTypeRailVariable = 0x1005,
    kTypeStructureBillboard = 0x2001,
    kTypeStructureCar = 0x2002,
    kTypeStructureCrossing = 0x2003,
    kTypeStructurePier = 0x2007,
    kTypeSysATS = 0x3001,
    kTypeSysBell = 0x3003,
    kTypeSysCamera = 0x3004,
    kTypeSysEmitter = 0x3005,
    kTypeSysFeeder = 0x3006,
    kTypeSysMotionPath = 0x3007,
    kTypeSysTrain = 0x3009,
};

// The kind codes of the system part templates.
enum SystemPartId : std::uint32_t {
    kSystemPartTrain = 0xF100F132,
    kSystemPartCamera = 0xF100F133,
    kSystemPartATS = 0xF100F135,
    kSystemPartBell = 0xF100F136,
    kSystemPartEmitter = 0xF100F137,
    kSystemPartMotionPath = 0xF100F201,
};

class CKZRData;

// A model copy an object owns, freed by the routine of whoever made it.
using ObjectModelPtr = std::unique_ptr<void, void (*)(PartModelHandle)>;
// The object's own copies of its part's models 0x1400, 0x1401, 0x1403 and
// 0x2009, for parts with per-object models.
struct ObjectModelCopies {
    ObjectModelPtr model1400{nullptr, nullptr};
    ObjectModelPtr model1401{nullptr, nullptr};
    ObjectModelPtr model1403{nullptr, nullptr};
    ObjectModelPtr model2009{nullptr, nullptr};
};

// The objects one delete removes, as each object left sees them: looked up
// by object or by id, so a delete of many tells every object left once.
class RemovedObjects {
public:
    explicit RemovedObjects(const CKZRData* single);
    explicit RemovedObjects(const std::vector<CKZRData*>& objects);
    bool Contains(const CKZRData* object) const;
    // Id 0 (no object) is never among them.
    bool ContainsId(std::int32_t id) const;
    // The id names an object again: ContainsId says no for it.
    void ForgetId(std::int32_t id) { m_ids.erase(id); }

private:
    const CKZRData* m_single = nullptr;
    std::unordered_set<const CKZRData*> m_objects;
    std::unordered_set<std::int32_t> m_ids;
};

// [SECTION] Class
class CKZRData : public CLinkTree, public CUndoTarget {
public:
    // Made by the ten thousand when a library or layout is read: memory
    // from the slot pool.
    static void* operator new(std::size_t size) { return PoolAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { PoolFree(p, size); }

    CKZRData();
    ~CKZRData() override;

    // [SECTION] Virtual interface (in slot order after those of CLinkTree)
    virtual void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice);
    virtual void MakeDefaultName();
    virtual void CopyData(const CKZRData& source);
    virtual void OnObjectRemoved(CKZRData* removed);
    // The plan bounds from the part and the turn; refreshes the object's
    // grid entry (its joint box too) whenever the object has a part.
    virtual void UpdateBounds();
    virtual void DrawPlan(void* graphics, PrintContext& settings);
    virtual void DrawPlanView(PlanDrawContext& view);
    virtual void DrawPlanLabel(PlanDrawContext& view);
    virtual void WriteSvgOutline(CXmlWriter& writer);
    virtual void WriteSvgLabel(CXmlWriter& writer, const SvgOptions& options);
    virtual double GetSurfaceHeight(const Vec3d& point);
    virtual void UpdateJoints();
    virtual bool HitTestArea(const Vec3d& cornerA, const Vec3d& cornerB);
    virtual bool HitTestPoint(const Vec3d& point);
    virtual void SnapTo(CKZRData* reference, int xMode, int zMode, const RectXZf* referenceRect);
    // Viewer side (object_viewer.cpp): each operation hands the object to
    // the behaviour the simulation runtime installed for its type
    // (object_run.h); without one nothing happens and commands are not
    // handled. `time` is the viewer clock in seconds.
    virtual void ViewerInit();
    virtual void ViewerRelease();
    virtual void ViewerRestore();
    virtual void ViewerFrame(double time);
    virtual void NotifyActive(bool active);
    virtual void NotifyView(bool view);
    virtual bool ProcessFocusKeys();
    virtual void GetViewPoint(Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView);
    virtual bool UpdateViewControl();
    virtual void DrawPassMain(ScenePass& pass);
    virtual void DrawPassSecond(ScenePass& pass);
    virtual void DrawPassBlend(ScenePass& pass);
    // Queues a copy of the command with the value, then runs the due ones;
    // false for a null command.
    virtual bool PostCommand(const ATSRunCommand* command, std::int32_t value);
    // True when the command's code was handled.
    virtual bool ExecCommand(const ATSRunCommand& command, std::int32_t value);
    virtual void ProcessCommands();
    // Empties the command queue.
    virtual void ResetStoreCMD();
    virtual Vec3d* GetPosition();
    virtual void SetPosition(const Vec3d& point);
    // Layout file (object_chunks.h). SaveKZR writes the base records, the
    // script and the records kept from the file; a class writes its own after
    // the base's (none when the base failed) and returns E_FAIL when any
    // write failed. LoadKZR takes one record, false for a tag it does not
    // know; a class takes its own tags first and hands the others to the
    // base. A class that finds a record it cannot use safely (a count that
    // does not fit its table, a payload too short) calls StopChunkLoad and
    // returns true. AfterLoad runs once the whole file is read; a class
    // calls the base first.
    virtual HRESULT SaveKZR(CDiskFile& file);
    virtual bool LoadKZR(CChunkRecord& record);
    virtual void AfterLoad();
    // Panels and commands. The panels draw with Dear ImGui in the panels
    // library (layout/panels/), which registers their drawers at start-up
    // (object_panel_drawers.h): DrawCommonPanel and a class's
    // DrawPropertyPanel call the drawer of their class, and that drawer calls
    // the class's DrawPanelWidgets (defined in the panels library).
    virtual void DrawCommonPanel();
    virtual void DrawPropertyPanel();
    virtual PopupMenuItem* GetPopupMenu(PopupMenuItem* items);
    virtual bool OnCommand(int commandId);
    virtual bool SetEditParam(int editType, const void* value);
    // Undo
    virtual void PushUndo();
    bool ApplyUndo(const UndoRecord& record) override;

    // The box (absolute plan coordinates) outside which HitTestPoint and
    // HitTestArea never answer true; the object grid skips objects whose box
    // misses a query. A class whose hit tests reach beyond its plan bounds
    // widens it.
    virtual void GetGridBounds(double& x0, double& z0, double& x1, double& z1) const;

    // Told once per delete, with everything the delete removes. A class that
    // holds references to other objects lets go of them here; the default
    // OnObjectRemoved hands a single removal to it.
    virtual void OnObjectsRemoved(const RemovedObjects& removed);

    // Rubber band (object_plan.cpp): one pass per change of the band
    // rectangle, then commit or reset.
    void BandBeginPass();
    void BandMark(bool select);
    void BandMarkTree(bool select);
    void BandRestore();
    void BandCommit();
    void BandReset();

    // The common panel and the geometry editors of the construction window
    // (layout/panels/base/common_panel.cpp).
    void DrawCommonPanelWidgets();
    void DrawPositionEditors();
    void DrawAngleEditors();

    // [SECTION] Non-virtual operations
    void SetName(const char16_t* text);
    void SetName(const std::u16string& text) { SetName(text.c_str()); }
    void SetNameUtf8(const char* text);
    // A layout file's object block names its object: from here the default
    // name is not built (a file of many objects would build each for
    // nothing) until FinishNameFromFile finds that no name came.
    void AwaitNameFromFile() { nameAwaitsFile = true; }
    // The object is being read from a layout file: its joints, paths and
    // bounds wait for AfterLoad instead of being placed when it is made.
    static constexpr std::uint8_t kReadGeometryAwaitsLoad = 1;
    // The read rebuilds the object's track geometry after the joins, so
    // AfterLoad leaves the paths to that rebuild.
    static constexpr std::uint8_t kReadPathsAwaitRebuild = 2;
    // Whether the read rebuilds the object's track geometry after the joins
    // (RebuildLinkedGeometry): only with joints and a document.
    bool RebuildsAfterRead() const { return jointCount > 0 && document; }
    void FinishNameFromFile();
    void SetDocument(CObjectDocument* owner) { document = owner; }
    void SetTreeNode(CObjectTreeNode* node) { treeNode = node; }
    CObjectScript* GetScript() const { return script; }
    CObjectScript* GetOrCreateScript();
    void BindTree(CObjectTreeNode* node);
    void SetTreeNeighbours(std::uint32_t previousId, std::uint32_t nextId, std::uint32_t parentId,
                           std::uint32_t firstChildId);
    void UpdateGroupBounds();
    void PlaceGroupOnLand();
    // Selects or deselects the object, or the top group that holds it.
    void SelectWithGroup(bool select);
    // Frees every joint and the partner joints on other objects.
    void DisconnectJoints();
    // Re-makes joints and attachment points after a part change.
    void RebuildGeometry();
    // The train object standing on this rail object (null for none); returns
    // the previous one.
    CKZRData* SetRailTrain(CKZRData* train);
    CKZRData* TakeRailTrain();
    void ReleaseRailTrain();

    // Joints, paths and attachment points from the part.
    void AllocJoints();
    void CopyKasenFromPart();
    void CopyPaths(const CKZRData& source);
    // One path per entry, with its points, values and aux words that many
    // (all zero), in one block; sets pathCount.
    void SizePaths(std::span<const std::size_t> pointArrays);
    void FreePaths();
    // `refile` false leaves the grid's entry for the caller to refresh.
    void TransformJoints(bool refile = true);
    void TransformPaths();

    // [SECTION] Track geometry (track_geometry.cpp)
    // The paths of the part, placed by the object's transform.
    void AllocPaths();
    // The bytes of the path block AllocPaths makes for an object of the part.
    static std::size_t PathBlockBytes(const CKZRParts& part);
    void UpdatePathValues();
    // Places joints and paths again, clears and redoes the fit at joint 1 (and
    // the fit of the neighbour at joint 0).
    void RebuildTrackGeometry();
    // The rebuild after a layout was read (only with joints and a document),
    // run on every object with joints after each has placed its joints.
    void RebuildLinkedGeometry();
    // The rebuild of the document's edit commands (only with a part).
    void RebuildPartGeometry();
    void FitToNeighbour();
    void RaiseToNeighbourHeights();
    // Index of the kasen point nearest to the rectangle's centre (plan, low
    // and high corner) of kind 0 (wantKindZero) or of another kind; -1 none.
    int FindKasenPointInRect(const Vec3d& low, const Vec3d& high, bool wantKindZero) const;

    // [SECTION] Curve geometry of flexible objects (flexible_curve.cpp)
    // The part's curve sample count; 0 without a part or for a count outside
    // 2..128 (such a part is placed as its straight shape).
    std::int32_t CurveSampleCount() const;
    bool HasUsableCurve() const;
    CurveControlPoints GetCurveControlPoints() const;
    // The plan length of the curve (0 without a usable curve).
    double CurveLength() const;
    // Outline, joints, paths, joins and bounds after the control points
    // changed.
    void CommitCurve();
    void PlaceFlexibleJoints();
    void TransformCurvePaths();
    // The rotated copies (curveHandles) from the control points.
    void UpdateCurveViewPoints();
    // Straight-part model points (x along, y height, z lateral) onto the
    // curve, in layout coordinates; the batch form samples the curve once.
    void MapModelPoint(Vec3d& out, const Vec3d& in) const;
    void MapModelPoints(Vec3d* points, std::size_t count) const;
    void BendCurveOutline();
    // The plan bounds of a usable curve (the grid is UpdateBounds' to tell).
    void UpdateCurveBounds();
    // The handle lines and squares of the plan view, around the position.
    void AddCurveHandleMarkers(CLine2DMesh& lines) const;

    // [SECTION] Joint connection (joint_connection.cpp)
    // The object's nearest free joint (any joint) within tolerance of the
    // point, appended to the list; the per-object tests of the grid's joint
    // queries.
    bool NearestFreeJointCandidate(bool threeD, double tolerance, const CKZRData* asker, const Vec3d& point,
                                   std::vector<JointCandidate>& list);
    bool NearestJointCandidate(double tolerance, const CKZRData* asker, const Vec3d& point,
                               std::vector<JointCandidate>& list);
    // Frees all joints, then joins each to a facing free joint within 7 mm.
    // The editor passes threeD = false; the reader of older layouts true.
    void ConnectJoints(bool threeD);
    void ClearJointLinks();
    // Restores the joins stored in a layout file.
    void RelinkJoints();
    bool SnapRotationToNearestJoint();
    bool OffsetToLinkedJoint(Vec3d& offset);

    // [SECTION] Track positions (track_position.cpp)
    void InitTrackPosition(TrackPosition& pos, int pathIndex, int direction);
    CKZRData* NextSegment(TrackPosition& pos, CKZRData** stopAt);
    CKZRData* CrossJoint(TrackPosition& pos, CKZRData** stopAt);
    int FindNearestPath(const Vec3d& point, double maxDistance) const;
    int FindPathsNear(const Vec3d& point, double maxDistance, std::vector<TrackPathNear>& list) const;
    // The part's rail kind; 0 without a part.
    int GetRailKind() const;

    // Transform primitives (no undo group of their own).
    void MoveBy(const Vec3d& offset, float angleDelta, const Vec3d* pivot);
    void MoveTo(const Vec3d& target, float angle, bool applyHeight, bool flattenSecondHeight);
    void SetPositionRaw(const Vec3d& newPosition);

    // [SECTION] Edits (edit_param.h, edit_param.cpp)
    // Primitives: no undo group of their own.
    void RaiseBy(double dy);
    void SetY(double y);
    void SetSecondHeight(double y2);
    void SetManualHeight(bool flag);
    void SetRotationZ(float angle);
    // A drag shows the object at dragPosition / dragRotation; only its end
    // moves the object (one SETMOVE snapshot).
    void DragUpdate(const EditDragValue& drag);
    bool DragEnd(const EditDragValue& drag);
    void DragCancel();
    void PlaceCopyAtFreeJoint(const CKZRData& source, bool attach);
    void DissolveGroup();
    // Undoable edits: each in an undo group of its own kind, nothing done (and
    // no group opened) when the value is already set.
    void EditY(double y);
    void EditSecondHeight(double y2);
    void EditPosition(const Vec3d& target);
    void EditRotation(float angle);
    void EditRotationZ(float angle);
    void EditPositionAndRotation(const Vec3d& target, float angle, bool applyHeight);
    void EditPlanPosition(double x, double z);
    void MoveByUndoable(const Vec3d& offset, float angle, const Vec3d* pivot, bool autoFit);
    void RefitHeight();
    // Turns the object so that a free joint faces the nearest free joint of a
    // neighbour and joins it (one move group, undone as a move).
    void AdjustAngle();
    void SetHeightFromSurface(const Vec3d& point, double surfaceHeight, int jointIndex);
    void EditLength(float length);
    void EditName(const char16_t* text);
    void EditHideModel(bool flag);
    void EditUndergroundLight(bool flag);
    void EditNoJointAcrossLevelTags(bool flag);
    void EditLocked(bool flag);
    void ReplacePart(CKZRParts* newPart, const PartReplacementRule& rule);
    // The new part with the matched unit's offset (x and z turned by the
    // object's rotation) and length range, undoable; a pier also takes the
    // unit's new height.
    virtual void ApplyReplacement(CKZRParts* newPart, const ReplaceMatch& match);

    // Undo snapshots of the base fields.
    void PushUndoLinkId();
    void PushUndoName();
    void PushUndoBindTree();
    void PushUndoSetColor();
    void PushUndoEditPos();
    void PushUndoEditRotateY();
    void PushUndoEditRotateZ();
    void PushUndoSetMove();
    void PushUndoFlex();
    void PushUndoLevelTag();
    void PushUndoReplace();

    // What the document reads of every object.
    std::int32_t GetObjectId() const { return static_cast<std::int32_t>(id); }
    // The part template's id; 0 for a layer or group object, which has none.
    std::int32_t GetPartId() const;
    bool HasPart() const { return part != nullptr; }
    CObjectTreeNode* GetTreeNode() const { return treeNode; }
    // Position in the plan (x, z), in mm.
    void GetPlanPosition(double& x, double& z) const;
    // Red, green, blue in 0..1.
    void GetColor(float rgb[3]) const;
    void SetColor(const float rgb[3]);
    // Asks for a new name through the document (the rename dialog) and, when
    // it changed, renames the object in one undo group.
    virtual void EditName();

    // Plain queries
    bool IsGroupObject() const { return part == nullptr; }
    ObjectTreeState GetTreeState() const;
    bool IsFolderNode() const;
    CObjectDocument* GetObjectDocument() const { return document; }

    // Layout file, further (object_chunks.cpp). The base records of the
    // older stream format: the section code that ends them (OldFormatSection).
    int LoadOldFormat(CDiskFile& file);
    // Keeps a record of the object's block that no reader took; SaveKZR
    // writes it back unchanged.
    void KeepUnknownChunk(const CChunkRecord& record);
    HRESULT SaveKeptChunks(CDiskFile& file) const;
    // Marks the object as stopped with one log line naming the record: it
    // takes and keeps no further records of its block.
    void StopChunkLoad(const CChunkRecord& record, const char* what);
    bool IsChunkLoadStopped() const { return chunkLoadStopped != 0; }

    // Keeps an angle in degrees in [0, 360).
    static float NormalizeAngle(float degrees);

    // [SECTION] Models (object_models.cpp)
    // The models the viewer collects for the object; all null without a part
    // or while the object is hidden (its 3D model hidden, or hidden in the
    // layer tree). 0x1400, 0x1401, 0x1403 and 0x2009: the object's own copy
    // when the part has per-object models and the copy exists, else the
    // part's model; the others: the part's model, null when the part has
    // per-object models.
    // Whether the viewer shows the object's models: it has a part and is
    // hidden neither by its own flag nor in the layer tree.
    bool IsModelShown() const;
    PartModelHandle GetModel1400() const;
    PartModelHandle GetModel1401() const;
    PartModelHandle GetModel1402() const;
    PartModelHandle GetModel1403() const;
    PartModelHandle GetModel1404() const;
    PartModelHandle GetModel1405() const;
    PartModelHandle GetModel1406() const;
    PartModelHandle GetModel1407() const;
    PartModelHandle GetModel140B() const;
    PartModelHandle GetModel140C() const;
    PartModelHandle GetModel2008() const;
    PartModelHandle GetModel2009() const;
    // The object's own copy of model 0x1400, 0x1401, 0x1403 or 0x2009; null
    // for none or another tag.
    PartModelHandle GetOwnModel(std::uint32_t tag) const;
    // Hands the object its copy of one of those models (the old one is
    // freed); false, and the copy freed, for another tag.
    bool SetOwnModel(std::uint32_t tag, ObjectModelPtr model);
    void ReleaseOwnModels() { ownModels.reset(); }

    // [SECTION] Fields
    std::uint32_t id = 0;
    std::int32_t typeCode = 0;
    std::u16string name;
    std::string nameUtf8;
    const char* className = nullptr;
    CKZRParts* part = nullptr; // not owned; one use while bound
    Vec3d position;
    Vec3d secondPoint; // y is the second end's height
    Vec3d previousPosition;
    float rotation = 0.0f;
    float rotationZ = 0.0f;
    float lengthScale = 1.0f;
    std::uint8_t manualHeight = 0;
    bool nameAwaitsFile = false;
    std::uint8_t isCurve = 0;
    // Where a layout read stands with the object (kRead* bits): its geometry
    // is made once all its records are in.
    std::uint8_t readState = 0;
    float fitOffsetX = 0.0f;
    float fitOffsetZ = 0.0f;
    float fitLength = 0.0f;
    std::int32_t routeSetting = 0;
    CObjectScript* script = nullptr; // owned, through the script services
    std::uint8_t scriptable = 0;
    std::int32_t loadedScriptId = 0;
    std::int32_t jointCount = 0;
    std::int32_t pathCount = 0;
    std::unique_ptr<JointRecord[]> joints;
    std::vector<KasenPoint> kasenPoints;
    TrackPathBlock paths; // pathCount paths
    // Curve of flexible objects (slots: CurvePointSlot, flexible_curve.h):
    // the object-local control points start, end, start handle, end handle,
    // and the same points turned by the rotation (relative to the position).
    // Kept outside the object (all zero until written): other objects have
    // no curve, and a layout holds them by the hundred thousand.
    OutOfLineArray<Vec3d, 4> curvePoints;
    OutOfLineArray<Vec3d, 4> curveHandles;
    CObjectDocument* document = nullptr;
    float colour[4] = {0.6f, 0.6f, 0.6f, 0.6f};
    CObjectTreeNode* treeNode = nullptr;
    CKZRData* railTrain = nullptr; // the train object; not owned
    RenderDeviceHandle device = nullptr;
    float boundsMinX = 0.0f, boundsMinZ = 0.0f, boundsMaxX = 0.0f, boundsMaxZ = 0.0f;
    std::uint8_t hideModel = 0;
    std::int32_t bandState = 0;
    std::uint8_t bandSavedSelection = 0;
    std::uint8_t roundNextMove = 0;
    std::uint8_t undergroundLight = 0;
    std::uint8_t dragging = 0;
    std::int32_t trainOnRail = 0;
    Vec3d dragPosition;
    float dragRotation = 0.0f;
    float dragLastAngle = 0.0f;
    Vec3d dragLastOffset;
    double groupBounds[4] = {0, 0, 0, 0}; // min x, min z, max x, max z
    std::uint8_t noJointAcrossLevelTags = 1;
    std::uint8_t bandMarkedThisPass = 0;
    // Records of the object's block that no reader took, in file order.
    struct KeptChunk {
        std::uint32_t tag = 0;
        std::vector<std::uint8_t> payload;
    };
    std::vector<KeptChunk> keptChunks;
    std::uint8_t chunkLoadStopped = 0;
    // The editor's height fit: the highest height found for the object in
    // the current fit run (0 for a new object; not stored).
    double fitHeightMemo = 0.0;
    // The joint and attachment-point markers of the plan view, refilled on
    // every draw; made with the object's part.
    std::unique_ptr<CLine2DMesh> markerLines;
    // A curve object's own plan outline (local coordinates, like a part's).
    std::unique_ptr<CLine2DMesh> curveOutline;
    // The viewer's copies of the part's models; none until it makes them.
    // Not copied with the object.
    std::unique_ptr<ObjectModelCopies> ownModels;

    double& secondHeight() { return secondPoint.y; }
    double secondHeight() const { return secondPoint.y; }

protected:
    // The class's default name: the prefix and the object's id
    // ("RAIL_" -> "RAIL_12"); nothing while the name awaits the file.
    void SetDefaultName(const char16_t* prefix);

    // The document's steps after an edit moved the object: the height fit and
    // the snaps of trains (only with fitAndSnap), and the class's own follow-up.
    void AfterMoveSteps(bool fitAndSnap);
    // Motion paths move their nodes with the object after a move or turn.
    virtual void FollowObjectMove() {}
    // Plan drawing helpers (object_plan.cpp).
    int MarkerLineCapacity() const;
    void CreateMarkerLines();
    const CLine2DMesh* GetPlanOutline() const;
    void SetPlanTransform(PlanDrawContext& view, const ObjectTreeState& state) const;
    void FillMarkerLines();

    // The object's rounding rule for a new plan position.
    void RoundPlanPosition(Vec3d& target, bool forDragEnd) const;
    // The document's object grid; null without a document or grid.
    CObjectGrid* Grid() const;
    // Re-files the object from `previousPosition` after a position change.
    void RefileInGrid();
    // Joints, paths and bounds after a move or turn.
    void UpdateDerivedGeometry();
    // The plan bounds UpdateBounds takes, without telling the grid.
    void PlaceBounds();
    // The rebuild; after a read (every object's joints placed and filed by
    // AfterLoad) the grid is not asked again and the neighbour at joint 0 is
    // refitted only when it is a signal.
    void RebuildTrackGeometry(bool afterRead);
    bool IsLockedOrHidden() const;
    // The slot model of the tag as the accessors give it (ownCopy: a tag the
    // object may hold its own copy of).
    PartModelHandle ModelOf(std::uint32_t tag, bool ownCopy) const;
    bool PushSnapshot(UndoTypeKey key, const void* bytes, std::size_t size);
    template <typename T>
    bool PushSnapshot(const T& snapshot)
    {
        return PushSnapshot(T::kUndoType, &snapshot, sizeof(T));
    }
};
