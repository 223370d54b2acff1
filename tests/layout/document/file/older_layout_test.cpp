// Layouts of the older format: the header and body records, the used-content
// lists with the missing-parts question, every class block of the object
// block, land, sky, labels, wires and resources; saved again in the current
// format they open the same; damaged files give a result or a logged
// partial read, never a crash.
#include "layout/document/file/older_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <typeinfo>

#include "core/app/app_base.h"
#include "core/image/picture.h"
#include "core/io/disk_file.h"
#include "core/math/md5.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/labels/label.h"
#include "layout/document/land/land.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/file/older_records.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/track/rail.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "support/file_bytes.h"
#include "support/older_layout_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;
using kzr_test::OldClassBlock;
using kzr_test::OlderLayoutBytes;
using kzr_test::OldHead;
using kzr_test::OldInt;
using kzr_test::OldObjectHead;
using kzr_test::OldObjectName;
using kzr_test::OldPlacement;
using kzr_test::OldRecordBytes;
using kzr_test::OldUnits;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// The missing-parts dialog: answers as told and remembers what it was shown.
class MissingPartsShell : public DocumentShellService {
public:
    // The counters belong to the test, because the shell itself is handed over to the service.
    // Both must still exist whenever an open can ask the question.
    explicit MissingPartsShell(bool answer, int* calls, std::size_t* shown)
        : m_answer(answer), m_calls(calls), m_shown(shown)
    {
    }
    bool ConfirmMissingParts(CKZRDocument& document) override
    {
        // The lists are counted here, during the call, because the test finds usedParts empty once
        // the open has returned. Parts and train parts are added into one number.
        ++*m_calls;
        *m_shown = document.FileState().usedParts.size() + document.FileState().usedTrainParts.size();
        return m_answer;
    }

private:
    bool m_answer;
    int* m_calls;
    std::size_t* m_shown;
};

// The object class each class block of the fixture goes to, with its part.
struct ClassCase {
    std::uint32_t partId;
    std::uint32_t headTag; // 0: the common records end with 0x20101
    std::uint32_t nameTag; // the class reader's name record; 0 for none
    // Tells whether the object is of exactly the class the row expects.
    bool (*isClass)(CKZRData&);
};

// Compares the exact dynamic type. A dynamic_cast would also accept a derived class, so an object
// built as the wrong subclass of CKZRData would pass the plain rows.
template <class T>
bool Is(CKZRData& object)
{
    return typeid(object) == typeid(T);
}

// The row order fixes the ids and letters used by EveryClass and by the test that reads it back:
// row 0 is id 10 and letter A, row 15 is id 25 and letter P. The last three rows share part 113
// and differ only in their block, and each must stay a plain CKZRData.
constexpr ClassCase kClassCases[] = {
    {100, 0x20301, 0, &Is<CKZRRail>},
    {101, 0x20401, 0, &Is<CKZRRailFlexible>},
    {102, 0x20501, 0x20503, &Is<CKZRSYSTrain>},
    {103, 0x20701, 0, &Is<CKZRStructurePier>},
    {104, 0x20801, 0x20803, &Is<CKZRSYSCamera>},
    {105, 0x20901, 0x20903, &Is<CKZRRailPoint>},
    {106, 0x20B01, 0x20B03, &Is<CKZRSYSBell>},
    {107, 0x20C01, 0x20C03, &Is<CKZRRailTurntable>},
    {108, 0x20D01, 0x20D03, &Is<CKZRStructureCrossingQJ>},
    {109, 0x20E01, 0x20E03, &Is<CKZRRailSignal>},
    {110, 0x20F01, 0x20F03, &Is<CKZRSYSMotionPath>},
    {111, 0x20A11, 0x20A13, &Is<CKZRSYSATS>},
    {112, 0x21001, 0x21003, &Is<CKZRSYSEmitter>},
    {113, 0x20A01, 0, &Is<CKZRData>},
    {113, 0x20D81, 0, &Is<CKZRData>},
    {113, 0, 0, &Is<CKZRData>},
};

// Holds the installed parts and opens older files against them. Documents get raw pointers into
// the installed map and a resolver that captures this, so a document must not outlive the fixture;
// the tests keep theirs in local variables.
class OlderLayoutTest : public ::testing::Test {
protected:
    OlderLayoutTest()
    {
        // The reader is set through a free function and not per document, so it has to be in place
        // before the first open. The destructor takes it out again.
        InstallOlderLayoutReader();
        using namespace kzr_fixture;
        // Reads one part from its bytes, lets the caller change it, and files it under its own id.
        // A part that can't be read is reported and left out, and the resolver then answers null
        // for it.
        auto add = [&](std::vector<std::uint8_t> blob, std::function<void(CKZRParts&)> adjust = {}) {
            std::unique_ptr<CKZRParts> part = kzr_test::ReadFixturePart(blob);
            EXPECT_NE(part, nullptr);
            if (!part)
                return;
            if (adjust)
                adjust(*part);
            // std::move is only a cast, so part->partId is still readable here; the pointer is
            // emptied by the assignment itself, after the key has been taken.
            installed[part->partId] = std::move(part);
        };
        add(StraightRail(100));
        add(FlexibleRail(101));
        add(SystemPart(102, 0xF132));
        // Parts 103, 108, 109 and 113 come from the same structure fixture. The kinds 4, 1 and 10
        // set here go with the pier, crossing and signal rows of kClassCases; 113 keeps the
        // fixture's own kind and goes with the plain rows.
        add(Structure(103), [](CKZRParts& p) { p.structureKind = 4; });
        add(SystemPart(104, 0xF133));
        add(PointRail(105));
        add(SystemPart(106, 0xF136));
        add(TurntableRail(107));
        add(Structure(108), [](CKZRParts& p) { p.structureKind = 1; });
        add(Structure(109), [](CKZRParts& p) { p.structureKind = 10; });
        add(SystemPart(110, 0xF201));
        add(SystemPart(111, 0xF135));
        add(SystemPart(112, 0xF137));
        add(Structure(113));
        // Has the same system type as part 111, the sensor row. kOlderSensorPart itself is not
        // installed, so an object naming it can only get a part through the replacement.
        add(SystemPart(kOlderSensorReplacement, 0xF135));
    }

