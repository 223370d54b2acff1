// The path block of a layout object: its arrays sized as asked and zero,
// the paths' arrays apart from each other, and a copy that shares nothing
// with its source.
#include "layout/objects/track/track_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "layout/objects/base/object/layout_object.h"

namespace {

const std::vector<std::size_t> kSizes{3, 0, 5, 1};

// Distinct values in every array of every path: path i, point l.
void Fill(CKZRData& object)
{
    for (std::int32_t i = 0; i < object.pathCount; ++i) {
        TrackPath& path = object.paths[i];
        path.pointCount = static_cast<std::int32_t>(path.points.size());
        path.subdivisions = 10 + i;
        for (std::size_t l = 0; l < path.points.size(); ++l) {
            const double v = 100.0 * i + static_cast<double>(l);
            path.points[l] = Vec3d{v, v + 0.25, v + 0.5};
            path.pointValues[l] = static_cast<float>(v) + 0.75f;
            path.pointAux[l] = static_cast<std::uint32_t>(1000 * i + l);
        }
    }
}

void ExpectFilled(const CKZRData& object)
{
    ASSERT_EQ(object.pathCount, static_cast<std::int32_t>(kSizes.size()));
    for (std::int32_t i = 0; i < object.pathCount; ++i) {
        const TrackPath& path = object.paths[i];
        ASSERT_EQ(path.points.size(), kSizes[i]) << i;
        EXPECT_EQ(path.pointCount, static_cast<std::int32_t>(kSizes[i])) << i;
        EXPECT_EQ(path.subdivisions, 10 + i);
        for (std::size_t l = 0; l < path.points.size(); ++l) {
            const double v = 100.0 * i + static_cast<double>(l);
            EXPECT_EQ(path.points[l].x, v) << i << "/" << l;
            EXPECT_EQ(path.points[l].z, v + 0.5) << i << "/" << l;
            EXPECT_EQ(path.pointValues[l], static_cast<float>(v) + 0.75f) << i << "/" << l;
            EXPECT_EQ(path.pointAux[l], static_cast<std::uint32_t>(1000 * i + l)) << i << "/" << l;
        }
    }
}

TEST(TrackPathBlock, SizedPathsAreZeroAndApart)
{
    CKZRData object;
    object.SizePaths(kSizes);
    ASSERT_EQ(object.pathCount, 4);
    ASSERT_TRUE(static_cast<bool>(object.paths));
    for (std::int32_t i = 0; i < object.pathCount; ++i) {
        const TrackPath& path = object.paths[i];
        EXPECT_EQ(path.pointCount, 0);
        EXPECT_EQ(path.subdivisions, 0);
        ASSERT_EQ(path.points.size(), kSizes[i]);
        ASSERT_EQ(path.pointValues.size(), kSizes[i]);
        ASSERT_EQ(path.pointAux.size(), kSizes[i]);
        for (std::size_t l = 0; l < kSizes[i]; ++l) {
            EXPECT_EQ(path.points[l].x, 0.0);
            EXPECT_EQ(path.points[l].y, 0.0);
            EXPECT_EQ(path.points[l].z, 0.0);
            EXPECT_EQ(path.pointValues[l], 0.0f);
            EXPECT_EQ(path.pointAux[l], 0u);
        }
    }
    // Every array of every path written to its last element: a path whose
    // arrays ran into the next one's would read back another's values.
    Fill(object);
    ExpectFilled(object);

    object.FreePaths();
    EXPECT_EQ(object.pathCount, 0);
    EXPECT_FALSE(static_cast<bool>(object.paths));
}

TEST(TrackPathBlock, CopyIsDeepAndOutlivesItsSource)
{
    auto source = std::make_unique<CKZRData>();
    source->SizePaths(kSizes);
    Fill(*source);
    CKZRData copy;
    copy.CopyPaths(*source);
    ExpectFilled(copy);

    // Changing the copy leaves the source as it was, and the other way.
    for (std::int32_t i = 0; i < copy.pathCount; ++i) {
        TrackPath& path = copy.paths[i];
        for (std::size_t l = 0; l < path.points.size(); ++l) {
            path.points[l] = Vec3d{-1, -1, -1};
            path.pointValues[l] = -1.0f;
            path.pointAux[l] = 7u;
        }
    }
    ExpectFilled(*source);
    Fill(copy);
    source->paths[2].points[4].x = -5;
    source->paths[2].pointValues[4] = -5.0f;
    ExpectFilled(copy);

    // The source's block goes; the copy's stays readable.
    source.reset();
    ExpectFilled(copy);

    // Copying an object without paths leaves none.
    CKZRData empty;
    copy.CopyPaths(empty);
    EXPECT_EQ(copy.pathCount, 0);
    EXPECT_FALSE(static_cast<bool>(copy.paths));
}

} // namespace
