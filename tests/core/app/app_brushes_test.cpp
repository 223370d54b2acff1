/*
 * Tests the land brush presets an application keeps: their list, their file, their settings and
 * their making from a picture. Brush files are built byte by byte here, so damaged, foreign and
 * overlong ones can be fed to the loader and saved ones compared with known records. InitBrushes
 * loads the file or makes defaults, and SaveBrushes writes it and empties the list, so a second
 * CAppBase plays the next run. Settings go through the real store, which the tests also write and
 * read directly.
 */
#include "core/app/app_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/app/land_brush.h"
#include "core/io/registry_settings.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
namespace fs = std::filesystem;

// Makes the folder but not the file, so a test can write a file there or leave it missing.
fs::path BrushFile()
{
    const fs::path path(CAppBase::BrushFilePath());
    fs::create_directories(path.parent_path());
    return path;
}

// A record has 12 bytes besides its payload. The six numbers here take 24, so the header is 36
// bytes long.
std::string FileHeader(int nextId, int currentId)
{
    return ChunkBytes(0x100, Le32(6000) + Le32(nextId) + Le32(currentId) + Le32(0) + Le32(0) + Le32(0));
}

// One preset as a foreign writer might store it: a 1 x 1 square.
std::string PresetBytes(int id)
{
    // The five records take 16, 24, 32, 28 and 12 bytes, 112 in all. The length is the same for
    // any id, which the offsets in the damage tests rely on.
    return ChunkBytes(0x101, Le32(id)) + ChunkBytes(0x1201, Le32(id) + Le32(1) + Le32(1)) +
           ChunkBytes(0x1200, Le32(0) + kzr_test::LeFloat(1.0f) + kzr_test::LeFloat(10.0f) + kzr_test::LeFloat(0.0f) +
                                  Le32(1)) +
           ChunkBytes(0x1210, Le32(1) + Le32(4) + Le32(4) + kzr_test::LeFloat(1.0f)) + ChunkBytes(0x1fff, "");
}

const std::string kFileEnd = ChunkBytes(0x1ff, "");

// Ids come in list order. New presets go to the end of the list, so this is also the order in
// which they were made or read.
std::vector<int> BrushIds(const CAppBase& app)
{
    std::vector<int> ids;
    for (CLinkTree* node = app.GetBrushList(); node; node = node->GetNext())
        ids.push_back(static_cast<CLandBrush*>(node)->GetId());
    return ids;
}

