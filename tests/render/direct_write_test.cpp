/*
 * Checks that a CDirectW object creates no text formats before Init succeeds, that Init also makes
 * the formats SharedTextFormat hands out by index, and that they are gone once the object is
 * destroyed.
 */
#include "render/direct_write.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectWrite, InitMakesTheThreeSharedFormatsForItsLifetime)
{
    {
        CDirectW holder;
        std::unique_ptr<TextFormat> format;
        EXPECT_EQ(holder.CreateTextFormat(u"メイリオ", 400, 0, 5, 60.0f, u"ja-jp", format), E_FAIL);
        ASSERT_EQ(holder.Init(), S_OK);
        const float sizes[] = {14.0f, 12.0f, 10.0f};
        for (int i = 0; i < 3; ++i) {
            const TextFormat* shared = SharedTextFormat(i);
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(shared->family, u"メイリオ");
            EXPECT_EQ(shared->weight, 400);
            EXPECT_EQ(shared->stretch, 5);
            EXPECT_FLOAT_EQ(shared->size, sizes[i]);
            EXPECT_EQ(shared->locale, u"ja-jp");
        }
        EXPECT_EQ(SharedTextFormat(3), nullptr);
        EXPECT_EQ(holder.CreateTextFormat(u"メイリオ", 400, 0, 5, 60.0f, u"ja-jp", format), S_OK);
        EXPECT_FLOAT_EQ(format->size, 60.0f);
        EXPECT_EQ(holder.CreateTextFormat(u"", 400, 0, 5, 60.0f, u"ja-jp", format), E_FAIL);
    }
    // The inner block has ended and holder is destroyed, so the lookup must give null, not a stale
    // pointer.
    EXPECT_EQ(SharedTextFormat(0), nullptr);
}

} // namespace
