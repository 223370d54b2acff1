// Lines drawn in batches with one pen are the very pixels the same lines
// drawn one by one give, across batch slices, pen widths and transforms.
#include "platform/paint/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Draws the same lines twice, with one DrawLine call for each and with a single DrawLines call,
// and compares the two bitmaps through SamePixels. Colour, width and scale are the same for both,
// so only the batching can make a difference.
bool SamePixels(const platform::Bitmap& a, const platform::Bitmap& b)
{
    // Compares four bytes a pixel and leaves out any row padding. Both bitmaps must have the same
    // size, as only a's is asked.
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Bits() + y * a.Stride(), b.Bits() + y * b.Stride(), std::size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

TEST(GraphicsLines, ABatchDrawsWhatSingleLinesDraw)
{
    struct Case {
        const char* what;
        std::size_t lines;
        float width;
        float scale;
    } cases[] = {
        {"a few thin lines", 3, 1.0f, 1.0f},
        {"more lines than one slice, three pixels wide", 2500, 3.0f, 1.0f},
        {"under a scaled transform", 200, 3.0f, 2.0f},
        {"a pen thinner than a pixel", 50, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed seed gives the same lines on every run.
        std::mt19937 random(7);
        // Reaches past all edges of the 128 by 96 bitmap, so clipped lines are compared too.
        std::uniform_real_distribution<float> coord(-10.0f, 140.0f);
        std::vector<float> ends(4 * c.lines);
        for (float& e : ends)
            e = coord(random);
        platform::Bitmap single(128, 96), batch(128, 96);
        {
            platform::Graphics g(single);
            g.ScaleTransform(c.scale, c.scale);
            for (std::size_t i = 0; i < c.lines; ++i)
                g.DrawLine(0xFFF7B610u, c.width, ends[4 * i], ends[4 * i + 1], ends[4 * i + 2], ends[4 * i + 3]);
        }
        {
            platform::Graphics g(batch);
            g.ScaleTransform(c.scale, c.scale);
            g.DrawLines(0xFFF7B610u, c.width, ends.data(), c.lines);
        }
        EXPECT_TRUE(SamePixels(single, batch));
    }
}

TEST(GraphicsLines, NoLinesDrawNothing)
{
    platform::Bitmap bitmap(16, 16), blank(16, 16);
    {
        platform::Graphics g(bitmap);
        // A null array is allowed when the count is zero.
        g.DrawLines(0xFFFFFFFFu, 3.0f, nullptr, 0);
    }
    EXPECT_TRUE(SamePixels(bitmap, blank));
}

} // namespace
