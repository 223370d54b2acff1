// The layout's own settings with undo (texts, plan colours, focus, SSAO,
// gamma and exposure, the start camera), the colour list, the joint
// adjustment's settings and the SVG export of the plan.
//
// Index
//   [SECTION] Setters
//   [SECTION] Colour list
//   [SECTION] Joint adjustment
//   [SECTION] SVG
#include <algorithm>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/wformat.h"
#include "core/text/xml_writer.h"
#include "layout/document/document.h"
#include "layout/document/document_shell.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/plan_view.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "platform/windows/win_constants.h"
#include "platform/windows/window.h"

namespace {
// Kinds that tag the undo groups opened below. Two are shared: gamma and exposure both use 18, and
// the two plan colour setters both use 21, each pair also pushing the same undo record.
constexpr std::int32_t kGroupStartCamera = 11;
constexpr std::int32_t kGroupTitle = 8;
constexpr std::int32_t kGroupDescription = 12;
constexpr std::int32_t kGroupAuthor = 13;
constexpr std::int32_t kGroupFocus = 16;
constexpr std::int32_t kGroupSsao = 17;
constexpr std::int32_t kGroupGamma = 18;
constexpr std::int32_t kGroupPlanColours = 21;

const float kSelectionColour[4] = {1.0f, 1.0f, 0.7f, 1.0f};
const float kHeightColour[4] = {162.0f / 255.0f, 250.0f / 255.0f, 246.0f / 255.0f, 1.0f};
} // namespace

// [SECTION] Setters

void CKZRDocument::SetTitle(const std::u16string& title)
{
    if (title == m_title)
        return; // Enter on an unchanged name leaves no undo step
    {
        CUndoGroupScope group(&m_undo, kGroupTitle);
        // The push takes no argument, so it must run while m_title still holds the old text; after
        // the assignment it would record the new one. Every setter here with a push keeps this
        // order.
        PushUndoTitle();
        m_title = title;
    }
    DocumentShell().UpdateTabTitle(*this);
}

void CKZRDocument::SetDescription(const std::string& utf8Text)
{
    if (utf8Text == m_description)
        return;
    CUndoGroupScope group(&m_undo, kGroupDescription);
    PushUndoDescription();
    m_description = utf8Text;
}

void CKZRDocument::SetAuthor(const std::string& utf8Text)
{
    if (utf8Text == m_author)
        return;
    CUndoGroupScope group(&m_undo, kGroupAuthor);
    PushUndoAuthor();
    m_author = utf8Text;
}

// A call that changes nothing still opens a group. rgba must point at four readable floats, which
// are stored unclamped.
void CKZRDocument::SetSelectionColour(bool on, const float rgba[4])
{
    CUndoGroupScope group(&m_undo, kGroupPlanColours);
    PushUndoPlanColours();
    m_planColours.colourSelected = on;
    std::copy_n(rgba, 4, m_planColours.selectionColour);
}

void CKZRDocument::SetHeightColour(bool on, double minimum, double maximum, const float rgba[4])
{
    // The negated comparison turns away NaN as well as an empty or reversed range: 50 to 50 and
    // 120 to 0 both return before a group opens. It runs whatever on is, so switching the
    // colouring off needs a valid range too.
    if (!(minimum < maximum))
        return;
    CUndoGroupScope group(&m_undo, kGroupPlanColours);
    PushUndoPlanColours();
    m_planColours.colourByHeight = on;
    m_planColours.heightMin = minimum;
    m_planColours.heightMax = maximum;
    std::copy_n(rgba, 4, m_planColours.heightColour);
}

// Switches both colourings on with their default colours and a height range of 0 to 120. Nothing
// is pushed, so this reset is no undo step of its own and the former colours are not kept.
void CKZRDocument::ResetPlanColours()
{
    m_planColours.colourSelected = true;
    std::copy_n(kSelectionColour, 4, m_planColours.selectionColour);
    m_planColours.colourByHeight = true;
    m_planColours.heightMin = 0.0;
    m_planColours.heightMax = 120.0;
    std::copy_n(kHeightColour, 4, m_planColours.heightColour);
    // A change the history does not hold still makes the layout modified.
    m_undo.MarkModified();
    OnUndoStateChanged();
}

