/*
 * Checks how a CKZRData object is turned into tagged records and back, in the current block format
 * and in the older stream format. The tests save an object or put its bytes together by hand, load
 * them, and compare the fields, the log text or the tags that no reader claimed. Whole blocks go
 * through CObjectBlockReader, which creates objects in a document's list and passes the records
 * that follow to the current one. The fixture opens the shared boot log on a file, so what a
 * loader reports can be searched while the test runs.
 */
#include "layout/objects/base/file/object_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/object_test_document.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeDouble;
using kzr_test::LeFloat;
using object_class_test::LoadBytes;
using object_class_test::SaveBytes;

// Turns hex pairs split by any run of blanks into raw bytes, so expected blocks can be laid out in
// columns. Each pair must be valid hex, since std::stoi throws when it finds no digit.
std::string Hex(const std::string& text)
{
    std::string bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

std::string Vector(double x, double y, double z)
{
    return LeDouble(x) + LeDouble(y) + LeDouble(z);
}

// Walks the records by their 12-byte head of tag, length and byte sum, stepping 12 + length each
// time; a record with a 76-byte payload moves the position by 88. The payload and the sum are not
// checked, and fewer than 12 bytes left over end the walk.
std::vector<std::uint32_t> Tags(const std::string& bytes)
{
    std::vector<std::uint32_t> tags;
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        tags.push_back(tag);
        at += 12 + length;
    }
    return tags;
}

// Each number is the room for points in one path, so {3, 2} makes two paths. The point count of a
// path is a separate field and may be lower than its room.
void GivePaths(CKZRData& object, const std::vector<std::size_t>& pointArrays)
{
    object.SizePaths(pointArrays);
}

// Two documents keep writing and reading apart: doc supplies the two-joint part that objects are
// built from, while readDoc receives objects, tree nodes and script ids from bytes made by hand.
// Both know a part with id 100.
class ObjectChunksTest : public ::testing::Test {
protected:
    ObjectChunksTest()
    {
        auto twoJoints = MakeSquarePart(100, 50.0f);
        twoJoints->jointCount = 2;
        twoJoints->joints.Edit(0) = PartJoint{-50, 0, 0, 180.0f, 0};
        twoJoints->joints.Edit(1) = PartJoint{50, 0, 0, 0.0f, 1};
        part = doc.AddPart(std::move(twoJoints));
        readDoc.AddPart(MakeSquarePart(100, 50.0f));
        logPath = kzr_test::TestFile("object_chunks.log");
        // The log is shared by the whole process, so it is pointed at a file of its own here and
        // let go again in the destructor.
        BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false);
    }
    ~ObjectChunksTest() override { BootLog().Open(nullptr, false, 0, false); }

    std::string Log() const { return kzr_test::ReadFileBytes(logPath); }

    // Holds the document by reference, so the document must outlive the reader using it. An id
    // without a part gives null; a block naming such a part then creates no object, unless its
    // part id is 0, which makes a group object.
    CKZRDataList::PartResolver Resolver(TestTreeDocument& d)
    {
        return [&d](std::uint32_t id) -> CKZRParts* {
            auto it = d.parts.find(id);
            return it == d.parts.end() ? nullptr : it->second.get();
        };
    }

    TestTreeDocument doc;
    TestTreeDocument readDoc;
    CKZRParts* part = nullptr;
    std::filesystem::path logPath;
};

// [SECTION] Every base record written and read back

struct ObjectCase {
    const char* what;
    // Says whether the source and the loaded object are both built from the part. The joints come
    // from it, and a record for a joint the object lacks changes nothing.
    bool withPart;
    std::function<void(CKZRData&)> fill;
};

struct FieldCheck {
    const char* field;
    std::function<void(const CKZRData& source, const CKZRData& loaded, const char* what)> check;
};

