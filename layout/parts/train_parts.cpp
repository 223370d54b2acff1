// The train data reader (one forward pass over the record stream), the
// steps after reading, the source node lookups and the model slots.
//
// Index
//   [SECTION] Record layouts
//   [SECTION] Reader state
//   [SECTION] ReadTrainData
//   [SECTION] After reading
//   [SECTION] Lookups
//   [SECTION] Model slots
//   [SECTION] PeekTrainKey
#include "layout/parts/train_parts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/image/bitmap_utils.h"
#include "layout/parts/part_records.h"
#include "platform/paint/bitmap.h"

namespace {

// [SECTION] Record layouts
// The least payload of each record the reader takes apart. Train data comes
// from packages and from other users: a shorter record is refused, never
// read past. Records with inner lengths check those as well.
struct TrainRecordLayout {
    std::uint32_t type;
    // Counts the fixed fields of the payload. Blocks of variable length inside a record come on
    // top of it and are measured by InnerBytesFit. A reader that starts to use a field beyond this
    // size needs the number raised with it, because the readers take fixed offsets without testing
    // them again.
    std::uint32_t minSize;
};
constexpr TrainRecordLayout kTrainRecordLayouts[] = {
    {0x1001, 4},  {0x1002, 2},  {0x1003, 4},  {0x1004, 128}, {0x1005, 64}, {0x1006, 256}, {0x1007, 258},
    {0x1013, 12}, {0x1015, 8},  {0x1016, 4},  {0x1017, 16},  {0x1018, 4},  {0x1019, 16},  {0x101B, 16},
    {0x1022, 8},  {0x1025, 4},  {0x130A, 8},  {0x130B, 4},   {0x130C, 12}, {0x1310, 8},   {0x1311, 12},
    {0x1312, 8},  {0x1313, 16}, {0x1320, 8},  {0x1331, 8},   {0x1338, 12}, {0x1339, 24},  {0x133A, 20},
    {0x133B, 20}, {0x133C, 8},  {0x1340, 8},  {0x1341, 8},   {0x1342, 4},  {0x1604, 4},   {0x1360, 20},
    {0x1412, 12}, {0x1413, 12}, {0x1500, 4},  {0x1600, 100}, {0x1601, 4},  {0x1602, 100}, {0x1603, 64},
    {0x1606, 28}, {0x1607, 36}, {0x1608, 40}, {0x1609, 48},  {0x160A, 28}, {0x1622, 8},   {0x1623, 8},
};

// Searches row by row because the table is not sorted: 0x1604 stands before 0x1360. A tag without
// a row gets 0, so body, sign, headmark and panto records pass the size test even with an empty
// payload.
std::uint32_t MinPayload(std::uint32_t type)
{
    for (const TrainRecordLayout& layout : kTrainRecordLayouts)
        if (layout.type == type)
            return layout.minSize;
    return 0;
}

// Body records: model data of one body node, by sub kind.
int BodySubKind(std::uint32_t type)
{
    // Zero doubles as "not a body record", and Record depends on that to go on to its next test,
    // so no real sub kind may be 0. Two tags can share a sub kind: 0x1300 and 0x1620 both give 10.
    switch (type) {
    case 0x1300:
    case 0x1620:
        return 10;
    case 0x1302:
    case 0x1621:
        return 11;
    case 0x1303:
        return 13;
    case 0x1304:
        return 12;
    case 0x1307:
        return 14;
    case 0x1610:
        return 16;
    case 0x1611:
        return 17;
    default:
        return 0;
    }
}

// Follows the same convention as BodySubKind, with 0 for a tag that is no sign. The values 20 to
// 23 do not meet the 10 to 17 of the bodies.
int SignSubKind(std::uint32_t type)
{
    switch (type) {
    case 0x1305:
        return 20;
    case 0x1306:
        return 22;
    case 0x1309:
        return 23;
    case 0x130D:
        return 21;
    default:
        return 0;
    }
}

// Turns whole milliseconds into seconds, so 1500 becomes 1.5. The argument is unsigned, so the
// result is never negative; the readers of 0x133A and 0x133B divide signed times themselves.
float Seconds(std::uint32_t ms)
{
    return static_cast<float>(ms) / 1000.0f;
}

// Node number of truck t; numbers from the data wrap, they never overflow.
std::int32_t TruckNumber(std::uint32_t t)
{
    return static_cast<std::int32_t>(kTruckNodeNumberBase + t);
}

// The reader's own result for a wrong section magic (logged already).
constexpr HRESULT kWrongSection = 1;

// [SECTION] Reader state
// A list head with its last node, so appends do not walk the list.
struct ListAppender {
    // Address of the list head, which belongs to someone else; the appender deletes nothing.
    CLinkTree** head;
    // Stays null until the first Append, which goes through the head. It is not told about nodes
    // that others unlink, so once a list has been taken apart its appender must not be used again.
    CLinkTree* last = nullptr;
    void Append(CLinkTree* node)
    {
        if (last)
            node->InsertAfter(last);
        else
            node->InsertTail(head);
        last = node;
    }
};

struct TrainReader;

// The reader of one record tag.
struct TrainRecordReader {
    std::uint32_t tag;
    HRESULT (TrainReader::*read)(const PartRecord& record);
};

// Evaluated at compile time by the static_assert in Record. The comparison is strict, so a tag
// entered twice fails the build as well as a tag out of order.
template <std::size_t N>
constexpr bool SortedByTag(const TrainRecordReader (&readers)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        if (readers[i - 1].tag >= readers[i].tag)
            return false;
    }
    return true;
}

// Holds what must be remembered from one record to the next: running numbers, list ends and items
// that wait for the end record. Results go straight into parts, so a stream refused halfway leaves
// parts with whatever was read before. An instance must not be copied or moved, because the aside
// appender points at its own truckAside member.
struct TrainReader {
    // Declared first because the appenders below take addresses inside it in their initializers,
    // and members are initialized in the order of declaration.
    CKZRTrainParts& parts;
    // One count runs through all three kinds in stream order: a body, a sign and a tire read in
    // turn get 1, 2 and 3. Giving one kind its own count would shift the numbers that body
    // constants refer to.
    std::int32_t modelNumber = 1; // bodies, signs and tires
    std::int32_t lightNumber = 1;
    std::int32_t pantoNumber = 1;
    std::int32_t headmarkNumber = 1;
    std::int32_t cameraNumber = 1;
    std::int32_t emitterNumber = 1;
    // Containers count from 0, while the other running numbers start at 1.
    std::int32_t containerNumber = 0;
    CLinkTree* truckAside = nullptr; // trucks of 0x1013 until the end
    // Names are kept with their headmark number until the end record, so a name may come before
    // the headmark it belongs to.
    std::vector<std::pair<std::int32_t, std::u16string>> headmarkNames;
    ListAppender nodeTree{&parts.nodeTree};
    ListAppender pantos{&parts.pantoList};
    ListAppender lights{&parts.lightList};
    ListAppender options{&parts.optionList};
    ListAppender cameras{&parts.cameraList};
    ListAppender emitters{&parts.emitterList};
    ListAppender containers{&parts.containerList};
    ListAppender signs{&parts.signList};
    ListAppender headmarks{&parts.headmarkList};
    ListAppender lods{&parts.lodList};
    ListAppender aside{&truckAside};

