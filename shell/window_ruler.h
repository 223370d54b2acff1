#pragma once
// The ruler bars along the top (layout x) and the left side (layout z) of
// the document window: labelled major ticks and shorter medium and minor
// ticks whose spacing follows the view's zoom. Drawn in 96-dpi units.
#include <vector>

#include "core/base/result.h"
#include "shell/gdiplus_offscreen.h"
#include "shell/window.h"

// One tick as the ruler draws it: kind 0 major (labelled), 1 medium,
// 2 minor; `pos` the line's coordinate along the ruler in 96-dpi units;
// `value` the layout coordinate it stands for.
struct RulerTick {
    int kind = 0;
    int pos = 0;
    int value = 0;
    float exact = 0.0f; // the position before rounding, where labels start
};

class CWindowRuler : public CWindow {
public:
    explicit CWindowRuler(platform::HINSTANCE instance);
    ~CWindowRuler() override;

    platform::LRESULT OnDestroy(platform::HWND hwnd) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;
    platform::LRESULT OnSize(platform::HWND hwnd, platform::WPARAM sizeType, int width, int height) override;

    // E_FAIL without owner or class name.
    HRESULT Create(CWindow* owner, const char16_t* className, bool vertical);
    // A rectangle of the owner's client area; the bar is 18 units thick.
    void Place(const platform::RECT& rect);
    void SetOrigin(double origin);
    void SetScale(double scale);
    void Reset();
    void UpdateSteps();
    void Draw(platform::Graphics& g);
    // The ticks Draw draws, majors first, then mediums, then minors.
    std::vector<RulerTick> CollectTicks() const;

    bool IsVertical() const { return m_vertical; }
    double GetOrigin() const { return m_origin; }
    double GetScale() const { return m_scale; }
    int GetMajorStep() const { return m_majorStep; }
    int GetMediumStep() const { return m_mediumStep; }
    int GetMinorStep() const { return m_minorStep; }

    // The bar's thickness in 96-dpi units, where the horizontal scale
    // starts, and the tick lengths.
    static constexpr int kThickness = 18;

private:
    bool m_vertical = false;
    CWindow* m_owner = nullptr;
    int m_width = 0, m_height = 0;
    int m_x = 0, m_y = 0;
    double m_origin = 0.0;
    double m_scale = 1.0;
    int m_majorStep = 100;
    int m_mediumStep = 50;
    int m_minorStep = 0;
    float m_background[3] = {0.7f, 0.7f, 0.7f};
    float m_line[3] = {1.0f, 1.0f, 1.0f};
    CGDIPlusOffScreen m_offscreen;
};
