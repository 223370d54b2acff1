// The editor's height fit and joint snap on a real document: a part rests on
// the highest support of a lower fit priority, not on one of equal priority;
// "pos_ai" off leaves heights alone; the snap moves a selection only when
// one of its joints is joined. Also the view's zoom levels.
#include <gtest/gtest.h>

#include <memory>

#include "core/app/app_base.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/edit/document_fit.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/parts/parts.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

class FitDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        CAppBase::Get()->MutableSettings().posAi = true;
        rail = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(8001));
        deck = kzr_test::ReadFixturePart(kzr_fixture::Structure(8002, 400, 400));
        ASSERT_TRUE(rail && deck);
        document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            return id == 8001 ? rail.get() : id == 8002 ? deck.get() : nullptr;
        });
        document->NewLayout();
        document->SetLayoutSize(4000, 4000);
    }
    void TearDown() override
    {
        document.reset();
        SetDocumentFitService(nullptr);
        SetDocumentViewFactory(nullptr);
    }

    std::unique_ptr<CKZRParts> rail, deck;
    std::unique_ptr<CKZRDocument> document;
};

TEST_F(FitDocument, PartRestsOnASupportOfLowerPriorityOnly)
{
    struct Case {
        std::uint16_t deckPriority;
        std::uint32_t deckKind;
        bool posAi;
        double expectedY;
    };
    // The rail has priority 1024; the deck's top is 50 above its height.
    const Case cases[] = {
        {512, 818, true, 50.0}, // lower priority: on the deck's surface
        {1024, 774, true, 0.0}, // equal priority: on the land
        {2048, 774, true, 0.0}, // higher priority: on the land
        {512, 818, false, 0.0}, // no fitting at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deckPriority);
        if (&c != &cases[0])
            SetUp();
        rail->levelTag = 1024;
        deck->levelTag = c.deckPriority;
        deck->kindCode = c.deckKind;
        deck->topSurface = 50.0f;
        CKZRData* support = document->CreateObjectAt(deck.get(), Vec3d{1000, 0, 1000}, 0.0f);
        ASSERT_TRUE(support);
        // Raised by hand; the fit puts it back onto the land, since the
        // rail lies on its position.
        support->SetY(30.0);
        CAppBase::Get()->MutableSettings().posAi = c.posAi;
        CKZRData* placed = document->CreateObjectAt(rail.get(), Vec3d{1000, 0, 1000}, 0.0f);
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->position.y, c.expectedY, 1e-9);
        EXPECT_NEAR(support->position.y, c.posAi ? 0.0 : 30.0, 1e-9);
        TearDown();
    }
}

TEST_F(FitDocument, SnapMovesOnlyASelectionWithAJoinedJoint)
{
    CKZRData* a = document->CreateObjectAt(rail.get(), Vec3d{1000, 0, 1000}, 0.0f);
    ASSERT_TRUE(a && a->jointCount == 2);
    const double half = (a->joints[1].position.x - a->joints[0].position.x) / 2.0;
    // Far away: nothing joined, nothing moves.
    CKZRData* far = document->CreateObjectAt(rail.get(), Vec3d{2000, 0, 2000}, 0.0f);
    EXPECT_NEAR(far->position.x, 2000.0, 1e-9);
    // 5 mm off the end: joined and pulled onto the joint.
    CKZRData* b = document->CreateObjectAt(rail.get(), Vec3d{1000 + 2 * half + 5, 0, 1001}, 0.0f);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->position.x, 1000 + 2 * half, 1e-6);
    EXPECT_NEAR(b->position.z, 1000, 1e-6);
    EXPECT_EQ(b->joints[0].linkedObject, a);
    // One undo group for the whole placement: undo removes the rail.
    const std::size_t groups = document->Undo().GetGroupCount();
    const std::uint32_t id = b->id;
    document->Undo().Undo();
    EXPECT_EQ(document->Undo().GetGroupCount(), groups - 1);
    EXPECT_EQ(document->GetObjectList()->FindById(id), nullptr);
}

