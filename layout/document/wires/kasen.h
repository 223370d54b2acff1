#pragma once
// CKasen: one overhead wire, a straight span of catenary or power line
// between two end points, kept in the document's wire list beside the object
// tree. The wire tool strings it between attachment points of layout objects;
// the viewer builds wires and poles from its type and end offsets.
//
// Index
//   [SECTION] Types
//   [SECTION] Undo records
//   [SECTION] Chunk tags
//   [SECTION] The wire
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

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

// [SECTION] Types

constexpr int kKasenTypeCount = 8;
// The type names, in type order; also the items of the type menu.
extern const char16_t* const kKasenTypeNames[kKasenTypeCount];
// The same as UTF-8 for the ImGui combos.
extern const char* const kKasenTypeNamesUtf8[kKasenTypeCount];

// Trolley types pick attachment points of kind 0, power lines the others.
bool IsTrolleyType(std::int32_t type);

// [SECTION] Undo records (kind 7, object id: the wire id)

// The offset lists follow in the record's extra bytes: int32 count at A,
// int32 count at B, then the floats of A and of B.
struct KasenUndoInfo_PARAM {
    static constexpr UndoTypeKey kUndoType = 0x00070001;
    std::int32_t type;
    double endA[3];
    double endB[3];
};

struct KasenUndoInfo_SELECT {
    static constexpr UndoTypeKey kUndoType = 0x00070002;
    std::uint8_t selected;
};

// [SECTION] Chunk tags

enum KasenTag : std::uint32_t {
    kKasenBegin = 0x50100,
    kKasenOldEnd = 0x50102, // end of a wire's records in the older format
    kKasenParam = 0x50103,
    kKasenCounts = 0x50104,
    kKasenOffsetA = 0x50105,
    kKasenOffsetB = 0x50106,
    kKasenEnd = 0x501FF,
};

// [SECTION] The wire

// The offset list of one end. Nearly every end carries one or two values:
// those stay inside the wire, so a layout of many wires reads without an
// allocation per list; longer lists move to the heap.
class KasenOffsetList {
public:
    static constexpr std::size_t kInline = 2;
    using value_type = float;
    using iterator = float*;
    using const_iterator = const float*;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const float* data() const { return m_count > kInline ? m_more.data() : m_inline; }
    float* data() { return m_count > kInline ? m_more.data() : m_inline; }
    const float* begin() const { return data(); }
    const float* end() const { return data() + m_count; }
    float* begin() { return data(); }
    float* end() { return data() + m_count; }
    const float& front() const { return data()[0]; }
    float& front() { return data()[0]; }
    const float& operator[](std::size_t i) const { return data()[i]; }

    void clear()
    {
        m_count = 0;
        m_more.clear();
    }
    void assign(const float* values, std::size_t count)
    {
        clear();
        if (count > kInline)
            m_more.assign(values, values + count);
        else
            std::copy(values, values + count, m_inline);
        m_count = count;
    }
    void push_back(float value)
    {
        if (m_count < kInline) {
            m_inline[m_count++] = value;
            return;
        }
        if (m_count == kInline)
            m_more.assign(m_inline, m_inline + kInline);
        m_more.push_back(value);
        ++m_count;
    }
    // New values are 0.
    void resize(std::size_t count)
    {
        if (count > kInline) {
            if (m_count <= kInline)
                m_more.assign(m_inline, m_inline + m_count);
            m_more.resize(count);
        } else {
            if (m_count > kInline)
                std::copy(m_more.begin(), m_more.begin() + count, m_inline);
            else
                std::fill(m_inline + std::min(m_count, count), m_inline + kInline, 0.0f);
            m_more.clear();
        }
        m_count = count;
    }

    friend bool operator==(const KasenOffsetList& a, const KasenOffsetList& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const KasenOffsetList& a, const std::vector<float>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t m_count = 0;
    float m_inline[kInline] = {};
    std::vector<float> m_more; // all values, once there are more than kInline
};

class CKasen : public CLinkTree, public CUndoTarget {
public:
    static constexpr int kLineCapacity = 16;
    // Plan distance within which a point lies on the wire.
    static constexpr double kHitDistance = 4.0;