// Compares exactly, as doubles pass through the records unchanged. A negative zero equals zero
// here, so its sign needs a check of its own.
void ExpectVec(const Vec3d& a, const Vec3d& b, const std::string& what)
{
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

TEST_F(ObjectChunksTest, EveryBaseRecordReadsBackFieldForField)
{
    const ObjectCase objects[] = {
        {"defaults of a group object", false, [](CKZRData&) {}},
        {"every field set", true,
         [](CKZRData& o) {
             o.SetName(u"駅舎 𠮷");
             o.position = Vec3d{100.25, 12.5, -40.125};
             o.secondPoint = Vec3d{1.0, 14.75, 2.0};
             o.rotation = 33.5f;
             o.rotationZ = 4.25f;
             o.lengthScale = 1.5f;
             o.manualHeight = 1;
             o.fitOffsetX = 3.5f;
             o.fitOffsetZ = -2.25f;
             o.fitLength = 120.0f;
             o.scriptable = 1;
             o.hideModel = 1;
             o.noJointAcrossLevelTags = 0;
             o.undergroundLight = 1;
             o.joints[0] = JointRecord{17, 1, nullptr, Vec3d{1, 2, 3}, 270.0f, 0};
             o.joints[1] = JointRecord{0, 0, nullptr, Vec3d{-4, 5.5, 6}, 90.5f, 1};
             GivePaths(o, {3, 2});
             o.paths[0].subdivisions = 8;
             // The count fills this path's room, while the second path has room for 2 and a count
             // of 0; both counts must come back as they were.
             o.paths[0].pointCount = 3;
             const Vec3d points[] = {Vec3d{0, 1, 2}, Vec3d{3, 4, 5}, Vec3d{6.5, 7, -8}};
             std::copy(std::begin(points), std::end(points), o.paths[0].points.begin());
             o.paths[1].subdivisions = 1;
             o.paths[1].pointCount = 0;
             o.routeSetting = 2;
             const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.9f};
             std::copy(rgba, rgba + 4, o.colour);
             o.boundsMinX = -51.5f;
             o.boundsMinZ = -20.0f;
             o.boundsMaxX = 51.5f;
             o.boundsMaxZ = 20.25f;
             o.trainOnRail = 9;
         }},
        {"curve with heights, extreme angle, no name", true,
         [](CKZRData& o) {
             // Without a name no name record is written, so the loaded object keeps the name it
             // was created with. Both forms are cleared to stay in step.
             o.name.clear();
             o.nameUtf8.clear();
             o.rotation = 359.9999f;
             o.position = Vec3d{-1e6, -3.0, 1e-9};
             o.isCurve = 1;
             // The heights 5 to 8 and 2 are there to be lost: after loading, x and z return but y
             // is 0.
             for (int i = 0; i < 4; ++i) {
                 o.curvePoints[i] = Vec3d{10.0 * i, 5.0 + i, -3.0 * i};
                 o.curveHandles[i] = Vec3d{-1.0 * i, 2.0, 4.5 * i};
             }
         }},
    };
    const FieldCheck fields[] = {
        {"name",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             if (s.name.empty())
                 EXPECT_EQ(l.name, u"DATA_2") << w; // the default the factory gave
             else {
                 EXPECT_EQ(l.name, s.name) << w;
             }
             EXPECT_EQ(l.nameUtf8.empty(), l.name.empty()) << w;
         }},
        {"transform",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             ExpectVec(l.position, s.position, w);
             ExpectVec(l.secondPoint, s.secondPoint, w);
             EXPECT_EQ(l.rotation, s.rotation) << w;
             EXPECT_EQ(l.rotationZ, s.rotationZ) << w;
             EXPECT_EQ(l.lengthScale, s.lengthScale) << w;
             EXPECT_EQ(l.manualHeight, s.manualHeight) << w;
             EXPECT_EQ(l.fitOffsetX, s.fitOffsetX) << w;
             EXPECT_EQ(l.fitOffsetZ, s.fitOffsetZ) << w;
             EXPECT_EQ(l.fitLength, s.fitLength) << w;
         }},
        {"flags",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             EXPECT_EQ(l.scriptable, s.scriptable) << w;
             EXPECT_EQ(l.hideModel, s.hideModel) << w;
             EXPECT_EQ(l.noJointAcrossLevelTags, s.noJointAcrossLevelTags) << w;
             EXPECT_EQ(l.undergroundLight, s.undergroundLight) << w;
             EXPECT_EQ(l.routeSetting, s.routeSetting) << w;
             EXPECT_EQ(l.trainOnRail, s.trainOnRail) << w;
         }},
        {"joints",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             // Stops this check when the counts differ, because the loop indexes both arrays by
             // the source's count.
             ASSERT_EQ(l.jointCount, s.jointCount) << w;
             for (std::int32_t k = 0; k < s.jointCount; ++k) {
                 EXPECT_EQ(l.joints[k].linkedId, s.joints[k].linkedId) << w;
                 EXPECT_EQ(l.joints[k].linkedJoint, s.joints[k].linkedJoint) << w;
                 // The link comes back as an id and a joint number; the pointer stays null after a
                 // single object is loaded.
                 EXPECT_EQ(l.joints[k].linkedObject, nullptr) << w;
                 EXPECT_EQ(l.joints[k].secondEnd, s.joints[k].secondEnd) << w;
                 ExpectVec(l.joints[k].position, s.joints[k].position, w);
                 EXPECT_EQ(l.joints[k].angle, s.joints[k].angle) << w;
             }
         }},
        {"paths",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             ASSERT_EQ(l.pathCount, s.pathCount) << w;
             for (std::int32_t i = 0; i < s.pathCount; ++i) {
                 EXPECT_EQ(l.paths[i].subdivisions, s.paths[i].subdivisions) << w;
                 ASSERT_EQ(l.paths[i].pointCount, s.paths[i].pointCount) << w;
                 for (std::int32_t p = 0; p < s.paths[i].pointCount; ++p)
                     ExpectVec(l.paths[i].points[p], s.paths[i].points[p], w);
             }
         }},
        {"colour and bounds",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(l.colour[i], s.colour[i]) << w;
             EXPECT_EQ(l.boundsMinX, s.boundsMinX) << w;
             EXPECT_EQ(l.boundsMinZ, s.boundsMinZ) << w;
             EXPECT_EQ(l.boundsMaxX, s.boundsMaxX) << w;
             EXPECT_EQ(l.boundsMaxZ, s.boundsMaxZ) << w;
         }},
        {"curve (heights dropped)",
         [](const CKZRData& s, const CKZRData& l, const char* w) {
             EXPECT_EQ(l.isCurve, s.isCurve) << w;
             for (int i = 0; i < 4; ++i) {
                 ExpectVec(l.curvePoints[i], Vec3d{s.curvePoints[i].x, 0.0, s.curvePoints[i].z}, w);
                 ExpectVec(l.curveHandles[i], Vec3d{s.curveHandles[i].x, 0.0, s.curveHandles[i].z}, w);
             }
         }},
    };

    for (const ObjectCase& c : objects) {
        CKZRData source;
        source.InitFromPart(1, c.withPart ? part : nullptr, nullptr);
        c.fill(source);
        CKZRData loaded;
        loaded.InitFromPart(2, c.withPart ? part : nullptr, nullptr);
        // Path records do not create paths or enlarge their room. The loaded object must have both
        // beforehand, as an index past its paths is ignored and a point count past the room stops
        // its loading.
        std::vector<std::size_t> arrays;
        for (std::int32_t i = 0; i < source.pathCount; ++i)
            arrays.push_back(source.paths[i].points.size());
        GivePaths(loaded, arrays);

        const std::string bytes = SaveBytes(source, "roundtrip.bin");
        // LoadBytes returns the tags the object did not claim, so an empty result means each
        // record written has a reader.
        EXPECT_TRUE(LoadBytes(loaded, bytes, "roundtrip.bin").empty()) << c.what;
        EXPECT_FALSE(loaded.IsChunkLoadStopped()) << c.what;
        for (const FieldCheck& f : fields) {
            SCOPED_TRACE(f.field);
            f.check(source, loaded, c.what);
        }
    }
}

