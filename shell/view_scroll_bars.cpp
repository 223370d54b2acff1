/*
 * Turns mouse input into scroll positions for the two bars of a view and draws their state. Layout
 * derives the pixel geometry from range and position; OnMouse hit-tests against that geometry but
 * leaves it alone, so Layout has to run again before the thumb is seen to move. One process-wide
 * capture record ties a press to one part of one bar until release, and both drawing paths read it
 * to pick the state shown. The image skin is optional.
 */
#include "shell/view_scroll_bars.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/app_log.h"
#include "core/image/line2d_mesh.h"
#include "core/store/resource_package.h"
#include "render/device.h"
#include "render/image_atlas.h"
#include "render/sprite2d.h"
#include "render/texture.h"

// [SECTION] Mouse capture

bool MouseCapture::Claim(const void* newOwner, int newPart)
{
    if (owner)
        return false;
    owner = newOwner;
    part = newPart;
    return true;
}

bool MouseCapture::Release(const void* heldBy)
{
    if (!owner || owner != heldBy)
        return false;
    owner = nullptr;
    part = 0;
    return true;
}

MouseCapture& GetCaptureOwner()
{
    static MouseCapture capture;
    return capture;
}

// [SECTION] One bar

double CViewScrollBar::Clamp(double value) const
{
    // The upper bound is applied last and would win over the minimum if the page exceeded the
    // range, which SetRange prevents. With 0 to 1000 and a page of 200, 900 becomes 800.
    return std::min(maximum - page, std::max(minimum, value));
}

void CViewScrollBar::Move(double delta)
{
    position = Clamp(position + delta);
}

double CViewScrollBar::LineStep() const
{
    return std::max(1.0, std::trunc(page * 0.01));
}

double CViewScrollBar::PageStep() const
{
    return page * 0.25;
}

void CViewScrollBar::Layout(std::uint8_t newOrientation, int width, int height, int newSize)
{
    orientation = newOrientation;
    viewWidth = width;
    viewHeight = height;
    size = newSize;
    // Each bar stops one button short of the corner where the two would meet. A width of 800 with
    // size 16 gives length 784, the second button at 768 and a track of 752 starting at 16.
    length = std::max(0, (orientation ? height : width) - size);
    firstButtonStart = 0;
    secondButtonStart = std::max(0, length - size);
    trackStart = size;
    trackLength = std::max(0, length - 2 * size);
    // An empty range (minimum = maximum) shows everything: no scale to
    // divide by.
    const double range = maximum - minimum;
    if (minimum > maximum - page || range <= 0.0) {
        thumbStart = size;
        thumbLength = trackLength;
        return;
    }
    // With a track of 752, a range of 0 to 1000, page 250 and position 500 the scale is 0.752, so
    // the thumb starts at 16 + 376 = 392 and is 188 long.
    const double scale = trackLength / range;
    thumbStart = size + int(std::trunc((position - minimum) * scale));
    thumbLength = int(std::trunc(page * scale));
}

void CViewScrollBar::DragThumb(int pixels)
{
    const double range = maximum - minimum;
    if (range <= 0.0 || trackLength <= 0)
        return;
    // The inverse of the scale in Layout: on a track of 752 for a range of 1000, 94 pixels move
    // the position by 125.
    position = Clamp(position + pixels * range / trackLength);
}

void CViewScrollBar::StepFor(int part)
{
    switch (part) {
    case kFirstButton:
        Move(-LineStep());
        break;
    case kSecondButton:
        Move(LineStep());
        break;
    case kPageBefore:
        Move(-PageStep());
        break;
    case kPageAfter:
        Move(PageStep());
        break;
    default:
        break;
    }
}