// [SECTION] Presets and their file
TEST(AppBrushes, FirstRunMakesThreeDefaultsAndWritesThemAtShutdown)
{
    // Called only to make the folder. The test needs the file itself to be missing, because a
    // readable one would be loaded in place of the defaults.
    BrushFile();
    CAppBase app;
    app.InitBrushes();
    ASSERT_EQ(BrushIds(app), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(app.GetNextBrushId(), 4);
    // Adding a preset makes it current, so the last of the three stays selected.
    EXPECT_EQ(app.GetCurrentBrushId(), 3);

    struct Expected {
        int shape;
        float size, strength, inner;
        int walks;
    };
    // The inner size is three quarters of the size for circle and square (30 of 40, 60 of 80). The
    // fractal has none and is the one shape here with a walk count.
    const Expected expected[] = {
        {CLandBrush::kShapeCircle, 40.0f, 1.0f, 30.0f, 0},
        {CLandBrush::kShapeSquare, 80.0f, 1.0f, 60.0f, 0},
        {CLandBrush::kShapeFractal, 120.0f, 1.0f, 0.0f, 6},
    };
    int i = 0;
    for (CLinkTree* node = app.GetBrushList(); node; node = node->GetNext(), ++i) {
        const auto* brush = static_cast<CLandBrush*>(node);
        EXPECT_EQ(brush->GetShape(), expected[i].shape);
        EXPECT_EQ(brush->GetSize(), expected[i].size);
        EXPECT_EQ(brush->GetStrength(), expected[i].strength);
        EXPECT_EQ(brush->GetInnerSize(), expected[i].inner);
        EXPECT_EQ(brush->GetWalkCount(), expected[i].walks);
    }

    // Saving also empties the list, so this belongs at shutdown; SaveBrushFile writes without that
    // step.
    app.SaveBrushes();
    EXPECT_EQ(app.CountBrushes(), 0);
    const std::string bytes = kzr_test::ReadFileBytes(BrushFile());
    const std::string header = FileHeader(4, 3);
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    // 16 bytes are one whole record: 12 of its own plus the 4-byte id.
    EXPECT_EQ(bytes.substr(header.size(), 16), ChunkBytes(0x101, Le32(1)));
    EXPECT_EQ(bytes.substr(bytes.size() - 12), kFileEnd);

    // The next run reads them back instead of making new ones.
    CAppBase next;
    next.InitBrushes();
    EXPECT_EQ(BrushIds(next), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(next.GetNextBrushId(), 4);
    EXPECT_EQ(next.GetCurrentBrushId(), 3);
    // The weights must come back bit for bit, so the loaded circle equals one freshly made from
    // the same three values.
    EXPECT_EQ(static_cast<CLandBrush*>(next.GetBrushList())->GetWeights(), [] {
        CLandBrush circle;
        circle.MakeCircle(40.0f, 1.0f, 30.0f);
        return circle.GetWeights();
    }());
}

// Presets are taken one at a time as they prove complete. Damage therefore costs the preset it
// hits and those behind it, while the call still reports failure.
TEST(AppBrushes, TruncatedFileKeepsThePresetsBeforeTheDamage)
{
    const std::string whole = FileHeader(9, 8) + PresetBytes(5) + PresetBytes(6) + PresetBytes(8) + kFileEnd;
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> ids;
    };
    // 36 bytes of header and two presets of 112 put the third one at offset 260.
    const size_t thirdPreset = FileHeader(9, 8).size() + 2 * PresetBytes(5).size();
    std::string flipped = whole;
    // The first record of the preset takes 16 bytes and the second 24, so offset 28 falls inside
    // the second. Changing one bit makes its byte sum wrong while the length stays right.
    flipped[thirdPreset + 16 + 12] ^= 0x40; // inside the third preset's geometry record
    const Case cases[] = {
        {"cut inside the third preset", whole.substr(0, thirdPreset + 30), {5, 6}},
        {"cut before the end record", whole.substr(0, whole.size() - kFileEnd.size()), {5, 6, 8}},
        {"damaged byte sum in the third preset", flipped, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kzr_test::WriteFileBytes(BrushFile(), c.bytes);
        CAppBase app;
        EXPECT_EQ(app.LoadBrushFile(CAppBase::BrushFilePath()), E_FAIL);
        EXPECT_EQ(BrushIds(app), c.ids);
        // The next id comes from the header, which is intact in all three cases, and not from the
        // highest id that survived. Lost ids are thus not given out again.
        EXPECT_EQ(app.GetNextBrushId(), 9);

        CAppBase started; // the start-up keeps them too, without defaults
        started.InitBrushes();
        EXPECT_EQ(BrushIds(started), c.ids);
        // The current id is also taken from the header, even in the two cases where preset 8
        // itself was lost.
        EXPECT_EQ(started.GetCurrentBrushId(), 8);

        // The damaged file stays as a copy after the shutdown replaced it.
        fs::path kept = BrushFile();
        // The += operator adds to the file name itself; the / operator would make a folder level
        // of it.
        kept += ".damaged";
        started.SaveBrushes();
        EXPECT_EQ(kzr_test::ReadFileBytes(kept), c.bytes);
        // The shutdown writes a complete new file, so the copy is the one place where the damaged
        // bytes remain.
        EXPECT_NE(kzr_test::ReadFileBytes(BrushFile()), c.bytes);
    }
}

TEST(AppBrushes, FileWithoutAReadablePresetGivesTheDefaults)
{
    // The three cases are an empty file, a header with a preset that stops after its first two
    // records (16 + 24 = 40 bytes), and text that has no records at all.
    for (const std::string& bytes :
         {std::string(), FileHeader(50, 49) + PresetBytes(49).substr(0, 40), std::string("not a brush file")}) {
        kzr_test::WriteFileBytes(BrushFile(), bytes);
        CAppBase app;
        app.InitBrushes();
        EXPECT_EQ(app.CountBrushes(), 3);
        // The ids are compared only with each other, since the number the defaults start from is
        // not the point here. The last one made is current.
        EXPECT_EQ(app.GetCurrentBrushId(), app.GetNextBrushId() - 1);
    }
}

TEST(AppBrushes, ManyPresetsLoadAndThenNoneCanBeAdded)
{
    // An unknown record between header and presets must be passed over, not taken as damage: the
    // load below returns S_OK.
    std::string bytes = FileHeader(41, 1) + ChunkBytes(0x555, Le32(1)); // a record of a later version
    for (int id = 1; id <= 40; ++id)
        bytes += PresetBytes(id);
    kzr_test::WriteFileBytes(BrushFile(), bytes + kFileEnd);
    CAppBase app;
    ASSERT_EQ(app.LoadBrushFile(CAppBase::BrushFilePath()), S_OK);
    EXPECT_EQ(app.CountBrushes(), 40);
    // The limit of 32 holds for adding, not for loading. Forty stored presets are kept, but no
    // further one fits, and the refused call does not use up an id.
    EXPECT_EQ(app.AddBrush(), nullptr);
    EXPECT_EQ(app.GetNextBrushId(), 41);
}

TEST(AppBrushes, MissingFileFails)
{
    CAppBase app;
    // Loading a missing file does not make defaults; that is left to InitBrushes.
    EXPECT_EQ(app.LoadBrushFile(u"/nonexistent/brushQJ4.dat"), E_FAIL);
    EXPECT_EQ(app.CountBrushes(), 0);
}

TEST(AppBrushes, FailedSaveKeepsTheOldFile)
{
    const std::string old = FileHeader(2, 1) + PresetBytes(1) + kFileEnd;
    // The save writes a temporary file beside the real one first, so a failed write never touches
    // the old file.
    kzr_test::WriteFileBytes(BrushFile(), old);
    // A folder where the temporary file would go makes the write fail.
    fs::create_directories(BrushFile().string() + ".tmp");
    CAppBase app;
    app.InitBrushes();
    // The list must differ from the file, or an overwritten file could look the same as an
    // untouched one.
    app.AddBrush()->MakeCircle(50.0f, 1.0f, 0.0f);
    EXPECT_EQ(app.SaveBrushFile(CAppBase::BrushFilePath()), E_FAIL);
    EXPECT_EQ(kzr_test::ReadFileBytes(BrushFile()), old);
}

TEST(AppBrushes, AddDeleteAndSelect)
{
    CAppBase app;
    // InitBrushes is not called, so the list is empty and this preset gets id 1.
    CLandBrush* only = app.AddBrush();
    ASSERT_NE(only, nullptr);
    app.DeleteCurrentBrush(); // the only preset stays
    EXPECT_EQ(app.GetCurrentBrush(), only);

    // One preset exists already, so 31 more fill the 32 places and the last one gets id 32.
    for (int i = 0; i < CAppBase::kMaxBrushes - 1; ++i)
        ASSERT_NE(app.AddBrush(), nullptr) << i;
    EXPECT_EQ(app.AddBrush(), nullptr);
    EXPECT_EQ(app.GetCurrentBrushId(), 32);

    // A failed selection keeps the current preset and does not clear it.
    EXPECT_FALSE(app.SelectBrush(99));
    EXPECT_EQ(app.GetCurrentBrushId(), 32);
    EXPECT_TRUE(app.SelectBrush(5));
    app.DeleteCurrentBrush();
    EXPECT_EQ(app.CountBrushes(), 31);
    EXPECT_EQ(app.GetCurrentBrush(), nullptr); // no preset is current
    EXPECT_FALSE(app.SelectBrush(5));
    // The deletion freed a place, so adding works again at 31 presets.
    EXPECT_NE(app.AddBrush(), nullptr);
}

// [SECTION] Settings
float StoredFloat(const char16_t* name)
{
    // The fallback is a number that no test here stores, so a value missing from the store fails
    // the comparison and cannot pass as a default.
    return RegReadFloat(u"KZRQJ", name, -12345.0f);
}

TEST(AppBrushes, SettingsLoadWithDefaultsAndANegativeRoughLevelAsZero)
{
    // Written straight to the store, past the setters, so the value below zero reaches the loader.
    // It must come out as 0, while the flat level of 25 passes unchanged.
    RegWriteFloat(u"KZRQJ", u"brush_rlevel", -5.0f);
    RegWriteFloat(u"KZRQJ", u"brush_flat_level", 25.0f);
    CAppBase app;
    // Set to something other than 0 first, because the tool mode has to be reset by loading. The
    // layer is tested the same way further down.
    app.SetBrushToolMode(4);
    app.LoadSettings();
    const CAppSettings& s = app.Settings();
    EXPECT_EQ(s.brushRoughLevel, 0.0f);
    EXPECT_EQ(s.brushFlatLevel, 25.0f);
    EXPECT_EQ(s.brushHighPower, 4.0f);
    EXPECT_EQ(s.brushRoughPower, 1.0f);
    EXPECT_EQ(s.brushSmoothPower, 1.0f);
    EXPECT_EQ(s.brushFlatPower, 1.0f);
    EXPECT_EQ(s.brushTexPower, 1.0f);
    EXPECT_EQ(s.brushTexRandMode, 0);
    EXPECT_EQ(s.brushAlphaPower, 1.0f);
    EXPECT_FALSE(s.brushAlphaErase);
    EXPECT_TRUE(s.brushMultiLayer);
    EXPECT_FALSE(s.brushHighOn);
    EXPECT_EQ(s.brushHighLevel, 100.0f);
    EXPECT_FALSE(s.brushLowOn);
    EXPECT_EQ(s.brushLowLevel, 0.0f);
    EXPECT_FALSE(s.brushRoughOn);
    EXPECT_EQ(app.GetBrushToolMode(), 0);
    EXPECT_EQ(app.GetNewBrushSize(), 60.0f);
    EXPECT_EQ(app.GetNewBrushInnerSize(), 40.0f);
    EXPECT_EQ(app.GetNewBrushStrength(), 1.0f);

    app.SetBrushLayer(2);
    app.LoadSettings();
    EXPECT_EQ(app.GetBrushLayer(), 0);
    EXPECT_EQ(app.Settings().brushFlatLevel, 25.0f);

    // The brush values alone.
    RegWriteFloat(u"KZRQJ", u"brush_high_power", 9.0f);
    // This value is outside the brush group. The grid step must stay at 100 after
    // LoadBrushSettings, which shows that the call reads nothing beyond its group here.
    RegWriteFloat(u"KZRQJ", u"gridstep", 500.0f);
    app.LoadBrushSettings();
    EXPECT_EQ(app.Settings().brushHighPower, 9.0f);
    EXPECT_EQ(app.Settings().gridStep, 100.0);
}

TEST(AppBrushes, SettersClampAndStore)
{
    CAppBase app;
    // Pairs a setter with its stored name, so one loop can test them all. Most values lie outside
    // the range and show which end they are cut to; 0.25 lies inside and must stay.
    struct Case {
        void (CAppBase::*setter)(float);
        const char16_t* name;
        float value, stored;
    };
    const Case cases[] = {
        {&CAppBase::SetBrushHighPower, u"brush_high_power", 150.0f, 100.0f},
        {&CAppBase::SetBrushRoughPower, u"brush_rough_power", -1.0f, 0.0f},
        {&CAppBase::SetBrushSmoothPower, u"brush_smooth_power", 1.5f, 1.0f},
        {&CAppBase::SetBrushFlatPower, u"brush_flat_power", 0.25f, 0.25f},
        {&CAppBase::SetBrushFlatLevel, u"brush_flat_level", 30000.0f, 20000.0f},
        {&CAppBase::SetBrushTexPower, u"brush_tex_power", -3.0f, 0.0f},
        {&CAppBase::SetBrushAlphaPower, u"brush_alpha_power", 7.0f, 1.0f},
    };
    for (const Case& c : cases) {
        (app.*c.setter)(c.value);
        EXPECT_EQ(StoredFloat(c.name), c.stored);
    }
    // The limits are cut to 20000 and -20000, but the rough level has 0 as its lower end.
    app.SetBrushHighLimit(true, 25000.0f);
    app.SetBrushLowLimit(true, -25000.0f);
    app.SetBrushRoughLand(true, -5.0f);
    EXPECT_EQ(StoredFloat(u"brush_hlevel"), 20000.0f);
    EXPECT_EQ(StoredFloat(u"brush_llevel"), -20000.0f);
    EXPECT_EQ(StoredFloat(u"brush_rlevel"), 0.0f);
    // The fallback 7 is neither on nor off, so a switch that was not written is noticed.
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"brush_hon", 7), 1u);
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"brush_lon", 7), 1u);
    EXPECT_EQ(RegReadDword(u"KZRQJ", u"brush_ron", 7), 1u);
    EXPECT_EQ(app.Settings().brushFlatLevel, 20000.0f);
}