// Every object's block carries the curve record; an object holds curve
// points of its own only when the record has any (a -0.0 counts: the bytes
// saved back must be the ones read), and drops those it held before.
TEST_F(ObjectChunksTest, CurvePointsAreHeldOnlyWhenTheRecordHasAny)
{
    struct Case {
        const char* what;
        Vec3d end;
        bool held;
    };
    const Case cases[] = {
        {"all zero", Vec3d{}, false},
        {"a negative zero", Vec3d{-0.0, 0.0, 0.0}, true},
        {"a curve", Vec3d{280.0, 0.0, 40.0}, true},
    };
    for (const Case& c : cases) {
        CKZRData source;
        source.InitFromPart(1, part, nullptr);
        source.curvePoints[1] = c.end;
        const std::string bytes = SaveBytes(source, "curve.bin");

        CKZRData loaded;
        loaded.InitFromPart(1, part, nullptr);
        // Set before loading so that the test sees old curve data go: with an all-zero record
        // nothing is held any more, and with a curve the record's zero replaces it.
        loaded.curveHandles[3] = Vec3d{1.0, 0.0, 2.0};
        EXPECT_TRUE(LoadBytes(loaded, bytes, "curve.bin").empty()) << c.what;
        EXPECT_EQ(loaded.curvePoints.IsMade(), c.held) << c.what;
        EXPECT_EQ(loaded.curveHandles.IsMade(), c.held) << c.what;
        // -0.0 == 0.0 is true, so only the sign bit shows whether the negative zero survived.
        EXPECT_EQ(std::signbit(loaded.curvePoints[1].x), std::signbit(c.end.x)) << c.what;
        EXPECT_EQ(loaded.curveHandles[3].x, 0.0) << c.what;
        EXPECT_EQ(SaveBytes(loaded, "curve_again.bin"), bytes) << c.what;
    }
}

TEST_F(ObjectChunksTest, RecordOrderOfABareObject)
{
    CKZRData object;
    object.InitFromPart(3, nullptr, nullptr);
    // Removes the default name, which drops 0x20101 from the output. With no part, paths or tree
    // node there are no 0x20104, 0x20105 or 0x20109 records either.
    object.name.clear();
    const std::vector<std::uint32_t> expected = {0x20103, 0x20106, 0x2010C, 0x20113, 0x20114,
                                                 0x20102, 0x2010A, 0x20108, 0x20111, 0x20112};
    EXPECT_EQ(Tags(SaveBytes(object, "bare.bin")), expected);
}

TEST_F(ObjectChunksTest, RecordOrderWithJointsPathsAndTreeNode)
{
    doc.AddLayer(0);
    doc.BeginUndoGroup(1);
    CKZRData* object = doc.list.CreateObjectInTree(0, 1, part, 0);
    doc.EndUndoGroup();
    ASSERT_NE(object, nullptr);
    // One path gives one 0x20105 record even though its point count is still 0; the two 0x20104
    // records expected below are the part's two joints.
    GivePaths(*object, {2});
    const std::vector<std::uint32_t> expected = {0x20101, 0x20103, 0x20106, 0x2010C, 0x20113, 0x20114, 0x20104, 0x20104,
                                                 0x20105, 0x20102, 0x2010A, 0x20109, 0x20108, 0x20111, 0x20112};
    const std::string bytes = SaveBytes(*object, "ordered.bin");
    EXPECT_EQ(Tags(bytes), expected);
    // The tree record names the node (the object's id) and its neighbours.
    const std::string tree = ChunkBytes(0x20109, Le32(object->id) + Le32(1) + Le32(0) + Le32(0) + Le32(0));
    EXPECT_NE(bytes.find(tree), std::string::npos);
}

// [SECTION] One block's bytes worked out by hand

