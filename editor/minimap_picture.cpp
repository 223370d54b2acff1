#include "editor/minimap_picture.h"

#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/track/joint_record.h"
#include "layout/parts/parts.h"

bool CMiniMapPicture::CreateMiniMapPicture(unsigned size)
{
    m_picture.reset();
    m_scale = 0.0;
    const std::uint64_t width = m_document.GetWidth(), depth = m_document.GetDepth();
    // A layout without an extent has no proportions: no picture, and no
    // division by a zero side. The products are taken in 64 bits so that a
    // very large layout cannot wrap them.
    if (width == 0 || depth == 0 || size == 0)
        return false;
    std::uint64_t pixelsX = size, pixelsY = size;
    if (width < depth) {
        pixelsX = size * width / depth;
        m_scale = double(size) / double(depth);
    } else {
        pixelsY = size * depth / width;
        m_scale = double(size) / double(width);
    }
    if (pixelsX == 0 || pixelsY == 0) {
        m_scale = 0.0;
        return false;
    }
    auto picture = std::make_unique<platform::Bitmap>(int(pixelsX), int(pixelsY));
    if (picture->IsNull()) {
        m_scale = 0.0;
        return false;
    }
    m_picture = std::move(picture);
    return true;
}

void CMiniMapPicture::DrawMiniMapPicture()
{
    if (!m_picture)
        return;
    platform::Graphics graphics(*m_picture);
    graphics.Clear(0);
    const int groundWidth = int(double(m_document.GetWidth()) * m_scale) - 1;
    const int groundHeight = int(double(m_document.GetDepth()) * m_scale) - 1;
    graphics.FillRectangle(kGroundColour, 0.0f, 0.0f, float(groundWidth), float(groundHeight));
    DrawMiniMapRails(graphics);
    graphics.DrawRectangle(kFrameColour, 1.0f, 0.0f, 0.0f, float(groundWidth), float(groundHeight));
    graphics.Flush();
}

bool CMiniMapPicture::PathsShareJointZero(int railCategory)
{
    switch (railCategory) {
    case 3:
    case 5:
    case 16:
    case 17:
    case 18:
        return true;
    default:
        return false;
    }
}

void CMiniMapPicture::DrawMiniMapRails(platform::Graphics& graphics) const
{
    const CKZRDataList* list = m_document.GetObjectList();
    if (!list)
        return;
    const float scale = float(m_scale);
    // The lines go to the painter in batches with one pen: a layout has
    // hundreds of thousands of them.
    constexpr std::size_t kBatch = 1024;
    float ends[4 * kBatch];
    std::size_t count = 0;
    // Every line has the same opaque pen, so the order they are drawn in
    // does not show: the objects are taken from the id index, whose flat
    // array lets the walk fetch objects and joint tables well ahead of use
    // (a walk over hundreds of thousands of objects waits on memory, not
    // on work).
    constexpr std::size_t kFieldsAhead = 24, kJointsAhead = 12;
    const std::size_t objects = list->GetCount();
    for (std::size_t k = 0; k < objects; ++k) {
        if (k + kFieldsAhead < objects) {
            const CKZRData* ahead = list->GetObjectAt(k + kFieldsAhead);
            __builtin_prefetch(&ahead->part);
            __builtin_prefetch(&ahead->jointCount);
        }
        if (k + kJointsAhead < objects)
            if (const JointRecord* joints = list->GetObjectAt(k + kJointsAhead)->joints.get()) {
                __builtin_prefetch(joints);
                __builtin_prefetch(reinterpret_cast<const char*>(joints) + 64);
            }
        const CKZRData* o = list->GetObjectAt(k);
        if (o->pathCount < 1 || o->jointCount <= 1 || !o->joints)
            continue;
        const bool shared = o->part && PathsShareJointZero(o->part->railKind);
        for (int i = 0; i < o->pathCount; ++i) {
            const int from = shared ? 0 : 2 * i;
            const int to = shared ? i + 1 : 2 * i + 1;
            // A path whose joint the object lacks draws nothing.
            if (to >= o->jointCount)
                continue;
            const Vec3d& a = o->joints[from].position;
            const Vec3d& b = o->joints[to].position;
            float* e = ends + 4 * count;
            e[0] = scale * float(a.x), e[1] = scale * float(a.z), e[2] = scale * float(b.x), e[3] = scale * float(b.z);
            if (++count == kBatch) {
                graphics.DrawLines(kTrackColour, kTrackWidth, ends, count);
                count = 0;
            }
        }
    }
    graphics.DrawLines(kTrackColour, kTrackWidth, ends, count);
}

void CMiniMapPicture::FreeMiniMapResources()
{
    ClearSectionPens();
    m_picture.reset();
}