    ~OlderLayoutTest() override
    {
        // Both services would otherwise stay set for the next test. A MissingPartsShell also holds
        // pointers to locals of a test body that has already ended by now.
        SetOlderLayoutReader(nullptr);
        SetDocumentShellService(nullptr);
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // Answers from the installed map and gives null for an unknown id, which is what makes
        // part 999 a missing part in the tests. The map keeps ownership of the part.
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            auto found = installed.find(partId);
            return found == installed.end() ? nullptr : found->second.get();
        });
        document->ResetForLoad();
        return document;
    }

    // Writes the bytes to a test file and opens them in a new document. The result is checked with
    // EXPECT, so the document comes back after a refused or cancelled open too and the caller can
    // look at its state. Calls with the same name overwrite the same file.
    std::unique_ptr<CKZRDocument> Open(const std::string& bytes, int expected = kLayoutOpenOk,
                                       const std::string& name = "older.kzrqj")
    {
        const auto path = TestFile(name);
        WriteFileBytes(path, bytes);
        auto document = NewDocument();
        EXPECT_EQ(OpenLayoutFile(*document, ToU16(path)), expected);
        return document;
    }

    // The layer every fixture object goes into: a folder without a part.
    static std::string Layer(std::uint32_t id = 1)
    {
        // The third value of the object head is the id of the folder the object sits in. It is 0
        // here because the layer is at the top; the fixture objects give 1 there, the default id
        // of this layer.
        return OldObjectHead(id, 0, 0, kOlderFolderPart) + OldObjectName(u"レイヤー") + OldHead(0x20101);
    }

    static std::string Objects(const std::string& records)
    {
        // Puts the layer ahead of the records, so id 1 has been read by the time an object names
        // it as its folder. Records passed in should not use id 1 again.
        return OldHead(kOlderObjects) + Layer() + records + OldHead(kOlderObjectsEnd);
    }

    // One object of each class block of kClassCases, ids from 10.
    static std::string EveryClass()
    {
        // Each object gets values that can be worked out again from its id, so the checking test
        // needs no second table: id 12 stands at x = 300 with the name "object C", and its class
        // block brings "class C".
        std::string records;
        std::uint32_t id = 10;
        for (const ClassCase& c : kClassCases) {
            records += OldObjectHead(id, 0, 1, c.partId) +
                       OldPlacement(100.0f * static_cast<float>(id - 9), 0, 250, 90) +
                       OldObjectName(u"object " + std::u16string(1, static_cast<char16_t>(u'A' + id - 10)));
            // A plain object closes with 0x20101. The others have a class block in that place and
            // no 0x20101 at all.
            if (c.headTag == 0) {
                records += OldHead(0x20101);
            } else {
                // Stays unused for 0x20A01 and 0x20D81: those blocks get a single 0x20A05 record
                // and no end record, so the head of the next object follows directly and the
                // reader must stop there by itself.
                std::string own;
                // The object already has a name from its common records. The second, different
                // name shows whether the class reader ran, since it has to replace the first one.
                if (c.nameTag != 0)
                    own = OldRecordBytes(
                        c.nameTag, OldUnits(u"class " + std::u16string(1, static_cast<char16_t>(u'A' + id - 10)), 64));
                // The rail has no name record of its own, so a length scale of 1.5 is the value
                // that shows its block was read.
                if (c.headTag == 0x20301)
                    own = OldRecordBytes(0x20303, LeFloat(1.5f));
                // The ATS block ends with its own end record, 0x20A12.
                records += c.headTag == 0x20A11 ? OldHead(0x20A11) + own + OldHead(0x20A12)
                           : c.headTag == 0x20A01 || c.headTag == 0x20D81
                               ? OldHead(c.headTag) + OldRecordBytes(0x20A05, Le32(7))
                               : OldClassBlock(c.headTag, own);
            }
            ++id;
        }
        return Objects(records);
    }

    std::map<std::uint32_t, std::unique_ptr<CKZRParts>> installed;
};

// Gives null when no object has the id. Tests use that to check that an object was left out, and
// assert on it before they follow the pointer.
CKZRData* ObjectOf(CKZRDocument& document, std::uint32_t id)
{
    return document.GetObjectList()->FindById(id);
}

// [SECTION] Header and body settings

TEST_F(OlderLayoutTest, BodyOfOnlyTheEndRecordOpensEmptyWithTheHeaderTextsAndSize)
{
    OlderLayoutBytes file;
    file.title = u"古い作品";
    file.author = u"作者";
    file.description = u"説明";
    file.width = 1800.75f;
    file.depth = 900.5f;
    auto document = Open(file.Build());
    EXPECT_EQ(document->GetTitle(), u"古い作品");
    EXPECT_EQ(document->GetAuthor(), "作者");
    EXPECT_EQ(document->GetDescription(), "説明");
    // The fraction is dropped, not rounded: 1800.75 becomes 1800, where rounding would give 1801.
    EXPECT_EQ(document->GetWidth(), 1800u);
    EXPECT_EQ(document->GetDepth(), 900u);
    double x = 0, z = 0, zoom = 0;
    document->GetSavedView(x, z, zoom);
    // Without a saved view the document looks at the middle of the whole-number size: 1800 / 2 =
    // 900 and 900 / 2 = 450, at zoom 1.
    EXPECT_DOUBLE_EQ(x, 900.0);
    EXPECT_DOUBLE_EQ(z, 450.0);
    EXPECT_DOUBLE_EQ(zoom, 1.0);
    EXPECT_EQ(document->GetObjectList()->GetCount(), 0);
    EXPECT_EQ(document->GetLabelCount(), 0);
}

