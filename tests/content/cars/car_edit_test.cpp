// A car's settings as the train editor panel edits them: each edit command
// is one undo group of its kind whose undo restores the car, out-of-range
// indexes and unchanged values open none, values are clamped, the accessors
// keep to their ranges; a built car takes the part's lights, a copied car
// keeps its settings but not its links; the built-in texture is exported as
// PNG or BMP.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/cars/car_train_fixture.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/file_dialog.h"
#include "support/file_bytes.h"

namespace {

// What the edit commands change, compared as a whole.
struct CarSettings {
    // The values' raw bytes, joined without field markers, so captures compare only because
    // Capture puts them in a fixed order.
    std::vector<std::uint8_t> bytes;
    std::u16string name;
    bool operator==(const CarSettings&) const = default;
};

// Takes a snapshot by value, so later edits to the car leave it alone. nameUtf8 is not part of it;
// the first test checks that field by itself.
CarSettings Capture(CKZRCar& car)
{
    CarSettings s;
    // Appends n bytes as they lie in memory. The sizeof calls below cover whole settings only
    // because those members are arrays; for a pointer they would give the pointer's size.
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        s.bytes.insert(s.bytes.end(), b, b + n);
    };
    put(car.initialSwitches, sizeof car.initialSwitches);
    put(car.optionDisplay, sizeof car.optionDisplay);
    put(car.headmarkDisplay, sizeof car.headmarkDisplay);
    put(&car.textureColourKey, 1);
    put(&car.reversed, 1);
    put(car.lightParams, sizeof car.lightParams);
    // Links go in field by field, so any padding between the members cannot make equal links
    // compare unequal.
    for (const CarObjectLink& link : car.objectLinks) {
        put(&link.objectId, sizeof link.objectId);
        put(link.offset, sizeof link.offset);
        put(&link.angle, sizeof link.angle);
    }
    // One byte for each pantograph in list order; a car without pantographs adds nothing.
    for (auto* p = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos)); p;
         p = static_cast<CKZRCarPanto*>(p->GetNext()))
        put(&p->raised, 1);
    s.name = car.name;
    return s;
}

class CarEditTest : public CarTrainFixture {};

TEST_F(CarEditTest, EachCommandIsOneGroupOfItsKindAndUndoRestoresTheCar)
{
    CKZRCar& car = *Car(1); // the car with pantographs
    // Asserted because the next lines read the first pantograph without a further check.
    ASSERT_NE(car.GetList(CKZRCar::kPantos), nullptr);
    const std::int32_t panto = car.GetList(CKZRCar::kPantos)->nodeId;
    // Read once before the edits. Each case is undone before the next, so the negated value still
    // differs from the car when the pantograph case runs.
    const bool pantoRaised = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos))->raised != 0;
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    CarObjectLink link;
    link.objectId = 42;
    link.offset[1] = 12.5;
    link.angle = 90.0f;
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::int32_t kind;
    };
    // Each value must differ from what the car holds at that moment, or the loop's check for a
    // change fails. The lambdas capture by reference, so the locals above have to outlive the
    // loop.
    const Case cases[] = {
        {"head light", [&] { car.EditHeadlight(true); }, 3},
        {"tail light", [&] { car.EditTaillight(true); }, 3},
        {"room light", [&] { car.EditRoomLight(false); }, 3},
        {"shunting light", [&] { car.EditShuntingLight(true); }, 3},
        {"EG light", [&] { car.EditEGLight(true); }, 3},
        {"roll sign", [&] { car.EditRollsignLight(false); }, 3},
        {"LED sign", [&] { car.EditLEDSign(false); }, 3},
        {"cab light", [&] { car.EditCabLight(true); }, 3},
        {"smoke", [&] { car.EditSmoke(false); }, 4},
        {"head mark 2", [&] { car.EditHeadmark(2, true); }, 4},
        {"colour key", [&] { car.EditColorKey(false); }, 4},
        {"pantograph", [&] { car.EditPantograph(panto, !pantoRaised); }, 1},
        {"option 16", [&] { car.EditOption(16, true); }, 2},
        {"light colour", [&] { car.EditLightColor(3, rgb); }, 7},
        {"light intensity", [&] { car.EditLightIntensity(7, 0.125f); }, 7},
        {"light reset", [&] { car.EditResetLightParams(); }, 7},
        {"custom name", [&] { car.EditCustomName("クモハ𠮷"); }, 8},
        {"parts link", [&] { car.EditObjectLink(3, link); }, 6},
    };
    // The reset has something to put back.
    car.lightParams[0].intensity = 0.0625f;
    CUndoHistory& undo = document->Undo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarSettings before = Capture(car);
        // Read afresh for each case, so the check does not depend on whether Undo takes a group
        // out of the count.
        const std::size_t groups = undo.GetGroupCount();
        c.edit();
        // Stops the test here, because without a new group the newest one would belong to
        // something else and the Undo below would revert that.
        ASSERT_EQ(undo.GetGroupCount(), groups + 1);
        EXPECT_EQ(undo.GetNewestGroup()->kind, c.kind);
        // Shows that the edit reached a captured field; otherwise the comparison after the undo
        // would pass without proving anything.
        EXPECT_FALSE(Capture(car) == before);
        undo.Undo();
        EXPECT_TRUE(Capture(car) == before);
    }
    // The name keeps the character outside the basic plane whole.
    car.EditCustomName("クモハ𠮷");
    // In UTF-16 this is five units, three katakana and a surrogate pair; in UTF-8 it is 13 bytes,
    // three times 3 plus 4.
    EXPECT_EQ(car.name, u"クモハ𠮷");
    EXPECT_EQ(car.nameUtf8, "クモハ𠮷");
}