TEST_F(ObjectChunksTest, SmallGroupObjectBlockBytes)
{
    CKZRData object;
    object.InitFromPart(5, nullptr, nullptr);
    object.SetName(u"A");
    object.position.x = 1.5;
    object.rotation = 90.0f;
    object.manualHeight = 1;

    // tag | length | byte sum | payload, little-endian. 1.5 = 3FF8 0000 0000
    // 0000, 90.0f = 42B4 0000, 1.0f = 3F80 0000, 0.6f = 3F19 999A.
    const std::string expected = Hex(
        // 0x20100 {id 5, part 0, type 1}: sum 5 + 1
        "00 01 02 00  0C 00 00 00  06 00 00 00  05 00 00 00  00 00 00 00  01 00 00 00"
        // 0x20101 {wide "A", narrow "A"}: 14 bytes, sum 1 + 0x41 + 1 + 0x41 = 0x84
        " 01 01 02 00  0E 00 00 00  84 00 00 00  01 00 00 00  41 00 00 00  01 00 00 00  41 00"
        // 0x20103: 76 bytes, sum F8+3F + B4+42 + 80+3F + 01 = 749 = 0x2ED
        " 03 01 02 00  4C 00 00 00  ED 02 00 00"
        "  00 00 00 00 00 00 F8 3F  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
        "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
        "  00 00 B4 42  00 00 00 00  00 00 80 3F  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
        // 0x20106 scriptable 0; 0x2010C hidden 0; 0x20113 level-tag rule 1; 0x20114 light 0
        " 06 01 02 00  04 00 00 00  00 00 00 00  00 00 00 00"
        " 0C 01 02 00  04 00 00 00  00 00 00 00  00 00 00 00"
        " 13 01 02 00  04 00 00 00  01 00 00 00  01 00 00 00"
        " 14 01 02 00  04 00 00 00  00 00 00 00  00 00 00 00"
        // 0x20102 route 0
        " 02 01 02 00  04 00 00 00  00 00 00 00  00 00 00 00"
        // 0x2010A {16, 0.6f x 4}: sum 16 + 4 x (9A+99+19+3F) = 16 + 1580 = 0x63C
        " 0A 01 02 00  14 00 00 00  3C 06 00 00  10 00 00 00"
        "  9A 99 19 3F  9A 99 19 3F  9A 99 19 3F  9A 99 19 3F"
        // 0x20108 bounds: 16 zero bytes
        " 08 01 02 00  10 00 00 00  00 00 00 00"
        "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00");
    // 0x20111: 196 zero bytes; 0x20112 train 0; 0x20FFF empty
    const std::string tail = Hex("11 01 02 00  C4 00 00 00  00 00 00 00") + std::string(196, '\0') +
                             Hex("12 01 02 00  04 00 00 00  00 00 00 00  00 00 00 00") +
                             Hex("FF 0F 02 00  00 00 00 00  00 00 00 00");

    const auto path = kzr_test::TestFile("block.bin");
    CDiskFile file;
    ASSERT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    // WriteObjectBlock puts the head 0x20100 and the end 0x20FFF around the object's own records;
    // the tag lists taken from SaveBytes above have neither.
    EXPECT_EQ(WriteObjectBlock(file, object), S_OK);
    ASSERT_EQ(file.Close(), S_OK);
    EXPECT_EQ(kzr_test::ReadFileBytes(path), expected + tail);
}

// [SECTION] Records that change nothing, tree binding

TEST_F(ObjectChunksTest, OutOfRangeIndicesAndUnknownTagsChangeNothing)
{
    CKZRData object;
    object.InitFromPart(4, part, nullptr);
    GivePaths(object, {2});
    // The part gives the object two joints, so the indices 5 and 0xFFFFFFFF (-1 when read as
    // signed) point outside, as does path 3 with a single path present.
    const Vec3d before = object.joints[1].position;
    const std::string bytes =
        ChunkBytes(0x20104, Le32(5) + Le32(1) + Le32(9) + Le32(0) + Vector(7, 7, 7) + LeFloat(1)) +
        ChunkBytes(0x20104, Le32(0xFFFFFFFF) + Le32(1) + Le32(9) + Le32(0) + Vector(7, 7, 7) + LeFloat(1)) +
        ChunkBytes(0x20105, Le32(3) + Le32(1) + Le32(1) + Le32(24) + Vector(1, 1, 1)) + ChunkBytes(0x20107, Le32(1));
    // A record with a bad index still counts as claimed; only 0x20107, which the object has no
    // reader for, is handed back. The object is not stopped either, unlike with a point count that
    // does not fit.
    EXPECT_EQ(LoadBytes(object, bytes, "ignored.bin"), std::vector<std::uint32_t>{0x20107});
    ExpectVec(object.joints[1].position, before, "joint 1");
    EXPECT_EQ(object.joints[0].linkedId, 0);
    EXPECT_EQ(object.paths[0].pointCount, 0);
    EXPECT_FALSE(object.IsChunkLoadStopped());
}

TEST_F(ObjectChunksTest, RecordsHoldingNumbersThatAreNotFiniteAreSkipped)
{
    CKZRData object;
    object.InitFromPart(4, part, nullptr);
    object.SetPositionRaw(Vec3d{1, 2, 3});
    const Vec3d joint = object.joints[1].position;
    const double nan = std::nan("");
    // Two points, three floats, an integer and three floats: 24 + 24 + 12 + 4 + 12 = 76 bytes. The
    // substr calls below cut at 24 and 48 to swap the first point or both for others.
    const std::string transform = Vector(10, 20, 30) + Vector(0, 0, 0) + LeFloat(0) + LeFloat(0) + LeFloat(1) +
                                  Le32(0) + LeFloat(0) + LeFloat(0) + LeFloat(0);
    // One bad number spoils the whole record: 20 and 30 stand beside the NaN in the first one, yet
    // no part of the position may change.
    const std::string bytes = ChunkBytes(0x20103, Vector(nan, 20, 30) + transform.substr(24)) +
                              ChunkBytes(0x20103, Vector(10, 20, 30) + Vector(0, HUGE_VAL, 0) + transform.substr(48)) +
                              ChunkBytes(0x20104,
                                         Le32(1) + Le32(0) + Le32(0) + Le32(0) + Vector(7, -HUGE_VAL, 7) + LeFloat(1)) +
                              ChunkBytes(0x20108,
                                         LeFloat(0) + LeFloat(static_cast<float>(nan)) + LeFloat(1) + LeFloat(1));
    EXPECT_TRUE(LoadBytes(object, bytes, "not_finite.bin").empty());
    ExpectVec(object.position, Vec3d{1, 2, 3}, "position");
    ExpectVec(object.joints[1].position, joint, "joint 1");
    EXPECT_TRUE(std::isfinite(object.boundsMinZ));
    EXPECT_FALSE(object.IsChunkLoadStopped());
    const std::string log = Log();
    EXPECT_NE(log.find("record 0x20103 at offset"), std::string::npos) << log;
    EXPECT_NE(log.find("record 0x20108 at offset"), std::string::npos) << log;

    // The same record with finite numbers is taken.
    EXPECT_TRUE(LoadBytes(object, ChunkBytes(0x20103, transform), "finite.bin").empty());
    ExpectVec(object.position, Vec3d{10, 20, 30}, "finite position");
}

