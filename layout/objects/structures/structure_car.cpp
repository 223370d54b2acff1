// The road vehicle: light settings, the link to another object by id,
// records, panel, viewer start and end, and undo.
#include "layout/objects/structures/structure_car.h"

#include "core/base/wformat.h"
#include "core/io/chunk_record.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/base/undo/undo_fields.h"
#include "layout/parts/parts.h"

CKZRStructureCar::CKZRStructureCar() = default;

CKZRStructureCar::~CKZRStructureCar() = default;

void CKZRStructureCar::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeStructureCar;
    className = "CKZRStructureCar";
    MakeDefaultName();
}

void CKZRStructureCar::MakeDefaultName()
{
    SetDefaultName(u"STRCAR_");
}

void CKZRStructureCar::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // A source of another class has no vehicle fields to offer, so only the base copy applies.
    const auto* other = dynamic_cast<const CKZRStructureCar*>(&source);
    if (!other || other == this)
        return;
    // A copy keeps the light settings of its source. It keeps the link only
    // within the same layout: an id means another object elsewhere.
    lightsOn = other->lightsOn;
    lightsOffByDay = other->lightsOffByDay;
    linkedObjectId = other->document == document ? other->linkedObjectId : 0;
}

// The undo snapshot reads linkedObjectId, so it has to be pushed before the id is cleared;
// afterwards it would record 0.
void CKZRStructureCar::OnObjectsRemoved(const RemovedObjects& removed)
{
    if (linkedObjectId == 0 || !removed.ContainsId(static_cast<std::int32_t>(linkedObjectId)))
        return;
    // Recorded in the removal's undo group, when there is one: undoing the
    // removal ties the vehicle to the object again.
    PushUndoCarLink();
    linkedObjectId = 0;
}

CKZRData* CKZRStructureCar::GetLinkedObject() const
{
    if (linkedObjectId == 0 || !document)
        return nullptr;
    CKZRDataList* list = document->GetObjectList();
    return list ? list->FindById(linkedObjectId) : nullptr;
}

void CKZRStructureCar::SetLinkedObject(const CKZRData* object)
{
    // A vehicle linked to itself counts as not linked.
    linkedObjectId = object && object != this ? object->id : 0;
}

// [SECTION] Viewer

void CKZRStructureCar::ViewerInit()
{
    CKZRData::ViewerInit();
    savedPosition = position;
    savedRotation[0] = rotation;
    savedRotation[1] = rotationZ;
    // RunLightsShown reads these copies, so a later edit of the settings has no effect on it until
    // the next ViewerInit.
    runLightsOn = lightsOn;
    runLightsOffByDay = lightsOffByDay;
    m_viewerStateSaved = true;
}

void CKZRStructureCar::ViewerRelease()
{
    CKZRData::ViewerRelease();
    // Without a matching ViewerInit, or on a second call, there is no saved place, and restoring
    // would move the vehicle to an outdated or default one.
    if (!m_viewerStateSaved)
        return;
    m_viewerStateSaved = false;
    // A drive along a motion path leaves the layout as it was.
    rotation = savedRotation[0];
    rotationZ = savedRotation[1];
    SetPositionRaw(savedPosition);
    // Comes last because it has to work from both the restored turn and the restored position.
    UpdateDerivedGeometry();
}

bool CKZRStructureCar::RunLightsShown(bool daytime) const
{
    if (!runLightsOn)
        return false;
    // Without a document or a run the vehicle counts as above ground.
    CObjectRun* run = document ? document->GetRun() : nullptr;
    const bool underground = run && run->RunUnderground(*this);
    // By day, above ground and with runLightsOffByDay set, all three terms are false and the
    // lights stay dark; any one true term lights them.
    return !daytime || underground || !runLightsOffByDay;
}

// [SECTION] Records

HRESULT CKZRStructureCar::SaveKZR(CDiskFile& file)
{
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    // Saves the id of the resolved object, not the stored one, so a link whose object is gone is
    // written as 0.
    const CKZRData* linked = GetLinkedObject();
    CChunkRecord r;
    r.Begin(kChunkLink);
    r.PutInt(linked ? static_cast<std::int32_t>(linked->id) : 0);
    if (r.Write(file) < 0)
        return E_FAIL;
    r.Begin(kChunkLights);
    // LoadKZR reads the two flags in this same order; swapping them on one side would exchange the
    // settings.
    r.PutBool(lightsOffByDay != 0);
    r.PutBool(lightsOn != 0);
    return r.Write(file) < 0 ? E_FAIL : S_OK;
}

