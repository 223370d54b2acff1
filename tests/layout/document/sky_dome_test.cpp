/*
 * Drives the sky of a real document along four routes: setters with the document's undo history,
 * chunks read from files on disk, images placed in the document's system resources, and the ImGui
 * panel run in a harness. The fixture builds a new document for each test, so undo groups and
 * resource items are counted from a fresh start. The picture service is different: it is set
 * through a free function and not through the document, so the tests that install their own hand
 * it over first, let the sky create and fill its pictures, and then set null again.
 */
#include "layout/document/sky_dome.h"

#include <gtest/gtest.h>

#include "core/app/app_base.h"
#include "core/image/picture.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/store/resource_package.h"
#include "layout/objects/base/layout_resources.h"

#include "layout/document/document.h"
#include "platform/paint/bitmap.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/imgui_harness/imgui_harness.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeFloat;
using kzr_test::TestFile;
using kzr_test::ToU16;
using kzr_test::WriteFileBytes;

class SkyDomeTest : public ::testing::Test {
protected:
    // The sky is used after ResetForLoad, so the defaults checked below are those of a document
    // just before a file is read into it.
    SkyDomeTest() { document.ResetForLoad(); }

    // Feeds one chunk to the sky.
    bool Offer(std::uint32_t tag, const std::string& payload)
    {
        // The chunk goes through a file because CChunkRecord reads from a CDiskFile. Every call
        // uses the same file name, so calls must follow one another and not overlap.
        const auto path = TestFile("sky_chunk.bin");
        WriteFileBytes(path, ChunkBytes(tag, payload));
        CDiskFile file;
        file.Open(ToU16(path), CDiskFile::kModeBinary);
        CChunkRecord record;
        EXPECT_EQ(record.Read(file), tag);
        // The result says whether the sky took the tag, not whether the contents were usable: a
        // known tag with a bad layer index or picture size still gives true.
        return sky().LoadChunk(record);
    }

    // This is the document's own sky, which is why its edits show up in document.Undo().
    CSkyDome& sky() { return document.Sky(); }
    CKZRDocument document;
};

TEST_F(SkyDomeTest, NewSkyStartsAtItsDefaults)
{
    EXPECT_FALSE(sky().GetCloudLayer(0).display);
    EXPECT_FALSE(sky().GetCloudLayer(1).display);
    EXPECT_EQ(sky().GetCloudLayerOpacity(0), 1.0f);
    EXPECT_EQ(sky().GetCloudLayerOpacity(1), 1.0f);
    EXPECT_EQ(sky().GetCloudOpacity(), 0.5f);
    EXPECT_EQ(sky().GetSunLongitude(), 120.0f);
    EXPECT_EQ(sky().GetSunLatitude(), 48.0f);
    EXPECT_EQ(sky().GetFogStrength(), 1.0f);
    EXPECT_EQ(sky().GetDoppler(), 1.0f);
}

