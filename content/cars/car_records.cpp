// A car's data block in layout and formation files, its undo snapshots and
// the setters they restore through.
#include <algorithm>
#include <cstring>

#include "content/cars/car.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/file/object_chunks.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_undo.h"
#include "platform/encoding/byte_order.h"

namespace {

// Turns a car's state into tagged records and back, for layout files, formation files and undo.
// Saving writes a record per group of fields; loading handles one record at a time and reads into
// locals before it touches the car. Two further loaders bring older records with fixed field
// positions into the same members. The undo half pushes a snapshot struct per group to the train's
// document, and ApplyUndo recognises the struct and copies it back. Fields carry no names in a
// record, so the order and widths used for writing have to match those used for reading.
enum CarChunk : std::uint32_t {
    kCarFlags = 0x21001,
    kCarContainerSlot = 0x21006,
    kCarObjectLinks = 0x21005,
    kCarTexture = 0x21008,
    kCarColourKey = 0x21009,
    kCarSwitches = 0x21010,
    kCarSwitches2 = 0x21012,
    kCarLightParam = 0x21013,
    kCarPantograph = 0x21020,
    kCarHeadmarks = 0x21030,
    kCarOptions = 0x21040,
    kCarDoor = 0x21060,
    kCarName = 0x21070,
    kCarScript = 0x21004,
};

// The switches a LIGHT record holds: all but smoke (index 5).
constexpr int kLightSwitches[8] = {0, 1, 2, 3, 4, 6, 7, 8};
// Smoke goes into the DISP record instead, so the two records together cover indexes 0 to 8.
constexpr int kSmokeSwitch = 5;

CObjectDocument* DocumentOf(const CKZRCar& car)
{
    return car.train ? car.train->document : nullptr;
}

// The struct is passed by address and size under its own kUndoType, so T has to be plain data. A
// car without a train, or a train without a document, pushes nothing.
template <typename T>
void PushCarRecord(CKZRCar& car, const T& info)
{
    if (CObjectDocument* document = DocumentOf(car))
        document->PushUndoRecord(kUndoKindCar, car.id, T::kUndoType, &info, sizeof info);
}

} // namespace

// [SECTION] Setters

void CKZRCar::SetName(const std::u16string& text)
{
    // name and nameUtf8 hold the same text, so a new name has to go through here to keep them
    // equal; LoadChunk and ApplyUndo both do.
    name = text;
    WStringToUtf8(nameUtf8, name);
}

// Sets each pantograph that has the id and does not stop at the first. An id that matches none
// changes nothing.
void CKZRCar::SetPantograph(std::int32_t nodeId, std::uint8_t raised)
{
    for (auto* panto = static_cast<CKZRCarPanto*>(GetList(kPantos)); panto;
         panto = static_cast<CKZRCarPanto*>(panto->GetNext()))
        if (panto->nodeId == nodeId)
            panto->raised = raised;
}

// [SECTION] Data block

