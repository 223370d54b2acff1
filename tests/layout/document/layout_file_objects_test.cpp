// Layout files with objects: layers, groups and parts in the layer tree.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

#include "core/image/line2d_mesh.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/parts/parts.h"
#include "platform/files/file.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/manual_clock.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::ReadFileBytes;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

// Fixture that builds a small layout in memory, saves it to disk, opens the file in a new document
// and compares the two, or their bytes. MakeLayout gives the source document and Open the reloaded
// one. Both go through NewDocument, so both find their parts through the same resolver over the
// fixture's parts and installed ids. Tests change what a load can find by editing those two
// members, and change the file itself by rewriting its records between save and open.
class LayoutFileObjectsTest : public ::testing::Test {
protected:
    LayoutFileObjectsTest() : clock(1700000000000)
    {
        // Gives parts 500 and 501, each with a square outline from -40 to 40, so that objects made
        // from them have an extent to compute bounds from.
        for (std::uint32_t i = 0; i < 2; ++i) {
            auto part = std::make_unique<CKZRParts>();
            part->partId = 500 + i;
            part->name.SetText(i == 0 ? u"ベンチ" : u"小屋");
            part->outline = std::make_unique<CLine2DMesh>();
            part->outline->CreateLines(4);
            const Line2DColour white;
            part->outline->AddRect({-40, -40}, {40, 40}, white, white);
            parts.push_back(std::move(part));
        }
    }

