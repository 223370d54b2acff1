#include "layout/document/file/layout_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/app/app_base.h"
#include "core/app/script_trust.h"
#include "core/base/app_log.h"
#include "core/base/slot_pool_expect.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/io/file_paths.h"
#include "core/math/md5.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/document/labels/label.h"
#include "layout/document/scene/sky_dome.h"
#include "layout/document/tree/tree_controller.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/embedded_models.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/byte_order.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/system/bulk_memory.h"
#include "platform/system/clock.h"

namespace {

// [SECTION] Reader state
// One layout file is read at a time; the takers of the current block live
// here for the length of one OpenLayoutFile.

// Ids of one kind already read in a file, for finding a repeated one (a
// set of nodes would cost an allocation per id on files of thousands of
// wires). The ids a program hands out (from 1 up) are bits of a growing
// bitmap; any other id goes to a small open-addressing table.
class IdSet {
public:
    // False when the id was there already.
    bool Insert(std::int32_t id)
    {
        if (id >= 0 && id < kDirectIds) {
            const auto word = static_cast<std::size_t>(id) >> 6;
            if (word >= m_direct.size())
                m_direct.resize(std::max(word + 1, m_direct.size() * 2), 0);
            const std::uint64_t bit = std::uint64_t{1} << (id & 63);
            if (m_direct[word] & bit)
                return false;
            m_direct[word] |= bit;
            return true;
        }
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Slot(id, mask);; i = (i + 1) & mask) {
            if (m_slots[i] == kEmpty) {
                m_slots[i] = id;
                ++m_count;
                return true;
            }
            if (m_slots[i] == id)
                return false;
        }
    }

private:
    static constexpr std::int32_t kDirectIds = 1 << 24;
    static constexpr std::int64_t kEmpty = std::numeric_limits<std::int64_t>::min();

    static std::size_t Slot(std::int64_t id, std::size_t mask)
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }

    void Grow()
    {
        std::vector<std::int64_t> old(std::max<std::size_t>(64, m_slots.size() * 2), kEmpty);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (std::int64_t id : old) {
            if (id == kEmpty)
                continue;
            std::size_t i = Slot(id, mask);
            while (m_slots[i] != kEmpty)
                i = (i + 1) & mask;
            m_slots[i] = id;
        }
    }

    std::vector<std::uint64_t> m_direct;
    std::vector<std::int64_t> m_slots;
    std::size_t m_count = 0;
};

struct ReaderState {
    CKZRData* object = nullptr;
    // Inside an object block whose object was not made: its chunks go.
    bool skippingObject = false;
    bool insideCar = false;
    // The car whose block is being read; null outside one or when the car
    // could not be made (its records are then kept as read).
    CTrainCar* car = nullptr;
    // The wire and the label whose blocks are being read.
    CKasen* wire = nullptr;
    CLabel* label = nullptr;
    // The last wire kept: each new one goes after it, so the list stands
    // in the file's order without a walk over it at the end.
    CKasen* lastWire = nullptr;
    // Ids already read: a repeated one is damage (and searching the lists
    // for each would cost a walk per block).
    IdSet wireIds;
    IdSet labelIds;
    bool insideSystemList = false;
    bool insideLayoutList = false;
    bool cancelled = false;
    int lastSection = kSectionPrologue;
    // The script whose block is being read (0x70100..0x701FF).
    CObjectScript* script = nullptr;
};

ReaderState g_reader;

OlderLayoutReader& OlderReader()
{
    static OlderLayoutReader reader;
    return reader;
}

std::function<bool(LayoutSaveStep)>& SaveFault()
{
    static std::function<bool(LayoutSaveStep)> fault;
    return fault;
}

bool StepFails(LayoutSaveStep step)
{
    return SaveFault() && SaveFault()(step);
}

std::function<void(const std::u16string&)>& LayoutOpenedHook()
{
    static std::function<void(const std::u16string&)> hook;
    return hook;
}

constexpr std::int64_t kYear3000 = 32503680000; // 3000-01-01 00:00:00 UTC
constexpr std::size_t kNameUnits = 63;
constexpr std::uint32_t kUserTrainIdBase = 0xEFFFFFFF;

// The record as it stands in the file: head and payload.
void AppendRawChunk(std::vector<std::uint8_t>& out, const CChunkRecord& record)
{
    const std::uint8_t* payload = record.GetReadData();
    const std::size_t at = out.size();
    out.resize(at + 12 + record.GetLength());
    StoreLE32(out.data() + at, record.GetTag());
    StoreLE32(out.data() + at + 4, record.GetLength());
    StoreLE32(out.data() + at + 8, record.GetByteSum());
    if (record.GetLength() > 0)
        std::memcpy(out.data() + at + 12, payload, record.GetLength());
}

void CopyName(char16_t (&out)[64], const char16_t* text)
{
    std::size_t n = 0;
    if (text) {
        for (; n < kNameUnits && text[n]; ++n)
            out[n] = text[n];
    }
    for (; n < 64; ++n)
        out[n] = 0;
}

bool WriteRaw(CDiskFile& file, const std::vector<std::uint8_t>& bytes)
{
    return bytes.empty() || file.WriteBytes(bytes.data(), bytes.size()) == bytes.size();
}

bool WriteEmpty(CDiskFile& file, std::uint32_t tag)
{
    CChunkRecord record;
    record.Begin(tag);
    return record.Write(file) >= 0;
}

} // namespace

// [SECTION] Tags and results

int LayoutSectionOfTag(std::uint32_t tag)
{
    if (tag >= 0x10000 && tag <= 0x100FF)
        return kSectionHeader;
    if (tag >= 0x10100 && tag <= 0x1017F)
        return kSectionLists;
    if (tag >= 0x10210 && tag <= 0x1021F)
        return kSectionContainerModels;
    if (tag >= 0x10220 && tag <= 0x1022F)
        return kSectionUserTrains;
    if (tag >= 0x11000 && tag <= 0x111FF)
        return kSectionTree;
    if (tag >= 0x20100 && tag <= 0x20FFF)
        return kSectionObjects;
    if (tag >= 0x21000 && tag <= 0x210FF)
        return kSectionCars;
    if (tag >= 0x30001 && tag <= 0x300FF)
        return kSectionSky;
    if (tag >= 0x30100 && tag <= 0x301FF)
        return kSectionLand;
    if (tag >= 0x40100 && tag <= 0x401FF)
        return kSectionLabels;
    if (tag >= 0x50100 && tag <= 0x501FF)
        return kSectionWires;
    if (tag >= 0x70100 && tag <= 0x701FF)
        return kSectionLayoutScript;
    if (tag == kLayoutEnd)
        return kSectionEnd;
    return -1;
}

