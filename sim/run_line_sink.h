#pragma once
// CRunLineSink: where the run puts the lines of its markers (where a test
// run's ATS points, emitters and motion paths are), each end with its own
// colour. The viewer hands one over its line batch and draws them.
#include "core/math/geometry.h"

class CRunLineSink {
public:
    virtual void AddLine(const Vec3f& a, const Vec3f& b, const float colourA[4], const float colourB[4]) = 0;

protected:
    ~CRunLineSink() = default;
};
