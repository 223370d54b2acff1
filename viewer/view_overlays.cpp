// The console bar and the mini-map over a running layout.
#include "viewer/view_overlays.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/image/picture.h"
#include "core/math/geometry.h"
#include "core/store/resource_package.h"
#include "editor/minimap_picture.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "render/device.h"
#include "render/image_atlas.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "sim/object_run_record.h"
#include "sim/view_camera_control.h"
#include "sim/view_runtime.h"
#include "viewer/viewer_world.h"

namespace {

// Draws the console bar, the mini-map and the label sprites over a running layout, and turns mouse
// input into program callbacks, camera moves and point switches. Each of the three classes loads
// its own atlas with LoadOverlayAtlas and gives it to batches made by MakeBatch. Init comes first
// and begins with Release, so it can be called again. In each frame, Frame places the buttons and
// CollectIcons fills the icon list; drawing and mouse handling both read those results, so what is
// seen and what is clicked agree.
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kBarColour[4] = {1.0f, 1.0f, 1.0f, 0.25f};

// Buttons: cell name and distance of its left edge from the right edge.
struct ButtonSpec {
    const char* cell;
    const char* litCell;
    float fromRight;
};
// The index of an entry is the button's slot, which Click switches on, so the table and that
// switch must change together. Positions count from the right: in a window 800 wide, "view_esc"
// starts at 768 and "view_map" at 576.
constexpr ButtonSpec kButtons[CViewConsole::kUsedButtons] = {
    {"view_esc", "view_esc1", 32.0f},    {"view_max", "view_max1", 64.0f},  {"view_icon", "view_icon1", 96.0f},
    {"view_tool", "view_tool1", 160.0f}, {"view_tag", "view_tag1", 192.0f}, {"view_map", "view_map1", 224.0f},
};
constexpr int kShowRestore = 9, kShowMaximise = 3, kShowMinimise = 6;

// At most `capacity` - 1 units, never ending on half of a surrogate pair.
std::u16string Limited(std::u16string text, std::size_t capacity)
{
    // The capacity counts a terminator, so 260 leaves 259 units. It must be at least 1, as the
    // unsigned subtraction would wrap at 0.
    text.resize(Utf16CutLength(text, capacity - 1));
    return text;
}

// Stretches one atlas cell over a screen rectangle. The corners go top left, top right, bottom
// left, bottom right, and the texture corners are the cell's rectangle in atlas pixels.
void AddCellQuad(CXSprite2D& batch, const CXImageAtlas& atlas, int cell, float x, float y, float width, float height,
                 const float* colour)
{
    int cx = 0, cy = 0, cdx = 0, cdy = 0;
    atlas.GetCellRect(cell, cx, cy, cdx, cdy);
    const Sprite2DPoint corners[4] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
    batch.AddQuad(corners, {float(cx), float(cy)}, {float(cx + cdx), float(cy + cdy)}, colour);
}

// Null means no device or a failed creation. Callers keep the null and test it before each use, so
// only the drawing is lost.
std::unique_ptr<CXSprite2D> MakeBatch(CXDevice* device, int capacity)
{
    if (!device)
        return nullptr;
    auto batch = std::make_unique<CXSprite2D>();
    if (batch->Create(device, capacity) != S_OK)
        return nullptr;
    return batch;
}

// Leaves the pointer null, so a second call does nothing.
void ReleaseBatch(std::unique_ptr<CXSprite2D>& batch)
{
    if (batch)
        batch->Release();
    batch.reset();
}

} // namespace

std::unique_ptr<CXImageAtlas> LoadOverlayAtlas(const char16_t* name, const CAResource* resources, CXDevice* device,
                                               const char16_t* what)
{
    std::uint64_t bytes = 0;
    const std::uint8_t* data = resources ? resources->GetData(name, &bytes) : nullptr;
    if (!data) {
        BootLog().PrintW(u"%s: no picture atlas", what);
        return nullptr;
    }
    auto atlas = std::make_unique<CXImageAtlas>();
    bool made = false;
    // The description is the program's own resource; a damaged one only
    // costs the pictures.
    try {
        // Copying by length gives the parser a terminated string, whatever byte the resource data
        // ends with.
        const std::string text(reinterpret_cast<const char*>(data), std::size_t(bytes));
        // The steps run in this order and stop at the first failure. Without a device the texture
        // is skipped and the atlas still counts as made, because its cell sizes are needed for
        // mouse hits.
        made = atlas->ParseJson(text.c_str()) && atlas->LoadCells(*resources) &&
               (!device || atlas->CreateTexture(device));
    } catch (const std::exception&) {
        made = false;
    }
    if (!made) {
        BootLog().PrintW(u"%s: picture atlas not made", what);
        return nullptr;
    }
    return atlas;
}