const char16_t* LayoutOpenResultMessage(int result)
{
    switch (result) {
    case kLayoutOpenOk:
        return nullptr;
    case kLayoutOpenCannotOpen:
        return u"レイアウトファイルを開けません";
    case kLayoutOpenTooOld:
        return u"古いレイアウトファイルです";
    case kLayoutOpenTooNew:
        return u"新しいレイアウトファイルです。開けません。";
    case kLayoutOpenCancelled:
        return u"読み込みを中止しました。";
    case kLayoutOpenOlderFormat:
        return u"古い形式のレイアウトファイルです。この形式はまだ開けません。";
    default:
        return u"レイアウトファイルではありません";
    }
}

void LayoutFileState::ClearLists()
{
    usedParts.clear();
    usedParts.shrink_to_fit();
    usedTrainParts.clear();
    usedTrainParts.shrink_to_fit();
    usedPackages.clear();
    usedPackages.shrink_to_fit();
    userTrainRemap.clear();
    userTrainRemap.shrink_to_fit();
}

void LayoutFileState::ClearKeptChunks()
{
    userTrainIds.Clear();
    for (auto& section : sectionChunks)
        section.clear();
    for (auto& section : unknownAfter)
        section.clear();
    trainPartChunks.clear();
}

void SetOlderLayoutReader(OlderLayoutReader reader)
{
    OlderReader() = std::move(reader);
}

void SetLayoutSaveFaultForTesting(std::function<bool(LayoutSaveStep)> fail)
{
    SaveFault() = std::move(fail);
}

void SetLayoutOpenedHookForTesting(std::function<void(const std::u16string& path)> hook)
{
    LayoutOpenedHook() = std::move(hook);
}

// [SECTION] Reading: header and settings