TEST(AppBrushes, LayerIsClampedAndEveryBrushValueRewritten)
{
    CAppBase app;
    app.LoadSettings();
    // Layers run from 0 to 3, so 7 becomes 3 and -2 becomes 0. Setting the layer also writes the
    // whole brush group, which the loop checks against the table defaults.
    app.SetBrushLayer(7);
    EXPECT_EQ(app.GetBrushLayer(), 3);
    int written = 0;
    for (const SettingDef& def : AppSettingTable()) {
        if (def.group != SettingGroup::Brush)
            continue;
        ++written;
        if (def.form == SettingForm::Float)
            EXPECT_EQ(StoredFloat(def.name), static_cast<float>(def.defaultNumber)) << platform::Utf16ToUtf8(def.name);
        else {
            EXPECT_EQ(RegReadDword(u"KZRQJ", def.name, 77), static_cast<std::uint32_t>(def.defaultNumber));
        }
    }
    // Guards the loop above, which would pass without checking anything if no table entry belonged
    // to the group.
    EXPECT_EQ(written, 16);
    app.SetBrushLayer(-2);
    EXPECT_EQ(app.GetBrushLayer(), 0);
}

// [SECTION] Picture brushes
class PictureDialog : public AppDialogService {
public:
    // An empty choice stands for a cancelled dialog. The request is kept in both cases, so it can
    // be checked after a cancel too.
    bool ChooseOpenFile(const OpenFileDialogRequest& request, std::u16string& path) override
    {
        lastRequest = request;
        if (chosen.empty())
            return false;
        path = chosen;
        return true;
    }
    std::u16string chosen;
    OpenFileDialogRequest lastRequest;
};