// [SECTION] Console bar

bool ConsoleButton::Contains(float px, float py) const
{
    // Both edges count as inside, so two buttons side by side share a border pixel; MouseInput
    // settles which of them gets the click.
    const float dx = px - x, dy = py - y;
    return dx >= 0.0f && dy >= 0.0f && dx <= scale * cellWidth && dy <= scale * cellHeight;
}

CViewConsole::CViewConsole()
{
    for (ConsoleButton& button : m_buttons)
        button.Init();
}

CViewConsole::~CViewConsole()
{
    Release();
}

void CViewConsole::Init(CKZRDocument& document, CXDevice* device, const CAResource* resources)
{
    // Drops the state of an earlier layout and leaves the bar hidden until Frame or MouseInput
    // shows it.
    Release();
    m_document = &document;
    // A layout without a title shows its base name instead.
    m_layoutName = Limited(document.GetTitle().empty() ? document.GetBaseName() : document.GetTitle(), kTextCapacity);
    m_message.clear();
    m_messageTime = m_messageStart = 0.0;
    m_atlas = LoadOverlayAtlas(u"VIEWCONS_JSON", resources, device, u"viewer console");
    m_barCell = m_atlas ? m_atlas->FindCell("view_bar") : -1;
    m_logoCell = m_atlas ? m_atlas->FindCell("view_logo") : -1;
    if (m_atlas && device) {
        m_logoBatch = MakeBatch(device, 100);
        m_barBatch = MakeBatch(device, 100);
        for (auto* batch : {m_logoBatch.get(), m_barBatch.get()})
            if (batch)
                batch->SetAtlas(m_atlas.get());
    }
    for (int slot = 0; slot < kUsedButtons; ++slot) {
        ConsoleButton& button = m_buttons[std::size_t(slot)];
        button.Init();
        // Only the slots in use become shown and enabled, with or without an atlas. The spare
        // slots stay not shown, so the loop over every slot in MouseInput can't hit them.
        button.shown = button.enabled = true;
        button.cellWidth = button.cellHeight = kDefaultButtonSize;
        if (m_atlas) {
            button.normalCell = m_atlas->FindCell(kButtons[slot].cell);
            button.highlightedCell = m_atlas->FindCell(kButtons[slot].litCell);
            int x = 0, y = 0, dx = 0, dy = 0;
            m_atlas->GetCellRect(button.normalCell, x, y, dx, dy);
            // A missing cell keeps the default size of 32, so the button still has an area to
            // click.
            if (button.normalCell >= 0) {
                button.cellWidth = float(dx);
                button.cellHeight = float(dy);
            }
        }
    }
}

void CViewConsole::Frame(int width, double now, const std::u16string& caption, const double eye[3], bool autoHide)
{
    // The eye coordinates are padded with zeros to seven characters with one decimal, so 12.5
    // reads 00012.5 and the text keeps its width while the eye moves.
    m_status = Limited(FormatW(u"%s %s %s [%07.1lf, %07.1lf, %07.1lf]", m_layoutName.c_str(), caption.c_str(),
                               m_message.c_str(), eye[0], eye[1], eye[2]),
                       kTextCapacity);
    if (now > m_messageStart + m_messageTime)
        m_message.clear();
    for (int slot = 0; slot < kUsedButtons; ++slot) {
        ConsoleButton& button = m_buttons[std::size_t(slot)];
        // Placed again each frame, so the buttons follow a resized window. MouseInput tests
        // against the places of the last Frame call.
        button.x = float(width) - kButtons[slot].fromRight;
        button.y = 0.0f;
        button.scale = 1.0f;
    }
    // With auto-hide on, the state is left alone here, since MouseInput then decides it from the
    // pointer's height.
    if (!autoHide)
        m_shown = kShown;
}

