// The run's ticker, drawn onto a canvas that records what it was given.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/encoding/utf.h"
#include "sim/recording_canvas.h"
#include "sim/view_ticker.h"

namespace kzr_test {
namespace {

TEST(ViewTicker, MessagesSlideInHoldAndFadeOneAfterAnother)
{
    CViewTicker ticker;
    RecordingCanvas canvas;
    ticker.DispTickerMSG(10.0, u"first");
    ticker.DispTickerMSG(10.0, u"second");
    const struct {
        double now;
        std::string text;
        float x, alpha;
    } frames[] = {
        {10.0, "first", 818.0f, 1.0f}, {10.75, "first", 418.0f, 1.0f}, {12.0, "first", 18.0f, 1.0f},
        {16.75, "first", 18.0f, 0.5f}, {17.0, "first", 18.0f, 0.0f},   {17.1, "second", 818.0f, 1.0f},
    };
    for (const auto& f : frames) {
        canvas.items.clear();
        ticker.Draw(canvas, 800.0f, 32.0f, f.now);
        ASSERT_EQ(canvas.items.size(), 1u) << f.now;
        EXPECT_EQ(canvas.items[0].what, f.text) << f.now;
        EXPECT_NEAR(canvas.items[0].x, f.x, 1e-3) << f.now;
        EXPECT_NEAR(canvas.items[0].alpha, f.alpha, 1e-6) << f.now;
        EXPECT_EQ(canvas.items[0].y, 32.0f);
        EXPECT_EQ(canvas.items[0].size, 24.0f);
    }
    // Clearing empties the queue; the current message runs to its end.
    ticker.DispTickerMSG(17.2, u"third");
    ticker.ClearTickerMSG();
    EXPECT_EQ(ticker.GetQueued(), 0u);
    EXPECT_EQ(ticker.GetCurrent(), u"second");
}

TEST(ViewTicker, OfFortyMessagesAtOnceTheThirtySixthAndLaterAreNeverShown)
{
    CViewTicker ticker;
    RecordingCanvas canvas;
    for (int i = 1; i <= 40; ++i)
        ticker.DispTickerMSG(1.0, u"m" + platform::Utf8ToUtf16(std::to_string(i)));
    std::set<std::string> shown;
    for (int frame = 0; frame < 60 * 400; ++frame) {
        canvas.items.clear();
        ticker.Draw(canvas, 800.0f, 32.0f, 1.0 + frame / 60.0);
        for (const auto& item : canvas.items)
            shown.insert(item.what);
    }
    EXPECT_EQ(shown.size(), 35u);
    EXPECT_TRUE(shown.count("m35"));
    EXPECT_FALSE(shown.count("m36"));
    EXPECT_EQ(ticker.GetQueued(), 0u);
}

TEST(ViewTicker, LongTextsAreCutBetweenCharactersAndTheQueueIsCapped)
{
    CViewTicker ticker;
    RecordingCanvas canvas;
    const std::u16string pair = u"\U0001F683";
    ticker.DispTickerMSG(1.0, std::u16string(94, u'a') + pair);
    ticker.DispTickerMSG(1.0, std::u16string(200, u'b'));
    ticker.Draw(canvas, 800, 32, 1.0);
    EXPECT_EQ(ticker.GetCurrent(), std::u16string(94, u'a')) << "the pair would end at unit 96";
    for (std::size_t i = 0; i < CViewTicker::kMaxQueued + 10; ++i)
        ticker.DispTickerMSG(2.0, u"x");
    EXPECT_EQ(ticker.GetQueued(), CViewTicker::kMaxQueued);
    ticker.Draw(canvas, 800, 32, 9.0); // "a…" ends
    ticker.Draw(canvas, 800, 32, 9.1);
    EXPECT_EQ(ticker.GetCurrent(), u"x") << "the oldest ones went";
}

} // namespace
} // namespace kzr_test
