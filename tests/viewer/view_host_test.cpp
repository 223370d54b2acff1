// The viewer host without a window: its frame profiler, the exit key, and
// what it does with and without a document.
#include <gtest/gtest.h>

#include "viewer/view_host.h"
#include "viewer_test_document.h"

namespace {

using kzr_test::ViewerDocumentTest;

TEST(ViewProfiler, MarksGiveTheMillisecondsSinceTheMarkBefore)
{
    kzr_test::ManualClock clock;
    CViewProfiler profiler;
    profiler.Mark("only");
    profiler.ComputeDeltas();
    ASSERT_EQ(profiler.Marks().size(), 1u);
    EXPECT_EQ(profiler.Marks()[0].delta, 0.0);

    profiler.Reset();
    EXPECT_TRUE(profiler.Marks().empty());
    EXPECT_GE(profiler.Marks().capacity(), CViewProfiler::kCapacity);
    clock.SetMonotonicNs(1000000000);
    profiler.Mark("loop begin");
    clock.SetMonotonicNs(1016000000);
    profiler.Mark("render");
    const CViewProfiler::MarkRecord* storage = profiler.Marks().data();
    profiler.ComputeDeltas();
    EXPECT_NEAR(profiler.Marks()[1].delta, 16.0, 1e-6);
    EXPECT_EQ(profiler.Marks()[1].label, "render");
    // Marking within the reserved room never moves the storage.
    for (std::size_t i = 2; i < CViewProfiler::kCapacity; ++i)
        profiler.Mark("m");
    EXPECT_EQ(profiler.Marks().data(), storage);
}

class ViewHostRun : public ViewerDocumentTest {
protected:
    ~ViewHostRun() override
    {
        host.Release();
        host.SetDocument(nullptr);
    }
    CViewHost host;
};

// Esc held over several frames posts the exit command once per frame the
// key is seen down; the window clears the key after each post, so one
// press posts once.
TEST_F(ViewHostRun, EscPostsTheExitCommandOncePerPress)
{
    std::vector<int> posted;
    host.SetCommandSink([&](int command) { posted.push_back(command); });
    bool escDown = false;
    const bool presses[] = {false, true, false, false, true, false};
    for (bool pressed : presses) {
        escDown = escDown || pressed;
        host.PostExitOnKey(escDown);
        escDown = false; // the window clears the key's down state
    }
    EXPECT_EQ(posted, (std::vector<int>{599, 599}));
}

TEST_F(ViewHostRun, WithoutADocumentTheHostOnlyRunsAndStops)
{
    host.Start(false);
    EXPECT_TRUE(host.IsRunning());
    EXPECT_EQ(host.GetWorld(), nullptr);
    ViewRenderContext context;
    EXPECT_EQ(host.Frame(), 0);
    EXPECT_EQ(host.Render(context), 0);
    EXPECT_TRUE(host.Profiler().Marks().empty());
    host.Release();
    EXPECT_FALSE(host.IsRunning());
}

// A run and a second run with another document: each frame marks the loop's
// start; release ends the run and keeps the document.
TEST_F(ViewHostRun, RunsOneDocumentAfterAnother)
{
    Track(1000, 1000, 10);
    host.SetDocument(document.get());
    host.Start(true);
    host.StartAtPlanPoint(700, 900);
    ASSERT_NE(host.GetWorld(), nullptr);
    EXPECT_TRUE(host.GetWorld()->IsTestRun());
    EXPECT_EQ(host.Frame(), 0);
    ASSERT_EQ(host.Profiler().Marks().size(), 1u);
    EXPECT_EQ(host.Profiler().Marks()[0].label, "loop begin");
    // The test run's camera over the plan point, looking towards -z.
    EXPECT_EQ(host.Camera().m_eye[0], 700.0);
    EXPECT_EQ(host.Camera().m_eye[2], 1500.0);
    EXPECT_LT(host.Camera().m_target[2], host.Camera().m_eye[2]);
    host.Release();
    EXPECT_FALSE(host.IsRunning());
    EXPECT_EQ(host.GetWorld(), nullptr);
    EXPECT_EQ(host.GetDocument(), document.get());
    EXPECT_EQ(host.Frame(), 0);

    CKZRDocument other;
    other.NewLayout();
    host.SetDocument(&other);
    host.Start(false);
    ASSERT_NE(host.GetWorld(), nullptr);
    EXPECT_EQ(&host.GetWorld()->GetDocument(), &other);
    EXPECT_FALSE(host.GetWorld()->IsTestRun());
    host.Frame();
    host.Release();
}

} // namespace