bool CViewConsole::MouseInput(int x, int y, bool query, bool click, bool autoHide)
{
    // With auto-hide, a pointer at y 128 or above shows the bar and one at 129 hides it. A hidden
    // bar returns false before the buttons are tested, so it takes no clicks.
    if (autoHide) {
        if (m_shown == kHidden) {
            if (y > kAutoHideY)
                return false;
            m_shown = kShown;
        } else if (y > kAutoHideY) {
            m_shown = kHidden;
            return false;
        }
    } else {
        m_shown = kShown;
    }
    int first = -1;
    // Visits every slot even after a hit, so that old highlights are cleared. On a shared border
    // the lowest slot wins: with cells 32 wide in an 800 wide window, x 768 touches slots 0 and 1
    // and slot 0 is clicked.
    for (int slot = 0; slot < kButtonSlots; ++slot) {
        ConsoleButton& button = m_buttons[std::size_t(slot)];
        button.highlighted = button.shown && button.Contains(float(x), float(y));
        if (button.highlighted && first < 0)
            first = slot;
    }
    // A query only updates the highlights and reports a hit; it returns before the click test, so
    // a call with both flags set triggers nothing.
    if (query)
        return first >= 0;
    if (click) {
        if (first < 0)
            return false;
        Click(first);
        return true;
    }
    return false;
}

// Runs the action of a slot in kButtons order. Each callback is tested first because calling an
// empty std::function throws.
void CViewConsole::Click(int slot)
{
    switch (slot) {
    case 0:
        if (m_actions.postCommand)
            m_actions.postCommand(kExitCommand);
        break;
    case 1:
        if (m_actions.showMainWindow) {
            // Without a callback to ask, the window counts as not maximised, so the button
            // maximises it.
            const bool maximised = m_actions.mainWindowMaximised && m_actions.mainWindowMaximised();
            m_actions.showMainWindow(maximised ? kShowRestore : kShowMaximise);
        }
        break;
    case 2:
        if (m_actions.showMainWindow)
            m_actions.showMainWindow(kShowMinimise);
        break;
    case 3:
        if (m_actions.toggleSidePanel)
            m_actions.toggleSidePanel();
        break;
    case 4:
        if (m_actions.toggleObjectLabels)
            m_actions.toggleObjectLabels();
        break;
    case 5:
        if (m_actions.toggleMiniMap)
            m_actions.toggleMiniMap();
        break;
    default:
        break;
    }
}

// Stretches the bar cell over the given width at a quarter opacity. It sets no depth or blend
// state of its own, unlike Draw, so the caller's state applies.
void CViewConsole::DrawBar(CXDevice* device, float width)
{
    if (m_shown == kHidden || !device || !m_barBatch || !m_atlas || !m_atlas->GetTexture())
        return;
    if (m_barCell < 0)
        return;
    m_barBatch->Clear();
    AddCellQuad(*m_barBatch, *m_atlas, m_barCell, 0.0f, 0.0f, width, float(kBarHeight), kBarColour);
    m_atlas->GetTexture()->Set(0);
    m_barBatch->Commit();
    m_barBatch->Draw();
}

void CViewConsole::Draw(CXDevice* device)
{
    if (m_shown == kHidden || !device)
        return;
    device->SetDepthState(1);
    device->SetBlendState(1);
    if (m_logoBatch && m_atlas && m_atlas->GetTexture()) {
        m_logoBatch->Clear();
        if (m_logoCell >= 0) {
            int x = 0, y = 0, dx = 0, dy = 0;
            m_atlas->GetCellRect(m_logoCell, x, y, dx, dy);
            AddCellQuad(*m_logoBatch, *m_atlas, m_logoCell, 2.0f, 1.0f, float(dx), float(dy), kWhite);
        }
        for (int slot = 0; slot < kUsedButtons; ++slot) {
            const ConsoleButton& button = m_buttons[std::size_t(slot)];
            // The highlight comes from the last MouseInput that reached the button loop. A button
            // whose chosen cell is missing is not drawn but still takes clicks.
            const int cell = button.highlighted ? button.highlightedCell : button.normalCell;
            if (button.shown && button.enabled && cell >= 0)
                AddCellQuad(*m_logoBatch, *m_atlas, cell, button.x, button.y, button.cellWidth * button.scale,
                            button.cellHeight * button.scale, kWhite);
        }
        m_atlas->GetTexture()->Set(0);
        m_logoBatch->Commit();
        m_logoBatch->Draw();
    }
    // The status text goes with the frame's other overlay texts.
    if (ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope) {
        // ImGui takes UTF-8, while the status is kept as UTF-16.
        const std::string text = platform::Utf16ToUtf8(m_status);
        ImGui::GetForegroundDrawList()->AddText(ImGui::GetFont(), 12.0f, ImVec2(144.0f, 2.0f), IM_COL32_WHITE,
                                                text.c_str(), text.c_str() + text.size());
    }
}

