// Joints after a layout is read: the joins a layout stores come back, and
// older layouts are joined by the place of their joints.
#include <gtest/gtest.h>

#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

class LayoutJointsTest : public ::testing::Test {
protected:
    LayoutJointsTest()
    {
        straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        curve = kzr_test::ReadFixturePart(kzr_fixture::CurvedRail(101));
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100 ? straight.get() : partId == 101 ? curve.get() : nullptr;
        });
        document->NewLayout();
        return document;
    }

    // Straight, curve, straight, joined one after the other.
    std::vector<CKZRData*> MakeRun(CKZRDocument& document)
    {
        CKZRDataList* list = document.GetObjectList();
        const std::uint32_t layer = list->GetFirst()->id;
        std::vector<CKZRData*> run;
        kzr_test::JointPlace at{Vec3d{1000, 0, 1000}, 180.0f};
        for (CKZRParts* part : {straight.get(), curve.get(), straight.get()}) {
            CUndoGroupScope scope(&document.Undo(), 10);
            CKZRData* piece = list->CreateObjectInTree(0, layer, part, 0);
            kzr_test::PlaceAtJoint(*piece, 0, at);
            at = kzr_test::JointAt(*piece, 1);
            run.push_back(piece);
        }
        for (CKZRData* piece : run)
            piece->ConnectJoints(false);
        return run;
    }

    static bool JoinedInOrder(CKZRDocument& document, const std::vector<std::uint32_t>& ids)
    {
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            CKZRData* a = document.GetObjectList()->FindById(ids[i]);
            CKZRData* b = document.GetObjectList()->FindById(ids[i + 1]);
            if (!a || !b || a->joints[1].linkedObject != b || b->joints[0].linkedObject != a ||
                a->joints[1].linkedJoint != 0 || b->joints[0].linkedJoint != 1)
                return false;
        }
        return true;
    }

    std::unique_ptr<CKZRParts> straight;
    std::unique_ptr<CKZRParts> curve;
};

TEST_F(LayoutJointsTest, OpeningALayoutRestoresItsJoins)
{
    auto document = NewDocument();
    std::vector<std::uint32_t> ids;
    for (CKZRData* piece : MakeRun(*document))
        ids.push_back(piece->id);
    ASSERT_TRUE(JoinedInOrder(*document, ids));
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("joints.kzr").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);

    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    EXPECT_TRUE(JoinedInOrder(*opened, ids));
    // The walk goes over the restored joins.
    TrackPosition pos;
    opened->GetObjectList()->FindById(ids[0])->InitTrackPosition(pos, 0, 1);
    MoveTrackPosition(10000.0, pos, nullptr);
    EXPECT_EQ(pos.object, opened->GetObjectList()->FindById(ids[2]));
}

TEST_F(LayoutJointsTest, OlderLayoutsAreJoinedByPlace)
{
    auto document = NewDocument();
    std::vector<std::uint32_t> ids;
    for (CKZRData* piece : MakeRun(*document))
        ids.push_back(piece->id);
    // Links of an older layout: ids that mean nothing now.
    for (std::uint32_t id : ids) {
        CKZRData* piece = document->GetObjectList()->FindById(id);
        for (std::int32_t k = 0; k < piece->jointCount; ++k) {
            piece->joints[k].linkedId = 999;
            piece->joints[k].linkedObject = nullptr;
        }
    }
    document->SetDataRevision(299);
    document->FinishLoad();
    EXPECT_TRUE(JoinedInOrder(*document, ids));
}

} // namespace