    // A document whose parts are the installed ones of this test.
    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // The lookup reads parts and installed at the time of the call, so a test can withdraw a
        // part by erasing its id while the part itself stays alive for objects that already use
        // it. The lambda holds this, so a document must not outlive the fixture.
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            for (auto& part : parts)
                if (part->partId == partId && installed.count(partId))
                    return part.get();
            return nullptr;
        });
        return document;
    }

    // Two layers, a group in the first, parts in both and in the group.
    std::unique_ptr<CKZRDocument> MakeLayout()
    {
        auto document = NewDocument();
        document->NewLayout();
        CKZRDataList* list = document->GetObjectList();
        CKZRData* layer = list->GetFirst();
        CKZRData* second = document->CreateLayer(0, 0);
        // The second argument is the parent: 0 above makes a top-level layer, while the first
        // layer's id here makes a folder inside it, which the tests recognise as a folder with a
        // parent.
        CKZRData* group = document->CreateLayer(0, layer->id);
        auto place = [&](std::uint32_t parentId, CKZRParts* part, double x, double z, float angle) {
            CUndoGroupScope scope(&document->Undo(), 10);
            CKZRData* object = list->CreateObjectInTree(0, parentId, part, 0);
            object->SetPositionRaw(Vec3d{x, 5.0, z});
            object->rotation = angle;
            // Position and rotation are set directly on the object, so the bounds are brought up
            // to date only after both are in place.
            object->UpdateBounds();
            // The third channel comes from x, so x 100 gives 0.1 and x 700 gives 0.7. No two
            // placed objects share a colour, and a mix-up between them shows in the comparison.
            const float rgb[3] = {0.25f, 0.5f, static_cast<float>(x / 1000.0)};
            object->SetColor(rgb);
            return object;
        };
        place(layer->id, parts[0].get(), 100, 200, 0)->SetName(u"ベンチ北");
        // This object and the one at x 700 get no name here and keep the one they were created
        // with, so the layout holds both given and default names.
        place(layer->id, parts[1].get(), 300, 400, 90);
        place(static_cast<std::uint32_t>(group->GetObjectId()), parts[0].get(), 500, 600, 45)->SetName(u"in group");
        place(static_cast<std::uint32_t>(second->GetObjectId()), parts[1].get(), 700, 800, 180);
        // As the editor leaves a group: bounds from its members, on the land.
        auto* groupObject = list->FindById(static_cast<std::uint32_t>(group->GetObjectId()));
        // Has to follow the placing of the member above, since the group takes its bounds from
        // what it contains.
        groupObject->UpdateGroupBounds();
        groupObject->PlaceGroupOnLand();
        CTreeContent* node = document->Tree().FindNode(static_cast<std::uint32_t>(second->GetObjectId()));
        // A hidden layer gives the comparison of hidden flags a value that differs between nodes.
        node->SetHidden(true);
        // What the file stores of the tree's largest id, as a loaded tree has it.
        document->Tree().RecomputeMaxId();
        // Checked after reopening, and later changed to 1 by the failed-write test to tell a new
        // save from the old one.
        document->Sky().SetWeather(2);
        return document;
    }

    // Collects the objects in list order, which the callers rely on when they pair two documents
    // by index. The pointers are borrowed and hold only while the document keeps its objects.
    static std::vector<CKZRData*> Objects(CKZRDocument& document)
    {
        std::vector<CKZRData*> out;
        for (CKZRData* o = document.GetObjectList()->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            out.push_back(o);
        return out;
    }

    // Gives 0 both for an object without a tree node and for one whose node has no parent, such as
    // a top-level layer.
    static std::uint32_t ParentId(CKZRData* object)
    {
        CTreeContent* node = AsTreeContent(object->GetTreeNode());
        return node && node->Parent() ? node->Parent()->GetId() : 0;
    }

    // Pairs the objects by their place in the list, so a changed order counts as a difference too.
    // Coordinates and rotation are compared exactly, without a tolerance, because a save and load
    // must not alter them.
    static void ExpectSameObjects(CKZRDocument& a, CKZRDocument& b)
    {
        const auto left = Objects(a);
        const auto right = Objects(b);
        ASSERT_EQ(left.size(), right.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            CKZRData* x = left[i];
            CKZRData* y = right[i];
            SCOPED_TRACE(x->id);
            EXPECT_EQ(x->id, y->id);
            EXPECT_EQ(x->GetPartId(), y->GetPartId());
            EXPECT_EQ(x->typeCode, y->typeCode);
            EXPECT_EQ(x->name, y->name);
            EXPECT_EQ(x->position.x, y->position.x);
            EXPECT_EQ(x->position.y, y->position.y);
            EXPECT_EQ(x->position.z, y->position.z);
            EXPECT_EQ(x->rotation, y->rotation);
            EXPECT_EQ(std::memcmp(x->colour, y->colour, sizeof x->colour), 0);
            // Stops the helper before the lines below use the node. A failed ASSERT returns only
            // from this function, and the calling test goes on.
            ASSERT_TRUE(y->GetTreeNode());
            EXPECT_EQ(ParentId(x), ParentId(y));
            EXPECT_EQ(AsTreeContent(x->GetTreeNode())->IsFolder(), AsTreeContent(y->GetTreeNode())->IsFolder());
            EXPECT_EQ(AsTreeContent(x->GetTreeNode())->IsHidden(), AsTreeContent(y->GetTreeNode())->IsHidden());
        }
    }

    // Opens the file into a document that already has its part resolver, since loading has to turn
    // part ids into parts. The result is checked with EXPECT, so the document is returned even
    // when the open was expected to fail or did so unexpectedly.
    std::unique_ptr<CKZRDocument> Open(const std::filesystem::path& path, int result = 0)
    {
        auto document = NewDocument();
        document->ResetForLoad();
        EXPECT_EQ(OpenLayoutFile(*document, ToU16(path)), result);
        return document;
    }

    kzr_test::ManualClock clock;
    // Owned through pointers, so a part keeps its address when a test appends another and the
    // vector grows. Raw pointers given out by the resolver stay valid for that reason.
    std::vector<std::unique_ptr<CKZRParts>> parts;
    // Ids the resolver will hand out. Tests add 502 for a part of their own or erase 501 to make
    // it missing.
    std::set<std::uint32_t> installed = {500, 501};
};

TEST_F(LayoutFileObjectsTest, ObjectsAndTheirTreeOpenAsSavedAndSaveAgainByteForByte)
{
    auto original = MakeLayout();
    const auto first = TestFile("objects.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(first)), S_OK);
    auto reopened = Open(first);
    ExpectSameObjects(*original, *reopened);
    EXPECT_EQ(reopened->Sky().GetWeather(), 2);
    // The two files are compared whole, so the count is put back to 0 before the second save.
    reopened->SetSaveCount(0);
    const auto second = TestFile("objects2.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(second)), S_OK);
    EXPECT_TRUE(ReadFileBytes(first) == ReadFileBytes(second));

    // The used-part lists: one package, each part with its count.
    const std::string bytes = ReadFileBytes(first);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> used; // part, count
    // Walks the records after the 8 leading bytes. Each has a 12-byte header with tag and length
    // in its first two words, then the payload, so a record at 8 with length 16 is followed by one
    // at 36. The condition ends the walk when no full header is left.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (tag == kLayoutUsedPart) {
            std::uint32_t part, count;
            // The payload starts at offset 12: the part id is its first word and the count its
            // third, at offset 20.
            std::memcpy(&part, bytes.data() + at + 12, 4);
            std::memcpy(&count, bytes.data() + at + 20, 4);
            used.emplace_back(part, count);
        }
        at += 12 + length;
    }
    // Part 500 stands at x 100 and 500, part 501 at x 300 and 700, which makes two entries with a
    // count of 2 each. Layers and the group add no entry.
    EXPECT_EQ(used.size(), 2u);
    for (auto [part, count] : used)
        EXPECT_EQ(count, 2u) << part;
}

