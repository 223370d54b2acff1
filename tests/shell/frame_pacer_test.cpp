// The document window's frame pacing: with vertical sync on, never more
// frames than the screen refreshes, whether or not the driver holds the
// present back; none in an idle editor but one a second; back to back with
// it off.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/frame_pacer.h"

namespace {

struct Scenario {
    const char* what;
    bool syncFrame;
    bool busy;                // a run, a held key: frames wanted throughout
    double presentSeconds;    // how long the driver holds each present
    double refreshRate;       // what the screen says (0: it says nothing)
    double frameSeconds;      // the frame's own work besides the present
    double activityEvery;     // input this often (0: none after the start)
    int minFrames, maxFrames; // frames in the ten seconds
};

// Ten seconds of the idle passes of the message loop: each waits as long as
// the pacer says (input comes in between at its own times), then draws.
int FramesInTenSeconds(const Scenario& s)
{
    CFramePacer pacer;
    pacer.NoteActivity(0.0);
    double now = 0.0, nextActivity = s.activityEvery;
    int frames = 0;
    while (now < 10.0) {
        double wait = pacer.SecondsToNextFrame(now, s.syncFrame, s.busy);
        if (s.activityEvery > 0.0 && now + wait >= nextActivity) {
            // The message loop wakes for the input.
            now = std::max(now, nextActivity);
            pacer.NoteActivity(now);
            nextActivity += s.activityEvery;
            continue;
        }
        now += wait;
        if (now >= 10.0)
            break;
        const double start = now;
        now += s.frameSeconds + s.presentSeconds;
        pacer.FrameDone(start, s.presentSeconds, s.refreshRate, s.syncFrame);
        ++frames;
    }
    return frames;
}

TEST(FramePacer, FramesPerSecondFollowTheScreenTheDriverAndWhatHappens)
{
    const Scenario scenarios[] = {
        // A software driver returns at once: the pacer keeps to 60 a second.
        {"sync, present not held, busy", true, true, 0.0005, 60.0, 0.002, 0.0, 590, 600},
        {"sync, unknown rate taken as 60", true, true, 0.0005, 0.0, 0.002, 0.0, 590, 600},
        {"sync, 144 Hz screen", true, true, 0.0005, 144.0, 0.002, 0.0, 1420, 1440},
        // A frame slower than a refresh is not held back further.
        {"sync, slow frames", true, true, 0.0005, 60.0, 0.030, 0.0, 320, 330},
        // The driver holds each present until the refresh: no extra wait.
        {"sync, present held by the driver", true, true, 1.0 / 60.0, 60.0, 0.0002, 0.0, 590, 600},
        // Nothing happens in the editor: the frames of the first half second,
        // then one a second.
        {"sync, idle", true, false, 0.0005, 60.0, 0.002, 0.0, 36, 42},
        // Input every 0.2 s keeps the frames going.
        {"sync, input", true, false, 0.0005, 60.0, 0.002, 0.2, 580, 600},
        // Without vertical sync frames run back to back, idle or not.
        {"no sync, idle", false, false, 0.0005, 60.0, 0.002, 0.0, 3990, 4001},
        {"no sync, busy", false, true, 0.0005, 60.0, 0.002, 0.0, 3990, 4001},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        const int frames = FramesInTenSeconds(s);
        EXPECT_GE(frames, s.minFrames);
        EXPECT_LE(frames, s.maxFrames);
    }
}

// However the frames fall, no second holds more than the screen shows.
TEST(FramePacer, NoSecondHoldsMoreFramesThanTheScreenShows)
{
    CFramePacer pacer;
    std::vector<double> starts;
    double now = 0.0;
    // Frames of uneven cost, some longer than a refresh.
    const double costs[] = {0.001, 0.030, 0.004, 0.016, 0.017, 0.0};
    for (int i = 0; now < 5.0; ++i) {
        now += pacer.SecondsToNextFrame(now, true, true);
        starts.push_back(now);
        pacer.FrameDone(now, 0.0, 60.0, true);
        now += costs[i % 6];
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t inSecond = 0;
        for (std::size_t j = i; j < starts.size() && starts[j] < starts[i] + 1.0; ++j)
            ++inSecond;
        ASSERT_LE(inSecond, 61u) << "from " << starts[i] << " s";
    }
}

} // namespace