    explicit TrainReader(CKZRTrainParts& p) : parts(p) {}
    // Frees the trucks still set aside, which happens when the stream is refused or has no body
    // node to attach them to. After a normal read the list is already empty.
    ~TrainReader() { CLinkTree::DeleteChain(truckAside); }

    // The polygon belongs to parts.polygonList; nodes hold plain pointers to it. It goes in at the
    // head, so when two records use the same code, a later FindPolygon meets the newer one first.
    CTrainSrcPolygon* NewPolygon(std::uint32_t code)
    {
        auto* polygon = new CTrainSrcPolygon;
        polygon->SetCode(code);
        polygon->InsertHead(&parts.polygonList);
        return polygon;
    }

    // With no truck set aside yet, the null start makes FindNodeByKind search the node tree
    // instead. During reading, that tree receives body nodes, and trucks join it at the end
    // record.
    CTrainSrcModel* FindAsideTruck(std::int32_t number)
    {
        return parts.FindNodeByKind(kTrainNodeTruck, number, static_cast<CTrainSrcModel*>(truckAside));
    }

    // Takes a number from the count shared with bodies and signs, so callers check the truck and
    // the polygon first: a tire that is dropped must not use up a number. The tire also copies the
    // float stored with its polygon, which ReadTirePolygon sets.
    void AddTire(CTrainSrcModel* truck, CTrainSrcPolygon* tirePolygon, float x, float y)
    {
        auto* tire = new CTrainSrcTire(modelNumber++);
        tire->local[0] = x;
        tire->local[1] = y;
        tire->polygon = tirePolygon;
        tire->SetValueFloat(tirePolygon->floatValue);
        tire->AttachLastChild(truck);
    }

    // Light records carry no number of their own, so the node and its polygon code both come from
    // the running count: the third light gets number 3 and code kPolygonLight + 3. The type
    // decides which counter goes up; types 10 and 11 from ReadRoomLight fall to the default.
    void AddLight(std::uint32_t lightType, std::uint32_t secondValue)
    {
        const std::int32_t l = lightNumber++;
        auto* light = new CTrainSrcLight(l);
        light->value = lightType;
        light->secondValue = secondValue;
        light->polygon = NewPolygon(kPolygonLight + static_cast<std::uint32_t>(l));
        lights.Append(light);
        switch (lightType) {
        case 0:
            ++parts.headlightCount;
            break;
        case 1:
            ++parts.taillightCount;
            break;
        case 2:
            ++parts.shuntingLightCount;
            break;
        case 20:
            ++parts.egLightCount;
            break;
        default:
            ++parts.doorLightCount;
            break;
        }
    }

    // The node carries the set id as its number and the variant as its value, the pair that
    // FindOptionNode searches for. The caller supplies the polygon code because the two option
    // records build it differently.
    void AddOption(std::int32_t set, std::uint32_t variant, float direction, std::uint32_t polygonCode)
    {
        auto* option = new CTrainSrcOption(set);
        option->value = variant;
        option->direction = direction;
        option->polygon = NewPolygon(polygonCode);
        options.Append(option);
    }

    // Creates the set on first use, so marks, options and names may arrive in any order. An
    // existing set is returned untouched; calling SetOptionSetName for it would wipe its name with
    // the empty text.
    CTrainSrcOptionSet* OptionSet(std::int32_t id)
    {
        if (CTrainSrcOptionSet* set = parts.FindOptionSet(id))
            return set;
        return parts.SetOptionSetName(id, u"");
    }

    HRESULT Record(const PartRecord& record);
    // One reader per record tag (the table in Record); the record holds at
    // least its layout's bytes (MinPayload).
    HRESULT ReadSection(const PartRecord& record);
    HRESULT ReadTrainId(const PartRecord& record);
    HRESULT ReadCarType(const PartRecord& record);
    HRESULT ReadName(const PartRecord& record);
    HRESULT ReadShortName(const PartRecord& record);
    HRESULT ReadOtherNames(const PartRecord& record);
    HRESULT ReadTypeName(const PartRecord& record);
    HRESULT ReadAsideTruck(const PartRecord& record);
    HRESULT ReadCouplers(const PartRecord& record);
    HRESULT ReadMaxSpeed(const PartRecord& record);
    HRESULT ReadCamera(const PartRecord& record);
    HRESULT ReadValue1018(const PartRecord& record);
    HRESULT ReadEmitter(const PartRecord& record);
    HRESULT ReadContainer(const PartRecord& record);
    HRESULT ReadValue1022(const PartRecord& record);
    HRESULT ReadFlags1025(const PartRecord& record);
    HRESULT ReadHeadmark(const PartRecord& record);
    HRESULT ReadOldOption(const PartRecord& record);
    HRESULT ReadOptionMark(const PartRecord& record);
    HRESULT ReadOption(const PartRecord& record);
    HRESULT ReadTruckPolygon(const PartRecord& record);
    HRESULT ReadTirePolygon(const PartRecord& record);
    HRESULT ReadTruckPolygonLink(const PartRecord& record);
    HRESULT ReadTire(const PartRecord& record);
    HRESULT ReadLod(const PartRecord& record);
    HRESULT ReadTruckPolygonWithSecond(const PartRecord& record);
    HRESULT ReadPanto(const PartRecord& record);
    HRESULT ReadPantoValue(const PartRecord& record);
    HRESULT ReadDoor(const PartRecord& record);
    HRESULT ReadDoorSide(const PartRecord& record);
    HRESULT ReadSlidingDoorMotion(const PartRecord& record);
    HRESULT ReadSwingDoorMotion(const PartRecord& record);
    HRESULT ReadRoomLight(const PartRecord& record);
    HRESULT ReadLight(const PartRecord& record);
    HRESULT ReadLampLight(const PartRecord& record);
    HRESULT ReadBodyConstant(const PartRecord& record);
    HRESULT ReadImage1412(const PartRecord& record);
    HRESULT ReadImage1500(const PartRecord& record);
    HRESULT ReadImage1601(const PartRecord& record);
    HRESULT ReadOptionSetName(const PartRecord& record);
    HRESULT ReadHeadmarkName(const PartRecord& record);
    HRESULT ReadTruckList(const PartRecord& record);
    HRESULT ReadRecordDoor(const PartRecord& record);
    // Doors of the records 0x1606 to 0x160A.
    void AddRecordDoor(std::uint32_t type, const std::uint8_t* p);
};

