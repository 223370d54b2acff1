#pragma once
// Scrolls a window towards the cursor while something is dragged outside it:
// the farther outside, the faster.

class CAutoScroll {
public:
    CAutoScroll();

    // The owner calls this whenever its client area changes.
    void SetClientSize(int width, int height);
    // x, y: cursor in client coordinates. Each speed is in -1..1; true when
    // either is not zero.
    bool GetScrollSpeed(int x, int y, float* speedX, float* speedY) const;

private:
    int m_width;
    int m_height;
    float m_margin; // distance beyond the edge at which the speed is greatest
};
