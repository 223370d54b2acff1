// The clone command with the document's own clone settings: rows of copies,
// rings about the selection's centre, jitter from the injected generator,
// the height step, one undo step for the whole command, and the refusal of
// a count that would make too many objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"

namespace {
using kzr_test::AddInTree;
using kzr_test::TestParts;

// Fixture for the clone command: a layout with one layer and two objects of part 500, a at (100,
// 100) turned 30 and b at (300, 100) unturned. Each test selects objects, changes a copy of the
// document's own clone settings, runs CloneSelection and reads the results through Clones, which
// tells copies from sources by the ids kept in originals. The history is cleared last, so the
// setup leaves no undo groups behind.
class CloneSelectionTest : public ::testing::Test {
public:
    CloneSelectionTest()
    {
        parts.InstallIn(document);
        document.NewLayout();
        layer = document.GetObjectList()->GetFirst();
        a = AddInTree(document, layer->treeNode, parts.Part(500));
        a->MoveTo(Vec3d{100, 0, 100}, 30, false, false);
        b = AddInTree(document, layer->treeNode, parts.Part(500));
        b->MoveTo(Vec3d{300, 0, 100}, 0, false, false);
        // The layer's id belongs here too: Clones walks the whole object list, in which the layer
        // is an object like the others.
        originals = {a->id, b->id, layer->id};
        document.Undo().Clear();
    }

    // The objects the command made, by id.
    std::vector<CKZRData*> Clones()
    {
        std::vector<CKZRData*> list;
        for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (std::find(originals.begin(), originals.end(), o->id) == originals.end())
                list.push_back(o);
        // Sorted by id so that the tests can index the copies in the order they were made; this
        // relies on later objects getting higher ids.
        std::sort(list.begin(), list.end(), [](auto* x, auto* y) { return x->id < y->id; });
        return list;
    }

    // Declared before the document, so it is destroyed after it and the parts outlive the objects
    // made from them.
    TestParts parts;
    CKZRDocument document;
    CKZRData* layer = nullptr;
    CKZRData* a = nullptr;
    CKZRData* b = nullptr;
    std::vector<std::uint32_t> originals;
};

TEST_F(CloneSelectionTest, NewDocumentHoldsTheWindowDefaults)
{
    const CloneSettings& s = document.GetCloneSettings();
    EXPECT_EQ(s.count, 1);
    EXPECT_TRUE(s.relative);
    EXPECT_TRUE(s.turnObjects);
    EXPECT_FALSE(s.fixedCentre);
    EXPECT_FALSE(s.heightStepOn);
    EXPECT_EQ(s.step[0], 0.0);
    EXPECT_EQ(s.angleStep, 0.0f);
}

TEST_F(CloneSelectionTest, RowOfCopiesIsSelectedAndOneUndoStep)
{
    document.SelectObject(a, true);
    CloneSettings s = document.GetCloneSettings();
    s.count = 3;
    s.step[0] = 100;
    // Counted after the selection, so that a group opened by selecting is not taken for the
    // command's.
    const std::size_t groups = document.Undo().GetGroupCount();
    document.CloneSelection(s);
    const std::vector<CKZRData*> clones = Clones();
    ASSERT_EQ(clones.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        // Copy n stands n + 1 steps from the source: 200, 300 and 400.
        EXPECT_DOUBLE_EQ(clones[n]->position.x, 100.0 + 100.0 * (n + 1));
        EXPECT_DOUBLE_EQ(clones[n]->position.z, 100.0);
        EXPECT_FLOAT_EQ(clones[n]->rotation, 30.0f);
        EXPECT_TRUE(clones[n]->GetTreeState().selected);
    }
    EXPECT_FALSE(a->GetTreeState().selected);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 20);
    // A single undo removes all three copies, which shows that they share one group.
    document.Undo().Undo();
    EXPECT_TRUE(Clones().empty());
}