TEST_F(SkyDomeTest, SettersClampOpenOneGroupEachAndUndoRestores)
{
    CUndoHistory& undo = document.Undo();
    sky().SetSunLatitude(120.0f); // the field allows up to 180
    EXPECT_EQ(sky().GetSunLatitude(), 120.0f);
    sky().SetSunLatitude(500.0f);
    EXPECT_EQ(sky().GetSunLatitude(), 180.0f);
    sky().SetSunLongitude(-400.0f);
    EXPECT_EQ(sky().GetSunLongitude(), -180.0f);
    sky().SetFogStrength(2.0f);
    EXPECT_EQ(sky().GetFogStrength(), 1.0f); // clamped to the value it had: no group
    sky().SetFactors(-1.0f, 3.0f);
    EXPECT_EQ(sky().GetSkyBlend(), 0.0f);
    EXPECT_EQ(sky().GetCloudOpacity(), 1.0f);
    // Four groups: latitude 120, latitude 180, longitude -180, and one for the two factors
    // together. The fog call adds none.
    EXPECT_EQ(undo.GetGroupCount(), 4u);
    EXPECT_EQ(undo.GetNewestGroup()->kind, 6);

    sky().SetDoppler(0.25f);
    EXPECT_EQ(undo.GetNewestGroup()->kind, 11);
    sky().SetDoppler(0.25f); // unchanged: no group
    EXPECT_EQ(undo.GetGroupCount(), 5u);
    // The first Undo takes back the doppler change, the second the SetFactors group below it,
    // which brings the opacity from 1.0 back to 0.5.
    undo.Undo();
    EXPECT_EQ(sky().GetDoppler(), 1.0f);
    undo.Undo();
    EXPECT_EQ(sky().GetCloudOpacity(), 0.5f);
    // Display and blend are edited in separate groups, so the single Undo returns the blend to 0
    // and leaves the display on.
    sky().SetCloudDisplay(1, true);
    sky().SetCloudBlend(1, 2);
    undo.Undo();
    EXPECT_EQ(sky().GetCloudLayer(1).blend, 0);
    EXPECT_TRUE(sky().GetCloudLayer(1).display);
    // Layer 1 is already displayed at this point, so only layer 0 can show that index 5 was turned
    // into a valid one.
    sky().SetCloudDisplay(5, true); // no such layer
    EXPECT_FALSE(sky().GetCloudLayer(0).display);
}

TEST_F(SkyDomeTest, SunDialSetsTheSunFromThePointClicked)
{
    CUndoHistory& undo = document.Undo();
    // The distance from the centre is the cosine of the latitude. At distance 0 the latitude is
    // acos(0) = 90, and the longitude, which has no direction there, comes out as 0.
    sky().SetSunFromDial(0.0f, 0.0f);
    EXPECT_EQ(sky().GetSunLatitude(), 90.0f);
    EXPECT_EQ(sky().GetSunLongitude(), 0.0f);
    // Distance 0.5 gives acos(0.5) = 60 degrees, and the direction (0, 0.5) gives longitude 90.
    sky().SetSunFromDial(0.0f, 0.5f);
    EXPECT_NEAR(sky().GetSunLatitude(), 60.0f, 1e-3);
    EXPECT_NEAR(sky().GetSunLongitude(), 90.0f, 1e-3);
    const std::size_t groups = undo.GetGroupCount();
    // The point (1, 1) is about 1.414 from the centre, where no latitude has such a cosine. The
    // longitude stays at 90 and does not become the 45 of that direction.
    sky().SetSunFromDial(1.0f, 1.0f); // a corner outside the circle
    EXPECT_NEAR(sky().GetSunLongitude(), 90.0f, 1e-3);
    EXPECT_EQ(undo.GetGroupCount(), groups + 1); // still a group
    // The first Undo removes the group of the corner click, the second that of (0, 0.5), which
    // leaves the latitude of the centre click.
    undo.Undo();
    undo.Undo();
    EXPECT_EQ(sky().GetSunLatitude(), 90.0f);
}

