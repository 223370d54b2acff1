// The object labels of a running layout.
//
// Index
//   [SECTION] Canvas
//   [SECTION] Labels
#include "viewer/view_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "render/ft_font.h"
#include "render/sprite2d.h"
#include "sim/run_states.h"

namespace {

// Projects the anchor points of running objects to pixels and draws a name or speed label at each.
// BeginFrame empties the entry list and fixes the camera, so it has to come before the frame's Add
// calls. Adding turns a world point into an entry, and Draw and HitTest both read those entries,
// which keeps the clickable box at the place of the drawn label. Positions are taken relative to
// the camera's target throughout.
Vec3f ToFloat(const Vec3d& v)
{
    return Vec3f{float(v.x), float(v.y), float(v.z)};
}

Vec3d FromArray(const double a[3])
{
    return Vec3d{a[0], a[1], a[2]};
}

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

const std::string kBase = "_label_base";
const std::string kBaseActive = "_label_base_act";

// The numbered cell names, made once: a frame draws hundreds of labels.
const std::string& NumberedCell(const char* stem, int number)
{
    static std::vector<std::string> points, trains, turns;
    // The letters after the underscore choose the list: "_point" by its p, "_train" by tr, and
    // everything else shares the "_turn" list. A new stem therefore needs a list of its own.
    std::vector<std::string>& names = stem[1] == 'p' ? points : stem[1] == 't' && stem[2] == 'r' ? trains : turns;
    static std::string other;
    // Numbers outside 0 to 255 share one string that the next such call overwrites, so the result
    // has to be used at once.
    if (number < 0 || number >= 256) {
        other = std::string(stem) + std::to_string(number);
        return other;
    }
    // Fills the gap up to the number: a first request for 5 makes the names 0 to 5, which keeps
    // index and number equal.
    while (int(names.size()) <= number)
        names.push_back(std::string(stem) + std::to_string(names.size()));
    return names[std::size_t(number)];
}

// "[number] 12.3km/h" as "[%s] %3.1fkm/h" writes it, without the cost of a
// general formatter for each of up to 256 trains a frame. The number holds
// at most 23 units.
constexpr int kTrainTextUnits = 96;
// Number "12" and 45.67 give "[12] 45.7km/h". The helper stops one unit short of the array's end,
// so the closing zero has room even when the text is cut.
void TrainLabelText(char16_t (&out)[kTrainTextUnits], const char16_t* number, double kmh)
{
    int n = 0;
    auto put = [&](char16_t c) {
        if (n < kTrainTextUnits - 1)
            out[n++] = c;
    };
    put(u'[');
    for (const char16_t* p = number; *p; ++p)
        put(*p);
    put(u']');
    put(u' ');
    char digits[48];
    const auto written = std::to_chars(digits, digits + sizeof digits, kmh, std::chars_format::fixed, 1);
    // A value too long for the 48 characters gives no digits at all, and the brackets and the unit
    // are still written.
    const char* end = written.ec == std::errc() ? written.ptr : digits;
    for (const char* p = digits; p < end; ++p)
        put(char16_t(static_cast<unsigned char>(*p)));
    for (char16_t c : {u'k', u'm', u'/', u'h'})
        put(c);
    out[n] = u'\0';
}

} // namespace

// [SECTION] Canvas

void CSpriteFontCanvas::DrawCell(const std::string& name, float x, float y)
{
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A full batch drops further cells without a word; the label's text goes through the font and
    // is still drawn.
    if (m_sprites && !m_sprites->IsFull())
        m_sprites->AddCell(name, x, y, kWhite);
}

void CSpriteFontCanvas::DrawText(const char16_t* text, float x, float y, float size, float alpha)
{
    if (m_font)
        m_font->DrawText(x, y, true, size, alpha, 0.0f, 1.0f, 0.0f, text, nullptr);
}

// [SECTION] Labels

void CViewObjectLabels::BeginFrame(const CViewCamera& camera, float width, float height)
{
    m_count = 0;
    m_eye = FromArray(camera.m_eye);
    m_target = FromArray(camera.m_target);
    m_view = m_target - m_eye;
    const double length = std::sqrt(Dot(m_view, m_view));
    // Coinciding eye and target keep the direction of the frame before.
    if (length > 0.0)
        m_unitView = m_view * (1.0 / length);
    m_width = width;
    m_height = height;
    // The scene is drawn with the target as its origin.
    const float fov = camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f;
    // A height of zero, as with a minimised window, would divide by zero; the aspect is then 1.
    const float aspect = height > 0.0f ? width / height : 1.0f;
    // The subtraction is done in double and only the small difference becomes float, which keeps
    // precision far from the layout's origin.
    m_viewMatrix = MatrixLookAtRHf(ToFloat(m_eye - m_target), Vec3f{0.0f, 0.0f, 0.0f},
                                   Vec3f{float(camera.m_up[0]), float(camera.m_up[1]), float(camera.m_up[2])});
    m_projection = MatrixPerspectiveFovRHf(fov * float(kDegreesToRadians), aspect, camera.m_near, camera.m_far);
}