TEST_F(CloneSelectionTest, RingAboutTheSelectionCentreTurnsEachCopy)
{
    // The flag changes only the copies' own angles; their places on the ring are the same in both
    // passes. The undo at the end of each pass leaves only the originals for the next.
    for (bool turnEach : {true, false}) {
        document.ClearSelection();
        document.SelectObject(a, true);
        document.SelectObject(b, true);
        CloneSettings s = document.GetCloneSettings();
        s.count = 4;
        s.angleStep = 90;
        s.turnObjects = turnEach;
        document.CloneSelection(s);
        const std::vector<CKZRData*> clones = Clones();
        ASSERT_EQ(clones.size(), 8u);
        // The 80 x 80 squares' centre is the mean of their positions: (200, 100).
        for (int n = 1; n <= 4; ++n) {
            const double turn = 90.0 * n * 3.141592653589793 / 180.0;
            for (int k = 0; k < 2; ++k) {
                const CKZRData* source = k == 0 ? a : b;
                // Copies come round by round, a's before b's: b's copy in round 3 is at index (3 -
                // 1) * 2 + 1 = 5.
                const CKZRData* copy = clones[(n - 1) * 2 + k];
                // For a, rx is -100 and rz is 0, so the first quarter turn puts its copy at (200,
                // 0).
                const double rx = source->position.x - 200.0, rz = source->position.z - 100.0;
                // A positive rotation turns +x toward +z in the plan.
                EXPECT_NEAR(copy->position.x, 200.0 + rx * std::cos(turn) - rz * std::sin(turn), 1e-3) << n;
                EXPECT_NEAR(copy->position.z, 100.0 + rx * std::sin(turn) + rz * std::cos(turn), 1e-3) << n;
                // Both angles are reduced before comparing, so a's fourth copy passes whether it
                // holds 390 or 30.
                const float expected = turnEach ? std::fmod(source->rotation + 90.0f * n, 360.0f) : source->rotation;
                EXPECT_NEAR(std::fmod(copy->rotation, 360.0f), expected, 1e-3) << n << " turn each " << turnEach;
            }
        }
        document.Undo().Undo();
        ASSERT_TRUE(Clones().empty());
    }
}

TEST_F(CloneSelectionTest, JitterStaysWithinItsRangeFromTheInjectedGenerator)
{
    std::mt19937 generator(1234);
    // The callback refers to the local generator, so the document must not call it once this test
    // body has ended.
    document.SetCloneRandom([&] { return std::uniform_real_distribution<double>(0.0, 1.0)(generator); });
    document.SelectObject(a, true);
    CloneSettings s = document.GetCloneSettings();
    s.count = 20;
    s.step[0] = 100;
    s.randomRange[0] = 5;
    s.randomRange[1] = 50; // never vertical
    document.CloneSelection(s);
    const std::vector<CKZRData*> clones = Clones();
    ASSERT_EQ(clones.size(), 20u);
    double spread = 0.0;
    for (int n = 0; n < 20; ++n) {
        const double off = clones[n]->position.x - (100.0 + 100.0 * (n + 1));
        EXPECT_LE(std::fabs(off), 5.0) << n;
        // The largest offset is kept because the range check alone would also pass if no jitter
        // were applied at all.
        spread = std::max(spread, std::fabs(off));
        EXPECT_DOUBLE_EQ(clones[n]->position.z, 100.0);
        EXPECT_DOUBLE_EQ(clones[n]->position.y, 0.0);
    }
    EXPECT_GT(spread, 1.0);
}

TEST_F(CloneSelectionTest, HeightStepLiftsEachCopyAndFixesItsHeight)
{
    document.SelectObject(a, true);
    CloneSettings s = document.GetCloneSettings();
    s.count = 3;
    s.step[0] = 100;
    s.heightStepOn = true;
    s.heightStep = 10;
    document.CloneSelection(s);
    const std::vector<CKZRData*> clones = Clones();
    ASSERT_EQ(clones.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_DOUBLE_EQ(clones[n]->position.y, 10.0 * (n + 1));
        EXPECT_TRUE(clones[n]->manualHeight);
    }
}

TEST_F(CloneSelectionTest, NothingSelectedOrTooManyCopiesOpensNoGroup)
{
    CloneSettings s = document.GetCloneSettings();
    s.count = 5;
    const std::size_t groups = document.Undo().GetGroupCount();
    document.CloneSelection(s);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    EXPECT_TRUE(Clones().empty());

    // Two objects a hundred thousand times each is more than one command
    // may make.
    document.SelectObject(a, true);
    document.SelectObject(b, true);
    const std::size_t selected = document.Undo().GetGroupCount();
    // Half the limit plus one for each of two objects is just too many: two over an even limit,
    // one over an odd one.
    s.count = int(CKZRDocument::kMaxCloneCopies / 2 + 1);
    EXPECT_GT(document.CountCloneCopies(s), CKZRDocument::kMaxCloneCopies);
    document.CloneSelection(s);
    EXPECT_EQ(document.Undo().GetGroupCount(), selected);
    EXPECT_TRUE(Clones().empty());
}

} // namespace
