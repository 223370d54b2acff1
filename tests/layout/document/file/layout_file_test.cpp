/*
 * Writes layouts to disk or memory, reads them back, and checks that the document, the bytes and
 * the result codes come out as they must. The fixture supplies a document ready for reading, a
 * filler that sets many settings, field-by-field comparisons and a clock under the test's control,
 * which lets two saves give equal bytes. Many tests save a filled document, walk the file as
 * chunks, insert, change or cut bytes, write the result and open it again. A save raises the save
 * count held in the file, so a test that compares bytes first sets the count back to 0. Fault
 * hooks, the older-format reader and the container service are installed globally and are taken
 * out again once used.
 */
#include "layout/document/file/layout_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "core/app/app_base.h"
#include "core/image/picture.h"
#include "core/io/disk_file.h"
#include "core/math/md5.h"
#include "layout/document/core/document.h"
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

// One chunk of a saved file. On disk it is a 12-byte head of three little-endian words (tag,
// payload length, byte sum of the payload), followed by the payload. The sum is not kept here:
// tests that rebuild a file copy head and payload from the original bytes, so the sums stay right.
struct Chunk {
    std::uint32_t tag;
    // Counted from the start of the file, prologue included, so it can index the same byte string
    // the chunks were walked from.
    std::size_t offset; // of the head
    std::string payload;
};

// Reads four bytes as a little-endian word, whatever the byte order of the machine. The caller
// must make sure that at + 4 does not pass the end, as the string is indexed without a check.
std::uint32_t LoadLe32(const std::string& bytes, std::size_t at)
{
    // Goes from the highest byte down, shifting what it has by 8 each time: 44 AC 00 00 gives 0,
    // 0, 0xAC, then 0xAC44, which is 44100. The cast to unsigned char keeps bytes of 0x80 and
    // above from being sign-extended over the higher bits.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The chunks of a file after its prologue, walked by their lengths.
std::vector<Chunk> WalkChunks(const std::string& bytes)
{
    std::vector<Chunk> chunks;
    // The prologue is 8 bytes: two of magic, a 16-bit version and a 32-bit version.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = LoadLe32(bytes, at + 4);
        // A length that runs past the end is reported but does not stop the walk: substr shortens
        // the payload, the next position lies beyond the file, and the loop ends there.
        EXPECT_LE(at + 12 + length, bytes.size());
        chunks.push_back({LoadLe32(bytes, at), at, bytes.substr(at + 12, length)});
        at += 12 + length;
    }
    // Fails when bytes are left over that are too few for a head, or when the last length
    // overshot. Without it a broken tail would go unnoticed by the tests that use the list.
    EXPECT_EQ(at, bytes.size());
    return chunks;
}

