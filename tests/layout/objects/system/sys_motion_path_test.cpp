// Motion paths: the new path and its Bezier curve (a point checked against a
// hand-computed one), node edits with undo, turning with the object, picking,
// the motion settings' ranges, the layout records of both formats, references
// cleared when their object goes, and the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_motion_path.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;

// Two documents take part: doc holds the objects under edit, and readDoc stands for the document a
// saved file is opened in. An object read back can therefore be given the same id as the one it
// was saved from.
class MotionPathTest : public ::testing::Test {
protected:
    // readDoc gets the path part as its one part, which is why a test can later fetch it with
    // parts.begin(). Both documents need their layer 1 before an object is created.
    MotionPathTest()
    {
        pathPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(400, 0xF201)));
        bellPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(401, 0xF136)));
        readDoc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(400, 0xF201)));
        doc.AddLayer(1);
        readDoc.AddLayer(1);
    }
    // Creation runs in an undo group of its own, so later undo steps do not mix with it. The
    // result is null when the factory made an object of another class than T, so a test that
    // depends on the class asserts on it first.
    template <typename T = CKZRSYSMotionPath>
    T* Make(TestTreeDocument& d, CKZRParts* part, std::uint32_t id = 0)
    {
        d.BeginUndoGroup(10);
        CKZRData* object = d.list.CreateObjectInTree(0, 1, part, id);
        d.EndUndoGroup();
        return dynamic_cast<T*>(object);
    }
    CKZRSYSMotionPath* MakePath() { return Make(doc, pathPart); }
    // Points the path's target, next path and next ATS at those ids.
    static void Refer(CKZRSYSMotionPath& path, std::uint32_t target, std::uint32_t nextPath, std::uint32_t nextAts)
    {
        // SetMotion takes the whole settings block. Starting from the current one changes the
        // three references and leaves the times, speed and switches as they were.
        KZRDataUndoInfo_MPATH_ANIME m = path.GetMotion();
        m.targetID = static_cast<std::int32_t>(target);
        m.nextPath = static_cast<std::int32_t>(nextPath);
        m.nextATS = static_cast<std::int32_t>(nextAts);
        path.SetMotion(m);
    }
    // Reads pos, the position after the object's turn, not localPos. The exact comparisons made
    // with it work because the expected values are whole numbers on an unturned path.
    static std::vector<double> Xs(const CKZRSYSMotionPath& p)
    {
        std::vector<double> xs;
        for (const CMopathNode& n : p.nodes)
            xs.push_back(n.pos.x);
        return xs;
    }
    // The checks are EXPECT, so a failed write still returns whatever bytes reached the file.
    // Closing comes before reading back, so that the bytes compared are the complete file.
    std::string Save(CKZRData& object, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        CDiskFile file;
        EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(object.SaveKZR(file), S_OK);
        EXPECT_EQ(file.Close(), S_OK);
        return kzr_test::ReadFileBytes(path);
    }
    // Feeds the object each record in file order and returns the tags it refused, so an empty
    // result means that every record was taken.
    std::vector<std::uint32_t> Load(CKZRData& object, const std::string& bytes, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        kzr_test::WriteFileBytes(path, bytes);
        CDiskFile file;
        EXPECT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        std::vector<std::uint32_t> refused;
        CChunkRecord record;
        // Read gives 0 when there is no further record, which ends the loop. A refused record does
        // not end it; the next one is still offered.
        while (std::uint32_t tag = record.Read(file))
            if (!object.LoadKZR(record))
                refused.push_back(tag);
        // Runs once, after the last record, when all nodes and settings are in place.
        object.AfterLoad();
        return refused;
    }

    TestTreeDocument doc;
    TestTreeDocument readDoc;
    // Borrowed pointers: the document's parts map holds the parts by smart pointer, so they are
    // not deleted here.
    CKZRParts* pathPart = nullptr;
    CKZRParts* bellPart = nullptr;
};

