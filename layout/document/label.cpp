// CLabel: the label's state, dragging, undo records, hit tests, drawing and
// layout-file chunks. Its panels are in label_panel.cpp.
#include "layout/document/label.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/image/plan_line_batch.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/text/xml_writer.h"
#include "layout/document/document.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/base/plan_view.h"
#include "platform/encoding/byte_order.h"
#include "platform/encoding/utf.h"
#include "platform/paint/bitmap.h"
#include "platform/system/clock.h"

namespace {
constexpr const char16_t* kDefaultText = u"ラベルテキストを\n設定してください。";
// Four 32-bit floats. ReadChunk accepts the colour only when the count stored in front of it
// equals this number.
constexpr std::int32_t kColourBytes = 16;
constexpr std::int32_t kTimeBytes = 8;
} // namespace

// Brings an angle in degrees into the range 0 up to but not including 360: 725 becomes 5, and -90
// becomes 270 through the added full turn. NaN and infinities become 0, so they cannot spread into
// positions and transforms through later sums.
float NormaliseLabelAngle(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    // fmod of a tiny negative angle plus 360 rounds to 360 itself.
    return angle >= 360.0f ? 0.0f : angle;
}

// [SECTION] State

CLabel::~CLabel()
{
    // The document keeps a pointer to the last label of its chain. Without this call that pointer
    // could outlive the label, and the next label created would be inserted after freed memory.
    if (m_document)
        m_document->ForgetLabel(this);
}

// Sets up a label that is complete at once. SetText also stamps m_modified, so both times are
// filled here. No undo record is pushed; the creating code does that.
void CLabel::Init(std::int32_t id)
{
    m_id = id;
    m_lines.CreateLines(kLineCapacity);
    m_created = platform::UnixTime();
    SetText(kDefaultText);
}

// Sets up a label whose content is expected from a file. Text and times stay unset until ReadChunk
// accepts a data record or FinishRead fills in the defaults.
void CLabel::InitForRead(std::int32_t id)
{
    m_id = id;
    m_lines.CreateLines(kLineCapacity);
    m_readDefaultsPending = true;
}

// Call this after the label's records have been read. ReadChunk clears the flag when it takes a
// whole data record, so the defaults do not overwrite text and times that came from the file. A
// second call does nothing.
void CLabel::FinishRead()
{
    if (!m_readDefaultsPending)
        return;
    m_readDefaultsPending = false;
    m_created = platform::UnixTime();
    SetText(kDefaultText);
}

CUndoHistory* CLabel::History() const
{
    return m_document ? &m_document->Undo() : nullptr;
}

// A null pointer means the label has no text at all, which is a different state from an empty
// string: null clears m_hasText, and drawing, printing and SVG output then skip the label, while
// an empty string leaves it set.
void CLabel::SetText(const char16_t* text)
{
    if (text) {
        SetText(std::u16string(text));
        return;
    }
    m_modified = platform::UnixTime();
    m_text.clear();
    m_textUtf8.clear();
    m_shortName.clear();
    m_hasText = false;
}

void CLabel::SetText(std::u16string&& text)
{
    m_modified = platform::UnixTime();
    AssignText(std::move(text));
}

// Sets the text without touching m_modified, which is why ReadChunk can use it to keep stored
// times. The UTF-8 copy and the short name are both derived from m_text, so a change to m_text has
// to go through here or they fall out of step.
void CLabel::AssignText(std::u16string&& text)
{
    m_hasText = true;
    m_text = std::move(text);
    m_textUtf8 = platform::Utf16ToUtf8(m_text);
    // The first units, never ending on the first half of a surrogate pair,
    // so every character of the short name is whole.
    m_shortName = platform::Utf16ToUtf8(std::u16string_view(m_text).substr(0, Utf16CutLength(m_text, kShortNameUnits)));
}

void CLabel::SetPosition(double x, double y, double z)
{
    m_position = Vec3d{x, y, z};
}

void CLabel::SetColour(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_colour);
}

void CLabel::SetTimes(std::int64_t created, std::int64_t modified)
{
    m_created = created;
    m_modified = modified;
}