TEST_F(CarEditTest, OutOfRangeIndexesAndUnchangedSmokeOpenNoGroup)
{
    CKZRCar& car = *Car(0);
    const float rgb[3] = {1, 1, 1};
    CarObjectLink link;
    // A number other than 0, so that a link stored by mistake would show in the capture.
    link.objectId = 5;
    CUndoHistory& undo = document->Undo();
    const CarSettings before = Capture(car);
    const std::size_t groups = undo.GetGroupCount();
    // Lights are numbered 0 to 7 and links 0 to 3, so 8 and 4 are the first numbers past the end
    // and -1 the last before the start.
    car.EditLightColor(8, rgb);
    car.EditLightColor(-1, rgb);
    car.EditLightIntensity(8, 0.5f);
    car.EditObjectLink(4, link);
    car.EditObjectLink(-1, link);
    // Hands the car its own smoke setting back, the one call here with valid arguments; it must be
    // refused because nothing changes.
    car.EditSmoke(car.GetInitSmoke() != 0);
    EXPECT_EQ(undo.GetGroupCount(), groups);
    EXPECT_TRUE(Capture(car) == before);
}

TEST_F(CarEditTest, ValuesAreClampedToTheirRanges)
{
    CKZRCar& car = *Car(0);
    // One component above the range, one below and one inside: 2.0 becomes 1.0, -1.0 becomes 0.0
    // and 0.5 stays.
    const float rgb[3] = {2.0f, -1.0f, 0.5f};
    car.EditLightColor(1, rgb);
    EXPECT_EQ(car.lightParams[1].colour[0], 1.0f);
    EXPECT_EQ(car.lightParams[1].colour[1], 0.0f);
    EXPECT_EQ(car.lightParams[1].colour[2], 0.5f);
    // The caller passes three components only; the fourth is expected to be 1.
    EXPECT_EQ(car.lightParams[1].colour[3], 1.0f);
    car.EditLightIntensity(1, 3.0f);
    EXPECT_EQ(car.lightParams[1].intensity, 1.0f);
    car.EditLightIntensity(1, -3.0f);
    EXPECT_EQ(car.lightParams[1].intensity, 0.0f);
    CarObjectLink link;
    // Angles are clamped, not wrapped: 400 gives 360 and not 40, and -5 below gives 0 and not 355.
    link.angle = 400.0f;
    car.EditObjectLink(0, link);
    EXPECT_EQ(car.objectLinks[0].angle, 360.0f);
    link.angle = -5.0f;
    car.EditObjectLink(0, link);
    EXPECT_EQ(car.objectLinks[0].angle, 0.0f);
}