// A tolerance of 0.0 asks for equal values, which the record test uses because doubles must
// survive saving unchanged.
void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(MotionPathTest, NewPathAndItsBezierCurve)
{
    CKZRSYSMotionPath* path = Make(doc, pathPart, 9);
    ASSERT_NE(path, nullptr) << "the factory makes the path class for the path part";
    EXPECT_EQ(path->name, u"PATH_9");
    EXPECT_EQ(path->typeCode, kTypeSysMotionPath);
    EXPECT_EQ(path->scriptable, 1);
    EXPECT_TRUE(path->startViewSwitch);
    EXPECT_TRUE(path->autoStart);
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 150.0, 300.0}));
    // Handles lie 0.333 of the gap to the neighbour away from their node: 150 * 0.333 = 49.95.
    // That gives 0 + 49.95, 150 - 49.95 = 100.05, 150 + 49.95 = 199.95 and 300 - 49.95 = 250.05.
    EXPECT_NEAR(path->nodes[0].handleOut.x, 49.95, 1e-9);
    EXPECT_NEAR(path->nodes[1].handleIn.x, 100.05, 1e-9);
    EXPECT_NEAR(path->nodes[1].handleOut.x, 199.95, 1e-9);
    EXPECT_NEAR(path->nodes[2].handleIn.x, 250.05, 1e-9);
    // Three nodes make two segments of 24 points each, so 2 * 24 = 48. The shared node is stored
    // twice, once for each segment.
    EXPECT_EQ(path->curve.size(), 48u);
    EXPECT_NEAR(path->GetLength(), 300.0f, 1e-3f);

    // A bent segment: A (0,0,0), out (30,0,90), in (120,10,90), B (150,20,0).
    // At t = 1/3 the weights are 8/27, 12/27, 6/27, 1/27.
    CMopathNode& a = path->nodes[0];
    CMopathNode& b = path->nodes[1];
    a.handleOut = {30.0, 0.0, 90.0};
    b.pos = {150.0, 20.0, 0.0};
    b.handleIn = {120.0, 10.0, 90.0};
    // The node fields were written directly, which leaves the sampled curve at its old shape until
    // it is rebuilt.
    path->RebuildCurve();
    // x = (12 * 30 + 6 * 120 + 1 * 150) / 27 = 1230 / 27, y = (6 * 10 + 1 * 20) / 27 = 80 / 27 and
    // z = (12 * 90 + 6 * 90) / 27 = 60.
    ExpectNear(path->EvaluateSegment(0, 1.0 / 3.0), Vec3d{1230.0 / 27.0, 80.0 / 27.0, 60.0}, 1e-9, "t = 1/3");
    // Sampled at k / 23: the ends of each segment are its nodes, and the
    // last point of one segment is the first of the next.
    const Vec3f end = path->curve[23];
    EXPECT_FLOAT_EQ(end.x, 150.0f);
    EXPECT_FLOAT_EQ(end.y, 20.0f);
    EXPECT_FLOAT_EQ(path->curve[24].x, end.x);
    const Vec3d mid = path->EvaluateSegment(0, 11.0 / 23.0);
    // The curve stores floats while EvaluateSegment works in doubles, hence the wider tolerance.
    // Index 11 of the first segment is t = 11 / 23.
    EXPECT_NEAR(path->curve[11].z, mid.z, 1e-3);
}