HRESULT CKZRCar::SaveChunks(CDiskFile& file)
{
    // Every record is written even after a failure, but one failed write
    // fails the save: the caller must not keep a file with a hole in it.
    CChunkRecord r;
    bool failed = false;
    // Write has to stand before failed in this expression: the other way round, || would no longer
    // call it after the first failure.
    auto write = [&]() { failed = r.Write(file) < 0 || failed; };
    r.Begin(kCarFlags);
    r.PutBool(reserved != 0);
    r.PutBool(reversed != 0);
    write();
    r.Begin(kCarTexture);
    r.PutInt(textureId);
    r.PutBytes(textureName, sizeof textureName);
    write();
    r.Begin(kCarName);
    r.PutWString(name);
    write();
    r.Begin(kCarOptions);
    // The count goes ahead of the bytes because LoadChunk uses it to decide how many sets to read.
    r.PutInt(kOptionSets);
    r.PutBytes(optionDisplay, kOptionSets);
    write();
    r.Begin(kCarSwitches);
    // The split at index 6 is part of the format: LoadChunk fills 0 to 5 from this record and the
    // rest from kCarSwitches2.
    for (int i = 0; i < 6; ++i)
        r.PutBool(initialSwitches[i] != 0);
    write();
    r.Begin(kCarSwitches2);
    for (int i = 6; i < kSwitches; ++i)
        r.PutBool(initialSwitches[i] != 0);
    write();
    for (int i = 0; i < kLightParams; ++i) {
        r.Begin(kCarLightParam);
        // Each light has a record of its own headed by its index, so the order of these records
        // does not matter on loading.
        r.PutInt(i);
        for (int c = 0; c < 3; ++c)
            r.PutFloat(lightParams[i].colour[c]);
        r.PutFloat(lightParams[i].intensity);
        // Four zero floats close the record; LoadChunk reads four values at this point and drops
        // them.
        for (int k = 0; k < 4; ++k)
            r.PutFloat(0.0f);
        write();
    }
    r.Begin(kCarHeadmarks);
    r.PutInt(kHeadmarks);
    r.PutBytes(headmarkDisplay, kHeadmarks);
    write();
    // The clamp keeps a bad count from reaching outside containerSlots: -1 writes no slot and 20
    // writes 16.
    for (int i = 0; i < std::clamp(containerSlotCount, 0, kContainerSlots); ++i) {
        r.Begin(kCarContainerSlot);
        r.PutInt(i);
        r.PutBytes(containerSlots[i].name, sizeof containerSlots[i].name);
        r.PutInt(containerSlots[i].reserved);
        r.PutInt(containerSlots[i].nodeNumber);
        write();
    }
    // All links are written, used or not, because LoadChunk reads a fixed kObjectLinks of them.
    r.Begin(kCarObjectLinks);
    r.PutInt(kObjectLinks);
    for (const CarObjectLink& link : objectLinks) {
        r.PutInt(link.objectId);
        r.PutVector(link.offset);
        r.PutFloat(link.angle);
    }
    write();
    // The node id ties the saved state to its pantograph, so a different order of nodes in the
    // list does no harm on loading.
    for (auto* panto = static_cast<CKZRCarPanto*>(GetList(kPantos)); panto;
         panto = static_cast<CKZRCarPanto*>(panto->GetNext())) {
        r.Begin(kCarPantograph);
        r.PutInt(panto->nodeId);
        r.PutBool(panto->raised != 0);
        write();
    }
    for (auto* door = static_cast<CKZRCarDoor*>(GetList(kDoors)); door;
         door = static_cast<CKZRCarDoor*>(door->GetNext())) {
        r.Begin(kCarDoor);
        r.PutInt(door->nodeId);
        r.PutBool(door->doorByte != 0);
        write();
    }
    r.Begin(kCarColourKey);
    r.PutBool(textureColourKey != 0);
    write();
    // The record holds just the script id, and the script itself follows through SaveCarScript. A
    // car without a train gives 0 as the train id.
    if (script) {
        CObjectScriptServices& scripts = ObjectScriptServices();
        r.Begin(kCarScript);
        r.PutInt(scripts.GetScriptId(*script));
        write();
        if (scripts.SaveCarScript(*script, file, train ? static_cast<std::int32_t>(train->id) : 0, id) != S_OK)
            failed = true;
    }
    return failed ? E_FAIL : S_OK;
}