namespace {

bool ReadHeaderChunk(CKZRDocument& document, CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kLayoutHeaderBegin:
    case kLayoutReserved7F:
    case kLayoutReserved80:
    case kLayoutHeaderEnd:
        return true;
    case kLayoutVersionInfo: {
        record.GetInt();
        const std::int32_t revision = record.GetInt();
        record.GetInt();
        const std::int32_t saveCount = record.GetInt();
        if (!record.IsReadPastEnd()) {
            document.SetDataRevision(revision);
            document.SetSaveCount(saveCount);
        }
        return true;
    }
    case kLayoutTitle:
        document.StoreTitle(record.GetWCString());
        return true;
    case kLayoutAuthor:
        document.StoreAuthor(record.GetCString());
        return true;
    case kLayoutDescription:
        document.StoreDescription(record.GetCString());
        return true;
    case kLayoutSize: {
        const std::int32_t width = record.GetInt();
        const std::int32_t depth = record.GetInt();
        const std::int32_t largest = std::min(kLayoutMaxSide, document.FileState().largestSide);
        if (record.IsReadPastEnd() || width < kLayoutMinSide || depth < kLayoutMinSide || width > largest ||
            depth > largest) {
            BootLog().Print("layout file: layout size %d x %d refused", width, depth);
            return true;
        }
        document.SetLayoutSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(depth));
        document.ResetStartCamera();
        return true;
    }
    case kLayoutCounters:
        document.NextCarId() = record.GetInt();
        document.NextAtsCommandId() = record.GetInt();
        document.NextLabelId() = record.GetInt();
        document.NextWireId() = record.GetInt();
        document.SetKasenType(record.GetInt());
        document.NextScriptId() = record.GetInt();
        return true;
    case kLayoutSavedView: {
        for (int i = 0; i < 4; ++i)
            record.GetInt();
        const double x = record.GetDouble();
        const double z = record.GetDouble();
        const double zoom = record.GetDouble();
        if (!record.IsReadPastEnd())
            document.SetSavedView(x, z, zoom);
        return true;
    }
    case kLayoutFocus:
        for (int i = 0; i < 5; ++i)
            document.Focus()[i] = record.GetFloat();
        return true;
    case kLayoutSsao:
        document.StoreSsao(record.GetFloat());
        return true;
    case kLayoutGamma:
        document.StoreGamma(record.GetFloat());
        return true;
    case kLayoutExposure:
        document.StoreExposure(record.GetFloat());
        return true;
    case kLayoutAutoFitTargets:
        document.SetAutoFitTargets(record.GetInt());
        return true;
    case kLayoutAutoFitDistance:
        document.SetAutoFitDistance(record.GetDouble());
        return true;
    case kLayoutPlanColours: {
        DocumentPlanColours& colours = document.PlanColours();
        colours.colourSelected = record.GetBool();
        for (float& c : colours.selectionColour)
            c = record.GetFloat();
        colours.colourByHeight = record.GetBool();
        colours.heightMin = record.GetDouble();
        colours.heightMax = record.GetDouble();
        for (float& c : colours.heightColour)
            c = record.GetFloat();
        return true;
    }
    case kLayoutLowerLand:
        document.StartSettings().lowerLand = record.GetBool();
        return true;
    case kLayoutShowSystemCamera:
        document.StartSettings().showSystemCamera = record.GetBool();
        return true;
    case kLayoutStartTrain:
        document.StartSettings().startTrain = record.GetInt();
        return true;
    case kLayoutStartAts:
        document.StartSettings().startAts = record.GetInt();
        document.StartSettings().startAtsReversed = record.GetBool();
        return true;
    case kLayoutStartCamera: {
        DocumentStartSettings& start = document.StartSettings();
        start.startAtSetCoordinates = record.GetBool();
        for (double& v : start.cameraFrom)
            v = record.GetDouble();
        for (double& v : start.cameraAt)
            v = record.GetDouble();
        start.fieldOfView = record.GetDouble();
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Reading: signature and used-content lists

bool IsStructurePartInstalled(CKZRDocument& document, std::uint32_t partId)
{
    CKZRDataList* list = document.GetObjectList();
    return list && list->IsPartInstalled(static_cast<std::int32_t>(partId));
}

// False when the user cancels at the missing parts.
bool CheckMissingParts(CKZRDocument& document, LayoutFileState& state)
{
    std::erase_if(state.usedParts,
                  [&](const UsedPartEntry& entry) { return IsStructurePartInstalled(document, entry.partId); });
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    std::size_t missingTrains = 0;
    for (UsedPartEntry& entry : state.usedTrainParts) {
        if (entry.partId > kUserTrainIdBase)
            continue;
        if (trains.FindTrainKey(entry.partId))
            entry.partId = 0;
        else
            ++missingTrains;
    }
    if (state.usedParts.empty() && missingTrains == 0)
        return true;
    // The dialog shows what is missing: drop the entries that are present.
    std::erase_if(state.usedTrainParts,
                  [](const UsedPartEntry& entry) { return entry.partId == 0 || entry.partId > kUserTrainIdBase; });
    return DocumentShell().ConfirmMissingParts(document);
}

void BuildUserTrainRemap(LayoutFileState& state, const std::vector<UsedPartEntry>& trainParts)
{
    state.userTrainRemap.clear();
    for (const UsedPartEntry& entry : trainParts) {
        if (entry.partId <= kUserTrainIdBase)
            continue;
        UserTrainRemapEntry remap;
        remap.userTrainId = entry.partId;
        // The installed user-made trains join with the online services; until
        // then no id is installed.
        remap.installedId = 0;
        std::memcpy(remap.name, entry.name, sizeof remap.name);
        remap.count = entry.count;
        state.userTrainRemap.push_back(remap);
    }
}

// The lists count the objects of each part the file holds: the memory of
// the objects, of their joints, of the rails' path blocks and of their tree
// nodes is told before they are made, so that it maps blocks for them and
// not twice as many.
void ExpectListedObjects(CKZRDocument& document, const LayoutFileState& state)
{
    CKZRDataList* list = document.GetObjectList();
    if (!list)
        return;
    std::vector<PoolDemand> demands;
    std::size_t objects = 0;
    for (const UsedPartEntry& entry : state.usedParts) {
        CKZRParts* part = entry.count > 0 ? list->FindPart(entry.partId) : nullptr;
        if (!part)
            continue;
        const auto count = static_cast<std::size_t>(entry.count);
        const ObjectClass objectClass = ChooseObjectClass(part);
        demands.push_back({ObjectClassSize(objectClass), count});
        if (ObjectClassHasPaths(objectClass))
            demands.push_back({CKZRData::PathBlockBytes(*part), count});
        if (const int joints = std::clamp(part->jointCount, 0, CKZRParts::kMaxJoints); joints > 0)
            demands.push_back({JointRecord::ArrayBytes(static_cast<std::size_t>(joints)), count});
        objects += count;
    }
    if (objects == 0)
        return;
    demands.push_back({sizeof(CTreeContent), objects});
    PoolExpect(demands.data(), demands.size());
    document.Tree().ExpectNodes(objects);
}

bool ReadListChunk(CKZRDocument& document, CChunkRecord& record)
{
    LayoutFileState& state = document.FileState();
    switch (record.GetTag()) {
    case kLayoutSignature:
        document.StoreSignature(record.GetWCString());
        // The lists grow with their records: most layouts name a few dozen
        // parts, and a fixed reserve cost every open a megabyte.
        state.ClearLists();
        state.trainPartChunks.clear();
        return true;
    case kLayoutUsedPackage: {
        UsedPackageEntry entry;
        entry.packageId = static_cast<std::uint32_t>(record.GetInt());
        entry.count = record.GetInt();
        CopyName(entry.name, record.GetWCString());
        state.usedPackages.push_back(entry);
        return true;
    }
    case kLayoutUsedPart:
    case kLayoutUsedTrainPart: {
        UsedPartEntry entry;
        entry.partId = static_cast<std::uint32_t>(record.GetInt());
        entry.packageId = record.GetInt();
        entry.count = record.GetInt();
        CopyName(entry.name, record.GetWCString());
        if (record.GetTag() == kLayoutUsedPart) {
            state.usedParts.push_back(entry);
        } else {
            state.usedTrainParts.push_back(entry);
            // The cars are kept as read, so their parts are written back
            // with them.
            AppendRawChunk(state.trainPartChunks, record);
        }
        return true;
    }
    case kLayoutListsEnd: {
        ExpectListedObjects(document, state);
        const std::vector<UsedPartEntry> trainParts = state.usedTrainParts;
        if (!CheckMissingParts(document, state)) {
            g_reader.cancelled = true;
            return true;
        }
        BuildUserTrainRemap(state, trainParts);
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Reading: embedded container models

bool ReadModelChunk(CKZRDocument& document, CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kLayoutModelsBegin:
    case kLayoutModelsEnd:
        return true;
    case kLayoutModel: {
        if (TakeEmbeddedModelRecord(record))
            ++document.FileState().older.importedModels;
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Reading: framing

// The object whose block ends: without a name from its block it takes its
// class's default one.
void CloseCurrentObject()
{
    if (g_reader.object)
        g_reader.object->FinishNameFromFile();
    g_reader.object = nullptr;
}

bool ReadFramingChunk(CKZRDocument& document, CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kLayoutObjectBegin: {
        const std::int32_t id = record.GetInt();
        const std::int32_t partId = record.GetInt();
        const std::int32_t typeCode = record.GetInt();
        CloseCurrentObject();
        g_reader.skippingObject = true;
        CKZRDataList* list = document.GetObjectList();
        if (record.IsReadPastEnd() || !list || id <= 0)
            return true;
        if (partId == 0 && typeCode != kTypeData)
            return true;
        CKZRData* made = list->CreateObjectWithId(partId, id, true);
        if (!made) {
            BootLog().Print("layout file: object %d (part %u) left out", id, static_cast<unsigned>(partId));
            return true;
        }
        g_reader.object = made;
        g_reader.skippingObject = false;
        return true;
    }
    case kLayoutObjectEnd:
        CloseCurrentObject();
        g_reader.skippingObject = false;
        return true;
    case kLayoutSystemListBegin:
        g_reader.insideSystemList = true;
        return true;
    case kLayoutSystemListEnd:
        g_reader.insideSystemList = false;
        return true;
    case kLayoutLayoutListBegin:
        g_reader.insideLayoutList = true;
        return true;
    case kLayoutLayoutListEnd:
        g_reader.insideLayoutList = false;
        return true;
    default:
        return false;
    }
}

// A script's block: a header record (the layout's, a car's or an object's
// script, with the stored id) up to the end record. The scripting services
// make the script; objects and cars take theirs by id after the file is
// read. Without scripts the records are kept as read.
bool ReadScriptChunk(CKZRDocument& document, CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    if (tag < kScriptFirstTag || tag > kScriptEndTag)
        return false;
    // A car kept as read keeps its script's records with it.
    if (g_reader.insideCar && !g_reader.car)
        return false;
    CObjectScriptServices& scripts = ObjectScriptServices();
    if (tag == kScriptLayoutTag || tag == kScriptCarTag || tag == kScriptObjectTag) {
        const std::int32_t scriptId = record.GetInt();
        if (record.IsReadPastEnd())
            return false;
        CObjectScript* script = nullptr;
        if (tag == kScriptLayoutTag) {
            script = scripts.LoadLayoutScript(&document, document.GetLayoutScript(), scriptId);
            if (script)
                document.SetLayoutScript(script);
        } else {
            script = scripts.CreateLoadedScript(&document, scriptId);
        }
        if (!script)
            return false;
        document.ReserveScriptId(scriptId);
        g_reader.script = script;
        return true;
    }
    if (!g_reader.script)
        return false;
    if (tag == kScriptEndTag) {
        g_reader.script = nullptr;
        return true;
    }
    if (!scripts.LoadScriptChunk(*g_reader.script, record))
        BootLog().Print("layout file: record 0x%x in a script's block left out", tag);
    return true;
}

// A car's block: its frame record names the train, the part and the place;
// the car takes its records until the end record.
bool ReadCarChunk(CKZRDocument& document, CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    if (g_reader.car) {
        if (tag == kLayoutCarEnd) {
            g_reader.car = nullptr;
            g_reader.insideCar = false;
        } else if (!g_reader.car->LoadChunk(record)) {
            AppendRawChunk(g_reader.car->keptChunks, record);
        }
        return true;
    }
    if (tag != kLayoutCarBegin || g_reader.object || g_reader.skippingObject)
        return false;
    const std::int32_t index = record.GetInt();
    const std::int32_t carId = record.GetInt();
    std::uint32_t partKey = static_cast<std::uint32_t>(record.GetInt());
    const std::int32_t trainId = record.GetInt();
    // A user-made train has its own key on each installation: the file's
    // map names the train, this installation's list gives its key here.
    const UserTrainIdMap& userTrains = document.FileState().userTrainIds;
    if (partKey >= CKZRTrainParts::kFirstUserTrainKey && !userTrains.IsEmpty())
        partKey = userTrains.MapGid(partKey);
    CKZRDataList* list = document.GetObjectList();
    if (record.IsReadPastEnd() || !list)
        return false;
    auto* train = dynamic_cast<CKZRSYSTrain*>(list->FindById(static_cast<std::uint32_t>(trainId)));
    // User-made trains are found by their key as well once they are
    // installed; a car whose part is missing is kept as read.
    CKZRTrainParts* carPart = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(partKey);
    if (!train || !carPart) {
        BootLog().Print("layout file: car %d of train %d kept as read (%s)", carId, trainId,
                        train ? "its train part is not installed" : "no such train");
        return false;
    }
    g_reader.car = train->InsertCarWithId(index, carPart, carId);
    if (!g_reader.car)
        return false;
    g_reader.insideCar = true;
    return true;
}

// A wire or label whose block held a damaged record is left out when its
// block ends (or another begins, or the file ends); the next one loads.
void CloseCurrentWire()
{
    if (g_reader.wire && g_reader.wire->damaged) {
        BootLog().Print("layout file: wire %d left out (damaged block)", g_reader.wire->GetId());
        if (g_reader.lastWire == g_reader.wire)
            g_reader.lastWire = static_cast<CKasen*>(g_reader.wire->GetPrev());
        delete g_reader.wire;
    }
    g_reader.wire = nullptr;
}

void CloseCurrentLabel()
{
    if (g_reader.label && g_reader.label->damaged) {
        BootLog().Print("layout file: label %d left out (damaged block)", g_reader.label->GetId());
        delete g_reader.label;
    } else if (g_reader.label) {
        g_reader.label->FinishRead();
    }
    g_reader.label = nullptr;
}

bool ReadWireChunk(CKZRDocument& document, CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    if (tag == kKasenBegin) {
        CloseCurrentWire();
        const std::int32_t id = record.GetInt();
        const bool unreadable = record.IsReadPastEnd();
        const bool duplicate = !unreadable && !g_reader.wireIds.Insert(id);
        // The counter read with the header stays; it only grows past the
        // ids really in the file, so a new wire never repeats one.
        const std::int32_t next = document.NextWireId();
        g_reader.wire = document.CreateKasenForLoad(g_reader.lastWire);
        g_reader.lastWire = g_reader.wire;
        document.NextWireId() = next;
        g_reader.wire->SetId(id);
        g_reader.wire->damaged = unreadable || duplicate;
        if (!g_reader.wire->damaged && id >= next && id < std::numeric_limits<std::int32_t>::max())
            document.NextWireId() = id + 1;
        return true;
    }
    if (!g_reader.wire)
        return false;
    if (tag == kKasenEnd) {
        CloseCurrentWire();
        return true;
    }
    return g_reader.wire->ReadChunk(record);
}

bool ReadLabelChunk(CKZRDocument& document, CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    if (tag == kLabelBegin) {
        CloseCurrentLabel();
        const std::int32_t id = record.GetInt();
        const bool unreadable = record.IsReadPastEnd();
        const bool duplicate = !unreadable && !g_reader.labelIds.Insert(id);
        const std::int32_t next = document.NextLabelId();
        g_reader.label = document.CreateLabelForLoad(false);
        document.NextLabelId() = next;
        g_reader.label->SetId(id);
        g_reader.label->damaged = unreadable || duplicate;
        if (!g_reader.label->damaged && id >= next && id < std::numeric_limits<std::int32_t>::max())
            document.NextLabelId() = id + 1;
        return true;
    }
    if (!g_reader.label)
        return false;
    if (tag == kLabelEnd) {
        CloseCurrentLabel();
        return true;
    }
    return g_reader.label->ReadChunk(record);
}

// Keeps a chunk nobody took: inside an object's block with the object, in
// the section of a component not built yet, or after the last section.
void KeepChunk(CKZRDocument& document, CChunkRecord& record)
{
    LayoutFileState& state = document.FileState();
    const std::uint32_t tag = record.GetTag();
    if (g_reader.object) {
        // The object writes it back with its own records.
        if (!g_reader.object->IsChunkLoadStopped())
            g_reader.object->KeepUnknownChunk(record);
        return;
    }
    if (g_reader.skippingObject)
        return; // an object left out takes its chunks with it
    if (tag == kLayoutCarBegin)
        g_reader.insideCar = true;
    int section = g_reader.insideCar ? kSectionCars : LayoutSectionOfTag(tag);
    if (tag == kLayoutCarEnd)
        g_reader.insideCar = false;
    switch (section) {
    case kSectionLabels:
    case kSectionWires:
        // Wires and labels read their own blocks; what they leave (a stray
        // record outside a block, a record of another tag) is not theirs to
        // keep.
        g_reader.lastSection = section;
        return;
    case kSectionUserTrains:
    case kSectionCars:
    case kSectionLayoutScript:
        AppendRawChunk(state.sectionChunks[section], record);
        g_reader.lastSection = section;
        return;
    default:
        AppendRawChunk(state.unknownAfter[g_reader.lastSection], record);
        return;
    }
}

// Wire and label blocks are most of the records of a large layout. Outside
// an object's or a car's block no taker before theirs takes their tags, so
// they go there first, before the other takers are asked.
bool DispatchWireOrLabel(CKZRDocument& document, CChunkRecord& record)
{
    if (g_reader.object || g_reader.skippingObject || g_reader.car)
        return false;
    const std::uint32_t block = record.GetTag() & ~0xFFu;
    if (block == kKasenBegin && ReadWireChunk(document, record)) {
        g_reader.lastSection = kSectionWires;
        return true;
    }
    if (block == kLabelBegin && ReadLabelChunk(document, record)) {
        g_reader.lastSection = kSectionLabels;
        return true;
    }
    return false;
}

bool Dispatch(CKZRDocument& document, CChunkRecord& record)
{
    const std::uint32_t tag = record.GetTag();
    auto taken = [&](int section) {
        if (section >= 0)
            g_reader.lastSection = section;
        return true;
    };
    if (DispatchWireOrLabel(document, record))
        return true;
    // The header, the lists and the models have tags 0x10000 .. 0x1FFFF; the
    // records of objects and of the land, most of a large layout, pass them.
    if ((tag >> 16) == 1) {
        if (ReadHeaderChunk(document, record))
            return taken(kSectionHeader);
        if (ReadListChunk(document, record))
            return taken(kSectionLists);
        if (ReadModelChunk(document, record))
            return taken(kSectionContainerModels);
    }
    if (!g_reader.skippingObject && !(g_reader.object && g_reader.object->IsChunkLoadStopped()) &&
        ReadScriptChunk(document, record))
        return taken(g_reader.object ? kSectionObjects : (g_reader.insideCar ? kSectionCars : kSectionLayoutScript));
    if (g_reader.object && (g_reader.object->IsChunkLoadStopped() || g_reader.object->LoadKZR(record)))
        return taken(kSectionObjects);
    if (ReadCarChunk(document, record))
        return taken(kSectionCars);
    if (!g_reader.object && !g_reader.skippingObject && ReadWireChunk(document, record))
        return taken(kSectionWires);
    if (!g_reader.object && !g_reader.skippingObject && ReadLabelChunk(document, record))
        return taken(kSectionLabels);
    // Scripts join here as they are built.
    if (!g_reader.object && !g_reader.skippingObject && document.Tree().LoadChunk(record))
        return taken(kSectionTree);
    if (g_reader.insideSystemList && document.SystemResources().ReadChunk(record))
        return taken(kSectionSystemResources);
    if (g_reader.insideLayoutList && document.LayoutResources().ReadChunk(record))
        return taken(kSectionLayoutResources);
    if (!g_reader.object && !g_reader.skippingObject && document.Land().ReadChunk(record))
        return taken(kSectionLand);
    if (!g_reader.object && document.Sky().LoadChunk(record))
        return taken(kSectionSky);
    if (!g_reader.object && !g_reader.skippingObject && !g_reader.insideCar &&
        document.FileState().userTrainIds.ReadChunk(record))
        return taken(kSectionUserTrains);
    if (ReadFramingChunk(document, record)) {
        if (tag == kLayoutSystemListBegin || tag == kLayoutSystemListEnd)
            return taken(kSectionSystemResources);
        if (tag == kLayoutLayoutListBegin || tag == kLayoutLayoutListEnd)
            return taken(kSectionLayoutResources);
        return taken(kSectionObjects);
    }
    return false;
}

} // namespace

bool DispatchLayoutChunk(CKZRDocument& document, CChunkRecord& record)
{
    return Dispatch(document, record);
}

// [SECTION] Opening

namespace {

void ResetReader()
{
    // A file that ended inside a damaged block leaves nothing half-read.
    CloseCurrentObject();
    CloseCurrentWire();
    CloseCurrentLabel();
    g_reader = ReaderState{};
}

int ReadCurrentFormat(CKZRDocument& document, CDiskFile& file, const std::u16string& path)
{
    const std::uint16_t magic = file.ReadShort();
    if (magic != kLayoutMagic)
        return kLayoutOpenNotLayout;
    file.ReadShort();
    const std::uint32_t version = static_cast<std::uint32_t>(file.ReadInt());
    if (version > kLayoutVersion)
        return kLayoutOpenTooNew;

    LayoutFileState& state = document.FileState();
    state.userTrainIds.Clear();
    CUndoHistory& undo = document.Undo();
    undo.SetRecording(false);
    CObjectGrid::Suspension filing(document.GetObjectGrid());
    CChunkRecord record;
    // Nothing but this loop reads the file while a record's values are taken.
    record.SetReadInPlace(true);
    for (;;) {
        // The land's grids go straight from the file into the land, where
        // nothing but the land reads records; no other record asks the land.
        const bool landMayRead = !g_reader.object && !g_reader.skippingObject && !g_reader.insideCar &&
                                 !g_reader.insideSystemList && !g_reader.insideLayoutList;
        record.SetBlockPlacer(landMayRead ? &document.Land() : nullptr, kLandSize, kLandEnd);
        const std::uint32_t tag = record.Read(file);
        if (tag == 0) {
            state.ClearLists();
            state.damaged = true;
            undo.SetRecording(true);
            BootLog().Print("layout file: damaged or cut chunk at %lld", static_cast<long long>(file.Tell()));
            return kLayoutOpenNotLayout;
        }
        if (tag == kLayoutEnd) {
            CloseCurrentObject();
            CloseCurrentWire();
            CloseCurrentLabel();
            state.ClearLists();
            document.SetFilePath(path);
            document.SetBaseName(GetFileBaseName(path.c_str()));
            filing.End();
            document.FinishLoad();
            // The selection a file was saved with is cleared as part of the
            // load: a layout just opened has no change to ask about.
            document.Tree().DeselectAllAfterLoad();
            undo.SetRecording(true);
            return kLayoutOpenOk;
        }
        if (!Dispatch(document, record))
            KeepChunk(document, record);
        if (g_reader.cancelled) {
            state.ClearLists();
            undo.SetRecording(true);
            return kLayoutOpenCancelled;
        }
    }
}

} // namespace

namespace {

void PrepareForOpen(CKZRDocument& document)
{
    ResetReader();
    document.SetSavedView(0.0, 0.0, 1.0);
    document.SystemResources().Clear();
    document.FileState().ClearLists();
    document.FileState().ClearKeptChunks();
    document.FileState().damaged = false;
}

// The digest of the file a layout was read from: the one being made beside
// the read when there is one, else the open file's.
void KeepFileDigest(CKZRDocument& document, CDiskFile& file, std::unique_ptr<CPendingFileDigest> digest)
{
    if (digest)
        document.SetFileDigestPending(std::move(digest));
    else
        document.SetFileDigest(FileDigestForTrust(file));
}

// Reads the layout from the open file (on the disk or in memory), `path`
// naming it.
int ReadLayout(CKZRDocument& document, CDiskFile& file, const std::u16string& path,
               std::unique_ptr<CPendingFileDigest> digest = nullptr)
{
    std::vector<std::uint8_t> head(kLayoutProbeSize);
    const std::int64_t size = file.GetSize();
    const std::size_t n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size, 0, static_cast<std::int64_t>(head.size())));
    head.resize(n);
    if (n > 0 && !file.Read(head.data(), n))
        return kLayoutOpenCannotOpen;
    if (head.size() < 2 || (head[0] | head[1] << 8) != kLayoutMagic)
        return kLayoutOpenNotLayout;
    const std::uint32_t version = head.size() >= 4 ? static_cast<std::uint32_t>(head[2] | head[3] << 8) : 0;
    if (version < kLayoutOlderVersion)
        return kLayoutOpenTooOld;
    if (version < kLayoutVersion) {
        if (!OlderReader()) {
            BootLog().Print("layout file: older format version %u is not supported", version);
            return kLayoutOpenOlderFormat;
        }
        const int result = OlderReader()(document, file, path, head.data(), head.size());
        if (result == kLayoutOpenBadOlderHeader || result == kLayoutOpenCancelled)
            return result;
        if (result >= 0)
            KeepFileDigest(document, file, std::move(digest));
        return result < 0 ? kLayoutOpenNotLayout : kLayoutOpenOk;
    }

    if (!file.GetFile()->Seek(0, 0))
        return kLayoutOpenCannotOpen;
    const int result = ReadCurrentFormat(document, file, path);
    ResetReader();
    if (result != kLayoutOpenOk)
        ObjectScriptServices().FinishScriptLoad(&document); // no owner takes them now
    else
        KeepFileDigest(document, file, std::move(digest));
    return result;
}

} // namespace

int OpenLayoutFile(CKZRDocument& document, const std::u16string& path)
{
    PrepareForOpen(document);
    CDiskFile file;
    if (file.Open(path, CDiskFile::kModeBinary) != S_OK)
        return kLayoutOpenCannotOpen;
    if (LayoutOpenedHook())
        LayoutOpenedHook()(path);
    // Hashed beside the read, through the file being read: a large file
    // takes longer to hash than to read.
    const int result = ReadLayout(document, file, path, std::make_unique<CPendingFileDigest>(file));
    // The objects are made: memory freed at the heap's top may go back
    // to the system again.
    platform::EndHeapGrowth();
    return result;
}

int OpenLayoutFromMemory(CKZRDocument& document, const std::uint8_t* data, std::size_t size, const std::u16string& path)
{
    PrepareForOpen(document);
    CDiskFile file;
    if (file.OpenMemory(data, size, CDiskFile::kModeBinary) != S_OK)
        return kLayoutOpenCannotOpen;
    return ReadLayout(document, file, path);
}

// [SECTION] Finishing a load

void CKZRDocument::FinishLoad()
{
    SortLabelsById();
    m_land.AfterLoad();
    if (m_land.GetK5Mode())
        m_land.SetK5Mode(true);
    CKZRDataList* list = GetObjectList();
    if (list) {
        std::vector<CKZRData*> objects;
        objects.reserve(list->GetCount());
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            objects.push_back(object);
        // The passes below after AfterLoad concern few of the objects: they
        // are picked out while each object is at hand, so a large layout is
        // walked once, not once per pass.
        std::vector<CKZRSYSATS*> atsObjects;
        std::vector<CKZRSYSTrain*> trains;
        std::vector<CKZRData*> jointed, groups;
        for (CKZRData* object : objects) {
            // The track geometry of every object with joints is made below,
            // once the joins are known.
            if (object->RebuildsAfterRead())
                object->readState |= CKZRData::kReadPathsAwaitRebuild;
            object->AfterLoad();
            // Only the ATS and train classes take these type codes (a cast
            // that fails costs a walk of the class tree).
            if (object->typeCode == kTypeSysATS)
                if (auto* ats = dynamic_cast<CKZRSYSATS*>(object))
                    atsObjects.push_back(ats);
            if (object->typeCode == kTypeSysTrain)
                if (auto* train = dynamic_cast<CKZRSYSTrain*>(object))
                    trains.push_back(train);
            if (object->jointCount > 0)
                jointed.push_back(object);
            if (object->IsGroupObject())
                groups.push_back(object);
        }
        // The stored counter may lag behind the commands really in the file
        // (an edited or merged layout): a new command must never take an id
        // that a loaded one holds.
        std::int64_t nextCommandId = 1;
        for (CKZRSYSATS* ats : atsObjects)
            nextCommandId = std::max<std::int64_t>(nextCommandId, std::int64_t(ats->GetMaxCommandId()) + 1);
        m_nextAtsCommandId = static_cast<std::int32_t>(
            std::min<std::int64_t>(nextCommandId, std::numeric_limits<std::int32_t>::max()));
        // Layouts before revision 300 keep no usable joint links: join by
        // place. Newer ones name each joint's partner. Objects without
        // joints have nothing to join or rebuild.
        if (GetDataRevision() < 300) {
            for (CKZRData* object : objects)
                object->ClearJointLinks();
            for (CKZRData* object : objects)
                object->ConnectJoints(true);
            for (CKZRData* object : objects)
                object->RebuildLinkedGeometry();
        } else {
            for (CKZRData* object : jointed)
                object->RelinkJoints();
            for (CKZRData* object : jointed)
                object->RebuildLinkedGeometry();
        }
        // Trains stand on their rails again once the track is joined.
        for (CKZRSYSTrain* train : trains)
            train->FinishLoadPlacement();
        for (CKZRData* object : groups) {
            if (!object->treeNode || !object->IsFolderNode())
                continue;
            CTreeContent* parent = AsTreeContent(object->treeNode)->Parent();
            if (parent && !parent->Parent()) {
                object->UpdateGroupBounds();
                object->PlaceGroupOnLand();
            }
        }
    }
    // Scripts no object or car named are not kept.
    ObjectScriptServices().FinishScriptLoad(this);
    m_tree.FinishLoad();
}

// [SECTION] Writing

namespace {

bool WriteHeader(CKZRDocument& document, CDiskFile& file)
{
    CChunkRecord record;
    auto write = [&]() { return record.Write(file) >= 0; };
    record.Begin(kLayoutHeaderBegin);
    if (!write())
        return false;
    record.Begin(kLayoutVersionInfo);
    record.PutInt(static_cast<std::int32_t>(kLayoutVersion));
    record.PutInt(kLayoutDataRevision);
    record.PutInt(0);
    record.PutInt(document.GetSaveCount());
    std::int64_t now = platform::UnixTime();
    if (now >= kYear3000)
        now = -1;
    record.PutBytes(&now, 8);
    if (!write())
        return false;
    record.Begin(kLayoutTitle);
    record.PutWString(document.GetTitle());
    if (!write())
        return false;
    record.Begin(kLayoutAuthor);
    record.PutString(document.GetAuthor());
    if (!write())
        return false;
    record.Begin(kLayoutDescription);
    record.PutString(document.GetDescription());
    if (!write())
        return false;
    record.Begin(kLayoutSize);
    record.PutInt(static_cast<std::int32_t>(document.GetWidth()));
    record.PutInt(static_cast<std::int32_t>(document.GetDepth()));
    if (!write())
        return false;
    record.Begin(kLayoutCounters);
    record.PutInt(document.NextCarId());
    record.PutInt(document.NextAtsCommandId());
    record.PutInt(document.NextLabelId());
    record.PutInt(document.NextWireId());
    record.PutInt(document.GetKasenType());
    record.PutInt(document.NextScriptId());
    if (!write())
        return false;
    record.Begin(kLayoutSavedView);
    for (int i = 0; i < 4; ++i)
        record.PutInt(0);
    // The editor view's origin and zoom join here with the view; until then
    // the view the file was opened with is kept.
    double x = 0.0, z = 0.0, zoom = 1.0;
    document.GetSavedView(x, z, zoom);
    record.PutDouble(x);
    record.PutDouble(z);
    record.PutDouble(zoom);
    if (!write())
        return false;
    record.Begin(kLayoutFocus);
    for (int i = 0; i < 5; ++i)
        record.PutFloat(document.Focus()[i]);
    if (!write())
        return false;
    record.Begin(kLayoutSsao);
    record.PutFloat(document.GetSsao());
    if (!write())
        return false;
    record.Begin(kLayoutGamma);
    record.PutFloat(document.GetGamma());
    if (!write())
        return false;
    record.Begin(kLayoutExposure);
    record.PutFloat(document.GetExposure());
    if (!write())
        return false;
    record.Begin(kLayoutAutoFitTargets);
    record.PutInt(document.GetAutoFitTargets());
    if (!write())
        return false;
    record.Begin(kLayoutAutoFitDistance);
    record.PutDouble(document.GetAutoFitDistance());
    if (!write())
        return false;
    const DocumentPlanColours& colours = document.PlanColours();
    record.Begin(kLayoutPlanColours);
    record.PutBool(colours.colourSelected);
    for (float c : colours.selectionColour)
        record.PutFloat(c);
    record.PutBool(colours.colourByHeight);
    record.PutDouble(colours.heightMin);
    record.PutDouble(colours.heightMax);
    for (float c : colours.heightColour)
        record.PutFloat(c);
    if (!write())
        return false;
    if (!WriteEmpty(file, kLayoutReserved7F) || !WriteEmpty(file, kLayoutReserved80))
        return false;
    const DocumentStartSettings& start = document.StartSettings();
    record.Begin(kLayoutLowerLand);
    record.PutBool(start.lowerLand);
    if (!write())
        return false;
    record.Begin(kLayoutShowSystemCamera);
    record.PutBool(start.showSystemCamera);
    if (!write())
        return false;
    record.Begin(kLayoutStartTrain);
    record.PutInt(start.startTrain);
    if (!write())
        return false;
    record.Begin(kLayoutStartAts);
    record.PutInt(start.startAts);
    record.PutBool(start.startAtsReversed);
    record.PutBool(false);
    if (!write())
        return false;
    record.Begin(kLayoutStartCamera);
    record.PutBool(start.startAtSetCoordinates);
    for (double v : start.cameraFrom)
        record.PutDouble(v);
    for (double v : start.cameraAt)
        record.PutDouble(v);
    record.PutDouble(start.fieldOfView);
    if (!write())
        return false;
    return WriteEmpty(file, kLayoutHeaderEnd);
}

// The used parts and packages of the objects, first to last.
void CollectUsedParts(CKZRDocument& document, LayoutFileState& state)
{
    state.ClearLists();
    CKZRDataList* list = document.GetObjectList();
    if (!list)
        return;
    std::unordered_map<std::uint32_t, std::size_t> partIndex;
    for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        CKZRParts* part = object->part;
        if (!part)
            continue;
        auto [at, added] = partIndex.try_emplace(part->partId, state.usedParts.size());
        if (!added) {
            ++state.usedParts[at->second].count;
            continue;
        }
        UsedPartEntry entry;
        entry.partId = part->partId;
        // Parts carry no package id until the package table joins the
        // parts library; they all count under package 0.
        entry.packageId = 0;
        CopyName(entry.name, part->name.GetWide().c_str());
        entry.count = 1;
        state.usedParts.push_back(entry);
        auto package = std::find_if(
            state.usedPackages.begin(), state.usedPackages.end(),
            [&](const UsedPackageEntry& p) { return p.packageId == static_cast<std::uint32_t>(entry.packageId); });
        if (package != state.usedPackages.end()) {
            ++package->count;
        } else {
            UsedPackageEntry added{};
            added.packageId = static_cast<std::uint32_t>(entry.packageId);
            added.count = 1;
            state.usedPackages.push_back(added);
        }
    }
}

bool WriteLists(CKZRDocument& document, CDiskFile& file)
{
    LayoutFileState& state = document.FileState();
    CollectUsedParts(document, state);
    CChunkRecord record;
    bool ok = true;
    record.Begin(kLayoutSignature);
    record.PutWString(u"KZR-QJ");
    ok = ok && record.Write(file) >= 0;
    for (const UsedPackageEntry& entry : state.usedPackages) {
        if (!ok)
            break;
        record.Begin(kLayoutUsedPackage);
        record.PutInt(static_cast<std::int32_t>(entry.packageId));
        record.PutInt(entry.count);
        record.PutWCString(entry.name);
        ok = record.Write(file) >= 0;
    }
    for (const UsedPartEntry& entry : state.usedParts) {
        if (!ok)
            break;
        record.Begin(kLayoutUsedPart);
        record.PutInt(static_cast<std::int32_t>(entry.partId));
        record.PutInt(entry.packageId);
        record.PutInt(entry.count);
        record.PutWCString(entry.name);
        ok = record.Write(file) >= 0;
    }
    ok = ok && WriteRaw(file, state.trainPartChunks);
    ok = ok && WriteEmpty(file, kLayoutListsEnd);
    state.ClearLists();
    return ok;
}

bool WriteObjects(CKZRDocument& document, CDiskFile& file)
{
    CKZRDataList* list = document.GetObjectList();
    if (!list)
        return true;
    CKZRData* last = nullptr;
    for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
        last = object;
    // Last to first: the reader puts each new object at the head of the list.
    for (CKZRData* object = last; object; object = static_cast<CKZRData*>(object->GetPrev())) {
        if (WriteObjectBlock(file, *object) != S_OK)
            return false;
    }
    return true;
}

// Every train's cars, then the car blocks kept as read.
bool WriteCars(CKZRDocument& document, CDiskFile& file)
{
    if (CKZRDataList* list = document.GetObjectList()) {
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(object); train && train->WriteCarChunks(file) != S_OK)
                return false;
    }
    return WriteRaw(file, document.FileState().sectionChunks[kSectionCars]);
}

bool WriteContainerModels(CKZRDocument& document, CDiskFile& file)
{
    std::vector<CKZRSYSTrain*> trains;
    if (CKZRDataList* list = document.GetObjectList()) {
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext()))
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(object))
                trains.push_back(train);
    }
    return WriteUsedContainerModels(file, trains);
}