// The callbacks in m_actions stay, so SetActions may come before Init, which calls this.
void CViewConsole::Release()
{
    if (m_atlas)
        m_atlas->Clear();
    m_atlas.reset();
    ReleaseBatch(m_logoBatch);
    ReleaseBatch(m_barBatch);
    for (ConsoleButton& button : m_buttons)
        button.Init();
    m_document = nullptr;
    m_shown = kHidden;
}

// [SECTION] Mini-map

CViewMiniMap::CViewMiniMap() = default;

CViewMiniMap::~CViewMiniMap()
{
    Release();
}

// Zero without a document, which makes MouseInput treat every position as outside the map.
float CViewMiniMap::MapWidth() const
{
    return m_document ? float(double(m_document->GetWidth()) * m_scale) : 0.0f;
}

float CViewMiniMap::MapDepth() const
{
    return m_document ? float(double(m_document->GetDepth()) * m_scale) : 0.0f;
}

void CViewMiniMap::Init(CKZRDocument& document, CXDevice* device, const CAResource* resources)
{
    Release();
    m_document = &document;
    m_shown = false;
    m_captured = false;
    CMiniMapPicture picture(document);
    // The scale comes from the picture and is set without a device too, so the map can take clicks
    // when it can't be drawn.
    if (picture.CreateMiniMapPicture(kPictureSize)) {
        picture.DrawMiniMapPicture();
        m_scale = picture.GetScale();
        if (device && picture.GetPicture()) {
            CGPicture pixels;
            auto texture = std::make_unique<CXTexture>();
            if (pixels.FromBitmap(*picture.GetPicture()) == S_OK && texture->Create(device, 100, pixels) == S_OK)
                m_planTexture = std::move(texture);
            else
                BootLog().PrintW(u"viewer mini-map: plan texture not made");
        }
    }
    picture.FreeMiniMapPicture();
    if (device) {
        m_mapBatch = MakeBatch(device, 100);
        if (m_mapBatch && m_planTexture)
            m_mapBatch->SetTextureSize(float(m_planTexture->GetWidth()), float(m_planTexture->GetHeight()));
    }
    m_atlas = LoadOverlayAtlas(u"VIEWMM_JSON", resources, device, u"viewer mini-map");
    if (m_atlas && device) {
        // The extra room beyond the icon limit holds the eye cursor, which goes into the same
        // batch.
        m_iconBatch = MakeBatch(device, kIconCapacity + 16);
        if (m_iconBatch)
            m_iconBatch->SetAtlas(m_atlas.get());
    }
    // -1 marks a cell that is missing; Draw skips such icons.
    m_iconCells.fill(-1);
    m_iconWidth = m_iconHeight = kDefaultIconSize;
    if (m_atlas) {
        for (std::size_t i = 0; i < kIconCellNames.size(); ++i)
            m_iconCells[i] = m_atlas->FindCell(kIconCellNames[i]);
        int x = 0, y = 0, dx = 0, dy = 0;
        // The camera cell's size serves as the click area for icons of every kind, so cells of
        // another size would be hit over a different area than they cover.
        if (m_iconCells[kCellCamera] >= 0) {
            m_atlas->GetCellRect(m_iconCells[kCellCamera], x, y, dx, dy);
            m_iconWidth = float(dx);
            m_iconHeight = float(dy);
        }
    }
    // The position goes back to the corner, so SetPosition has to follow Init.
    m_x = m_y = 0.0f;
    m_icons.clear();
    m_icons.reserve(kIconCapacity);
}