TEST_F(ObjectChunksTest, TreeBindingTakesAFreeNodeAndLogsATakenOrMissingOne)
{
    readDoc.InsertTreeNode(7, false, 0, 0);
    readDoc.InsertTreeNode(8, false, 0, 0);
    CKZRData* first = readDoc.list.CreateObject(readDoc.parts.begin()->second.get(), 12);
    CKZRData* second = readDoc.list.CreateObject(readDoc.parts.begin()->second.get(), 13);
    // The nodes already exist in readDoc; the record only ties an object to one of them by id. The
    // neighbours are left at 0.
    auto binding = [](std::uint32_t node) {
        return ChunkBytes(0x20109, Le32(node) + Le32(0) + Le32(0) + Le32(0) + Le32(0));
    };
    LoadBytes(*first, binding(7), "tree1.bin");
    EXPECT_EQ(first->treeNode, readDoc.FindTreeNode(7));
    EXPECT_EQ(readDoc.FindTreeNode(7)->object, first);

    // The second object asks for a node that is taken and then for one that does not exist. It
    // ends without a node and the first object keeps its own, so no node is shared by two objects.
    LoadBytes(*second, binding(7) + binding(99), "tree2.bin");
    EXPECT_EQ(second->treeNode, nullptr);
    EXPECT_EQ(readDoc.FindTreeNode(7)->object, first);
    EXPECT_NE(Log().find("ERROR EXIST: LoadKZR() / [13] / dup tree_ID[7]"), std::string::npos) << Log();
    EXPECT_NE(Log().find("ERROR NULL: LoadKZR() / [13] / no tree_ID[99]"), std::string::npos) << Log();
}

TEST_F(ObjectChunksTest, ALoadedScriptIdKeepsTheNextScriptIdAboveIt)
{
    // The next id becomes the greater of its old value and loaded + 1: loading 40 raises 40 to 41
    // but leaves 55, which is already above. Otherwise a new script could be given an id that is
    // in use.
    struct Case {
        std::int32_t next, loaded, expected;
    } cases[] = {{40, 40, 41}, {55, 40, 55}};
    for (const Case& c : cases) {
        readDoc.nextScriptId = c.next;
        CKZRData* object = readDoc.list.CreateObject(nullptr, 0);
        LoadBytes(*object, ChunkBytes(0x2010B, Le32(static_cast<std::uint32_t>(c.loaded))), "script.bin");
        EXPECT_EQ(object->loadedScriptId, c.loaded);
        EXPECT_EQ(readDoc.nextScriptId, c.expected) << c.next << " / " << c.loaded;
    }
}

// [SECTION] Blocks: unknown records kept, damaged objects stopped

TEST_F(ObjectChunksTest, UnknownRecordIsKeptAndWrittenBackByteForByte)
{
    const std::string unknown = ChunkBytes(0x20777, Hex("DE AD BE EF 00 01 02") + std::string(300, 'x'));
    const std::string emptyUnknown = ChunkBytes(0x2FFFE, "");
    const std::string block = ChunkBytes(0x20100, Le32(21) + Le32(100) + Le32(1)) +
                              ChunkBytes(0x20101, Le32(1) + Hex("42 00 00 00") + Le32(1) + "B" + std::string(1, '\0')) +
                              unknown + emptyUnknown + ChunkBytes(0x20FFF, "");
    const auto path = kzr_test::TestFile("unknown.bin");
    kzr_test::WriteFileBytes(path, block);
    CDiskFile in;
    ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CObjectBlockReader reader(readDoc.list, Resolver(readDoc));
    // Counts the objects created, not the blocks met; the test with missing parts reads four heads
    // and also gets 1.
    EXPECT_EQ(reader.ReadAll(in), 1);
    CKZRData* object = readDoc.list.FindById(21);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, u"B");
    ASSERT_EQ(object->keptChunks.size(), 2u);

    const std::string saved = SaveBytes(*object, "unknown_saved.bin");
    // Searching for both records joined together also shows that they stay adjacent and in order.
    EXPECT_NE(saved.find(unknown + emptyUnknown), std::string::npos);
    // Read and saved again, the kept records stay exactly once.
    CKZRData again;
    again.InitFromPart(22, nullptr, nullptr);
    const std::vector<std::uint32_t> refused = LoadBytes(again, saved, "unknown_again.bin");
    EXPECT_EQ(refused, (std::vector<std::uint32_t>{0x20777, 0x2FFFE}));
}

