// The document's batch commands for points and signals: each sets the initial
// state of every selected object of its class in one undo group, leaves the
// other classes alone, and undo brings the states back.
#include <gtest/gtest.h>

#include "layout/document/document.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "test_objects.h"

namespace {

using kzr_test::AddInTree;

// One table drives the five commands on the same selection, and each row holds the branch and the
// aspect expected after it. A point row repeats the signal's last aspect and a signal row the
// point's last branch, so a command that touches the other class shows up.
TEST(BatchPartCommands, PointsAndSignalsTakeTheirInitialStateInOneGroup)
{
    kzr_test::TestParts parts;
    CKZRParts* pointPart = parts.Part(600);
    // The casts below rely on railKind 3 giving a CKZRRailPoint and railKind 8 a CKZRRailSignal; a
    // null result ends the test.
    pointPart->railKind = 3;
    pointPart->pointBranchListSize = 2;
    pointPart->pointHighestBranch = 1;
    parts.Part(601)->railKind = 8;
    CKZRDocument document;
    parts.InstallIn(document);
    document.NewLayout();
    CKZRData* layer = document.GetObjectList()->GetFirst();
    auto* point = dynamic_cast<CKZRRailPoint*>(AddInTree(document, layer->treeNode, pointPart));
    auto* signal = dynamic_cast<CKZRRailSignal*>(AddInTree(document, layer->treeNode, parts.Part(601)));
    auto* unselected = dynamic_cast<CKZRRailPoint*>(AddInTree(document, layer->treeNode, pointPart));
    CKZRData* plain = AddInTree(document, layer->treeNode, parts.Part(602));
    ASSERT_NE(point, nullptr);
    ASSERT_NE(signal, nullptr);
    ASSERT_NE(unselected, nullptr);
    document.Undo().Clear();
    document.ClearSelection();
    for (CKZRData* o : {static_cast<CKZRData*>(point), static_cast<CKZRData*>(signal), plain})
        document.SelectObject(o, true);
    const std::size_t groups = document.Undo().GetGroupCount();

    struct Step {
        const char* name;
        void (CKZRDocument::*command)();
        std::int32_t branch, aspect;
    } steps[] = {
        {"branch 1", &CKZRDocument::PointInitialBranch1, 1, 1},
        {"go", &CKZRDocument::SignalInitialGo, 1, 6},
        {"branch 2 (the part's highest is 1)", &CKZRDocument::PointInitialBranch2, 1, 6},
        {"straight", &CKZRDocument::PointInitialStraight, 0, 6},
        {"stop", &CKZRDocument::SignalInitialStop, 0, 1},
    };
    std::size_t made = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (document.*step.command)();
        // The count runs from groups + 1 to groups + 5, and the branch 2 step adds its group too
        // although the point stays on branch 1.
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + ++made);
        EXPECT_EQ(point->initialBranch, step.branch);
        EXPECT_EQ(point->routeSetting, step.branch);
        EXPECT_EQ(signal->initialAspect, step.aspect);
        // It is built from the same part as the selected point, so selection is what sets the two
        // apart.
        EXPECT_EQ(unselected->initialBranch, 0);
    }
    // Undo walks the states back, newest first.
    for (std::size_t i = std::size(steps) - 1; i > 0; --i) {
        SCOPED_TRACE(steps[i].name);
        document.Undo().Undo();
        EXPECT_EQ(point->initialBranch, steps[i - 1].branch);
        EXPECT_EQ(signal->initialAspect, steps[i - 1].aspect);
    }
    document.Undo().Undo();
    EXPECT_EQ(point->initialBranch, 0);
    EXPECT_EQ(signal->initialAspect, 1);
}

} // namespace