// True means that the tag belongs to a car, even if the record was too short or named an unknown
// slot or node; false leaves the tag to the caller. Where a case tests IsReadPastEnd, it does so
// before storing what it read, so values from beyond the end do not reach the car.
bool CKZRCar::LoadChunk(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case kCarScript: {
        const std::int32_t scriptId = record.GetInt();
        if (record.IsReadPastEnd())
            return true;
        // No script is created here; its id is remembered and reserved in the document.
        loadedScriptId = scriptId;
        if (CObjectDocument* document = DocumentOf(*this))
            document->ReserveScriptId(scriptId);
        return true;
    }
    case kCarFlags: {
        const bool isReserved = record.GetBool();
        const bool isReversed = record.GetBool();
        if (!record.IsReadPastEnd()) {
            reserved = isReserved ? 1 : 0;
            reversed = isReversed ? 1 : 0;
        }
        // Cleared even if the record was short. The car's place on the track is not part of this
        // record, and PlaceOnTrack sets onRail again once the body pass succeeds.
        onRail = 0;
        return true;
    }
    case kCarContainerSlot: {
        const std::int32_t index = record.GetInt();
        // The car holds 16 slots: a slot outside them is left out.
        if (record.IsReadPastEnd())
            return true;
        if (index < 0 || index >= kContainerSlots) {
            BootLog().Print("car %d: container slot %d is outside the car's 16 and is left out", id, index);
            return true;
        }
        // Works on a copy of the stored slot: a name that cannot be read keeps its old text, and a
        // record cut short changes nothing.
        CarContainerSlot slot = containerSlots[index];
        char16_t text[48] = {};
        if (record.GetBytes(text, sizeof text))
            std::copy(std::begin(text), std::end(text), slot.name);
        // The 48 units from the file may come without a terminator, so the last one is forced to
        // zero.
        slot.name[47] = u'\0';
        slot.reserved = record.GetInt();
        slot.nodeNumber = record.GetInt();
        if (record.IsReadPastEnd())
            return true;
        containerSlots[index] = slot;
        // Slots may arrive in any order, so the count only grows: index 4 after a count of 2 gives
        // 5, and a later index 1 leaves it at 5.
        containerSlotCount = std::max(containerSlotCount, index + 1);
        return true;
    }
    case kCarTexture: {
        const std::int32_t texture = record.GetInt();
        if (record.IsReadPastEnd())
            return true;
        textureId = texture;
        char16_t text[64] = {};
        // The id is already stored at this point, so a record without a full name changes the id
        // alone.
        if (record.GetBytes(text, sizeof text)) {
            std::copy(std::begin(text), std::end(text), textureName);
            textureName[63] = u'\0';
        }
        return true;
    }
    case kCarName: {
        const char16_t* text = record.GetWCString();
        if (!record.IsReadPastEnd())
            SetName(text);
        return true;
    }
    case kCarOptions: {
        const std::int32_t count = record.GetInt();
        // A count above kOptionSets is cut so that the read stays within bytes, and a negative one
        // becomes 0. Since bytes starts as a copy of the present values, a count of 3 replaces the
        // first three sets and keeps the rest.
        const std::size_t capacity = static_cast<std::size_t>(std::clamp(count, 0, kOptionSets));
        std::uint8_t bytes[kOptionSets];
        std::copy(std::begin(optionDisplay), std::end(optionDisplay), bytes);
        if (record.GetBytes(bytes, capacity))
            std::copy(std::begin(bytes), std::end(bytes), optionDisplay);
        return true;
    }
    case kCarSwitches:
    case kCarSwitches2: {
        // One case serves both records, and only the range from first up to last is copied, so
        // switches of the other record keep their values.
        const int first = record.GetTag() == kCarSwitches ? 0 : 6;
        const int last = record.GetTag() == kCarSwitches ? 6 : kSwitches;
        std::uint8_t values[kSwitches] = {};
        for (int i = first; i < last; ++i)
            values[i] = record.GetBool() ? 1 : 0;
        if (!record.IsReadPastEnd())
            std::copy(values + first, values + last, initialSwitches + first);
        return true;
    }
    case kCarLightParam: {
        // A negative index lands on light 0. An index past the array is dropped further down,
        // after its floats have been read.
        const std::int32_t index = std::max(record.GetInt(), 0);
        float values[4];
        for (float& v : values)
            v = record.GetFloat();
        for (int k = 0; k < 4; ++k)
            record.GetFloat();
        if (index < kLightParams && !record.IsReadPastEnd()) {
            CarLightParam& param = lightParams[index];
            std::copy(values, values + 3, param.colour);
            // The record carries three colour components, so the fourth is set to 1 here.
            param.colour[3] = 1.0f;
            param.intensity = values[3];
        }
        return true;
    }
    case kCarHeadmarks: {
        // The count is read just to get past it; the record has to hold kHeadmarks bytes whatever
        // it says.
        record.GetInt();
        std::uint8_t bytes[kHeadmarks];
        std::copy(std::begin(headmarkDisplay), std::end(headmarkDisplay), bytes);
        if (record.GetBytes(bytes, kHeadmarks))
            std::copy(std::begin(bytes), std::end(bytes), headmarkDisplay);
        return true;
    }
    case kCarObjectLinks: {
        record.GetInt();
        // Read into a local array first, so one missing value leaves all of the car's links as
        // they were.
        CarObjectLink links[kObjectLinks];
        for (CarObjectLink& link : links) {
            link.objectId = record.GetInt();
            const double(&offset)[3] = record.GetVector();
            std::copy(std::begin(offset), std::end(offset), link.offset);
            link.angle = record.GetFloat();
        }
        if (!record.IsReadPastEnd())
            std::copy(std::begin(links), std::end(links), objectLinks);
        return true;
    }
    case kCarPantograph:
    case kCarDoor: {
        // One search serves pantographs and doors, since both records are a node id and a flag. An
        // id without a node is dropped and the record still counts as handled.
        const std::int32_t nodeId = record.GetInt();
        const std::uint8_t value = record.GetBool() ? 1 : 0;
        if (record.IsReadPastEnd())
            return true;
        // The first node with the id.
        for (auto* node = GetList(record.GetTag() == kCarPantograph ? kPantos : kDoors); node;
             node = node->NextNode()) {
            if (node->nodeId != nodeId)
                continue;
            if (record.GetTag() == kCarPantograph)
                static_cast<CKZRCarPanto*>(node)->raised = value;
            else
                static_cast<CKZRCarDoor*>(node)->doorByte = value;
            break;
        }
        return true;
    }
    case kCarColourKey: {
        const bool key = record.GetBool();
        if (!record.IsReadPastEnd())
            textureColourKey = key ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

// [SECTION] Formation files

HRESULT CKZRCar::SaveFormationChunks(CDiskFile& file)
{
    // The steps up to the data block stop at the first failed write, unlike SaveChunks, which goes
    // on and reports the failure at its end.
    CChunkRecord r;
    r.Begin(kFormationCarPrologue);
    r.PutInt(id);
    r.PutInt(0);
    if (r.Write(file) < 0)
        return E_FAIL;
    if (script) {
        CObjectScriptServices& scripts = ObjectScriptServices();
        char functionName[260] = {};
        const std::string text = scripts.GetFunctionName(*script);
        // At most 259 bytes are copied into the zeroed 260, so a terminator remains: a name of 300
        // bytes is cut to 259.
        std::memcpy(functionName, text.data(), std::min<std::size_t>(text.size(), sizeof functionName - 1));
        r.Begin(kFormationCarScriptName);
        r.PutBytes(functionName, sizeof functionName);
        if (r.Write(file) < 0)
            return E_FAIL;
        // The script is framed by a begin and an end record, because LoadFormationChunk reads it
        // as a block up to the end tag.
        r.Begin(kFormationCarScriptBegin);
        r.PutInt(scripts.GetScriptId(*script));
        if (r.Write(file) < 0 ||
            scripts.SaveCarScript(*script, file, train ? static_cast<std::int32_t>(train->id) : 0, id) != S_OK)
            return E_FAIL;
        r.Begin(kFormationCarScriptEnd);
        if (r.Write(file) < 0)
            return E_FAIL;
    }
    return SaveChunks(file);
}

// False comes only from a script block that could not be read. The result of LoadChunk is dropped,
// so a record with an unknown tag is passed over and loading goes on.
bool CKZRCar::LoadFormationChunk(CChunkRecord& record, CDiskFile& file)
{
    switch (record.GetTag()) {
    // Nothing is taken from these two records; in particular the car keeps its own id rather than
    // the one in the prologue.
    case kFormationCarPrologue:
    case kFormationCarScriptName:
        return true;
    case kFormationCarScriptBegin: {
        // Kept whatever the user answered: a refused script stays with the
        // car, unrun, and is saved with it.
        CObjectScript* own = GetOrCreateScript();
        // The block is read from file rather than from record, since the script follows the begin
        // record. A car without a train passes a null pointer in place of the user's answer.
        if (!ReadFormationScriptBlock(file, own, kFormationCarScriptEnd, train ? train->loadFormationTrust : nullptr))
            return false;
        if (own)
            ObjectScriptServices().SetCar(*own, *this);
        return true;
    }
    default:
        LoadChunk(record);
        return true;
    }
}

// Reads records of tag, size and payload until 0x1001, and returns false as soon as the data runs
// out. Values are stored record by record, so after a false return the car keeps what was read
// before the break.
bool CKZRCar::LoadLegacyTrnRecords(CLegacyCursor& cursor)
{
    // Old state is cleared first because a record can be absent: without this, an earlier script
    // would survive, and so would an earlier headmark, since 0x1020 only ever switches one on.
    if (script) {
        ObjectScriptServices().DeleteScript(script);
        script = nullptr;
    }
    for (CarObjectLink& link : objectLinks)
        link = CarObjectLink{};
    std::fill(std::begin(headmarkDisplay), std::end(headmarkDisplay), std::uint8_t{0});
    for (;;) {
        // size matters only for skipping an unknown tag. The known tags read a fixed layout and do
        // not compare it with size.
        std::int32_t tag = 0, size = 0;
        if (!cursor.ReadInt(tag) || !cursor.ReadInt(size))
            return false;
        std::int32_t value = 0;
        switch (tag) {
        case 0x1001:
            return true;
        case 0x1002:
            if (!cursor.ReadInt(value))
                return false;
            reversed = value != 0;
            break;
        case 0x1003:
        case 0x1004:
            if (!cursor.ReadInt(value))
                return false;
            initialSwitches[tag == 0x1003 ? 0 : 1] = value != 0;
            break;
        case 0x1008: {
            // The older script records: {tag, length, payload} up to 0x8001,
            // the text in 0x8000.
            std::u16string text;
            for (;;) {
                std::int32_t inner = 0, length = 0;
                if (!cursor.ReadInt(inner) || !cursor.ReadInt(length))
                    return false;
                if (inner == 0x8001)
                    break;
                if (inner == 0x8000) {
                    std::int32_t count = 0;
                    // count is in 16-bit units, so it is held against half the remaining bytes
                    // before anything is allocated: with 100 bytes left, 50 is accepted and 51
                    // refused.
                    if (!cursor.ReadInt(count) || count < 0 ||
                        static_cast<std::size_t>(count) > cursor.GetRemaining() / 2)
                        return false;
                    text.resize(static_cast<std::size_t>(count));
                    if (!cursor.ReadBytes(text.data(), text.size() * 2))
                        return false;
                } else if (!cursor.SkipSigned(length)) {
                    return false;
                }
            }
            // GetOrCreateScript runs as part of the condition, so it is called even when the
            // record has no text; only the import is skipped then.
            if (CObjectScript* own = GetOrCreateScript(); own && !text.empty())
                ObjectScriptServices().ImportLegacyText(*own, text);
            break;
        }
        case 0x1011: {
            if (!cursor.ReadInt(value))
                return false;
            // The payload holds kContainerSlots slots whatever the count says, each as number,
            // name and reserved, an order that differs from SaveChunks. The local array keeps the
            // car's slots whole if the data ends midway.
            CarContainerSlot slots[kContainerSlots];
            for (CarContainerSlot& slot : slots) {
                if (!cursor.ReadInt(slot.nodeNumber) || !cursor.ReadBytes(slot.name, sizeof slot.name) ||
                    !cursor.ReadInt(slot.reserved))
                    return false;
                slot.name[47] = u'\0';
            }
            std::copy(std::begin(slots), std::end(slots), containerSlots);
            // The car holds 16 slots: a larger count is bounded by them.
            containerSlotCount = std::clamp(value, 0, kContainerSlots);
            if (value != containerSlotCount)
                BootLog().Print("car %d: older slot count %d cut to %d", id, value, containerSlotCount);
            break;
        }
        case 0x1020: {
            // The first four integers are the pantographs with node ids 1 to 4, the fifth is
            // switch 3 and the sixth is a headmark counted from 1. A 3 there sets
            // headmarkDisplay[2], and a 0 sets none.
            std::int32_t values[6] = {};
            if (!cursor.ReadBytes(values, sizeof values))
                return false;
            for (int i = 0; i < 4; ++i)
                SetPantograph(i + 1, static_cast<std::uint8_t>(values[i] != 0 ? 1 : 0));
            initialSwitches[3] = values[4] != 0;
            if (values[5] >= 1 && values[5] <= kHeadmarks)
                headmarkDisplay[values[5] - 1] = 1;
            break;
        }
        case 0x1021: {
            std::uint8_t bytes[32];
            if (!cursor.ReadBytes(bytes, sizeof bytes))
                return false;
            // A flag takes four bytes and is on if any of them is nonzero, so byte order plays no
            // part. Flag 1, for example, comes from bytes 4 to 7.
            for (int i = 0; i < 8; ++i)
                optionDisplay[i] = (bytes[4 * i] | bytes[4 * i + 1] | bytes[4 * i + 2] | bytes[4 * i + 3]) != 0;
            break;
        }
        case 0x1022:
            if (!cursor.ReadInt(textureId))
                return false;
            // This record brings an id but no name, so the old name is cleared rather than left
            // beside the new id.
            std::fill(std::begin(textureName), std::end(textureName), u'\0');
            break;
        case 0x1023:
            // The 12 bytes after the value are passed over to reach the next record, which makes a
            // payload of 16.
            if (!cursor.ReadInt(value) || !cursor.Skip(12))
                return false;
            initialSwitches[2] = value != 0;
            break;
        default:
            if (!cursor.SkipSigned(size))
                return false;
            break;
        }
    }
}

// [SECTION] Undo

void CKZRCar::PushUndoDisp()
{
    KZRCarUndoInfo_DISP info{};
    info.reserved = reserved;
    info.reversed = reversed;
    info.smoke = initialSwitches[kSmokeSwitch];
    std::copy(std::begin(headmarkDisplay), std::end(headmarkDisplay), info.headmarkDisplay);
    info.textureColourKey = textureColourKey;
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoLight()
{
    KZRCarUndoInfo_LIGHT info{};
    for (int i = 0; i < 8; ++i)
        info.switches[i] = initialSwitches[kLightSwitches[i]];
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoOption()
{
    KZRCarUndoInfo_OPTION info{};
    std::copy(std::begin(optionDisplay), std::end(optionDisplay), info.optionDisplay);
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoPantograph()
{
    KZRCarUndoInfo_PANTOGRAPH info{};
    int n = 0;
    // Fills at most kUndoPantographs entries; pantographs after those are not in the snapshot.
    // Unfilled entries keep node id 0, which ApplyUndo takes as empty.
    for (auto* panto = static_cast<CKZRCarPanto*>(GetList(kPantos)); panto && n < kUndoPantographs;
         panto = static_cast<CKZRCarPanto*>(panto->GetNext()), ++n) {
        info.nodeIds[n] = panto->nodeId;
        info.raised[n] = panto->raised;
    }
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoLightParam()
{
    KZRCarUndoInfo_LIGHTPARAM info{};
    for (int i = 0; i < kLightParams; ++i) {
        // A row is four colour components followed by the intensity at index 4, and ApplyUndo
        // unpacks it in the same way.
        std::copy(std::begin(lightParams[i].colour), std::end(lightParams[i].colour), info.params[i]);
        info.params[i][4] = lightParams[i].intensity;
    }
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoObjLink()
{
    KZRCarUndoInfo_OBJLINK info{};
    for (int i = 0; i < kObjectLinks; ++i) {
        info.links[i].objectId = objectLinks[i].objectId;
        std::copy(std::begin(objectLinks[i].offset), std::end(objectLinks[i].offset), info.links[i].offset);
        info.links[i].angle = objectLinks[i].angle;
    }
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoOnRail()
{
    KZRCarUndoInfo_ONRAIL info{};
    info.onRail = onRail;
    // Ids are stored instead of pointers, because a pointer could outlive its object before the
    // record is applied. 0 means none.
    info.turntableId = turntable ? static_cast<std::int32_t>(turntable->id) : 0;
    info.pointId = point ? static_cast<std::int32_t>(point->id) : 0;
    PushCarRecord(*this, info);
}

void CKZRCar::PushUndoName()
{
    CObjectDocument* document = DocumentOf(*this);
    if (!document)
        return;
    // The text has no fixed size, so it is passed beside the struct, which holds its length in
    // UTF-16 units. ApplyUndo takes the text back from wideText.
    KZRCarUndoInfo_NAME info{};
    info.length = static_cast<std::int64_t>(name.size());
    document->PushUndoRecordWithText(kUndoKindCar, id, KZRCarUndoInfo_NAME::kUndoType, &info, sizeof info, name);
}

void CKZRCar::PushUndoAll()
{
    // The script pushes its own undo, while the car pushes a separate record for each group, which
    // ApplyUndo then restores one at a time.
    if (script)
        ObjectScriptServices().PushUndo(*script);
    PushUndoPantograph();
    PushUndoOption();
    PushUndoLight();
    PushUndoDisp();
    PushUndoOnRail();
    PushUndoObjLink();
    PushUndoLightParam();
    PushUndoName();
}

// Get both tests the type and fills the struct, so the first match decides which group is
// restored. False says that the record holds none of the car's structs.
bool CKZRCar::ApplyUndo(const UndoRecord& record)
{
    if (KZRCarUndoInfo_PANTOGRAPH info; record.Get(info)) {
        for (int i = 0; i < kUndoPantographs; ++i)
            if (info.nodeIds[i] != 0)
                SetPantograph(info.nodeIds[i], info.raised[i]);
        return true;
    }
    if (KZRCarUndoInfo_OPTION info; record.Get(info)) {
        std::copy(std::begin(info.optionDisplay), std::end(info.optionDisplay), optionDisplay);
        return true;
    }
    if (KZRCarUndoInfo_LIGHT info; record.Get(info)) {
        for (int i = 0; i < 8; ++i)
            initialSwitches[kLightSwitches[i]] = info.switches[i];
        return true;
    }
    if (KZRCarUndoInfo_DISP info; record.Get(info)) {
        reserved = info.reserved;
        reversed = info.reversed;
        initialSwitches[kSmokeSwitch] = info.smoke;
        std::copy(std::begin(info.headmarkDisplay), std::end(info.headmarkDisplay), headmarkDisplay);
        textureColourKey = info.textureColourKey;
        return true;
    }
    if (KZRCarUndoInfo_ONRAIL info; record.Get(info)) {
        onRail = static_cast<std::uint8_t>(info.onRail & 0xFF);
        CObjectDocument* document = DocumentOf(*this);
        CKZRDataList* list = document ? document->GetObjectList() : nullptr;
        // Ids are looked up afresh in the document's object list. An id of 0, or a car without a
        // document, gives a null pointer.
        auto find = [&](std::int32_t objectId) -> CKZRData* {
            return list && objectId != 0 ? list->FindById(static_cast<std::uint32_t>(objectId)) : nullptr;
        };
        turntable = find(info.turntableId);
        point = find(info.pointId);
        return true;
    }
    if (KZRCarUndoInfo_OBJLINK info; record.Get(info)) {
        for (int i = 0; i < kObjectLinks; ++i) {
            objectLinks[i].objectId = info.links[i].objectId;
            std::copy(std::begin(info.links[i].offset), std::end(info.links[i].offset), objectLinks[i].offset);
            objectLinks[i].angle = info.links[i].angle;
        }
        return true;
    }
    if (KZRCarUndoInfo_LIGHTPARAM info; record.Get(info)) {
        for (int i = 0; i < kLightParams; ++i) {
            std::copy(info.params[i], info.params[i] + 4, lightParams[i].colour);
            lightParams[i].intensity = info.params[i][4];
        }
        return true;
    }
    if (record.Holds<KZRCarUndoInfo_NAME>()) {
        SetName(record.wideText);
        return true;
    }
    return false;
}

// [SECTION] Older layout stream

int CKZRCar::LoadLegacyLayoutRecords(CDiskFile& file)
{
    // Returns 0 at the end tag and -1 if a head or payload cannot be read. A payload is loaded
    // whole before its tag is examined, so a skipped record leaves the file at the start of the
    // next one.
    constexpr std::uint32_t kEnd = 0x20602;
    // What each record must hold at least; a shorter one is skipped.
    static constexpr struct {
        // 0x20611 needs 4 + 16 * 104 = 1668 bytes: the count, then 16 slots of a 4-byte number, 96
        // bytes of name and 4 bytes of reserved.
        std::uint32_t tag;
        std::size_t size;
    } kSizes[] = {{0x20603, 28}, {0x20606, 4}, {0x20611, 4 + 16 * 104}, {0x20620, 24}, {0x20621, 32},
                  {0x20622, 4},  {0x20623, 16}};
    // Reset so that a stream without a 0x20606 record does not leave the id of an earlier load in
    // place.
    loadedScriptId = 0;
    CObjectDocument* document = train ? train->document : nullptr;
    std::vector<std::uint8_t> payload;
    // Does no bounds check of its own and relies on the sizes above: 0x20603 reads its last
    // integer at offset 24, which ends at 28, the size demanded. A case that reads further needs a
    // larger entry.
    auto intAt = [&](std::size_t at) { return static_cast<std::int32_t>(LoadLE32(payload.data() + at)); };
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "car", static_cast<std::uint32_t>(id), head))
            return -1;
        if (head.tag == kEnd)
            return 0;
        // The size comes from the file, so it is checked before it is used to allocate payload.
        if (!OldRecordFits(file, "car", static_cast<std::uint32_t>(id), head, 1 << 20))
            return -1;
        payload.resize(static_cast<std::size_t>(head.size));
        if (head.size > 0 && file.Read(payload.data(), payload.size()) != 1)
            return -1;
        // 0 marks a tag that is not in kSizes, and such a record is passed over. A new case in the
        // switch is therefore never reached unless its tag is added to the table too.
        std::size_t needed = 0;
        for (const auto& entry : kSizes)
            if (entry.tag == head.tag)
                needed = entry.size;
        if (needed == 0)
            continue;
        if (payload.size() < needed) {
            BootLog().Print("car %d: older record 0x%X at offset %lld is too short (%d bytes); skipped", id, head.tag,
                            static_cast<long long>(head.offset), head.size);
            continue;
        }
        switch (head.tag) {
        case 0x20603:
            reversed = intAt(16) != 0 ? 1 : 0;
            initialSwitches[0] = intAt(20) != 0 ? 1 : 0;
            initialSwitches[1] = intAt(24) != 0 ? 1 : 0;
            break;
        case 0x20606:
            loadedScriptId = intAt(0);
            if (document)
                document->ReserveScriptId(loadedScriptId);
            break;
        case 0x20611: {
            // The car holds 16 slots: a larger count is damage and is cut.
            const std::int32_t count = intAt(0);
            containerSlotCount = std::clamp(count, 0, kContainerSlots);
            if (count != containerSlotCount)
                BootLog().Print("car %d: older slot count %d cut to %d", id, count, containerSlotCount);
            for (int i = 0; i < kContainerSlots; ++i) {
                // For slot 1, at is 108: the number stands at 108, the name from 112 to 207 and
                // reserved at 208. All 16 slots are filled even when the count is smaller.
                const std::size_t at = 4 + static_cast<std::size_t>(i) * 104;
                CarContainerSlot& slot = containerSlots[i];
                slot.nodeNumber = intAt(at);
                // Each unit is decoded as little-endian, so the name does not depend on the byte
                // order of the machine.
                for (int k = 0; k < 48; ++k)
                    slot.name[k] = static_cast<char16_t>(LoadLE16(payload.data() + at + 4 + 2 * k));
                slot.name[47] = 0;
                slot.reserved = intAt(at + 100);
            }
            break;
        }
        case 0x20620: {
            // The integers at offsets 0, 4, 8 and 12 belong to node ids 1 to 4, hence the k + 1.
            for (int k = 0; k < 4; ++k)
                SetPantograph(k + 1, static_cast<std::uint8_t>(intAt(4 * static_cast<std::size_t>(k)) != 0 ? 1 : 0));
            initialSwitches[3] = intAt(16) != 0 ? 1 : 0;
            const std::int32_t mark = intAt(20);
            // The number counts from 1, so 1 sets entry 0, while 0 or a number above kHeadmarks
            // sets none.
            if (mark >= 1 && mark <= kHeadmarks)
                headmarkDisplay[mark - 1] = 1;
            break;
        }
        case 0x20621:
            // Eight integers fill the first eight sets; any sets after those keep their values.
            for (int k = 0; k < 8; ++k)
                optionDisplay[k] = intAt(4 * static_cast<std::size_t>(k)) != 0 ? 1 : 0;
            break;
        case 0x20622:
            textureId = intAt(0);
            break;
        case 0x20623:
            initialSwitches[2] = intAt(0) != 0 ? 1 : 0;
            break;
        default:
            break;
        }
    }
}