std::u16string PngFile(const std::string& name, int width, int height)
{
    const fs::path path = kzr_test::TestFile(name);
    platform::Bitmap bitmap(width, height);
    // SavePng returns 0 on success. EXPECT is used because the ASSERT macros cannot stand in a
    // function that returns a value.
    EXPECT_EQ(bitmap.SavePng(kzr_test::ToU16(path)), 0);
    return kzr_test::ToU16(path);
}

TEST(AppBrushes, PictureBrushFromAChosenFile)
{
    CAppBase app;
    auto dialog = std::make_unique<PictureDialog>();
    // The application takes over the dialog below, so this plain pointer stays usable for as long
    // as the application keeps it.
    PictureDialog* picker = dialog.get();
    app.SetDialogs(std::move(dialog));
    app.SetLastFolder(u"/home/user/pictures/");
    CLandBrush* brush = app.AddBrush();
    brush->MakeCircle(100.0f, 1.0f, 0.0f);

    EXPECT_FALSE(app.LoadBrushPicture(nullptr));
    EXPECT_FALSE(app.LoadBrushPicture(brush)); // cancelled
    EXPECT_EQ(picker->lastRequest.filterName, u"image file(*.png;*.bmp;*.jpg)");
    EXPECT_EQ(picker->lastRequest.filterPattern, u"*.png;*.bmp;*.jpg");
    EXPECT_EQ(picker->lastRequest.initialFolder, u"/home/user/pictures/");
    EXPECT_TRUE(picker->lastRequest.fileMustExist);

    picker->chosen = PngFile("brush.png", 20, 10);
    ASSERT_TRUE(app.LoadBrushPicture(brush));
    EXPECT_EQ(brush->GetShape(), CLandBrush::kShapePicture);
    EXPECT_EQ(brush->GetWidth(), 20);
    EXPECT_EQ(brush->GetHeight(), 10);
    // The size follows the picture: 20 cells across give 200, in place of the circle's 100.
    EXPECT_EQ(brush->GetSize(), 200.0f);
    EXPECT_EQ(app.GetLastFolder(), u"/home/user/pictures/"); // not changed
}