// Moves in one step, outside a drag. The label is turned about the pivot first and shifted
// afterwards, so the offset itself is not turned. With the pivot at x 10, a label at x 12, half a
// turn and an offset of 5, x becomes -2 + 5 + 10 = 13.
void CLabel::MoveBy(const Vec3d& offset, float angle, const Vec3d* pivot)
{
    CUndoGroupScope group(History(), 1);
    // Has to run before the angle and position change, since the record takes the values the
    // fields hold now.
    PushUndoParam();
    m_dragging = false;
    m_angle = NormaliseLabelAngle(m_angle + angle);
    if (pivot)
        m_position = RotateY(m_position - *pivot, angle * kDegreesToRadians) + offset + *pivot;
    else
        m_position = m_position + offset;
}

// Takes the offset and angle counted from the start of the drag, not from the previous call. Only
// the drag copy moves; m_position and m_angle keep the stored place until DragCommit, so no undo
// record is needed here.
void CLabel::DragMove(const Vec3d& offset, float angle, const Vec3d* pivot)
{
    if (!m_dragging) {
        m_dragPosition = m_position;
        m_dragAngle = m_angle;
        m_lastDragOffset = Vec3d{};
        m_lastDragAngle = 0.0f;
        m_dragging = true;
    }
    // The drag fields are passed as the outputs and are also read inside DragTarget. The last
    // offset and angle may only be updated after this call, because the step is the difference
    // from them.
    DragTarget(offset, angle, pivot, m_dragPosition, m_dragAngle);
    m_lastDragOffset = offset;
    m_lastDragAngle = angle;
}

// Turns totals into a step by subtracting what the last DragMove already applied: totals of 3 and
// then 5 move the copy by 3 and then by 2. Each output is written only after the drag field it may
// alias has been read.
void CLabel::DragTarget(const Vec3d& offset, float angle, const Vec3d* pivot, Vec3d& position, float& turned) const
{
    const Vec3d delta = offset - m_lastDragOffset;
    const float turn = angle - m_lastDragAngle;
    if (pivot)
        position = RotateY(m_dragPosition - *pivot, turn * kDegreesToRadians) + delta + *pivot;
    else
        position = m_dragPosition + delta;
    turned = m_dragAngle + turn;
}

// Ends a drag with the final totals. Without an earlier DragMove there is no drag copy to start
// from, so the call does nothing.
void CLabel::DragCommit(const Vec3d& offset, float angle, const Vec3d* pivot)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    Vec3d position;
    float turned = 0.0f;
    DragTarget(offset, angle, pivot, position, turned);
    turned = NormaliseLabelAngle(turned);
    // A drag that ends where it began leaves no undo record. The comparison uses the normalised
    // angle, so a full turn counts as no change. The record is pushed while m_position and m_angle
    // still hold the old values.
    if (turned != m_angle || position.x != m_position.x || position.y != m_position.y || position.z != m_position.z) {
        CUndoGroupScope group(History(), 1);
        PushUndoParam();
    }
    m_position = position;
    m_angle = turned;
}

// The early return keeps a label whose selection does not change from adding an undo record. The
// record is pushed before the change and so holds the previous selection.
void CLabel::SetSelected(bool on)
{
    if (m_selected == on)
        return;
    CUndoGroupScope group(History(), 5);
    PushUndoSelect();
    m_selected = on;
}

// [SECTION] Hit tests

bool CLabel::HitTestPoint(double x, double z) const
{
    // A square around the anchor, measured in plan units, that can be hit even when the label has
    // no text or its text has not been measured yet.
    if (std::fabs(x - m_position.x) <= kPickReach && std::fabs(z - m_position.z) <= kPickReach)
        return true;
    // The text box runs from the anchor towards greater x and z. Its size comes from the last
    // DrawText call.
    return x >= m_position.x && x <= m_position.x + m_textWidth && z >= m_position.z &&
           z <= m_position.z + m_textHeight;
}

// One corner of the text box strictly inside the rectangle is enough; a corner on the edge does
// not count. For a label at (10, 10) with a 20 by 5 box, a rectangle from (25, 8) to (40, 12)
// contains the corner (30, 10) and covers it. The caller must pass x0 below x1 and z0 below z1,
// otherwise nothing matches.
bool CLabel::CoveredByRect(double x0, double z0, double x1, double z1) const
{
    const double w = m_textWidth, h = m_textHeight;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& c : corners) {
        const double x = m_position.x + c[0], z = m_position.z + c[1];
        if (x > x0 && x < x1 && z > z0 && z < z1)
            return true;
    }
    return false;
}