    CKasen() = default;
    ~CKasen() override = default;

    // Sets id and type, copies both ends when given, makes the line batch.
    void Init(std::int32_t id, std::int32_t type, const Vec3d* ends);
    void SetDocument(CKZRDocument* document) { m_document = document; }
    CKZRDocument* GetDocument() const { return m_document; }

    // No undo.
    void SetEnds(const Vec3d ends[2]);
    // Replaces the list of end A (which 0) or end B (any other), no undo.
    void SetOffsets(int which, const float* values, std::size_t count);
    void SetId(std::int32_t id) { m_id = id; }

    // Kind-5 group: PARAM, then end' = turn(end - pivot, angle) + offset + pivot.
    void MoveBy(const Vec3d& offset, const Vec3d& pivot, float angleDegrees);
    // Kind-4 group with SELECT when the flag changes.
    void SetSelected(bool on);
    // Kind-1 group with PARAM when the type changes.
    void SetType(std::int32_t type);

    // In the plan: within kHitDistance of the line through A and B, and the
    // distances to A and B add up to less than 1.1 times AB. A wire whose
    // ends meet is hit within kHitDistance of that point.
    bool HitTest(double x, double z) const;
    // End A or end B strictly inside (x0, z0)-(x1, z1), corners ordered.
    bool CoveredByRect(double x0, double z0, double x1, double z1) const;

    void PushUndo();
    void PushUndoParam();
    void PushUndoSelect();
    bool ApplyUndo(const UndoRecord& record) override;

    // ImGui panels (kasen_panel.cpp).
    void DrawPanel();
    void DrawTypePanel();

    void DrawPlan(PlanDrawContext& view);
    // `graphics` is a platform::Graphics.
    void DrawPrint(void* graphics, const PrintContext& print) const;
    bool WriteSvg(CXmlWriter& writer) const;

    // 0, or -1 when a chunk did not reach the file.
    int WriteChunks(CDiskFile& file) const;
    // The same with a record of the caller's, reused from one object to the
    // next when a whole list is written.
    int WriteChunks(CDiskFile& file, CChunkRecord& record) const;
    // False for a chunk that is not the wire's.
    bool ReadChunk(CChunkRecord& record);
    // Records of the older format up to the wire's end record: 0, or -1 when
    // the stream ends or a record does not fit in what is left of it.
    int ReadOldRecords(CDiskFile& file);

    std::int32_t GetId() const { return m_id; }
    std::int32_t GetType() const { return m_type; }
    const Vec3d& GetEnd(int which) const { return m_ends[which ? 1 : 0]; }
    const KasenOffsetList& GetOffsets(int which) const { return m_offsets[which ? 1 : 0]; }
    bool IsSelected() const { return m_selected; }
    const CLine2DMesh& GetLines() const { return m_lines; }

    CKasen* Next() { return static_cast<CKasen*>(GetNext()); }

    // Rubber-band state (the document's band passes use these).
    std::int32_t bandState = 0; // 0 idle, 1 covered before this pass, 2 covered in this pass
    bool bandRemembered = false;
    // Chain of CKZRDocument::CollectSelectedKasen.
    CKasen* nextSelected = nullptr;
    // A chunk of the wire's block did not hold what its tag needs: the
    // reader drops the wire at its end record.
    bool damaged = false;

    // Sets the flag with no undo (rubber band, undo).
    void SetSelectedRaw(bool on) { m_selected = on; }

private:
    CUndoHistory* History() const;

    CKZRDocument* m_document = nullptr;
    std::int32_t m_id = 0;
    std::int32_t m_type = 0;
    Vec3d m_ends[2];
    KasenOffsetList m_offsets[2];
    CLine2DMesh m_lines;
    bool m_selected = false;
};