bool WriteResourceList(CDiskFile& file, const COptionResourceList& list, std::uint32_t begin, std::uint32_t end)
{
    return WriteEmpty(file, begin) && list.WriteChunks(file) == S_OK && WriteEmpty(file, end);
}

bool WriteSection(CKZRDocument& document, CDiskFile& file, int section)
{
    LayoutFileState& state = document.FileState();
    switch (section) {
    case kSectionHeader:
        return WriteHeader(document, file);
    case kSectionLists:
        return WriteLists(document, file);
    case kSectionTree:
        return document.Tree().Save(file) == S_OK;
    case kSectionObjects:
        return WriteObjects(document, file);
    case kSectionCars:
        return WriteCars(document, file);
    case kSectionContainerModels:
        return WriteContainerModels(document, file);
    case kSectionLabels: {
        // Many small records: gathered into large writes.
        CChunkRecord record;
        record.BeginGathering(file);
        bool written = true;
        for (CLabel* label = document.GetFirstLabel(); label && written; label = label->Next())
            written = label->WriteChunks(file, record) == 0;
        return record.EndGathering() && written;
    }
    case kSectionWires: {
        CChunkRecord record;
        record.BeginGathering(file);
        bool written = true;
        for (CKasen* wire = document.GetFirstKasen(); wire && written; wire = wire->Next())
            written = wire->WriteChunks(file, record) == 0;
        return record.EndGathering() && written;
    }
    case kSectionSystemResources:
        return WriteResourceList(file, document.SystemResources(), kLayoutSystemListBegin, kLayoutSystemListEnd);
    case kSectionLand:
        return document.Land().WriteChunks(file) == S_OK;
    case kSectionSky:
        return document.Sky().Save(file) == S_OK;
    case kSectionLayoutResources:
        return WriteResourceList(file, document.LayoutResources(), kLayoutLayoutListBegin, kLayoutLayoutListEnd);
    case kSectionEnd:
        return WriteEmpty(file, kLayoutEnd);
    case kSectionLayoutScript:
        if (CObjectScript* script = document.GetLayoutScript())
            if (ObjectScriptServices().SaveLayoutScript(*script, file) != S_OK)
                return false;
        return WriteRaw(file, state.sectionChunks[section]);
    case kSectionUserTrains: {
        std::vector<RegisteredUserTrain> registered;
        if (CAppBase* app = CAppBase::Get())
            app->UserTrains().ListRegistered(registered);
        // Chunks of the range this program does not know follow as read.
        return WriteUserTrainChunks(file, registered, state.userTrainIds) &&
               WriteRaw(file, state.sectionChunks[section]);
    }
    default:
        // Any other section: as read.
        return section >= 0 && section < kSectionCount && WriteRaw(file, state.sectionChunks[section]);
    }
}

} // namespace