TEST_F(CarEditTest, AccessorsKeepToTheirRanges)
{
    CKZRCar& car = *Car(0);
    // Option numbers count from 1, so option 16 is element 15 of the array.
    car.SetInitOptionDisp(16, 1);
    EXPECT_EQ(car.GetInitOptionDisp(16), 1);
    EXPECT_EQ(car.optionDisplay[15], 1);
    car.SetInitOptionDisp(16, 0);
    EXPECT_EQ(car.GetInitOptionDisp(16), 0);
    // A copy of the array, to show that writes to options 0 and 17 are dropped and do not land on
    // a neighbouring element.
    const std::vector<std::uint8_t> options(car.optionDisplay, car.optionDisplay + CKZRCar::kOptionSets);
    car.SetInitOptionDisp(0, 1);
    car.SetInitOptionDisp(17, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(car.optionDisplay, car.optionDisplay + CKZRCar::kOptionSets), options);
    // With the first element set, option 0 would read 1 if its number were clamped to the range;
    // an option outside it has to read 0.
    car.optionDisplay[0] = 1;
    EXPECT_EQ(car.GetInitOptionDisp(17), 0);
    EXPECT_EQ(car.GetInitOptionDisp(0), 0);

    // Head mark indexes are clamped where option numbers are refused: 9 writes element 7, -3
    // writes element 0, and reading 100 gives element 7. Clearing the array first makes each 1 the
    // result of the write before it.
    std::fill(std::begin(car.headmarkDisplay), std::end(car.headmarkDisplay), 0);
    car.SetInitHeadmarkDisp(9, 1);
    EXPECT_EQ(car.headmarkDisplay[7], 1);
    car.SetInitHeadmarkDisp(-3, 1);
    EXPECT_EQ(car.headmarkDisplay[0], 1);
    EXPECT_EQ(car.GetInitHeadmarkDisp(100), 1);

    // Every pantograph node with the number moves, not only the first.
    auto* first = static_cast<CKZRCarPanto*>(Car(1)->GetList(CKZRCar::kPantos));
    ASSERT_NE(first, nullptr);
    int matching = 0;
    Car(1)->SetPantograph(first->nodeId, std::uint8_t{1});
    for (auto* p = first; p; p = static_cast<CKZRCarPanto*>(p->GetNext()))
        if (p->nodeId == first->nodeId) {
            ++matching;
            EXPECT_EQ(p->raised, 1);
        }
    EXPECT_GE(matching, 1);
}

TEST_F(CarEditTest, UndoingASmokeChangeRestoresTheWholeDisplayRecord)
{
    CKZRCar& car = *Car(0);
    // These fields are set directly, outside any undo group, so they are simply the state the car
    // is in when EditSmoke opens its group.
    car.reversed = 0;
    car.textureColourKey = 1;
    car.headmarkDisplay[4] = 0;
    // Passes the opposite of the present setting, since an unchanged value opens no group and the
    // Undo below would then have nothing of this test to revert.
    car.EditSmoke(car.GetInitSmoke() == 0);
    car.reversed = 1;
    car.textureColourKey = 0;
    car.headmarkDisplay[4] = 1;
    document->Undo().Undo();
    EXPECT_EQ(car.reversed, 0);
    EXPECT_EQ(car.textureColourKey, 1);
    EXPECT_EQ(car.headmarkDisplay[4], 0);
}