// Inner length m at `at`, followed by m bytes that must lie in the payload.
bool InnerBytesFit(const PartRecord& record, std::size_t at)
{
    // Tested first so that the length field can be read and the subtraction below cannot wrap.
    if (record.size < at + 4)
        return false;
    const std::uint32_t m = PartU32(record.payload + at);
    // Compares against the bytes left instead of adding m to an offset, so a huge m cannot wrap
    // around and pass. With a size of 20 and the length at 8, up to 8 bytes fit.
    return m <= record.size - at - 4;
}

// [SECTION] ReadTrainData
HRESULT TrainReader::Record(const PartRecord& record)
{
    const std::uint32_t type = record.type;
    // Has to come before any dispatch, since the readers trust their fixed offsets. A longer
    // payload is accepted, and the extra bytes are ignored.
    if (record.size < MinPayload(type))
        return E_FAIL;

    // Bodies and signs are handled ahead of the table because they need only a sub kind and a
    // number. Their payload is not looked at here; the polygon gets its code and no model yet.
    if (const int sub = BodySubKind(type)) {
        const std::int32_t n = modelNumber++;
        auto* body = new CTrainSrcBody(n);
        body->value = static_cast<std::uint32_t>(sub);
        body->polygon = NewPolygon(kPolygonBody + static_cast<std::uint32_t>(n));
        nodeTree.Append(body);
        return S_OK;
    }
    // Signs draw on the same count as bodies but go into a list of their own, outside the node
    // tree, and use a different polygon code base.
    if (const int sub = SignSubKind(type)) {
        const std::int32_t n = modelNumber++;
        auto* sign = new CTrainSrcSign(n);
        sign->value = static_cast<std::uint32_t>(sub);
        sign->polygon = NewPolygon(kPolygonSign + static_cast<std::uint32_t>(n));
        signs.Append(sign);
        return S_OK;
    }

    // Sorted by tag. Model data and records without effect are not here:
    // they are skipped by size.
    static constexpr TrainRecordReader kReaders[] = {
        {0x1001, &TrainReader::ReadSection},
        {0x1002, &TrainReader::ReadTrainId},
        {0x1003, &TrainReader::ReadCarType},
        {0x1004, &TrainReader::ReadName},
        {0x1005, &TrainReader::ReadShortName},
        {0x1006, &TrainReader::ReadOtherNames},
        {0x1007, &TrainReader::ReadTypeName},
        {0x1013, &TrainReader::ReadAsideTruck},
        {0x1015, &TrainReader::ReadCouplers},
        {0x1016, &TrainReader::ReadMaxSpeed},
        {0x1017, &TrainReader::ReadCamera},
        {0x1018, &TrainReader::ReadValue1018},
        {0x1019, &TrainReader::ReadEmitter},
        {0x101B, &TrainReader::ReadContainer},
        {0x1022, &TrainReader::ReadValue1022},
        {0x1025, &TrainReader::ReadFlags1025},
        {0x1308, &TrainReader::ReadHeadmark},
        {0x130A, &TrainReader::ReadOldOption},
        {0x130B, &TrainReader::ReadOptionMark},
        {0x130C, &TrainReader::ReadOption},
        {0x1310, &TrainReader::ReadTruckPolygon},
        {0x1311, &TrainReader::ReadTirePolygon},
        {0x1312, &TrainReader::ReadTruckPolygonLink},
        {0x1313, &TrainReader::ReadTire},
        {0x1320, &TrainReader::ReadLod},
        {0x1330, &TrainReader::ReadPanto},
        {0x1331, &TrainReader::ReadPantoValue},
        {0x1338, &TrainReader::ReadDoor},
        {0x1339, &TrainReader::ReadDoorSide},
        {0x133A, &TrainReader::ReadSlidingDoorMotion},
        {0x133B, &TrainReader::ReadSwingDoorMotion},
        {0x133C, &TrainReader::ReadRoomLight},
        {0x1340, &TrainReader::ReadLight},
        {0x1341, &TrainReader::ReadLight},
        {0x1342, &TrainReader::ReadLampLight},
        {0x1360, &TrainReader::ReadBodyConstant},
        {0x1412, &TrainReader::ReadImage1412},
        {0x1413, &TrainReader::ReadImage1412},
        {0x1500, &TrainReader::ReadImage1500},
        {0x1600, &TrainReader::ReadOptionSetName},
        {0x1601, &TrainReader::ReadImage1601},
        {0x1602, &TrainReader::ReadHeadmarkName},
        {0x1603, &TrainReader::ReadTruckList},
        {0x1604, &TrainReader::ReadLampLight},
        {0x1606, &TrainReader::ReadRecordDoor},
        {0x1607, &TrainReader::ReadRecordDoor},
        {0x1608, &TrainReader::ReadRecordDoor},
        {0x1609, &TrainReader::ReadRecordDoor},
        {0x160A, &TrainReader::ReadRecordDoor},
        {0x1622, &TrainReader::ReadTruckPolygonWithSecond},
        {0x1623, &TrainReader::ReadLod},
    };
    // The binary search below finds the right reader only in a sorted table; a misplaced row could
    // make its record be skipped without any error.
    static_assert(SortedByTag(kReaders));
    const auto* end = std::end(kReaders);
    const auto* reader = std::lower_bound(std::begin(kReaders), end, type,
                                          [](const TrainRecordReader& r, std::uint32_t tag) { return r.tag < tag; });
    // lower_bound gives the first tag not below the wanted one, so an unknown tag lands on its
    // next larger neighbour and has to be told apart here. For example, 0x1014 lands on 0x1015 and
    // is skipped with S_OK.
    if (reader == end || reader->tag != type)
        return S_OK;
    return (this->*reader->read)(record);
}

HRESULT TrainReader::ReadSection(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Two magics are accepted, and only the first 16 bits of the payload are compared.
    const std::uint16_t magic = PartU16(p);
    if (magic != CKZRTrainParts::kSectionMagicCH && magic != CKZRTrainParts::kSectionMagicQH) {
        BootLog().Print("ERROR : TRAIN DATA SECTION");
        // A code of its own lets ReadTrainData tell this case, which is already logged, from a
        // record that is too short.
        return kWrongSection;
    }
    return S_OK;
}

HRESULT TrainReader::ReadTrainId(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.trainId = PartU16(p);
    BootLog().Print("LOAD TRAIN ID = %d", static_cast<int>(parts.trainId));
    return S_OK;
}

HRESULT TrainReader::ReadCarType(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.carType = PartU32(p);
    return S_OK;
}

HRESULT TrainReader::ReadName(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The field takes 64 UTF-16 units, which is exactly the 128 bytes the layout table demands for
    // 0x1004.
    parts.name.SetText(PartText(p, 64, 63));
    std::string utf8;
    WStringToUtf8(utf8, parts.name.GetSource());
    BootLog().Print("\tname = %s", utf8.c_str());
    return S_OK;
}

HRESULT TrainReader::ReadShortName(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.names[0].SetText(PartText(p, 32, 31));
    return S_OK;
}