TEST_F(MotionPathTest, NodeEditsAreUndoable)
{
    CKZRSYSMotionPath* path = MakePath();
    // Taken after the path was created, so undoing back to this count never removes the path
    // itself.
    const std::size_t groups = doc.groups.size();

    // "Add node": 100 mm past the last node; the old last node gets an
    // outgoing handle.
    EXPECT_EQ(path->AddNodeAtEnd(), 3);
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 150.0, 300.0, 400.0}));
    EXPECT_NEAR(path->nodes[2].handleOut.x, 300.0 + 100.0 * 0.333, 1e-9);
    // The fourth node adds a third segment: 3 * 24 = 72 points.
    EXPECT_EQ(path->curve.size(), 72u);
    doc.Undo();
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 150.0, 300.0}));

    // Mirroring about the centroid and about the origin.
    path->MirrorNodesX(false);
    // The centroid is at x = 150, so each x becomes 300 - x. The nodes keep their index order, and
    // handles are mirrored too: 49.95 becomes 250.05.
    EXPECT_EQ(Xs(*path), (std::vector<double>{300.0, 150.0, 0.0}));
    EXPECT_NEAR(path->nodes[0].handleOut.x, 250.05, 1e-9);
    doc.Undo();
    path->MirrorNodesX(true);
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, -150.0, -300.0}));
    doc.Undo();

    // Only interior nodes are deleted.
    EXPECT_FALSE(path->DeleteNode(0));
    EXPECT_FALSE(path->DeleteNode(2));
    EXPECT_TRUE(path->DeleteNode(1));
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 300.0}));
    doc.Undo();
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 150.0, 300.0}));

    // A node put on the curve near a plan point, after the segment's first.
    path->position = {1000.0, 0.0, 500.0};
    // The point is in plan coordinates. Less the object's position it is (75, 0, 1), 1 mm off the
    // straight curve, and the new node lands on the curve at z = 0 rather than at the point given.
    // The result is the new node's index.
    EXPECT_EQ(path->InsertNodeAtPoint(Vec3d{1075.0, 0.0, 501.0}), 1);
    EXPECT_NEAR(path->nodes[1].pos.x, 75.0, 1e-3);
    EXPECT_NEAR(path->nodes[1].pos.z, 0.0, 1e-3);
    EXPECT_EQ(path->InsertNodeAtPoint(Vec3d{1075.0, 0.0, 520.0}), -1) << "20 mm off the curve";
    doc.Undo();

    // Moving a node carries its handles; the position edit is one step.
    path->SetNodePosition(1, Vec3d{150.0, 40.0, 30.0});
    EXPECT_NEAR(path->nodes[1].handleIn.y, 40.0, 1e-9);
    EXPECT_NEAR(path->nodes[1].handleOut.z, 30.0, 1e-9);
    EXPECT_NEAR(path->nodes[1].localPos.z, 30.0, 1e-9);
    doc.Undo();

    // 32 nodes at most.
    while (path->GetNodeCount() < CKZRSYSMotionPath::kMaxNodes)
        ASSERT_GE(path->AppendNode(Vec3d{1000.0 + path->GetNodeCount(), 0.0, 0.0}), 0);
    EXPECT_EQ(path->AppendNode(Vec3d{}), -1);
    EXPECT_EQ(path->AddNodeAtEnd(), -1);
    EXPECT_EQ(path->GetNodeCount(), CKZRSYSMotionPath::kMaxNodes);
    doc.Undo(); // the full path's step leaves the same nodes
    EXPECT_EQ(path->GetNodeCount(), CKZRSYSMotionPath::kMaxNodes);
    // AppendNode leaves no undo step of its own, unlike AddNodeAtEnd. The nodes that filled the
    // path therefore outlast this loop, and the count is still the maximum at the end of the test.
    while (doc.groups.size() > groups)
        doc.Undo();

    // A snapshot whose size does not match its count is not taken.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_MPATH_NODE::kUndoType;
    wrong.payload.assign(sizeof(KZRDataUndoInfo_MPATH_NODE) + 100, 0);
    const std::int32_t two = 2;
    // The node count sits in the first four bytes of the payload. Here it claims two nodes while
    // 100 bytes follow the header, so ApplyUndo has to return false and leave the present nodes
    // alone.
    std::memcpy(wrong.payload.data(), &two, 4);
    EXPECT_FALSE(path->ApplyUndo(wrong));
    EXPECT_EQ(path->GetNodeCount(), CKZRSYSMotionPath::kMaxNodes);
}

TEST_F(MotionPathTest, TurningTheObjectTurnsTheNodes)
{
    CKZRSYSMotionPath* path = MakePath();
    path->EditRotation(90.0f);
    ASSERT_EQ(path->rotation, 90.0f);
    // localPos is the unturned position and stays put; pos, the handles and the curve are what
    // turn. At 90 degrees the +x axis goes to +z, so (150, 0, 0) becomes (0, 0, 150).
    EXPECT_NEAR(path->nodes[1].localPos.x, 150.0, 1e-9);
    ExpectNear(path->nodes[1].pos, Vec3d{0.0, 0.0, 150.0}, 1e-3, "pos");
    ExpectNear(path->nodes[1].handleOut, Vec3d{0.0, 0.0, 199.95}, 1e-3, "handle");
    EXPECT_NEAR(path->curve.back().z, 300.0f, 1e-3f);
    // Follows the object's rotation and tells which angle the turned node positions belong to.
    EXPECT_EQ(path->nodeFrameAngle, 90.0f);
    doc.Undo();
    EXPECT_EQ(path->rotation, 0.0f);
    ExpectNear(path->nodes[1].pos, Vec3d{150.0, 0.0, 0.0}, 1e-9, "pos after undo");
    EXPECT_NEAR(path->curve.back().x, 300.0f, 1e-3f);
}