TEST_F(CarEditTest, ANewCarHasTheDefaultSwitchesAndThePartsLightColours)
{
    CKZRCar& car = *Car(2);
    const std::uint8_t expected[CKZRCar::kSwitches] = {0, 0, 1, 0, 0, 1, 1, 1, 0};
    EXPECT_EQ(std::memcmp(car.initialSwitches, expected, sizeof expected), 0);
    EXPECT_EQ(car.textureColourKey, 1);
    // Without lights the loop below would compare nothing and still pass.
    ASSERT_FALSE(carParts[2]->beamLights.empty());
    // Stops at the smaller of the two counts, as the part may have fewer or more lights than the
    // car has places.
    for (std::size_t i = 0; i < carParts[2]->beamLights.size() && i < CKZRCar::kLightParams; ++i) {
        // 16 bytes are the four floats of a colour.
        EXPECT_EQ(std::memcmp(car.lightParams[i].colour, carParts[2]->beamLights[i].colour, 16), 0);
        EXPECT_EQ(car.lightParams[i].intensity, carParts[2]->beamLights[i].values[2]);
    }

    // A part with more lights than a car holds gives the first eight.
    const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(0, 7, 60, false);
    CKZRTrainParts many;
    ASSERT_EQ(many.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
    // Ten lights with first components 0.0 to 0.9; the car takes 0.0 to 0.7, and the last two have
    // no place.
    many.beamLights.resize(10);
    for (std::size_t i = 0; i < many.beamLights.size(); ++i)
        many.beamLights[i].colour[0] = static_cast<float>(i) / 10.0f;
    CKZRCar* built = static_cast<CKZRCar*>(train->CreateCar(99, &many));
    ASSERT_NE(built, nullptr);
    for (int i = 0; i < CKZRCar::kLightParams; ++i)
        EXPECT_EQ(built->lightParams[i].colour[0], static_cast<float>(i) / 10.0f);
    // The new car is the last one. It goes before `many` does, because the train belongs to the
    // fixture and outlives this local part.
    train->RemoveCarAt(train->GetCarCount() - 1);
}

TEST_F(CarEditTest, ACopyKeepsItsSettingsButNotItsLinksPantographsCabLightOrColourKey)
{
    CKZRCar& car = *Car(1);
    // The cab light and the head light are both switched on, so the copy shows that one is reset
    // and the other carried over.
    car.SetInitCabLight(1);
    car.textureColourKey = 0;
    car.SetInitHeadlight(1);
    car.lightParams[2].colour[1] = 0.33f;
    ASSERT_GE(car.AddContainerSlot(1, u"コンテナ"), 0);
    car.objectLinks[1].objectId = 77;
    auto* panto = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos));
    ASSERT_NE(panto, nullptr);
    // The state before the flip below. Car and part now disagree, so the check at the end tells
    // which of them the copy followed.
    const std::uint8_t partState = panto->raised;
    panto->raised = partState ? 0 : 1;

    CKZRCar copy;
    copy.CopyFrom(car, train, 555);
    EXPECT_EQ(copy.id, 555);
    // A copy starts with the cab room light off and the colour key on.
    EXPECT_EQ(copy.GetInitCabLight(), 0);
    EXPECT_EQ(copy.GetInitHeadlight(), 1);
    EXPECT_EQ(copy.textureColourKey, 1);
    EXPECT_EQ(copy.lightParams[2].colour[1], 0.33f);
    EXPECT_EQ(copy.GetContainerSlotCount(), car.GetContainerSlotCount());
    EXPECT_EQ(copy.containerSlots[0].nodeNumber, 1);
    for (const CarObjectLink& l : copy.objectLinks)
        EXPECT_EQ(l.objectId, 0);
    EXPECT_EQ(static_cast<CKZRCarPanto*>(copy.GetList(CKZRCar::kPantos))->raised, partState);
}

// [SECTION] Built-in texture

