#pragma once
// The scroll bars of an editor view. The view is drawn on the GPU inside the
// document window, so it has no window-system scroll bars: these bars keep
// their own range and position (layout units), hit-test the mouse and
// scroll by line, page, thumb drag and wheel.
//
// Index
//   [SECTION] Mouse capture
//   [SECTION] One bar
//   [SECTION] The pair of bars
#include <cstdint>
#include <memory>
#include <string>

class CAResource;
class CLine2DMesh;
class CXImageAtlas;
class CXSprite2D;

// [SECTION] Mouse capture
// Who holds the mouse between press and release: a view (part 1) or one
// part of one bar (1 first button, 2 second button, 3 page before the
// thumb, 4 page after it, 5 thumb). One record for the whole process.
struct MouseCapture {
    const void* owner = nullptr;
    int part = 0;
    bool Claim(const void* newOwner, int newPart);
    bool Release(const void* heldBy);
};
MouseCapture& GetCaptureOwner();

// [SECTION] One bar
class CViewScrollBar {
public:
    enum Part { kNone = 0, kFirstButton = 1, kSecondButton = 2, kPageBefore = 3, kPageAfter = 4, kThumb = 5 };

    void Layout(std::uint8_t orientation, int viewWidth, int viewHeight, int size);
    // 0 when the bar does not take the mouse, else the part.
    int OnMouse(int x, int y, bool buttonDown, double time);
    void DragThumb(int pixels);
    double LineStep() const;
    double PageStep() const;
    // Moves by `delta` layout units, kept inside the range.
    void Move(double delta);
    double Clamp(double value) const;

    double minimum = 0.0, maximum = 0.0, page = 0.0, position = 0.0;
    int length = 0;
    int firstButtonStart = 0, secondButtonStart = 0;
    int trackStart = 0, trackLength = 0;
    int thumbStart = 0, thumbLength = 0;
    int size = 0;
    double lastStepTime = 0.0;
    bool thumbActive = false, firstPressed = false, secondPressed = false;
    int dragAnchor = 0;
    int viewWidth = 0, viewHeight = 0;
    std::uint8_t orientation = 0;

private:
    void StepFor(int part);
};

// [SECTION] The pair of bars
class CViewScrollBars {
public:
    CViewScrollBars();
    ~CViewScrollBars();
    CViewScrollBars(const CViewScrollBars&) = delete;
    CViewScrollBars& operator=(const CViewScrollBars&) = delete;

    // Bars of `size` pixels (the view passes 16); returns 0.
    int Init(int size);
    // The same, drawn from the images of the atlas described by the package
    // entry `atlasName` with a sprite batch on the current device. Without a
    // device, the entry or its images the bars still work, drawn as
    // outlines (one log line). Returns 0.
    int Init(const char16_t* atlasName, const CAResource* resources, int size);
    // The sprite batch and the atlas exist.
    bool HasSkin() const { return m_sprite != nullptr; }
    bool IsEnabled() const { return m_enabled; }
    int GetSize() const { return m_size; }

    void SetHorzRange(double minimum, double maximum, double page);
    void SetVertRange(double minimum, double maximum, double page);
    double SetHorzPos(double x);
    double SetVertPos(double z);
    double GetHorzPos() const { return m_horz.position; }
    double GetVertPos() const { return m_vert.position; }

    void Layout(int viewWidth, int viewHeight);
    int OnMouse(int x, int y, double time, bool buttonDown);
    bool Wheel(int steps, bool horizontal);
    // Outlines of the buttons and thumbs into a line batch (pixels), in the
    // colours of their states.
    void Draw(CLine2DMesh& lines, int viewWidth, int viewHeight) const;
    // The skinned bars through the sprite batch; the caller has applied the
    // sprite shader at the view's size. Nothing without a skin.
    void Draw(int viewWidth, int viewHeight);
    // Deletes the sprite batch and clears the atlas (the skin goes; the
    // bars keep working).
    void ReleaseSprite();
    // The image the element of a bar shows now: its name stem plus "D"
    // (normal), "F" (pressed) or "L" (held).
    static std::string ImageName(const CViewScrollBar& bar, int part);
    const CXSprite2D* GetSprite() const { return m_sprite.get(); }
    bool IsCapturedByOther(const void* owner) const;

    const CViewScrollBar& Horz() const { return m_horz; }
    const CViewScrollBar& Vert() const { return m_vert; }

private:
    static void SetRange(CViewScrollBar& bar, double minimum, double maximum, double page);
    int m_size = 16;
    bool m_enabled = false;
    std::unique_ptr<CXSprite2D> m_sprite;
    std::unique_ptr<CXImageAtlas> m_atlas;
    CViewScrollBar m_horz;
    CViewScrollBar m_vert;
};