TEST_F(MotionPathTest, Picking)
{
    CKZRSYSMotionPath* path = MakePath();
    path->position = {100.0, 0.0, 100.0};
    struct Hit {
        Vec3d point;
        bool onCurve;
    };
    // The curve runs from x = 100 to x = 400 at z = 100. The points are 3 mm beside it, 5 mm
    // beside it, 100 mm past its end and 10 mm before its start; only the first is near enough.
    for (const Hit& h : {Hit{{250.0, 0.0, 103.0}, true}, Hit{{250.0, 0.0, 105.0}, false},
                         Hit{{500.0, 0.0, 100.0}, false}, Hit{{90.0, 0.0, 100.0}, false}}) {
        EXPECT_EQ(path->HitTestPoint(h.point), h.onCurve) << h.point.x << "," << h.point.z;
    }
    EXPECT_TRUE(path->HitTestArea(Vec3d{240.0, 0.0, 90.0}, Vec3d{260.0, 0.0, 110.0}));
    // The curve crosses this area and the outgoing handle of node 1 lies in it at x = 299.95, but
    // no node does, so it does not count as a hit.
    EXPECT_FALSE(path->HitTestArea(Vec3d{260.0, 0.0, 90.0}, Vec3d{300.0, 0.0, 110.0}));

    // The flags are additive, then toggle. Node 1 stands at x = 100 + 150 = 250, z = 100, so the
    // point is 2 mm off on each axis.
    EXPECT_EQ(path->SelectNodeAt(Vec3d{252.0, 0.0, 102.0}, false, false), 1);
    EXPECT_TRUE(path->nodes[1].selected);
    EXPECT_EQ(path->SelectNodeAt(Vec3d{100.0, 0.0, 100.0}, true, false), 0);
    EXPECT_TRUE(path->nodes[1].selected) << "additive keeps the others";
    // Node 0 was selected by the additive call just before, so toggling switches it off. The
    // node's index is returned even when the call deselects it.
    EXPECT_EQ(path->SelectNodeAt(Vec3d{100.0, 0.0, 100.0}, false, true), 0);
    EXPECT_FALSE(path->nodes[0].selected) << "toggling flips it";
    EXPECT_EQ(path->SelectNodeAt(Vec3d{254.0, 0.0, 100.0}, false, false), -1) << "4 mm is outside";
    int which = -1;
    // Handles are found on selected nodes alone. Node 1 is still selected, as neither the toggle
    // on node 0 nor the miss after it cleared it. Its outgoing handle is at 100 + 199.95 = 299.95,
    // and which is 1 for outgoing and 0 for incoming.
    EXPECT_EQ(path->FindHandleAt(Vec3d{300.05, 0.0, 100.0}, which), 1);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(path->FindHandleAt(Vec3d{200.05, 0.0, 100.0}, which), 1);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(path->FindHandleAt(Vec3d{150.0, 0.0, 100.0}, which), -1) << "node 0 is not selected";
}

// Keeps the label texts drawn.
class TextLog : public CPlanTextRenderer {
public:
    void SetColour(const float*) override {}
    // Fills all four components with 1, so code that asks for the current colour reads defined
    // values.
    void GetColour(float rgba[4]) const override { std::fill(rgba, rgba + 4, 1.0f); }
    void DrawText(float x, float y, float, const std::u16string& text) override { texts.push_back({x, y, text}); }
    struct Entry {
        float x, y;
        std::u16string text;
    };
    std::vector<Entry> texts;
};