// Builds a small PCM wave file: 44100 Hz, two channels, 16 bits, so 4 bytes a frame and 44100 * 4
// bytes a second. The LIST chunk can stand before or after the format chunk.
std::string WaveBytes(bool listFirst)
{
    std::string fmt = "fmt " + Le32(16);
    // The lengths are given because the literals hold zero bytes; without them the strings would
    // end at the first one.
    fmt += std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
    // RIFF chunks start on even offsets. The stated size stays 5 and the padding byte is not part
    // of it, so a reader that skips exactly 5 bytes would land one byte short of the next chunk.
    std::string list = "LIST" + Le32(5) + std::string("INFOx") + std::string(1, '\0'); // odd size, padded
    std::string data = "data" + Le32(8) + std::string(8, '\x11');
    std::string body = "WAVE" + (listFirst ? list + fmt : fmt + list) + data;
    // The RIFF size counts what follows it: 4 for WAVE, 24 for the format, 14 for the padded list
    // and 16 for the data make 58.
    return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Shared ground of the file tests: documents to open into, a filled document to save, and the
// comparisons between two documents.
class LayoutFileTest : public ::testing::Test {
protected:
    // Milliseconds; the version chunk of a saved file holds the same moment in seconds,
    // 1700000000.
    LayoutFileTest() : clock(1700000000000) {}

    // A document as the reader finds it.
    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // Unlike NewLayout, which the test of new layouts calls on its own document and which
        // gives the tree a first root, this is the state into which a file is read.
        document->ResetForLoad();
        return document;
    }

    // Every setting off its default, two layout resources, a system
    // texture and a sky away from its defaults.
    void Fill(CKZRDocument& document)
    {
        document.StoreTitle(u"作品 test");
        document.StoreAuthor("作者");
        document.StoreDescription("説明\nline 2");
        document.SetLayoutSize(6000, 4500);
        document.NextCarId() = 7;
        document.NextAtsCommandId() = 1; // recounted from the sensors on opening: none here
        document.NextLabelId() = 9;
        document.NextWireId() = 10;
        document.SetKasenType(2);
        document.NextScriptId() = 11;
        document.SetSavedView(120.5, -30.25, 2.5);
        // Gives 0.1, 0.2, 0.3, 0.4 and 0.5, different in each place, so that values swapped by the
        // reader or writer would show.
        for (int i = 0; i < 5; ++i)
            document.Focus()[i] = 0.1f * static_cast<float>(i + 1);
        document.StoreSsao(0.25f);
        document.StoreGamma(1.5f);
        document.StoreExposure(0.75f);
        document.SetAutoFitTargets(0x8021);
        document.SetAutoFitDistance(4.5);
        document.PlanColours().colourSelected = false;
        document.PlanColours().heightMax = 250.0;
        document.PlanColours().heightColour[1] = 0.125f;
        DocumentStartSettings& start = document.StartSettings();
        start.lowerLand = true;
        start.showSystemCamera = true;
        start.startTrain = 42;
        start.startAts = 43;
        start.startAtsReversed = true;
        start.startAtSetCoordinates = true;
        start.cameraFrom[0] = 1;
        start.cameraAt[2] = -2;
        start.fieldOfView = 60;

        COptionResourceList& resources = document.LayoutResources();
        const std::string wave = WaveBytes(false);
        COptionResource* sound = resources.AddNew();
        sound->SetData(kResourceWave, wave.data(), wave.size());
        sound->SetName(u"horn");
        COptionResource* text = resources.AddNew();
        const char note[] = "text resource";
        // sizeof counts the closing zero, so the resource holds 14 bytes for 13 letters.
        text->SetData(kResourceText, note, sizeof note);
        text->SetName(u"メモ");

        CGPicture picture;
        picture.Create(3, 2, 32);
        // One byte away from the rest, in the second pixel at 4 bytes a pixel, so the comparison
        // of the data has something to find.
        picture.GetPixels()[5] = 200;
        picture.SetRGBOrder(0);
        document.SystemResources().AddNew()->CreateFromPicture(100, u"skypic", picture);

        CSkyDome& sky = document.Sky();
        sky.SetNameRaw(u"夕方");
        sky.SetFactors(0.25f, 0.75f);
        sky.SetCloudLayerOpacity(1, 0.5f);
        sky.SetCloudDisplay(0, true);
        sky.SetCloudBlend(1, 2);
        sky.SetWeather(1);
        sky.SetFogType(3);
        sky.SetFogStrength(0.5f);
        sky.SetSunlightType(5);
        sky.SetSunLongitude(-90.0f);
        sky.SetSunLatitude(120.0f);
        sky.SetBloom(0.25f);
        sky.SetDoppler(0.5f);
        sky.SetFixedShadow(true);
    }

    // Walks two resource lists side by side and compares their entries in order, so a change of
    // order fails as well as a change of content.
    static void ExpectSameResources(const COptionResourceList& a, const COptionResourceList& b)
    {
        // Compared apart from the entries: lists with the same entries could still differ in the
        // id they give out next.
        EXPECT_EQ(a.GetNextId(), b.GetNextId());
        // The loop below stops at the end of the shorter list, so unequal counts have to be caught
        // here. The ASSERT leaves this helper and not the test that called it.
        ASSERT_EQ(a.GetCount(), b.GetCount());
        for (COptionResource *x = a.GetFirst(), *y = b.GetFirst(); x && y; x = x->Next(), y = y->Next()) {
            EXPECT_EQ(x->id, y->id);
            EXPECT_EQ(x->kind, y->kind);
            EXPECT_EQ(x->resourceClass, y->resourceClass);
            EXPECT_EQ(x->name, y->name);
            EXPECT_EQ(x->nameUtf8, y->nameUtf8);
            EXPECT_EQ(x->label, y->label);
            EXPECT_EQ(x->data, y->data);
            EXPECT_EQ(x->width, y->width);
            EXPECT_EQ(x->height, y->height);
            EXPECT_EQ(x->bitsPerPixel, y->bitsPerPixel);
            EXPECT_EQ(x->rgbOrder, y->rgbOrder);
            EXPECT_EQ(x->sampleRate, y->sampleRate);
            EXPECT_EQ(x->channels, y->channels);
            EXPECT_EQ(x->bitsPerSample, y->bitsPerSample);
        }
    }

    // Compares two documents setting by setting. These are EXPECTs, so one run lists each setting
    // that differs. The documents are not const because accessors such as NextCarId also serve to
    // set the value, as Fill does.
    static void ExpectSameLayout(CKZRDocument& a, CKZRDocument& b)
    {
        EXPECT_EQ(a.GetTitle(), b.GetTitle());
        EXPECT_EQ(a.GetAuthor(), b.GetAuthor());
        EXPECT_EQ(a.GetDescription(), b.GetDescription());
        EXPECT_EQ(a.GetWidth(), b.GetWidth());
        EXPECT_EQ(a.GetDepth(), b.GetDepth());
        EXPECT_EQ(a.GetSaveCount(), b.GetSaveCount());
        EXPECT_EQ(a.NextCarId(), b.NextCarId());
        EXPECT_EQ(a.NextAtsCommandId(), b.NextAtsCommandId());
        EXPECT_EQ(a.NextLabelId(), b.NextLabelId());
        EXPECT_EQ(a.NextWireId(), b.NextWireId());
        EXPECT_EQ(a.GetKasenType(), b.GetKasenType());
        EXPECT_EQ(a.NextScriptId(), b.NextScriptId());
        double va[3], vb[3];
        a.GetSavedView(va[0], va[1], va[2]);
        b.GetSavedView(vb[0], vb[1], vb[2]);
        // Compares the bytes of the three doubles, which is stricter than ==: 0.0 and -0.0 would
        // differ.
        EXPECT_EQ(std::memcmp(va, vb, sizeof va), 0);
        // Focus is reached by a pointer, so the size is spelled out: the five floats that Fill
        // sets. The colour and camera arrays below can use sizeof on the member itself.
        EXPECT_EQ(std::memcmp(a.Focus(), b.Focus(), 5 * sizeof(float)), 0);
        EXPECT_EQ(a.GetSsao(), b.GetSsao());
        EXPECT_EQ(a.GetGamma(), b.GetGamma());
        EXPECT_EQ(a.GetExposure(), b.GetExposure());
        EXPECT_EQ(a.GetAutoFitTargets(), b.GetAutoFitTargets());
        EXPECT_EQ(a.GetAutoFitDistance(), b.GetAutoFitDistance());
        const DocumentPlanColours &pa = a.PlanColours(), &pb = b.PlanColours();
        EXPECT_EQ(pa.colourSelected, pb.colourSelected);
        EXPECT_EQ(pa.colourByHeight, pb.colourByHeight);
        EXPECT_EQ(pa.heightMin, pb.heightMin);
        EXPECT_EQ(pa.heightMax, pb.heightMax);
        EXPECT_EQ(std::memcmp(pa.selectionColour, pb.selectionColour, sizeof pa.selectionColour), 0);
        EXPECT_EQ(std::memcmp(pa.heightColour, pb.heightColour, sizeof pa.heightColour), 0);
        const DocumentStartSettings &sa = a.StartSettings(), &sb = b.StartSettings();
        EXPECT_EQ(sa.lowerLand, sb.lowerLand);
        EXPECT_EQ(sa.showSystemCamera, sb.showSystemCamera);
        EXPECT_EQ(sa.startTrain, sb.startTrain);
        EXPECT_EQ(sa.startAts, sb.startAts);
        EXPECT_EQ(sa.startAtsReversed, sb.startAtsReversed);
        EXPECT_EQ(sa.startAtSetCoordinates, sb.startAtSetCoordinates);
        EXPECT_EQ(std::memcmp(sa.cameraFrom, sb.cameraFrom, sizeof sa.cameraFrom), 0);
        EXPECT_EQ(std::memcmp(sa.cameraAt, sb.cameraAt, sizeof sa.cameraAt), 0);
        EXPECT_EQ(sa.fieldOfView, sb.fieldOfView);

        ExpectSameResources(a.LayoutResources(), b.LayoutResources());
        ExpectSameResources(a.SystemResources(), b.SystemResources());

        CSkyDome &ka = a.Sky(), &kb = b.Sky();
        EXPECT_EQ(ka.GetName(), kb.GetName());
        for (int layer = 0; layer < 2; ++layer) {
            EXPECT_EQ(ka.GetCloudLayer(layer).display, kb.GetCloudLayer(layer).display);
            EXPECT_EQ(ka.GetCloudLayer(layer).blend, kb.GetCloudLayer(layer).blend);
            EXPECT_EQ(ka.GetCloudLayerOpacity(layer), kb.GetCloudLayerOpacity(layer));
        }
        EXPECT_EQ(ka.GetSkyBlend(), kb.GetSkyBlend());
        EXPECT_EQ(ka.GetCloudOpacity(), kb.GetCloudOpacity());
        EXPECT_EQ(ka.GetWeather(), kb.GetWeather());
        EXPECT_EQ(ka.GetFogType(), kb.GetFogType());
        EXPECT_EQ(ka.GetFogStrength(), kb.GetFogStrength());
        EXPECT_EQ(ka.GetSunlightType(), kb.GetSunlightType());
        EXPECT_EQ(ka.GetSunLongitude(), kb.GetSunLongitude());
        EXPECT_EQ(ka.GetSunLatitude(), kb.GetSunLatitude());
        EXPECT_EQ(ka.GetBloom(), kb.GetBloom());
        EXPECT_EQ(ka.GetDoppler(), kb.GetDoppler());
        EXPECT_EQ(ka.GetFixedShadow(), kb.GetFixedShadow());
    }

    // Opens `path` into a new document, expecting `result`.
    std::unique_ptr<CKZRDocument> Open(const std::filesystem::path& path, int result = 0)
    {
        auto document = NewDocument();
        // EXPECT and not ASSERT, since an ASSERT cannot leave a function that returns a value. The
        // document comes back even when the result is not the expected one, and callers that
        // expect a failure look at its state.
        EXPECT_EQ(OpenLayoutFile(*document, ToU16(path)), result) << path;
        return document;
    }

    // Lives as long as the fixture, so saves made within one test carry the same time unless the
    // test moves it. The byte-for-byte comparisons depend on this.
    kzr_test::ManualClock clock;
};