TEST_F(SkyDomeTest, SavedSkyLoadsBackAndOddChunksDoNotReachOtherFields)
{
    // These values differ from the defaults, so a field that is not saved or not read back shows
    // up in the second document.
    sky().SetNameRaw(u"夜空");
    sky().SetCloudDisplay(0, true);
    sky().SetCloudBlend(0, 1);
    sky().SetWeather(2);
    sky().SetFixedShadow(true);
    const auto path = TestFile("sky.bin");
    {
        CDiskFile file;
        ASSERT_EQ(file.Create(ToU16(path), CDiskFile::kModeBinary), S_OK);
        ASSERT_EQ(sky().Save(file), S_OK);
        // The file has to be closed before it is opened again below, so that its whole contents
        // are on disk.
        ASSERT_EQ(file.Close(), S_OK);
    }
    CKZRDocument other;
    other.ResetForLoad();
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(ToU16(path), CDiskFile::kModeBinary), S_OK);
        CChunkRecord record;
        std::vector<std::uint32_t> tags;
        // Read gives 0 at the end of the file, so a tag of 0 cannot occur inside it.
        while (record.Read(file) != 0) {
            tags.push_back(record.GetTag());
            EXPECT_TRUE(other.Sky().LoadChunk(record));
        }
        // The comparison fixes the order as well as the set of tags: 0x30010 stands before
        // 0x30009, and 0x30050 comes twice.
        EXPECT_EQ(tags, (std::vector<std::uint32_t>{0x30001, 0x30004, 0x30005, 0x30006, 0x30007, 0x30008, 0x30010,
                                                    0x30009, 0x30050, 0x30050, 0x300FF}));
    }
    CSkyDome& loaded = other.Sky();
    EXPECT_EQ(loaded.GetName(), u"夜空");
    EXPECT_TRUE(loaded.GetCloudLayer(0).display);
    EXPECT_EQ(loaded.GetCloudLayer(0).blend, 1);
    EXPECT_FALSE(loaded.GetCloudLayer(1).display);
    EXPECT_EQ(loaded.GetWeather(), 2);
    EXPECT_TRUE(loaded.GetFixedShadow());

    // A layer index other than 0 and 1 changes nothing.
    const float before = sky().GetSkyBlend();
    // The first number is the layer index. 7 lies above the two layers and 0xFFFFFFFF is -1 when
    // read as signed, so both ends of the range are tried. The chunk still counts as taken.
    EXPECT_TRUE(Offer(kSkyCloudLayer, Le32(7) + Le32(2) + Le32(1)));
    EXPECT_TRUE(Offer(kSkyCloudLayer, Le32(0xFFFFFFFF) + Le32(2) + Le32(1)));
    EXPECT_EQ(sky().GetSkyBlend(), before);
    EXPECT_EQ(sky().GetCloudLayer(1).blend, 0);
    // A tag the sky does not know is refused, which leaves it to the caller to offer it elsewhere.
    EXPECT_FALSE(Offer(0x30099, ""));
}

TEST_F(SkyDomeTest, RawPicturesOfOlderWritersAreBoundedAndReplaceTheFileImage)
{
    COptionResourceList& list = document.SystemResources();
    COptionResource* file = list.AddNew();
    const char png[] = "not really a png";
    // The bytes are stored without being decoded, so they need not be a picture. The item is here
    // only to be displaced by the raw picture of the same index.
    file->CreateFromBytes(kSkyFileId, u"skypng0", kResourcePng, png, sizeof png);

    // 2 x 1 pixels of 32 bits.
    const std::string pixels = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The payload is width, height, bits per pixel and byte length, then the pixels. 2 x 1 x 4
    // bytes is 8, so the header and the data agree.
    EXPECT_TRUE(Offer(kSkyRawPicture0, Le32(2) + Le32(1) + Le32(32) + Le32(8) + pixels));
    COptionResource* raw = list.FindById(kSkyRawPictureId);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->name, u"skypic");
    EXPECT_EQ(raw->kind, kResourceTexture);
    EXPECT_EQ(raw->width, 2);
    // The first pixel 01 02 03 04 is held as 03 02 01 04.
    EXPECT_EQ(raw->data[0], 3); // red and blue swapped
    EXPECT_EQ(raw->data[2], 1);
    EXPECT_FALSE(list.FindById(kSkyFileId));

    // Sizes that the block cannot hold, or absurd ones, add nothing.
    const int count = list.GetCount();
    // 100 x 100 pixels of 4 bytes need 40000 bytes and only 8 are there. The second size overflows
    // even a signed 64-bit byte count, and the third claims a length far beyond the chunk's end.
    EXPECT_TRUE(Offer(kSkyRawPicture1, Le32(100) + Le32(100) + Le32(32) + Le32(8) + pixels));
    EXPECT_TRUE(Offer(kSkyRawPicture1, Le32(0x7FFFFFFF) + Le32(0x7FFFFFFF) + Le32(32) + Le32(0)));
    EXPECT_TRUE(Offer(kSkyRawPicture1, Le32(2) + Le32(1) + Le32(24) + Le32(0x7FFFFFF0) + pixels));
    // The cloud payload carries two more numbers than the sky's. The picture in it has length 0
    // and is refused, which must not stop the blend from being set.
    EXPECT_TRUE(Offer(kSkyRawCloud1, Le32(2) + Le32(1) + Le32(2) + Le32(1) + Le32(16) + Le32(0)));
    EXPECT_EQ(list.GetCount(), count);
    EXPECT_EQ(sky().GetCloudLayer(1).blend, 2); // the cloud's own fields still apply
}

