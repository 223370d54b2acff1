// CKasen: the overhead wire's state, undo records, hit tests, drawing and
// layout-file chunks. Its panels are in kasen_panel.cpp.
#include "layout/document/kasen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/image/plan_line_batch.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/text/xml_writer.h"
#include "layout/document/document.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/plan_view.h"
#include "platform/encoding/byte_order.h"
#include "platform/paint/bitmap.h"

// [SECTION] Types

const char16_t* const kKasenTypeNames[kKasenTypeCount] = {
    u"[トロリー]シンプルカテナリー",
    u"[トロリー]コンパウンドカテナリー",
    u"[電線]電線",
    u"[トロリー]通信線",
    u"[電線]電線2",
    u"[電線]直線",
    u"[トロリー]ダブルシンプルカテナリー",
    u"[トロリー]DMシンプルカテナリー",
};

// Entries stand in the same order as in kKasenTypeNames, with the wire type as index; a change to
// one list has to be made in the other.
const char* const kKasenTypeNamesUtf8[kKasenTypeCount] = {
    "[トロリー]シンプルカテナリー",
    "[トロリー]コンパウンドカテナリー",
    "[電線]電線",
    "[トロリー]通信線",
    "[電線]電線2",
    "[電線]直線",
    "[トロリー]ダブルシンプルカテナリー",
    "[トロリー]DMシンプルカテナリー",
};

// These are the types whose names start with [トロリー]; 2, 4 and 5 start with [電線]. DrawPlan chooses
// the unselected colour by this test, so a new trolley type has to be added here.
bool IsTrolleyType(std::int32_t type)
{
    return type == 0 || type == 1 || type == 3 || type == 6 || type == 7;
}

namespace {
// Highest type accepted from a file. ReadChunk refuses a record above it, while ReadOldRecords
// falls back to type 0.
constexpr std::int32_t kWireTypeMax = kKasenTypeCount - 1;
}

// [SECTION] State

void CKasen::Init(std::int32_t id, std::int32_t type, const Vec3d* ends)
{
    m_id = id;
    m_type = type;
    // A null pointer keeps the ends the wire already has.
    if (ends)
        SetEnds(ends);
    m_lines.CreateLines(kLineCapacity);
}

void CKasen::SetEnds(const Vec3d ends[2])
{
    m_ends[0] = ends[0];
    m_ends[1] = ends[1];
}

void CKasen::SetOffsets(int which, const float* values, std::size_t count)
{
    // Any nonzero `which` means the list at end B. Null values empty the list, whatever the count
    // says.
    m_offsets[which ? 1 : 0].assign(values, values ? count : 0);
}

// Null for a wire without a document. The push methods then return early, so such a wire can still
// be changed but leaves no undo record.
CUndoHistory* CKasen::History() const
{
    return m_document ? &m_document->Undo() : nullptr;
}

void CKasen::MoveBy(const Vec3d& offset, const Vec3d& pivot, float angleDegrees)
{
    CUndoGroupScope group(History(), 5);
    // The record holds the state to return to, so it must be pushed before the ends change.
    PushUndoParam();
    const double radians = angleDegrees * kDegreesToRadians;
    // Each end is turned about the pivot first and shifted afterwards. With pivot x 10, offset x 5
    // and 180 degrees, an end at x 12 becomes 2, then -2, then -2 + 5 + 10 = 13.
    for (Vec3d& end : m_ends)
        end = RotateY(end - pivot, radians) + offset + pivot;
}

void CKasen::SetSelected(bool on)
{
    // Setting the state it already has returns before the group opens, so no undo step without
    // effect is recorded.
    if (m_selected == on)
        return;
    CUndoGroupScope group(History(), 4);
    PushUndoSelect();
    m_selected = on;
}

void CKasen::SetType(std::int32_t type)
{
    if (m_type == type)
        return;
    CUndoGroupScope group(History(), 1);
    PushUndoParam();
    m_type = type;
}

// [SECTION] Hit tests