HRESULT TrainReader::ReadOtherNames(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.names[1].SetText(PartText(p, 64, 63));
    // The second name starts after the 64 units, or 128 bytes, of the first. Together they fill
    // the 256 bytes of the layout.
    parts.names[2].SetText(PartText(p + 128, 64, 63));
    return S_OK;
}

HRESULT TrainReader::ReadTypeName(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Forms the upper half of the train key that is put together at the end record; ReadTrainId
    // supplies the lower half.
    parts.typeId = PartU16(p);
    parts.typeName.SetText(PartText(p + 2, 64, 63));
    BootLog().Print("\ttype ID = %d", static_cast<int>(parts.typeId));
    return S_OK;
}

HRESULT TrainReader::ReadAsideTruck(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Trucks may come before the first body, so they cannot be attached yet. They wait in
    // truckAside, where the records 0x1312 and 0x1313 find them by number, and ReadTrainData hangs
    // them under the first node of the tree.
    auto* truck = new CTrainSrcTruck(TruckNumber(PartU32(p)));
    truck->local[0] = PartF32(p + 4);
    truck->value = PartU32(p + 8);
    aside.Append(truck);
    return S_OK;
}

HRESULT TrainReader::ReadCouplers(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.frontCoupler = PartF32(p);
    parts.rearCoupler = PartF32(p + 4);
    return S_OK;
}

HRESULT TrainReader::ReadMaxSpeed(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.maxSpeed = static_cast<float>(PartU32(p));
    return S_OK;
}

HRESULT TrainReader::ReadCamera(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    auto* camera = new CTrainSrcCamera(cameraNumber++);
    camera->local[0] = PartF32(p);
    camera->local[1] = PartF32(p + 4);
    // The sign of z is turned on reading: 1.5 in the data becomes -1.5 here. Emitters, containers
    // and the doors of 0x1606 to 0x160A get the same treatment, so a new position reader has to do
    // it too.
    camera->local[2] = -PartF32(p + 8);
    // After reading, this float becomes the horizontal part of the beam direction built for the
    // camera.
    camera->SetValueFloat(PartF32(p + 12));
    cameras.Append(camera);
    ++parts.cameraCount;
    return S_OK;
}

HRESULT TrainReader::ReadValue1018(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.value1018 = PartF32(p);
    return S_OK;
}

HRESULT TrainReader::ReadEmitter(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    auto* emitter = new CTrainSrcEmitter(emitterNumber++);
    emitter->value = PartU32(p);
    emitter->local[0] = PartF32(p + 4);
    emitter->local[1] = PartF32(p + 8);
    emitter->local[2] = -PartF32(p + 12);
    emitters.Append(emitter);
    ++parts.emitterCount;
    return S_OK;
}

HRESULT TrainReader::ReadContainer(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The number is the zero-based place in the stream, so the first container is found with
    // FindContainerNode(0).
    auto* container = new CTrainSrcContainer(containerNumber++);
    container->value = PartU32(p);
    container->local[0] = PartF32(p + 4);
    container->local[1] = PartF32(p + 8);
    container->local[2] = -PartF32(p + 12);
    containers.Append(container);
    ++parts.containerCount;
    return S_OK;
}

HRESULT TrainReader::ReadValue1022(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.value1022 = PartF32(p);
    parts.flag1022 = PartU32(p + 4);
    return S_OK;
}

HRESULT TrainReader::ReadFlags1025(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    parts.flags1025 = PartU32(p);
    return S_OK;
}

HRESULT TrainReader::ReadHeadmark(const PartRecord& record)
{
    // The payload is not used: the number comes from the order of the headmark records, and
    // ReadHeadmarkName refers to that number.
    const std::int32_t h = headmarkNumber++;
    auto* headmark = new CTrainSrcHeadmark(h);
    headmark->polygon = NewPolygon(kPolygonHeadmark + static_cast<std::uint32_t>(h));
    headmarks.Append(headmark);
    ++parts.headmarkCount;
    return S_OK;
}

HRESULT TrainReader::ReadOldOption(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 4))
        return E_FAIL;
    const std::int32_t c = PartI32(p);
    // Replaces a name the set already has. A 0x1600 record for the same id that follows later in
    // the stream replaces this text in turn.
    OptionSet(c)->name.SetText(u"Option(Ver5)");
    // Sets are 32 polygon codes apart. The node is stored as variant 11, yet its code carries no
    // variant: set 2 gives kPolygonOption + 64.
    AddOption(c, 11, 0.0f, kPolygonOption + 32u * static_cast<std::uint32_t>(c));
    return S_OK;
}

HRESULT TrainReader::ReadOptionMark(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The set may not exist yet. OptionSet then creates it with an empty name, so a mark is not
    // lost when it comes before the option itself.
    OptionSet(PartI32(p))->marked = 1;
    return S_OK;
}

HRESULT TrainReader::ReadOption(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 8))
        return E_FAIL;
    const std::int32_t c = PartI32(p);
    // The data values 0 and 1 are renumbered to 11 and 10 before they are used, so lookups by
    // variant must ask for the new values. With set 2 and value 0 the node gets variant 11 and the
    // polygon code kPolygonOption + 64 + 11.
    std::uint32_t v = PartU32(p + 4);
    if (v == 0)
        v = 11;
    else if (v == 1)
        v = 10;
    // Variants 30 and 31 face -1, 32 and 33 face +1, and the rest have no direction.
    const float direction = (v == 30 || v == 31) ? -1.0f : (v == 32 || v == 33) ? 1.0f : 0.0f;
    OptionSet(c)->name.SetText(u"Option(Ver5)");
    AddOption(c, v, direction, kPolygonOption + 32u * static_cast<std::uint32_t>(c) + v);
    return S_OK;
}

HRESULT TrainReader::ReadTruckPolygon(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 4))
        return E_FAIL;
    // Registers the code alone, so that later records can find the polygon. The model bytes that
    // follow are only checked for length.
    NewPolygon(kPolygonTruck + PartU32(p));
    return S_OK;
}

HRESULT TrainReader::ReadTirePolygon(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 8))
        return E_FAIL;
    // The float is kept on the polygon because several tires may use it; AddTire copies it into
    // each of them.
    NewPolygon(kPolygonTire + PartU32(p))->floatValue = PartF32(p + 4);
    return S_OK;
}

HRESULT TrainReader::ReadTruckPolygonLink(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Both the truck and the polygon must have been read before this record. A missing truck makes
    // the record a no-op, while a missing polygon leaves the truck with a null polygon.
    if (CTrainSrcModel* truck = FindAsideTruck(TruckNumber(PartU32(p))))
        truck->polygon = parts.FindPolygon(kPolygonTruck + PartU32(p + 4));
    return S_OK;
}

HRESULT TrainReader::ReadTire(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    CTrainSrcPolygon* tirePolygon = parts.FindPolygon(kPolygonTire + PartU32(p + 4));
    CTrainSrcModel* truck = FindAsideTruck(TruckNumber(PartU32(p)));
    // A tire whose truck or polygon is unknown is dropped without refusing the data, and no model
    // number is spent on it.
    if (tirePolygon && truck)
        AddTire(truck, tirePolygon, PartF32(p + 8), PartF32(p + 12));
    return S_OK;
}