TEST_F(MotionPathTest, PlanLabelsGiveEachNodeItsIndexAndHeight)
{
    CKZRSYSMotionPath* path = MakePath();
    path->position = {1000.0, 50.0, 2000.0};
    path->nodes[2].pos.y = 12.5;
    TextLog log;
    PlanDrawContext view;
    view.font = &log;
    view.zoom = 2.0f;
    view.viewX = 900.0;
    view.viewZ = 1900.0;
    // The view holds a plain pointer to log, so log has to live until drawing is done.
    path->DrawPlanLabel(view);
    // Labels other than those of the nodes may come first, so the test counts back from the end:
    // the last three entries belong to nodes 0, 1 and 2.
    ASSERT_GE(log.texts.size(), 3u);
    const TextLog::Entry& last = log.texts.back();
    // The height shown is the object's plus the node's: 50 + 12.5 = 62.50. Node 0 has no height of
    // its own and shows 50.00.
    EXPECT_EQ(last.text, u"#2\n62.50");
    EXPECT_FLOAT_EQ(last.x, (1000.0f + 300.0f - 900.0f) * 2.0f);
    // The 12 is added after zooming, so the label keeps the same distance on screen at each zoom:
    // 100 * 2 + 12 = 212. In x the result is 400 * 2 = 800.
    EXPECT_FLOAT_EQ(last.y, (2000.0f - 1900.0f) * 2.0f + 12.0f);
    EXPECT_EQ(log.texts[log.texts.size() - 3].text, u"#0\n50.00");
}

TEST_F(MotionPathTest, MotionSettingsKeepTheirRanges)
{
    CKZRSYSMotionPath* path = MakePath();
    KZRDataUndoInfo_MPATH_ANIME m = path->GetMotion();
    m.startTime = 20000000;
    m.motionTime = -1;
    m.waitTime = 5000;
    m.speed = -3.0f;
    m.offsetAngle = 200.0f;
    m.nextMode = 7;
    path->SetMotion(m);
    EXPECT_EQ(path->startTime, 10800000);
    // A negative motion time goes to the upper limit, not to 0, whereas a negative speed becomes
    // 0. The limit of 10800000 ms is three hours.
    EXPECT_EQ(path->motionTime, 10800000);
    EXPECT_EQ(path->waitTime, 5000);
    EXPECT_EQ(path->speed, 0.0f);
    EXPECT_EQ(path->offsetAngle, 180.0f);
    EXPECT_EQ(path->nextMode, 1);
    // All the settings changed in one SetMotion call, so one undo brings them all back.
    doc.Undo();
    EXPECT_EQ(path->startTime, 0);
    EXPECT_EQ(path->offsetAngle, 0.0f);
}