// A third part beside the fixture's two: resolved by id 8003.
class FitDocumentWithPier : public FitDocument {
protected:
    void SetUp() override
    {
        FitDocument::SetUp();
        other = kzr_test::ReadFixturePart(kzr_fixture::Structure(8003, 10.0f, 10.0f));
        ASSERT_TRUE(other);
        document->GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            return id == 8001 ? rail.get() : id == 8002 ? deck.get() : id == 8003 ? other.get() : nullptr;
        });
    }
    std::unique_ptr<CKZRParts> other;
};

// A part of kind 524 on an embankment (kind 818) and no viaduct (774)
// under it rests its bottom on the surface; on anything else it sinks by
// its bottom offset, as every other part does.
TEST_F(FitDocumentWithPier, KindRaisedPartSitsOnAnEmbankmentByItsBottom)
{
    struct Case {
        std::uint32_t placedKind, supportKind;
        std::uint16_t supportPriority;
        double expectedY;
    };
    // Support top 50, the placed part's bottom offset 8.
    const Case cases[] = {
        {524, 818, 512, 50.0},
        {524, 774, 256, 42.0},
        {700, 818, 512, 42.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.placedKind << " on " << c.supportKind);
        if (&c != &cases[0])
            SetUp();
        deck->levelTag = c.supportPriority;
        deck->kindCode = c.supportKind;
        deck->topSurface = 50.0f;
        other->levelTag = 1024;
        other->kindCode = c.placedKind;
        other->bottomSurface = 8.0f;
        ASSERT_TRUE(document->CreateObjectAt(deck.get(), Vec3d{1000, 0, 1000}, 0.0f));
        CKZRData* placed = document->CreateObjectAt(other.get(), Vec3d{1000, 0, 1000}, 0.0f);
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->position.y, c.expectedY, 1e-9);
        TearDown();
    }
}

// A rail's joint a little beside a pier still rests on it: the joint's
// supports are also looked for 2 units to each side.
TEST_F(FitDocumentWithPier, RailJointFindsAPierBesideItWithinTheProbes)
{
    struct Case {
        double gap; // from the joint to the pier's edge
        double expectedY;
    };
    for (const Case& c : {Case{1.5, 30.0}, Case{2.5, 0.0}}) {
        SCOPED_TRACE(c.gap);
        if (c.gap != 1.5)
            SetUp();
        rail->levelTag = 1024;
        other->levelTag = 512;
        other->topSurface = 30.0f;
        // Where a rail placed at (1000, 1000) has its first joint, learned
        // far away from the pier.
        CKZRData* probe = document->CreateObjectAt(rail.get(), Vec3d{3600, 0, 3600}, 0.0f);
        ASSERT_TRUE(probe && probe->jointCount == 2);
        const double jx = probe->joints[0].position.x - 3600 + 1000;
        const double jz = probe->joints[0].position.z - 3600 + 1000;
        ASSERT_NEAR(jz, 1000.0, 1e-9);
        const double outward = jx < 1000 ? -1.0 : 1.0;
        // A 10 x 10 pier whose near edge is `gap` past the joint.
        CKZRData* pier = document->CreateObjectAt(other.get(), Vec3d{jx + outward * (5.0 + c.gap), 0, 1000}, 0.0f);
        ASSERT_TRUE(pier);
        CKZRData* placed = document->CreateObjectAt(rail.get(), Vec3d{1000, 0, 1000}, 0.0f);
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->position.y, c.expectedY, 1e-9);
        TearDown();
    }
}

TEST(DocumentViewZoom, StepsThroughTheFourteenLevels)
{
    struct Case {
        double from;
        bool up;
        double to;
    };
    const Case cases[] = {{0.3, false, 0.25}, {0.25, false, 0.1}, {0.1, false, 0.1}, {0.05, false, 0.05},
                          {0.05, true, 0.1},  {20, true, 20},     {17, true, 20},    {1, true, 1.5},
                          {1, false, 0.75},   {25, false, 20}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CAPDocumentView::StepZoom(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
}

} // namespace