TEST_F(LayoutFileObjectsTest, OpeningClearsTheSavedSelectionOutsideLockedLayersAndKeepsGroupBounds)
{
    auto original = MakeLayout();
    // Everything saved selected; the second layer (that of the object at
    // x 700) locked, its member not.
    CTreeContent* secondLayer = nullptr;
    // The layer is reached through its only member, as the parent of that object's tree node.
    for (CKZRData* object : Objects(*original))
        if (object->position.x == 700)
            secondLayer = AsTreeContent(object->GetTreeNode())->Parent();
    ASSERT_TRUE(secondLayer);
    for (CKZRData* object : Objects(*original)) {
        CTreeContent* node = AsTreeContent(object->GetTreeNode());
        const bool locked = node == secondLayer;
        // The second layer is stored locked and unselected, all other nodes selected and unlocked.
        // Expanded and hidden are passed back unchanged.
        node->SetStatusRaw(!locked, locked, node->IsExpanded(), node->IsHidden());
    }
    const auto path = TestFile("selected.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);
    auto reopened = Open(path);
    int groups = 0;
    for (CKZRData* object : Objects(*reopened)) {
        SCOPED_TRACE(object->id);
        CTreeContent* node = AsTreeContent(object->GetTreeNode());
        const bool inLockedLayer = node->Parent() && node->Parent()->IsLocked();
        // Only the object at x 700 has a locked parent, so it alone keeps its selection. The
        // locked layer itself has no parent and was saved unselected.
        EXPECT_EQ(node->IsSelected(), inLockedLayer);
        // Passes over plain objects and top-level layers, which leaves the group.
        if (!node->IsFolder() || !node->Parent())
            continue;
        // The group's bounds are those of its members as they now stand.
        ++groups;
        // The original document is still in memory and ids survive the save, so the group's
        // counterpart is found by id.
        CKZRData* saved = original->GetObjectList()->FindById(object->id);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(object->groupBounds[i], saved->groupBounds[i]) << i;
        EXPECT_EQ(object->boundsMinX, saved->boundsMinX);
        EXPECT_EQ(object->boundsMaxZ, saved->boundsMaxZ);
        EXPECT_EQ(object->position.x, saved->position.x);
        EXPECT_EQ(object->position.z, saved->position.z);
    }
    // Makes sure the bounds checks in the loop really ran, once.
    EXPECT_EQ(groups, 1);
}

TEST_F(LayoutFileObjectsTest, AWriteThatFailsInsideAnObjectBlockFailsTheSaveAndKeepsTheOldFile)
{
    auto document = MakeLayout();
    const auto path = TestFile("objects_safe.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string old = ReadFileBytes(path);
    // Makes the content to be saved differ from the old file, so that a partly or wholly replaced
    // file would show.
    document->Sky().SetWeather(1);

    // A limit that no write reaches: the probe save succeeds and serves to count its writes. It
    // goes to another path, so the old file is left alone.
    platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(TestFile("objects_probe.kzrqj"))), S_OK);
    const std::int64_t writes = platform::FileWriteCountForTesting();
    // Repeats the save once for each write and lets a different one fail each time. With 3 writes,
    // numbers 0, 1 and 2 fail in turn, which covers writes inside object blocks as well as those
    // around them.
    for (std::int64_t fail = 0; fail < writes; ++fail) {
        platform::SetFileWriteFaultForTesting(fail);
        EXPECT_EQ(SaveLayoutFile(*document, ToU16(path)), E_FAIL) << "write " << fail;
        EXPECT_TRUE(ReadFileBytes(path) == old) << "write " << fail;
    }
    // Switches the fault off again. The same document must still save after all those failures,
    // and the reopened file must carry weather 1.
    platform::SetFileWriteFaultForTesting(-1);
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    EXPECT_EQ(Open(path)->Sky().GetWeather(), 1);
}