bool CViewObjectLabels::IsVisible(const Vec3d& point) const
{
    const Vec3d offset = point - m_eye;
    if (Dot(offset, offset) > kMaxDistanceSquared)
        return false;
    // Only the sign matters: points in the half space ahead of the eye pass, also those far to the
    // side, which Draw sorts out by their pixels.
    return Dot(offset, m_unitView) >= 0.0;
}

void CViewObjectLabels::Add(CKZRData* object, const Vec3d& point)
{
    Add(object, point, m_viewMatrix, m_projection);
}

void CViewObjectLabels::Add(CKZRData* object, const Vec3d& point, const Matrix4f& view, const Matrix4f& projection)
{
    if (m_count >= kMaxEntries)
        return;
    // The same origin as in BeginFrame, so a view matrix passed in has to be relative to the
    // target too.
    const Vec4f inView = TransformPointf(ToFloat(point - m_target), view);
    Vec4f clip;
    TransformVector4f(&clip, inView, projection);
    // Zero w lies in the eye's plane and cannot be divided by; a NaN passes the first test and is
    // caught by the second. The entry is taken only afterwards, so a rejected point leaves no gap.
    if (!(clip.w != 0.0f) || !std::isfinite(clip.w))
        return;
    Entry& entry = m_entries[m_count++];
    entry.object = object;
    // Maps -1..1 to pixels, with y turned over because the screen counts downwards. At 1920 by
    // 1080, 0.5 and 0.5 give x = 1440 and y = 270.
    entry.x = (clip.x / clip.w + 1.0f) * m_width / 2.0f;
    entry.y = (1.0f - clip.y / clip.w) * m_height / 2.0f;
    entry.depth = clip.z / clip.w;
}

void CViewObjectLabels::AddRunningObjects(CRunWorld& world)
{
    CollectRunLabelAnchors(world, m_anchors);
    for (const RunLabelAnchor& anchor : m_anchors)
        if (IsVisible(anchor.point))
            Add(anchor.object, anchor.point);
}

void CViewObjectLabels::Draw(CViewOverlayCanvas& canvas, const CKZRData* operated) const
{
    if (!shown || !allowed)
        return;
    char16_t text[kTrainTextUnits];
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        // A label extends to the right of its anchor, so one at x = -150 may still reach into the
        // picture, while one beyond the right edge cannot.
        if (e.x < -200.0f || e.y < -32.0f || e.x > m_width || e.y > m_height)
            continue;
        const float x = e.x, y = e.y - kRaise;
        CKZRData* object = e.object;
        switch (object->typeCode) {
        case kTypeRailPoint: {
            canvas.DrawCell(kBase, x, y);
            const std::int32_t branch = object->routeSetting;
            if (branch >= 0 && branch <= 3)
                canvas.DrawCell(NumberedCell("_point", branch), x + 8.0f, y);
            canvas.DrawText(object->name.c_str(), x + 22.0f, y, kTextSize, 1.0f);
            break;
        }
        case kTypeRailTurntable: {
            canvas.DrawCell(kBase, x, y);
            canvas.DrawCell(NumberedCell("_turn", object->routeSetting), x + 8.0f, y);
            canvas.DrawText(object->name.c_str(), x + 22.0f, y, kTextSize, 1.0f);
            break;
        }
        case kTypeSysTrain: {
            const auto* train = dynamic_cast<const CKZRSYSTrain*>(object);
            if (!train)
                break;
            const TrainRunState& m = RunRecordOrBlank(*train);
            if (m.dummyMode)
                break;
            canvas.DrawCell(object == operated ? kBaseActive : kBase, x, y);
            // The remainder of a negative number is negative in C++, so 8 is added and the
            // remainder taken again: -3 gives 5 and 10 gives 2, always within 0 to 7.
            canvas.DrawCell(NumberedCell("_train", ((m.typeCode % 8) + 8) % 8), x + 8.0f, y);
            TrainLabelText(text, m.trainNumberWide, m.factor * m.maxSpeed);
            canvas.DrawText(text, x + 28.0f, y, kTextSize, 1.0f);
            break;
        }
        default:
            break;
        }
    }
}

// Tests the entries in the order they were added. Where boxes overlap, an object that does not
// take the click passes it on to the next.
bool CViewObjectLabels::HitTest(float x, float y) const
{
    if (!shown || !allowed)
        return false;
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        const float top = e.y - kRaise;
        if (x < e.x || x > e.x + kHitWidth || y < top || y > top + kHitHeight)
            continue;
        if (ClickRunLabel(*e.object))
            return true;
    }
    return false;
}
