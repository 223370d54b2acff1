// The run's overlays over the scene: object labels and ticker.
#include "viewer/run_overlays.h"

#include <imgui.h>

#include "layout/document/core/document.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/view_ticker.h"
#include "viewer/overlay_canvas.h"

// Draws the object labels and the ticker line of a frame, and passes clicks and the shown switch
// to the labels. Labels are gathered afresh for the current camera and screen size before they are
// drawn, and only while both the switch and the camera control permit it. The ticker advances once
// per call, whether or not labels are shown.
void CViewRunOverlays::Draw(CRunWorld& world)
{
    const ImGuiIO& io = ImGui::GetIO();
    const float width = io.DisplaySize.x, height = io.DisplaySize.y;
    CImGuiOverlayCanvas canvas(m_labelSprites);
    m_labels.allowed = world.CameraControl().LabelsAllowed();
    // Labels that are not shown are not placed either.
    if (m_labels.shown && m_labels.allowed) {
        m_labels.BeginFrame(world.RenderCamera(), width, height);
        m_labels.AddRunningObjects(world);
        m_labels.Draw(canvas, world.CameraControl().GetActiveObject());
    }
    CSimRun* run = RunOf(&world.GetDocument());
    CViewTicker::Line line;
    if (run && run->Ticker().Step(world.GetDocument().GetRunTime(), width, line))
        canvas.DrawText(line.text, line.x, kTickerTop, CViewTicker::kTextSize, line.alpha);
}

bool CViewRunOverlays::Click(int x, int y)
{
    return m_labels.HitTest(float(x), float(y));
}

bool CViewRunOverlays::ToggleLabels()
{
    // Leaves the camera control's permission alone, so the result can be true while labels stay
    // hidden.
    m_labels.shown = !m_labels.shown;
    return m_labels.shown;
}