class TextureExportTest : public CarTrainFixture {
protected:
    void SetUp() override
    {
        // A 3 x 2 picture of distinct pixels as the part's built-in texture.
        picture = std::make_unique<platform::Bitmap>(3, 2);
        std::uint8_t* bits = picture->Bits();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                std::uint8_t* p = bits + y * picture->Stride() + x * 4;
                // The first byte changes with x and the second with y, so swapped rows or columns
                // would show. Pixel (2, 1) is 80, 150, 13, 255.
                p[0] = static_cast<std::uint8_t>(40 * x);
                p[1] = static_cast<std::uint8_t>(100 + 50 * y);
                p[2] = static_cast<std::uint8_t>(10 + x + y);
                p[3] = 255;
            }
        const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(0, 7, 61, false);
        ASSERT_EQ(part.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
        car = static_cast<CKZRCar*>(train->CreateCar(99, &part));
        ASSERT_NE(car, nullptr);
        folder = kzr_test::TestFile("texture-export");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        // The installed function holds a pointer to this fixture and must not stay behind once the
        // fixture is gone.
        platform::SetFileDialogFunction(nullptr);
        // The car was built on `part`, a member destroyed before the base fixture's own, so it has
        // to leave the train here.
        train->RemoveCarAt(train->GetCarCount() - 1);
    }
    void Answer(const std::filesystem::path& path, bool choose = true)
    {
        // Stands in for the file dialog: it records the request and hands back the path, even when
        // it reports a cancel. The path is captured by value because the call comes after Answer
        // has returned.
        platform::SetFileDialogFunction(
            [path, choose, this](const platform::FileDialogRequest& r, std::u16string& out) {
                asked = r;
                out = kzr_test::ToU16(path);
                return choose;
            });
    }
    bool SamePixels(const std::filesystem::path& path) const
    {
        auto read = platform::Bitmap::DecodeFile(kzr_test::ToU16(path));
        // The size is checked first, so the row comparison below cannot read past a smaller
        // picture.
        if (!read || read->IsNull() || read->Width() != 3 || read->Height() != 2)
            return false;
        // Rows are compared one at a time over 12 bytes, three pixels of four, so strides may
        // differ and bytes after the pixels do not count.
        for (int y = 0; y < 2; ++y)
            if (std::memcmp(read->Bits() + y * read->Stride(), picture->Bits() + y * picture->Stride(), 12) != 0)
                return false;
        return true;
    }

    std::unique_ptr<platform::Bitmap> picture;
    CKZRTrainParts part;
    CKZRCar* car = nullptr;
    std::filesystem::path folder;
    platform::FileDialogRequest asked;
};

TEST_F(TextureExportTest, WritesPngOrBmpThatDecodeToTheTexture)
{
    // Without a built-in texture nothing is asked.
    Answer(folder / "none.png");
    EXPECT_EQ(car->ExportTexture(nullptr), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.png"));

    // The part takes a copy; `picture` stays to compare against.
    part.image1500 = std::make_unique<platform::Bitmap>(3, 2);
    // Both bitmaps have the same size, so the two rows are copied as one block. The car was built
    // before the part had this image, so the export has to look it up when called.
    std::memcpy(part.image1500->Bits(), picture->Bits(), static_cast<std::size_t>(picture->Stride()) * 2);

    struct Case {
        const char* chosen;
        const char* written;
    };
    // The extension picks the format whatever its case; one that is neither PNG nor BMP stays in
    // the name and gets .png added, so car.jpg becomes car.jpg.png.
    const Case cases[] = {{"car.png", "car.png"}, {"car.BMP", "car.BMP"}, {"car.jpg", "car.jpg.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Answer(folder / c.chosen);
        EXPECT_EQ(car->ExportTexture(nullptr), S_OK);
        EXPECT_TRUE(SamePixels(folder / c.written));
        EXPECT_TRUE(asked.save);
        EXPECT_FALSE(asked.fileMustExist);
        EXPECT_TRUE(asked.confirmOverwrite);
        EXPECT_EQ(asked.defaultExtension, u"png");
    }
    // The BMP is a BMP.
    const std::string bmp = kzr_test::ReadFileBytes(folder / "car.BMP");
    ASSERT_GE(bmp.size(), 2u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');

    // Cancelled: nothing written, a failure.
    Answer(folder / "cancelled.png", false);
    EXPECT_EQ(car->ExportTexture(nullptr), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.png"));
}

} // namespace
