#pragma once
// The tool box: a column of picture buttons docked at the top-left of the
// frame's client area. A press selects a button, the release posts its
// command to the frame; mode buttons stay selected, command buttons hand
// the selection back, separators are never hit. Drawn in 96-dpi units with
// each picture at half its pixel size.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/window.h"

class CToolBoxItem {
public:
    static constexpr int kCommandButton = 0x1;
    static constexpr int kSeparator = 0x8;

    CToolBoxItem(int id, int flags) : m_id(id), m_flags(flags) {}

    int GetId() const { return m_id; }
    int GetFlags() const { return m_flags; }
    bool IsSeparator() const { return (m_flags & kSeparator) != 0; }
    bool IsCommandButton() const { return (m_flags & kCommandButton) != 0; }
    // The normal picture's size in pixels; 0 without one.
    int GetImageWidth() const;
    int GetImageHeight() const;
    void SetLabel(const std::u16string& label) { m_label = label; }
    const std::u16string& GetLabel() const { return m_label; }
    void SetImages(std::unique_ptr<platform::Bitmap> normal, std::unique_ptr<platform::Bitmap> selected);
    // Draws the button at (x, y) in 96-dpi units: the picture at half its
    // size and the label over it.
    void Draw(platform::Graphics& g, float x, float y, bool selected) const;
    // Where the label goes, relative to the button's top-left, in units:
    // from 10 units down, as wide as the button less a square of half its
    // height at the right, which the pictures keep for their symbol.
    struct LabelBox {
        float x, y, width, height;
    };
    LabelBox GetLabelBox() const;
    static constexpr const char16_t* kLabelFont = u"メイリオ";
    static constexpr float kLabelPixels = 12.0f;
    static constexpr float kSmallestLabelPixels = 7.0f;

private:
    int m_id = 0;
    int m_flags = 0;
    std::unique_ptr<platform::Bitmap> m_normal;
    std::unique_ptr<platform::Bitmap> m_selected;
    std::u16string m_label;
};

class CWindowToolBox : public CWindow {
public:
    explicit CWindowToolBox(platform::HINSTANCE instance);
    ~CWindowToolBox() override;

    platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    void OnLButtonDown(platform::HWND hwnd, bool doubleClick, int x, int y, platform::UINT keys) override;
    void OnLButtonUp(platform::HWND hwnd, int x, int y, platform::UINT keys) override;
    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;

    // E_FAIL without owner or class name. The box starts disabled, 48 units
    // high and `width` units wide; the first button sets its size.
    HRESULT Create(CWindow* owner, const char16_t* className, float width);
    // Appends a button; each picture given (non-null bytes) is decoded, a
    // picture that fails to decode leaves the button without it.
    CToolBoxItem* AddItem(int id, int flags, const void* normal, std::size_t normalCount, const void* selected,
                          std::size_t selectedCount);
    CToolBoxItem* FindItem(int id) const;
    void Select(int id);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void ClearItems();
    void Reposition();
    void Relayout();

    int GetSelectedId() const { return m_selectedId; }
    int GetPreviousId() const { return m_previousId; }
    bool IsPressed() const { return m_pressed; }
    std::size_t GetItemCount() const { return m_items.size(); }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    float Scale() const;

    std::vector<std::unique_ptr<CToolBoxItem>> m_items;
    CWindow* m_owner = nullptr;
    bool m_enabled = false;
    int m_x = 0, m_y = 0;
    int m_width = 0, m_height = 0;
    int m_selectedId = 0;
    int m_previousId = 0;
    bool m_pressed = false;
    CGDIPlusOffScreen m_offscreen;
};