// A press claims the part under the mouse and steps once; later calls with the button down repeat
// the step or drag the thumb. The call with the button up ends the capture, so it must not be left
// out: the other bars take no mouse until then.
int CViewScrollBar::OnMouse(int x, int y, bool buttonDown, double time)
{
    MouseCapture& capture = GetCaptureOwner();
    if (size == 0 || length <= 0)
        return 0;
    if (capture.owner && capture.owner != this)
        return 0;
    thumbActive = firstPressed = secondPressed = false;
    const int cross = orientation ? x : y;
    const int farEdge = orientation ? viewWidth : viewHeight;
    const bool inBand = farEdge - size <= cross && cross < farEdge;
    const int a = orientation ? y : x;

    if (capture.owner == this) {
        // Read before Release sets it to 0, since the releasing call still returns the part.
        const int part = capture.part;
        if (part == kThumb) {
            // The drag is applied before the button is looked at, so the last movement before
            // release counts. It goes on outside the band, and the anchor follows the mouse even
            // when the position is stopped at an end.
            DragThumb(a - dragAnchor);
            if (!buttonDown)
                capture.Release(this);
            else
                dragAnchor = a;
            thumbActive = true;
            return kThumb;
        }
        if (!buttonDown) {
            capture.Release(this);
        } else if (inBand && time - lastStepTime > 0.1) {
            // Auto-repeat pauses outside the band; inside, it keeps to the part claimed at the
            // press, whatever is under the mouse now.
            StepFor(part);
            lastStepTime = time;
        }
        if (part == kFirstButton)
            firstPressed = true;
        if (part == kSecondButton)
            secondPressed = true;
        return part;
    }

    if (!buttonDown || !inBand)
        return 0;
    int part = kNone;
    // The bounds include both ends, so neighbours share a pixel and the order decides: with the
    // second button at 768, pixel 768 also ends the track but counts as the button.
    if (secondButtonStart <= a && a <= secondButtonStart + size)
        part = kSecondButton;
    else if (firstButtonStart <= a && a <= firstButtonStart + size)
        part = kFirstButton;
    else if (a >= trackStart && a <= thumbStart)
        part = kPageBefore;
    else if (a >= thumbStart + thumbLength && a <= trackStart + trackLength)
        part = kPageAfter;

    // The thumb has the last word: a pixel on its edge that was matched above as a button or page
    // area starts a drag.
    if (a < thumbStart || a > thumbStart + thumbLength) {
        if (part == kNone)
            return 0;
        capture.Claim(this, part);
        lastStepTime = time;
        StepFor(part);
        firstPressed = part == kFirstButton;
        secondPressed = part == kSecondButton;
        return part;
    }
    dragAnchor = a;
    capture.Claim(this, kThumb);
    thumbActive = true;
    return kThumb;
}

// [SECTION] The pair of bars

CViewScrollBars::CViewScrollBars() = default;

CViewScrollBars::~CViewScrollBars()
{
    ReleaseSprite();
}

int CViewScrollBars::Init(int size)
{
    m_size = size;
    m_enabled = true;
    return 0;
}

int CViewScrollBars::Init(const char16_t* atlasName, const CAResource* resources, int size)
{
    Init(size);
    ReleaseSprite();
    CXDevice* device = GetDevice();
    std::uint64_t bytes = 0;
    const std::uint8_t* data = resources && atlasName ? resources->GetData(atlasName, &bytes) : nullptr;
    if (!device || !data) {
        BootLog().PrintW(device ? u"scroll bars: no atlas, drawn as outlines"
                                : u"scroll bars: no device, drawn as outlines");
        return 0;
    }
    auto atlas = std::make_unique<CXImageAtlas>();
    // The description is the program's own resource; a damaged one only
    // costs the skin.
    bool made = false;
    try {
        const std::string text(reinterpret_cast<const char*>(data), std::size_t(bytes));
        made = atlas->ParseJson(text.c_str()) && atlas->LoadCells(*resources) && atlas->CreateTexture(device);
    } catch (const std::exception&) {
        made = false;
    }
    auto sprite = std::make_unique<CXSprite2D>();
    if (!made || sprite->Create(device, 100) != S_OK) {
        BootLog().PrintW(u"scroll bars: atlas not made, drawn as outlines");
        return 0;
    }
    // The sprite is given the atlas by plain pointer, and moving the unique_ptr does not move the
    // atlas itself. Both members are set only once everything has worked, and ReleaseSprite drops
    // the sprite first.
    sprite->SetAtlas(atlas.get());
    m_atlas = std::move(atlas);
    m_sprite = std::move(sprite);
    return 0;
}

