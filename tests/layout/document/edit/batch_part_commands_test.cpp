// The document's batch commands for points, signals and emitters: each sets
// one property of every selected object of its class (inside selected groups
// too) in one undo group, leaves the other classes alone, and undo brings
// the states back.
#include <gtest/gtest.h>

#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/track/rail.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"

namespace {

using kzr_test::AddInTree;

TEST(BatchPartCommands, PointsAndSignalsTakeTheirInitialStateInOneGroup)
{
    kzr_test::TestParts parts;
    // The part's fields decide which class the list creates: railKind 3 gives a point and 8 a
    // signal, which the casts below confirm. Two branches with 1 as the highest leave branch 2 out
    // of reach.
    CKZRParts* pointPart = parts.Part(600);
    pointPart->railKind = 3;
    pointPart->pointBranchListSize = 2;
    pointPart->pointHighestBranch = 1;
    parts.Part(601)->railKind = 8;
    CKZRDocument document;
    parts.InstallIn(document);
    document.NewLayout();
    // The first object in the list is the layer made by NewLayout; the parts go under its tree
    // node.
    CKZRData* layer = document.GetObjectList()->GetFirst();
    auto* point = dynamic_cast<CKZRRailPoint*>(AddInTree(document, layer->treeNode, pointPart));
    auto* signal = dynamic_cast<CKZRRailSignal*>(AddInTree(document, layer->treeNode, parts.Part(601)));
    auto* unselected = dynamic_cast<CKZRRailPoint*>(AddInTree(document, layer->treeNode, pointPart));
    // Selected along with the others although no command here applies to it, so the commands have
    // to pass over a foreign class.
    CKZRData* plain = AddInTree(document, layer->treeNode, parts.Part(602));
    ASSERT_NE(point, nullptr);
    ASSERT_NE(signal, nullptr);
    ASSERT_NE(unselected, nullptr);
    // Drops the history so far, so that only the commands' groups are counted and undone.
    document.Undo().Clear();
    document.ClearSelection();
    for (CKZRData* o : {static_cast<CKZRData*>(point), static_cast<CKZRData*>(signal), plain})
        document.SelectObject(o, true);
    const std::size_t groups = document.Undo().GetGroupCount();

    // Each row gives the state of both objects after its command, so the one it does not touch
    // repeats the row above. Branch 2 is held to 1, the part's highest.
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
        // Also holds for the third step, which leaves the point at branch 1: a command makes its
        // group even when no value changes.
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + ++made);
        EXPECT_EQ(point->initialBranch, step.branch);
        EXPECT_EQ(point->routeSetting, step.branch);
        EXPECT_EQ(signal->initialAspect, step.aspect);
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

// Two emitters and a rail in a selected group: every command changes both
// emitters and leaves the rail alone, one undo group per command.
TEST(BatchPartCommands, EmittersOfASelectedGroupTakeEachCommandAndTheRailIsLeftAlone)
{
    kzr_test::TestParts parts;
    // As with the points, the part decides the class: this kind code gives an emitter, and
    // railKind 6 below gives a plain rail.
    parts.Part(700)->kindCode = kSystemPartEmitter;
    parts.Part(701)->railKind = 6;
    CKZRDocument document;
    parts.InstallIn(document);
    document.NewLayout();
    CKZRData* layer = document.GetObjectList()->GetFirst();
    CKZRData* group = AddInTree(document, layer->treeNode, nullptr);
    CKZRSYSEmitter* emitters[2] = {};
    for (CKZRSYSEmitter*& e : emitters) {
        e = dynamic_cast<CKZRSYSEmitter*>(AddInTree(document, group->treeNode, parts.Part(700)));
        ASSERT_NE(e, nullptr);
    }
    CKZRData* rail = AddInTree(document, group->treeNode, parts.Part(701));
    ASSERT_NE(dynamic_cast<CKZRRail*>(rail), nullptr);
    // Outside the group and not selected, it shows that the commands follow the selection and not
    // the part, which it shares with the other emitters.
    auto* outside = dynamic_cast<CKZRSYSEmitter*>(AddInTree(document, layer->treeNode, parts.Part(700)));
    ASSERT_NE(outside, nullptr);
    // No animation follows the particles' lifetime yet, and the second
    // emitter's are off: "on" commands turn an animation on as well as
    // synchronising it.
    for (CKZRSYSEmitter* e : emitters)
        for (EmitterAnimation* a :
             {&e->params.animation.fade, &e->params.animation.colour, &e->params.animation.scale}) {
            a->synchronised = 0;
            // The first emitter's animations start on and the second's off, so only the second can
            // show that synchronising also turns one on.
            a->on = e == emitters[1] ? 0 : 1;
        }
    // Full copies taken before the first command, since the live parameters change with every
    // step.
    const EmitterParams before[2] = {emitters[0]->params, emitters[1]->params};
    const EmitterParams outsideBefore = outside->params;
    document.Undo().Clear();
    document.ClearSelection();
    // Only the group is selected; the commands have to reach the emitters through it.
    document.SelectObject(group, true);
    const std::size_t groups = document.Undo().GetGroupCount();

    // Every row lists the complete state expected after its command, not just the change, so a
    // command that disturbs another property fails at once.
    struct Step {
        const char* name;
        void (CKZRDocument::*command)();
        std::int32_t blend;
        std::uint8_t permanent;
        std::uint8_t fadeSync, colourSync, scaleSync; // each animation also on once synchronised
    } steps[] = {
        {"add", &CKZRDocument::EmitterBlendAdd, 2, 0, 0, 0, 0},
        {"permanent", &CKZRDocument::EmitterPermanentOn, 2, 1, 0, 0, 0},
        {"colour sync", &CKZRDocument::EmitterColourSyncOn, 2, 1, 0, 1, 0},
        {"alpha sync", &CKZRDocument::EmitterAlphaSyncOn, 2, 1, 1, 1, 0},
        {"scale sync", &CKZRDocument::EmitterScaleSyncOn, 2, 1, 1, 1, 1},
        {"colour sync off", &CKZRDocument::EmitterColourSyncOff, 2, 1, 1, 0, 1},
        {"alpha sync off", &CKZRDocument::EmitterAlphaSyncOff, 2, 1, 0, 0, 1},
        {"scale sync off", &CKZRDocument::EmitterScaleSyncOff, 2, 1, 0, 0, 0},
        {"multiply", &CKZRDocument::EmitterBlendMultiply, 3, 1, 0, 0, 0},
        {"alpha", &CKZRDocument::EmitterBlendAlpha, 1, 1, 0, 0, 0},
        {"not permanent", &CKZRDocument::EmitterPermanentOff, 1, 0, 0, 0, 0},
        {"normal", &CKZRDocument::EmitterBlendNormal, 0, 0, 0, 0, 0},
    };
    std::size_t made = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (document.*step.command)();
        ASSERT_EQ(document.Undo().GetGroupCount(), groups + ++made);
        // The rail has no parameters to compare here, so it is checked through the undo records:
        // none may carry an id other than the two emitters'.
        for (const UndoRecord& record : document.Undo().GetNewestGroup()->records)
            EXPECT_TRUE(record.objectId == emitters[0]->GetObjectId() || record.objectId == emitters[1]->GetObjectId())
                << record.objectId;
        for (CKZRSYSEmitter* e : emitters) {
            const KZRDataUndoInfo_EMIT_PARTICLEQJ1& a = e->params.animation;
            EXPECT_EQ(e->params.time.blendMode, step.blend);
            EXPECT_EQ(a.permanentLifetime, step.permanent);
            EXPECT_EQ(a.fade.synchronised, step.fadeSync);
            EXPECT_EQ(a.colour.synchronised, step.colourSync);
            EXPECT_EQ(a.scale.synchronised, step.scaleSync);
        }
        // Synchronised once, an animation stays on; "off" clears only the sync.
        const KZRDataUndoInfo_EMIT_PARTICLEQJ1& second = emitters[1]->params.animation;
        // `made` already counts the current step. Colour is synchronised in step 3, alpha in 4 and
        // scale in 5, and the flags must still be 1 after steps 6 to 8 switch the synchronising
        // off.
        EXPECT_EQ(second.colour.on, made >= 3 ? 1 : 0);
        EXPECT_EQ(second.fade.on, made >= 4 ? 1 : 0);
        EXPECT_EQ(second.scale.on, made >= 5 ? 1 : 0);
        EXPECT_TRUE(outside->params == outsideBefore);
    }
    // Takes back all the steps before comparing whole parameter sets, so the second emitter's
    // animations must be off again too.
    for (std::size_t i = 0; i < made; ++i)
        document.Undo().Undo();
    EXPECT_TRUE(emitters[0]->params == before[0]);
    EXPECT_TRUE(emitters[1]->params == before[1]);
}

} // namespace
