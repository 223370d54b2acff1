#pragma once
// The two 2D overlays over a running layout.
//
// CViewConsole: the bar along the top of the viewer window with the logo, a
// status text (layout name, what the view shows, the eye position) and six
// buttons at its right end: leave the viewer, maximise or restore and
// minimise the main window, and show or hide the side panel, the object
// labels and the mini-map. With "auttitle" on, the bar shows only while the
// pointer is within 128 pixels of the top.
//
// CViewMiniMap: a small plan of the layout's track in the top-left corner
// with icons for points, trains and cameras and a cursor for the eye. A
// click on an icon switches the point or views the train or camera; a click
// elsewhere on the map moves the free camera there.
//
// CViewLabelSprites: the picture atlas and sprite batch the object labels
// put their tags and state marks into during the frame; drawn with the
// other overlays.
//
// All draw cells of their own picture atlas from the resource package
// ("VIEWCONS_JSON", "VIEWMM_JSON", "VIEWLABEL_JSON") through sprite
// batches; without a device or atlas the console and the map still take
// the mouse, and nothing is drawn.
//
// Index
//   [SECTION] Console bar
//   [SECTION] Mini-map
//   [SECTION] Label sprites
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAResource;
class CKZRData;
class CKZRDocument;
class CViewerWorld;
class CXDevice;
class CXImageAtlas;
class CXSprite2D;
class CXTexture;

// An atlas of the resource package with its texture on `device`; null (and
// one log line naming `what`) when the description or a cell is missing.
std::unique_ptr<CXImageAtlas> LoadOverlayAtlas(const char16_t* name, const CAResource* resources, CXDevice* device,
                                               const char16_t* what);

// [SECTION] Console bar

// What the console's buttons ask of the program; each may be empty.
struct ConsoleActions {
    // Posts a command to the main window (599 leaves the viewer).
    std::function<void(int)> postCommand;
    // The main window's show command: 9 restore, 3 maximise, 6 minimise.
    std::function<void(int)> showMainWindow;
    std::function<bool()> mainWindowMaximised;
    std::function<bool()> toggleSidePanel;
    std::function<bool()> toggleObjectLabels;
    std::function<void()> toggleMiniMap;
};

struct ConsoleButton {
    bool shown = false;
    bool enabled = false;
    int normalCell = 0, highlightedCell = 0;
    float x = 0.0f, y = 0.0f;
    float cellWidth = 0.0f, cellHeight = 0.0f;
    float scale = 1.0f;
    bool highlighted = false;

    void Init() { *this = ConsoleButton(); }
    bool Contains(float px, float py) const;
};

class CViewConsole {
public:
    static constexpr int kButtonSlots = 8;
    static constexpr int kUsedButtons = 6;
    static constexpr std::size_t kTextCapacity = 260;
    static constexpr int kAutoHideY = 128;
    static constexpr int kBarHeight = 32;
    static constexpr int kExitCommand = 599;
    // Shown states.
    static constexpr int kHidden = 0;
    static constexpr int kShown = 2;
    // Cell size the buttons take when no atlas gives theirs.
    static constexpr float kDefaultButtonSize = 32.0f;

    CViewConsole();
    ~CViewConsole();
    CViewConsole(const CViewConsole&) = delete;
    CViewConsole& operator=(const CViewConsole&) = delete;

    // At viewer start-up: the layout's name, the buttons and, with a device
    // and a resource package, the atlas and the sprite batches.
    void Init(CKZRDocument& document, CXDevice* device, const CAResource* resources);
    void SetActions(ConsoleActions actions) { m_actions = std::move(actions); }
    // Every frame: the status text from the view's caption and the eye, the
    // message's expiry, the button places for a client `width` wide, and
    // the shown state when auto-hide is off.
    void Frame(int width, double now, const std::u16string& caption, const double eye[3], bool autoHide);
    // A move (query = left button held), a press (query) or a release
    // (click); true when the pointer is over a button (query) or a click
    // was handled.
    bool MouseInput(int x, int y, bool query, bool click, bool autoHide);
    // The bar background, then (after the mini-map) the logo, buttons and
    // status text; nothing while hidden.
    void DrawBar(CXDevice* device, float width);
    void Draw(CXDevice* device);
    void Release();

    int GetShownState() const { return m_shown; }
    const std::u16string& GetStatusText() const { return m_status; }
    const ConsoleButton& GetButton(int slot) const { return m_buttons[std::size_t(slot)]; }

private:
    void Click(int slot);