TEST_F(MotionPathTest, RecordsReadBackInOrder)
{
    CKZRSYSMotionPath* path = MakePath();
    path->AppendNode(Vec3d{400.0, 25.0, 60.0});
    path->AutoAdjustHandles(3, true, true);
    path->nodes[1].selected = true;
    path->nodes[2].kind = 5;
    path->RebuildCurve();
    // The values differ from those of a new path, for example startViewSwitch and autoStart are
    // now false. A setting lost in saving or loading would show up as its default.
    path->targetID = 77;
    path->startTime = 1000;
    path->motionTime = 2000;
    path->nextMode = 1;
    path->waitTime = 300;
    path->fixAngle = true;
    path->startViewSwitch = false;
    path->endViewSwitch = true;
    path->speedMode = 1;
    path->speed = 45.5f;
    path->offsetAngle = -30.0f;
    path->autoStart = false;
    path->nextATS = 12;
    path->nextPath = 13;
    const std::string bytes = Save(*path, "mpath.kzr");

    // Sizes of the motion and node records; the end record comes last.
    std::uint32_t lastTag = 0;
    // Walks the records by their headers of 12 bytes: tag, payload length and four more bytes that
    // are not looked at here. The condition keeps both reads inside the string.
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (tag == CKZRSYSMotionPath::kTagMotion) {
            EXPECT_EQ(length, 52u);
        }
        if (tag == CKZRSYSMotionPath::kTagNode) {
            EXPECT_EQ(length, 104u);
        }
        lastTag = tag;
        at += 12 + length;
    }
    EXPECT_EQ(lastTag, CKZRSYSMotionPath::kTagEnd);

    // Made with the saved object's id in the other document, where that id does not clash with the
    // original.
    CKZRSYSMotionPath* loaded = Make(readDoc, readDoc.parts.begin()->second.get(), path->id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Load(*loaded, bytes, "mpath.kzr").empty());
    ASSERT_EQ(loaded->GetNodeCount(), 4) << "the three creation nodes are replaced";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CMopathNode& a = path->nodes[static_cast<std::size_t>(i)];
        const CMopathNode& b = loaded->nodes[static_cast<std::size_t>(i)];
        ExpectNear(b.pos, a.pos, 0.0, "pos");
        ExpectNear(b.localPos, a.localPos, 0.0, "localPos");
        ExpectNear(b.handleIn, a.handleIn, 0.0, "handleIn");
        ExpectNear(b.handleOut, a.handleOut, 0.0, "handleOut");
        EXPECT_EQ(b.selected, a.selected);
        EXPECT_EQ(b.kind, a.kind);
    }
    const KZRDataUndoInfo_MPATH_ANIME x = path->GetMotion(), y = loaded->GetMotion();
    // Compares the whole block byte by byte, so a setting added to it later is covered as well.
    // GetMotion must then fill any padding the same way each time, or equal settings would compare
    // as different.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
    EXPECT_EQ(loaded->curve.size(), 72u);
    EXPECT_FLOAT_EQ(loaded->GetLength(), path->GetLength());

    // A short node record stops the object's records.
    CKZRSYSMotionPath* damaged = Make(readDoc, readDoc.parts.begin()->second.get());
    // The payload has 50 bytes where a node record needs 104. The record must be dropped before it
    // replaces anything, so the three nodes from creation remain.
    Load(*damaged, kzr_test::ChunkBytes(CKZRSYSMotionPath::kTagNode, std::string(50, '\0')), "mpath_short.kzr");
    EXPECT_TRUE(damaged->IsChunkLoadStopped());
    EXPECT_EQ(damaged->GetNodeCount(), 3);
}