TEST_F(OlderLayoutTest, TitleFallsBackToTheFileBaseName)
{
    // No title is set here, so it has to come from the file name, without the folder and without
    // the extension.
    OlderLayoutBytes file;
    auto document = Open(file.Build(), kLayoutOpenOk, "駅前.kzrqj");
    EXPECT_EQ(document->GetTitle(), u"駅前");
}

TEST_F(OlderLayoutTest, BodySettingsAreTakenWithLowerLandStoredInverted)
{
    struct Case {
        // The value as stored in the record, which is the opposite of the setting: 0 turns lower
        // land on and 1 turns it off.
        std::int32_t lowerLandRecord;
        bool lowerLand;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        OlderLayoutBytes file;
        // The camera value is 5 to show that a number other than 1 also counts as on.
        // kOlderIgnored90 and the unknown tag 0x12345 must be passed over without changing the
        // result of the open.
        file.body = OldInt(kOlderLowerLand, c.lowerLandRecord) + OldInt(kOlderShowSystemCamera, 5) +
                    OldInt(kOlderStartTrain, 42) + OldInt(kOlderIgnored90, 1) + OldInt(0x12345, 9);
        auto document = Open(file.Build());
        EXPECT_EQ(document->StartSettings().lowerLand, c.lowerLand) << c.lowerLandRecord;
        EXPECT_TRUE(document->StartSettings().showSystemCamera);
        EXPECT_EQ(document->StartSettings().startTrain, 42);
    }
}

TEST_F(OlderLayoutTest, DamagedHeaderRecordsGiveTheHeaderResult)
{
    OlderLayoutBytes tagZero;
    tagZero.extraHeader = OldHead(0);
    Open(tagZero.Build(), kLayoutOpenBadOlderHeader);

    // A title record that would run past the first 6144 bytes.
    OlderLayoutBytes pastBlock;
    // The 7000 bytes are really in the file, so it is the limit of the header block that refuses
    // the record and not the end of the file.
    pastBlock.extraHeader = Le32(kOlderTitle) + Le32(7000) + std::string(7000, 'a');
    Open(pastBlock.Build(), kLayoutOpenBadOlderHeader);

    // Header records without their end record before the file ends.
    std::string cut = OlderLayoutBytes{}.Build();
    // Leaves 16 bytes of header records after offset 442, too few to reach their end record.
    cut.resize(442 + 8 + 8);
    Open(cut, kLayoutOpenBadOlderHeader);
}

// [SECTION] Objects

TEST_F(OlderLayoutTest, EveryClassBlockGoesToItsClassReader)
{
    OlderLayoutBytes file;
    file.body = EveryClass();
    auto document = Open(file.Build());
    // The layer counts as an object as well: 1 + 16 rows = 17.
    ASSERT_EQ(document->GetObjectList()->GetCount(), 1 + static_cast<int>(std::size(kClassCases)));
    std::uint32_t id = 10;
    // Goes through the rows in the order EveryClass wrote them, counting ids from 10 again. A
    // change to the numbering in one place has to be made in the other.
    for (const ClassCase& c : kClassCases) {
        CKZRData* object = ObjectOf(*document, id);
        ASSERT_NE(object, nullptr) << id;
        EXPECT_TRUE(c.isClass(*object)) << id << " " << typeid(*object).name();
        EXPECT_EQ(object->GetPartId(), static_cast<std::int32_t>(c.partId)) << id;
        EXPECT_DOUBLE_EQ(object->position.x, 100.0 * (id - 9)) << id;
        const char16_t letter = static_cast<char16_t>(u'A' + id - 10);
        // A row without a name tag keeps the name from the common records. A row with one must
        // show the name from its class block, which was read later.
        const std::u16string expected = (c.nameTag ? u"class " : u"object ") + std::u16string(1, letter);
        EXPECT_EQ(object->name, expected) << id;
        ++id;
    }
    auto* rail = dynamic_cast<CKZRRail*>(ObjectOf(*document, 10));
    ASSERT_NE(rail, nullptr);
    EXPECT_FLOAT_EQ(rail->lengthScale, 1.5f);
    // The layer is a folder without a part; every object sits in it.
    CKZRData* layer = ObjectOf(*document, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->part, nullptr);
    // Object 12 is the sample for the folder link. The link is checked through the tree nodes,
    // since the parent is kept there.
    EXPECT_EQ(AsTreeContent(ObjectOf(*document, 12)->treeNode)->Parent(), layer->treeNode);
}

TEST_F(OlderLayoutTest, OlderSensorPartComesAsTheSensorOfItsReplacement)
{
    OlderLayoutBytes file;
    // Block 0x20A01 gives a plain object with part 113 in kClassCases but a sensor here, so the
    // class follows the part and not the block tag. Object 21 behind it shows that reading goes on
    // at the right place after the block.
    file.body = Objects(OldObjectHead(20, 0, 1, kOlderSensorPart) + OldHead(0x20A01) +
                        OldRecordBytes(0x20A03, OldUnits(u"古いセンサー", 48)) + OldHead(0x20A02) +
                        OldObjectHead(21, 0, 1, 113) + OldHead(0x20101));
    auto document = Open(file.Build());
    auto* ats = dynamic_cast<CKZRSYSATS*>(ObjectOf(*document, 20));
    ASSERT_NE(ats, nullptr);
    EXPECT_EQ(ats->GetPartId(), static_cast<std::int32_t>(kOlderSensorReplacement));
    EXPECT_EQ(ats->name, u"古いセンサー");
    EXPECT_NE(ObjectOf(*document, 21), nullptr);
}