bool CKasen::HitTest(double x, double z) const
{
    const double ax = m_ends[0].x, az = m_ends[0].z;
    const double bx = m_ends[1].x, bz = m_ends[1].z;
    const double dx = bx - ax, dz = bz - az;
    const double length = std::hypot(dx, dz);
    const double toA = std::hypot(x - ax, z - az);
    // Ends that meet leave no line to measure against: such a wire is
    // reached at its one point, so that it can still be picked and deleted.
    if (length <= 0.0)
        return toA < kHitDistance;
    // The cross product divided by the length is the distance from the endless line through both
    // ends. Height plays no part.
    const double fromLine = std::fabs(dx * (z - az) - dz * (x - ax)) / length;
    const double toB = std::hypot(x - bx, z - bz);
    return fromLine < kHitDistance && toA + toB < 1.1 * length;
}

bool CKasen::CoveredByRect(double x0, double z0, double x1, double z1) const
{
    // One end strictly inside is enough, but a wire that crosses the rectangle with both ends
    // outside is not covered. The corners must come in ascending order, or nothing counts as
    // inside.
    auto inside = [&](const Vec3d& p) { return p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1; };
    return inside(m_ends[0]) || inside(m_ends[1]);
}

// [SECTION] Undo

void CKasen::PushUndo()
{
    PushUndoParam();
    PushUndoSelect();
}

void CKasen::PushUndoParam()
{
    CUndoHistory* history = History();
    // Tested before the lists are packed, so no bytes are copied while recording is off.
    if (!history || !history->IsRecording())
        return;
    KasenUndoInfo_PARAM record{};
    record.type = m_type;
    record.endA[0] = m_ends[0].x, record.endA[1] = m_ends[0].y, record.endA[2] = m_ends[0].z;
    record.endB[0] = m_ends[1].x, record.endB[1] = m_ends[1].y, record.endB[2] = m_ends[1].z;
    const std::int32_t counts[2] = {static_cast<std::int32_t>(m_offsets[0].size()),
                                    static_cast<std::int32_t>(m_offsets[1].size())};
    // Layout of the extra bytes: two int32 counts, the floats of A, then those of B. Lists of 2
    // and 1 values take 8 + 12 = 20 bytes. ApplyUndo relies on this same order.
    std::vector<std::uint8_t> lists(sizeof counts + (m_offsets[0].size() + m_offsets[1].size()) * sizeof(float));
    std::memcpy(lists.data(), counts, sizeof counts);
    std::size_t at = sizeof counts;
    for (const KasenOffsetList& list : m_offsets) {
        // An empty list may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!list.empty())
            std::memcpy(lists.data() + at, list.data(), list.size() * sizeof(float));
        at += list.size() * sizeof(float);
    }
    history->PushRecordWithBytes(kUndoKindWire, m_id, KasenUndoInfo_PARAM::kUndoType, &record, sizeof record,
                                 lists.data(), lists.size());
}

void CKasen::PushUndoSelect()
{
    CUndoHistory* history = History();
    if (!history)
        return;
    KasenUndoInfo_SELECT record{};
    record.selected = m_selected ? 1 : 0;
    history->Push(kUndoKindWire, m_id, record);
}

// Tries the parameter record, then the selection record. All checks come before the first
// assignment, so a false return leaves the wire unchanged.
bool CKasen::ApplyUndo(const UndoRecord& record)
{
    if (KasenUndoInfo_PARAM info; record.Get(info)) {
        // The lists' counts must match the bytes that carry them.
        const std::vector<std::uint8_t>& lists = record.extraBytes;
        std::int32_t counts[2] = {};
        if (lists.size() < sizeof counts)
            return false;
        std::memcpy(counts, lists.data(), sizeof counts);
        // Negative counts are refused first, because they would turn into huge sizes. The sum is
        // then formed in size_t, so two large counts cannot overflow an int32.
        if (counts[0] < 0 || counts[1] < 0 ||
            lists.size() != sizeof counts + (static_cast<std::size_t>(counts[0]) + counts[1]) * sizeof(float))
            return false;
        m_type = info.type;
        m_ends[0] = Vec3d{info.endA[0], info.endA[1], info.endA[2]};
        m_ends[1] = Vec3d{info.endB[0], info.endB[1], info.endB[2]};
        std::size_t at = sizeof counts;
        for (int k = 0; k < 2; ++k) {
            m_offsets[k].resize(static_cast<std::size_t>(counts[k]));
            if (counts[k] > 0)
                std::memcpy(m_offsets[k].data(), lists.data() + at, m_offsets[k].size() * sizeof(float));
            at += m_offsets[k].size() * sizeof(float);
        }
        return true;
    }
    if (KasenUndoInfo_SELECT info; record.Get(info)) {
        m_selected = info.selected != 0;
        return true;
    }
    return false;
}