TEST_F(LayoutFileObjectsTest, NextCommandIdIsRecountedFromTheLoadedSensors)
{
    auto sensorPart = std::make_unique<CKZRParts>();
    sensorPart->partId = 502;
    // This kind makes the list create a CKZRSYSATS, which the cast further down checks.
    sensorPart->kindCode = kSystemPartATS;
    sensorPart->outline = std::make_unique<CLine2DMesh>();
    sensorPart->outline->CreateLines(4);
    // Taken before the move. The part stays at the same address when ownership passes to the
    // vector.
    CKZRParts* sensorParts = sensorPart.get();
    parts.push_back(std::move(sensorPart));
    installed.insert(502);

    struct Case {
        const char* what;
        std::int32_t storedCounter;
        std::int32_t expected;
    };
    // The highest command id in the saved sensors is 41, so the next one is 42 whether the stored
    // counter lags behind or runs ahead.
    const Case cases[] = {
        {"counter behind the commands", 3, 42},
        {"counter beyond the commands", 99, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto document = MakeLayout();
        CKZRDataList* list = document->GetObjectList();
        const std::uint32_t layerId = list->GetFirst()->id;
        std::vector<CKZRSYSATS*> sensors;
        for (int i = 0; i < 2; ++i) {
            CUndoGroupScope scope(&document->Undo(), 10);
            auto* ats = dynamic_cast<CKZRSYSATS*>(list->CreateObjectInTree(0, layerId, sensorParts, 0));
            ASSERT_NE(ats, nullptr);
            sensors.push_back(ats);
        }
        // The second sensor receives 40 and 41. The first gets one command whose id is then
        // overwritten with 7, so the highest id is not on the first sensor and a count that looked
        // only there would give 8.
        document->NextAtsCommandId() = 40;
        ASSERT_NE(sensors[1]->AddCommand(0), nullptr); // 40
        ASSERT_NE(sensors[1]->AddCommand(0), nullptr); // 41
        ASSERT_NE(sensors[0]->AddCommand(0), nullptr);
        sensors[0]->commands.back().id = 7;
        // Set after the commands exist, because adding them moves the counter.
        document->NextAtsCommandId() = c.storedCounter;
        const auto path = TestFile("sensors.kzrqj");
        ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);

        auto reopened = Open(path);
        EXPECT_EQ(reopened->NextAtsCommandId(), c.expected);
    }
    // Without sensors the count starts again at 1.
    auto plain = MakeLayout();
    // A value other than 1, so that a stored counter simply taken over on open would be noticed.
    plain->NextAtsCommandId() = 50;
    const auto path = TestFile("no-sensors.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*plain, ToU16(path)), S_OK);
    EXPECT_EQ(Open(path)->NextAtsCommandId(), 1);
}

TEST_F(LayoutFileObjectsTest, UnknownObjectRecordsStayWithTheirObject)
{
    auto original = MakeLayout();
    const auto path = TestFile("records.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);
    std::string bytes = ReadFileBytes(path);
    // Before the end of every object block: a record of a newer version and
    // an object script.
    const std::string end = ChunkBytes(kLayoutObjectEnd, "");
    const std::string extra = ChunkBytes(0x20199, "newer record") + ChunkBytes(0x70102, Le32(9) + Le32(3)) +
                              ChunkBytes(0x70104, Le32(4) + std::string("name", 4) + std::string(1, '\0')) +
                              ChunkBytes(0x701FF, "");
    int blocks = 0;
    // The insertion pushes the end record back, so the search resumes behind both the new records
    // and that end record; otherwise it would find the same one again without end. The extra
    // records take 77 bytes: an end record at 100 moves to 177 and the search goes on at 189.
    for (std::size_t at = bytes.find(end); at != std::string::npos; at = bytes.find(end, at + extra.size() + 12)) {
        bytes.insert(at, extra);
        ++blocks;
    }
    // Two layers, one group and four placed parts each have a block.
    ASSERT_EQ(blocks, 7);
    WriteFileBytes(path, bytes);
    auto reopened = Open(path);
    ExpectSameObjects(*original, *reopened);
    reopened->SetSaveCount(0);
    const auto again = TestFile("records2.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(again)), S_OK);
    // Compared with the edited bytes, not with the first save: the added records must come back
    // unchanged and at the same place in each object's block.
    EXPECT_TRUE(ReadFileBytes(again) == bytes);
}

TEST_F(LayoutFileObjectsTest, AnObjectBlockWithoutANameGivesTheDefaultNameAndAGivenNameStays)
{
    auto original = MakeLayout();
    const auto objects = Objects(*original);
    CKZRData* unnamed = nullptr; // its block loses its name record
    CKZRData* empty = nullptr;   // an empty name is not written
    // Picks two objects that reach the nameless state by different ways: one has its record cut
    // from the file, the other, the first with part 501, is saved with an empty name.
    for (CKZRData* object : objects) {
        if (object->name == u"in group")
            unnamed = object;
        else if (object->GetPartId() == 501 && !empty)
            empty = object;
    }
    ASSERT_TRUE(unnamed && empty);
    empty->SetName(u"");
    const auto path = TestFile("names.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);
    const std::string bytes = ReadFileBytes(path);
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // Builds the value from the highest byte down, so bytes 05 01 00 00 give 261. The cast to
        // unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::string cut = bytes.substr(0, 8);
    std::uint32_t blockId = 0;
    int dropped = 0;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t tag = le32(at), length = le32(at + 4);
        // An object's id is the first word of its begin record. It is remembered because the
        // records that follow in the block do not repeat it, and the name record must be dropped
        // for one object only.
        if (tag == kLayoutObjectBegin)
            blockId = le32(at + 12);
        if (tag == 0x20101 && blockId == unnamed->id)
            ++dropped;
        else
            cut.append(bytes, at, 12 + length);
        at += 12 + length;
    }
    // Shows that the cut took effect exactly once; without it the test could pass on an unchanged
    // file.
    ASSERT_EQ(dropped, 1);
    WriteFileBytes(path, cut);

    auto reopened = Open(path);
    const auto loaded = Objects(*reopened);
    ASSERT_EQ(loaded.size(), objects.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(objects[i]->id);
        const bool nameless = objects[i] == unnamed || objects[i] == empty;
        // An object with id 5 would be called DATA_5. The text is plain ASCII, so copying it
        // character by character below gives valid UTF-16.
        const std::string defaultName = "DATA_" + std::to_string(objects[i]->id);
        EXPECT_EQ(loaded[i]->name,
                  nameless ? std::u16string(defaultName.begin(), defaultName.end()) : objects[i]->name);
        // The UTF-8 copy of the name has to agree with the UTF-16 one in both the default and the
        // given case.
        EXPECT_EQ(loaded[i]->nameUtf8, nameless ? defaultName : objects[i]->nameUtf8);
    }
    // An object made outside a file's block has its default name at once.
    CUndoGroupScope scope(&reopened->Undo(), 10);
    CKZRData* made = reopened->GetObjectList()->CreateObject(parts[0].get(), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->nameUtf8, "DATA_" + std::to_string(made->id));
}

TEST_F(LayoutFileObjectsTest, ObjectsOfPartsNotInstalledAreLeftOutAndTheOthersLoad)
{
    auto original = MakeLayout();
    const auto path = TestFile("missing.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);
    // Done after the save, so the file still refers to part 501 while a load can no longer resolve
    // it. The original's objects are unaffected because the part itself is kept.
    installed.erase(501);

    // The missing-parts question sees only the part that is not installed;
    // cancelling there ends the open with its own result.
    struct MissingPartsShell : DocumentShellService {
        bool goOn = false;
        std::vector<std::vector<std::uint32_t>> asked;
        bool ConfirmMissingParts(CKZRDocument& document) override
        {
            std::vector<std::uint32_t> ids;
            // Records what the document lists at the moment of the question, one id list per call.
            for (const UsedPartEntry& entry : document.FileState().usedParts)
                ids.push_back(entry.partId);
            asked.push_back(ids);
            return goOn;
        }
    };
    auto owned = std::make_unique<MissingPartsShell>();
    // Ownership goes to the service on the next line, and this pointer is kept to change the
    // answer and read the log.
    MissingPartsShell* shell = owned.get();
    SetDocumentShellService(std::move(owned));
    Open(path, kLayoutOpenCancelled);
    shell->goOn = true;
    auto reopened = Open(path);
    // Copied out before the service is unset, because the shell belongs to it and the raw pointer
    // must not be used after that. Unsetting it also keeps this shell from answering in later
    // tests.
    const std::vector<std::vector<std::uint32_t>> asked = shell->asked;
    SetDocumentShellService(nullptr);
    // One question for each open, the cancelled and the continued one, and each names part 501
    // alone.
    EXPECT_EQ(asked, (std::vector<std::vector<std::uint32_t>>{{501}, {501}}));
    std::vector<std::uint32_t> expected;
    // Drops the two objects of part 501 and keeps the order, leaving five ids: two layers, the
    // group and two objects of part 500.
    for (CKZRData* object : Objects(*original))
        if (object->GetPartId() != 501)
            expected.push_back(object->id);
    std::vector<std::uint32_t> loaded;
    for (CKZRData* object : Objects(*reopened))
        loaded.push_back(object->id);
    EXPECT_EQ(loaded, expected);
}

TEST_F(LayoutFileObjectsTest, VehicleLinkIsStoredByIdAndFollowsItsObjectThroughDeleteAndUndo)
{
    auto car = std::make_unique<CKZRParts>();
    car->partId = 502;
    // Unlike the fixture's parts this one has a steering limit, and the object created from it
    // must be a CKZRStructureCar.
    car->steeringLimit = 30.0f;
    car->outline = std::make_unique<CLine2DMesh>();
    car->outline->CreateLines(4);
    const Line2DColour white;
    car->outline->AddRect({-10, -10}, {10, 10}, white, white);
    parts.push_back(std::move(car));
    installed.insert(502);

    // The vehicle is written before the object it is tied to.
    auto original = MakeLayout();
    CKZRDataList* list = original->GetObjectList();
    std::uint32_t layerId = 0;
    for (CKZRData* object : Objects(*original))
        if (object->name == u"ベンチ北")
            layerId = ParentId(object);
    ASSERT_NE(layerId, 0u);
    CKZRStructureCar* vehicle = nullptr;
    CKZRData* target = nullptr;
    {
        CUndoGroupScope scope(&original->Undo(), 10);
        // parts[2] is the part added above, behind the two from the constructor. The vehicle is
        // created before its target, so on loading it names an id whose object has not been read
        // yet, and the link has to be completed later.
        vehicle = dynamic_cast<CKZRStructureCar*>(list->CreateObjectInTree(0, layerId, parts[2].get(), 0));
        target = list->CreateObjectInTree(0, layerId, parts[0].get(), 0);
    }
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(target, nullptr);
    vehicle->SetLinkedObject(target);
    // Only the ids carry over to the reopened document, whose objects are separate instances.
    const std::uint32_t vehicleId = vehicle->id;
    const std::uint32_t targetId = target->id;
    const auto path = TestFile("vehicle_link.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);

    auto reopened = Open(path);
    CKZRDataList* again = reopened->GetObjectList();
    auto* loaded = dynamic_cast<CKZRStructureCar*>(again->FindById(vehicleId));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(again->FindById(targetId), nullptr);
    // The link must point to the reopened document's own object, not merely hold the right id.
    EXPECT_EQ(loaded->GetLinkedObject(), again->FindById(targetId));

    // Deleting the object unties the vehicle; undoing the delete ties it to
    // the object made again.
    {
        // The scope closes before the checks, so the deletion forms a finished undo step that the
        // single Undo call below takes back.
        CUndoGroupScope scope(&reopened->Undo(), 2);
        again->DeleteObject(again->FindById(targetId));
    }
    EXPECT_EQ(loaded->GetLinkedObject(), nullptr);
    // The stored id is cleared along with the pointer, so nothing refers to the deleted object
    // while it is gone.
    EXPECT_EQ(loaded->GetLinkedObjectId(), 0u);
    reopened->Undo().Undo();
    // Looked up afresh by id, since the restored object need not have its former address. The
    // vehicle was not deleted, so loaded can still be used.
    ASSERT_NE(again->FindById(targetId), nullptr);
    EXPECT_EQ(loaded->GetLinkedObject(), again->FindById(targetId));
}

} // namespace