TEST_F(ObjectChunksTest, DamagedObjectStopsAndTheNextObjectLoads)
{
    // Holds position 5, 6, 7, rotation 10 and length scale 1. Whole, it serves object 32; its
    // first 40 bytes make one of the damaged cases.
    const std::string transform = Vector(5, 6, 7) + Vector(0, 0, 0) + LeFloat(10) + LeFloat(0) + LeFloat(1) + Le32(0) +
                                  LeFloat(0) + LeFloat(0) + LeFloat(0);
    ASSERT_EQ(transform.size(), 76u);
    const std::string header = ChunkBytes(0x20100, Le32(31) + Le32(100) + Le32(1));
    // Each record breaks its size rule in another way: 40 of 76 bytes, 1000 points with room for
    // 4, 24 bytes where 2 points need 48, a count of -1, 8 of a joint's 44 bytes, a name ending
    // after its wide form. In contrast to an index out of range, such a record ends the loading of
    // its object.
    struct Case {
        const char* what;
        std::string damaged; // the record that stops object 31
        std::uint32_t tag;
    } cases[] = {
        {"transform cut short", ChunkBytes(0x20103, transform.substr(0, 40)), 0x20103},
        {"path point count past the path's array",
         ChunkBytes(0x20105, Le32(0) + Le32(1) + Le32(1000) + Le32(24000) + std::string(24000, '\0')), 0x20105},
        {"path block not matching its count",
         ChunkBytes(0x20105, Le32(0) + Le32(1) + Le32(2) + Le32(24) + Vector(1, 2, 3)), 0x20105},
        {"negative path point count", ChunkBytes(0x20105, Le32(0) + Le32(1) + Le32(0xFFFFFFFF) + Le32(0)), 0x20105},
        {"joint record cut short", ChunkBytes(0x20104, Le32(0) + Le32(1)), 0x20104},
        {"name without its narrow form", ChunkBytes(0x20101, Le32(1) + Hex("43 00 00 00")), 0x20101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new document, as ids 31 and 32 are used every time and a second block
        // with a known id finds no taker.
        TestTreeDocument target;
        target.AddPart(MakeSquarePart(100, 50.0f));
        // The stopped object's later records (its route, an unknown record)
        // and a missing end record must not reach it or the next object.
        const std::string bytes = header + c.damaged + ChunkBytes(0x20102, Le32(3)) + ChunkBytes(0x20999, "zz") +
                                  ChunkBytes(0x20100, Le32(32) + Le32(100) + Le32(1)) + ChunkBytes(0x20103, transform) +
                                  ChunkBytes(0x20102, Le32(4)) + ChunkBytes(0x20FFF, "");
        const auto path = kzr_test::TestFile("damaged.bin");
        kzr_test::WriteFileBytes(path, bytes);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        // Object 31 has one path with room for 4 points.
        CObjectBlockReader reader(target.list, Resolver(target));
        CChunkRecord record;
        // ReadAll is not used here, because object 31 must be given its path between its head
        // record and the damaged one.
        while (record.Read(in) != 0) {
            if (!reader.Take(record))
                reader.KeepUnclaimed(record);
            if (record.GetTag() == 0x20100 && reader.GetCurrent() && reader.GetCurrent()->id == 31)
                GivePaths(*reader.GetCurrent(), {4});
        }
        CKZRData* stopped = target.list.FindById(31);
        CKZRData* next = target.list.FindById(32);
        ASSERT_NE(stopped, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(stopped->IsChunkLoadStopped());
        EXPECT_EQ(stopped->routeSetting, 0);
        EXPECT_TRUE(stopped->keptChunks.empty());
        EXPECT_EQ(stopped->paths[0].pointCount, 0);
        // The 40 bytes of the cut transform do hold the full position 5, 6, 7; still none of it
        // may be taken over.
        ExpectVec(stopped->position, Vec3d{}, "stopped position");
        // Object 31 had no end record, so the head of 32 alone has to switch the reader over
        // before the transform and route arrive.
        EXPECT_FALSE(next->IsChunkLoadStopped());
        ExpectVec(next->position, Vec3d{5, 6, 7}, "next position");
        EXPECT_EQ(next->rotation, 10.0f);
        EXPECT_EQ(next->routeSetting, 4);
        // The log names the object, the tag and where the record stands.
        char expected[96];
        // The damaged record stands right behind the head record, so its offset is header.size():
        // 12 bytes of head plus 12 for the three numbers, 24.
        std::snprintf(expected, sizeof expected, "object 31: record 0x%X at offset %zu", c.tag, header.size());
        EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    }
}

TEST_F(ObjectChunksTest, BlocksOfMissingPartsAndDuplicateIdsFindNoTaker)
{
    // Four blocks and a stray record: part 555 is unknown, id 42 with part 0 makes a group object,
    // the second 42 is a duplicate, and 43 has 0x1000 where the others have 1. The last route
    // record follows an end record, so it has no object to go to. The different route values show
    // which one got through.
    const std::string bytes = ChunkBytes(0x20100, Le32(41) + Le32(555) + Le32(1)) + ChunkBytes(0x20102, Le32(7)) +
                              ChunkBytes(0x20FFF, "") + ChunkBytes(0x20100, Le32(42) + Le32(0) + Le32(1)) +
                              ChunkBytes(0x20102, Le32(8)) + ChunkBytes(0x20FFF, "") +
                              ChunkBytes(0x20100, Le32(42) + Le32(0) + Le32(1)) + ChunkBytes(0x20102, Le32(9)) +
                              ChunkBytes(0x20FFF, "") + ChunkBytes(0x20100, Le32(43) + Le32(0) + Le32(0x1000)) +
                              ChunkBytes(0x20FFF, "") + ChunkBytes(0x20102, Le32(6));
    const auto path = kzr_test::TestFile("missing.bin");
    kzr_test::WriteFileBytes(path, bytes);
    CDiskFile in;
    ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    CObjectBlockReader reader(readDoc.list, Resolver(readDoc));
    EXPECT_EQ(reader.ReadAll(in), 1);
    EXPECT_EQ(readDoc.list.GetCount(), 1u);
    CKZRData* group = readDoc.list.FindById(42);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsGroupObject());
    EXPECT_EQ(group->routeSetting, 8); // the second block with id 42 found no taker
}

// [SECTION] Older stream format

std::string OldRecord(std::uint32_t tag, const std::string& payload)
{
    // The older head has 8 bytes, tag and length, with no byte sum.
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST_F(ObjectChunksTest, OlderStreamBaseRecords)
{
    doc.AddLayer(0);
    doc.BeginUndoGroup(1);
    CKZRData* object = doc.list.CreateObjectInTree(0, 1, part, 0);
    doc.EndUndoGroup();
    ASSERT_NE(object, nullptr);

    // The name field has a fixed 128 bytes, 64 UTF-16 units, filled up with zeros; the text takes
    // the first 4 bytes.
    std::string name(128, '\0');
    const std::u16string text = u"旧駅";
    std::memcpy(name.data(), text.data(), text.size() * 2);
    std::string transform;
    // Two points, then 99, which no check looks at, then the rotation -90 that loads as 270, and 5
    // for rotationZ. With the integer after them, manualHeight, that makes 40 bytes.
    for (float f : {10.0f, 2.0f, 30.0f, 11.0f, 3.0f, 31.0f, 99.0f, -90.0f, 5.0f})
        transform += LeFloat(f);
    transform += Le32(1);
    std::string joints = Le32(2);
    // A joint takes 32 bytes: position, angle, linked id and three more integers, the last of
    // which loads as linkedJoint. The second angle, 400, is brought into one turn as 400 - 360 =
    // 40.
    joints += LeFloat(1) + LeFloat(2) + LeFloat(3) + LeFloat(45) + Le32(77) + Le32(0) + Le32(0) + Le32(1);
    joints += LeFloat(4) + LeFloat(5) + LeFloat(6) + LeFloat(400) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    std::string bounds;
    // Five x and z pairs: the four corners of a rectangle and then 0, 0. They load as -1, -2 for
    // the low bounds and 1, 2 for the high ones.
    for (float f : {-1.0f, -2.0f, 1.0f, -2.0f, -1.0f, 2.0f, 1.0f, 2.0f, 0.0f, 0.0f})
        bounds += LeFloat(f);
    // The tags mean other things than in the current format: 0x20102 is the transform here but the
    // route there, 0x20103 the joints instead of the transform, 0x20105 a script id instead of a
    // path. Records of one format must not reach the reader of the other. 0x20333 is unknown and
    // is stepped over by its length.
    const std::string stream = OldRecord(0x20102, transform) + OldRecord(0x20103, joints) + OldRecord(0x20203, name) +
                               OldRecord(0x20204, Hex("FF 00 80 FF")) +
                               OldRecord(0x20205, Le32(1) + Le32(1) + Le32(0) + Le32(9)) + OldRecord(0x20206, bounds) +
                               OldRecord(0x20333, "skip me") + OldRecord(0x20105, Le32(40)) +
                               OldRecord(0x20106, Le32(3)) + OldRecord(0x20901, Le32(0xAAAA)) + Le32(0xBBBB);
    const auto path = kzr_test::TestFile("older.bin");
    kzr_test::WriteFileBytes(path, stream);
    CDiskFile in;
    ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    // Reading stops at the first section tag, here 0x20901, and returns its kind, so the caller
    // knows which class reader has to go on.
    EXPECT_EQ(object->LoadOldFormat(in), kOldSectionPoint);
    // The class reader goes on right after the section record's head.
    EXPECT_EQ(in.ReadInt(), static_cast<std::int32_t>(0xAAAA));

    ExpectVec(object->position, Vec3d{10, 2, 30}, "position");
    ExpectVec(object->secondPoint, Vec3d{11, 3, 31}, "second point");
    EXPECT_EQ(object->rotation, 270.0f);
    EXPECT_EQ(object->rotationZ, 5.0f);
    EXPECT_EQ(object->manualHeight, 1);
    // Loading has to move the object in the document's grid as well, or a lookup at the new place
    // would miss it.
    EXPECT_EQ(doc.grid.FindById(Vec3d{10, 0, 30}, object->id), object);
    ASSERT_EQ(object->jointCount, 2);
    ExpectVec(object->joints[0].position, Vec3d{1, 2, 3}, "joint 0");
    EXPECT_EQ(object->joints[0].angle, 45.0f);
    EXPECT_EQ(object->joints[0].linkedId, 77);
    EXPECT_EQ(object->joints[0].linkedJoint, 1);
    EXPECT_EQ(object->joints[1].angle, 40.0f);
    EXPECT_EQ(object->name, u"旧駅");
    EXPECT_FLOAT_EQ(object->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(object->colour[1], 0.0f);
    EXPECT_NEAR(object->colour[2], 0.502f, 1e-3);
    EXPECT_FLOAT_EQ(object->colour[3], 1.0f);
    // The state belongs to the tree node, which is why this test creates its object in the tree
    // rather than alone.
    const ObjectTreeState state = doc.GetTreeState(object->treeNode);
    EXPECT_TRUE(state.expanded);
    EXPECT_TRUE(state.locked);
    EXPECT_TRUE(state.hidden);
    EXPECT_EQ(object->boundsMinX, -1.0f);
    EXPECT_EQ(object->boundsMinZ, -2.0f);
    EXPECT_EQ(object->boundsMaxX, 1.0f);
    EXPECT_EQ(object->boundsMaxZ, 2.0f);
    EXPECT_EQ(object->loadedScriptId, 40);
    EXPECT_EQ(object->hideModel, 1);
}

TEST_F(ObjectChunksTest, OlderStreamEndsAndDamage)
{
    // The result says which section ended the reading or that the stream was damaged; stopped says
    // whether the object gave up on its data. The two are independent: a broken length gives
    // kOldSectionDamaged without stopping the object, and a stopped object still reports the
    // section that ends it.
    struct Case {
        const char* what;
        std::string stream;
        int result;
        bool stopped;
    } cases[] = {
        {"end record", OldRecord(0x20204, Hex("01 02 03 04")) + OldRecord(0x20101, ""), kOldSectionEnd, false},
        {"pier section on another class", OldRecord(0x20701, ""), kOldSectionEnd, false},
        {"emitter section", OldRecord(0x21001, ""), kOldSectionEmitter, false},
        {"stream ends without an end", OldRecord(0x20204, Hex("01 02 03 04")), kOldSectionDamaged, false},
        {"size past the file", Le32(0x20333) + Le32(1000) + "abc", kOldSectionDamaged, false},
        {"negative size", Le32(0x20333) + Le32(0xFFFFFFF0) + "abc", kOldSectionDamaged, false},
        // A joint count beyond the object's joints stops the object; the
        // stream stays in step up to the section that ends the object.
        {"joint count past the joints",
         OldRecord(0x20103, Le32(3) + std::string(96, '\0')) + OldRecord(0x20204, Hex("01 02 03 04")) +
             OldRecord(0x20E01, ""),
         kOldSectionSignal, true},
        {"joint count past the record", OldRecord(0x20103, Le32(2) + std::string(40, '\0')) + OldRecord(0x20101, ""),
         kOldSectionEnd, true},
        {"transform cut short", OldRecord(0x20102, std::string(20, '\0')) + OldRecord(0x20101, ""), kOldSectionEnd,
         true},
    };
    // The sizes behind the cases: 0xFFFFFFF0 is -16 as a signed length, 3 joints fill their 96
    // bytes but the object has only 2, 2 joints need 64 bytes where 40 are left, and a transform
    // needs 40 where 20 are given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRData object;
        object.InitFromPart(6, part, nullptr);
        const auto path = kzr_test::TestFile("older_end.bin");
        kzr_test::WriteFileBytes(path, c.stream);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(object.LoadOldFormat(in), c.result);
        EXPECT_EQ(object.IsChunkLoadStopped(), c.stopped);
        EXPECT_EQ(object.jointCount, 2);
        if (c.stopped) {
            EXPECT_FLOAT_EQ(object.colour[0], 0.6f); // later records are passed over
            EXPECT_NE(Log().find("object 6: older record 0x"), std::string::npos);
        }
    }
}

TEST_F(ObjectChunksTest, OlderNamedClassRecordsTakeTheNameAndValuesLongEnough)
{
    // A name field of `units` UTF-16 units with no terminator: "A"s, then "Z".
    const auto name = [](std::size_t units) {
        std::string bytes;
        // Units are written low byte first. The closing Z shows that the last unit is read too,
        // although it stands where a terminator would be.
        for (std::size_t i = 0; i < units; ++i)
            bytes += std::string(1, i + 1 < units ? 'A' : 'Z') + '\0';
        return bytes;
    };
    const std::u16string name48 = std::u16string(47, u'A') + u'Z', name64 = std::u16string(63, u'A') + u'Z';
    constexpr std::uint32_t kEnd = 0x20E02, kName = 0x20E03, kValue = 0x20E04;
    // nameUnits sets the width of the name field, so 48 asks for 96 bytes and 4 are too few. In
    // the first case the short value stands at offset 120: 8 + 96 for the name record plus 8 + 8
    // for the first value. A record that is too short is logged and passed over, and reading goes
    // on to the next.
    const struct {
        const char* what;
        std::string stream;
        std::size_t nameUnits;
        bool ended;
        std::u16string name;
        std::vector<std::uint32_t> taken;
        std::vector<const char*> logged;
    } cases[] = {
        {"name, long value, short value, unknown tag",
         OldRecord(kName, name(48)) + OldRecord(kValue, Le32(7) + Le32(8)) + OldRecord(kValue, Le32(9)) +
             OldRecord(0x20E09, "xy") + OldRecord(kEnd, ""),
         48,
         true,
         name48,
         {kValue},
         {"signal 6: older record 0x20E04 at offset 120 is too short (4 bytes); skipped"}},
        {"short name",
         OldRecord(kName, "abcd") + OldRecord(kEnd, ""),
         48,
         true,
         u"",
         {},
         {"signal 6: older record 0x20E03 at offset 0 is too short (4 bytes); skipped"}},
        {"longer names", OldRecord(kName, name(64)) + OldRecord(kEnd, ""), 64, true, name64, {}, {}},
        {"no end record", OldRecord(kValue, Le32(1) + Le32(2)), 48, false, u"", {kValue}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKZRData object;
        object.InitFromPart(6, part, nullptr);
        // Clears the default name, so that an empty name afterwards means none was read.
        object.SetName(u"");
        const auto path = kzr_test::TestFile("older_named.bin");
        kzr_test::WriteFileBytes(path, c.stream);
        CDiskFile in;
        ASSERT_EQ(in.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        std::vector<std::uint32_t> taken;
        // The {tag, size} pair names a value record and its least payload. A tag that is not
        // listed, such as 0x20E09, is passed over without a call, and the result is false when the
        // file ends before kEnd.
        const bool ended = ReadOldNamedClassRecords(
            in, object, "signal", kEnd, kName, {{kValue, 8}},
            [&](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t) {
                // The size is checked before the call, so a class may read its 8 bytes without a
                // test of its own.
                EXPECT_GE(payload.size(), 8u);
                taken.push_back(tag);
            },
            c.nameUnits);
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(object.name, c.name);
        EXPECT_EQ(taken, c.taken);
        for (const char* line : c.logged)
            EXPECT_NE(Log().find(line), std::string::npos) << line;
    }
}

} // namespace