// [SECTION] Drawing

void CKasen::DrawPlan(PlanDrawContext& view)
{
    if (!view.lines)
        return;
    const CAppBase* app = CAppBase::Get();
    // White remains when there is no application object to supply settings. Otherwise the
    // selection colour takes precedence over the colour of the type.
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (app) {
        const CAppSettings& settings = app->Settings();
        const RgbaF& colour = m_selected              ? settings.kasenColor[1]
                              : IsTrolleyType(m_type) ? settings.kasenColor[0]
                                                      : settings.kasenColor[2];
        std::copy(colour.begin(), colour.end(), rgba);
    }
    const Line2DColour c{rgba[0], rgba[1], rgba[2], rgba[3]};
    m_lines.Clear();
    // The line is stored relative to end A, and the translation below supplies A's position in the
    // view.
    m_lines.AddLine({0.0f, 0.0f},
                    {static_cast<float>(m_ends[1].x - m_ends[0].x), static_cast<float>(m_ends[1].z - m_ends[0].z)}, c,
                    c);
    m_lines.Commit();
    CPlanLineBatch& lines = *view.lines;
    lines.ResetTransform();
    // The subtraction is done in double before narrowing to float, which keeps precision far from
    // the origin. The zoom is already multiplied in here, so the scale set next must act only on
    // the line's own points. With A at x 100, B at 130, view at 90 and zoom 2, A lands at 20 and B
    // at 20 + 60 = 80.
    lines.SetTranslation(static_cast<float>((m_ends[0].x - view.viewX) * view.zoom),
                         static_cast<float>((m_ends[0].z - view.viewZ) * view.zoom));
    lines.SetScale(view.zoom, view.zoom);
    lines.ClearColourAlpha();
    lines.AddLines(m_lines);
}

void CKasen::DrawPrint(void* graphics, const PrintContext& print) const
{
    if (!graphics)
        return;
    // The cast cannot be checked, so a non-null `graphics` has to point to a platform::Graphics.
    auto& g = *static_cast<platform::Graphics*>(graphics);
    g.DrawLine(0xFF00FFFFu, print.penWidth, static_cast<float>((m_ends[0].x - print.originX) * print.scale),
               static_cast<float>((m_ends[0].z - print.originZ) * print.scale),
               static_cast<float>((m_ends[1].x - print.originX) * print.scale),
               static_cast<float>((m_ends[1].z - print.originZ) * print.scale));
}

bool CKasen::WriteSvg(CXmlWriter& writer) const
{
    return writer.SvgLine(m_ends[0].x, m_ends[0].z, m_ends[1].x, m_ends[1].z, 3, "deepskyblue");
}

// [SECTION] Layout file

int CKasen::WriteChunks(CDiskFile& file) const
{
    CChunkRecord record;
    return WriteChunks(file, record);
}