TEST_F(OlderLayoutTest, ObjectOfAMissingPartIsLeftOutAndTheNextObjectLoads)
{
    OlderLayoutBytes file;
    // The missing object's own records hold a 0x20101 of a class block
    // further on: the skip stops at the next object head, not there.
    file.body = Objects(OldObjectHead(30, 0, 1, 999) + OldObjectName(u"missing") + OldHead(0x20301) +
                        OldRecordBytes(0x20303, LeFloat(2.0f)) + OldHead(0x20302) + OldObjectHead(31, 0, 1, 113) +
                        OldObjectName(u"kept") + OldHead(0x20101) + OldObjectHead(32, 0, 1, 0) +
                        OldObjectName(u"nothing") + OldHead(0x20101) + OldObjectHead(33, 0, 1, 113) +
                        OldObjectName(u"kept too") + OldHead(0x20101));
    auto document = Open(file.Build());
    // Object 30 names a part that is not installed and object 32 has part 0. Neither is kept, and
    // neither changes the result of the open. The layer has no part either but stays, because its
    // head names kOlderFolderPart.
    EXPECT_EQ(ObjectOf(*document, 30), nullptr);
    EXPECT_EQ(ObjectOf(*document, 32), nullptr);
    ASSERT_NE(ObjectOf(*document, 31), nullptr);
    EXPECT_EQ(ObjectOf(*document, 31)->name, u"kept");
    ASSERT_NE(ObjectOf(*document, 33), nullptr);
    EXPECT_EQ(ObjectOf(*document, 33)->name, u"kept too");
}

TEST_F(OlderLayoutTest, ObjectsUnderALockedOrHiddenTopFolderAreLockedOrHidden)
{
    // 0x20205 {expanded, locked, shown, unused}
    auto folder = [](std::uint32_t id, bool locked, bool shown) {
        return OldObjectHead(id, 0, 0, kOlderFolderPart) +
               OldRecordBytes(0x20205, Le32(1) + Le32(locked ? 1 : 0) + Le32(shown ? 1 : 0) + Le32(0)) +
               OldHead(0x20101);
    };
    OlderLayoutBytes file;
    // Objects() is not used because its own layer would take id 1. Folder 1 is only locked, folder
    // 2 only hidden and folder 3 neither, so a lock read as a hide, or the reverse, shows up at
    // once.
    file.body = OldHead(kOlderObjects) + folder(1, true, true) + folder(2, false, false) + folder(3, false, true) +
                OldObjectHead(10, 0, 1, 113) + OldHead(0x20101) + OldObjectHead(11, 0, 2, 113) + OldHead(0x20101) +
                OldObjectHead(12, 0, 3, 113) + OldHead(0x20101) + OldHead(kOlderObjectsEnd);
    auto document = Open(file.Build());
    // The objects carry no 0x20205 record of their own, so a lock or hide seen here can only come
    // from the folder above them.
    auto state = [&](std::uint32_t id) { return document->GetTreeState(ObjectOf(*document, id)->treeNode); };
    EXPECT_TRUE(state(10).locked);
    EXPECT_FALSE(state(10).hidden);
    EXPECT_FALSE(state(11).locked);
    EXPECT_TRUE(state(11).hidden);
    EXPECT_FALSE(state(12).locked);
    EXPECT_FALSE(state(12).hidden);
}

// [SECTION] Used-content lists

std::string UsedLists(std::uint32_t missingPart)
{
    const std::string name = OldUnits(u"部品", 24);
    // The counts 3 and 1 have to match the three part records and the one package record that
    // follow. Each part names package 9. Passing 113 as the missing part lists the installed part
    // twice, so nothing is missing.
    return OldHead(kOlderUsedLists) + Le32(3) + Le32(1) + OldRecordBytes(kOlderUsedPackage, Le32(9) + name) +
           OldRecordBytes(kOlderUsedPart, Le32(113) + Le32(9) + Le32(1) + name) +
           OldRecordBytes(kOlderUsedPart, Le32(kOlderSensorPart) + Le32(9) + Le32(1) + name) +
           OldRecordBytes(kOlderUsedPart, Le32(missingPart) + Le32(9) + Le32(1) + name) +
           OldInt(kOlderTrainPartCount, 0) + OldInt(0x10199, 0);
}

TEST_F(OlderLayoutTest, MissingPartsAreAskedAboutAndCancelGivesCancelled)
{
    struct Case {
        std::uint32_t part;
        bool answer;
        int calls;
        int result;
    } cases[] = {
        {113, false, 0, kLayoutOpenOk},       // everything installed: no question
        {999, true, 1, kLayoutOpenOk},        // go on without it
        {999, false, 1, kLayoutOpenCancelled} // cancel
    };
    for (const Case& c : cases) {
        int calls = 0;
        std::size_t shown = 0;
        // A new shell for each case, since the one before points at the counters of a loop pass
        // that has ended.
        SetDocumentShellService(std::make_unique<MissingPartsShell>(c.answer, &calls, &shown));
        OlderLayoutBytes file;
        file.body = UsedLists(c.part) + Objects(OldObjectHead(10, 0, 1, 113) + OldHead(0x20101));
        auto document = Open(file.Build(), c.result);
        EXPECT_EQ(calls, c.calls) << c.part << c.answer;
        if (c.calls) {
            EXPECT_EQ(shown, 1u); // only the missing part, not the installed or the older sensor
        }
        // The list is empty whether the open went through or was cancelled.
        EXPECT_TRUE(document->FileState().usedParts.empty());
    }
}

// [SECTION] Labels, wires, land, sky and resources

std::string Labels(int count)
{
    // With a count of 2 the tests expect ids 1 and 2, texts ending in the same number, and 3 as
    // the next free id.
    return kzr_test::OldLabelBlock(count);
}

std::string Wires()
{
    return kzr_test::OldWireBlock();
}

std::string Land()
{
    return kzr_test::OldLandBlock();
}

std::string BmpBytes(int width, int height)
{
    // Copied by iterators and not as a C string, because a bitmap contains zero bytes that would
    // cut it short.
    const std::vector<std::uint8_t> bmp = kzr_fixture::ColourBmp(width, height, 200, 100, 50);
    return std::string(bmp.begin(), bmp.end());
}

