#pragma once
// CViewRunOverlays: the run's overlays over the scene, the object labels
// and the ticker, drawn from the run's state on ImGui's background draw list
// inside the frame's ImGui frame (the label cells into the label sprite
// batch while the viewer has one, plain boxes without). A left click in the
// scene goes to the labels. The host keeps it between runs, so the labels'
// shown switch outlasts a run.
#include "viewer/view_labels.h"

class CRunWorld;
class CXSprite2D;

class CViewRunOverlays {
public:
    static constexpr float kTickerTop = 32.0f;

    // The sprite batch (its label atlas set) the labels put their pictures
    // into; null: plain boxes. The caller keeps it.
    void SetLabelSprites(CXSprite2D* sprites) { m_labelSprites = sprites; }
    void Draw(CRunWorld& world);
    // True when a label took the click.
    bool Click(int x, int y);
    // The labels' shown switch, flipped; the new state.
    bool ToggleLabels();
    CViewObjectLabels& Labels() { return m_labels; }

private:
    CViewObjectLabels m_labels;
    CXSprite2D* m_labelSprites = nullptr;
};