// Rebuilds the list from the world. The icons keep plain object pointers that MouseInput later
// uses, so the list must be refilled or cleared before those objects go away.
void CViewMiniMap::CollectIcons(CViewerWorld& world)
{
    m_icons.clear();
    // Nothing draws or clicks the icons while the map is hidden.
    if (!m_shown)
        return;
    // Drops an object without a position and whatever comes after the list is full; points are
    // added first, so trains and cameras are the ones to lose out. The layout's x and z become the
    // map's x and y: at scale 0.1, x 1000 lands at 100.
    const auto add = [this](CKZRData* object, std::int32_t kind, std::int32_t cell, const Vec3d* p) {
        if (m_icons.size() >= std::size_t(kIconCapacity) || !p)
            return;
        m_icons.push_back({object, kind, float(p->x * m_scale), float(p->z * m_scale), cell});
    };
    for (CKZRRailPoint* point : world.Points())
        if (IsViewerVisible(*point))
            add(point, kKindPoint, kCellPoint0 + std::clamp(point->routeSetting, 0, 5), point->GetPosition());
    const CKZRData* active = world.CameraControl().GetActiveObject();
    for (CKZRSYSTrain* train : world.Trains())
        if (IsViewerVisible(*train) && !train->dummy) {
            // A train is where its head is on the track.
            const Vec3d head = train->GetHeadPoint();
            // The active object is compared by id and may be null, in which case no train gets the
            // active cell. The add call reads the local head point at once, so passing its address
            // is fine.
            add(train, kKindTrain, active && active->id == train->id ? kCellActiveTrain : kCellTrain, &head);
        }
    for (CKZRSYSCamera* camera : world.Cameras())
        if (IsViewerVisible(*camera))
            add(camera, kKindCamera, kCellCamera, camera->GetPosition());
}

void CViewMiniMap::Draw(CXDevice* device, const double eye[3])
{
    if (!m_shown || !device)
        return;
    const float width = MapWidth(), depth = MapDepth();
    if (m_mapBatch && m_planTexture) {
        m_mapBatch->Clear();
        const Sprite2DPoint corners[4] = {
            {m_x, m_y}, {m_x + width, m_y}, {m_x, m_y + depth}, {m_x + width, m_y + depth}};
        // The texture corners use the same width and depth as the screen rectangle, so the plan is
        // drawn at one picture pixel to one screen pixel.
        m_mapBatch->AddQuad(corners, {0.0f, 0.0f}, {width, depth}, kWhite);
        m_planTexture->Set(0);
        m_mapBatch->Commit();
        m_mapBatch->Draw();
    }
    if (!m_iconBatch || !m_atlas || !m_atlas->GetTexture())
        return;
    m_iconBatch->Clear();
    for (const MiniMapIcon& icon : m_icons) {
        // The clamp guards the array index only; whether the atlas has the cell is tested next.
        const int cell = m_iconCells[std::size_t(std::clamp(icon.cell, 0, int(m_iconCells.size()) - 1))];
        if (cell < 0)
            continue;
        int x = 0, y = 0, dx = 0, dy = 0;
        m_atlas->GetCellRect(cell, x, y, dx, dy);
        AddCellQuad(*m_iconBatch, *m_atlas, cell, m_x + icon.x, m_y + icon.y, float(dx), float(dy), kWhite);
    }
    if (const int cursor = m_iconCells[kCellCursor]; cursor >= 0) {
        int x = 0, y = 0, dx = 0, dy = 0;
        m_atlas->GetCellRect(cursor, x, y, dx, dy);
        // Uses the eye's x and z and ignores its height. At scale 0.1 an eye at x 1000 puts the
        // cursor's left edge at 90 from the map's left side.
        AddCellQuad(*m_iconBatch, *m_atlas, cursor, m_x + float(eye[0] * m_scale) - 10.0f,
                    m_y + float(eye[2] * m_scale) - 10.0f, float(dx), float(dy), kWhite);
    }
    m_atlas->GetTexture()->Set(0);
    m_iconBatch->Commit();
    m_iconBatch->Draw();
}