std::string Sky()
{
    const std::string picture = kzr_test::OldPicture(BmpBytes(8, 4));
    // The picture record is put together by hand: its length covers the two zero values in front
    // of the picture as well, which is where the 8 in 8 + picture.size() comes from. A wrong
    // length would make the reader look for 0x3000A at the wrong place.
    return OldHead(kOlderSky) + OldRecordBytes(0x30005, Le32(2) + LeFloat(45.0f) + LeFloat(30.0f)) +
           OldInt(0x30006, 1) + OldInt(0x30007, 3) + Le32(0x30008) +
           Le32(static_cast<std::uint32_t>(8 + picture.size())) + Le32(0) + Le32(0) + picture + OldInt(0x3000A, 1) +
           OldInt(0x3000B, 2) + OldRecordBytes(0x30021, OldUnits(u"夕焼け", 64)) +
           OldRecordBytes(0x30022, LeFloat(0.25f)) + OldInt(0x30023, 0) + OldHead(0x30002);
}

std::string Resources()
{
    const std::string text = "hello";
    // The second value of 0x60101 is the id of the item this one follows, 0 for the first: item 4
    // comes after item 3. Item 4 has no data record, so an item with only a name has to load too.
    // Record 0x60003 holds the next free id, 5.
    return OldHead(kOlderResources) + OldInt(0x60003, 5) + OldRecordBytes(0x60101, Le32(3) + Le32(0)) +
           OldRecordBytes(0x60103, OldUnits(u"memo", 48)) +
           OldRecordBytes(0x60104, Le32(kResourceText) + Le32(static_cast<std::uint32_t>(text.size())) + text) +
           OldHead(0x60102) + OldRecordBytes(0x60101, Le32(4) + Le32(3)) +
           OldRecordBytes(0x60103, OldUnits(u"pic", 48)) + OldHead(0x60102) + OldHead(0x60002);
}

// An older file's bytes in memory open as the file does.
TEST_F(OlderLayoutTest, OlderBytesInMemoryOpenAsTheirFileDoes)
{
    OlderLayoutBytes file;
    file.title = u"in memory";
    file.body = EveryClass() + Labels(2) + Wires() + Land();
    const std::string bytes = file.Build();
    auto fromDisk = Open(bytes);
    auto fromMemory = NewDocument();
    // This path does not exist, so the content can only come from the bytes. The document still
    // has to keep it as its layout path.
    ASSERT_EQ(OpenLayoutFromMemory(*fromMemory, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                   u"/nowhere/older.kzrqj"),
              kLayoutOpenOk);
    EXPECT_EQ(fromMemory->GetTitle(), u"in memory");
    EXPECT_EQ(fromMemory->GetLayoutPath(), u"/nowhere/older.kzrqj");
    EXPECT_EQ(fromMemory->GetObjectList()->GetCount(), fromDisk->GetObjectList()->GetCount());
    // Equal counts alone would also hold if both documents had stayed empty.
    EXPECT_GT(fromMemory->GetObjectList()->GetCount(), 5);
    EXPECT_EQ(fromMemory->GetLabelCount(), 2);
    EXPECT_EQ(fromMemory->GetKasenCount(), 1);
    EXPECT_EQ(fromMemory->Land().GetHeights(), fromDisk->Land().GetHeights());
    EXPECT_EQ(fromMemory->GetFileDigest(), fromDisk->GetFileDigest());
    // Cut anywhere, the bytes in memory answer as the file does.
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 23 + 1) {
        // The step is size / 23 + 1, which gives at most 23 cuts and is at least 1 even for a very
        // short file. The first cut is at 0, so an empty file is compared as well.
        const std::string part = bytes.substr(0, cut);
        const auto path = kzr_test::TestFile("cut_older.kzrqj");
        WriteFileBytes(path, part);
        auto disk = NewDocument();
        auto memory = NewDocument();
        // Both opens get the same path, so a difference in the result can only come from where the
        // bytes were read.
        EXPECT_EQ(
            OpenLayoutFromMemory(*memory, reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), ToU16(path)),
            OpenLayoutFile(*disk, ToU16(path)))
            << "cut at " << cut;
    }
}

