/*
 * Tests how settings pass between the store and CAppSettings, using the table of setting
 * definitions as a guide. One direction writes raw values to the store and calls LoadSettings,
 * which limits just some of them. The other calls a setter, which keeps the value in memory and
 * writes it at once, often with its whole group. The two directions follow different rules for the
 * same name, so they are tested apart. The last test counts file opens and flushes to keep the
 * cost of both low.
 */
#include "core/app/app_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/app/app_base.h"
#include "core/io/registry_settings.h"
#include "platform/files/paths.h"
#include "platform/files/settings_store.h"
#include "support/file_calls/file_calls.h"

namespace {

// Each test starts from an empty settings key, also when the whole binary
// runs in one process.
class AppSettingsTest : public ::testing::Test {
protected:
    // The application is built before this runs and its settings are not loaded here. A test that
    // depends on stored values calls LoadSettings itself.
    void SetUp() override
    {
        platform::RemoveFile(
            platform::SettingsFilePath(platform::SettingsHive::CurrentUser, u"Software\\O.TERAN\\APP\\KZRQJ"));
    }

    static std::uint32_t StoredDword(const char16_t* name)
    {
        // The fallback marks a value that is not in the store, which differs from a stored 0.
        return RegReadDword(kAppSettingsSubKey, name, 0xDEADBEEF);
    }
    static float StoredFloat(const char16_t* name) { return RegReadFloat(kAppSettingsSubKey, name, -12345.0f); }