bool CViewMiniMap::MouseInput(CViewerWorld& world, int x, int y, int phase)
{
    const float lx = float(x) - m_x, ly = float(y) - m_y;
    // The far edges are outside. Leaving the map ends the capture even with the button held, so
    // coming back needs a new press.
    if (!m_shown || lx < 0.0f || ly < 0.0f || lx >= MapWidth() || ly >= MapDepth()) {
        m_captured = false;
        return false;
    }
    CViewCameraControl& control = world.CameraControl();
    if (phase == 0) {
        // The first match wins, so where icons overlap a point is chosen before a train and a
        // train before a camera.
        for (const MiniMapIcon& icon : m_icons) {
            if (lx < icon.x || lx >= icon.x + m_iconWidth || ly < icon.y || ly >= icon.y + m_iconHeight)
                continue;
            // A train is both viewed and made the active object, while a camera is only viewed.
            // The cast in the last case relies on CollectIcons giving the remaining kind to rail
            // points alone.
            switch (icon.kind) {
            case kKindTrain:
                control.SetView(icon.object, true);
                control.SetActive(icon.object);
                break;
            case kKindCamera:
                control.SetView(icon.object, true);
                break;
            default:
                GetViewRuntime().SwitchPointToNext(*static_cast<CKZRRailPoint*>(icon.object));
                break;
            }
            m_captured = true;
            return true;
        }
        // The scale is a divisor below, so zero must not get through.
        if (m_scale > 0.0) {
            control.SetView(nullptr, true);
            const Vec3d eye = control.GetGlobalEye();
            // Reverses the icon scaling: a click at 100 with scale 0.1 moves the eye to 1000. The
            // height is kept, as the map can't supply one.
            control.MoveGlobalCameraTo({double(lx) / m_scale, eye.y, double(ly) / m_scale});
            m_captured = true;
            return true;
        }
    }
    // While held, the map keeps the mouse from a press it took, but dragging doesn't move the
    // camera again.
    if (phase == 1 && m_captured)
        return true;
    m_captured = false;
    return false;
}

void CViewMiniMap::Release()
{
    m_icons.clear();
    if (m_planTexture)
        m_planTexture->ReleaseResource();
    m_planTexture.reset();
    if (m_atlas)
        m_atlas->Clear();
    m_atlas.reset();
    ReleaseBatch(m_iconBatch);
    ReleaseBatch(m_mapBatch);
    m_document = nullptr;
    m_shown = false;
    m_captured = false;
}

// [SECTION] Label sprites

CViewLabelSprites::CViewLabelSprites() = default;

CViewLabelSprites::~CViewLabelSprites() = default;

// True means that the atlas was made. The batch may still be null, without a device for instance,
// and Batch then returns null.
bool CViewLabelSprites::Init(CXDevice* device, const CAResource* resources)
{
    Release();
    m_atlas = LoadOverlayAtlas(u"VIEWLABEL_JSON", resources, device, u"viewer labels");
    if (!m_atlas)
        return false;
    m_batch = MakeBatch(device, kCapacity);
    if (m_batch)
        m_batch->SetAtlas(m_atlas.get());
    BootLog().PrintW(u"init png sprite2D");
    return true;
}

void CViewLabelSprites::Release()
{
    // The batch goes first because it was given a plain pointer to the atlas.
    ReleaseBatch(m_batch);
    if (m_atlas)
        m_atlas->Clear();
    m_atlas.reset();
}

// Clearing happens here and not in Draw, because the cells are added from outside through Batch
// between the two calls.
void CViewLabelSprites::BeginFrame()
{
    if (m_batch)
        m_batch->Clear();
}

// Also null while the atlas has no texture, as without a device. The batch stays owned by this
// object, so the pointer must not be kept past Release or a new Init.
CXSprite2D* CViewLabelSprites::Batch() const
{
    return m_batch && m_atlas && m_atlas->GetTexture() ? m_batch.get() : nullptr;
}

void CViewLabelSprites::Draw(CXDevice* device)
{
    // A batch returned here implies an atlas with a texture, so neither is tested again below.
    CXSprite2D* batch = Batch();
    if (!device || !batch)
        return;
    device->SetDepthState(1);
    device->SetBlendState(1);
    m_atlas->GetTexture()->Set(0);
    batch->Commit();
    batch->Draw();
}
