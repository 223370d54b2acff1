// The document's own undo records and the routing of every record to the
// component that applies it.
#include <algorithm>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_services.h"

namespace {
// Copies at most capacity - 1 units, never ending on the first half of a
// surrogate pair, and terminates.
template <std::size_t N>
void CopyCut(char16_t (&out)[N], const std::u16string& text)
{
    const std::size_t n = Utf16CutLength(text, N - 1);
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + N, u'\0');
}

// The same for UTF-8: never ends inside a character's byte sequence.
template <std::size_t N>
void CopyCut(char (&out)[N], const std::string& text)
{
    const std::size_t n = Utf8CutLength(text, N - 1);
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + N, '\0');
}

template <std::size_t N, typename Char>
std::basic_string<Char> FromField(const Char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != 0)
        ++n;
    return std::basic_string<Char>(field, n);
}
} // namespace

// [SECTION] Push

void CKZRDocument::PushUndoTitle()
{
    KZRDocUndoInfo_NAME record{};
    CopyCut(record.title, m_title);
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoAuthor()
{
    KZRDocUndoInfo_COPYRIGHT record{};
    CopyCut(record.author, m_author);
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoDescription()
{
    KZRDocUndoInfo_GUIDE record{};
    CopyCut(record.description, m_description);
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoFocus()
{
    KZRDocUndoInfo_Focus record{};
    std::copy_n(m_focus, 5, record.focus);
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoSsao()
{
    KZRDocUndoInfo_SSAO record{};
    record.ssao = m_ssao;
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoGamma()
{
    KZRDocUndoInfo_GUMMA record{};
    record.gamma = m_gamma;
    record.exposure = m_exposure;
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoPlanColours()
{
    KZRDocUndoInfo_D2DCOLOR record{};
    record.colours = m_planColours;
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoStartSettings()
{
    KZRDocUndoInfo_VIEWINIT record{};
    record.settings = m_start;
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoResumeLink()
{
    KZRDocUndoInfo_OBJRESUMELINK record{};
    record.documentId = m_documentId;
    m_undo.Push(kUndoKindDocument, m_documentId, record);
}

void CKZRDocument::PushUndoObjectCreated(std::int32_t objectId)
{
    KZRDataUndoInfo_OBJCREATE record{};
    record.objectId = objectId;
    m_undo.Push(kUndoKindDocument, 0, record);
}

void CKZRDocument::PushUndoObjectDeleted(CKZRData& object)
{
    if (!m_undo.IsRecording())
        return;
    // The state first: undo applies newest first, so the object is made
    // again before its state records look for it.
    object.PushUndo();
    KZRDataUndoInfo_OBJDelete record{};
    record.objectId = object.GetObjectId();
    record.partId = object.HasPart() ? object.GetPartId() : 0;
    m_undo.Push(kUndoKindDocument, 0, record);
}

void CKZRDocument::PushUndoLabelCreated(std::int32_t labelId)
{
    KZRDataUndoInfo_LABELCREATE record{};
    record.labelId = labelId;
    m_undo.Push(kUndoKindDocument, 0, record);
}

void CKZRDocument::PushUndoLabelDeleted(CLabel& label)
{
    if (!m_undo.IsRecording())
        return;
    // The label's state first: undo makes the label again before its
    // records look for it.
    label.PushUndo();
    KZRDataUndoInfo_LabelDelete record{};
    record.labelId = label.GetId();
    m_undo.Push(kUndoKindDocument, 0, record);
}

void CKZRDocument::PushUndoWireCreated(std::int32_t wireId)
{
    KZRDataUndoInfo_KASENCREATE record{};
    record.wireId = wireId;
    m_undo.Push(kUndoKindDocument, 0, record);
}

void CKZRDocument::PushUndoWireDeleted(CKasen& wire)
{
    if (!m_undo.IsRecording())
        return;
    wire.PushUndo();
    KZRDataUndoInfo_KasenDelete record{};
    record.wireId = wire.GetId();
    m_undo.Push(kUndoKindDocument, 0, record);
}

bool CKZRDocument::AcceptsUndoRecord(std::int32_t kind, UndoTypeKey typeKey) const
{
    bool accepted = false;
    switch (kind) {
    case kUndoKindObject:
    case kUndoKindTreeNode:
    case kUndoKindTree:
    case kUndoKindSky:
    case kUndoKindCar:
    case kUndoKindLand:
    case kUndoKindWire:
    case kUndoKindLabel:
        accepted = true;
        break;
    case kUndoKindDocument:
        accepted = typeKey >= KZRDocUndoInfo_NAME::kUndoType && typeKey <= KZRDataUndoInfo_KasenDelete::kUndoType;
        break;
    case kUndoKindObjectScript:
    case kUndoKindCarScript:
        accepted = typeKey == kScriptUndoType;
        break;
    case kUndoKindLayoutScript:
        accepted = typeKey == kScriptUndoType && m_layoutScript;
        break;
    default:
        break;
    }
    if (!accepted)
        BootLog().Print("undo: record kind %d type %08x has no owner in the document; not recorded", kind,
                        static_cast<unsigned>(typeKey));
    return accepted;
}

bool CKZRDocument::IsViewStateRecord(std::int32_t kind, UndoTypeKey typeKey) const
{
    switch (kind) {
    case kUndoKindTreeNode:
        return typeKey == TREEUndoInfo_SELECT::kUndoType;
    case kUndoKindTree:
        return typeKey == TREECTRLUndoInfo_ACTLAYER::kUndoType;
    case kUndoKindWire:
        return typeKey == KasenUndoInfo_SELECT::kUndoType;
    case kUndoKindLabel:
        return typeKey == LabelUndoInfo_Select::kUndoType;
    default:
        return false;
    }
}

// [SECTION] Apply

// Undoing a paste deletes its objects one record at a time: within one
// group the objects left hear of all of them once, at the end.
void CKZRDocument::OnUndoGroupBegin()
{
    m_objects.BeginDeleteBatch();
}

void CKZRDocument::OnUndoGroupEnd()
{
    m_objects.EndDeleteBatch();
}

bool CKZRDocument::ApplyUndo(const UndoRecord& record)
{
    switch (record.kind) {
    case kUndoKindDocument:
        return ApplyDocumentRecord(record);
    case kUndoKindTreeNode:
        if (CTreeContent* node = m_tree.FindNode(static_cast<std::uint32_t>(record.objectId)))
            return node->ApplyUndo(record);
        return false;
    case kUndoKindTree:
        return m_tree.ApplyUndo(record);
    case kUndoKindObject:
    case kUndoKindCar:
    case kUndoKindCarScript:
    case kUndoKindObjectScript:
        // A target deleted meanwhile (or a car or object without a script)
        // skips the record.
        if (CUndoTarget* target = m_objects.FindUndoTarget(record.kind, record.objectId))
            return target->ApplyUndo(record);
        return false;
    case kUndoKindSky:
        return m_sky.ApplyUndo(record);
    case kUndoKindLand:
        return m_land.ApplyUndo(record);
    case kUndoKindWire:
        if (CKasen* wire = FindKasenById(record.objectId))
            return wire->ApplyUndo(record);
        return false;
    case kUndoKindLabel:
        if (CLabel* label = FindLabelById(record.objectId))
            return label->ApplyUndo(record);
        return false;
    case kUndoKindLayoutScript:
        if (m_layoutScript)
            if (CUndoTarget* target = ObjectScriptServices().GetUndoTarget(*m_layoutScript))
                return target->ApplyUndo(record);
        return false;
    default:
        // Kinds 6, 9 and others have no applier.
        return false;
    }
}

bool CKZRDocument::ApplyDocumentRecord(const UndoRecord& record)
{
    // Get() checks both the type key and the size, so a record of another
    // type or length falls through every branch and is ignored.
    if (KZRDocUndoInfo_NAME info; record.Get(info)) {
        m_title = FromField(info.title);
        DocumentShell().UpdateTabTitle(*this);
        return true;
    }
    if (KZRDocUndoInfo_COPYRIGHT info; record.Get(info)) {
        m_author = FromField(info.author);
        return true;
    }
    if (KZRDocUndoInfo_GUIDE info; record.Get(info)) {
        m_description = FromField(info.description);
        return true;
    }
    if (KZRDocUndoInfo_Focus info; record.Get(info)) {
        std::copy_n(info.focus, 5, m_focus);
        return true;
    }
    if (KZRDocUndoInfo_SSAO info; record.Get(info)) {
        m_ssao = info.ssao;
        return true;
    }
    if (KZRDocUndoInfo_GUMMA info; record.Get(info)) {
        m_gamma = info.gamma;
        m_exposure = info.exposure;
        return true;
    }
    if (KZRDocUndoInfo_D2DCOLOR info; record.Get(info)) {
        m_planColours = info.colours;
        return true;
    }
    if (KZRDocUndoInfo_VIEWINIT info; record.Get(info)) {
        m_start = info.settings;
        return true;
    }
    if (record.Holds<KZRDocUndoInfo_OBJRESUMELINK>()) {
        // Every deleted object is back by now (this record was pushed first):
        // the trains of the selection go back on the rails, unrecorded.
        const bool recording = m_undo.IsRecording();
        m_undo.SetRecording(false);
        ResnapTrainsOfSelection();
        m_undo.SetRecording(recording);
        m_tree.Refresh();
        return true;
    }
    if (KZRDataUndoInfo_OBJCREATE info; record.Get(info)) {
        if (CKZRData* object = m_objects.FindById(static_cast<std::uint32_t>(info.objectId)))
            m_objects.DeleteObject(object);
        return true;
    }
    if (KZRDataUndoInfo_OBJDelete info; record.Get(info)) {
        // An object whose part was uninstalled meanwhile is not brought back
        // as a group object: that would turn a track or structure into an
        // empty folder. Its state records then find nothing and are skipped.
        if (info.partId != 0 && !m_objects.IsPartInstalled(info.partId)) {
            BootLog().Print("undo: object %d not restored, its part %d is not installed", info.objectId, info.partId);
            return true;
        }
        m_objects.CreateObjectWithId(info.partId, info.objectId);
        return true;
    }
    if (KZRDataUndoInfo_LABELCREATE info; record.Get(info)) {
        if (CLabel* label = FindLabelById(info.labelId))
            delete label;
        return true;
    }
    if (KZRDataUndoInfo_LabelDelete info; record.Get(info)) {
        // The older records of the group bring back its selection, text and
        // place; the id counter stays where it is.
        const std::int32_t next = m_nextLabelId;
        CLabel* label = CreateLabelForLoad();
        m_nextLabelId = next;
        label->SetId(info.labelId);
        return true;
    }
    if (KZRDataUndoInfo_KASENCREATE info; record.Get(info)) {
        if (CKasen* wire = FindKasenById(info.wireId))
            delete wire;
        return true;
    }
    if (KZRDataUndoInfo_KasenDelete info; record.Get(info)) {
        const std::int32_t next = m_nextWireId;
        CKasen* wire = CreateKasenForLoad();
        m_nextWireId = next;
        wire->SetId(info.wireId);
        return true;
    }
    return false;
}