TEST_F(SkyDomeTest, UserImageReplacesBothFormsOfItsIndexAndAFailedLoadKeepsThem)
{
    COptionResourceList& list = document.SystemResources();
    const char bytes[] = "old";
    // Index 1 starts with both a raw item and a file item, so a successful load has two items to
    // remove.
    list.AddNew()->CreateFromBytes(kCloudRawPictureId + 1, u"cloudpic", kResourceTexture, bytes, sizeof bytes);
    list.AddNew()->CreateFromBytes(kCloudFileId + 1, u"cloudpng1", kResourcePng, bytes, sizeof bytes);
    const auto path = TestFile("cloud.png");
    ASSERT_EQ(platform::Bitmap(4, 2).SavePng(ToU16(path)), 0);
    // A cloud index past the last layer is an error, unlike the sky index below, which is clamped.
    EXPECT_EQ(sky().LoadCloudImage(2, ToU16(path)), E_FAIL);
    EXPECT_EQ(sky().LoadCloudImage(1, ToU16(TestFile("missing.png"))), E_FAIL);
    // Files that are no picture leave both old items in place.
    const auto fake = TestFile("fake.png");
    // The bytes begin like a PNG signature and then break off into text, so looking at the first
    // four bytes is not enough to tell. The second file has only the extension of a picture.
    WriteFileBytes(fake, std::string("\x89PNG fake image bytes", 20));
    const auto text = TestFile("notes.jpg");
    WriteFileBytes(text, "just some text");
    for (const auto& bad : {fake, text}) {
        EXPECT_EQ(sky().LoadCloudImage(1, ToU16(bad)), E_FAIL) << bad;
        EXPECT_EQ(sky().LoadSkyImage(0, ToU16(bad)), E_FAIL) << bad;
    }
    // Two items means both that the old cloud pair is still there and that the failed sky loads
    // added nothing.
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.FindById(kCloudRawPictureId + 1));
    ASSERT_EQ(sky().LoadCloudImage(1, ToU16(path)), S_OK);
    // Two items go and one comes, so the count falls from 2 to 1. The new item is named cloudjpeg
    // although the file is a PNG.
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.FindById(kCloudRawPictureId + 1));
    EXPECT_EQ(list.FindById(kCloudFileId + 1)->name, u"cloudjpeg");
    ASSERT_EQ(sky().LoadSkyImage(7, ToU16(path)), S_OK); // index clamped to 1
    EXPECT_EQ(list.FindById(kSkyFileId + 1)->name, u"skyjpeg");
}

TEST_F(SkyDomeTest, PanelSliderDragIsOneUndoGroup)
{
    ImGuiHarness ui(900, 1400);
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1400));
        ImGui::Begin("sky");
        // A tree node is open when its id holds 1 in the window's state storage, so this must run
        // between Begin and DrawPanel. For a label with ### the id is made from that mark and what
        // follows it, not from the visible text before it.
        for (const char* node :
             {"背景テクスチャー###skytex_nd", "雲テクスチャー###skycldtex_nd", "天候###skywether_nd"})
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(node), 1);
        sky().DrawPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    // The label contains the value, so finding it also proves that the slider shows the default
    // 0.5.
    const auto slider = ui.FindText("CLOUD=0.500");
    ASSERT_TRUE(slider);
    const std::size_t groups = document.Undo().GetGroupCount();
    // The value changes in steps while the mouse is held. The count below shows that these steps
    // share one group, so one Undo returns to where the drag began.
    ui.DragBy(slider->Center(), {60, 0}, 12, panel);
    EXPECT_GT(sky().GetCloudOpacity(), 0.5f);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    document.Undo().Undo();
    EXPECT_EQ(sky().GetCloudOpacity(), 0.5f);
    ui.Frames(2, panel);
    EXPECT_TRUE(ui.FindText("SKY=0.000"));
}

} // namespace

