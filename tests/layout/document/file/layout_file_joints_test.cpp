// Joints after a layout is read: the joins a layout stores come back, and
// older layouts are joined by the place of their joints.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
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
        kzr_fixture::PartLabel signalLabel;
        signalLabel.railKind = 8;
        signal = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(102, 124.0f, signalLabel));
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100   ? straight.get()
                   : partId == 101 ? curve.get()
                   : partId == 102 ? signal.get()
                                   : nullptr;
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
    std::unique_ptr<CKZRParts> signal;
};

// What a piece's geometry is made of, to compare two makings of it.
struct PieceGeometry {
    std::vector<double> numbers;
    bool operator==(const PieceGeometry&) const = default;
};

PieceGeometry GeometryOf(const CKZRData& piece)
{
    PieceGeometry g;
    auto put = [&](const Vec3d& v) { g.numbers.insert(g.numbers.end(), {v.x, v.y, v.z}); };
    for (std::int32_t k = 0; k < piece.jointCount; ++k) {
        put(piece.joints[k].position);
        g.numbers.push_back(piece.joints[k].angle);
    }
    for (std::int32_t i = 0; i < piece.pathCount; ++i) {
        const TrackPath& path = piece.paths[i];
        g.numbers.push_back(path.pointCount);
        for (std::int32_t l = 0; l < path.pointCount; ++l) {
            put(path.points[l]);
            g.numbers.push_back(path.pointValues[l]);
        }
    }
    g.numbers.insert(g.numbers.end(), {piece.fitOffsetX, piece.fitOffsetZ, piece.fitLength, piece.boundsMinX,
                                       piece.boundsMinZ, piece.boundsMaxX, piece.boundsMaxZ});
    return g;
}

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

// A read places joints and paths once for each piece, after the joins: the
// result must be what the full rebuild of every piece (the editor's, which
// also refits the neighbour at joint 0 and files the joints again) gives
// over it, a signal that a neighbour fits and small gaps the fit closes
// included.
TEST_F(LayoutJointsTest, OpeningALayoutPlacesEveryPieceAsAFullRebuildDoes)
{
    auto document = NewDocument();
    CKZRDataList* list = document->GetObjectList();
    const std::uint32_t layer = list->GetFirst()->id;
    kzr_test::JointPlace at{Vec3d{1000, 0, 1000}, 180.0f};
    // Gaps of a fraction of a millimetre before some pieces, for the fit.
    const struct {
        CKZRParts* part;
        double gap;
    } run[] = {{straight.get(), 0.0}, {signal.get(), 0.4},   {straight.get(), 0.6},
               {curve.get(), 0.0},    {straight.get(), 0.5}, {straight.get(), 0.0}};
    // The signal is made last: the read, going newest first, rebuilds it
    // before the piece after it, whose rebuild then fits it to the gap.
    std::vector<CKZRData*> pieces(std::size(run));
    for (std::size_t i : {0, 2, 3, 4, 5, 1}) {
        CUndoGroupScope scope(&document->Undo(), 10);
        pieces[i] = list->CreateObjectInTree(0, layer, run[i].part, 0);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        at.position.x -= run[i].gap;
        kzr_test::PlaceAtJoint(*pieces[i], 0, at);
        at = kzr_test::JointAt(*pieces[i], 1);
    }
    for (CKZRData* piece : pieces)
        piece->ConnectJoints(false);
    for (CKZRData* piece : pieces)
        piece->RebuildTrackGeometry();
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("geometry.kzr").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);

    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    std::vector<CKZRData*> read;
    for (CKZRData* piece : pieces)
        read.push_back(opened->GetObjectList()->FindById(piece->id));
    ASSERT_EQ(std::count(read.begin(), read.end(), nullptr), 0);
    EXPECT_NE(read[1]->typeCode, read[0]->typeCode) << "the second piece is a signal";
    std::vector<PieceGeometry> asRead;
    for (CKZRData* piece : read) {
        asRead.push_back(GeometryOf(*piece));
        const TrackPath& first = piece->paths[0];
        EXPECT_FLOAT_EQ(first.pointValues[first.pointCount - 1], piece->part->pathEnds[0].end) << "piece " << piece->id;
        // The grid holds the piece where its joints are.
        for (std::int32_t k = 0; k < piece->jointCount; ++k)
            EXPECT_EQ(opened->GetObjectGrid()->FindById(piece->joints[k].position, piece->id), piece);
    }
    EXPECT_NE(read[0]->fitLength, 0.0f) << "the piece before a gap is fitted";
    EXPECT_NE(read[1]->fitLength, 0.0f) << "the signal is fitted by the piece after it";
    // The full rebuild in the order the read goes (the object list's).
    for (CKZRData* object = opened->GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext()))
        if (object->jointCount > 0)
            object->RebuildTrackGeometry();
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_TRUE(GeometryOf(*read[i]) == asRead[i]) << "piece " << i;
    // The free end's joint is filed where it is.
    std::vector<JointCandidate> found;
    EXPECT_TRUE(
        opened->GetObjectGrid()->CollectFreeJointsNear(false, 1.0, nullptr, read[0]->joints[0].position, found));
}

// A file may hold joints away from where the pieces place them (another
// writer's, or an edited one): the grid must file them where they are
// placed once read, not where the records had them.
TEST_F(LayoutJointsTest, JointsStoredAwayFromTheirPlaceAreFiledWhereTheyArePlaced)
{
    auto document = NewDocument();
    std::vector<CKZRData*> run = MakeRun(*document);
    const Vec3d freeEnd = run.back()->joints[1].position;
    const std::uint32_t id = run.back()->id;
    run.back()->joints[1].position = freeEnd + Vec3d{3000, 0, 3000};
    run.back()->boundsMaxX += 500.0f;
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("joints_away.kzr").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);

    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    CKZRData* piece = opened->GetObjectList()->FindById(id);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->joints[1].position.x, freeEnd.x);
    std::vector<JointCandidate> found;
    ASSERT_TRUE(opened->GetObjectGrid()->CollectFreeJointsNear(false, 1.0, nullptr, freeEnd, found));
    EXPECT_EQ(found.front().object, piece);
    EXPECT_FALSE(
        opened->GetObjectGrid()->CollectFreeJointsNear(false, 1.0, nullptr, freeEnd + Vec3d{3000, 0, 3000}, found));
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