// [SECTION] Undo

void CLabel::PushUndo()
{
    PushUndoParam();
    PushUndoText();
    PushUndoSelect();
}

// Records place, angle, colour and both times as they are now, so call it before changing them.
// Text and selection have records of their own.
void CLabel::PushUndoParam()
{
    CUndoHistory* history = History();
    if (!history)
        return;
    LabelUndoInfo_PARAM record{};
    record.position[0] = m_position.x;
    record.position[1] = m_position.y;
    record.position[2] = m_position.z;
    record.angle = m_angle;
    std::copy(m_colour, m_colour + 4, record.colour);
    record.created = m_created;
    record.modified = m_modified;
    history->Push(kUndoKindLabel, m_id, record);
}

void CLabel::PushUndoText()
{
    // The text travels beside the record, and the payload stays empty. ApplyUndo checks for
    // exactly that before it takes the text.
    if (CUndoHistory* history = History())
        history->PushRecordWithTextOrNull(kUndoKindLabel, m_id, kLabelUndoTextKey, nullptr, 0,
                                          m_hasText ? m_text.c_str() : nullptr);
}

void CLabel::PushUndoSelect()
{
    CUndoHistory* history = History();
    if (!history)
        return;
    LabelUndoInfo_Select record{};
    record.selected = m_selected ? 1 : 0;
    history->Push(kUndoKindLabel, m_id, record);
}

// Finds the kind of record by trying each one in turn and restores only the fields that kind
// carries. False means the record is none of the label's kinds.
bool CLabel::ApplyUndo(const UndoRecord& record)
{
    if (LabelUndoInfo_PARAM info; record.Get(info)) {
        m_position = Vec3d{info.position[0], info.position[1], info.position[2]};
        m_angle = info.angle;
        std::copy(info.colour, info.colour + 4, m_colour);
        m_created = info.created;
        m_modified = info.modified;
        return true;
    }
    if (record.typeKey == kLabelUndoTextKey && record.payload.empty()) {
        // This stamps the present time into m_modified. Earlier times come back only through a
        // parameter record.
        SetText(record.wideText.c_str());
        return true;
    }
    if (LabelUndoInfo_Select info; record.Get(info)) {
        m_selected = info.selected != 0;
        return true;
    }
    return false;
}

// [SECTION] Drawing

void CLabel::AddMarks(const Line2DColour& white)
{
    // The marks are built around the origin in plan units; the transform set in DrawPlan carries
    // them to the label's place, angle and zoom.
    m_lines.AddCross({0.0f, 0.0f}, 16.0f, white);
    if (m_selected)
        m_lines.AddRect({0.0f, 0.0f}, {m_textWidth, m_textHeight}, white, white);
}

void CLabel::DrawPlan(PlanDrawContext& view)
{
    if (!view.lines)
        return;
    CPlanLineBatch& lines = *view.lines;
    const Line2DColour white{1.0f, 1.0f, 1.0f, 1.0f};
    // Sets the whole transform afresh for one place, so a second call does not build on the first.
    // The translation is in view pixels: a label at x 1200 in a view starting at 1000 with zoom
    // 0.5 lands at 100.
    auto place = [&](const Vec3d& at, float angle) {
        lines.ResetTransform();
        lines.SetTranslation(static_cast<float>((at.x - view.viewX) * view.zoom),
                             static_cast<float>((at.z - view.viewZ) * view.zoom));
        lines.SetRotation(angle * kDegreesToRadians);
        lines.SetScale(view.zoom, view.zoom);
    };
    // The batch is kept between draws, so the old marks must go before the new ones are added.
    // Rebuilding each time lets the frame follow the current selection and text size.
    m_lines.Clear();
    AddMarks(white);
    m_lines.Commit();
    place(m_position, m_angle);
    if (m_dragging) {
        // The stored place dimmed, then the dragged copy in white.
        const float dim[4] = {view.dragColour[0] * 0.5f, view.dragColour[1] * 0.5f, view.dragColour[2] * 0.5f,
                              view.dragColour[3]};
        lines.SetColour(dim);
        lines.AddLines(m_lines);
        place(m_dragPosition, m_dragAngle);
        const float whiteRgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        lines.SetColour(whiteRgba);
        lines.AddLines(m_lines);
        return;
    }
    if (m_selected) {
        const float whiteRgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        lines.SetColour(whiteRgba);
    } else {
        lines.ClearColourAlpha();
    }
    lines.AddLines(m_lines);
}