namespace {

TEST_F(SkyDomeTest, DialClicksInsideItsSquareSetTheSun)
{
    CUndoHistory& undo = document.Undo();
    EXPECT_TRUE(sky().ClickSunDial(0.0f, 0.0f)); // the centre: the zenith
    EXPECT_EQ(sky().GetSunLatitude(), 90.0f);
    // Clicks are given in pixels from the centre, and 34 of the radius of 68 is 0.5. The point
    // (0.5, 0.5) is 0.7071 away, and acos of that is 45 degrees.
    EXPECT_TRUE(sky().ClickSunDial(34.0f, 34.0f)); // (0.5, 0.5)
    EXPECT_NEAR(sky().GetSunLatitude(), 45.0f, 1e-3);
    EXPECT_NEAR(sky().GetSunLongitude(), 45.0f, 1e-3);
    const std::size_t groups = undo.GetGroupCount();
    // One pixel beyond the radius is outside the square, so the click is not taken and opens no
    // group. A corner inside the square would still open one, as SetSunFromDial does.
    EXPECT_FALSE(sky().ClickSunDial(69.0f, 0.0f)); // outside the dial
    EXPECT_FALSE(sky().ClickSunDial(0.0f, -80.0f));
    EXPECT_EQ(undo.GetGroupCount(), groups);
    EXPECT_NEAR(sky().GetSunLatitude(), 45.0f, 1e-3);
}

} // namespace

namespace {

// Records what the sky asks of its pictures.
struct PictureCalls {
    int created = 0;
    std::vector<std::string> calls;
};
class RecordingPictures : public SkyPictureService {
public:
    // The record is held by reference because the service itself is given away, while the test
    // still reads the calls after the service has been replaced.
    explicit RecordingPictures(PictureCalls& calls) : m_calls(calls) {}
    // The handle is the running number cast to a pointer. It is not dereferenced, and it starts at
    // 1 so that no handle is null.
    void* CreatePicture() override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(++m_calls.created)); }
    void SetPixels(void* picture, const void*, std::size_t, int bits, int width, int height, bool, int dw,
                   int dh) override
    {
        m_calls.calls.push_back(Describe("pixels", picture, bits, width, height, dw, dh));
    }
    void LoadImage(void* picture, const void*, std::size_t length, int dw, int dh) override
    {
        // For a file the length takes the place of the width, and bits and height are 0, so both
        // kinds of line have the same fields.
        m_calls.calls.push_back(Describe("file", picture, 0, static_cast<int>(length), 0, dw, dh));
    }

private:
    static std::string Describe(const char* what, void* picture, int a, int b, int c, int dw, int dh)
    {
        return std::string(what) + " " + std::to_string(reinterpret_cast<std::uintptr_t>(picture)) + " " +
               std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(dw) + "x" +
               std::to_string(dh);
    }
    PictureCalls& m_calls;
};