// Writes the id, the parameters, the counts, the offsets of A and B and the end record, in that
// order. The first failed write returns -1 and leaves the records before it in the file.
int CKasen::WriteChunks(CDiskFile& file, CChunkRecord& record) const
{
    auto write = [&]() { return record.Write(file) >= 0; };
    record.Begin(kKasenBegin);
    record.PutInt(m_id);
    if (!write())
        return -1;
    // The first offsets are repeated in the wire's record for older readers;
    // both are 0 unless both ends carry one.
    const bool both = !m_offsets[0].empty() && !m_offsets[1].empty();
    record.Begin(kKasenParam);
    record.PutInt(m_type);
    record.PutVector(m_ends[0].x, m_ends[0].y, m_ends[0].z);
    record.PutVector(m_ends[1].x, m_ends[1].y, m_ends[1].z);
    record.PutFloat(both ? m_offsets[0].front() : 0.0f);
    record.PutFloat(both ? m_offsets[1].front() : 0.0f);
    if (!write())
        return -1;
    // Must follow the parameter record: on reading, it clears the two offsets taken from there
    // before the full lists are filled.
    record.Begin(kKasenCounts);
    record.PutInt(static_cast<std::int32_t>(m_offsets[0].size()));
    record.PutInt(static_cast<std::int32_t>(m_offsets[1].size()));
    if (!write())
        return -1;
    for (int k = 0; k < 2; ++k) {
        for (float value : m_offsets[k]) {
            record.Begin(k == 0 ? kKasenOffsetA : kKasenOffsetB);
            record.PutFloat(value);
            if (!write())
                return -1;
        }
    }
    record.Begin(kKasenEnd);
    return write() ? 0 : -1;
}

// False means the tag is not handled here, which includes the wire's begin and end records. A
// damaged record still returns true and sets `damaged`, so the caller can tell it from an unknown
// one.
bool CKasen::ReadChunk(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kKasenParam: {
        const std::int32_t type = record.GetInt();
        Vec3d ends[2];
        for (Vec3d& end : ends) {
            const double(&v)[3] = record.GetVector();
            end = Vec3d{v[0], v[1], v[2]};
        }
        const float a = record.GetFloat();
        const float b = record.GetFloat();
        // Nothing is stored before the whole record has been read and its type checked, so a
        // damaged one leaves the earlier values in place.
        if (record.IsReadPastEnd() || type < 0 || type > kWireTypeMax) {
            BootLog().Print("layout file: wire %d: record 0x%X at %lld is damaged", m_id, record.GetTag(),
                            static_cast<long long>(record.GetOffset()));
            damaged = true;
            return true;
        }
        m_type = type;
        SetEnds(ends);
        // These single offsets stand when no counts record follows.
        m_offsets[0].assign(&a, 1);
        m_offsets[1].assign(&b, 1);
        return true;
    }
    case kKasenCounts:
        // The counts are read only to notice a record cut short. The lists grow with the offset
        // records that follow, so three records for A give three values whatever was counted.
        record.GetInt();
        record.GetInt();
        if (record.IsReadPastEnd())
            damaged = true;
        m_offsets[0].clear();
        m_offsets[1].clear();
        return true;
    case kKasenOffsetA:
    case kKasenOffsetB: {
        const float value = record.GetFloat();
        if (record.IsReadPastEnd()) {
            damaged = true;
            return true;
        }
        m_offsets[record.GetTag() == kKasenOffsetA ? 0 : 1].push_back(value);
        return true;
    }
    default:
        return false;
    }
}

// Values are taken over as each record arrives, so they remain in the wire even when -1 reports
// that the reading did not end properly.
int CKasen::ReadOldRecords(CDiskFile& file)
{
    const bool ended = ReadOldClassRecords(
        file, "wire", static_cast<std::uint32_t>(m_id), kKasenOldEnd,
        [&](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
            // Six floats (ends A and B), the offsets at A and B, the type.
            if (tag != kKasenParam || payload.size() < 36)
                return;
            // The eight floats fill bytes 0 to 31 and the type follows at 32, which makes the 36
            // bytes required above.
            float v[8];
            for (int i = 0; i < 8; ++i) {
                // Loading the bits as a little-endian integer and copying them into the float
                // works for any host byte order and alignment.
                const std::uint32_t bits = LoadLE32(payload.data() + 4 * i);
                std::memcpy(&v[i], &bits, 4);
            }
            const auto type = static_cast<std::int32_t>(LoadLE32(payload.data() + 32));
            const Vec3d ends[2] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
            SetEnds(ends);
            m_offsets[0].assign(&v[6], 1);
            m_offsets[1].assign(&v[7], 1);
            // A type out of range becomes 0 here without setting `damaged`, so the wire keeps its
            // ends and offsets.
            m_type = type >= 0 && type <= kWireTypeMax ? type : 0;
        });
    return ended ? 0 : -1;
}
