#pragma once
// CLabel: a free text placed on the layout's plan, a note for the editor
// that is printed and exported with the plan and, marked as a landmark,
// listed by the viewer. The document keeps its labels in a list of their own
// beside the object tree.
//
// Index
//   [SECTION] Undo records
//   [SECTION] Chunk tags
//   [SECTION] The label
#include <cstdint>
#include <string>

#include "core/base/link_tree.h"
#include "core/image/line2d_mesh.h"
#include "core/math/geometry.h"
#include "layout/objects/base/undo/undo_record.h"

class CChunkRecord;
class CDiskFile;
class CKZRDocument;
class CUndoHistory;
class CXmlWriter;
struct PlanDrawContext;
struct PrintContext;

// [SECTION] Undo records (kind 8, object id: the label id)

struct LabelUndoInfo_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00080001;
    double position[3];
    float angle;
    float colour[4];
    std::int64_t created;
    std::int64_t modified;
};
static_assert(sizeof(LabelUndoInfo_PARAM) == 64);

// The text travels as the record's wide text; the payload is empty.
constexpr UndoTypeKey kLabelUndoTextKey = 0x00080002;

struct LabelUndoInfo_Select {
    static constexpr UndoTypeKey kUndoType = 0x00080003;
    std::uint8_t selected;
};

// [SECTION] Chunk tags

enum LabelTag : std::uint32_t {
    kLabelBegin = 0x40100,
    kLabelOldEnd = 0x40102, // end of a label's records in the older format
    kLabelData = 0x40103,
    kLabelLandmark = 0x40104,
    kLabelEnd = 0x401FF,
};

// [SECTION] The label

class CLabel : public CLinkTree, public CUndoTarget {
public:
    static constexpr int kLineCapacity = 32;
    // UTF-16 units of the text that make the short name.
    static constexpr std::size_t kShortNameUnits = 12;
    // Units of the older format's text block (1024 bytes).
    static constexpr std::size_t kOldTextUnits = 512;
    // Half the side of the square around the anchor that picks the label.
    static constexpr double kPickReach = 16.0;

    CLabel() = default;
    ~CLabel() override;

    // Sets id, makes the line batch, created time now and the default text.
    void Init(std::int32_t id);
    // For the file reader: Init without the default text and times, which
    // the label's data record brings. FinishRead gives a label whose block
    // held no data record what Init would have given it.
    void InitForRead(std::int32_t id);
    void FinishRead();
    void SetDocument(CKZRDocument* document) { m_document = document; }
    CKZRDocument* GetDocument() const { return m_document; }
    void SetId(std::int32_t id) { m_id = id; }

    // Modified time now; null leaves the label without text. The short name
    // holds the whole characters among the text's first 12 units.
    void SetText(const char16_t* text);
    void SetText(std::u16string&& text);
    // No undo.
    void SetPosition(double x, double y, double z);
    void SetColour(const float rgba[4]);
    void SetLandmark(bool on) { m_landmark = on; }
    void SetTimes(std::int64_t created, std::int64_t modified);
    void SetAngle(float angle) { m_angle = angle; }

    // Kind-1 group with PARAM; ends a drag. The angle stays in [0, 360); with
    // a pivot the position turns about it by the angle.
    void MoveBy(const Vec3d& offset, float angle, const Vec3d* pivot);
    // Drag preview and drop; offsets and angles are totals since the drag
    // began. The drop pushes PARAM (kind 1) only when something changed.
    void DragMove(const Vec3d& offset, float angle, const Vec3d* pivot);
    void DragCommit(const Vec3d& offset, float angle, const Vec3d* pivot);
    // Kind-5 group with SELECT when the flag changes.
    void SetSelected(bool on);
    void SetSelectedRaw(bool on) { m_selected = on; }

    // Within kPickReach of the anchor in x and z, or inside the text box
    // (edges included).
    bool HitTestPoint(double x, double z) const;
    // A corner of the text box strictly inside (x0, z0)-(x1, z1).
    bool CoveredByRect(double x0, double z0, double x1, double z1) const;