TEST_F(OlderLayoutTest, LabelsWiresLandSkyAndResourcesOpenFieldForField)
{
    OlderLayoutBytes file;
    // kOlderLayoutScript names script 12, and the scripts block then holds a script with that id.
    // The number comes back at the end of the test as layoutScriptId.
    file.body = Labels(2) + Wires() + Land() + Sky() + Resources() + OldInt(kOlderLayoutScript, 12) +
                OldHead(kOlderScripts) + OldRecordBytes(kOlderScript, Le32(12)) + OldRecordBytes(0x70102, "print") +
                OldHead(kOlderScriptsEnd);
    auto document = Open(file.Build());

    ASSERT_EQ(document->GetLabelCount(), 2);
    CLabel* first = document->FindLabelById(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetText(), u"駅 1");
    EXPECT_DOUBLE_EQ(first->GetPosition().x, 10.0);
    ASSERT_NE(document->FindLabelById(2), nullptr);
    EXPECT_EQ(document->FindLabelById(2)->GetText(), u"駅 2");
    // Labels 1 and 2: the next label takes 3.
    EXPECT_EQ(document->NextLabelId(), 3);

    ASSERT_EQ(document->GetKasenCount(), 1);
    CKasen* wire = document->GetFirstKasen();
    EXPECT_DOUBLE_EQ(wire->GetEnd(1).x, 300.0);
    EXPECT_EQ(wire->GetType(), 1);
    EXPECT_EQ(document->NextWireId(), 2);

    EXPECT_FLOAT_EQ(document->Land().GetHeights()[0], -10.0f);
    // Heights are compared at two neighbouring points with different values, so a shift by one
    // entry would be noticed.
    EXPECT_FLOAT_EQ(document->Land().GetHeights()[1], 1.0f);

    CSkyDome& sky = document->Sky();
    // Type 2 and longitude 45 come from the first two values of 0x30005, weather from 0x30006 and
    // fog type from 0x30007. The numbers mostly differ, so that records taken for each other show
    // up.
    EXPECT_EQ(sky.GetSunlightType(), 2);
    EXPECT_FLOAT_EQ(sky.GetSunLongitude(), 45.0f);
    EXPECT_EQ(sky.GetWeather(), 1);
    EXPECT_EQ(sky.GetFogType(), 3);
    EXPECT_TRUE(sky.GetCloudLayer(0).display);
    EXPECT_EQ(sky.GetCloudLayer(0).blend, 2);
    EXPECT_EQ(sky.GetName(), u"夕焼け");
    EXPECT_FLOAT_EQ(sky.GetFogStrength(), 0.25f);
    EXPECT_FLOAT_EQ(sky.GetBloom(), 0.0f);
    // The picture inside the sky block ends up among the system resources under a fixed id. Its 8
    // by 4 size shows that it was decoded and not only stored.
    COptionResource* skyPicture = document->SystemResources().FindById(kSkyRawPictureId);
    ASSERT_NE(skyPicture, nullptr);
    EXPECT_EQ(skyPicture->name, u"skypic");
    EXPECT_EQ(skyPicture->width, 8);
    EXPECT_EQ(skyPicture->height, 4);

    COptionResourceList& resources = document->LayoutResources();
    ASSERT_EQ(resources.GetCount(), 2);
    EXPECT_EQ(resources.GetFirst()->id, 3);
    EXPECT_EQ(resources.GetFirst()->name, u"memo");
    EXPECT_EQ(resources.GetFirst()->kind, kResourceText);
    // Compared with its length, so bytes too many or too few at the end of the data would fail.
    EXPECT_EQ(std::string(resources.GetFirst()->data.begin(), resources.GetFirst()->data.end()), "hello");
    EXPECT_EQ(resources.GetFirst()->Next()->id, 4);
    EXPECT_EQ(resources.GetNextId(), 5);
    EXPECT_EQ(document->FileState().older.layoutScriptId, 12);
}

TEST_F(OlderLayoutTest, SavedInTheCurrentFormatItOpensTheSame)
{
    OlderLayoutBytes file;
    file.title = u"古い作品";
    file.body = EveryClass() + Labels(2) + Wires() + Land() + Sky() + Resources();
    auto older = Open(file.Build());
    const auto path = TestFile("converted.kzrqj");
    // Saved under another name than the older file, then opened into a fresh document, so nothing
    // left in memory can stand in for a value the save lost.
    ASSERT_EQ(SaveLayoutFile(*older, ToU16(path)), S_OK);
    auto current = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*current, ToU16(path)), kLayoutOpenOk);

    EXPECT_EQ(current->GetTitle(), older->GetTitle());
    EXPECT_EQ(current->GetWidth(), older->GetWidth());
    ASSERT_EQ(current->GetObjectList()->GetCount(), older->GetObjectList()->GetCount());
    // Objects are matched by id and not by place in the list. With the counts equal and each older
    // id found again, no object was lost on the way.
    for (CKZRData* object = older->GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext())) {
        CKZRData* again = ObjectOf(*current, object->id);
        // Has to be an ASSERT, because the checks below follow the pointer.
        ASSERT_NE(again, nullptr) << object->id;
        EXPECT_EQ(typeid(*again), typeid(*object)) << object->id;
        EXPECT_EQ(again->name, object->name) << object->id;
        EXPECT_DOUBLE_EQ(again->position.x, object->position.x) << object->id;
        EXPECT_FLOAT_EQ(again->rotation, object->rotation) << object->id;
    }
    ASSERT_EQ(current->GetLabelCount(), 2);
    ASSERT_NE(current->FindLabelById(1), nullptr);
    EXPECT_EQ(current->FindLabelById(1)->GetText(), u"駅 1");
    ASSERT_EQ(current->GetKasenCount(), 1);
    EXPECT_EQ(current->GetFirstKasen()->GetType(), 1);
    EXPECT_EQ(current->Land().GetHeights(), older->Land().GetHeights());
    EXPECT_EQ(current->Sky().GetName(), u"夕焼け");
    EXPECT_EQ(current->LayoutResources().GetCount(), 2);
    EXPECT_EQ(current->NextLabelId(), 3);
    ASSERT_NE(current->SystemResources().FindById(kSkyRawPictureId), nullptr);
}

// [SECTION] Embedded models

// The container models as the reader sees them: a store holding "key2" at
// version 4, and the imports the reader asks for.
class RecordingContainers : public ContainerListService {
public:
    // Keeps a reference to the test's list, so the containers must be taken out again before that
    // list goes away.
    explicit RecordingContainers(std::vector<std::string>& imported) : m_imported(imported) {}
    bool IsStoredModel(const char16_t* key, std::int64_t version) override
    {
        // The store counts as up to date for any version up to its own: key2 at 4 is held already,
        // while key2 at 5 would have to be imported.
        return std::u16string(key) == u"key2" && version <= 4;
    }
    HRESULT ImportModel(const std::uint8_t* blob, std::size_t length) override
    {
        // Copies the bytes, so the later comparison does not depend on how long the reader keeps
        // its buffer.
        m_imported.emplace_back(reinterpret_cast<const char*>(blob), length);
        return S_OK;
    }

private:
    std::vector<std::string>& m_imported;
};

