#pragma once
// CMiniMapPicture: a layout's track plan as a small ARGB picture for the
// viewer's mini-map: a translucent dark ground of the layout's size, every
// track path as a line and a frame around it. The picture is made at a size
// (its longer side in pixels), drawn, copied out by the caller with its
// scale (picture pixels per layout unit) and freed again. The document's
// section pens live beside it and go with FreeMiniMapResources.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/paint/bitmap.h"

class CKZRDocument;

class CMiniMapPicture {
public:
    static constexpr std::uint32_t kGroundColour = 0x20181818;
    static constexpr std::uint32_t kTrackColour = 0xFFF7B610;
    static constexpr float kTrackWidth = 3.0f;
    static constexpr std::uint32_t kFrameColour = 0xFF404040;

    // A section's pen for drawing its track.
    struct SectionPen {
        std::int32_t section = 0;
        std::uint32_t argb = 0;
        float width = 1.0f;
    };

    explicit CMiniMapPicture(CKZRDocument& document) : m_document(document) {}

    // A new, transparent picture whose longer side is `size` pixels, in the
    // layout's proportions (a picture already made is replaced). A layout
    // without width or depth gets none: false, no picture, scale 0.
    bool CreateMiniMapPicture(unsigned size);
    // Ground, track plan and frame; nothing without a picture.
    void DrawMiniMapPicture();
    // One line per track path of every object with paths and at least two
    // joints: points whose paths share joint 0 draw from it to the path's
    // other joint, other objects from joint 2i to 2i + 1.
    void DrawMiniMapRails(platform::Graphics& graphics) const;
    void FreeMiniMapPicture() { m_picture.reset(); }
    void FreeMiniMapResources();
    void ClearSectionPens() { m_sectionPens.clear(); }

    const platform::Bitmap* GetPicture() const { return m_picture.get(); }
    double GetScale() const { return m_scale; }
    std::vector<SectionPen>& SectionPens() { return m_sectionPens; }

    // Rail categories of points whose every path starts at joint 0.
    static bool PathsShareJointZero(int railCategory);

private:
    CKZRDocument& m_document;
    std::unique_ptr<platform::Bitmap> m_picture;
    double m_scale = 0.0;
    std::vector<SectionPen> m_sectionPens;
};