// Builds a record of the older format, whose header is 8 bytes, tag and payload size, against 12
// in the newer one.
std::string Old(std::uint32_t tag, const std::string& payload)
{
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST_F(MotionPathTest, OlderRecords)
{
    // The name field is 128 bytes of 16-bit characters, low byte first. Setting bytes 0 and 2
    // gives "P1", and the zeros after it end the text.
    std::string name(128, '\0');
    name[0] = 'P';
    name[2] = '1';
    auto node = [](float x, float y, float z, std::uint32_t selected) {
        return LeFloat(x) + LeFloat(y) + LeFloat(z) + Le32(3) + Le32(selected);
    };
    // The flag word 5 has bits 0 and 2 set, which matches two of the three switches being on
    // below: fixAngle and endViewSwitch, but not startViewSwitch. The 0x20FAA record has no effect
    // on the path and must be passed over by its length, so that the closing 0x20F02 is reached.
    const std::string stream = Old(0x20F03, name) + Old(0x20F04, Le32(10) + Le32(20) + Le32(1) + Le32(30) + Le32(5)) +
                               Old(0x20F05, Le32(44) + Le32(0) + Le32(0)) + Old(0x20F06, node(0, 0, 0, 0)) +
                               Old(0x20F06, node(100, 5, 0, 1)) + Old(0x20F06, node(200, 0, 50, 0)) +
                               Old(0x20F07, Le32(static_cast<std::uint32_t>(-45))) +
                               Old(0x20F08, Le32(1) + LeFloat(60.0f)) + Old(0x20F09, Le32(0)) + Old(0x20FAA, "xyz") +
                               Old(0x20F02, "");
    const auto file = kzr_test::TestFile("mpath_old.bin");
    kzr_test::WriteFileBytes(file, stream);
    CKZRSYSMotionPath* path = MakePath();
    CDiskFile f;
    ASSERT_EQ(f.Open(kzr_test::ToU16(file), CDiskFile::kModeBinary), S_OK);
    EXPECT_TRUE(path->LoadOldFormatMotionPath(f));
    EXPECT_EQ(path->name, u"P1");
    EXPECT_EQ(path->startTime, 10);
    EXPECT_EQ(path->motionTime, 20);
    EXPECT_EQ(path->nextMode, 1);
    EXPECT_EQ(path->waitTime, 30);
    EXPECT_TRUE(path->fixAngle);
    EXPECT_FALSE(path->startViewSwitch);
    EXPECT_TRUE(path->endViewSwitch);
    EXPECT_EQ(path->targetID, 44);
    // The older format stores this angle as a whole number, so the bits of -45 must be read as a
    // signed integer and then converted, not taken as a float.
    EXPECT_EQ(path->offsetAngle, -45.0f);
    EXPECT_EQ(path->speedMode, 1);
    EXPECT_EQ(path->speed, 60.0f);
    EXPECT_FALSE(path->autoStart);
    // The path already had three nodes at 0, 150 and 300 from its creation; the nodes read replace
    // them instead of being added.
    ASSERT_EQ(Xs(*path), (std::vector<double>{0.0, 100.0, 200.0}));
    EXPECT_TRUE(path->nodes[1].selected);
    EXPECT_EQ(path->nodes[1].pos.y, 5.0);
    // Handles set automatically at the end of the section.
    EXPECT_NE(path->nodes[1].handleOut.x, path->nodes[1].pos.x);
    EXPECT_EQ(path->curve.size(), 48u);
}

TEST_F(MotionPathTest, ReferencesToARemovedObjectAreClearedAndComeBackOnUndo)
{
    CKZRSYSMotionPath* path = MakePath();
    CKZRSYSMotionPath* next = MakePath();
    auto* bell = Make<CKZRSYSBell>(doc, bellPart);
    ASSERT_NE(bell, nullptr);
    // The ids are copied before the deletes, because from then on the objects are looked up by id
    // and their pointers are no longer used.
    const std::uint32_t bellId = bell->id, nextId = next->id;
    Refer(*path, bellId, nextId, 999); // no object 999: kept

    doc.BeginUndoGroup(20);
    doc.list.DeleteObject(bell);
    doc.EndUndoGroup();
    EXPECT_EQ(path->targetID, 0);
    EXPECT_EQ(path->nextPath, static_cast<std::int32_t>(nextId));
    doc.BeginUndoGroup(20);
    doc.list.DeleteObject(next);
    doc.EndUndoGroup();
    EXPECT_EQ(path->nextPath, 0);
    // References are cleared when the object they name is removed, not by checking whether an id
    // exists. An id that never had an object therefore stays.
    EXPECT_EQ(path->nextATS, 999);

    // Two undo groups were made, so two steps are needed, last one first: next comes back, then
    // the bell.
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(path->targetID, static_cast<std::int32_t>(bellId));
    EXPECT_EQ(path->nextPath, static_cast<std::int32_t>(nextId));
    EXPECT_NE(doc.list.FindById(bellId), nullptr);
}

TEST_F(MotionPathTest, OneDeleteOfSeveralReferencedObjectsClearsThemAllAndOneUndoBringsThemBack)
{
    CKZRSYSMotionPath* path = MakePath();
    CKZRSYSMotionPath* next = MakePath();
    auto* bell = Make<CKZRSYSBell>(doc, bellPart);
    ASSERT_NE(bell, nullptr);
    const std::uint32_t bellId = bell->id, nextId = next->id;
    // The bell is named twice, as target and as next ATS, so clearing must look at each reference
    // and not stop at the first match.
    Refer(*path, bellId, nextId, bellId);

    doc.BeginUndoGroup(15);
    doc.list.DeleteObjects({bell, next});
    doc.EndUndoGroup();
    EXPECT_EQ(path->targetID, 0);
    EXPECT_EQ(path->nextPath, 0);
    EXPECT_EQ(path->nextATS, 0);

    // The deletes and the cleared references share one undo group, so a single step restores both.
    doc.Undo();
    EXPECT_EQ(path->targetID, static_cast<std::int32_t>(bellId));
    EXPECT_EQ(path->nextPath, static_cast<std::int32_t>(nextId));
    EXPECT_EQ(path->nextATS, static_cast<std::int32_t>(bellId));
    EXPECT_NE(doc.list.FindById(bellId), nullptr);
    EXPECT_NE(doc.list.FindById(nextId), nullptr);
}

TEST_F(MotionPathTest, DeletesInOneBatchReachTheObjectsLeftAtItsEnd)
{
    // Undo deletes the objects of a paste one by one inside such a batch.
    CKZRSYSMotionPath* path = MakePath();
    auto* bell = Make<CKZRSYSBell>(doc, bellPart);
    auto* other = Make<CKZRSYSBell>(doc, bellPart);
    ASSERT_TRUE(bell && other);
    const std::uint32_t bellId = bell->id, otherId = other->id;
    Refer(*path, bellId, 0, otherId);

    // Until EndDeleteBatch, deletes take objects out of the list but hold back the notice to those
    // that refer to them.
    doc.list.BeginDeleteBatch();
    doc.list.DeleteObject(bell);
    doc.list.DeleteObject(other);
    EXPECT_EQ(doc.list.FindById(bellId), nullptr) << "out of the list at once";
    EXPECT_EQ(path->targetID, static_cast<std::int32_t>(bellId)) << "told only at the end";
    // An id given again within the batch names the new object, whose link
    // stays; the id that stays gone is let go.
    CKZRData* again = doc.list.CreateObject(bellPart, otherId);
    ASSERT_NE(again, nullptr);
    // Here each deleted id is checked against the list: the bell's id has no object, so targetID
    // becomes 0, while otherId names the new object and nextATS keeps it.
    doc.list.EndDeleteBatch();
    EXPECT_EQ(path->targetID, 0);
    EXPECT_EQ(path->nextATS, static_cast<std::int32_t>(otherId));
    EXPECT_EQ(doc.list.FindById(otherId), again);
}

TEST_F(MotionPathTest, PanelEditsNodesAndMotion)
{
    CKZRSYSMotionPath* path = MakePath();
    ImGuiHarness ui(900, 1200);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(880, 1180));
        ImGui::Begin("construction");
        path->DrawPropertyPanel();
        ImGui::End();
    };
    // ASSERT inside a lambda leaves the lambda, not the test, so the checks after a failed click
    // still run. The extra frame draws the panel with the result of the click, which FindText then
    // sees.
    auto press = [&](const char* text) {
        ASSERT_TRUE(ui.ClickText(text, panel)) << text << "\n" << ui.DrawnText();
        ui.Frames(1, panel);
    };
    ui.Frames(2, panel);
    press("ノード");
    press("モーション");
    press("情報");
    EXPECT_TRUE(ui.FindText("ノード数3").has_value()) << ui.DrawnText();
    // Counted after the clicks on the section titles, so the later comparison covers the edits
    // alone.
    const std::size_t groups = doc.groups.size();

    press("ノードを追加する");
    EXPECT_EQ(path->GetNodeCount(), 4);
    EXPECT_TRUE(ui.FindText("ノード数4").has_value());
    press("ノードX反転(重心)");
    // The centroid is (0 + 150 + 300 + 400) / 4 = 212.5, so each x becomes 425 - x: 425, 275, 125
    // and 25.
    EXPECT_EQ(Xs(*path), (std::vector<double>{425.0, 275.0, 125.0, 25.0})) << "about x = 212.5";

    // The start time and the offset angle are kept in range; one group each.
    ui.TypeInto(ui.LineStart("開始時間[ms]", 60.0f), "20000000", panel);
    EXPECT_EQ(path->startTime, 10800000);
    ui.TypeInto(ui.LineStart("オフセット角度(deg)", 60.0f), "-400", panel);
    EXPECT_EQ(path->offsetAngle, -180.0f);
    ui.TypeInto(ui.LineStart("モーション速度(km/h)", 60.0f), "72", panel);
    EXPECT_EQ(path->speed, 72.0f);
    // Typing a speed also switches speedMode from 0 to 1 within the same undo group.
    EXPECT_EQ(path->speedMode, 1);
    press("角度を固定");
    EXPECT_TRUE(path->fixAngle);
    // Six edits, one group each: add node, mirror, start time, offset angle, speed with its mode,
    // and fixed angle.
    EXPECT_EQ(doc.groups.size(), groups + 6);

    while (doc.groups.size() > groups)
        doc.Undo();
    EXPECT_EQ(Xs(*path), (std::vector<double>{0.0, 150.0, 300.0}));
    EXPECT_EQ(path->startTime, 0);
    EXPECT_EQ(path->speedMode, 0);
    EXPECT_FALSE(path->fixAngle);
}

} // namespace