    CAppBase app;
};

TEST_F(AppSettingsTest, TableNamesAreUnique)
{
    // The name is the key in the store and in FindAppSetting, so two entries with the same name
    // would overwrite each other. The second insert of a name returns false.
    std::set<std::u16string> names;
    for (const SettingDef& def : AppSettingTable())
        EXPECT_TRUE(names.insert(def.name).second);
}

// A fresh store gives every table default.
TEST_F(AppSettingsTest, FreshStoreGivesDefaults)
{
    app.LoadSettings();
    const CAppSettings& s = app.Settings();
    EXPECT_FALSE(s.toolsAuto);
    EXPECT_DOUBLE_EQ(s.gridStep, 100.0);
    EXPECT_FLOAT_EQ(s.miniBoxSize, 10.0f);
    EXPECT_EQ(s.guiFontSize, 16);
    EXPECT_DOUBLE_EQ(s.slantStep, 60.0);
    EXPECT_TRUE(s.syncLayer);
    EXPECT_TRUE(s.syncFrame);
    EXPECT_EQ(s.tax, 10);
    EXPECT_EQ(s.scrollParam, 500);
    EXPECT_FALSE(s.pasteScroll);
    EXPECT_TRUE(s.groupAi);
    EXPECT_TRUE(s.posAi);
    EXPECT_TRUE(s.centerZoom);
    EXPECT_EQ(s.renderSize, 0);
    EXPECT_FLOAT_EQ(s.renderScale, 0.45f);
    EXPECT_EQ(s.searchDataName, u"Rail");
    EXPECT_TRUE(s.viewD3DRelease);
    EXPECT_DOUBLE_EQ(s.viewFlick, 1.0);
    EXPECT_DOUBLE_EQ(s.viewDrag, 1.0);
    // The background colour is stored as whole numbers from 0 to 255 and divided on loading,
    // unlike the label colours, which are stored as floats.
    EXPECT_FLOAT_EQ(s.viewBackColor[0], 118.0f / 255.0f);
    EXPECT_FLOAT_EQ(s.viewBackColor[1], 140.0f / 255.0f);
    EXPECT_FLOAT_EQ(s.viewBackColor[2], 143.0f / 255.0f);
    EXPECT_FLOAT_EQ(s.viewBackColor[3], 1.0f);
    EXPECT_EQ(s.svgZoom, 100);
    EXPECT_TRUE(s.svgDispId && s.svgDispRail && s.svgDispStr && s.svgDispLabel && s.svgDispLine);
    EXPECT_FALSE(s.svgLongName || s.svgDispOs);
    EXPECT_EQ(s.dataLabelColorAct, (RgbaF{219 / 255.0f, 209 / 255.0f, 103 / 255.0f, 1.0f}));
    EXPECT_EQ(s.dataLabelColorName, (RgbaF{150 / 255.0f, 226 / 255.0f, 227 / 255.0f, 1.0f}));
    EXPECT_EQ(s.dataLabelColorPier, (RgbaF{1, 1, 1, 1}));
    EXPECT_EQ(s.kasenColor[0], (RgbaF{0, 1, 1, 1}));
    EXPECT_EQ(s.kasenColor[1], (RgbaF{1, 1, 0.2f, 1}));
    EXPECT_EQ(s.kasenColor[2], (RgbaF{1, 0.2f, 0.5f, 1}));
    EXPECT_EQ(s.kasenJointColor[0], (RgbaF{0, 1, 0.8f, 1}));
    EXPECT_EQ(s.kasenJointColor[1], (RgbaF{157 / 255.0f, 19 / 255.0f, 1, 1}));
    EXPECT_TRUE(s.dispNameTrain && s.dispNameRail && s.dispNameSignal && s.dispNameCross && s.dispNameSystem &&
                s.dispNameStruct);
}

// Values as stored, and what loading makes of them.
TEST_F(AppSettingsTest, LoadingAppliesReadClamps)
{
    // The member pointer lets one loop check different fields.
    struct Case {
        const char16_t* name;
        std::uint32_t stored;
        int CAppSettings::*member;
        int expected;
    };
    // The font size is held between 12 and 48. A stored 0xFFFFFFFF is read as -1 and becomes 12;
    // read as unsigned it would give 48. For the zoom, 0 and 1 mean the default 100 and not the
    // nearest end, 2 is kept, and 20000 is cut to 12800.
    const Case cases[] = {
        {u"guifontsize", 100, &CAppSettings::guiFontSize, 48},
        {u"guifontsize", 5, &CAppSettings::guiFontSize, 12},
        {u"guifontsize", 0xFFFFFFFF, &CAppSettings::guiFontSize, 12},
        {u"guifontsize", 20, &CAppSettings::guiFontSize, 20},
        {u"svgzoom", 0, &CAppSettings::svgZoom, 100},
        {u"svgzoom", 1, &CAppSettings::svgZoom, 100},
        {u"svgzoom", 2, &CAppSettings::svgZoom, 2},
        {u"svgzoom", 20000, &CAppSettings::svgZoom, 12800},
        {u"rendersize", 7, &CAppSettings::renderSize, 7}, // taken as read
        {u"contsort", 9, &CAppSettings::contSort, 9},     // only its setter clamps
        {u"scroll_param", 5000, &CAppSettings::scrollParam, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        // Each round overwrites the value before it and loads again, so the cases do not depend on
        // each other.
        RegWriteDword(kAppSettingsSubKey, c.name, c.stored);
        app.LoadSettings();
        EXPECT_EQ(app.Settings().*c.member, c.expected);
    }
}

TEST_F(AppSettingsTest, LoadingTakesFloatsAndSwitchesAsStored)
{
    // The setter would raise this 5 to 10, but loading keeps it. The same holds for the flick
    // value of 7.5, which the setter would cut to 2.
    RegWriteFloat(kAppSettingsSubKey, u"gridstep", 5.0f); // no clamp on reading
    RegWriteFloat(kAppSettingsSubKey, u"view_flick", 7.5f);
    RegWriteDword(kAppSettingsSubKey, u"fToolsAuto", 7); // any non-zero is on
    RegWriteDword(kAppSettingsSubKey, u"pos_ai", 0);
    RegWriteDword(kAppSettingsSubKey, u"viewRADIDCOL_R", 255);
    app.LoadSettings();
    EXPECT_DOUBLE_EQ(app.Settings().gridStep, 5.0);
    EXPECT_DOUBLE_EQ(app.Settings().viewFlick, 7.5);
    EXPECT_TRUE(app.Settings().toolsAuto);
    EXPECT_FALSE(app.Settings().posAi);
    EXPECT_FLOAT_EQ(app.Settings().viewBackColor[0], 1.0f);
}

TEST_F(AppSettingsTest, RenderScaleFollowsTheLoadedMode)
{
    const struct {
        std::uint32_t stored;
        // Modes 1 and 2 have scales of their own, and any other number falls back to 0.45. The odd
        // mode itself is kept as read, so 0xFFFFFFFF becomes -1.
        float scale;
    } cases[] = {{0, 0.45f}, {1, 0.35f}, {2, 0.25f}, {7, 0.45f}, {0xFFFFFFFF, 0.45f}};
    for (const auto& c : cases) {
        RegWriteDword(kAppSettingsSubKey, u"rendersize", c.stored);
        app.LoadSettings();
        EXPECT_EQ(app.Settings().renderSize, static_cast<int>(c.stored));
        EXPECT_FLOAT_EQ(app.Settings().renderScale, c.scale);
    }
}

// Each number setter clamps by its own rule, keeps the value and writes it.
TEST_F(AppSettingsTest, NumberSettersClampStoreAndWrite)
{
    // The lambdas capture nothing, so they fit a plain function pointer. A double holds the
    // expected value for both floats and whole numbers.
    struct Case {
        const char16_t* name;
        void (*set)(CAppBase&);
        double expected;
    };
    // The rows run in order on one application. The last row for a name therefore decides what is
    // left in memory, which is checked after the loop.
    const Case cases[] = {
        {u"gridstep", [](CAppBase& a) { a.SetGridStep(5); }, 10},
        {u"gridstep", [](CAppBase& a) { a.SetGridStep(2000); }, 1000},
        {u"gridstep", [](CAppBase& a) { a.SetGridStep(250); }, 250},
        {u"miniboxsize", [](CAppBase& a) { a.SetMiniBoxSize(1); }, 3},
        {u"miniboxsize", [](CAppBase& a) { a.SetMiniBoxSize(25); }, 20},
        {u"guifontsize", [](CAppBase& a) { a.SetGuiFontSize(100); }, 48},
        {u"guifontsize", [](CAppBase& a) { a.SetGuiFontSize(2); }, 12},
        {u"slantstep", [](CAppBase& a) { a.SetSlantStep(-1); }, 0},
        {u"slantstep", [](CAppBase& a) { a.SetSlantStep(5000); }, 4000},
        {u"palpartsmode", [](CAppBase& a) { a.SetPalPartsMode(3); }, 1},
        {u"contsort", [](CAppBase& a) { a.SetContSort(9); }, 6},
        {u"scroll_param", [](CAppBase& a) { a.SetScrollParam(-5); }, 0},
        {u"scroll_param", [](CAppBase& a) { a.SetScrollParam(2500); }, 2000},
        {u"SCEDITColor", [](CAppBase& a) { a.SetScEditColor(99); }, 99}, // no clamp
        {u"svgzoom", [](CAppBase& a) { a.SetSvgZoom(0); }, 100},
        {u"svgzoom", [](CAppBase& a) { a.SetSvgZoom(99999); }, 12800},
        {u"view_flick", [](CAppBase& a) { a.SetViewFlick(5); }, 2},
        {u"view_drag", [](CAppBase& a) { a.SetViewDrag(0.01); }, 0.1},
        {u"rendersize", [](CAppBase& a) { a.SetRenderSize(7); }, 2},
        {u"rendersize", [](CAppBase& a) { a.SetRenderSize(-3); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        c.set(app);
        // The table tells in which form the value is stored, and that picks the matching read
        // function. Reading a float as a whole number would compare its bits.
        const SettingDef* def = FindAppSetting(c.name);
        ASSERT_NE(def, nullptr);
        if (def->form == SettingForm::Float) {
            EXPECT_NEAR(StoredFloat(c.name), c.expected, 1e-6);
        } else {
            EXPECT_EQ(StoredDword(c.name), static_cast<std::uint32_t>(c.expected));
        }
    }
    // Left by the last grid row (250) and the last font row (2, raised to 12), so the limited
    // value and not the given one is kept in memory.
    EXPECT_DOUBLE_EQ(app.Settings().gridStep, 250);
    EXPECT_EQ(app.Settings().guiFontSize, 12);
}

TEST_F(AppSettingsTest, RenderSizeSetterSetsScale)
{
    // The setter limits the mode first and takes the scale from the result: 7 becomes 2 and gives
    // 0.25. Loading a stored 7 gives 0.45 instead.
    app.SetRenderSize(7);
    EXPECT_EQ(app.Settings().renderSize, 2);
    EXPECT_FLOAT_EQ(app.Settings().renderScale, 0.25f);
    app.SetRenderSize(1);
    EXPECT_FLOAT_EQ(app.Settings().renderScale, 0.35f);
    app.SetRenderSize(-1);
    EXPECT_EQ(app.Settings().renderSize, 0);
    EXPECT_FLOAT_EQ(app.Settings().renderScale, 0.45f);
}

TEST_F(AppSettingsTest, SwitchSettersWriteAtOnce)
{
    app.SetToolsAuto(true);
    app.SetViewSMOff(true);
    app.SetSvgDispId(false);
    EXPECT_EQ(StoredDword(u"fToolsAuto"), 1u);
    EXPECT_EQ(StoredDword(u"viewSMoff"), 1u);
    EXPECT_EQ(StoredDword(u"svgdispid"), 0u);
    // Switching off again shows that an existing value is replaced, not only added.
    app.SetToolsAuto(false);
    EXPECT_EQ(StoredDword(u"fToolsAuto"), 0u);
    EXPECT_FALSE(app.Settings().toolsAuto);
}

TEST_F(AppSettingsTest, SearchSettersWriteAllThreeAndCutTheName)
{
    // The field takes 64 units including the closing zero, so 63 of the 100 remain.
    const std::u16string longName(100, u'x');
    app.SetSearchDataName(longName);
    EXPECT_EQ(app.GetSearchDataName(), std::u16string(63, u'x'));
    app.SetSearchDataId(42);
    EXPECT_EQ(StoredDword(u"search_dataid"), 42u);
    // No type was set, yet 0 is stored and not the marker for a missing value. The id setter
    // writes all three search values.
    EXPECT_EQ(StoredDword(u"search_datatype"), 0u); // written with the id

    // Read from the store directly, which shows that the cut name was written and not the long
    // one.
    char16_t buffer[64] = {};
    RegReadString(kAppSettingsSubKey, u"search_dataname", u"-", buffer, 64);
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'x'));

    // A second application shares nothing in memory with the first, so what it reports must have
    // come from the store.
    CAppBase fresh;
    fresh.LoadSettings();
    EXPECT_EQ(fresh.GetSearchDataId(), 42);
    EXPECT_EQ(fresh.GetSearchDataName(), std::u16string(63, u'x'));
}

TEST_F(AppSettingsTest, SearchNameIsNotCutInsideASurrogatePair)
{
    std::u16string name(62, u'a');
    // The name is now 64 units long, one too many. Cutting at 63 would keep the first half of the
    // pair, which is not valid text by itself, so both halves go and 62 units remain.
    name += u"\U0001F600"; // units 62 and 63
    app.SetSearchDataName(name);
    EXPECT_EQ(app.GetSearchDataName(), std::u16string(62, u'a'));
}

TEST_F(AppSettingsTest, StoredTextLongerThanTheFieldGivesTheDefault)
{
    // Written past the setter, which would have cut it. Loading does not cut: a text that does not
    // fit is dropped whole and the default is used.
    RegWriteString(kAppSettingsSubKey, u"search_dataname", std::u16string(100, u'y').c_str());
    app.LoadSettings();
    EXPECT_EQ(app.GetSearchDataName(), u"Rail");
}

TEST_F(AppSettingsTest, LabelColourIsClampedInTheCallersArrayAndWritten)
{
    // The setter changes this array as well, so the caller sees what was really taken: 1.5 and 2
    // become 1, -1 becomes 0, and 0.5 stays.
    float rgba[4] = {1.5f, -1.0f, 0.5f, 2.0f};
    app.SetDataLabelColorAct(rgba);
    EXPECT_EQ((RgbaF{rgba[0], rgba[1], rgba[2], rgba[3]}), (RgbaF{1, 0, 0.5f, 1}));
    EXPECT_EQ(app.Settings().dataLabelColorAct, (RgbaF{1, 0, 0.5f, 1}));
    EXPECT_FLOAT_EQ(StoredFloat(u"dl_colact_r"), 1.0f);
    EXPECT_FLOAT_EQ(StoredFloat(u"dl_colact_g"), 0.0f);
    // The other label values are written with it.
    EXPECT_FLOAT_EQ(StoredFloat(u"dl_colpr_a"), app.Settings().dataLabelColorPier[3]);
    // The rotation was not touched, so a 0 here shows it was written along with the colours.
    EXPECT_EQ(StoredDword(u"dl_rot"), 0u);

    // The reset writes too, so the store does not keep the old colour for the next start.
    app.ResetDataLabelColors();
    EXPECT_EQ(app.Settings().dataLabelColorAct, (RgbaF{219 / 255.0f, 209 / 255.0f, 103 / 255.0f, 1.0f}));
    EXPECT_FLOAT_EQ(StoredFloat(u"dl_colact_r"), 219 / 255.0f);
}

TEST_F(AppSettingsTest, PartNameSwitchesAreWrittenTogether)
{
    // LoadSettings has not run, so the values written for the other names are those CAppSettings
    // starts with. A group write needs usable values in all its fields even then.
    app.SetDispNameRail(false);
    EXPECT_EQ(StoredDword(u"di_rail"), 0u);
    EXPECT_EQ(StoredDword(u"di_struct"), 1u);
    EXPECT_EQ(StoredDword(u"di_system"), 1u);
    app.ResetDataLabelKinds();
    EXPECT_TRUE(app.Settings().dispNameRail);
    EXPECT_EQ(StoredDword(u"di_rail"), 1u);
}

TEST_F(AppSettingsTest, WireColourIndexIsChecked)
{
    app.LoadSettings();
    const float red[4] = {1, 0, 0, 1};
    // There are three wire colours, 0 to 2, and two joint colours, 0 and 1. An index just outside
    // is refused before anything is stored.
    EXPECT_FALSE(app.SetKasenColor(3, red));
    EXPECT_FALSE(app.SetKasenColor(-1, red));
    EXPECT_FALSE(app.SetKasenJointColor(2, red));
    // Nothing was written by the refused calls.
    float stored[4] = {};
    EXPECT_FALSE(RegReadBinary(kAppSettingsSubKey, u"power_color0", stored, sizeof(stored)));

    EXPECT_TRUE(app.SetKasenColor(2, red));
    EXPECT_TRUE(RegReadBinary(kAppSettingsSubKey, u"power_color2", stored, sizeof(stored)));
    EXPECT_EQ((RgbaF{stored[0], stored[1], stored[2], stored[3]}), (RgbaF{1, 0, 0, 1}));
    // All five are written together.
    EXPECT_TRUE(RegReadBinary(kAppSettingsSubKey, u"power_colorJ1", stored, sizeof(stored)));
    // The joint colour was not set here, so its default is what the group write stored.
    EXPECT_FLOAT_EQ(stored[0], 157 / 255.0f);
}

TEST_F(AppSettingsTest, ColourValueLongerThanSixteenBytesKeepsTheDefault)
{
    // Five floats take 20 bytes where a colour has room for 16. The value is refused whole; the
    // first four numbers are not used.
    const float five[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    RegWriteBinary(kAppSettingsSubKey, u"power_color0", five, sizeof(five));
    app.LoadSettings();
    EXPECT_EQ(app.Settings().kasenColor[0], (RgbaF{0, 1, 1, 1}));
}

TEST_F(AppSettingsTest, ReadingNeverWrites)
{
    app.LoadSettings();
    // The fixture removed the file, so if it is there now, loading must have made it.
    EXPECT_FALSE(platform::PathExists(
        platform::SettingsFilePath(platform::SettingsHive::CurrentUser, u"Software\\O.TERAN\\APP\\KZRQJ")));
}

TEST_F(AppSettingsTest, DispMoveWinIsWrittenOnRequest)
{
    // This changes only the value in memory. The marker in the next check shows that nothing is
    // stored until the save call.
    app.MutableSettings().dispMoveWin = true;
    EXPECT_EQ(StoredDword(u"DispMoveWin"), 0xDEADBEEFu);
    app.SaveDispMoveWin();
    EXPECT_EQ(StoredDword(u"DispMoveWin"), 1u);
}

} // namespace

namespace {

// Start-up reads the settings key once for the whole table, and a group
// setter stores its whole group with one flushed rewrite (the sixteen brush
// values once cost sixteen).
TEST_F(AppSettingsTest, StartUpReadsTheKeyOnceAndAGroupIsOneFlushedRewrite)
{
    app.LoadSettings();
    // Puts a file in place before counting, so the load below has something to open and the later
    // group write replaces existing values.
    ASSERT_TRUE(WriteAppSettingGroup(SettingGroup::Brush, app.MutableSettings()));

    // The counters run on for the whole process, so only differences are meaningful.
    const long opensBefore = kzr_test::SettingsFileOpens();
    CAppSettings loaded;
    LoadAppSettings(loaded);
    EXPECT_EQ(kzr_test::SettingsFileOpens() - opensBefore, 1);

    int brushValues = 0;
    for (const SettingDef& def : AppSettingTable())
        brushValues += def.group == SettingGroup::Brush;
    ASSERT_EQ(brushValues, 16);
    // One value of each kind is changed: a float, a whole number and a switch. The rest stay as
    // loaded, so the flat level can show that untouched values survive the rewrite.
    CAppSettings changed = loaded;
    changed.brushHighPower = 12.5f;
    changed.brushTexRandMode = 2;
    changed.brushRoughOn = true;
    const long syncsBefore = kzr_test::FsyncCalls();
    ASSERT_TRUE(WriteAppSettingGroup(SettingGroup::Brush, changed));
    EXPECT_EQ(kzr_test::FsyncCalls() - syncsBefore, 1);

    CAppSettings back;
    LoadAppSettings(back);
    EXPECT_FLOAT_EQ(back.brushHighPower, 12.5f);
    EXPECT_EQ(back.brushTexRandMode, 2);
    EXPECT_TRUE(back.brushRoughOn);
    EXPECT_FLOAT_EQ(back.brushFlatLevel, loaded.brushFlatLevel);
}

} // namespace