// Draws at the stored place, so during a drag the text stays there while DrawPlan shows the moved
// marks.
void CLabel::DrawText(PlanDrawContext& view)
{
    if (!m_hasText || !view.font)
        return;
    view.font->SetColour(m_colour);
    view.font->DrawText(static_cast<float>((m_position.x - view.viewX) * view.zoom),
                        static_cast<float>((m_position.z - view.viewZ) * view.zoom), m_angle, m_text);
    // The font measures in view pixels; the text box is kept in plan units,
    // where the hit test and the band look for it, so that a click on the
    // text finds the label at every zoom.
    float width = 0.0f, height = 0.0f;
    view.font->GetLastTextExtent(width, height);
    // A width of 120 pixels at zoom 0.5 is kept as 240 plan units. With a zoom of zero the
    // division is skipped and the previous size stays.
    if (view.zoom > 0.0) {
        m_textWidth = static_cast<float>(width / view.zoom);
        m_textHeight = static_cast<float>(height / view.zoom);
    }
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The font belongs to the view and is used for other text too, so the label's colour must not
    // stay set on it.
    view.font->SetColour(white);
}

std::uint32_t CLabel::PrintArgb() const
{
    // Clamping first keeps a channel within 0 to 255, so it cannot spill into its neighbours when
    // the value is packed. Adding 0.5 rounds to nearest: 0.5 gives 128, and 0.975 gives 249, the
    // lowest value that counts as nearly white.
    auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    std::uint32_t r = channel(m_colour[0]), g = channel(m_colour[1]), b = channel(m_colour[2]);
    // White labels would vanish on paper: nearly white prints inverted.
    if (r >= 249 && g >= 249 && b >= 249) {
        r = 255 - r;
        g = 255 - g;
        b = 255 - b;
    }
    // Printing is always opaque; the label's own alpha is not used.
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void CLabel::DrawPrint(void* graphics, const PrintContext& print) const
{
    if (!graphics || !m_hasText)
        return;
    auto& g = *static_cast<platform::Graphics*>(graphics);
    g.ResetTransform();
    g.TranslateTransform(static_cast<float>((m_position.x - print.originX) * print.scale),
                         static_cast<float>((m_position.z - print.originZ) * print.scale));
    // The origin already lies on the anchor, so the string drawn at (0, 0) turns about the anchor.
    // The angle is passed in degrees here, while the line batch takes radians.
    g.RotateTransform(m_angle);
    g.DrawString(m_text, print.fontFamily, print.fontSize, PrintArgb(), 0.0f, 0.0f, false);
    g.ResetTransform();
}

bool CLabel::WriteSvg(CXmlWriter& writer) const
{
    // Having nothing to write counts as success, so a label without text does not stop the export.
    if (!m_hasText)
        return true;
    return writer.SvgText(m_text, m_position.x, m_position.z, m_angle, false);
}

// [SECTION] Layout file

int CLabel::WriteChunks(CDiskFile& file) const
{
    CChunkRecord record;
    return WriteChunks(file, record);
}

// Writes four records in a fixed order: begin with the id, data, landmark, end. The first failed
// write returns -1 and leaves the records before it in the file. The caller's record object is
// reused for each of them. The order of the fields in the data record must match ReadChunk.
int CLabel::WriteChunks(CDiskFile& file, CChunkRecord& record) const
{
    auto write = [&]() { return record.Write(file) >= 0; };
    record.Begin(kLabelBegin);
    record.PutInt(m_id);
    if (!write())
        return -1;
    record.Begin(kLabelData);
    record.PutVector(m_position.x, m_position.y, m_position.z);
    record.PutFloat(m_angle);
    record.PutWString(m_text);
    float colour[4];
    std::copy(m_colour, m_colour + 4, colour);
    std::uint8_t bytes[kColourBytes];
    for (int i = 0; i < 4; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &colour[i], 4);
        // Stores the bit pattern of each float in little-endian order, so the file does not depend
        // on the byte order of the machine.
        StoreLE32(bytes + 4 * i, bits);
    }
    record.PutBytes(bytes, kColourBytes);
    std::uint8_t time[kTimeBytes];
    // The low half goes first, then the high half: 0x0000000165000000 is stored as 0x65000000
    // followed by 1.
    StoreLE32(time, static_cast<std::uint32_t>(m_created));
    StoreLE32(time + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_created) >> 32));
    record.PutBytes(time, kTimeBytes);
    StoreLE32(time, static_cast<std::uint32_t>(m_modified));
    StoreLE32(time + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_modified) >> 32));
    record.PutBytes(time, kTimeBytes);
    if (!write())
        return -1;
    record.Begin(kLabelLandmark);
    record.PutInt(m_landmark ? 1 : 0);
    if (!write())
        return -1;
    record.Begin(kLabelEnd);
    return write() ? 0 : -1;
}