TEST_F(OlderLayoutTest, EmbeddedModelsAreImportedUntilOneDoesNotMatchItsDigest)
{
    std::vector<std::string> imported;
    CAppBase::Get()->SetContainers(std::make_unique<RecordingContainers>(imported));
    const std::string data = "model data";
    const MD5 md5(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // The digest goes into the file as its 16 raw bytes, not as hex text.
    const std::string digest(reinterpret_cast<const char*>(md5.raw_digest().data()), 16);
    const std::string wrong(16, '\0');
    OlderLayoutBytes file;
    // The order matters here. The model "after" has a matching digest and is still expected not to
    // be imported, because the mismatch of "bad" ends the reading of models. The lower-land record
    // comes last so the test can see that the body goes on being read.
    file.body = OldHead(kOlderModels) + kzr_test::OldModel(u"key1", 3, digest, data) +
                kzr_test::OldModel(u"key2", 4, digest, data, kOlderModelOld) +
                kzr_test::OldModel(u"bad", 1, wrong, data) + kzr_test::OldModel(u"after", 1, digest, data) +
                OldHead(kOlderModelsEnd) + OldInt(kOlderLowerLand, 0);
    auto document = Open(file.Build());
    // key1 is imported; key2 is stored at its version already.
    EXPECT_EQ(imported, std::vector<std::string>{data});
    // Counts imports only: key2 was read but needed none.
    EXPECT_EQ(document->FileState().older.importedModels, 1);
    // Taken out before the list goes out of scope, since the containers refer to it. Only EXPECT
    // checks stand above, so no failure can return from the test before this line.
    CAppBase::Get()->SetContainers(nullptr);
    // What followed the damaged model was read as body records.
    EXPECT_TRUE(document->StartSettings().lowerLand);
}

// [SECTION] Shared older readers

TEST_F(OlderLayoutTest, RecordSearchAndPictureBlockStopAtTheEndOfTheFile)
{
    const auto path = TestFile("records.bin");
    // Each use rewrites the same path. Every CDiskFile therefore lives in a scope of its own and
    // is gone before the next write. A failed ASSERT leaves only this lambda and not the test.
    auto openWith = [&](const std::string& bytes, CDiskFile& file) {
        WriteFileBytes(path, bytes);
        ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
    };
    {
        CDiskFile file;
        openWith(OldInt(0x111, 1) + OldRecordBytes(0x222, "abc") + OldInt(0x333, 5), file);
        // The search passes over 0x111 and 0x222 by their lengths and returns the length of the
        // record it found, 4. The file then stands at the content, so the next read gives 5.
        EXPECT_EQ(SeekOldRecord(file, 0x333), 4);
        EXPECT_EQ(file.ReadInt(), 5);
        // Not found before the end, and a length past the end: -1.
        EXPECT_EQ(SeekOldRecord(file, 0x444), -1);
    }
    {
        CDiskFile file;
        // The record claims 1000 bytes and the file ends right after the length.
        openWith(OldInt(0x111, 1) + Le32(0x222) + Le32(1000), file);
        EXPECT_EQ(SeekOldRecord(file, 0x333), -1);
    }
    // A picture starts with the value 1 and its length, then the image bytes. Each refused case
    // breaks one of these and leaves the parts before it right.
    struct Case {
        const char* what;
        std::string bytes;
        bool read;
    } cases[] = {
        {"a picture", kzr_test::OldPicture(BmpBytes(4, 2)), true},
        {"first value other than 1", Le32(2) + Le32(4) + "abcd", false},
        {"length past the file", Le32(1) + Le32(1000) + "abcd", false},
        {"bytes that do not decode", kzr_test::OldPicture("not an image"), false},
        {"cut before the length", Le32(1), false},
    };
    for (const Case& c : cases) {
        CDiskFile file;
        openWith(c.bytes, file);
        CGPicture picture;
        EXPECT_EQ(ReadOldPicture(file, picture), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(picture.GetWidth(), 4) << c.what;
        }
    }
}

TEST_F(OlderLayoutTest, OlderMemoryFormOfAResourceListFillsTheListInOrder)
{
    // A wave file with a complete header and no samples: 44 bytes in all, so the RIFF size is 44 -
    // 8 = 36, and 22050 frames of 4 bytes make 88200 bytes a second. The short strings are given a
    // length because they contain zero bytes.
    const std::string wave = "RIFF" + Le32(36) + "WAVEfmt " + Le32(16) + std::string("\x01\x00\x02\x00", 4) +
                             Le32(22050) + Le32(88200) + std::string("\x04\x00\x10\x00", 4) + "data" + Le32(0);
    const std::string bytes = OldInt(0x9002, 8) + OldRecordBytes(0x9100, Le32(2) + Le32(0)) +
                              OldRecordBytes(0x9102, OldUnits(u"horn", 48)) +
                              OldRecordBytes(0x9103, Le32(kResourceWave) +
                                                         Le32(static_cast<std::uint32_t>(wave.size())) + wave) +
                              OldHead(0x9101) + OldRecordBytes(0x9100, Le32(5) + Le32(2)) +
                              OldRecordBytes(0x9102, OldUnits(u"bell", 48)) + OldHead(0x9101) +
                              // An item after an unknown item is dropped.
                              OldRecordBytes(0x9100, Le32(6) + Le32(99)) + OldHead(0x9101) + OldHead(0x9001) +
                              "trailing";
    COptionResourceList list;
    OlderBytes cursor(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(list.ReadOldMemory(cursor));
    // Reading stops right behind the list's end record 0x9001, which leaves the 8 letters of
    // "trailing" for whoever reads next.
    EXPECT_EQ(cursor.Remaining(), 8u);
    // Taken from record 0x9002. One past the highest id in the list would be 6 here.
    EXPECT_EQ(list.GetNextId(), 8);
    ASSERT_EQ(list.GetCount(), 2);
    COptionResource* horn = list.GetFirst();
    EXPECT_EQ(horn->id, 2);
    EXPECT_EQ(horn->name, u"horn");
    EXPECT_EQ(horn->resourceClass, kResourceClassSound);
    // Read from the wave header, since no record of the list holds the rate.
    EXPECT_EQ(horn->sampleRate, 22050);
    EXPECT_EQ(horn->Next()->id, 5);

    // The sound items are indexed with their keys; no sound bank yet.
    ResourceIndex index;
    index.BuildSounds(list, 3);
    // Only "horn" gets an entry, as "bell" has no wave data. With 3 as the argument its key is
    // 0xF00000 + 0x30000 = 0xF30000.
    ASSERT_EQ(index.GetEntries().size(), 1u);
    EXPECT_EQ(index.GetEntries()[0].soundKey, 0xF00000 + 3 * 0x10000);
    EXPECT_EQ(index.GetEntries()[0].dataSize, static_cast<std::int32_t>(wave.size()));
    EXPECT_EQ(index.FindDataById(2), nullptr);
    index.Clear();
    EXPECT_TRUE(index.GetEntries().empty());

    // A list cut inside an item leaves no half-read item behind.
    for (std::size_t cut : {bytes.size() - 20, std::size_t{40}}) {
        // The first cut removes "trailing" and twelve bytes before it, so the list never reaches
        // its end. The cut at 40 falls among the records of the first item. Both must be refused,
        // whatever was already taken into the list.
        COptionResourceList partial;
        OlderBytes shortCursor(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut);
        EXPECT_FALSE(partial.ReadOldMemory(shortCursor)) << cut;
        for (COptionResource* item = partial.GetFirst(); item; item = item->Next())
            EXPECT_NE(item->id, 6) << cut;
    }
}

// [SECTION] Damage

TEST_F(OlderLayoutTest, CutOrChangedFilesGiveAResultAndNeverCrash)
{
    OlderLayoutBytes file;
    file.title = u"壊れ";
    // Every part in the used lists is installed or is the older sensor, so no missing-parts
    // question comes up and a cancelled open is not among the allowed results.
    file.body = UsedLists(113) + EveryClass() + Labels(2) + Wires() + Land() + Sky() + Resources();
    const std::string bytes = file.Build();
    const std::set<int> allowed = {kLayoutOpenOk, kLayoutOpenNotLayout, kLayoutOpenBadOlderHeader};
    auto open = [&](const std::string& damaged) {
        const auto path = TestFile("damaged.kzrqj");
        WriteFileBytes(path, damaged);
        auto document = NewDocument();
        return OpenLayoutFile(*document, ToU16(path));
    };
    int refused = 0;
    for (int i = 0; i < 50; ++i) {
        // Cut at 50 offsets through the header records and the body.
        const std::size_t at = 442 + (bytes.size() - 442) * static_cast<std::size_t>(i) / 50;
        // With i at 49 the last cut still leaves off about a fiftieth of the bytes past 442, so
        // the whole file is not among the cases.
        const int result = open(bytes.substr(0, at));
        EXPECT_TRUE(allowed.count(result)) << "cut at " << at << ": " << result;
        refused += result != kLayoutOpenOk;
    }
    // A cut inside a block is damage: most cuts are refused.
    EXPECT_GT(refused, 40);
    // The seed is fixed, so a failing round comes back on the next run and its number in the
    // message is enough to find it.
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        std::string changed = bytes;
        // Four bytes are changed per round, and none in the first 446, so the damage falls on the
        // records and not on the start of the file.
        for (int k = 0; k < 4; ++k)
            changed[446 + random() % (changed.size() - 446)] = static_cast<char>(random());
        const int result = open(changed);
        EXPECT_TRUE(allowed.count(result)) << i << ": " << result;
    }
}

// A record no reader takes is passed over by its length: one whose length
// runs past the end of the file ends the body there, and the layout opens
// with what came before it.
TEST_F(OlderLayoutTest, UnknownRecordRunningPastTheFileEndsTheBody)
{
    // The first length is the largest kind that still fits a signed number. The second would be
    // -16 if read as signed and could send a reader backwards. The third is small but still more
    // than the 16 bytes that are there.
    for (std::uint32_t length : {0x7FFFFFF0u, 0xFFFFFFF0u, 64u}) {
        SCOPED_TRACE(length);
        OlderLayoutBytes file;
        file.body = Objects(OldObjectHead(10, 0, 1, 100) + OldPlacement(100, 0, 250, 90) + OldClassBlock(0x20301, "")) +
                    OldInt(kOlderStartTrain, 42) + Le32(0x12345) + Le32(length) + std::string(16, '\x5A');
        // Without the end record the 16 filler bytes are the last in the file, and the body has to
        // end by itself.
        file.endRecord = false;
        auto document = Open(file.Build());
        // This is the difference to a bad length inside a known block, which marks the document as
        // damaged. The rail and the start train written before the unknown record must both be
        // there.
        EXPECT_FALSE(document->FileState().damaged);
        EXPECT_NE(ObjectOf(*document, 10), nullptr);
        EXPECT_EQ(document->StartSettings().startTrain, 42);
    }
}

TEST_F(OlderLayoutTest, LengthsPastTheFileAreRefusedAsDamage)
{
    // Only the length field; each case puts a tag in front of it and nothing behind.
    const std::string pastFile = Le32(0x7FFFFFF0);
    // (A record no reader takes ends the body instead: see above.)
    const std::string cases[] = {
        OldHead(kOlderObjects) + Le32(0x20100) + pastFile,           // an object head
        OldHead(kOlderLabels) + Le32(kOlderLabel) + pastFile,        // a label head
        OldHead(kOlderResources) + Le32(0x60104) + pastFile,         // a resource record
        OldHead(kOlderSky) + Le32(0x30005) + pastFile,               // a sky record
        OldHead(kOlderUsedLists) + Le32(0x7FFFFFFF) + Le32(0),       // a used-list count
        OldHead(kOlderScripts) + Le32(kOlderScript) + pastFile,      // a script
        OldHead(kOlderModels) + Le32(kOlderModel) + pastFile,        // a model
        OldHead(kOlderObjects) + Layer() + OldHead(0x20001 + 0x1FF), // a block without its end
    };
    for (const std::string& body : cases) {
        OlderLayoutBytes file;
        file.body = body;
        // Left out so that the bad length or the open block is the last thing in the file.
        file.endRecord = false;
        auto document = Open(file.Build(), kLayoutOpenNotLayout);
        // The open is refused, but the document can still be asked, and the flag tells damage
        // apart from a file that was never a layout.
        EXPECT_TRUE(document->FileState().damaged);
    }
}

} // namespace
