#pragma once
// The records through which the document draws its objects in the plan
// view, prints them and exports them as SVG, and the plan colours the
// objects use. The document fills them (subsystem 3); the objects read them.
#include <cstdint>
#include <string>
#include <vector>

#include "layout/objects/base/services/object_roles.h"

class CPlanLineBatch;
class CXmlWriter;

// Draws label text in the plan view (the render layer's glyph text behind
// it). Positions are view pixels; the angle is in degrees.
class CPlanTextRenderer {
public:
    virtual ~CPlanTextRenderer() = default;
    virtual void SetColour(const float rgba[4]) = 0;
    virtual void GetColour(float rgba[4]) const = 0;
    // UTF-16 text, "\n" breaks lines.
    virtual void DrawText(float x, float y, float angleDegrees, const std::u16string& text) = 0;
    // Width and height (view pixels) of the text the last DrawText drew;
    // 0 x 0 when the renderer cannot tell.
    virtual void GetLastTextExtent(float& width, float& height) const
    {
        width = 0.0f;
        height = 0.0f;
    }
};

// The plan view record.
struct PlanDrawContext {
    CPlanLineBatch* lines = nullptr;          // the 2D line shader and the frame's batch
    CPlanTextRenderer* font = nullptr;        // label text; labels are skipped without one
    double viewX = 0.0, viewZ = 0.0;          // layout point at the view's corner
    double viewWidth = 0.0, viewHeight = 0.0; // layout units
    float zoom = 1.0f;                        // pixels per layout unit
    float dpi = 96.0f;                        // of the window's screen: marks and text scale by dpi / 96
    float dragColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const CPlanCamera* camera = nullptr; // the view's camera over the plan
    bool landDisplay = false;            // the land is drawn under the plan
    bool threeD = false;                 // never set in the editor's plan
    // Document appearance: the selection colour and the height tint.
    bool hasSelectionColour = false;
    float selectionColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool heightTint = false;
    float tintLowHeight = 0.0f, tintHighHeight = 1.0f;
    float tintColour[3] = {0.0f, 0.0f, 0.0f};
};

// One object name of the printout, placed by the printing after the
// outlines (in black).
struct PrintLabel {
    float x = 0.0f, y = 0.0f; // plan point plus the label offset
    float angle = 0.0f;       // degrees
    std::u16string text;
};
using PrintNameLabel = PrintLabel;

// The print settings of the page being drawn. Page units are millimetres on
// paper and pixels on a picture.
struct PrintContext {
    float scale = 1.0f;
    double originX = 0.0, originZ = 0.0; // layout point at the page's top-left
    float penWidth = 1.0f;
    bool monochrome = false; // everything in black
    bool labels = false;     // object names
    bool ids = false;
    bool longNames = false;
    std::vector<PrintLabel>* labelList = nullptr;
    // The page's text font: object names and the layout's own labels.
    std::u16string fontFamily = u"メイリオ";
    float fontSize = 12.0f;

    // The page grid of the job.
    double areaX0 = 0.0, areaZ0 = 0.0, areaX1 = 0.0, areaZ1 = 0.0;
    bool singlePage = false;
    bool documentInfo = false;
    bool preview = false;
    double paperWidth = 0.0, paperHeight = 0.0;
    int pagesAcross = 0, pagesDown = 0;
    int currentPage = 0, totalPages = 0;
    double pageExtentX = 0.0, pageExtentZ = 0.0;
};

// The SVG export options (the "svgdisp…" settings).
struct SvgOptions {
    bool showRails = true;      // "svgdisprail"
    bool showStructures = true; // "svgdispstr"
    bool showIds = false;       // "svgdispid"
    bool longNames = false;     // "svglongname"
    bool showPositions = false; // "svgdispos"
};

// Plan colours (RGBA).
namespace PlanColour {
inline constexpr float kFreeJoint[4] = {0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kLinkedJoint[4] = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float kStretchedJoint[4] = {1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr float kHeightMismatch[4] = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float kOrigin[4] = {0.0f, 0.5f, 0.5f, 1.0f};
inline constexpr float kLocked[4] = {0.5f, 0.5f, 0.5f, 0.5f};
inline constexpr float kSelected[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kDragImage[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float kMonochrome[4] = {0.0f, 0.0f, 0.0f, 1.0f};
} // namespace PlanColour