void CViewScrollBars::ReleaseSprite()
{
    if (m_sprite)
        m_sprite->Release();
    m_sprite.reset();
    if (m_atlas)
        m_atlas->Clear();
    m_atlas.reset();
}

void CViewScrollBars::SetRange(CViewScrollBar& bar, double minimum, double maximum, double page)
{
    // An inverted range is ignored and the old one stays. The position is not clamped here, so
    // after a shrink it may lie outside until it is next set or moved.
    if (minimum > maximum)
        return;
    bar.minimum = minimum;
    bar.maximum = maximum;
    // A page larger than the range would put maximum - page below the minimum: for 0 to 100 a page
    // of 300 is cut to 100, and 0 is the one position left.
    bar.page = std::min(maximum - minimum, page);
}

void CViewScrollBars::SetHorzRange(double minimum, double maximum, double page)
{
    SetRange(m_horz, minimum, maximum, page);
}

void CViewScrollBars::SetVertRange(double minimum, double maximum, double page)
{
    SetRange(m_vert, minimum, maximum, page);
}

double CViewScrollBars::SetHorzPos(double x)
{
    m_horz.position = m_horz.Clamp(x);
    return m_horz.position;
}

double CViewScrollBars::SetVertPos(double z)
{
    m_vert.position = m_vert.Clamp(z);
    return m_vert.position;
}

void CViewScrollBars::Layout(int viewWidth, int viewHeight)
{
    if (!m_enabled)
        return;
    m_horz.Layout(0, viewWidth, viewHeight, m_size);
    m_vert.Layout(1, viewWidth, viewHeight, m_size);
}

int CViewScrollBars::OnMouse(int x, int y, double time, bool buttonDown)
{
    if (!m_enabled)
        return 0;
    // While the horizontal bar holds the capture the vertical one returns 0, so the held bar still
    // gets its calls.
    if (const int part = m_vert.OnMouse(x, y, buttonDown, time))
        return part;
    return m_horz.OnMouse(x, y, buttonDown, time);
}

bool CViewScrollBars::Wheel(int steps, bool horizontal)
{
    if (!m_enabled)
        return false;
    CViewScrollBar& bar = horizontal ? m_horz : m_vert;
    // A positive count scrolls towards the minimum: a page of 500 gives a step of 20, so 3 steps
    // take 60 off the position.
    const double step = std::max(1.0, std::trunc(bar.page / 25.0));
    bar.position = bar.Clamp(bar.position - steps * step);
    return true;
}

bool CViewScrollBars::IsCapturedByOther(const void* owner) const
{
    const MouseCapture& capture = GetCaptureOwner();
    // A bar claims with its own address, not with that of the pair or the view, so a view asking
    // about itself gets true while one of its bars is held.
    return capture.owner && capture.owner != owner;
}

namespace {

Line2DColour StateColour(const CViewScrollBar& bar, int part, bool pressed)
{
    const MouseCapture& capture = GetCaptureOwner();
    // Held wins over pressed. The call that releases a button leaves its flag set, so the pressed
    // colour shows until OnMouse rebuilds the flags.
    if (capture.owner == &bar && capture.part == part)
        return {1.0f, 1.0f, 1.0f, 1.0f}; // held
    if (pressed)
        return {0.85f, 0.85f, 0.55f, 1.0f}; // pressed
    return {0.55f, 0.55f, 0.6f, 1.0f};      // normal
}

} // namespace