void CKZRDocument::SetFocus(const float values[5])
{
    // Each bound is applied on its own first; the comparisons below then put the four in order,
    // outFar <= far <= near <= outNear, so near is the larger number.
    float near = std::clamp(values[0], 0.0001f, 1.0f);
    float far = std::clamp(values[1], 0.0001f, 1.0f);
    float outNear = std::clamp(values[2], 0.0001f, 1.0f);
    float outFar = std::clamp(values[3], 0.0001f, 1.0f);
    const float blur = std::clamp(values[4], 0.0f, 2.0f);
    // For 0.3, 0.5, 0.2, 0.4: far drops from 0.5 to 0.3, outNear rises from 0.2 to 0.3, and outFar
    // drops from 0.4 to 0.3. far is settled first because outFar is compared with the corrected
    // far, not the given one.
    if (far > near)
        far = near;
    if (near > outNear)
        outNear = near;
    if (outFar > far)
        outFar = far;
    CUndoGroupScope group(&m_undo, kGroupFocus);
    PushUndoFocus();
    m_focus[0] = near;
    m_focus[1] = far;
    m_focus[2] = outNear;
    m_focus[3] = outFar;
    m_focus[4] = blur;
}

void CKZRDocument::SetSsao(float value)
{
    CUndoGroupScope group(&m_undo, kGroupSsao);
    PushUndoSsao();
    m_ssao = std::clamp(value, 0.0f, 1.0f);
}

void CKZRDocument::SetGamma(float value)
{
    CUndoGroupScope group(&m_undo, kGroupGamma);
    PushUndoGamma();
    m_gamma = std::clamp(value, 0.5f, 2.0f);
}

void CKZRDocument::SetExposure(float value)
{
    CUndoGroupScope group(&m_undo, kGroupGamma);
    PushUndoGamma();
    m_exposure = std::clamp(value, 0.5f, 2.0f);
}

void CKZRDocument::SetStartCamera(const DocumentStartSettings& settings)
{
    // The camera needs a direction: from and at apart. A record whose
    // points are the stored ones (an edit of another field) is still taken.
    const bool samePoints = std::equal(settings.cameraFrom, settings.cameraFrom + 3, m_start.cameraFrom) &&
                            std::equal(settings.cameraAt, settings.cameraAt + 3, m_start.cameraAt);
    // The compare is exact, so points a hair apart pass. If from and at are both (0, 0, 0) and the
    // stored points differ, the record is dropped with no undo step; if the stored points are that
    // same pair, the other fields still get through.
    if (!samePoints && std::equal(settings.cameraFrom, settings.cameraFrom + 3, settings.cameraAt))
        return;
    CUndoGroupScope group(&m_undo, kGroupStartCamera);
    PushUndoStartSettings();
    m_start = settings;
}

// [SECTION] Colour list

const CKZRDocument::ColourEntry* CKZRDocument::FindOrAddColour(const float rgba[4])
{
    // Exact float comparison: 0.5 and 0.5001 are two entries. The entry belongs to the m_colours
    // chain; callers get a plain pointer, which adding further colours does not move.
    for (ColourEntry* entry = m_colours.get(); entry; entry = entry->next.get())
        if (std::equal(rgba, rgba + 4, entry->rgba))
            return entry;
    auto entry = std::make_unique<ColourEntry>();
    std::copy_n(rgba, 4, entry->rgba);
    // The new entry must take over the old chain before it becomes the head; assigning m_colours
    // first would destroy the entries it owned.
    entry->next = std::move(m_colours);
    m_colours = std::move(entry);
    return m_colours.get();
}

// [SECTION] Joint adjustment

void CKZRDocument::SetFitCheckDistance(double mm)
{
    // Kept within 0 to 10, so -1 gives 0 and 25 gives 10. No undo group is opened for this value.
    m_autoFitDistance = std::clamp(mm, 0.0, 10.0);
}

// [SECTION] SVG

namespace {
// One level of the tree from its last node to its first; each node's
// children before its own object. Hidden nodes and everything under them
// stay out of the drawing; a locked folder's children are drawn.
void VisitPlanLevel(CTreeContent* first, const std::function<void(CKZRData&)>& visit)
{
    CTreeContent* node = first;
    while (node && node->Next())
        node = node->Next();
    for (; node; node = node->Prev()) {
        if (node->IsHidden())
            continue;
        // SVG paints later elements over earlier ones, so in WriteSvg this order puts a parent
        // above its children and the first sibling on top. A node without an object still has its
        // children visited.
        VisitPlanLevel(node->FirstChild(), visit);
        if (CKZRData* object = node->GetObject())
            visit(*object);
    }
}

// '/', '\', '#', '*' and ':' cannot stand in the proposed file name.
std::u16string SafeFileName(std::u16string name)
{
    for (char16_t& c : name)
        if (c == u'/' || c == u'\\' || c == u'#' || c == u'*' || c == u':')
            c = u'_';
    return name;
}
} // namespace

