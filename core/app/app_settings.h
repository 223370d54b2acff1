#pragma once
// The user's preferences held by the application object, and the one table
// that says how each of them is stored in the settings store: value name,
// stored form, default, the clamp applied while loading and the clamp its
// setter applies. Loading, the setters and the write-back all read this
// table; nothing else knows a value name.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <variant>

using RgbaF = std::array<float, 4>;

// Every persisted preference. The initial values are those the program runs
// with before the settings are loaded; loading replaces them with the stored
// values or the table's defaults.
struct CAppSettings {
    // Editor and general
    bool toolsAuto = false;        // "fToolsAuto"
    double gridStep = 100.0;       // "gridstep"
    float miniBoxSize = 0.0f;      // "miniboxsize"
    int guiFontSize = 16;          // "guifontsize"
    bool guiFontMono = false;      // "guifontmono"
    bool atsLog = false;           // "atslog"
    double slantStep = 60.0;       // "slantstep"
    bool syncLayer = true;         // "synclay"
    bool syncFrame = true;         // "syncframe"
    int palPartsMode = 0;          // "palpartsmode"
    int tax = 10;                  // "tax"
    int contSort = 0;              // "contsort"
    int scrollParam = 200;         // "scroll_param"
    bool pasteScroll = true;       // "paste_scroll"
    bool groupAi = true;           // "group_ai"
    bool posAi = true;             // "pos_ai"
    bool makeName = false;         // "makename"
    bool centerZoom = true;        // "center_zoom"
    bool dispMoveWin = false;      // "DispMoveWin"
    bool dragPalletOff = false;    // "DragPalletOff"
    int scEditColor = 0;           // "SCEDITColor"
    int renderSize = 0;            // "rendersize"
    float renderScale = 0.45f;     // follows renderSize
    int searchDataId = 0;          // "search_dataid"
    int searchDataType = 0;        // "search_datatype"
    std::u16string searchDataName; // "search_dataname", at most 63 units

    // Viewer and test run
    bool viewD3DRelease = true;     // "viewd3drelease"
    bool testMarker = true;         // "testmarker"
    bool testPowerLine = true;      // "testpowerline"
    bool autTitle = false;          // "auttitle"
    bool viewInitMax = false;       // "viewinitmax"
    bool viewMultiMon = false;      // "viewmultimon"
    bool viewSMOff = false;         // "viewSMoff"
    double viewFlick = 0.0;         // "view_flick"
    double viewDrag = 0.0;          // "view_drag"
    bool viewKeyHorizontal = false; // "viewKeyHorizontal"
    // Run the scripts of every layout and formation file without asking,
    // also of files from elsewhere.
    bool scriptAlwaysTrust = false; // "ScriptAlwaysTrust"
    // Background of the viewer; stored as three 0..255 DWORDs, held as
    // value / 255 with alpha 1.
    RgbaF viewBackColor = {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};

    // SVG export
    int svgZoom = 0;           // "svgzoom"
    bool svgDispId = false;    // "svgdispid"
    bool svgDispRail = false;  // "svgdisprail"
    bool svgDispStr = false;   // "svgdispstr"
    bool svgLongName = false;  // "svglongname"
    bool svgDispOs = false;    // "svgdispos"
    bool svgDispLabel = false; // "svgdisplabel"
    bool svgDispLine = false;  // "svgdispline"

    // Part labels in the plan
    bool dataLabelNoRotate = false; // "dl_rot"
    RgbaF dataLabelColorAct = {};   // "dl_colact_*": coordinate labels
    RgbaF dataLabelColorName = {};  // "dl_colsrt_*": part-name labels
    RgbaF dataLabelColorPier = {};  // "dl_colpr_*": pier-height labels

    // Part-name display per kind of part
    bool dispNameTrain = true;  // "di_train"
    bool dispNameRail = true;   // "di_rail"
    bool dispNameSignal = true; // "di_signal"
    bool dispNameCross = true;  // "di_cross"
    bool dispNameSystem = true; // "di_system"
    bool dispNameStruct = true; // "di_struct"

    // Overhead-wire display colours
    std::array<RgbaF, 3> kasenColor = {};      // "power_color0..2"
    std::array<RgbaF, 2> kasenJointColor = {}; // "power_colorJ0..1"