HRESULT TrainReader::ReadLod(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    const std::uint32_t type = record.type;
    if (!InnerBytesFit(record, 4))
        return E_FAIL;
    if (type == 0x1623) {
        // Record 0x1623 holds two blocks in a row. With a first block of 100 bytes the second
        // length field sits at 8 + 100 = 108. The first check has already shown that this offset
        // lies within the payload or at its end.
        const std::size_t second = 8 + static_cast<std::size_t>(PartU32(p + 4));
        if (!InnerBytesFit(record, second))
            return E_FAIL;
    }
    const std::uint32_t level = PartU32(p);
    // The level comes from the data and serves as node number, value and polygon code offset
    // alike. The node is made only after both length checks, so a refused record leaves none
    // behind.
    auto* lod = new CTrainSrcLod(static_cast<std::int32_t>(level));
    lod->value = level;
    lod->polygon = NewPolygon(kPolygonLod + level);
    lods.Append(lod);
    ++parts.lodCount;
    return S_OK;
}

HRESULT TrainReader::ReadTruckPolygonWithSecond(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The order of the two tests matters: the second one reads the first block's length to find
    // its own offset, and that is valid only once the first test has passed.
    if (!InnerBytesFit(record, 4) || !InnerBytesFit(record, 8 + static_cast<std::size_t>(PartU32(p + 4))))
        return E_FAIL;
    NewPolygon(kPolygonTruck + PartU32(p));
    return S_OK;
}

HRESULT TrainReader::ReadPanto(const PartRecord& record)
{
    const std::int32_t n = pantoNumber++;
    auto* panto = new CTrainSrcPanto(n);
    panto->polygon = NewPolygon(kPolygonPanto + static_cast<std::uint32_t>(n));
    // Each panto has two polygons under the same number but different code bases, so either can be
    // found from the panto number alone.
    panto->secondPolygon = NewPolygon(kPolygonPantoSecond + static_cast<std::uint32_t>(n));
    pantos.Append(panto);
    ++parts.pantoCount;
    return S_OK;
}

HRESULT TrainReader::ReadPantoValue(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    const std::uint32_t i = PartU32(p);
    // The data counts pantos from 0 and the nodes from 1, so index 0 means node 1. The bound also
    // keeps the cast and the + 1 from overflowing on a wild index. An index with no panto is
    // ignored.
    if (i < static_cast<std::uint32_t>(pantoNumber))
        if (CTrainSrcPanto* panto = parts.FindPantoNode(static_cast<std::int32_t>(i) + 1))
            panto->value = PartU32(p + 4) != 0 ? 1 : 0;
    return S_OK;
}

HRESULT TrainReader::ReadDoor(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 8))
        return E_FAIL;
    const std::int32_t d = PartI32(p);
    // Several records may name the same door; the first one creates it and the others change
    // nothing. The number is taken from the data as it stands, whereas AddRecordDoor adds 1.
    if (!parts.FindDoorNode(d)) {
        auto* door = new CTrainSrcDoor(d);
        door->InsertHead(&parts.doorList);
        ++parts.doorCount;
    }
    return S_OK;
}

HRESULT TrainReader::ReadDoorSide(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The door must already exist, otherwise the record is ignored. The passenger and service
    // counts are raised here because ReadDoor does not yet know which kind the door is.
    if (CTrainSrcDoor* door = parts.FindDoorNode(PartI32(p))) {
        door->direction = PartI32(p + 4) != 0;
        door->passenger = PartI32(p + 8) != 0;
        door->doorIndex = PartI32(p + 12);
        ++(door->passenger ? parts.passengerDoorCount : parts.serviceDoorCount);
    }
    return S_OK;
}

HRESULT TrainReader::ReadSlidingDoorMotion(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (CTrainSrcDoor* door = parts.FindDoorNode(PartI32(p))) {
        // Mode 0 marks a door with two times, mode 1 in ReadSwingDoorMotion one with a third float
        // and a single time. Each reader sets just the fields of its own mode.
        door->mode = 0;
        door->floatA = PartF32(p + 4);
        door->floatB = PartF32(p + 8);
        door->time1 = static_cast<float>(PartI32(p + 12)) / 1000.0f;
        door->time2 = static_cast<float>(PartI32(p + 16)) / 1000.0f;
    }
    return S_OK;
}

HRESULT TrainReader::ReadSwingDoorMotion(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (CTrainSrcDoor* door = parts.FindDoorNode(PartI32(p))) {
        door->mode = 1;
        door->floatA = PartF32(p + 4);
        door->floatB = PartF32(p + 8);
        door->floatC = PartF32(p + 12);
        door->time1 = static_cast<float>(PartI32(p + 16)) / 1000.0f;
    }
    return S_OK;
}

HRESULT TrainReader::ReadRoomLight(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 4))
        return E_FAIL;
    // The flag picks between types 11 and 10. AddLight has no case for either, so both raise
    // doorLightCount.
    AddLight(PartU32(p) != 0 ? 11 : 10, 0);
    return S_OK;
}

HRESULT TrainReader::ReadLight(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    const std::uint32_t type = record.type;
    if (!InnerBytesFit(record, 4))
        return E_FAIL;
    // One reader serves two tags: 0x1340 makes a type 0 light and 0x1341 a type 1 light. The
    // leading integer of the payload is kept as the second value.
    AddLight(type == 0x1340 ? 0 : 1, PartU32(p));
    return S_OK;
}

HRESULT TrainReader::ReadLampLight(const PartRecord& record)
{
    const std::uint32_t type = record.type;
    // This payload begins directly with the inner length, hence offset 0. Records 0x1342 and
    // 0x1604 differ only in the light type they produce.
    if (!InnerBytesFit(record, 0))
        return E_FAIL;
    AddLight(type == 0x1342 ? 2 : 20, 0);
    return S_OK;
}

HRESULT TrainReader::ReadBodyConstant(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The table has room for eight constants; further records are
    // ignored.
    if (parts.bodyConstantCount < CKZRTrainParts::kMaxBodyConstants) {
        TrainBodyConstant& entry = parts.bodyConstants[parts.bodyConstantCount++];
        // The data counts models from 0, while modelNumber starts at 1, so 0 in the data means the
        // first numbered model. The addition is done unsigned and therefore wraps instead of
        // overflowing.
        entry.modelNumber = static_cast<std::int32_t>(PartU32(p) + 1);
        entry.constantIndex = PartI32(p + 4);
        entry.value[0] = PartF32(p + 8);
        entry.value[1] = PartF32(p + 12);
        entry.value[2] = PartF32(p + 16);
        // The record supplies three floats; the fourth component is fixed.
        entry.value[3] = 1.0f;
    }
    return S_OK;
}