HRESULT WriteLayoutDocument(CKZRDocument& document, CDiskFile& file)
{
    const std::uint8_t prologue[8] = {0x40, 0x42, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00};
    if (file.WriteBytes(prologue, sizeof prologue) != sizeof prologue)
        return E_FAIL;
    LayoutFileState& state = document.FileState();
    if (!WriteRaw(file, state.unknownAfter[kSectionPrologue]))
        return E_FAIL;
    document.SetSaveCount(document.GetSaveCount() + 1);
    for (int section = kSectionHeader; section <= kSectionEnd; ++section) {
        if (!WriteSection(document, file, section))
            return E_FAIL;
        if (section != kSectionEnd && !WriteRaw(file, state.unknownAfter[section]))
            return E_FAIL;
    }
    return S_OK;
}

// [SECTION] Saving

namespace {

// The layout written to a new temporary file beside `path` and flushed to
// disk, `digest` (when asked for) the SHA-256 of the bytes written, read
// back through the file that wrote them; null, or what failed (the
// temporary file is gone then).
const char* WriteLayoutBeside(CKZRDocument& document, const std::u16string& path, std::u16string& temp,
                              std::string* digest = nullptr)
{
    std::u16string folder = GetFileFolder(path.c_str());
    if (folder.empty())
        folder.push_back(u'.');
    if (StepFails(LayoutSaveStep::TempName) || !platform::CreateTempFile(folder, u"SV", u".tmp", temp)) {
        temp.clear();
        return "no temporary file beside the layout";
    }
    const char* failed = nullptr;
    {
        CDiskFile file;
        if (StepFails(LayoutSaveStep::CreateTemp) || file.CreateForReadBack(temp) != S_OK)
            failed = "temporary file not created";
        else if (WriteLayoutDocument(document, file) != S_OK)
            failed = "write";
        else if (StepFails(LayoutSaveStep::Sync) || !file.GetFile()->Sync())
            failed = "flush to disk";
        else if (digest)
            *digest = FileDigestForTrust(file);
        if (failed)
            file.Close();
        else if (file.Close() != S_OK || StepFails(LayoutSaveStep::Close))
            failed = "close";
    }
    if (failed)
        platform::RemoveFile(temp);
    return failed;
}

} // namespace

