/*
 * Sets up, fills and empties a layout document and keeps its number, texts, size, start camera and
 * selection extent. The constructor ties the undo history, layer tree, grid and object list to the
 * document; NewLayout, InitClipboard and ResetForLoad are the separate ways to prepare it for use.
 * Layers are created and objects deleted inside undo groups, so that what belongs to one step is
 * undone together. Changes of the history reach the document's tab through DocumentShell().
 */
#include "layout/document/document.h"

#include <algorithm>
#include <utility>

#include "core/app/app_base.h"
#include "core/app/script_trust.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/document/document_shell.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_services.h"
#include "layout/parts/parts_catalog.h"
#include "platform/windows/message_box.h"

namespace {
// Numbers documents for the whole run, the clipboard document included;
// a number is never reused once a document was shown (a failed open's
// document gives its number back).
std::int32_t g_nextDocumentId = 0;

constexpr std::int32_t kGroupSelection = 1;
constexpr double kEmptyBoundsMin = 99999999.0;
} // namespace

// [SECTION] Creation and life

CKZRDocument::CKZRDocument() : m_documentId(g_nextDocumentId++), m_fileState(std::make_unique<LayoutFileState>())
{
    m_colours = std::make_unique<ColourEntry>(ColourEntry{{1.0f, 1.0f, 1.0f, 1.0f}, 0, nullptr});
    // Only points at the entry that m_colours owns, so that entry must not be released while the
    // default is in use.
    m_defaultColour = m_colours.get();
    m_undo.SetOwner(this);
    m_tree.SetStyle(kLayerTreeStyle);
    m_tree.SetDocument(this);
    m_grid.SetDocument(this);
    m_objects.SetDocument(this);
    m_objects.SetPartResolver([](std::uint32_t partId) { return PartsCatalog().GetPartsLibrary().Find(partId); });
    InitCloneSettings();
}

void CKZRDocument::InitCloneSettings()
{
    m_cloneSettings = CloneSettings{};
    m_cloneSettings.count = 1;
    m_cloneSettings.relative = true;
    m_cloneSettings.turnObjects = true;
}

CKZRDocument::~CKZRDocument()
{
    // The window is detached and recording switched off before anything is deleted, so that the
    // teardown neither reaches the window nor fills the history.
    m_tree.AttachWindow(nullptr);
    m_undo.SetRecording(false);
    // Here the viewer's shared run-time objects, the catenary view and the
    // layout script are released.
    DeleteAllLabels();
    DeleteAllKasen();
    DeleteAllObjects();
    CLinkTree::DeleteChain(m_spriteHead);
    m_spriteHead = nullptr;
    // The script is deleted while the runtime still exists; the runtime goes last, after the plain
    // pointer to it has been cleared.
    SetLayoutScript(nullptr);
    m_scriptEvents = nullptr;
    m_scriptRuntime.reset();
}

void CKZRDocument::AdoptScriptRuntime(std::unique_ptr<CScriptEventSink> runtime)
{
    m_scriptRuntime = std::move(runtime);
    // m_scriptEvents borrows what m_scriptRuntime owns, so the two must change together. A null
    // runtime leaves both null.
    m_scriptEvents = m_scriptRuntime.get();
}

void CKZRDocument::SetLayoutScript(CObjectScript* script)
{
    // The document deletes the script it held before. The comparison keeps a script that is set a
    // second time from being deleted while still in use.
    if (m_layoutScript && m_layoutScript != script)
        ObjectScriptServices().DeleteScript(m_layoutScript);
    m_layoutScript = script;
}

void CKZRDocument::RegisterWithApp()
{
    CAppBase::Get()->SetDocumentFactory([] { return new CKZRDocument; });
}

void CKZRDocument::ReturnDocumentNumber(int documentId)
{
    // Only the number given out last can go back. With 8 as the next number, returning 7 makes 7
    // the next again, while returning 5 changes nothing, since 6 and 7 may be in use.
    if (documentId >= 0 && documentId == g_nextDocumentId - 1)
        --g_nextDocumentId;
}

void CKZRDocument::NewLayout()
{
    // m_width and m_depth are used as they stand, so a size other than the present one must be set
    // before this call.
    m_grid.Resize(static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_depth));
    m_title = FormatW(u"New_Layout_%d", m_documentId);
    m_baseName = m_title;
    CreateLayer(0, 0);
    // The first layer is part of the new layout, not an edit.
    m_undo.Clear();
    m_recordAtsLog = CAppBase::Get()->Settings().atsLog;
    m_sky.InitForDocument(this);
    m_land.Create(this, m_width, m_depth);
    // Here the catenary view is initialised.
    ResetStartCamera();
    // Here the layout's script wrapper is made.
}