HRESULT TrainReader::ReadImage1412(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    const std::uint32_t type = record.type;
    if (!InnerBytesFit(record, 8))
        return E_FAIL;
    // The image bytes start at 12, after two leading fields and the length. An image that cannot
    // be decoded is no reason to refuse the train, so the result is tested before use and S_OK is
    // returned either way.
    parts.image1412 = CreateBitmapFromMemory(p + 12, PartU32(p + 8));
    // Black is made transparent for 0x1412 only; 0x1413 goes through the same reader and keeps its
    // pixels.
    if (parts.image1412 && type == 0x1412 && !parts.image1412->IsNull())
        MakeBlackTransparent(*parts.image1412);
    return S_OK;
}

HRESULT TrainReader::ReadImage1500(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 0))
        return E_FAIL;
    parts.image1500 = CreateBitmapFromMemory(p + 4, PartU32(p));
    // A new 0x1500 image drops the 0x1601 image read so far, so a 0x1601 record counts only when
    // it follows the last 0x1500.
    parts.image1601.reset();
    return S_OK;
}

HRESULT TrainReader::ReadImage1601(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    if (!InnerBytesFit(record, 0))
        return E_FAIL;
    parts.image1601 = CreateBitmapFromMemory(p + 4, PartU32(p));
    return S_OK;
}

HRESULT TrainReader::ReadOptionSetName(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // The id and 48 UTF-16 units make up the 100 bytes of the layout: 4 + 96. Creates the set if
    // the id is new and renames it if not.
    parts.SetOptionSetName(PartI32(p), PartText(p + 4, 48, 47));
    return S_OK;
}

HRESULT TrainReader::ReadHeadmarkName(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Only stored here, because the headmark may not have been read yet; ReadTrainData sets the
    // name at the end record.
    headmarkNames.emplace_back(PartI32(p), PartText(p + 4, 48, 47));
    return S_OK;
}

HRESULT TrainReader::ReadTruckList(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    // Valid data has truck lists 0 and 1 only and at most four tires.
    const std::uint32_t k = PartU32(p);
    // Checked before k is used as an index into truckLists. Other values skip the record without
    // refusing the data.
    if (k > 1)
        return S_OK;
    auto* truck = new CTrainSrcTruck(TruckNumber(k));
    truck->local[0] = PartF32(p + 8);
    // Polygons must come earlier in the stream than the truck list that uses them. A code that is
    // not found leaves the truck without a polygon.
    truck->polygon = parts.FindPolygon(kPolygonTruck + PartU32(p + 4));
    truck->InsertHead(&parts.truckLists[k]);
    // The count comes from the data, so it is capped. Entries take 12 bytes from offset 16, and
    // the fourth ends at 16 + 48 = 64, the layout minimum of 0x1603. Raising kMaxTruckTires means
    // raising that minimum as well.
    const std::uint32_t tires = std::min<std::uint32_t>(PartU32(p + 12), CKZRTrainParts::kMaxTruckTires);
    for (std::uint32_t i = 0; i < tires; ++i) {
        const std::uint8_t* entry = p + 16 + 12 * i;
        if (CTrainSrcPolygon* tirePolygon = parts.FindPolygon(kPolygonTire + PartU32(entry)))
            AddTire(truck, tirePolygon, PartF32(entry + 4), PartF32(entry + 8));
    }
    return S_OK;
}

HRESULT TrainReader::ReadRecordDoor(const PartRecord& record)
{
    const std::uint8_t* p = record.payload;
    const std::uint32_t type = record.type;
    AddRecordDoor(type, p);
    return S_OK;
}

// Five record types share the leading fields and the first three floats; after those, the type
// decides what the rest means. The size needs no check here, as the layout table covers the
// longest offset used: for 0x1607 that is 16 + 16 + 4 = 36 bytes.
void TrainReader::AddRecordDoor(std::uint32_t type, const std::uint8_t* p)
{
    const std::uint32_t d = PartU32(p);
    // Door numbers start at 1 while doorIndex keeps the zero-based value of the data: 0 gives
    // number 1 and index 0.
    auto* door = new CTrainSrcDoor(static_cast<std::int32_t>(d + 1));
    door->value = d + 1;
    door->doorIndex = static_cast<std::int32_t>(d);
    door->passenger = PartU32(p + 4) != 0;
    door->recordType = type;
    door->valueA = PartI32(p + 8);
    // The records differ in whether a second integer precedes the floats.
    const bool hasValueB = type == 0x1607 || type == 0x1609;
    // All later offsets are relative to f, so they hold for the records with and without the
    // second integer.
    const std::uint8_t* f = p + (hasValueB ? 16 : 12);
    if (hasValueB)
        door->valueB = PartU32(p + 12);
    door->floatA = PartF32(f);
    door->z = -PartF32(f + 4);
    // Taken from z after its sign was turned: -1.2 in the data gives z = 1.2 and true. A door at z
    // = 0 gets false.
    door->direction = door->z > 0.0f;
    door->floatB = PartF32(f + 8);
    switch (type) {
    case 0x1606:
    case 0x160A:
        door->time1 = Seconds(PartU32(f + 12));
        break;
    case 0x1607:
        door->floatC = PartF32(f + 12);
        door->time1 = Seconds(PartU32(f + 16));
        break;
    case 0x1608:
        door->floatC = -PartF32(f + 12);
        door->time1 = Seconds(PartU32(f + 16));
        door->time2 = Seconds(PartU32(f + 20));
        break;
    case 0x1609:
        door->floatC = PartF32(f + 12);
        door->floatD = -PartF32(f + 16);
        door->time1 = Seconds(PartU32(f + 20));
        door->time2 = Seconds(PartU32(f + 24));
        break;
    default:
        break;
    }
    door->InsertHead(&parts.doorList);
    ++parts.doorCount;
    ++(door->passenger ? parts.passengerDoorCount : parts.serviceDoorCount);
}

} // namespace

CKZRTrainParts::CKZRTrainParts() = default;

namespace {
// Shared by all trains and empty until SetTrainTextureServices is called.
TrainTextureServices g_textureServices;

// The image as a 32-bit picture in a texture of the installed maker; none
// without a maker or an image.
TrainTexturePtr MakeBodyTexture(RenderDeviceHandle device, const platform::Bitmap* image)
{
    TrainTexturePtr texture{nullptr, nullptr};
    // Both functions are required: a texture made without a way to release it could not be given a
    // deleter.
    if (!image || image->IsNull() || !g_textureServices.create || !g_textureServices.release)
        return texture;
    CGPicture picture;
    if (picture.FromBitmap(*image) != S_OK || !picture.HasPixels())
        return texture;
    if (RenderTextureHandle made = g_textureServices.create(device, CKZRTrainParts::kBodyTextureId, picture))
        texture = TrainTexturePtr(made, g_textureServices.release);
    return texture;
}
} // namespace

void SetTrainTextureServices(const TrainTextureServices& services)
{
    g_textureServices = services;
}

const TrainTextureServices& GetTrainTextureServices()
{
    return g_textureServices;
}