TEST(AppBrushes, BadPicturesFailAndLeaveTheBrush)
{
    CAppBase app;
    auto dialog = std::make_unique<PictureDialog>();
    PictureDialog* picker = dialog.get();
    app.SetDialogs(std::move(dialog));
    CLandBrush* brush = app.AddBrush();
    brush->MakeSquare(100.0f, 1.0f, 0.0f);
    // A copy, not a reference, so that a change to the brush would show against it.
    const std::vector<float> before = brush->GetWeights();

    const fs::path notImage = kzr_test::TestFile("notes.png");
    kzr_test::WriteFileBytes(notImage, "just some text");
    const fs::path broken = kzr_test::TestFile("broken.png");
    // The eight signature bytes are those of a real PNG, but no usable data follows, so this fails
    // in decoding and not in recognising the kind.
    kzr_test::WriteFileBytes(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x07'));
    const std::u16string cases[] = {
        kzr_test::ToU16(notImage),    // no known image kind
        kzr_test::ToU16(broken),      // a PNG that does not decode
        PngFile("wide.png", 301, 10), // wider than a brush can be
        PngFile("tall.png", 10, 301), u"/nonexistent/picture.png",
    };
    // The same brush goes through all the failures, so a change left behind by one would show at
    // once or in the next round.
    for (const std::u16string& path : cases) {
        picker->chosen = path;
        EXPECT_FALSE(app.LoadBrushPicture(brush)) << platform::Utf16ToUtf8(path);
        EXPECT_EQ(brush->GetShape(), CLandBrush::kShapeSquare);
        EXPECT_EQ(brush->GetWeights(), before);
    }
}

} // namespace