void CKZRDocument::InitClipboard()
{
    m_width = kClipboardSize;
    m_depth = kClipboardSize;
    m_title = u"clip";
    m_grid.Resize(static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_depth));
    m_clipboardLayer = CreateLayer(0, 0);
}

void CKZRDocument::ResetForLoad()
{
    // Here the sky, land and catenary view are prepared, as for a new
    // layout; the file supplies layers and title.
    m_grid.Resize(static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_depth));
    // What an earlier file left behind is dropped here, but layers and objects are not:
    // DeleteAllObjects does that.
    m_layoutResources.Clear();
    m_systemResources.Clear();
    m_fileState->ClearKeptChunks();
    m_sky.ResetSettings();
    m_sky.InitForDocument(this);
    m_land.Create(this, m_width, m_depth);
    DeleteAllLabels();
    DeleteAllKasen();
    m_savedView[0] = 0.0;
    m_savedView[1] = 0.0;
    // The third value is the zoom, so its neutral setting is 1, not 0.
    m_savedView[2] = 1.0;
}

void CKZRDocument::DeleteAllObjects()
{
    // Tree nodes point at objects (see BindTreeNode), so the tree is emptied before the objects
    // are deleted.
    m_tree.DeleteAll();
    m_grid.Clear();
    m_objects.DeleteAll();
    // The clipboard layer was one of the objects just deleted.
    m_clipboardLayer = nullptr;
}

// [SECTION] Settings and texts

void CKZRDocument::StoreTitle(const char16_t* title)
{
    // Null means "no change" for the title, author and description alike; an empty text does
    // replace the old one.
    if (title)
        m_title = title;
}

void CKZRDocument::StoreAuthor(const char* author)
{
    if (author)
        m_author = author;
}

void CKZRDocument::StoreDescription(const char* description)
{
    if (description)
        m_description = description;
}

void CKZRDocument::StoreAuthorWide(const char16_t* author)
{
    if (author)
        WCharToUtf8(m_author, author);
}

void CKZRDocument::StoreDescriptionWide(const char16_t* description)
{
    if (description)
        WCharToUtf8(m_description, description);
}

const std::string& CKZRDocument::GetFileDigest() const
{
    // A pending digest is fetched on the first request, stored and then dropped, so later calls
    // return the stored text. This happens in a const method, so even a reader changes the
    // document's state.
    if (m_pendingDigest) {
        m_fileDigest = m_pendingDigest->Get();
        m_pendingDigest.reset();
    }
    return m_fileDigest;
}

void CKZRDocument::SetFileDigest(std::string digest)
{
    // A digest still pending would overwrite the new one at the next GetFileDigest, so it is
    // dropped first.
    m_pendingDigest.reset();
    m_fileDigest = std::move(digest);
}

void CKZRDocument::SetFileDigestPending(std::unique_ptr<CPendingFileDigest> digest)
{
    m_fileDigest.clear();
    m_pendingDigest = std::move(digest);
}

void CKZRDocument::SetLayoutSize(std::uint32_t width, std::uint32_t depth)
{
    m_width = width;
    m_depth = depth;
    m_land.Resize(width, depth);
    m_grid.Resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(depth));
    // The layout may already hold objects when its size changes, so the grid is rebuilt after
    // resizing. NewLayout and ResetForLoad only resize it.
    m_grid.Rebuild();
}

void CKZRDocument::ResetStartCamera()
{
    // Dividing by 2.0 keeps the half of an odd size. The camera stands over the middle and looks
    // towards smaller z, slightly downwards: a layout of 2400 by 1200 gives from (1200, 100, 600)
    // and at (1200, 80, 300).
    const double halfWidth = m_width / 2.0;
    const double halfDepth = m_depth / 2.0;
    m_start.cameraFrom[0] = halfWidth;
    m_start.cameraFrom[1] = 100.0;
    m_start.cameraFrom[2] = halfDepth;
    m_start.cameraAt[0] = halfWidth;
    m_start.cameraAt[1] = 80.0;
    m_start.cameraAt[2] = halfDepth - 300.0;
    m_start.fieldOfView = 45.0;
}

