#pragma once
// When the document window draws its next frame. With vertical sync asked
// for (the setting "syncframe"), never more often than the screen shows
// frames: where the present is held back until the screen's next refresh,
// that is the pacing; where it is not (a software driver, a virtual or
// remote display), the message loop waits out the rest of the refresh by
// this clock, taking messages meanwhile. An editor where nothing happens
// draws nothing: frames run while something changes (a run, input, a held
// key or button, a text cursor) and for a short while after, and otherwise
// once a second. Without vertical sync, frames run back to back.
//
// Times are seconds of one clock (the program's elapsed time), handed in.
class CFramePacer {
public:
    // How long frames keep running after the last input or message: ImGui
    // settles what a click or a key started over the frames after it.
    static constexpr double kActiveSeconds = 0.5;
    // The longest an idle editor goes without a frame, so that whatever
    // changed without any input (a picture loaded in the background) shows.
    static constexpr double kIdleFrameSeconds = 1.0;
    // A screen whose rate the system does not tell.
    static constexpr double kDefaultRefreshRate = 60.0;

    // Something happened that may change what the window shows.
    void NoteActivity(double now);
    // Seconds until the next frame may run (0: now). `busy`: frames are
    // wanted whatever happened (a run, a held key or button, a text field's
    // cursor).
    double SecondsToNextFrame(double now, bool syncFrame, bool busy) const;
    // A frame began at `start` and its present took `presentSeconds` on a
    // screen of `refreshRate` frames a second (0: unknown).
    void FrameDone(double start, double presentSeconds, double refreshRate, bool syncFrame);

private:
    double m_due = 0.0;          // the next frame's earliest start
    double m_activeUntil = 0.0;  // frames run until then
    double m_lastFrame = -1e300; // the last frame's start
};