// True means the tag belongs to the label, even when the record turned out damaged; false leaves
// the record to the caller.
bool CLabel::ReadChunk(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kLabelData: {
        const double(&v)[3] = record.GetVector();
        const Vec3d position{v[0], v[1], v[2]};
        const float angle = record.GetFloat();
        std::u16string text = record.GetWCString();
        bool whole = !record.IsReadPastEnd();
        float colour[4] = {};
        // A count other than the expected one means the fields do not line up. Reading goes on,
        // but the values are dropped below.
        if (record.GetInt() == kColourBytes) {
            for (float& c : colour)
                c = record.GetFloat();
        } else {
            whole = false;
        }
        std::int64_t times[2] = {};
        for (std::int64_t& t : times) {
            if (record.GetInt() == kTimeBytes)
                t = record.GetInt64();
            else
                whole = false;
        }
        // Everything has been read into locals up to here, so a damaged record changes no part of
        // the label's content. The pending flag also stays set, and FinishRead can still supply
        // the defaults.
        if (!whole || record.IsReadPastEnd()) {
            BootLog().Print("layout file: label %d: record 0x%X at %lld is damaged", m_id, record.GetTag(),
                            static_cast<long long>(record.GetOffset()));
            damaged = true;
            return true;
        }
        m_position = position;
        m_angle = angle;
        // The stored times stand: the text is taken without the time stamp
        // SetText would give it.
        AssignText(std::move(text));
        SetColour(colour);
        SetTimes(times[0], times[1]);
        m_readDefaultsPending = false;
        return true;
    }
    case kLabelLandmark: {
        const std::int32_t on = record.GetInt();
        if (record.IsReadPastEnd())
            damaged = true;
        else
            m_landmark = on != 0;
        return true;
    }
    default:
        return false;
    }
}

// Reads the older form of a label, which gives only place and text. Returns 0 when the reader
// reports that it reached the end and -1 otherwise. Records with another tag, or too short for the
// three floats, are skipped.
int CLabel::ReadOldRecords(CDiskFile& file)
{
    const bool ended = ReadOldClassRecords(
        file, "label", static_cast<std::uint32_t>(m_id), kLabelOldEnd,
        [&](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
            // Three floats (x, y, z), then a 1024-byte block of UTF-16 text,
            // terminated by its first zero unit or by the block's end.
            if (tag != kLabelData || payload.size() < 12)
                return;
            float v[3];
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t bits = LoadLE32(payload.data() + 4 * i);
                std::memcpy(&v[i], &bits, 4);
            }
            // A payload of 1036 bytes gives (1036 - 12) / 2 = 512 units. A shorter one limits the
            // loop to what is there, and an odd last byte is ignored.
            const std::size_t units = std::min(kOldTextUnits, (payload.size() - 12) / 2);
            std::u16string text;
            for (std::size_t i = 0; i < units; ++i) {
                const auto unit = static_cast<char16_t>(LoadLE16(payload.data() + 12 + 2 * i));
                if (unit == 0)
                    break;
                text.push_back(unit);
            }
            SetPosition(v[0], v[1], v[2]);
            // No times are read from these records, so m_modified becomes the time of loading.
            SetText(text.c_str());
        });
    return ended ? 0 : -1;
}
