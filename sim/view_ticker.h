#pragma once
// CViewTicker: the ticker of a running layout, short messages that slide in
// at the top left one after another, stay a few seconds and fade out. The
// layout's commands and the scripts queue the messages; each frame the
// viewer steps the ticker and draws the line it gives.
#include <cstddef>
#include <deque>
#include <string>

class CViewTicker {
public:
    static constexpr int kTextUnits = 96; // with the terminator
    // Messages wait longer than the staleness limit long before the queue
    // grows this far; beyond it the oldest go.
    static constexpr std::size_t kMaxQueued = 1024;
    static constexpr double kSlideSeconds = 1.5;
    static constexpr double kHoldUntil = 6.5;
    static constexpr double kFadeSeconds = 0.5;
    static constexpr double kStaleSeconds = 240.0;
    static constexpr float kLeft = 18.0f;
    static constexpr float kTextSize = 24.0f;

    // What the ticker shows in a frame: the text, where it starts (sliding
    // in from the right edge) and its opacity (fading out).
    struct Line {
        char16_t text[kTextUnits] = {};
        float x = kLeft;
        float alpha = 1.0f;
    };

    // At most 95 units, cut between characters.
    void DispTickerMSG(double now, const std::u16string& text);
    // The queue only: the current message runs to its end.
    void ClearTickerMSG();
    // The frame at `now` on a screen `width` wide: false when the ticker
    // shows nothing. A message that faded out is done once its last line
    // was given.
    bool Step(double now, float width, Line& line);

    std::size_t GetQueued() const { return m_queue.size(); }
    const std::u16string& GetCurrent() const { return m_current; }

private:
    struct Queued {
        double time = 0.0;
        std::u16string text;
    };
    std::deque<Queued> m_queue;
    std::u16string m_current;
    double m_start = 0.0; // 0: no current message
};