CKZRTrainParts::~CKZRTrainParts()
{
    // Pictures and textures are released explicitly, ahead of the node and polygon lists below.
    pictureA.reset();
    pictureB.reset();
    DeleteTextures();
    // A new list member has to be added here to be freed. The polygon lists come last, after the
    // nodes that point at polygons.
    for (CLinkTree** head : {&nodeTree, &pantoList, &lightList, &doorList, &optionList, &cameraList, &emitterList,
                             &containerList, &signList, &headmarkList, &lodList, &truckLists[0], &truckLists[1],
                             &optionSets, &polygonList, &modelPolygonList}) {
        CLinkTree::DeleteChain(*head);
        *head = nullptr;
    }
}

// Walks the records in a single pass and does the remaining work at the end record; bytes after
// that record are not read. S_OK is returned only from there, so on E_FAIL the key, the absolute
// positions, overhangs, textures and beams of this pass have not been set.
HRESULT CKZRTrainParts::ReadTrainData(const std::uint8_t* blob, std::size_t size, RenderDeviceHandle device)
{
    TrainReader reader(*this);
    PartRecordWalk walk(blob, size);
    PartRecord record;
    while (walk.Next(record)) {
        if (record.type == kPartRecordEnd) {
            // [SECTION] After reading
            for (const auto& [h, text] : reader.headmarkNames)
                if (auto* headmark = static_cast<CTrainSrcHeadmark*>(FindHeadmarkNode(h)))
                    headmark->secondName.SetText(text);
            // The type id fills the upper 16 bits and the train id the lower: type 3 and train 5
            // give 0x30005.
            key = typeId * 0x10000u + trainId;
            // Unlinking moves the head of truckAside on to the next truck, which ends the loop.
            // Adding at the end keeps the trucks in stream order, and their tires move with them.
            // Without a first node the trucks stay with the reader, whose destructor frees them.
            if (CTrainSrcModel* first = GetNodeTree())
                while (CLinkTree* truck = reader.truckAside) {
                    truck->Unlink();
                    truck->AttachLastChild(first);
                }
            // The family lists have no parents: their absolute positions are
            // their local ones.
            for (CLinkTree* head : {nodeTree, truckLists[0], truckLists[1], pantoList, lightList, doorList, optionList,
                                    cameraList, emitterList, containerList, signList, headmarkList, lodList})
                ComputeNodePositions(First(head));
            // Needs the trucks to be in the node tree already. The two truck lists of record
            // 0x1603 are separate and are not searched.
            FindEndTrucks(GetNodeTree());
            if (firstTruck) {
                const CTrainSrcModel* front = firstTruck->FirstChildNode();
                // Measured from the first tire, or from the truck itself if it has no tires. A
                // front coupler at 10.0 and a first tire at 8.0 give 2.0. The absolute positions
                // must have been computed by now.
                frontOverhang = frontCoupler - (front ? front : firstTruck)->absolute[0];
            }
            if (lastTruck) {
                CTrainSrcModel* rear = lastTruck->FirstChildNode();
                // The rear end uses the last tire of the last truck: a coupler at -10.0 and a tire
                // at -8.0 give -2.0.
                if (rear)
                    rear = static_cast<CTrainSrcModel*>(rear->GetLast());
                rearOverhang = rearCoupler - (rear ? rear : lastTruck)->absolute[0];
            }
            texture1500 = MakeBodyTexture(device, image1500.get());
            texture1601 = MakeBodyTexture(device, image1601.get());
            // One beam is added for each camera, in the order of the camera list.
            for (CTrainSrcModel* camera = First(cameraList); camera; camera = camera->NextNode()) {
                TrainBeamLight& beam = beamLights.emplace_back();
                beam.position[0] = camera->absolute[0];
                beam.position[1] = camera->absolute[1];
                const float fx = camera->GetValueFloat(), fy = -0.05f;
                // The fixed downward part keeps the length above zero, so a camera float of 0
                // still gives a valid direction, (0, -1). A float of 1 gives about (0.9988,
                // -0.0499).
                const float length = std::sqrt(fx * fx + fy * fy);
                beam.direction[0] = fx / length;
                beam.direction[1] = fy / length;
            }
            return S_OK;
        }
        const HRESULT result = reader.Record(record);
        // Must come before the general test, which would log a wrong section as a short record.
        // The value 1 also counts as success for the SUCCEEDED macro, so results here are compared
        // with S_OK directly.
        if (result == kWrongSection)
            return E_FAIL; // wrong section magic, logged
        if (result != S_OK) {
            // The message fits the remaining failures: apart from the section magic, readers
            // refuse a record only when the layout size or an inner length does not fit.
            BootLog().Print("train data refused: record 0x%X at offset %zu is shorter than its layout", record.type,
                            record.offset);
            return E_FAIL;
        }
    }
    // Reached only when the walk stops without an end record, either because a record runs too far
    // or because the data simply ends.
    BootLog().Print("train data refused at offset %zu: %s", walk.GetOffset(),
                    walk.IsDamaged() ? "record runs past the end of the data" : "no end record");
    return E_FAIL;
}

// [SECTION] Lookups
void CKZRTrainParts::ComputeNodePositions(CTrainSrcModel* first)
{
    for (CTrainSrcModel* node = first; node; node = node->NextNode()) {
        CTrainSrcModel* parent = node->ParentNode();
        // A node adds its own offset to a parent that is already finished, so parents must come
        // before children: a truck at 7.0 with a tire at 1.0 puts the tire at 8.0. Running it
        // again gives the same result, because local is not changed.
        for (int a = 0; a < 3; ++a)
            node->absolute[a] = parent ? parent->absolute[a] + node->local[a] : node->local[a];
        node->depth = parent ? parent->depth + 1 : 0;
        ComputeNodePositions(node->FirstChildNode());
    }
}

// Visits the trucks in tree order, each node before its children. The first one found stays in
// firstTruck while lastTruck moves on with every hit, so a single truck ends up as both.
void CKZRTrainParts::FindEndTrucks(CTrainSrcModel* start)
{
    for (CTrainSrcModel* node = start; node; node = node->NextNode()) {
        if (node->kind == kTrainNodeTruck) {
            if (!firstTruck)
                firstTruck = node;
            lastTruck = node;
        }
        FindEndTrucks(node->FirstChildNode());
    }
}

// Looks through the children before the node itself, so when a number occurs twice on one branch
// the deeper node wins. FindNodeByKind goes the other way and tests the node first.
CTrainSrcModel* CKZRTrainParts::FindNode(std::int32_t number, CTrainSrcModel* start)
{
    for (CTrainSrcModel* node = start ? start : GetNodeTree(); node; node = node->NextNode()) {
        // The test for a child also protects the recursion: a null start means the whole tree, so
        // passing on a missing child would begin again at the root without end.
        if (CTrainSrcModel* child = node->FirstChildNode())
            if (CTrainSrcModel* found = FindNode(number, child))
                return found;
        if (node->number == number)
            return node;
    }
    return nullptr;
}