TEST_F(SkyDomeTest, ThumbnailsTakeTheRawPictureFirstElseTheFile)
{
    PictureCalls calls;
    SetSkyPictureService(std::make_unique<RecordingPictures>(calls));
    COptionResourceList& list = document.SystemResources();
    CGPicture raw;
    ASSERT_EQ(raw.Create(8, 4, 32), S_OK);
    ASSERT_EQ(list.AddNew()->CreateFromPicture(kSkyRawPictureId, u"skypic", raw), S_OK);
    const std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(list.AddNew()->CreateFromBytes(kSkyFileId, u"skyjpeg", kResourcePng, bytes, 10), S_OK);
    // The lengths 10, 7 and 5 differ, so a recorded line tells which item was loaded.
    ASSERT_EQ(list.AddNew()->CreateFromBytes(kSkyFileId + 1, u"skyjpeg", kResourcePng, bytes, 7), S_OK);
    ASSERT_EQ(list.AddNew()->CreateFromBytes(kCloudFileId + 1, u"cloudjpeg", kResourcePng, bytes, 5), S_OK);
    sky().RefreshThumbnails();
    // The recorder refers to `calls`, a local of this test, so the service is replaced before that
    // goes out of scope.
    SetSkyPictureService(nullptr);
    // Sky 0 from its raw item (the file item of the same index is passed
    // over), sky 1 and cloud 1 from their files, cloud 0 has none.
    const std::vector<std::string> expected = {"pixels 1 32 8 4 206x52", "file 4 0 5 0 64x64", "file 3 0 7 0 206x52"};
    // Both lists are sorted because the order in which the thumbnails are filled is not part of
    // the test.
    std::vector<std::string> got = calls.calls;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Four pictures are created but three filled: the sky has numbers 1 and 3, cloud 1 has number
    // 4, and number 2 stays empty for cloud 0.
    EXPECT_EQ(calls.created, 4);
}

} // namespace

namespace {

// The sky's pictures decoded for real: each keeps its bitmap and is its own
// texture id.
struct DecodedPicture {
    // Null until LoadImage has run for this picture, and the readers below check for that.
    std::unique_ptr<platform::Bitmap> bitmap;
};
class DecodingPictures : public SkyPictureService {
public:
    void* CreatePicture() override { return m_pictures.emplace_back(std::make_unique<DecodedPicture>()).get(); }
    void LoadImage(void* picture, const void* bytes, std::size_t length, int, int) override
    {
        static_cast<DecodedPicture*>(picture)->bitmap = platform::Bitmap::Decode(bytes, length);
    }
    // A picture without a usable bitmap gives null and leaves width and height as they were.
    void* GetTextureId(void* picture, int& width, int& height) override
    {
        auto* p = static_cast<DecodedPicture*>(picture);
        if (!p || !p->bitmap || p->bitmap->IsNull())
            return nullptr;
        width = p->bitmap->Width();
        height = p->bitmap->Height();
        return p;
    }
    // The picture decoded at the given size.
    const DecodedPicture* OfSize(int width, int height) const
    {
        // The first match in order of creation is returned. This can tell the dial from its marker
        // because their sizes differ.
        for (const auto& p : m_pictures)
            if (p->bitmap && !p->bitmap->IsNull() && p->bitmap->Width() == width && p->bitmap->Height() == height)
                return p.get();
        return nullptr;
    }

private:
    // The addresses serve as handles and texture ids, so the pictures are held through pointers
    // and stay in place when the vector grows.
    std::vector<std::unique_ptr<DecodedPicture>> m_pictures;
};

std::uint8_t AlphaAt(const platform::Bitmap& bitmap, int x, int y)
{
    // Rows are Stride() bytes apart and the alpha is the last of a pixel's 4 bytes. The point must
    // lie inside the bitmap, as no bounds are checked.
    return bitmap.Bits()[static_cast<std::ptrdiff_t>(y) * bitmap.Stride() + x * 4 + 3];
}

// Where the last frame drew a texture: the bounds of its vertices.
std::optional<ImGuiHarness::Rect> ImageRect(const void* texture)
{
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != texture || cmd.ElemCount == 0)
                continue;
            // The rectangle starts inside out, so the first vertex sets both corners.
            ImGuiHarness::Rect r{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // IdxOffset finds the command's first index in the list, and VtxOffset must be
                // added to each index to reach its vertex.
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                r.min = ImVec2(std::min(r.min.x, p.x), std::min(r.min.y, p.y));
                r.max = ImVec2(std::max(r.max.x, p.x), std::max(r.max.y, p.y));
            }
            // The first command with the texture decides. Its bounds cover the whole command, so
            // images of one texture drawn in direct succession would come back as one rectangle.
            return r;
        }
    }
    return std::nullopt;
}

