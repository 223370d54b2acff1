// The DC feeder polarity check on small track plans built in the test: the
// shorts it finds (two feeders on one track, a reversing loop, none on a
// plain oval, none across power-blocking track or a gap-switched point),
// feeder attachment by height, the report's bytes and the picture's pixels.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout/document/checks/feeder_check.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/objects/track/rail_point.h"
#include "layout/parts/parts.h"
#include "platform/paint/bitmap.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Track compares the part id with kPointPart to choose its path layout, so these four ids have to
// stay distinct.
constexpr std::uint32_t kPlainPart = 1001;
constexpr std::uint32_t kBlockingPart = 1002;
constexpr std::uint32_t kPointPart = 1003;
constexpr std::uint32_t kFeederPart = 1004;

// Decimal digits are ASCII, so widening each char to one UTF-16 unit is exact: 1004 becomes
// u"1004".
std::u16string Number(std::uint32_t n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

class FeederCheckTest : public ::testing::Test {
protected:
    // The kinds are set before any object is created. Tests static_cast objects made from
    // kPointPart to CKZRRailPoint and those from kFeederPart to CKZRSYSFeeder, so railKind 3 and
    // structureKind 12 must keep producing those classes.
    FeederCheckTest()
    {
        parts.Part(kPlainPart)->name.SetText(u"レール");
        parts.Part(kBlockingPart)->railKind = 6;
        parts.Part(kPointPart)->railKind = 3;
        CKZRParts* feeder = parts.Part(kFeederPart);
        feeder->structureKind = 12;
        feeder->name.SetText(u"フィーダー");
        document = std::make_unique<CKZRDocument>();
        parts.InstallIn(*document);
        document->NewLayout();
        // The picture and report tests depend on this size: 1000 mm drawn into 500 pixels gives
        // their scale of 0.5, and the report prints it as "1000 x 1000".
        document->SetLayoutSize(1000, 1000);
    }

    // A track object whose paths run between the given joints (absolute
    // positions): a plain rail has one path per pair, a point one path
    // from joint 0 to each other joint.
    CKZRData* Track(std::uint32_t partId, std::vector<Vec3d> jointPoints)
    {
        // The undo group stays open until the function returns, so it spans the creation and the
        // edits after it.
        CUndoGroupScope group(&document->Undo(), 10);
        CKZRData* object = document->GetObjectList()->CreateObjectInTree(0, 0, parts.Part(partId), 0);
        Vec3d centre;
        // Each joint adds its share to the mean, so the sum must start at zero. A rail from x 200
        // to x 600 gives 100 + 300 = 400.
        for (const Vec3d& p : jointPoints)
            centre = Vec3d{centre.x + p.x / jointPoints.size(), centre.y + p.y / jointPoints.size(),
                           centre.z + p.z / jointPoints.size()};
        object->SetPositionRaw(centre);
        object->jointCount = static_cast<int>(jointPoints.size());
        object->joints = std::make_unique<JointRecord[]>(jointPoints.size());
        for (std::size_t i = 0; i < jointPoints.size(); ++i)
            object->joints[i].position = jointPoints[i];
        const bool point = partId == kPointPart;
        // A point with three joints gets 3 - 1 = 2 paths, and a rail with two joints gets 2 / 2 =
        // 1. For a part other than the point, an odd last joint would get no path.
        const int pathCount = point ? object->jointCount - 1 : object->jointCount / 2;
        // Two points are reserved for each path, which is exactly what the loop below writes. The
        // loop counts on SizePaths having set pathCount.
        object->SizePaths(std::vector<std::size_t>(static_cast<std::size_t>(pathCount), 2));
        for (int i = 0; i < object->pathCount; ++i) {
            TrackPath& path = object->paths[i];
            path.pointCount = 2;
            // On a point, path i runs from joint 0 to joint i + 1, so path 1 ends at joint 2. On
            // other track, path i joins joints 2i and 2i + 1.
            path.points[0] = point ? jointPoints[0] : jointPoints[2 * i];
            path.points[1] = point ? jointPoints[i + 1] : jointPoints[2 * i + 1];
        }
        return object;
    }

    // The arguments are plan coordinates, x then z, with the height last. The first pair becomes
    // joint 0 and the second joint 1, and Link and the tests count on that order.
    CKZRData* Rail(double x0, double z0, double x1, double z1, double y = 0.0)
    {
        return Track(kPlainPart, {Vec3d{x0, y, z0}, Vec3d{x1, y, z1}});
    }

    // A connection is stored at both ends, by object id and joint index, so both records are
    // written here. Nothing is moved or compared: the caller has to pass joints that already share
    // a position.
    static void Link(CKZRData* a, int ja, CKZRData* b, int jb)
    {
        a->joints[ja].linkedId = static_cast<std::int32_t>(b->id);
        a->joints[ja].linkedJoint = jb;
        b->joints[jb].linkedId = static_cast<std::int32_t>(a->id);
        b->joints[jb].linkedJoint = ja;
    }

    // No rail is passed in, because the check finds the rail under a feeder from its position.
    // Colour channels run from 0 to 1, where 1 is reported as 255.
    CKZRSYSFeeder* Feeder(double x, double y, double z, float r, float g, float b)
    {
        CUndoGroupScope group(&document->Undo(), 10);
        auto* feeder = static_cast<CKZRSYSFeeder*>(
            document->GetObjectList()->CreateObjectInTree(0, 0, parts.Part(kFeederPart), 0));
        feeder->SetPositionRaw(Vec3d{x, y, z});
        feeder->feederColour[0] = r;
        feeder->feederColour[1] = g;
        feeder->feederColour[2] = b;
        feeder->feederColour[3] = 1.0f;
        return feeder;
    }

    // A square oval of four rails, 400 mm a side, joint 1 of each joined to
    // joint 0 of the next.
    std::vector<CKZRData*> Oval()
    {
        // The corners follow one another in a single direction, so joint 1 of each rail lies
        // exactly on joint 0 of the next, for example both at (600, 200).
        std::vector<CKZRData*> r = {Rail(200, 200, 600, 200), Rail(600, 200, 600, 600), Rail(600, 600, 200, 600),
                                    Rail(200, 600, 200, 200)};
        // The modulo joins rail 3 back to rail 0 at (200, 200), which closes the ring.
        for (int i = 0; i < 4; ++i)
            Link(r[i], 1, r[(i + 1) % 4], 0);
        return r;
    }

    // Runs the check into the shared result and returns only the shorts not marked suppressed.
    // Tests read result.feeders and result.rails afterwards, so they must call this first.
    std::vector<FeederShort> ReportedShorts()
    {
        document->CheckFeederPolarity(result);
        std::vector<FeederShort> out;
        for (const FeederShort& s : result.shorts)
            if (!s.suppressed)
                out.push_back(s);
        return out;
    }

    // Declared before document, so it is destroyed after it: the document's objects still refer to
    // these parts while they are being torn down.
    kzr_test::TestParts parts;
    std::unique_ptr<CKZRDocument> document;
    // Reused by successive checks in the tests that loop over cases, so their expected counts hold
    // only if every check starts the result afresh.
    FeederCheckResult result;
};

TEST_F(FeederCheckTest, TwoFeedersOnOneOvalGiveOneDuplicationNamingBoth)
{
    Oval();
    // The red feeder sits at the middle of rail 0 and the blue one at the middle of rail 2, on
    // opposite sides of the same ring.
    Feeder(400, 0, 200, 1, 0, 0);
    Feeder(400, 0, 600, 0, 0, 1);
    const std::vector<FeederShort> shorts = ReportedShorts();
    ASSERT_EQ(result.feeders.size(), 2u);
    // The feeder walked first claims the whole oval in both directions; the
    // other finds its own track taken.
    const CFeederDCFeeder& first = result.feeders[0];
    // Both feeders are taken from the result and not from the pointers Feeder returned, so the
    // assertions follow the walk order whichever feeder comes first.
    const CFeederDCFeeder& second = result.feeders[1];
    ASSERT_EQ(shorts.size(), 1u);
    // loop tells the two kinds of short apart: 0 is a duplicated feeder, 1 a reversing loop.
    EXPECT_EQ(shorts[0].loop, 0);
    EXPECT_EQ(shorts[0].feederId, second.objectId);
    EXPECT_EQ(shorts[0].otherFeederId, first.objectId);
    // A negative rail means the feeder found no track. Without this guard the cast below would
    // turn -1 into a huge index.
    ASSERT_GE(second.rail, 0);
    EXPECT_EQ(shorts[0].railId, result.rails[static_cast<std::size_t>(second.rail)].objectId);
    for (const CFeederRail& rail : result.rails)
        for (const FeederPath& path : rail.paths) {
            // The two owner slots stand for the two directions along a path. The second feeder
            // must not have taken over either of them.
            EXPECT_EQ(path.owner[0], first.objectId);
            EXPECT_EQ(path.owner[1], first.objectId);
        }
    for (const CFeederDCFeeder& f : result.feeders)
        EXPECT_TRUE(f.stack.empty());
}

TEST_F(FeederCheckTest, OneFeederOnAPlainOvalFindsNoShort)
{
    const std::vector<CKZRData*> oval = Oval();
    Feeder(400, 0, 200, 1, 0, 0);
    EXPECT_TRUE(ReportedShorts().empty());
    ASSERT_GE(result.feeders[0].rail, 0);
    // At (400, 200) the feeder lies halfway along rail 0, which runs from (200, 200) to (600,
    // 200).
    EXPECT_EQ(result.rails[static_cast<std::size_t>(result.feeders[0].rail)].objectId, static_cast<int>(oval[0]->id));
}

TEST_F(FeederCheckTest, AReversingLoopThroughAPointIsOneLoopShort)
{
    // A stub whose joint 0 meets the point's common joint; one rail runs
    // from the straight branch round to the diverging one.
    CKZRData* stub = Rail(400, 100, 400, 300);
    CKZRData* point = Track(kPointPart, {Vec3d{400, 0, 100}, Vec3d{300, 0, 0}, Vec3d{500, 0, 0}});
    CKZRData* loop = Rail(300, 0, 500, 0);
    // Power leaves the stub through the common joint, passes branch 1 and the loop rail, and comes
    // back through branch 2 towards the same joint. The two rails would then meet with opposite
    // polarity.
    Link(stub, 0, point, 0);
    Link(point, 1, loop, 0);
    Link(loop, 1, point, 2);
    CKZRSYSFeeder* feeder = Feeder(400, 0, 200, 0, 1, 0);
    const std::vector<FeederShort> shorts = ReportedShorts();
    ASSERT_EQ(shorts.size(), 1u);
    EXPECT_EQ(shorts[0].loop, 1);
    EXPECT_EQ(shorts[0].feederId, static_cast<int>(feeder->id));
    EXPECT_EQ(shorts[0].railId, static_cast<int>(point->id));
    // Path 1 of the point joins joint 0 to joint 2, the branch by which the loop returns.
    EXPECT_EQ(shorts[0].pathIndex, 1);
    std::u16string report;
    result.WriteReport(report);
    EXPECT_NE(report.find(u"ループ配線 FEEDER ID[" + Number(feeder->id) + u"]\r\n"), std::u16string::npos);
}

TEST_F(FeederCheckTest, PowerBlockingTrackAndGapSwitchedPointsStopTheWalk)
{
    struct Case {
        const char* what;
        bool blocking; // the middle of a straight line is power-blocking track
        int gapSwitch; // -1: no point in the plan
        bool beyond;   // a second feeder beyond the point's branch
        std::size_t shorts;
    };
    // The cases come in pairs that differ in one property, so a count of 0 can be put down to the
    // blocking rail or the gap switch and not to a broken connection. The last case leaves out the
    // second feeder to look at what the first one reaches.
    const Case cases[] = {
        {"plain line", false, -1, true, 1},
        {"blocking rail between", true, -1, true, 0},
        {"point without gap switch", false, 0, true, 1},
        {"gap-switched point", false, 1, true, 0},
        {"gap-switched point, one feeder", false, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a new document destroys the previous case's one with its objects, while the
        // parts are kept and installed again.
        document = std::make_unique<CKZRDocument>();
        parts.InstallIn(*document);
        document->NewLayout();
        document->SetLayoutSize(1000, 1000);
        if (c.gapSwitch < 0) {
            CKZRData* a = Rail(100, 100, 300, 100);
            CKZRData* middle = c.blocking ? Track(kBlockingPart, {Vec3d{300, 0, 100}, Vec3d{500, 0, 100}})
                                          : Rail(300, 100, 500, 100);
            CKZRData* b = Rail(500, 100, 700, 100);
            Link(a, 1, middle, 0);
            Link(middle, 1, b, 0);
            // The feeders stand on the two outer rails, at x 200 and x 600, with the middle rail
            // from 300 to 500 between them. If that rail blocks power, neither walk reaches the
            // other feeder's track.
            Feeder(200, 0, 100, 1, 0, 0);
            Feeder(600, 0, 100, 0, 0, 1);
            EXPECT_EQ(ReportedShorts().size(), c.shorts);
            continue;
        }
        CKZRData* stub = Rail(100, 500, 300, 500);
        CKZRData* point = Track(kPointPart, {Vec3d{300, 0, 500}, Vec3d{500, 0, 500}, Vec3d{500, 0, 700}});
        // The cast holds because kPointPart was given railKind 3. The switch has to be set before
        // the check runs.
        static_cast<CKZRRailPoint*>(point)->gapSwitch = static_cast<std::uint8_t>(c.gapSwitch);
        CKZRData* straight = Rail(500, 500, 700, 500);
        // This rail is laid from x 700 back to x 500, so its joint 1 meets the point's joint 2 and
        // power coming from the point would travel it against its own direction.
        CKZRData* branch = Rail(700, 700, 500, 700);
        Link(stub, 1, point, 0);
        Link(point, 1, straight, 0);
        Link(branch, 1, point, 2);
        CKZRSYSFeeder* own = Feeder(200, 0, 500, 1, 0, 0);
        if (c.beyond)
            Feeder(600, 0, 700, 0, 0, 1);
        EXPECT_EQ(ReportedShorts().size(), c.shorts);
        if (c.gapSwitch == 1 && !c.beyond) {
            // The branch is coloured; the track beyond it gets no power.
            const CFeederRail& p = result.rails[static_cast<std::size_t>(result.FindRail(point->id))];
            EXPECT_EQ(p.paths[1].owner[0], static_cast<int>(own->id));
            EXPECT_EQ(p.paths[1].colour[0], 1.0f);
            const CFeederRail& b = result.rails[static_cast<std::size_t>(result.FindRail(branch->id))];
            // Owner 0 means that no feeder claimed that direction. Both are tested, since a walk
            // entering from either end would leave its id in one of them.
            EXPECT_EQ(b.paths[0].owner[0], 0);
            EXPECT_EQ(b.paths[0].owner[1], 0);
        }
    }
}

TEST_F(FeederCheckTest, FeedersAttachWithinFifteenAndRiseSixPerRail)
{
    struct Case {
        const char* what;
        double feederY;
        int rails; // stacked rails under the feeder
        bool attached;
        double reportedY;
    };
    // An attached feeder is reported at its own height plus 6 for each rail beneath it: 14.5 + 6 =
    // 20.5, and 0 + 2 x 6 = 12. The limit of 15 is exclusive, and a feeder that misses keeps its
    // height of 15.
    const Case cases[] = {
        {"on the rail", 0.0, 1, true, 6.0},
        {"just under 15 above", 14.5, 1, true, 20.5},
        {"15 above", 15.0, 1, false, 15.0},
        {"two rails", 0.0, 2, true, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document = std::make_unique<CKZRDocument>();
        parts.InstallIn(*document);
        document->NewLayout();
        // The rails lie in exactly the same place at height 0, so the 12 in the last case comes
        // from counting rails and not from their height.
        for (int i = 0; i < c.rails; ++i)
            Rail(100, 100, 300, 100);
        Feeder(200, c.feederY, 100, 1, 1, 0);
        document->CheckFeederPolarity(result);
        ASSERT_EQ(result.feeders.size(), 1u);
        EXPECT_EQ(result.feeders[0].rail >= 0, c.attached);
        EXPECT_DOUBLE_EQ(result.feeders[0].y, c.reportedY);
    }
}

TEST_F(FeederCheckTest, AuxiliaryFeedersAndTurntablesAreLeftOut)
{
    Rail(100, 100, 300, 100);
    CKZRSYSFeeder* aux = Feeder(200, 0, 100, 1, 0, 0);
    // The flag is set after creation and before the check, which reads it when it collects
    // feeders. The rail is still counted, so only the feeder drops out.
    aux->auxiliary = 1;
    document->CheckFeederPolarity(result);
    EXPECT_EQ(result.rails.size(), 1u);
    EXPECT_TRUE(result.feeders.empty());
}

TEST_F(FeederCheckTest, ReportListsSizeFeedersAndShortsLineByLine)
{
    const std::vector<CKZRData*> oval = Oval();
    // Green at 0.5 covers the conversion to bytes: 0.5 x 255 = 127.5 is expected as 127, cut and
    // not rounded.
    CKZRSYSFeeder* first = Feeder(400, 0, 200, 1, 0.5f, 0);
    first->SetName(u"F1");
    CKZRSYSFeeder* second = Feeder(400, 0, 600, 0, 0, 1);
    second->SetName(u"F2");
    document->CheckFeederPolarity(result);
    std::u16string report;
    result.WriteReport(report);
    const std::u16string dots = u". . . . . . . . . . . . . . . . . . \r\n";
    const auto id = [](const CKZRData* o) { return std::u16string(u"[") + Number(o->id) + u"]"; };
    // The second feeder is listed first because newer objects come first. Both heights read 6
    // because each feeder stands on one rail at height 0. The short is on the red feeder's rail,
    // at that rail's joint 0, and names the red feeder before the blue one that had already
    // claimed the track.
    const std::u16string expected =
        u"DCフィーダー極性検査 =======================\r\n\r\n\r\n"
        u"レイアウトサイズ : 1000 x 1000\r\n"
        u"検査レール本数 : 4\r\n"
        u"検査フィーダー数 : 2\r\n"
        u"\r\n\r\n■注意事項\r\n"
        u"▶表示された結果は、レイアウト制作時の参考資料です。\r\n安全性を保証するものではありません。\r\n"
        u"必ず、電気的に安全か実際の配線をご確認ください。\r\n"
        u"▶リバース配線は、ユニバーサルスイッチにフィーダーを接続します。\r\n"
        u"▶クロッシングポイントの分岐側はチェック対象外です。\r\n"
        u"▶ポイントの通電設定はチェック対象外です。\r\n"
        u"▶補助フィーダーはチェック対象外です。\r\n"
        u"▶異なるセクション間を移動するときは極性を一致してください。\r\n"
        u"\r\n\r\n"
        u"\r\n\r\n■フィーダー\r\n" +
        id(second) + u" \r\nF2 \r\nフィーダー \r\nPOS(400.000000,6.000000,600.000000) \r\nCOLOR(R:0 G:0 B:255)\r\n" +
        dots + id(first) +
        u" \r\nF1 \r\nフィーダー \r\nPOS(400.000000,6.000000,200.000000) \r\nCOLOR(R:255 G:127 B:0)\r\n" + dots +
        u"\r\n\r\n■ショート\r\n"
        u"[1] RAIL ID" +
        id(oval[0]) +
        u" \r\nPOS(200.000000,0.000000,200.000000)\r\n"
        u"フィーダー重複 " +
        id(first) + u" " + id(second) + u"\r\n" + dots;
    EXPECT_EQ(report, expected);
}

TEST_F(FeederCheckTest, PictureShowsPathsFeedersAndShortsInTheirColours)
{
    Oval();
    Feeder(400, 0, 200, 1, 0, 0);
    Feeder(400, 0, 600, 0, 0, 1);
    Feeder(900, 0, 900, 0, 1, 0); // on no rail
    document->CheckFeederPolarity(result);
    result.DrawPicture(500);
    ASSERT_TRUE(result.picture);
    ASSERT_EQ(result.picture->Width(), 500);
    ASSERT_EQ(result.picture->Height(), 500);
    EXPECT_DOUBLE_EQ(result.scale, 0.5);
    // Pixels are stored as blue, green, red, alpha, and are put together here as 0xAARRGGBB so
    // they compare directly with the constants below.
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = result.picture->Bits() + y * result.picture->Stride() + x * 4;
        return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
               static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    };
    // The outline of a square at (x, y) to (x + 8, y + 8): its top edge.
    const auto outlined = [&](int x, int y, std::uint32_t argb) {
        // The edge may land one row above or below y, so three rows are tried at the middle of the
        // 8-pixel side.
        for (int dy = -1; dy <= 1; ++dy)
            if (pixel(x + 4, y + dy) == argb)
                return true;
        return false;
    };
    // A path of the oval, in the blue of the feeder walked first (the
    // document lists the newest object first; x 600 → 300 px).
    EXPECT_EQ(pixel(300, 200), 0xFF0000FFu);
    // The first feeder's square, filled red, outlined white.
    EXPECT_EQ(pixel(200, 98), 0xFFFF0000u);
    // The feeder at (400, 200) mm is drawn around pixel (200, 100), so its 8-pixel square starts
    // at (196, 96).
    EXPECT_TRUE(outlined(196, 96, 0xFFFFFFFFu));
    // The feeder on no rail: green, outlined black.
    EXPECT_EQ(pixel(450, 450), 0xFF00FF00u);
    EXPECT_TRUE(outlined(446, 446, 0xFF000000u));
    // The red feeder's duplication at the oval's corner (200, 200) →
    // (100, 100): an orange cross.
    EXPECT_EQ(pixel(103, 103), 0xFFFF8000u);
    // Background inside the layout and the frame.
    EXPECT_EQ(pixel(50, 400), 0x20181818u);
    // The frame's left line may fall on column 0 or column 1, and either is accepted.
    EXPECT_TRUE(pixel(0, 400) == 0xFF404040u || pixel(1, 400) == 0xFF404040u);
}

TEST_F(FeederCheckTest, AZeroSizeLayoutHasNoPicture)
{
    Oval();
    document->CheckFeederPolarity(result);
    // The size is changed in the result and not in the document, because DrawPicture works from
    // the values the check stored there. A width of 0 must leave the picture null.
    result.layoutWidth = 0;
    result.DrawPicture(400);
    EXPECT_FALSE(result.picture);
    result.layoutWidth = 1000;
    result.layoutDepth = 3000;
    // The longer side sets the scale: 300 / 3000 = 0.1, so the 1000 mm width becomes 100 pixels.
    result.DrawPicture(300);
    ASSERT_TRUE(result.picture);
    EXPECT_EQ(result.picture->Width(), 100);
    EXPECT_EQ(result.picture->Height(), 300);
}

} // namespace

// [SECTION] A reversing loop of the sample package's parts

namespace {

// The sample package's parts the loop is made of, under their ids there.
class SampleLoopTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kStraight = 1, kCurve = 2, kPoint = 4, kFeeder = 14;

    SampleLoopTest()
    {
        // Ids count from 1 and the fixture's parts from 0, so id 14 is read from index 13.
        for (std::uint32_t id : {kStraight, kCurve, kPoint, kFeeder})
            parts[id] = kzr_test::ReadFixturePart(kzr_fixture::SamplePart(id - 1));
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // The resolver hands out pointers that the fixture's map still owns, and null for an id
        // that was not loaded.
        document->GetObjectList()->SetPartResolver([this](std::uint32_t id) -> CKZRParts* {
            auto found = parts.find(id);
            return found == parts.end() ? nullptr : found->second.get();
        });
        document->NewLayout();
        document->SetLayoutSize(3000, 2000);
        return document;
    }

    CKZRData* Piece(CKZRDocument& document, std::uint32_t partId)
    {
        CUndoGroupScope group(&document.Undo(), 10);
        CKZRDataList* list = document.GetObjectList();
        return list->CreateObjectInTree(0, list->GetFirst()->id, parts[partId].get(), 0);
    }

    // A stub whose joint 0 meets the point's common joint; the straight exit
    // runs round in curves to the diverging exit. A feeder on the stub.
    std::unique_ptr<CKZRDocument> ReverseLoop()
    {
        auto document = NewDocument();
        CKZRData* point = Piece(*document, kPoint);
        kzr_test::PlaceObject(*point, Vec3d{1500, 0, 1700}, 90.0f);
        CKZRData* stub = Piece(*document, kStraight);
        kzr_test::PlaceAtJoint(*stub, 0, kzr_test::JointAt(*point, 0));
        kzr_test::JointPlace at = kzr_test::JointAt(*point, 1);
        std::vector<CKZRData*> loop;
        // Each curve is attached by its joint 1 to the running place, which then moves on to the
        // curve's joint 0, so the pieces form one chain starting at the point's joint 1.
        for (int i = 0; i < 23; ++i) {
            CKZRData* curve = Piece(*document, kCurve);
            kzr_test::PlaceAtJoint(*curve, 1, at);
            at = kzr_test::JointAt(*curve, 0);
            loop.push_back(curve);
        }
        for (CKZRData* piece : {point, stub})
            piece->ConnectJoints(false);
        for (CKZRData* piece : loop)
            piece->ConnectJoints(false);
        // The loop's last curve ends where the diverging exit starts.
        CKZRData* last = loop.back();
        // The closing connection is written by hand in both records, which must name each other.
        // It comes after the ConnectJoints calls, so it has the last word on these two joints.
        last->joints[0].linkedId = static_cast<std::int32_t>(point->id);
        last->joints[0].linkedJoint = 2;
        point->joints[2].linkedId = static_cast<std::int32_t>(last->id);
        point->joints[2].linkedJoint = 0;
        CUndoGroupScope group(&document->Undo(), 10);
        CKZRData* feeder = document->GetObjectList()->CreateObjectInTree(0, document->GetObjectList()->GetFirst()->id,
                                                                         parts[kFeeder].get(), 0);
        // The mean of the stub's two joints puts the feeder on the middle of the stub.
        const Vec3d centre = (stub->joints[0].position + stub->joints[1].position) * 0.5;
        feeder->SetPositionRaw(centre);
        return document;
    }

    // Owns the parts that the documents refer to by pointer. Documents are locals of the test
    // body, so they are gone before this map is.
    std::map<std::uint32_t, std::unique_ptr<CKZRParts>> parts;
};

TEST_F(SampleLoopTest, AReverseLoopIsFoundAgainAfterTheLayoutIsSavedAndOpened)
{
    auto document = ReverseLoop();
    FeederCheckResult before;
    document->CheckFeederPolarity(before);
    ASSERT_EQ(before.feeders.size(), 1u);
    ASSERT_GE(before.feeders[0].rail, 0);
    std::u16string report;
    before.WriteReport(report);
    EXPECT_NE(report.find(u"ループ配線 FEEDER ID["), std::u16string::npos);

    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("reverse_loop.kzrqj").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    // The new document gets the same resolver before the file is opened, so the part ids stored in
    // the file can be matched to loaded parts.
    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    FeederCheckResult after;
    opened->CheckFeederPolarity(after);
    std::u16string reopened;
    after.WriteReport(reopened);
    // Comparing whole reports covers ids, names, positions, colours and listing order as well as
    // the short itself.
    EXPECT_EQ(reopened, report);
}

} // namespace