CTrainSrcModel* CKZRTrainParts::FindNodeByKind(std::int32_t kind, std::int32_t number, CTrainSrcModel* start)
{
    for (CTrainSrcModel* node = start ? start : GetNodeTree(); node; node = node->NextNode()) {
        if (node->kind == kind && node->number == number)
            return node;
        if (CTrainSrcModel* child = node->FirstChildNode())
            if (CTrainSrcModel* found = FindNodeByKind(kind, number, child))
                return found;
    }
    return nullptr;
}

namespace {
// Compares the top level of the list and does not go into children, unlike FindNode. Returns null
// for an empty list or an unknown number.
CTrainSrcModel* FindInList(CLinkTree* head, std::int32_t number)
{
    for (auto* node = static_cast<CTrainSrcModel*>(head); node; node = node->NextNode())
        if (node->number == number)
            return node;
    return nullptr;
}
} // namespace

CTrainSrcModel* CKZRTrainParts::FindContainerNode(std::int32_t number)
{
    return FindInList(containerList, number);
}
CTrainSrcModel* CKZRTrainParts::FindHeadmarkNode(std::int32_t number)
{
    return FindInList(headmarkList, number);
}
CTrainSrcModel* CKZRTrainParts::FindLightNode(std::int32_t number)
{
    return FindInList(lightList, number);
}
CTrainSrcModel* CKZRTrainParts::FindSignNode(std::int32_t number)
{
    return FindInList(signList, number);
}
CTrainSrcPanto* CKZRTrainParts::FindPantoNode(std::int32_t number)
{
    return static_cast<CTrainSrcPanto*>(FindInList(pantoList, number));
}
CTrainSrcDoor* CKZRTrainParts::FindDoorNode(std::int32_t number)
{
    // The downcast relies on doorList holding CTrainSrcDoor nodes only, as ReadDoor and
    // AddRecordDoor add them. FindPantoNode makes the same assumption about pantoList.
    return static_cast<CTrainSrcDoor*>(FindInList(doorList, number));
}

// One set can have several variants and all of them carry the set id as their number, so the
// number alone does not identify an option. The variant is the renumbered one from ReadOption.
CTrainSrcOption* CKZRTrainParts::FindOptionNode(std::int32_t setId, std::uint32_t variant)
{
    for (auto* node = static_cast<CTrainSrcModel*>(optionList); node; node = node->NextNode())
        if (node->number == setId && node->value == variant)
            return static_cast<CTrainSrcOption*>(node);
    return nullptr;
}

// Walks the whole list for a code that is absent and returns null. Callers decide what that means:
// tires are dropped, while trucks go without a polygon.
CTrainSrcPolygon* CKZRTrainParts::FindPolygon(std::uint32_t code)
{
    for (auto* polygon = static_cast<CTrainSrcPolygon*>(polygonList); polygon;
         polygon = static_cast<CTrainSrcPolygon*>(polygon->GetNext()))
        if (polygon->code == code)
            return polygon;
    return nullptr;
}

CTrainSrcOptionSet* CKZRTrainParts::FindOptionSet(std::int32_t id)
{
    for (auto* set = static_cast<CTrainSrcOptionSet*>(optionSets); set;
         set = static_cast<CTrainSrcOptionSet*>(set->GetNext()))
        if (set->id == id)
            return set;
    return nullptr;
}

CTrainSrcOptionSet* CKZRTrainParts::SetOptionSetName(std::int32_t id, std::u16string_view text)
{
    // An id has one set at most, so an existing set is renamed and optionSetCount goes up only for
    // a new one.
    CTrainSrcOptionSet* set = FindOptionSet(id);
    if (!set) {
        set = new CTrainSrcOptionSet;
        set->id = id;
        set->InsertTail(&optionSets);
        ++optionSetCount;
    }
    set->name.SetText(text);
    return set;
}

// [SECTION] Model slots
namespace {
// Installed from outside; while it is null, no models are made and the functions below yield empty
// pointers.
TrainModelMaker g_trainModelMaker = nullptr;
}

void SetTrainModelMaker(TrainModelMaker maker)
{
    g_trainModelMaker = maker;
}

std::unique_ptr<CTrainModel> MakeTrainModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length)
{
    return g_trainModelMaker ? g_trainModelMaker(device, data, length) : nullptr;
}

void CTrainSrcPolygon::CreateModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length)
{
    // The previous model is replaced even when the maker is missing or returns nothing, so the
    // polygon may end up without one. Draw copes with that.
    model = g_trainModelMaker ? g_trainModelMaker(device, data, length) : nullptr;
}

void CTrainSrcPolygon::CreateAltModel(RenderDeviceHandle device, const std::uint8_t* data, std::size_t length)
{
    altModel = g_trainModelMaker ? g_trainModelMaker(device, data, length) : nullptr;
}

void CTrainSrcPolygon::Draw(bool useAlternate)
{
    // A polygon without an alternate model falls back to the normal one, so callers may ask for
    // the alternate without checking. With neither model, nothing is drawn.
    if (useAlternate && altModel)
        altModel->Draw();
    else if (model)
        model->Draw();
}

void CTrainSrcPolygon::ReleaseModelBuffers()
{
    if (model)
        model->ReleaseBuffers();
}

// [SECTION] PeekTrainKey
TrainKeyPeek PeekTrainKey(const std::uint8_t* blob, std::size_t size)
{
    TrainKeyPeek peek;
    if (!blob)
        return peek;
    std::size_t offset = 0;
    // Each step is checked against the bytes left before it is added, so offset never passes size
    // and this subtraction cannot wrap.
    while (size - offset >= 8) {
        std::uint32_t type = PartU32(blob + offset);
        std::uint32_t length = PartU32(blob + offset + 4);
        // Stops at 0x1016 too, so ids that stand after that record are not seen.
        if (type == kPartRecordEnd || type == 0x1016)
            break;
        // The two id records are stepped by their layout, as the stores'
        // writers always made them.
        std::size_t step;
        if (type == 0x1002) {
            // The 8 header bytes plus the 2 bytes of the layout. For 0x1007 it is likewise 8 + 258
            // = 266. The length field of these two records is not consulted.
            step = 10;
            if (size - offset < step)
                break;
            peek.trainId = PartU16(blob + offset + 8);
        } else if (type == 0x1007) {
            step = 266;
            if (size - offset < step)
                break;
            peek.typeId = PartU16(blob + offset + 8);
        } else {
            // The loop condition guarantees at least 8 bytes left, so the right side cannot wrap,
            // and a huge length is caught before it gets into the step.
            if (length > size - offset - 8)
                break;
            step = 8 + static_cast<std::size_t>(length);
        }
        offset += step;
    }
    // Zero stands for "not read", so a train whose type or train id is 0 in the data counts as not
    // found.
    peek.found = peek.trainId != 0 && peek.typeId != 0;
    return peek;
}