TEST_F(SkyDomeTest, SunDialShowsThePackagePicturesAndTheSunWhereItIs)
{
    const bool loaded = CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr) == S_OK;
    ASSERT_TRUE(loaded);
    auto owned = std::make_unique<DecodingPictures>();
    // The plain pointer stays usable after the move, for as long as the service is installed.
    DecodingPictures* pictures = owned.get();
    SetSkyPictureService(std::move(owned));
    struct PlainPicturesAfterwards {
        // A destructor does this so that the service is also taken out when an ASSERT leaves the
        // test early.
        ~PlainPicturesAfterwards() { SetSkyPictureService(nullptr); }
    } restore;
    // The service and the package must both be in place before this call, which creates and
    // decodes the pictures. The package can go afterwards because the bitmaps are kept.
    sky().InitForDocument(&document);
    CAppBase::Get()->GetResource()->Destruct();

    // The dial is a disc of radius 68 about (70, 70); the marker a 24-pixel
    // sun on clear ground.
    const DecodedPicture* base = pictures->OfSize(140, 140);
    const DecodedPicture* marker = pictures->OfSize(24, 24);
    ASSERT_TRUE(base && marker);
    EXPECT_EQ(AlphaAt(*base->bitmap, 70, 70), 255);
    EXPECT_EQ(AlphaAt(*base->bitmap, 70 + 66, 70), 255);
    EXPECT_EQ(AlphaAt(*base->bitmap, 1, 1), 0);
    // (50, 50) from the centre is about 70.7 away, just beyond the radius of 68, while the point
    // 66 to the right is still inside.
    EXPECT_EQ(AlphaAt(*base->bitmap, 70 + 50, 70 + 50), 0);
    EXPECT_EQ(AlphaAt(*marker->bitmap, 12, 12), 255);
    EXPECT_EQ(AlphaAt(*marker->bitmap, 0, 0), 0);

    ImGuiHarness ui(900, 1400);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1400));
        ImGui::Begin("sky");
        ImGui::GetStateStorage()->SetInt(ImGui::GetID("天候###skywether_nd"), 1);
        sky().DrawPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    EXPECT_TRUE(ui.FindText("太陽の位置"));
    const auto dial = ImageRect(base);
    ASSERT_TRUE(dial);
    EXPECT_FLOAT_EQ(dial->max.x - dial->min.x, 140.0f);
    EXPECT_FLOAT_EQ(dial->max.y - dial->min.y, 140.0f);
    const ImVec2 centre(dial->min.x + 70.0f, dial->min.y + 70.0f);
    // The default sun: longitude 120, latitude 48.
    const float reach = std::cos(48.0f * 0.01745329f) * 68.0f;
    // cos 48 is 0.669, so the sun is 45.5 pixels out. Longitude 120 puts it 22.8 left of the
    // centre and 39.4 below it, as y grows downwards.
    const ImVec2 sun(centre.x + std::cos(120.0f * 0.01745329f) * reach,
                     centre.y + std::sin(120.0f * 0.01745329f) * reach);
    auto sunRect = ImageRect(marker);
    ASSERT_TRUE(sunRect);
    EXPECT_NEAR(sunRect->Center().x, sun.x, 0.01f);
    EXPECT_NEAR(sunRect->Center().y, sun.y, 0.01f);
    EXPECT_FLOAT_EQ(sunRect->max.x - sunRect->min.x, 24.0f);

    // A click on the picture's centre puts the sun at the zenith, drawn there.
    ui.Click(centre, panel);
    EXPECT_EQ(sky().GetSunLatitude(), 90.0f);
    // Another frame is drawn so that the draw data shows the marker at its new place.
    ui.Frames(1, panel);
    sunRect = ImageRect(marker);
    ASSERT_TRUE(sunRect);
    EXPECT_NEAR(sunRect->Center().x, centre.x, 0.01f);
    EXPECT_NEAR(sunRect->Center().y, centre.y, 0.01f);
}

} // namespace
