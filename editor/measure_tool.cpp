// The measure tool of the plan view (edit mode 0x8000): the left button
// draws line 1, a press at line 1's start draws line 2 from there, and a
// press near an end or the common start moves it again; Ctrl keeps a dragged
// line's length, Shift snaps its direction. The lines belong to the
// document and stay drawn in every mode.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor/document_view.h"
#include "layout/document/checks/measure_state.h"
#include "layout/document/core/document.h"

namespace {

constexpr float kLine1Colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kLine2Colour[4] = {0.0f, 1.0f, 1.0f, 1.0f};
// Half the size of the cross at the common start, in view pixels.
constexpr float kCrossHalf = 5.0f;
// A press this many view pixels from a line's start or end grabs it: at
// small zooms the 5 units of the plan are less than a pixel, and the second
// line could never be started at the first one's start.
constexpr double kGrabPixels = 5.0;

MeasurePoint ToMeasurePoint(const Vec3d& p)
{
    return MeasurePoint{p.x, p.z};
}

void LineTexts(const char* title, const MeasureLine& line, bool fixed, double fixedLength)
{
    ImGui::TextUnformatted(title);
    ImGui::Text("%f %f", line.start.x, line.start.z);
    ImGui::Text("- %f %f", line.end.x, line.end.z);
    const double dx = line.end.x - line.start.x, dz = line.end.z - line.start.z;
    ImGui::Text("Delta = %f %f", dx, dz);
    ImGui::Text("Length = %f", std::hypot(dx, dz));
    if (fixed)
        ImGui::Text("FIX Length %f", fixedLength);
}

} // namespace

void CAPDocumentView::OnMeasureMouseDown()
{
    BeginMeasure();
}

void CAPDocumentView::BeginMeasure()
{
    if (!m_document || ImGui::GetIO().WantCaptureKeyboard)
        return;
    const double zoom = GetZoom();
    const double reach = zoom > 0.0 ? std::max(MeasureState::kNearReach, kGrabPixels / zoom) : MeasureState::kNearReach;
    m_document->GetMeasureState().Press(ToMeasurePoint(GetCursorLayoutPos()), reach);
}

void CAPDocumentView::OnMeasureMouseMove()
{
    AutoScrollAtEdge();
    if (!m_document)
        return;
    MeasureState& measure = m_document->GetMeasureState();
    if (measure.measuring)
        measure.Update(ToMeasurePoint(GetCursorLayoutPos()), ModifierCtrl(), ModifierShift());
}

void CAPDocumentView::OnMeasureMouseUp()
{
    if (m_document)
        m_document->GetMeasureState().Release(ToMeasurePoint(GetCursorLayoutPos()), ModifierCtrl(), ModifierShift());
}

void CAPDocumentView::OnMeasureRightUp()
{
    if (m_document)
        m_document->GetMeasureState().RightUp();
}

void CAPDocumentView::DrawMeasureLines()
{
    if (!m_document)
        return;
    const MeasureState& measure = m_document->GetMeasureState();
    if (measure.line1.present) {
        const MeasureLine& l = measure.line1;
        AddToolLine(l.start.x, l.start.z, l.end.x, l.end.z, kLine1Colour);
        // The cross is a fixed size on screen: its arms go in view pixels.
        const Line2DPoint c = LayoutToView(l.start.x, l.start.z);
        const Line2DPoint arms[2][2] = {{{c.x - kCrossHalf, c.y}, {c.x + kCrossHalf, c.y}},
                                        {{c.x, c.y - kCrossHalf}, {c.x, c.y + kCrossHalf}}};
        for (const auto& arm : arms) {
            if (m_toolLineCount >= kToolLineCapacity)
                break;
            ToolLine& line = m_toolLines[m_toolLineCount++];
            line.a = arm[0];
            line.b = arm[1];
            std::copy(kLine1Colour, kLine1Colour + 4, line.rgba);
        }
    }
    if (measure.line2.present) {
        const MeasureLine& l = measure.line2;
        AddToolLine(l.start.x, l.start.z, l.end.x, l.end.z, kLine2Colour);
    }
}

void CAPDocumentView::DrawMeasureSection()
{
    if (!m_document || !ImGui::CollapsingHeader("計測ツール"))
        return;
    MeasureState& measure = m_document->GetMeasureState();
    ImGui::Checkbox("制限角度22.5度単位(標準15度)", &measure.snap22_5);
    if (measure.line1.present)
        LineTexts("LINE 1", measure.line1, measure.line1Fixed, measure.line1Length);
    if (measure.line2.present) {
        ImGui::Separator();
        LineTexts("LINE 2", measure.line2, measure.line2Fixed, measure.line2Length);
        ImGui::Separator();
        ImGui::Text("Degree = %f", measure.ShownDegrees());
    }
}