bool CKZRStructureCar::LoadKZR(CChunkRecord& record)
{
    // True means the record has been dealt with, including when loading was stopped because of it.
    if (CKZRData::LoadKZR(record))
        return true;
    if (chunkLoadStopped)
        return false;
    switch (record.GetTag()) {
    case kChunkLink: {
        const std::int32_t linked = record.GetInt();
        // Tested before the assignment, so a payload that is too short leaves the current link
        // unchanged.
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        linkedObjectId = static_cast<std::uint32_t>(linked);
        return true;
    }
    case kChunkLights: {
        const bool offByDay = record.GetBool();
        const bool on = record.GetBool();
        if (record.IsReadPastEnd()) {
            StopChunkLoad(record, "payload too short");
            return true;
        }
        lightsOffByDay = offByDay ? 1 : 0;
        lightsOn = on ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

// LoadKZR stores the link id unchecked; it is resolved here against the object list.
void CKZRStructureCar::AfterLoad()
{
    CKZRData::AfterLoad();
    // An id that names no object of the layout is no link.
    if (linkedObjectId != 0 && !GetLinkedObject())
        linkedObjectId = 0;
}

// [SECTION] Panel

void CKZRStructureCar::DrawPropertyPanel()
{
    DrawRegisteredPropertyPanel(typeid(CKZRStructureCar), *this);
}

void CKZRStructureCar::EditLightsOn(bool flag)
{
    // The group is opened before the snapshot so that the snapshot falls into it, and the snapshot
    // is taken before the change so that undo brings back the old value.
    CObjectUndoScope group(document, kUndoGroupCar);
    PushUndoCarParam();
    lightsOn = flag ? 1 : 0;
}

void CKZRStructureCar::EditLightsOffByDay(bool flag)
{
    CObjectUndoScope group(document, kUndoGroupCar);
    PushUndoCarParam();
    lightsOffByDay = flag ? 1 : 0;
}

// [SECTION] Undo

namespace {

// Pairs each setting with its slot in the undo record. A new light setting needs a pair here and a
// line in ApplyUndo.
constexpr auto kCarParamFields = std::tuple{
    UndoField(&CKZRStructureCar::lightsOn, &KZRDataUndoInfo_QJCAR_PARAM::lightsOn),
    UndoField(&CKZRStructureCar::lightsOffByDay, &KZRDataUndoInfo_QJCAR_PARAM::lightsOffByDay),
};

} // namespace

void CKZRStructureCar::PushUndoCarParam()
{
    PushSnapshot(MakeUndoSnapshot<KZRDataUndoInfo_QJCAR_PARAM>(*this, kCarParamFields));
}

void CKZRStructureCar::PushUndoCarLink()
{
    KZRDataUndoInfo_QJCAR_LINK info{};
    info.linkedObjectId = linkedObjectId;
    PushSnapshot(info);
}

// Records the complete state: light settings, link, and then whatever the base class keeps.
void CKZRStructureCar::PushUndo()
{
    PushUndoCarParam();
    PushUndoCarLink();
    CKZRData::PushUndo();
}

bool CKZRStructureCar::ApplyUndo(const UndoRecord& record)
{
    // The base class gets the first try, then the record is matched against the two vehicle types.
    // False tells the caller that no class recognised it.
    if (CKZRData::ApplyUndo(record))
        return true;
    KZRDataUndoInfo_QJCAR_PARAM param;
    if (record.Get(param)) {
        lightsOn = param.lightsOn ? 1 : 0;
        lightsOffByDay = param.lightsOffByDay ? 1 : 0;
        return true;
    }
    KZRDataUndoInfo_QJCAR_LINK link;
    if (record.Get(link)) {
        // The id is restored without a check, since GetLinkedObject looks it up on each use and
        // gives null if the object is not there.
        linkedObjectId = link.linkedObjectId;
        return true;
    }
    return false;
}