void CKZRDocument::SetSavedView(double originX, double originZ, double zoom)
{
    m_savedView[0] = originX;
    m_savedView[1] = originZ;
    m_savedView[2] = zoom;
}

void CKZRDocument::StoreSignature(const char16_t* signature)
{
    // Clearing first leaves zeros behind a shorter text. At most 63 characters are copied, so one
    // of 70 loses its last 7, and null, unlike in the other Store methods, empties the signature.
    std::fill(std::begin(m_signature), std::end(m_signature), u'\0');
    for (std::size_t i = 0; signature && i < 63 && signature[i]; ++i)
        m_signature[i] = signature[i];
}

void CKZRDocument::GetSavedView(double& originX, double& originZ, double& zoom) const
{
    originX = m_savedView[0];
    originZ = m_savedView[1];
    zoom = m_savedView[2];
}

// [SECTION] Queries

int CKZRDocument::ConfirmClose()
{
    if (!m_undo.IsModified())
        return platform::IDOK;
    const int answer = CAppBase::Get()->ConfirmBox(u"KZRQJ", u"編集中のレイアウトを閉じますか？");
    // Any answer but OK counts as cancel, so the document stays open unless the user clearly
    // agreed.
    return answer == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

void CKZRDocument::OnUndoStateChanged()
{
    DocumentShell().SetTabModified(m_documentId, m_undo.IsModified());
    // The icon depends on whether the history holds anything, the mark on whether the layout is
    // modified; the two can differ.
    DocumentShell().SetTabUndoIcon(m_documentId, !m_undo.IsEmpty());
}

// [SECTION] Layers

CKZRData* CKZRDocument::CreateLayer(std::uint32_t placement, std::uint32_t parentId)
{
    // The group stays open until the method returns, so the creation, the colour and the name
    // belong to one undo step.
    CUndoGroupScope group(&m_undo, kGroupSelection);
    CKZRData* object = m_objects.CreateObjectInTree(placement, parentId, nullptr, 0);
    if (!object)
        return nullptr;
    CTreeContent* node = AsTreeContent(object->GetTreeNode());
    // The parent is read from the tree, not taken from parentId, so the name below follows where
    // the node really ended up.
    CTreeContent* parent = node ? node->Parent() : nullptr;
    // A new group takes over the colour of its parent; a top layer keeps the colour it was created
    // with.
    if (parentId != 0 && parent && parent->GetObject()) {
        float rgb[3];
        parent->GetObject()->GetColor(rgb);
        object->SetColor(rgb);
    }
    // The number is the object's id, not a count of layers: object 12 becomes "Group-12" under a
    // parent and "Layer-12" at the top.
    object->SetName(FormatW(parent ? u"Group-%d" : u"Layer-%d", object->GetObjectId()));
    m_tree.Refresh();
    return object;
}

void CKZRDocument::DeleteObject(CKZRData* object)
{
    // Only an object of this document's list is deleted.
    if (!object || m_objects.FindById(object->id) != object)
        return;
    {
        // The inner block closes the undo group before the view edits are cleared and the tree is
        // refreshed.
        CUndoGroupScope group(&m_undo, 15);
        PushUndoResumeLink();
        m_objects.DeleteObject(object);
    }
    ClearViewEdits();
    m_tree.Refresh();
}

void CKZRDocument::ExtendSelectionBounds(CKZRData& object)
{
    // Objects without a part, such as layers and groups, do not count towards the extent.
    if (!object.HasPart())
        return;
    double x = 0.0, z = 0.0;
    object.GetPlanPosition(x, z);
    // The six values are smallest x and z, largest x and z, then width and depth. After a reset,
    // objects at (100, 50) and (300, 20) give 100, 20, 300, 50 and the size 200 by 30.
    double* b = m_selectionBounds;
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], z);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], z);
    b[4] = b[2] - b[0];
    b[5] = b[3] - b[1];
}

void CKZRDocument::ResetSelectionBounds()
{
    // The limits start the wrong way round, the smallest far up and the largest far down, so the
    // first object sets both. Until then they are no real extent; only the size of 0 is
    // meaningful.
    m_selectionBounds[0] = kEmptyBoundsMin;
    m_selectionBounds[1] = kEmptyBoundsMin;
    m_selectionBounds[2] = -kEmptyBoundsMin;
    m_selectionBounds[3] = -kEmptyBoundsMin;
    m_selectionBounds[4] = 0.0;
    m_selectionBounds[5] = 0.0;
}

// [SECTION] Members