HRESULT SaveLayoutFile(CKZRDocument& document, const std::u16string& path)
{
    // What a failed save must leave as it was.
    const std::int32_t saveCount = document.GetSaveCount();
    const std::u16string oldPath(document.GetLayoutPath());
    const std::u16string oldBaseName = document.GetBaseName();
    std::u16string temp;
    auto fail = [&](const char* what) {
        if (!temp.empty())
            platform::RemoveFile(temp);
        document.SetSaveCount(saveCount);
        document.SetFilePath(oldPath);
        document.SetBaseName(oldBaseName);
        BootLog().Print("layout file: save failed (%s)", what);
        return E_FAIL;
    };
    document.SetFilePath(path);
    document.SetBaseName(GetFileBaseName(path.c_str()));
    // The digest is of the bytes written, read back through the file that
    // wrote them: never of whatever the path names after the rename.
    std::string digest;
    if (const char* failed = WriteLayoutBeside(document, path, temp, &digest)) {
        temp.clear();
        return fail(failed);
    }

    const bool hadTarget = platform::IsRegularFile(path);
    const std::u16string backup = ChangeFileExtension(path.c_str(), u"bak");
    if (hadTarget) {
        // Renaming replaces an older backup in one step.
        if (StepFails(LayoutSaveStep::Backup) || backup.empty() || !platform::MoveFile(path, backup))
            return fail("backup");
    }
    if (StepFails(LayoutSaveStep::Replace) || !platform::MoveFile(temp, path)) {
        if (hadTarget)
            platform::MoveFile(backup, path);
        return fail("rename into place");
    }
    document.SetFileDigest(std::move(digest));
    document.Undo().MarkSaved();
    document.OnUndoStateChanged();
    return S_OK;
}

HRESULT SaveLayoutCopy(CKZRDocument& document, const std::u16string& path, std::string* digest)
{
    const std::int32_t saveCount = document.GetSaveCount();
    std::u16string temp;
    const char* failed = WriteLayoutBeside(document, path, temp, digest);
    document.SetSaveCount(saveCount);
    if (!failed && (StepFails(LayoutSaveStep::Replace) || !platform::MoveFile(temp, path))) {
        platform::RemoveFile(temp);
        failed = "rename into place";
    }
    if (failed) {
        BootLog().Print("layout file: copy not written (%s)", failed);
        return E_FAIL;
    }
    return S_OK;
}