// The capture test comes last and overrides the flag: a vertical first button is scrv_upL while
// held and scrv_upD at rest. A part other than the two buttons gets the thumb's name.
std::string CViewScrollBars::ImageName(const CViewScrollBar& bar, int part)
{
    const bool vertical = bar.orientation != 0;
    std::string name;
    bool flagged = false;
    switch (part) {
    case CViewScrollBar::kFirstButton:
        name = vertical ? "scrv_up" : "scrh_left";
        flagged = bar.firstPressed;
        break;
    case CViewScrollBar::kSecondButton:
        name = vertical ? "scrv_down" : "scrh_right";
        flagged = bar.secondPressed;
        break;
    default:
        name = vertical ? "scrv_tum" : "scrh_tum";
        flagged = bar.thumbActive;
        break;
    }
    const MouseCapture& capture = GetCaptureOwner();
    if (capture.owner == &bar && capture.part == part)
        return name + "L";
    return name + (flagged ? "F" : "D");
}

void CViewScrollBars::Draw(int viewWidth, int viewHeight)
{
    if (!m_enabled || !m_sprite || !m_atlas || !m_atlas->GetTexture())
        return;
    CXSprite2D& sprite = *m_sprite;
    sprite.Clear();
    sprite.SetDepth(0.001f);
    const float s = float(m_size);
    const CViewScrollBar& v = m_vert;
    const float vx = float(viewWidth) - s;
    sprite.AddCellTransformed(ImageName(v, 1), vx, float(v.firstButtonStart), s, s, 0.0f, 1.0f, nullptr);
    sprite.AddCellTransformed(ImageName(v, 2), vx, float(v.secondButtonStart), s, s, 0.0f, 1.0f, nullptr);
    sprite.AddCellTransformed(ImageName(v, 5), vx, float(v.thumbStart), s, float(v.thumbLength), 0.0f, 1.0f, nullptr);
    const CViewScrollBar& h = m_horz;
    const float hy = float(viewHeight) - s;
    sprite.AddCellTransformed(ImageName(h, 1), float(h.firstButtonStart), hy, s, s, 0.0f, 1.0f, nullptr);
    sprite.AddCellTransformed(ImageName(h, 2), float(h.secondButtonStart), hy, s, s, 0.0f, 1.0f, nullptr);
    sprite.AddCellTransformed(ImageName(h, 5), float(h.thumbStart), hy, float(h.thumbLength), s, 0.0f, 1.0f, nullptr);
    m_atlas->GetTexture()->Set(0);
    sprite.Commit();
    sprite.Draw();
}

void CViewScrollBars::Draw(CLine2DMesh& lines, int viewWidth, int viewHeight) const
{
    if (!m_enabled)
        return;
    const float s = float(m_size);
    // The far edges are exclusive and pulled in by a pixel, so a button of 16 at 0 is outlined
    // from 0 to 15.
    const auto rect = [&](float x0, float y0, float x1, float y1, Line2DColour c) {
        lines.AddRect({x0, y0}, {x1 - 1.0f, y1 - 1.0f}, c, c);
    };
    const float vx = float(viewWidth) - s;
    const CViewScrollBar& v = m_vert;
    rect(vx, float(v.firstButtonStart), vx + s, float(v.firstButtonStart) + s, StateColour(v, 1, v.firstPressed));
    rect(vx, float(v.secondButtonStart), vx + s, float(v.secondButtonStart) + s, StateColour(v, 2, v.secondPressed));
    rect(vx + 2, float(v.thumbStart), vx + s - 2, float(v.thumbStart + v.thumbLength),
         StateColour(v, 5, v.thumbActive));
    const float hy = float(viewHeight) - s;
    const CViewScrollBar& h = m_horz;
    rect(float(h.firstButtonStart), hy, float(h.firstButtonStart) + s, hy + s, StateColour(h, 1, h.firstPressed));
    rect(float(h.secondButtonStart), hy, float(h.secondButtonStart) + s, hy + s, StateColour(h, 2, h.secondPressed));
    rect(float(h.thumbStart), hy + 2, float(h.thumbStart + h.thumbLength), hy + s - 2,
         StateColour(h, 5, h.thumbActive));
}
