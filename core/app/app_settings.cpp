/*
 * Loads, clamps, changes and stores the user's preferences through one constant table, whose rows
 * tie a value name to a member accessor, a stored form, a default and two clamps. Loading takes a
 * snapshot of the settings key and hands it row by row to LoadFrom, which converts by stored form
 * and sets the member. Writing runs the other way: AddTo turns members into batch entries and a
 * commit stores them together. SetAppSettingNumber joins the two halves. The table is the only
 * state kept here; the values live in the caller's CAppSettings. A group write takes every value
 * from the members, so load a group before setting one of its values, or the others are stored
 * with whatever they hold.
 */
#include "core/app/app_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/io/registry_settings.h"

// [SECTION] Table
namespace {

// The unary plus turns the captureless lambda into a plain function pointer, which SettingMember
// can hold. The parentheses around the expression matter: with decltype(auto) they make the result
// a reference, while a bare member name would return a copy and no longer match the variant.
#define MEMBER(expr) +[](CAppSettings& s) -> decltype(auto) { return (s.expr); }

// Its kind is None, so Apply hands the value back unchanged, NaN included.
constexpr SettingClamp kNoClamp{};
constexpr SettingClamp Range(double min, double max)
{
    return {SettingClamp::Range, min, max};
}
// The two zeros are placeholders: the SvgZoom case uses its own fixed limits and does not look at
// min or max.
constexpr SettingClamp kSvgZoomClamp{SettingClamp::SvgZoom, 0.0, 0.0};

// The default is kept as 1.0 or 0.0 so that switches share defaultNumber with the numeric rows.
SettingDef Switch(const char16_t* name, bool& (*member)(CAppSettings&), bool def,
                  SettingGroup group = SettingGroup::Single)
{
    return {name, SettingForm::Dword, member, def ? 1.0 : 0.0, nullptr, {}, kNoClamp, kNoClamp, group, false};
}

// The read clamp comes before the set clamp here, the opposite of Float below. Both are plain
// SettingClamp values, so swapping them compiles without complaint.
SettingDef Dword(const char16_t* name, int& (*member)(CAppSettings&), int def, SettingClamp readClamp,
                 SettingClamp setClamp, SettingGroup group = SettingGroup::Single)
{
    return {name, SettingForm::Dword, member, double(def), nullptr, {}, readClamp, setClamp, group, false};
}

// T is deduced from the accessor, so one helper serves float and double members. The read clamp is
// last and defaults to none: a row given only a set clamp loads its stored number as it is. A
// stored gridstep of 5 loads as 5, while setting 5 gives 10.
template <typename T>
SettingDef Float(const char16_t* name, T& (*member)(CAppSettings&), double def, SettingClamp setClamp,
                 SettingGroup group = SettingGroup::Single, SettingClamp readClamp = kNoClamp)
{
    return {name, SettingForm::Float, member, def, nullptr, {}, readClamp, setClamp, group, false};
}

// The group is fixed to the wire colours, so a colour row made here is written back with them in a
// group write.
SettingDef Colour(const char16_t* name, RgbaF& (*member)(CAppSettings&), RgbaF def)
{
    return {name, SettingForm::Colour, member, 0.0, nullptr, def, kNoClamp, kNoClamp, SettingGroup::KasenColour, false};
}

// Only the pointer to the default text is kept, so it must outlive the table, as a string literal
// does.
SettingDef Text(const char16_t* name, std::u16string& (*member)(CAppSettings&), const char16_t* def, SettingGroup group)
{
    return {name, SettingForm::Text, member, 0.0, def, {}, kNoClamp, kNoClamp, group, false};
}

// The default is given in stored units, not as the member holds it: 118 loads as 118 / 255, about
// 0.463.
SettingDef ByteColour(const char16_t* name, float& (*member)(CAppSettings&), int def)
{
    return {name,     SettingForm::Dword,     member, double(def), nullptr, {}, kNoClamp,
            kNoClamp, SettingGroup::ViewBack, true};
}

constexpr float k255 = 255.0f;

// In the order the values are loaded. The language belongs to its own owner.
const SettingDef kAppSettings[] = {
    // Part search
    Dword(u"search_dataid", MEMBER(searchDataId), 0, kNoClamp, kNoClamp, SettingGroup::Search),
    Dword(u"search_datatype", MEMBER(searchDataType), 0, kNoClamp, kNoClamp, SettingGroup::Search),
    Text(u"search_dataname", MEMBER(searchDataName), u"Rail", SettingGroup::Search),

    // Overhead-wire colours
    Colour(u"power_color0", MEMBER(kasenColor[0]), {0.0f, 1.0f, 1.0f, 1.0f}),
    Colour(u"power_color1", MEMBER(kasenColor[1]), {1.0f, 1.0f, 0.2f, 1.0f}),
    Colour(u"power_color2", MEMBER(kasenColor[2]), {1.0f, 0.2f, 0.5f, 1.0f}),
    Colour(u"power_colorJ0", MEMBER(kasenJointColor[0]), {0.0f, 1.0f, 0.8f, 1.0f}),
    Colour(u"power_colorJ1", MEMBER(kasenJointColor[1]), {157.0f / k255, 19.0f / k255, 1.0f, 1.0f}),

    // Land brushes: every brush setter writes all sixteen, in this order.
    Float(u"brush_high_power", MEMBER(brushHighPower), 4.0, Range(0.0, 100.0), SettingGroup::Brush),
    Float(u"brush_rough_power", MEMBER(brushRoughPower), 1.0, Range(0.0, 100.0), SettingGroup::Brush),
    Float(u"brush_smooth_power", MEMBER(brushSmoothPower), 1.0, Range(0.0, 1.0), SettingGroup::Brush),
    Float(u"brush_flat_power", MEMBER(brushFlatPower), 1.0, Range(0.0, 1.0), SettingGroup::Brush),
    Float(u"brush_flat_level", MEMBER(brushFlatLevel), 10.0, Range(-20000.0, 20000.0), SettingGroup::Brush),
    Float(u"brush_tex_power", MEMBER(brushTexPower), 1.0, Range(0.0, 1.0), SettingGroup::Brush),
    Dword(u"brush_tex_randmode", MEMBER(brushTexRandMode), 0, kNoClamp, kNoClamp, SettingGroup::Brush),
    Float(u"brush_alpha_power", MEMBER(brushAlphaPower), 1.0, Range(0.0, 1.0), SettingGroup::Brush),
    Switch(u"brush_alpha_erase", MEMBER(brushAlphaErase), false, SettingGroup::Brush),
    Switch(u"brush_multilayer", MEMBER(brushMultiLayer), true, SettingGroup::Brush),
    Switch(u"brush_hon", MEMBER(brushHighOn), false, SettingGroup::Brush),
    Float(u"brush_hlevel", MEMBER(brushHighLevel), 100.0, Range(-20000.0, 20000.0), SettingGroup::Brush),
    Switch(u"brush_lon", MEMBER(brushLowOn), false, SettingGroup::Brush),
    Float(u"brush_llevel", MEMBER(brushLowLevel), 0.0, Range(-20000.0, 20000.0), SettingGroup::Brush),
    Switch(u"brush_ron", MEMBER(brushRoughOn), false, SettingGroup::Brush),
    // A negative stored effect loads as 0.
    Float(u"brush_rlevel", MEMBER(brushRoughLevel), 2.0, Range(0.0, 20000.0), SettingGroup::Brush,
          Range(0.0, std::numeric_limits<float>::max())),

    // Part labels
    Float(u"dl_colact_r", MEMBER(dataLabelColorAct[0]), 219.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colact_g", MEMBER(dataLabelColorAct[1]), 209.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colact_b", MEMBER(dataLabelColorAct[2]), 103.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colact_a", MEMBER(dataLabelColorAct[3]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colsrt_r", MEMBER(dataLabelColorName[0]), 150.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colsrt_g", MEMBER(dataLabelColorName[1]), 226.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colsrt_b", MEMBER(dataLabelColorName[2]), 227.0f / k255, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colsrt_a", MEMBER(dataLabelColorName[3]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colpr_r", MEMBER(dataLabelColorPier[0]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colpr_g", MEMBER(dataLabelColorPier[1]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colpr_b", MEMBER(dataLabelColorPier[2]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Float(u"dl_colpr_a", MEMBER(dataLabelColorPier[3]), 1.0, kNoClamp, SettingGroup::DataLabel),
    Switch(u"dl_rot", MEMBER(dataLabelNoRotate), false, SettingGroup::DataLabel),

    // Editor and general
    Switch(u"fToolsAuto", MEMBER(toolsAuto), false),
    Float(u"gridstep", MEMBER(gridStep), 100.0, Range(10.0, 1000.0)),
    Float(u"miniboxsize", MEMBER(miniBoxSize), 10.0, Range(3.0, 20.0)),
    Dword(u"guifontsize", MEMBER(guiFontSize), 16, Range(12, 48), Range(12, 48)),
    Switch(u"guifontmono", MEMBER(guiFontMono), false),
    Switch(u"atslog", MEMBER(atsLog), false),
    Float(u"slantstep", MEMBER(slantStep), 60.0, Range(0.0, 4000.0)),
    Switch(u"synclay", MEMBER(syncLayer), true),
    Switch(u"syncframe", MEMBER(syncFrame), true),
    Dword(u"palpartsmode", MEMBER(palPartsMode), 0, kNoClamp, Range(0, 1)),

    // SVG export
    Dword(u"svgzoom", MEMBER(svgZoom), 100, kSvgZoomClamp, kSvgZoomClamp),
    Switch(u"svgdispid", MEMBER(svgDispId), true),
    Switch(u"svgdispstr", MEMBER(svgDispStr), true),
    Switch(u"svgdisprail", MEMBER(svgDispRail), true),
    Switch(u"svglongname", MEMBER(svgLongName), false),
    Switch(u"svgdispos", MEMBER(svgDispOs), false),
    Switch(u"svgdisplabel", MEMBER(svgDispLabel), true),
    Switch(u"svgdispline", MEMBER(svgDispLine), true),

    // Viewer and test run
    Switch(u"viewd3drelease", MEMBER(viewD3DRelease), true),
    Switch(u"center_zoom", MEMBER(centerZoom), true),
    Switch(u"testmarker", MEMBER(testMarker), true),
    Switch(u"testpowerline", MEMBER(testPowerLine), true),
    Switch(u"auttitle", MEMBER(autTitle), false),
    Switch(u"viewinitmax", MEMBER(viewInitMax), false),
    Switch(u"viewmultimon", MEMBER(viewMultiMon), false),
    Switch(u"viewSMoff", MEMBER(viewSMOff), false),
    Float(u"view_flick", MEMBER(viewFlick), 1.0, Range(0.1, 2.0)),
    Float(u"view_drag", MEMBER(viewDrag), 1.0, Range(0.1, 2.0)),
    Switch(u"viewKeyHorizontal", MEMBER(viewKeyHorizontal), false),
    Switch(u"ScriptAlwaysTrust", MEMBER(scriptAlwaysTrust), false),
    ByteColour(u"viewRADIDCOL_R", MEMBER(viewBackColor[0]), 118),
    ByteColour(u"viewRADIDCOL_G", MEMBER(viewBackColor[1]), 140),
    ByteColour(u"viewRADIDCOL_B", MEMBER(viewBackColor[2]), 143),

    // Editor and general, continued
    Dword(u"tax", MEMBER(tax), 10, kNoClamp, kNoClamp),
    Dword(u"contsort", MEMBER(contSort), 0, kNoClamp, Range(0, 6)),
    Dword(u"scroll_param", MEMBER(scrollParam), 500, kNoClamp, Range(0, 2000)),
    Switch(u"paste_scroll", MEMBER(pasteScroll), false),
    Switch(u"group_ai", MEMBER(groupAi), true),
    Switch(u"pos_ai", MEMBER(posAi), true),
    Switch(u"makename", MEMBER(makeName), false),

    // Part-name display
    Switch(u"di_struct", MEMBER(dispNameStruct), true, SettingGroup::DispName),
    Switch(u"di_rail", MEMBER(dispNameRail), true, SettingGroup::DispName),
    Switch(u"di_signal", MEMBER(dispNameSignal), true, SettingGroup::DispName),
    Switch(u"di_cross", MEMBER(dispNameCross), true, SettingGroup::DispName),
    Switch(u"di_train", MEMBER(dispNameTrain), true, SettingGroup::DispName),
    Switch(u"di_system", MEMBER(dispNameSystem), true, SettingGroup::DispName),

    Switch(u"DispMoveWin", MEMBER(dispMoveWin), false),
    Switch(u"DragPalletOff", MEMBER(dragPalletOff), false),
    Dword(u"SCEDITColor", MEMBER(scEditColor), 0, kNoClamp, kNoClamp),
    // The mode is taken as read; its setter keeps it to 0..2.
    Dword(u"rendersize", MEMBER(renderSize), 0, kNoClamp, Range(0, 2)),
};

#undef MEMBER

} // namespace

// The span refers to the static array itself, so rows and pointers to them stay valid while the
// program runs.
std::span<const SettingDef> AppSettingTable()
{
    return kAppSettings;
}

// The match is exact and case-sensitive, and the result points into the table, so callers must not
// free it.
const SettingDef* FindAppSetting(std::u16string_view name)
{
    for (const SettingDef& def : kAppSettings) {
        if (name == def.name)
            return &def;
    }
    return nullptr;
}

// [SECTION] Clamps
double SettingClamp::Apply(double value) const
{
    switch (kind) {
    case None:
        return value;
    case Range:
        // NaN compares false both ways: it lands on the minimum, never passes.
        if (!(value >= min))
            return min;
        // With gridstep's range of 10 to 1000, 5 gives 10, 2500 gives 1000 and 60 passes
        // unchanged.
        return value > max ? max : value;
    case SvgZoom:
        // The negated comparison also catches NaN, which becomes 100 like zero and negative
        // values.
        if (!(value > 1.0))
            return 100.0;
        return value > 12800.0 ? 12800.0 : value;
    }
    // Reached only if kind holds a number outside its enumerators; the value then passes
    // unchanged.
    return value;
}

float RenderScaleForMode(int mode)
{
    // The default covers mode 0 and unknown modes alike. It is needed because rendersize is not
    // clamped on loading: a stored 7 stays 7 in the member and gets the scale 0.45.
    switch (mode) {
    case 1:
        return 0.35f;
    case 2:
        return 0.25f;
    default:
        return 0.45f;
    }
}

// [SECTION] Reading and writing
namespace {

// A double that came through a clamp or from an int, back to int without
// undefined behaviour for values outside the int range.
int ToInt(double value)
{
    // The negated form sends NaN to INT32_MIN as well; a plain less-than test would let it through
    // to the cast.
    if (!(value >= -2147483648.0))
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    // The cast drops the fraction towards zero, so 16.9 becomes 16 and -1.5 becomes -1.
    return static_cast<int>(value);
}

// Reads a number stored as a DWORD or float into any scalar member.
struct ScalarReader {
    // Held by reference, so a reader must not outlive its row. LoadFrom uses it only as a
    // temporary within one visit.
    const SettingDef& def;
    double stored;
    // Switches skip the read clamp; a stored 2 or -1 turns the switch on just as 1 does.
    void operator()(bool& (*member)(CAppSettings&), CAppSettings& s) const { member(s) = stored != 0.0; }
    void operator()(int& (*member)(CAppSettings&), CAppSettings& s) const
    {
        // The clamp runs before the conversion: a stored guifontsize of 8 becomes 12.
        member(s) = ToInt(def.readClamp.Apply(stored));
    }
    void operator()(float& (*member)(CAppSettings&), CAppSettings& s) const
    {
        // For brush_rlevel the read range ends at the largest float, so -3 and NaN load as 0 and
        // infinity as that largest float.
        member(s) = static_cast<float>(def.readClamp.Apply(stored));
    }
    void operator()(double& (*member)(CAppSettings&), CAppSettings& s) const
    {
        member(s) = def.readClamp.Apply(stored);
    }
    // std::visit needs an overload for every alternative of the variant. Colour and text rows are
    // handled by other branches of LoadFrom, so these two have nothing to do.
    void operator()(RgbaF& (*)(CAppSettings&), CAppSettings&) const {}
    void operator()(std::u16string& (*)(CAppSettings&), CAppSettings&) const {}
};

// The value of a scalar member as a double.
double ScalarValue(const SettingMember& member, CAppSettings& s)
{
    // The accessor returns a reference, so the reference is stripped before the type tests;
    // otherwise no branch but the last would match. Colours and texts have no single number and
    // give 0.0.
    return std::visit(
        [&s](auto accessor) -> double {
            using T = std::remove_reference_t<decltype(accessor(s))>;
            if constexpr (std::is_same_v<T, bool>)
                return accessor(s) ? 1.0 : 0.0;
            else if constexpr (std::is_arithmetic_v<T>)
                return static_cast<double>(accessor(s));
            else
                return 0.0;
        },
        member);
}

} // namespace

namespace {

void LoadFrom(const CRegKeySnapshot& key, const SettingDef& def, CAppSettings& settings)
{
    switch (def.form) {
    case SettingForm::Dword: {
        // The default goes through a signed integer first, because converting a negative double
        // straight to unsigned is undefined. A default of -1 would become 0xFFFFFFFF, which the
        // signed cast further down turns back into -1.
        const auto fallback = static_cast<std::uint32_t>(static_cast<std::int32_t>(def.defaultNumber));
        const std::uint32_t raw = key.ReadDword(def.name, fallback);
        if (def.byteColour) {
            // The raw DWORD is divided as an unsigned number and neither clamp is consulted.
            // std::get throws if the member is not a float, so byteColour may be set only on float
            // accessors. The alpha component has no row and keeps its value.
            std::get<float& (*)(CAppSettings&)>(def.member)(settings) = static_cast<float>(raw) / 255.0f;
            return;
        }
        std::visit(
            [&](auto accessor) {
                // The DWORD is read as signed: 0xFFFFFFFF is -1 and not 4294967295, so the svgzoom
                // clamp turns it into 100.
                ScalarReader{def, double(static_cast<std::int32_t>(raw))}(accessor, settings);
            },
            def.member);
        return;
    }
    case SettingForm::Float: {
        // The default is narrowed to float first, so a missing value and a stored copy of the
        // default load identically.
        const float stored = key.ReadFloat(def.name, static_cast<float>(def.defaultNumber));
        std::visit([&](auto accessor) { ScalarReader{def, double(stored)}(accessor, settings); }, def.member);
        return;
    }
    case SettingForm::Colour: {
        // A stored value longer than the colour is not taken; a shorter one
        // replaces only the components it holds.
        RgbaF colour = def.defaultColour;
        // With 8 stored bytes, red and green come from the store while blue and alpha keep the
        // row's default.
        key.ReadBinary(def.name, colour.data(), sizeof(colour));
        std::get<RgbaF& (*)(CAppSettings&)>(def.member)(settings) = colour;
        return;
    }
    case SettingForm::Text: {
        // Room for the longest name plus its terminator. The zero fill keeps the buffer a valid
        // empty string even if nothing is copied into it, and the assignment below relies on that
        // terminator.
        char16_t buffer[kSearchDataNameMax + 1] = {};
        key.ReadString(def.name, def.defaultText, buffer, kSearchDataNameMax + 1);
        std::get<std::u16string& (*)(CAppSettings&)>(def.member)(settings) = buffer;
        return;
    }
    }
}

// Only adds an entry to the batch; whether it gets stored is known from the caller's Commit. The
// settings are not changed, but the accessors take a non-const reference.
void AddTo(CRegWriteBatch& batch, const SettingDef& def, CAppSettings& settings)
{
    switch (def.form) {
    case SettingForm::Dword: {
        const double value = ScalarValue(def.member, settings);
        // Rounding undoes the division made on loading. 118 / 255 held as a float may multiply
        // back to slightly under 118, and plain truncation would then store 117.
        const double stored = def.byteColour ? std::lround(value * 255.0) : value;
        // Negative integers keep their bit pattern: -1 is stored as 0xFFFFFFFF and LoadFrom reads
        // it back as -1.
        batch.Dword(def.name, static_cast<std::uint32_t>(ToInt(stored)));
        return;
    }
    case SettingForm::Float:
        // Double members lose digits here: a view_flick of 0.1 stays 0.1 in memory, but loads next
        // time as about 0.10000000149.
        batch.Float(def.name, static_cast<float>(ScalarValue(def.member, settings)));
        return;
    case SettingForm::Colour: {
        const RgbaF& colour = std::get<RgbaF& (*)(CAppSettings&)>(def.member)(settings);
        batch.Binary(def.name, colour.data(), sizeof(colour));
        return;
    }
    case SettingForm::Text:
        batch.String(def.name, std::get<std::u16string& (*)(CAppSettings&)>(def.member)(settings).c_str());
        return;
    }
}

} // namespace

void LoadAppSetting(const SettingDef& def, CAppSettings& settings)
{
    // The temporary snapshot lives until the call ends, which is as long as LoadFrom needs it.
    // Loading the rendersize row this way leaves renderScale untouched, since only LoadAppSettings
    // derives it.
    LoadFrom(CRegKeySnapshot(kAppSettingsSubKey), def, settings);
}

void LoadAppSettings(CAppSettings& settings)
{
    // One read of the settings key for the whole table.
    const CRegKeySnapshot key(kAppSettingsSubKey);
    for (const SettingDef& def : kAppSettings)
        LoadFrom(key, def, settings);
    // renderScale has no row of its own. It must be derived after the loop, once renderSize holds
    // the loaded mode.
    settings.renderScale = RenderScaleForMode(settings.renderSize);
}

void LoadAppSettingGroup(SettingGroup group, CAppSettings& settings)
{
    // One snapshot serves all rows, so the values of a group come from the same read.
    const CRegKeySnapshot key(kAppSettingsSubKey);
    for (const SettingDef& def : kAppSettings) {
        if (def.group == group)
            LoadFrom(key, def, settings);
    }
}

bool WriteAppSetting(const SettingDef& def, CAppSettings& settings)
{
    // Writes just this row, even if it belongs to a group; keeping a group together is up to the
    // caller.
    CRegWriteBatch batch;
    AddTo(batch, def, settings);
    return batch.Commit(kAppSettingsSubKey);
}

bool WriteAppSettingGroup(SettingGroup group, CAppSettings& settings)
{
    CRegWriteBatch batch;
    for (const SettingDef& def : kAppSettings) {
        if (def.group == group)
            AddTo(batch, def, settings);
    }
    // A group without rows counts as stored, and no commit is made for it.
    return batch.Size() == 0 || batch.Commit(kAppSettingsSubKey);
}

double SetAppSettingNumber(CAppSettings& settings, std::u16string_view name, double value)
{
    const SettingDef* def = FindAppSetting(name);
    if (!def)
        return value;
    // The value is in the member's units, not the stored ones. For a byte colour 0.5 means half
    // intensity, and AddTo stores it as 128.
    const double clamped = def->setClamp.Apply(value);
    // Each branch is chosen at compile time for its member type. Colour and text members match
    // none and stay as they are, though their row or group is still written below.
    std::visit(
        [&](auto accessor) {
            using T = std::remove_reference_t<decltype(accessor(settings))>;
            if constexpr (std::is_same_v<T, bool>)
                accessor(settings) = clamped != 0.0;
            else if constexpr (std::is_same_v<T, int>)
                accessor(settings) = ToInt(clamped);
            else if constexpr (std::is_arithmetic_v<T>)
                accessor(settings) = static_cast<T>(clamped);
        },
        def->member);
    // Single marks rows without companions; passing it to the group write would rewrite every
    // ungrouped preference. The member already holds the new value at this point, whether or not
    // the write succeeds.
    if (def->group == SettingGroup::Single)
        WriteAppSetting(*def, settings);
    else
        WriteAppSettingGroup(def->group, settings);
    // Read back from the member, so the caller sees the effect of clamp and conversion: contsort
    // set to 9 returns 6, and tax set to 7.9 returns 7. It does not tell whether the write
    // succeeded.
    return ScalarValue(def->member, settings);
}