    // Land brushes
    float brushHighPower = 0.0f;   // "brush_high_power": mm the raising brush adds
    float brushRoughPower = 0.0f;  // "brush_rough_power": mm the digging brush removes
    float brushSmoothPower = 0.0f; // "brush_smooth_power"
    float brushFlatPower = 0.0f;   // "brush_flat_power"
    float brushFlatLevel = 0.0f;   // "brush_flat_level": mm the flattening brush levels to
    float brushTexPower = 0.0f;    // "brush_tex_power"
    // "brush_tex_randmode": 0 the given pattern, 1 random among all kinds,
    // 2 random within the selected row
    int brushTexRandMode = 0;
    float brushAlphaPower = 0.0f; // "brush_alpha_power"
    bool brushAlphaErase = false; // "brush_alpha_erase"
    bool brushMultiLayer = false; // "brush_multilayer"
    bool brushHighOn = false;     // "brush_hon"
    float brushHighLevel = 0.0f;  // "brush_hlevel"
    bool brushLowOn = false;      // "brush_lon"
    float brushLowLevel = 0.0f;   // "brush_llevel"
    bool brushRoughOn = false;    // "brush_ron"
    float brushRoughLevel = 0.0f; // "brush_rlevel"
};

// How a value is kept in the settings store.
enum class SettingForm {
    Dword,  // 32-bit integer; switches as 0 or 1, any non-zero value reads as on
    Float,  // 4-byte binary IEEE single (doubles are narrowed on writing)
    Colour, // 16-byte binary: four singles R, G, B, A
    Text,   // UTF-16 string
};

// A clamp applied to a number.
struct SettingClamp {
    enum Kind {
        None,
        Range,   // to [min, max]
        SvgZoom, // 1 or less becomes 100, above 12800 becomes 12800
    };
    Kind kind = None;
    double min = 0.0;
    double max = 0.0;

    double Apply(double value) const;
};

// The member a setting is held in. Each accessor returns a reference into
// the given settings, so colour components are reached the same way as whole
// members and one table covers every value.
using SettingMember =
    std::variant<bool& (*)(CAppSettings&), int& (*)(CAppSettings&), float& (*)(CAppSettings&),
                 double& (*)(CAppSettings&), RgbaF& (*)(CAppSettings&), std::u16string& (*)(CAppSettings&)>;

// Groups of values that a setter writes back together.
enum class SettingGroup {
    Single,      // written alone
    Search,      // the three part-search values
    DataLabel,   // the twelve label colour components and "dl_rot"
    DispName,    // the six part-name switches
    KasenColour, // the five wire colours
    ViewBack,    // the three background bytes (never written by the program)
    Brush,       // the sixteen land-brush values
};

struct SettingDef {
    const char16_t* name;
    SettingForm form;
    SettingMember member;
    double defaultNumber;        // default of a number or switch
    const char16_t* defaultText; // default of a text
    RgbaF defaultColour;         // default of a colour
    SettingClamp readClamp;      // applied while loading
    SettingClamp setClamp;       // applied by the setter
    SettingGroup group;
    // A colour component stored as a 0..255 DWORD and held as value / 255
    // (the viewer background).
    bool byteColour;
};

// The table, in the order LoadSettings reads it.
std::span<const SettingDef> AppSettingTable();
// The row of a value name; null when there is none.
const SettingDef* FindAppSetting(std::u16string_view name);

// Reads every value of the table into `settings` (missing or unreadable
// values give their defaults, then the read clamps apply) from one read of
// the settings key. Reading never writes anything back.
void LoadAppSettings(CAppSettings& settings);
// Reads one value into `settings`.
void LoadAppSetting(const SettingDef& def, CAppSettings& settings);
// Reads every value of a group from one read of the settings key.
void LoadAppSettingGroup(SettingGroup group, CAppSettings& settings);
// Writes one value as `settings` holds it. True when it is stored.
bool WriteAppSetting(const SettingDef& def, CAppSettings& settings);
// Writes every value of a group, in table order, in one rewrite of the
// settings key: a reader sees the whole group or none of it. True when all
// of them are stored.
bool WriteAppSettingGroup(SettingGroup group, CAppSettings& settings);
// Sets a number or switch through its setter clamp, stores it and writes it
// back (with its group). Returns the value stored; an unknown name changes
// nothing and returns `value`.
double SetAppSettingNumber(CAppSettings& settings, std::u16string_view name, double value);

// The viewer's render scale of a render size mode.
float RenderScaleForMode(int mode);

// The program's settings sub-key.
inline constexpr const char16_t* kAppSettingsSubKey = u"KZRQJ";
// Longest part-search name kept, in UTF-16 units.
inline constexpr std::size_t kSearchDataNameMax = 63;