    CKZRDocument* m_document = nullptr;
    std::u16string m_layoutName;
    std::u16string m_message;
    double m_messageTime = 0.0, m_messageStart = 0.0;
    std::u16string m_status;
    std::array<ConsoleButton, kButtonSlots> m_buttons;
    std::unique_ptr<CXSprite2D> m_logoBatch;
    std::unique_ptr<CXSprite2D> m_barBatch;
    std::unique_ptr<CXImageAtlas> m_atlas;
    int m_barCell = -1, m_logoCell = -1;
    int m_shown = kHidden;
    ConsoleActions m_actions;
};

// [SECTION] Mini-map

struct MiniMapIcon {
    CKZRData* object = nullptr;
    std::int32_t kind = 0; // 0 train, 1 camera, 2 point
    float x = 0.0f, y = 0.0f;
    std::int32_t cell = 0; // into the 11 icon cells
};

class CViewMiniMap {
public:
    static constexpr int kIconCapacity = 2048;
    static constexpr unsigned kPictureSize = 640;
    static constexpr int kKindTrain = 0, kKindCamera = 1, kKindPoint = 2;
    // The icon cells, in this order.
    static constexpr std::array<const char*, 11> kIconCellNames = {
        "mini_turntable", "mini_camera", "mini_cursor", "mini_point0", "mini_point1",   "mini_point2",
        "mini_point3",    "mini_point4", "mini_point5", "mini_train",  "mini_train_act"};
    static constexpr int kCellCamera = 1, kCellCursor = 2, kCellPoint0 = 3, kCellTrain = 9, kCellActiveTrain = 10;
    // Icon size when no atlas gives the camera cell's.
    static constexpr float kDefaultIconSize = 16.0f;

    CViewMiniMap();
    ~CViewMiniMap();
    CViewMiniMap(const CViewMiniMap&) = delete;
    CViewMiniMap& operator=(const CViewMiniMap&) = delete;

    // At viewer start-up: the plan picture (and its texture with a device),
    // the scale and the atlas; hidden.
    void Init(CKZRDocument& document, CXDevice* device, const CAResource* resources);
    void SetPosition(float x, float y)
    {
        m_x = x;
        m_y = y;
    }
    // Every frame: the shown points, trains and cameras of the run, at
    // most 2048.
    void CollectIcons(CViewerWorld& world);
    void Draw(CXDevice* device, const double eye[3]);
    // Phase 0 for a press, 1 while the button is held; true when the map
    // took the mouse.
    bool MouseInput(CViewerWorld& world, int x, int y, int phase);
    void Release();

    bool IsShown() const { return m_shown; }
    void SetShown(bool on) { m_shown = on; }
    void Toggle() { m_shown = !m_shown; }
    double GetScale() const { return m_scale; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    bool IsCaptured() const { return m_captured; }
    const std::vector<MiniMapIcon>& Icons() const { return m_icons; }
    // The picture's size in pixels (the layout's size times the scale).
    float MapWidth() const;
    float MapDepth() const;

private:
    CKZRDocument* m_document = nullptr;
    bool m_shown = false;
    std::unique_ptr<CXSprite2D> m_iconBatch;
    std::unique_ptr<CXSprite2D> m_mapBatch;
    std::unique_ptr<CXImageAtlas> m_atlas;
    std::unique_ptr<CXTexture> m_planTexture;
    double m_scale = 0.0;
    float m_x = 0.0f, m_y = 0.0f;
    float m_iconWidth = kDefaultIconSize, m_iconHeight = kDefaultIconSize;
    std::array<int, 11> m_iconCells{};
    bool m_captured = false;
    std::vector<MiniMapIcon> m_icons;
};

// [SECTION] Label sprites

class CViewLabelSprites {
public:
    // Two cells a label, for every label a frame can hold.
    static constexpr int kCapacity = 2 * 256 + 16;

    CViewLabelSprites();
    ~CViewLabelSprites();

    // False (one log line) when the atlas could not be made: the labels
    // then draw without pictures.
    bool Init(CXDevice* device, const CAResource* resources);
    void Release();
    // Empties the batch for the cells of a new frame.
    void BeginFrame();
    // The batch to add cells to; null without an atlas.
    CXSprite2D* Batch() const;
    void Draw(CXDevice* device);
    const CXImageAtlas* Atlas() const { return m_atlas.get(); }

private:
    std::unique_ptr<CXImageAtlas> m_atlas;
    std::unique_ptr<CXSprite2D> m_batch;
};
