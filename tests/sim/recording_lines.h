#pragma once
// A sink for the run's marker lines that keeps both ends of every line
// with their colours, in the order they came.
#include <vector>

#include "sim/run_line_sink.h"

namespace kzr_test {

class RecordingLines final : public CRunLineSink {
public:
    struct End {
        float x, y, z;
        float r, g, b, a;
    };
    void AddLine(const Vec3f& from, const Vec3f& to, const float colourFrom[4], const float colourTo[4]) override
    {
        ends.push_back({from.x, from.y, from.z, colourFrom[0], colourFrom[1], colourFrom[2], colourFrom[3]});
        ends.push_back({to.x, to.y, to.z, colourTo[0], colourTo[1], colourTo[2], colourTo[3]});
    }
    int GetLineCount() const { return int(ends.size() / 2); }

    std::vector<End> ends;
};

} // namespace kzr_test