void CKZRDocument::VisitPlanObjects(const std::function<void(CKZRData&)>& visit)
{
    VisitPlanLevel(m_tree.GetFirstRoot(), visit);
}

bool CKZRDocument::WriteSvg(const std::u16string& path, const SvgExportOptions& options)
{
    CXmlWriter writer;
    SvgViewBox box;
    // Ten view box units to one plan unit: a width of 1200 gives 12000. The cast cuts off what is
    // left of a fraction, so 120.56 gives 1205.
    box.right = static_cast<std::int32_t>(m_width * 10);
    box.bottom = static_cast<std::int32_t>(m_depth * 10);
    if (!writer.OpenSvg(path, static_cast<float>(m_width), static_cast<float>(m_depth), box,
                        static_cast<float>(options.zoom)))
        return false;
    writer.fontSize = 70;
    writer.font = "Verdana";
    writer.colour = "red";
    writer.SvgRect(0.0, 0.0, m_width, m_depth, 2, "blue", "none");
    SvgOptions labels;
    labels.showRails = options.railNames;
    labels.showStructures = options.structureNames;
    labels.showIds = options.ids;
    labels.longNames = options.longNames;
    labels.showPositions = options.placement;
    VisitPlanObjects([&](CKZRData& object) {
        writer.BeginGroup();
        object.WriteSvgOutline(writer);
        object.WriteSvgLabel(writer, labels);
        writer.EndGroup();
    });
    if (options.labels) {
        for (CLabel* label = GetFirstLabel(); label; label = label->Next()) {
            writer.BeginGroup();
            label->WriteSvg(writer);
            writer.EndGroup();
        }
    }
    if (options.wires) {
        writer.BeginGroup();
        for (CKasen* wire = GetFirstKasen(); wire; wire = wire->Next())
            wire->WriteSvg(writer);
        writer.EndGroup();
    }
    // A failure at closing also counts as a failed export, and ExportSvg then shows its message.
    return writer.CloseSvg();
}

void CKZRDocument::ExportSvg()
{
    CAppBase* app = CAppBase::Get();
    auto* owner = static_cast<platform::HWND>(CAppBase::MainWindowHandle());
    platform::FileDialogRequest request;
    request.owner = owner;
    request.filterName = u"SVG(*.svg)";
    request.filterPattern = u"*.svg";
    request.title = u"Output SVG";
    request.defaultExtension = u"svg";
    request.save = true;
    request.confirmOverwrite = true;
    if (app)
        request.initialFolder = app->GetLastFolder();
    request.initialFileName = SafeFileName(m_baseName.empty() ? m_title : m_baseName);
    std::u16string path;
    if (!platform::ChooseFile(request, path))
        return;
    // The settings are read only after this call has returned true. Without an application object
    // there are no settings, so the export ends here.
    if (!DocumentShell().RunSvgOptions(static_cast<int>(m_width), static_cast<int>(m_depth)) || !app)
        return;
    const CAppSettings& s = app->Settings();
    SvgExportOptions options;
    // svgZoom is a percentage: 150 gives 1.5, and zero or less falls back to 1.
    options.zoom = s.svgZoom > 0 ? s.svgZoom / 100.0 : 1.0;
    options.railNames = s.svgDispRail;
    options.structureNames = s.svgDispStr;
    options.ids = s.svgDispId;
    options.longNames = s.svgLongName;
    options.placement = s.svgDispOs;
    options.labels = s.svgDispLabel;
    options.wires = s.svgDispLine;
    platform::HCURSOR previous = platform::SetCursor(platform::LoadCursorW(nullptr, platform::IDC_WAIT));
    const bool written = WriteSvg(path, options);
    platform::SetCursor(previous);
    if (!written) {
        BootLog().Print("svg: the plan could not be written");
        platform::MessageBoxW(owner, FormatW(u"SVGファイルを書き込めませんでした。\n%s", path.c_str()).c_str(),
                              u"Output SVG", platform::MB_OK);
    }
}