    void PushUndo();
    void PushUndoParam();
    void PushUndoText();
    void PushUndoSelect();
    bool ApplyUndo(const UndoRecord& record) override;

    // ImGui panels (label_panel.cpp).
    void DrawPanel();
    void DrawPositionPanel();

    void DrawPlan(PlanDrawContext& view);
    // Draws the text and takes its drawn size as the text extent.
    void DrawText(PlanDrawContext& view);
    // `graphics` is a platform::Graphics.
    void DrawPrint(void* graphics, const PrintContext& print) const;
    // The print colour: the label's, inverted when it is nearly white.
    std::uint32_t PrintArgb() const;
    bool WriteSvg(CXmlWriter& writer) const;

    int WriteChunks(CDiskFile& file) const;
    // The same with a record of the caller's, reused from one object to the
    // next when a whole list is written.
    int WriteChunks(CDiskFile& file, CChunkRecord& record) const;
    bool ReadChunk(CChunkRecord& record);
    int ReadOldRecords(CDiskFile& file);

    std::int32_t GetId() const { return m_id; }
    const Vec3d& GetPosition() const { return m_position; }
    float GetAngle() const { return m_angle; }
    bool HasText() const { return m_hasText; }
    const std::u16string& GetText() const { return m_text; }
    const std::string& GetShortName() const { return m_shortName; }
    const std::string& GetTextUtf8() const { return m_textUtf8; }
    const float* GetColour() const { return m_colour; }
    std::int64_t GetCreatedTime() const { return m_created; }
    std::int64_t GetModifiedTime() const { return m_modified; }
    bool IsLandmark() const { return m_landmark; }
    bool IsSelected() const { return m_selected; }
    bool IsDragging() const { return m_dragging; }
    const Vec3d& GetDragPosition() const { return m_dragPosition; }
    float GetDragAngle() const { return m_dragAngle; }
    float GetTextWidth() const { return m_textWidth; }
    float GetTextHeight() const { return m_textHeight; }
    void SetTextExtent(float width, float height)
    {
        m_textWidth = width;
        m_textHeight = height;
    }
    const CLine2DMesh& GetLines() const { return m_lines; }

    CLabel* Next() { return static_cast<CLabel*>(GetNext()); }

    // Rubber-band state (the document's band passes use these).
    std::int32_t bandState = 0; // 0 idle, 1 covered before this pass, 2 covered in this pass
    bool bandRemembered = false;
    bool bandCovered = false;
    // Chain of CKZRDocument::CollectSelectedLabels.
    CLabel* nextSelected = nullptr;
    // A chunk of the label's block did not hold what its tag needs: the
    // reader drops the label at its end record.
    bool damaged = false;

private:
    // The text and its UTF-8 forms, the times left alone.
    void AssignText(std::u16string&& text);
    CUndoHistory* History() const;
    // The drag's final place and angle for the totals given.
    void DragTarget(const Vec3d& offset, float angle, const Vec3d* pivot, Vec3d& position, float& turned) const;
    void AddMarks(const Line2DColour& white);

    CKZRDocument* m_document = nullptr;
    std::int32_t m_id = 0;
    Vec3d m_position;
    float m_angle = 0.0f;
    bool m_hasText = false;
    // Made by InitForRead and no data record read yet.
    bool m_readDefaultsPending = false;
    std::u16string m_text;
    std::string m_shortName;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::int64_t m_created = 0;
    std::int64_t m_modified = 0;
    CLine2DMesh m_lines;
    bool m_landmark = false;
    bool m_selected = false;
    bool m_dragging = false;
    Vec3d m_dragPosition;
    float m_dragAngle = 0.0f;
    Vec3d m_lastDragOffset;
    float m_lastDragAngle = 0.0f;
    std::string m_textUtf8;
    float m_textWidth = 0.0f;
    float m_textHeight = 0.0f;
};

// Keeps an angle in [0, 360).
float NormaliseLabelAngle(float angle);