// [SECTION] Round trip and layout of the file

TEST_F(LayoutFileTest, SavedLayoutOpensFieldForFieldAndSavesAgainByteForByte)
{
    auto original = NewDocument();
    Fill(*original);
    const auto first = TestFile("round.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(first)), S_OK);
    // The document starts at 0 and the save raises it to 1. The file holds the 1 too, or the
    // comparison of the save counts after reopening would fail.
    EXPECT_EQ(original->GetSaveCount(), 1);
    EXPECT_EQ(original->GetLayoutPath(), ToU16(first));
    EXPECT_EQ(original->GetBaseName(), u"round");
    EXPECT_FALSE(original->Undo().IsModified());

    auto reopened = Open(first);
    ExpectSameLayout(*original, *reopened);
    EXPECT_EQ(reopened->GetDataRevision(), 300);
    EXPECT_EQ(std::u16string(reopened->GetSignature()), u"KZR-QJ");
    // Reading calls many setters, yet must leave neither undo steps nor a modified mark; otherwise
    // a layout just opened would count as edited.
    EXPECT_TRUE(reopened->Undo().IsEmpty());
    EXPECT_FALSE(reopened->Undo().IsModified());

    // The count read continues; set back, the second file must equal the first.
    reopened->SetSaveCount(0);
    const auto second = TestFile("round2.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(second)), S_OK);
    // The two files have different names, so this also shows that the name does not get into the
    // bytes.
    EXPECT_TRUE(ReadFileBytes(first) == ReadFileBytes(second));
}

// Starts from NewLayout and not from a filled document, so the tree holds a root whose id must be
// written and read back.
TEST_F(LayoutFileTest, NewLayoutSavesItsLargestTreeIdAndSavesAgainByteForByte)
{
    auto original = std::make_unique<CKZRDocument>();
    original->NewLayout();
    const std::uint32_t layerId = original->Tree().GetFirstRoot()->GetId();
    const auto first = TestFile("new.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(first)), S_OK);
    const std::string bytes = ReadFileBytes(first);
    // Makes sure the chunk was there at all: without the flag, a file lacking 0x11000 would pass
    // the loop with nothing checked.
    bool seen = false;
    for (const Chunk& chunk : WalkChunks(bytes))
        if (chunk.tag == 0x11000) {
            seen = true;
            EXPECT_EQ(LoadLe32(chunk.payload, 0), layerId); // the tree's largest id
        }
    EXPECT_TRUE(seen);

    // Opens into a document reset for loading, so the tree written the second time has to come
    // from the file.
    auto reopened = Open(first);
    reopened->SetSaveCount(0);
    const auto second = TestFile("new2.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(second)), S_OK);
    EXPECT_TRUE(ReadFileBytes(second) == bytes);
}

TEST_F(LayoutFileTest, FileStartsWithPrologueAndHeaderAndKeepsTheSectionOrder)
{
    auto document = NewDocument();
    Fill(*document);
    const auto path = TestFile("order.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string bytes = ReadFileBytes(path);
    // The 8 bytes of prologue, magic 40 42 and both versions 0x6000, then the 12-byte head of the
    // first chunk: tag 0x10000, length 0, sum 0. The length 20 is needed because the literal is
    // full of zeros.
    const std::string head("\x40\x42\x00\x60\x00\x60\x00\x00"
                           "\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                           20);
    ASSERT_EQ(bytes.substr(0, 20), head);
    const std::vector<Chunk> chunks = WalkChunks(bytes);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].tag, kLayoutVersionInfo);
    EXPECT_EQ(chunks[1].payload.size(), 28u);
    EXPECT_EQ(LoadLe32(chunks[1].payload, 12), 1u); // save count
    // The time is stored as a length and then that many bytes. With the 16 bytes before it this
    // makes 16 + 4 + 8 = 28, the payload size checked above.
    EXPECT_EQ(LoadLe32(chunks[1].payload, 16), 8u); // the time's block
    // The low word of the 8-byte time. It is the fixture clock's 1700000000000 ms divided by 1000.
    EXPECT_EQ(LoadLe32(chunks[1].payload, 20), 1700000000u);

    // The header in exactly its order.
    const std::vector<std::uint32_t> header = {0x10000, 0x10002, 0x10004, 0x10005, 0x10006, 0x10007, 0x10008, 0x10009,
                                               0x1000A, 0x1000B, 0x1000C, 0x1000D, 0x10020, 0x10022, 0x10021, 0x1007F,
                                               0x10080, 0x10081, 0x10082, 0x10083, 0x10085, 0x10084, 0x100FF};
    for (std::size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(chunks[i].tag, header[i]) << i;

    // Sections never go back; the resource lists stand between their markers.
    int section = 0;
    // The section of the resource list being walked. Both lists use tags from the same range, so a
    // record's own tag cannot tell which list it is in; the last begin marker decides.
    int marker = 0;
    std::vector<std::uint32_t> markers;
    for (const Chunk& chunk : chunks) {
        int now = LayoutSectionOfTag(chunk.tag);
        if (chunk.tag == kLayoutSystemListBegin || chunk.tag == kLayoutLayoutListBegin) {
            marker = chunk.tag == kLayoutSystemListBegin ? kSectionSystemResources : kSectionLayoutResources;
            markers.push_back(chunk.tag);
        }
        // The range takes in the begin and end markers themselves, so a marker counts to the
        // section it opens or closes.
        if (chunk.tag >= 0x60000 && chunk.tag <= 0x603FF)
            now = marker;
        if (chunk.tag == kLayoutSystemListEnd || chunk.tag == kLayoutLayoutListEnd)
            markers.push_back(chunk.tag);
        // A negative section means the tag belongs to none. It ends the test here, as the order of
        // such a chunk cannot be judged.
        ASSERT_GE(now, 0) << std::hex << chunk.tag;
        EXPECT_GE(now, section) << std::hex << chunk.tag;
        section = now;
    }
    // The system list comes first although its marker tags are the higher ones: order in the file
    // is by section, not by tag number.
    EXPECT_EQ(markers, (std::vector<std::uint32_t>{0x60300, 0x603FF, 0x60200, 0x602FF}));
    EXPECT_EQ(chunks.back().tag, kLayoutEnd);
    EXPECT_TRUE(chunks.back().payload.empty());
    std::vector<std::uint32_t> lists;
    for (const Chunk& chunk : chunks)
        if (LayoutSectionOfTag(chunk.tag) == kSectionLists)
            lists.push_back(chunk.tag);
    EXPECT_EQ(lists, (std::vector<std::uint32_t>{0x10100, 0x1017F})); // no objects: no parts
}

// Chunks of components the program does not have yet, and chunks nobody
// knows, come back exactly where they stood.
TEST_F(LayoutFileTest, SectionsWithoutTheirComponentAndUnknownChunksRoundTripByteForByte)
{
    auto document = NewDocument();
    Fill(*document);
    const auto plain = TestFile("plain.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(plain)), S_OK);
    const std::string bytes = ReadFileBytes(plain);
    const std::vector<Chunk> chunks = WalkChunks(bytes);

    // Inserted before the first chunk with the given tag (the section after).
    std::map<std::uint32_t, std::string> before;
    // Goes inside the header, between known chunks, so an unknown chunk must be remembered by its
    // place and not just put at the end of the file.
    before[kLayoutSignature] = ChunkBytes(0x10030, "future header value");
    before[0x11000] = ChunkBytes(0x10220, Le32(1)) +
                      ChunkBytes(0x10221, Le32(2) + std::string("t\0r\0\0\0", 6) + Le32(0xF0000005u)) +
                      ChunkBytes(0x1022F, "");
    // A 0x70101 chunk stands within the car block here, while other 0x701xx chunks go before the
    // end of the file. A writer that regrouped chunks by tag would move it and break the
    // comparison of the bytes.
    before[kLayoutSystemListBegin] = ChunkBytes(kLayoutCarBegin, Le32(0) + Le32(1) + Le32(77) + Le32(2)) +
                                     ChunkBytes(0x21001, "car data") +
                                     ChunkBytes(0x70101, Le32(4) + Le32(2) + Le32(1)) + ChunkBytes(0x210FF, "") +
                                     ChunkBytes(0x7ABCD, "unknown section");
    before[kSkyBegin] = ChunkBytes(0x301F0, "a land record of a later version");
    before[kLayoutEnd] = ChunkBytes(0x70100, Le32(3)) + ChunkBytes(0x70103, Le32(4) + "pass" + std::string(1, '\0')) +
                         ChunkBytes(0x701FF, "") + ChunkBytes(0x99999, "after everything");
    std::string edited = bytes.substr(0, 8);
    for (const Chunk& chunk : chunks) {
        // The user-made train map is written by its own component: the
        // inserted one takes the place of the empty one.
        if (chunk.tag == 0x10220 || chunk.tag == 0x1022F)
            continue;
        // Each insertion is made once, before the first chunk with its tag, and then erased from
        // the map, so a tag that comes again does not get a second copy.
        auto insert = before.find(chunk.tag);
        if (insert != before.end()) {
            edited += insert->second;
            before.erase(insert);
        }
        // Head and payload are copied as they stand, which keeps the stored sums valid without
        // working them out again.
        edited += bytes.substr(chunk.offset, 12 + chunk.payload.size());
    }
    // What is left in the map would be an insertion whose tag never came up, and the test would
    // then prove less than it seems to.
    ASSERT_TRUE(before.empty());
    const auto withExtras = TestFile("extras.kzrqj");
    WriteFileBytes(withExtras, edited);

    auto reopened = Open(withExtras);
    // The added chunks must not disturb the settings read from the known ones around them.
    ExpectSameLayout(*document, *reopened);
    reopened->SetSaveCount(0);
    const auto again = TestFile("extras2.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(again)), S_OK);
    EXPECT_TRUE(ReadFileBytes(again) == edited);
}

// A container model record: key block, version, digest block, length, data block.
std::string ModelRecord(const std::string& key, const std::string& data, std::uint32_t statedLength, bool goodDigest)
{
    // The digest is taken over the whole data, whatever length is stated, so a record with a wrong
    // length still has a good digest and is refused for its length alone.
    std::string digest = MD5(data.data(), data.size()).raw_digest();
    if (!goodDigest)
        digest[3] ^= 0x40;
    // The key block has a fixed size of 96 bytes; a shorter key is filled up with zeros and a
    // longer one would be cut.
    std::string keyBlock = key;
    keyBlock.resize(96, '\0');
    // For 10 bytes of data the payload is 4 + 96 + 4 + 4 + 4 + 16 + 4 + 4 + 10 = 146 bytes. The
    // stated length and the length of the data block are two separate words, which is what lets a
    // test make them disagree.
    return ChunkBytes(kLayoutModel, Le32(96) + keyBlock + Le32(7) + Le32(0) + Le32(16) + digest + Le32(statedLength) +
                                        Le32(static_cast<std::uint32_t>(data.size())) + data);
}

// The container models as the reader sees them: nothing stored, and the
// imports the reader asks for.
class ImportRecorder : public ContainerListService {
public:
    // Keeps a reference to the test's vector, which must live longer than the recorder.
    explicit ImportRecorder(std::vector<std::string>& imported) : m_imported(imported) {}
    HRESULT ImportModel(const std::uint8_t* blob, std::size_t length) override
    {
        // Copies the bytes, so the record does not depend on the reader's buffer after the call.
        m_imported.emplace_back(reinterpret_cast<const char*>(blob), length);
        return S_OK;
    }

private:
    std::vector<std::string>& m_imported;
};

TEST_F(LayoutFileTest, EmbeddedModelsWhoseLengthOrDigestDoNotMatchAreDropped)
{
    std::vector<std::string> imported;
    // Has to be in place before the file with models is opened, as the reader hands the models
    // over while it reads.
    CAppBase::Get()->SetContainers(std::make_unique<ImportRecorder>(imported));
    auto document = NewDocument();
    Fill(*document);
    const auto plain = TestFile("models_plain.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(plain)), S_OK);
    const std::string bytes = ReadFileBytes(plain);

    const std::string good = ModelRecord("k\0a\0", "model data", 10, true);
    // The chunks around these records have valid sums, so the file as a whole opens, and each
    // record has to be refused by the checks on the model itself.
    const std::string damaged[] = {
        ModelRecord("k\0b\0", "model data", 11, true),             // length says more than the block
        ModelRecord("k\0c\0", "model data", 9, true),              // length says less
        ModelRecord("k\0d\0", "model data", 0x7FFFFFF0, true),     // huge length: nothing allocated
        ModelRecord("k\0e\0", "model data", 10, false),            // digest of other data
        ChunkBytes(kLayoutModel, Le32(96) + std::string(50, 'k')), // cut inside the key
        ChunkBytes(kLayoutModel, ""),
    };
    // The models go between the cars and the system resource list.
    auto withModels = [&](const std::string& records) {
        // Starts with the old prologue and copies the chunks one by one, putting the model block
        // in front of the system list's begin marker.
        std::string out = bytes.substr(0, 8);
        for (const Chunk& chunk : WalkChunks(bytes)) {
            if (chunk.tag == kLayoutSystemListBegin)
                out += ChunkBytes(kLayoutModelsBegin, "") + records + ChunkBytes(kLayoutModelsEnd, "");
            out += bytes.substr(chunk.offset, 12 + chunk.payload.size());
        }
        return out;
    };
    std::string all = good;
    for (const std::string& record : damaged)
        all += record;
    const auto path = TestFile("models.kzrqj");
    WriteFileBytes(path, withModels(all));

    auto reopened = Open(path);
    // A refused model costs only itself: the open succeeds and the settings are the same as
    // without models.
    ExpectSameLayout(*document, *reopened);
    // Only the whole model reaches the container store.
    EXPECT_EQ(imported, std::vector<std::string>{"model data"});
    // No car carries it: the layout is written without a model block.
    reopened->SetSaveCount(0);
    const auto again = TestFile("models_again.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*reopened, ToU16(again)), S_OK);
    EXPECT_TRUE(ReadFileBytes(again) == bytes);
    // The vector is local to this test, while the recorder would stay installed after it and go on
    // pointing to the vector.
    CAppBase::Get()->SetContainers(nullptr);
}

// [SECTION] Saving safely

TEST_F(LayoutFileTest, SavingOverAFileKeepsTheOldOneAsBackup)
{
    auto document = NewDocument();
    const auto path = TestFile("kept.kzrqj");
    // replace_extension changes the path it is called on, so it works on a copy and the original
    // path stays usable.
    const auto backup = std::filesystem::path(path).replace_extension(".bak");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    // The first save has nothing to keep, so it must not make a backup.
    EXPECT_FALSE(std::filesystem::exists(backup));
    const std::string first = ReadFileBytes(path);
    document->StoreTitle(u"second");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    EXPECT_EQ(ReadFileBytes(backup), first);
    EXPECT_EQ(document->GetSaveCount(), 2);
    const std::string second = ReadFileBytes(path);
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    // The backup holds the second file now and not the first: one older state is kept, and each
    // save replaces it.
    EXPECT_EQ(ReadFileBytes(backup), second);
    // Nothing else is left in the folder.
    int files = 0;
    // Adds 1 for the layout, for its backup, which shares the stem, and for any file whose name
    // starts with SV, as the temporary files of a save do. The first two make 2, so a higher
    // number means a leftover.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        files += entry.path().stem() == "kept" || entry.path().filename().string().rfind("SV", 0) == 0;
    EXPECT_EQ(files, 2);
}

// First counts the writes of one whole save, then repeats the save with a failure at each of those
// writes and at each named step. After each failure the old file, the document's name, path and
// count, and the modified mark must be as before.
TEST_F(LayoutFileTest, SaveThatFailsAtAnyWriteOrStepKeepsTheOldFileAndTheDocumentState)
{
    auto document = NewDocument();
    Fill(*document);
    const auto path = TestFile("safe.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string old = ReadFileBytes(path);
    document->Sky().SetWeather(2); // an edit: modified
    ASSERT_TRUE(document->Undo().IsModified());

    // How many writes one save makes.
    platform::SetFileWriteFaultForTesting(std::numeric_limits<std::int64_t>::max());
    const auto probe = TestFile("probe.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(probe)), S_OK);
    const std::int64_t writes = platform::FileWriteCountForTesting();
    // The save to the probe file raised the count to 2, moved the document to the probe's path and
    // cleared the modified mark. This puts back the state after the first save, with a new edit to
    // mark it modified, as checkUnchanged expects.
    document->SetSaveCount(1);
    document->SetFilePath(ToU16(path));
    document->SetBaseName(u"safe");
    document->Sky().SetWeather(1);
    // Guards against a count of zero or nearly so, which would let the loop below pass with hardly
    // a failure tried.
    ASSERT_GT(writes, 20);

    const auto folder = path.parent_path();
    // Called after each failed save. The file being attempted would hold save count 2 and the old
    // one holds 1, so their bytes differ and a replaced file could not pass as the old one.
    auto checkUnchanged = [&](const std::string& what) {
        EXPECT_TRUE(ReadFileBytes(path) == old) << what;
        EXPECT_EQ(document->GetSaveCount(), 1) << what;
        EXPECT_EQ(document->GetLayoutPath(), ToU16(path)) << what;
        EXPECT_EQ(document->GetBaseName(), u"safe") << what;
        EXPECT_TRUE(document->Undo().IsModified()) << what;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind("SV", 0), 0u) << what << " left " << entry.path();
    };
    // The number is the index of the write that fails, from 0 to writes - 1. Since a failed save
    // leaves the document unchanged, each round goes through the same writes as the round before.
    for (std::int64_t fail = 0; fail < writes; ++fail) {
        platform::SetFileWriteFaultForTesting(fail);
        EXPECT_EQ(SaveLayoutFile(*document, ToU16(path)), E_FAIL) << "write " << fail;
        checkUnchanged("write " + std::to_string(fail));
    }
    // Turns the write fault off, so that in the next loop the named step is the only cause of
    // failure.
    platform::SetFileWriteFaultForTesting(-1);
    for (LayoutSaveStep step : {LayoutSaveStep::TempName, LayoutSaveStep::CreateTemp, LayoutSaveStep::Sync,
                                LayoutSaveStep::Close, LayoutSaveStep::Backup, LayoutSaveStep::Replace}) {
        // The hook is asked at each step and answers true for the one that is to fail. Backup and
        // Replace come after the data is written, where the old file itself is about to be moved.
        SetLayoutSaveFaultForTesting([step](LayoutSaveStep now) { return now == step; });
        EXPECT_EQ(SaveLayoutFile(*document, ToU16(path)), E_FAIL) << static_cast<int>(step);
        checkUnchanged("step " + std::to_string(static_cast<int>(step)));
    }
    SetLayoutSaveFaultForTesting(nullptr);
    Open(path); // the old file is still readable
    // Shows that the failures left nothing behind that blocks a later save, and that success is
    // what clears the modified mark.
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    EXPECT_FALSE(document->Undo().IsModified());
}

// A copy (the recovery copy of a program that must end) leaves the document
// as it was, its file untouched, and reads back as the layout; a failed one
// leaves no file.
TEST_F(LayoutFileTest, CopyLeavesTheDocumentAndItsFileAsTheyWere)
{
    auto document = NewDocument();
    Fill(*document);
    const auto path = TestFile("own.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string old = ReadFileBytes(path);
    // The edit is in memory and not in the document's own file, so the weather read back from the
    // copy tells whether the copy was made from the document or from that file.
    document->Sky().SetWeather(2); // an edit: modified
    const auto copy = TestFile("own.recovery.kzrqj");
    ASSERT_EQ(SaveLayoutCopy(*document, ToU16(copy)), S_OK);
    EXPECT_EQ(document->GetSaveCount(), 1);
    EXPECT_EQ(document->GetLayoutPath(), ToU16(path));
    EXPECT_EQ(document->GetBaseName(), u"own");
    EXPECT_TRUE(document->Undo().IsModified());
    EXPECT_TRUE(ReadFileBytes(path) == old);
    // The document was saved once and has no backup yet; a copy that went through the ordinary
    // replacing of its file would leave one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).replace_extension(".bak")));
    auto reopened = Open(copy);
    EXPECT_EQ(reopened->Sky().GetWeather(), 2);

    for (LayoutSaveStep step : {LayoutSaveStep::CreateTemp, LayoutSaveStep::Sync, LayoutSaveStep::Replace}) {
        SetLayoutSaveFaultForTesting([step](LayoutSaveStep now) { return now == step; });
        const auto failed = TestFile("failed.recovery.kzrqj");
        EXPECT_EQ(SaveLayoutCopy(*document, ToU16(failed)), E_FAIL) << static_cast<int>(step);
        // The name was not used before, so a file found here could only come from the failed copy.
        EXPECT_FALSE(std::filesystem::exists(failed)) << static_cast<int>(step);
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            EXPECT_NE(entry.path().filename().string().rfind("SV", 0), 0u) << "left " << entry.path();
    }
    SetLayoutSaveFaultForTesting(nullptr);
}

// [SECTION] Opening: result codes and damage

TEST_F(LayoutFileTest, OpenAnswersTheResultCodeOfEachKindOfFile)
{
    const std::string magic("\x40\x42", 2);
    const std::string end = ChunkBytes(kLayoutEnd, "");
    // Gives the 6 bytes after the magic, low byte first: 399 is 0x018F and is written 8F 01,
    // followed by the second version as four bytes.
    auto version = [](std::uint16_t first, std::uint32_t second) {
        return std::string(1, static_cast<char>(first & 0xFF)) + std::string(1, static_cast<char>(first >> 8)) +
               Le32(second);
    };
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        // A layout that breaks off or holds a damaged chunk is told apart
        // from a file that is no layout.
        bool damaged = false;
    };
    // A begin and an end chunk with nothing between them, 12 bytes each. Cutting it to 12 below
    // leaves the begin chunk alone.
    const std::string header = ChunkBytes(kLayoutHeaderBegin, "") + ChunkBytes(kLayoutHeaderEnd, "");
    // The limits of the first version are tested from both sides: 399 is too old, 400 to 0x5FFF is
    // the older format, 0x6000 is this one. Above that the second version decides: 0x7000 with
    // 0x6000 opens, 0x6000 with 0x6001 is too new. In the sum case the bytes of "ab" add up to 97
    // + 98 = 195, not the stated 99.
    const std::vector<Case> cases = {
        {"only prologue and end", magic + version(0x6000, 0x6000) + end, kLayoutOpenOk},
        {"empty file", "", kLayoutOpenNotLayout},
        {"wrong magic", "\x41\x42" + version(0x6000, 0x6000) + end, kLayoutOpenNotLayout},
        {"version 399", magic + version(399, 0) + end, kLayoutOpenTooOld},
        {"version 400", magic + version(400, 0) + std::string(600, '\0'), kLayoutOpenOlderFormat},
        {"version 0x5FFF", magic + version(0x5FFF, 0) + std::string(600, '\0'), kLayoutOpenOlderFormat},
        {"second version 0x6001", magic + version(0x6000, 0x6001) + end, kLayoutOpenTooNew},
        {"first word above, second 0x6000", magic + version(0x7000, 0x6000) + end, kLayoutOpenOk},
        {"cut before the end", magic + version(0x6000, 0x6000) + header, kLayoutOpenNotLayout, true},
        {"cut inside a chunk", magic + version(0x6000, 0x6000) + header + end.substr(0, 7), kLayoutOpenNotLayout, true},
        {"byte sum mismatch",
         magic + version(0x6000, 0x6000) + header.substr(0, 12) + Le32(kLayoutTitle) + Le32(2) + Le32(99) +
             std::string("ab") + end,
         kLayoutOpenNotLayout, true},
    };
    for (const Case& c : cases) {
        const auto path = TestFile("code.kzrqj");
        WriteFileBytes(path, c.bytes);
        auto document = Open(path, c.result);
        EXPECT_EQ(document->FileState().damaged, c.damaged) << c.name;
        if (c.result == kLayoutOpenOk) {
            // The file holds no size, so the document must keep the default and not end up with a
            // zero or unset one.
            EXPECT_EQ(document->GetWidth(), CKZRDocument::kDefaultSize) << c.name;
            EXPECT_EQ(document->GetLayoutPath(), ToU16(path)) << c.name;
        }
        // The same bytes handed over in memory give the same answer.
        auto inMemory = NewDocument();
        EXPECT_EQ(OpenLayoutFromMemory(*inMemory, reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                       ToU16(path)),
                  c.result)
            << c.name;
        EXPECT_EQ(inMemory->FileState().damaged, c.damaged) << c.name;
        std::filesystem::remove(path);
    }
    auto document = NewDocument();
    EXPECT_EQ(OpenLayoutFile(*document, ToU16(TestFile("missing.kzrqj"))), kLayoutOpenCannotOpen);
    // A failure has a text to show; success has none and answers null, which a caller must allow
    // for.
    EXPECT_NE(LayoutOpenResultMessage(kLayoutOpenOlderFormat), nullptr);
    EXPECT_EQ(LayoutOpenResultMessage(kLayoutOpenOk), nullptr);
}

// A layout's bytes in memory open as its file does: the same document, the
// same digest for the script trust, the same bytes when saved again; and
// nothing is read from the disk (the path only names the layout).
TEST_F(LayoutFileTest, BytesInMemoryOpenAsTheirFileDoes)
{
    auto original = NewDocument();
    Fill(*original);
    const auto path = TestFile("memory.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*original, ToU16(path)), S_OK);
    const std::string bytes = ReadFileBytes(path);
    auto fromDisk = Open(path);
    // With the file gone before the second open, a reader that went back to the disk by the path
    // could not succeed.
    std::filesystem::remove(path);

    auto fromMemory = NewDocument();
    ASSERT_EQ(OpenLayoutFromMemory(*fromMemory, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                   ToU16(path)),
              kLayoutOpenOk);
    ExpectSameLayout(*fromDisk, *fromMemory);
    EXPECT_EQ(fromMemory->GetLayoutPath(), ToU16(path));
    EXPECT_EQ(fromMemory->GetBaseName(), u"memory");
    EXPECT_EQ(fromMemory->GetFileDigest(), fromDisk->GetFileDigest());
    // The length is checked as well, since two empty digests would also be equal.
    EXPECT_EQ(fromMemory->GetFileDigest().size(), 64u);

    std::vector<std::uint8_t> again;
    CDiskFile out;
    ASSERT_EQ(out.CreateMemory(again, CDiskFile::kModeBinary), S_OK);
    // WriteLayoutDocument stores a count one higher than the document's: set to 0, it writes the 1
    // that the first file holds.
    fromMemory->SetSaveCount(0);
    ASSERT_EQ(WriteLayoutDocument(*fromMemory, out), S_OK);
    // The memory file is closed before its bytes are looked at, and the close can report a failure
    // of its own.
    ASSERT_EQ(out.Close(), S_OK);
    EXPECT_TRUE(std::string(again.begin(), again.end()) == bytes);
}

// A header's layout size opens up to the editor's largest side; a reader
// told a smaller largest side (as the fuzz targets are) refuses a larger one
// as it refuses any size out of range: the document keeps the size it had
// and the rest of the file is read. No caller can raise the editor's limit.
TEST_F(LayoutFileTest, AHeaderSizeOverTheLargestSideIsRefusedAndTheRestIsRead)
{
    // What a document holds before a file is read into it. A refused size must leave this value.
    const std::uint32_t untouched = NewDocument()->GetWidth();
    struct Case {
        std::int32_t largestSide;
        std::uint32_t width, depth;
        bool taken;
    } cases[] = {
        {kLayoutMaxSide, 6000, 4500, true}, {4000, 4000, 4000, true},     {4000, 4001, 300, false},
        {4000, 300, 4001, false},           {200000, 100001, 300, false}, {kLayoutMaxSide, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.largestSide << ": " << c.width << " x " << c.depth);
        auto original = NewDocument();
        original->SetLayoutSize(c.width, c.depth);
        original->StoreTitle(u"sized");
        std::vector<std::uint8_t> bytes;
        CDiskFile out;
        ASSERT_EQ(out.CreateMemory(bytes, CDiskFile::kModeBinary), S_OK);
        ASSERT_EQ(WriteLayoutDocument(*original, out), S_OK);
        ASSERT_EQ(out.Close(), S_OK);

        auto opened = NewDocument();
        // Must be set between the making of the document and the open, because the header is
        // checked against it while it is read.
        opened->FileState().largestSide = c.largestSide;
        ASSERT_EQ(OpenLayoutFromMemory(*opened, bytes.data(), bytes.size(), u"sized.kzrqj"), kLayoutOpenOk);
        // Checked for refused sizes too: the bad size must not stop the reading of the other
        // chunks.
        EXPECT_EQ(opened->GetTitle(), u"sized");
        if (c.taken) {
            EXPECT_EQ(opened->GetWidth(), c.width);
            EXPECT_EQ(opened->GetDepth(), c.depth);
        } else {
            // In the 300 x 4001 case only the depth is too large, yet the width must stay as it
            // was as well: the two are taken or refused together.
            EXPECT_EQ(opened->GetWidth(), untouched);
        }
    }
}

// Checks that the reader for older formats is called with the whole file, that its answer decides
// the result, and that removing it brings back the plain older-format code.
TEST_F(LayoutFileTest, OlderFormatGoesToItsReaderWhenOneIsInstalled)
{
    const auto path = TestFile("older.kzrqj");
    // Magic, then 90 01, which is 0x0190 or 400, the lowest version that counts as the older
    // format. With the 100 zeros the file has 104 bytes, the size the reader is given.
    WriteFileBytes(path, std::string("\x40\x42\x90\x01", 4) + std::string(100, '\0'));
    int calls = 0;
    SetOlderLayoutReader(
        [&](CKZRDocument&, CDiskFile&, const std::u16string&, const std::uint8_t* head, std::size_t size) {
            ++calls;
            EXPECT_EQ(size, 104u);
            EXPECT_EQ(head[2], 0x90);
            // Success on the first call and a code of its own on the second. The -9 is not passed
            // on: the open answers that the file is no layout.
            return calls == 1 ? 0 : -9;
        });
    Open(path, kLayoutOpenOk);
    Open(path, kLayoutOpenNotLayout);
    // The reader refers to the local call counter, so it must be gone before the test ends.
    SetOlderLayoutReader(nullptr);
    Open(path, kLayoutOpenOlderFormat);
}

// Damages one byte in the middle of each payload that is not empty, one chunk at a time and each
// time from the whole file, so no damage can hide behind another.
TEST_F(LayoutFileTest, ChangingAnyPayloadByteMakesTheOpenFail)
{
    auto document = NewDocument();
    Fill(*document);
    const auto path = TestFile("one.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string bytes = ReadFileBytes(path);
    for (const Chunk& chunk : WalkChunks(bytes)) {
        if (chunk.payload.empty())
            continue;
        std::string damaged = bytes;
        // Skips the 12-byte head; in the 28-byte version chunk this hits offset 12 + 14 = 26.
        // Flipping a single bit changes the byte by 32 up or down, so the byte sum is certain to
        // change.
        damaged[chunk.offset + 12 + chunk.payload.size() / 2] ^= 0x20;
        WriteFileBytes(path, damaged);
        Open(path, kLayoutOpenNotLayout);
    }
}

// Cut files and random bytes open with a result code (or partly, with a log
// line), never crash, loop or allocate without bound.
TEST_F(LayoutFileTest, CutAndDamagedFilesOpenWithAResultCode)
{
    auto document = NewDocument();
    Fill(*document);
    const auto path = TestFile("whole.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(path)), S_OK);
    const std::string bytes = ReadFileBytes(path);
    // The code for a file that cannot be opened is left out: these files exist, so damage must not
    // be reported that way.
    const std::set<int> allowed = {kLayoutOpenOk, kLayoutOpenNotLayout, kLayoutOpenTooOld, kLayoutOpenTooNew,
                                   kLayoutOpenOlderFormat};
    const auto damagedPath = TestFile("damaged.kzrqj");
    // A fixed start value makes the damage the same on each run, so a failure can be repeated. The
    // low 8 bits are dropped because in a generator of this kind they repeat after short periods.
    std::uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 50; ++i) {
        // From 0 up to 98 percent of the file. At least the end chunk is cut into or lost, so none
        // of these may open as a whole layout.
        const std::size_t cut = bytes.size() * static_cast<std::size_t>(i) / 50;
        WriteFileBytes(damagedPath, bytes.substr(0, cut));
        auto opened = NewDocument();
        const int result = OpenLayoutFile(*opened, ToU16(damagedPath));
        EXPECT_EQ(result, kLayoutOpenNotLayout) << "cut at " << cut;
    }
    for (int i = 0; i < 50; ++i) {
        std::string damaged = bytes;
        // Heads are damaged too: lengths, tags and sums.
        for (int k = 0; k < 4; ++k)
            damaged[next() % damaged.size()] = static_cast<char>(next());
        WriteFileBytes(damagedPath, damaged);
        auto opened = NewDocument();
        const int result = OpenLayoutFile(*opened, ToU16(damagedPath));
        // Success is allowed here, unlike for the cuts: a random byte may equal the one it
        // replaces, or fall where the reader can go on without it.
        EXPECT_TRUE(allowed.count(result)) << result;
    }
}

} // namespace
