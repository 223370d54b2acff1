#pragma once
// A land on a document with fixed random numbers, a fixed clock and a mesh
// service that records the block ranges it is asked to rebuild.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/app/land_brush.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"

namespace kzr_test {

class RecordingLandMesh : public LandMeshService {
public:
    void RebuildBlocks(CLand&, int firstColumn, int firstRow, int lastColumn, int lastRow) override
    {
        rebuilt.push_back({firstColumn, firstRow, lastColumn, lastRow});
    }
    std::vector<std::vector<int>> rebuilt;
};

class LandFixture : public ::testing::Test {
protected:
    LandFixture()
    {
        auto recording = std::make_unique<RecordingLandMesh>();
        mesh = recording.get();
        SetLandMeshService(std::move(recording));
        SetRand({0});
        LandSources sources;
        sources.rand = [this] { return randValues[randNext++ % randValues.size()]; };
        sources.timerMilliseconds = [] { return 123456u; };
        sources.seconds = [this] { return now; };
        land.SetSources(std::move(sources));
    }
    ~LandFixture() override
    {
        land.Release();
        SetLandMeshService(nullptr);
    }

    void Make(double width, double depth) { land.Create(&document, width, depth); }
    // rand() answers these values in turn, over and over.
    void SetRand(std::vector<int> values)
    {
        randValues = std::move(values);
        randNext = 0;
    }
    // A square brush of full weight within its size.
    static CLandBrush FullBrush(float size)
    {
        CLandBrush brush;
        brush.MakeSquare(size, 1.0f, size);
        return brush;
    }

    CKZRDocument document;
    CLand land;
    RecordingLandMesh* mesh = nullptr;
    std::vector<int> randValues;
    std::size_t randNext = 0;
    double now = 0.0;
};

} // namespace kzr_test
