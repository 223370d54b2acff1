#pragma once
// The land's ImGui pieces: the land texture panel (atlas division, layer
// textures, special texture modes), the texture replace panel with its
// pattern grids, the pattern picker and layer icons of the land tool, the
// cursor information lines, and the 64 x 64 previews of the layer textures
// they all show. The panel state is one per program.
#include <cstdint>
#include <vector>

class CIMGUITexture;
class CLand;
class CLandBrush;

// An ordered set of atlas pattern numbers picked with the mouse.
struct PatternSelection {
    PatternSelection() { patterns.reserve(256); }

    std::vector<std::uint8_t> patterns;
    std::int32_t lastClicked = 0;

    // Ctrl adds (once); Shift selects the run from the last click; a plain
    // click on a selected pattern removes it, else selects it alone.
    void Click(int pattern, bool shift, bool ctrl);
    bool Contains(int pattern) const;
    void Clear();
    std::vector<int> AsList() const { return {patterns.begin(), patterns.end()}; }
};

struct LandPanelState {
    bool texturePanelRequest = false;
    bool replacePanelRequest = false;
    int targetLayer = 0;
    PatternSelection search;
    PatternSelection replacement;
};
LandPanelState& GetLandPanelState();

void OpenLandTexturePanel();
void OpenTextureReplacePanel();

// Every frame: each opens its modal popup on request and draws it while
// open.
void DrawLandTexturePanel(CLand& land);
void DrawTextureReplacePanel(CLand& land);
// The land tool's pieces.
void DrawPatternPicker(CLand& land, int layer);
void DrawLayerIcon(CLand& land, int layer);
void DrawLandCursorInfo(const CLand& land, double x, double z);

// One 16 x 16 button per atlas tile of the preview; true when a click
// changed the selection.
bool DrawPatternGrid(int baseId, PatternSelection& selection, int division, CIMGUITexture* preview);

// The 64 x 64 preview of the texture a layer shows (the compatibility set in
// compatibility mode), remade when the layer's texture changes; null when
// the layer has none.
CIMGUITexture* LandLayerPreview(const CLand& land, int layer);
// The preview of a brush preset as the land tool's palette shows it, made
// on first use (land_tool.cpp).
CIMGUITexture* LandBrushPreview(const CLandBrush& brush);
// The land's previews are let go (its document closes); they are made again
// when the land is shown again.
void ForgetLandPreviews(const CLand& land);
