// The run's ticker: the line it gives each frame.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/encoding/utf.h"
#include "sim/view_ticker.h"

namespace kzr_test {
namespace {

// The text of the ticker's frame at `now` on an 800-wide screen, in UTF-8;
// empty when it shows nothing.
std::string StepText(CViewTicker& ticker, double now, CViewTicker::Line* shown = nullptr)
{
    CViewTicker::Line line;
    // When Step shows nothing, `shown` keeps whatever the caller had in it, so a caller should
    // look at it only after a non-empty result.
    if (!ticker.Step(now, 800.0f, line))
        return {};
    if (shown)
        *shown = line;
    return platform::Utf16ToUtf8(line.text);
}

// On the 800-wide screen a message enters at x = 818 and rests at 18. At 10.75 it stands at 418,
// halfway between the two.
TEST(ViewTicker, MessagesSlideInHoldAndFadeOneAfterAnother)
{
    CViewTicker ticker;
    ticker.DispTickerMSG(10.0, u"first");
    ticker.DispTickerMSG(10.0, u"second");
    // The rows must stay in rising time order, because one ticker carries its current message from
    // row to row. "first" is still returned at 17.0, with alpha 0, and "second" starts its own
    // slide at 818 in the step at 17.1.
    const struct {
        double now;
        std::string text;
        float x, alpha;
    } frames[] = {
        {10.0, "first", 818.0f, 1.0f}, {10.75, "first", 418.0f, 1.0f}, {12.0, "first", 18.0f, 1.0f},
        {16.75, "first", 18.0f, 0.5f}, {17.0, "first", 18.0f, 0.0f},   {17.1, "second", 818.0f, 1.0f},
    };
    for (const auto& f : frames) {
        CViewTicker::Line line;
        EXPECT_EQ(StepText(ticker, f.now, &line), f.text) << f.now;
        EXPECT_NEAR(line.x, f.x, 1e-3) << f.now;
        EXPECT_NEAR(line.alpha, f.alpha, 1e-6) << f.now;
    }
    EXPECT_EQ(StepText(ticker, 17.2), "second") << "the next message stays current";
    // Clearing empties the queue; the current message runs to its end.
    ticker.DispTickerMSG(17.2, u"third");
    ticker.ClearTickerMSG();
    EXPECT_EQ(ticker.GetQueued(), 0u);
    EXPECT_EQ(ticker.GetCurrent(), u"second");
}

TEST(ViewTicker, OfFortyMessagesAtOnceTheThirtySixthAndLaterAreNeverShown)
{
    CViewTicker ticker;
    for (int i = 1; i <= 40; ++i)
        ticker.DispTickerMSG(1.0, u"m" + platform::Utf8ToUtf16(std::to_string(i)));
    std::set<std::string> shown;
    // The loop covers 24000 frames, or 400 seconds. A message lasts about 7 seconds, so even all
    // 40 would need only some 280; m36 is therefore missing because it was dropped, not because
    // the loop ended early.
    for (int frame = 0; frame < 60 * 400; ++frame)
        if (const std::string text = StepText(ticker, 1.0 + frame / 60.0); !text.empty())
            shown.insert(text);
    EXPECT_EQ(shown.size(), 35u);
    EXPECT_TRUE(shown.count("m35"));
    EXPECT_FALSE(shown.count("m36"));
    EXPECT_EQ(ticker.GetQueued(), 0u);
}

TEST(ViewTicker, LongTextsAreCutBetweenCharactersAndTheQueueIsCapped)
{
    CViewTicker ticker;
    const std::u16string pair = u"\U0001F683";
    // 94 letters and a surrogate pair make 96 units. The expected result loses both halves of the
    // pair, since keeping one would leave an invalid lone surrogate.
    ticker.DispTickerMSG(1.0, std::u16string(94, u'a') + pair);
    ticker.DispTickerMSG(1.0, std::u16string(200, u'b'));
    EXPECT_EQ(StepText(ticker, 1.0), std::string(94, 'a')) << "the pair would end at unit 96";
    EXPECT_EQ(ticker.GetCurrent(), std::u16string(94, u'a'));
    // The long "b" text is still waiting here and is the oldest in the queue. If the cap turned
    // away new messages instead of the oldest, "b" rather than "x" would come up at the end.
    for (std::size_t i = 0; i < CViewTicker::kMaxQueued + 10; ++i)
        ticker.DispTickerMSG(2.0, u"x");
    EXPECT_EQ(ticker.GetQueued(), CViewTicker::kMaxQueued);
    StepText(ticker, 9.0); // "a…" ends
    StepText(ticker, 9.1);
    EXPECT_EQ(ticker.GetCurrent(), u"x") << "the oldest ones went";
}

} // namespace
} // namespace kzr_test
