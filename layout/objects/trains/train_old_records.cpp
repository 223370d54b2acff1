// The train's class block of the older layout stream: its settings, its
// resource list, the user-made trains its cars name and the cars themselves.
// Records are {int32 tag, int32 length, payload} without a checksum.
#include <algorithm>
#include <cstring>

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/object_chunks.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "platform/encoding/byte_order.h"

namespace {

enum OldTrainTag : std::uint32_t {
    kOldTrainEnd = 0x20502,
    kOldName = 0x20503,
    kOldNumber = 0x20504,
    kOldMemo = 0x20505,
    kOldSpeed = 0x20506,
    kOldReverse = 0x20507,
    kOldScript = 0x20508,
    kOldResources = 0x20509,
    kOldSoundMode = 0x2050A,
    kOldTrainClass = 0x2050C,
    kOldDeparture = 0x2050D,
    kOldDummy = 0x2050E,
    kOldFactors = 0x2050F,
    kOldVoltage = 0x20510,
    kOldFlags = 0x20511,
    kOldUserTrain = 0x20512,
    kOldCar = 0x20601,
    kOldCarEnd = 0x20602,
    kOldResourceListEnd = 0x60002,
};

constexpr std::uint32_t kUserTrainKeyBase = 0xEFFFFFFF;
constexpr std::int32_t kOldRecordLimit = 1 << 20;

// What each record must hold at least; a shorter one is skipped.
struct OldTrainSize {
    std::uint32_t tag;
    std::size_t size;
};
constexpr OldTrainSize kOldTrainSizes[] = {
    {kOldName, 96},   {kOldNumber, 48},   {kOldMemo, 512},     {kOldSpeed, 204},     {kOldReverse, 4},
    {kOldScript, 4},  {kOldSoundMode, 4}, {kOldTrainClass, 4}, {kOldDeparture, 16},  {kOldDummy, 4},
    {kOldFactors, 8}, {kOldVoltage, 8},   {kOldFlags, 8},      {kOldUserTrain, 516}, {kOldCar, 8},
};

std::size_t RequiredSize(std::uint32_t tag)
{
    for (const OldTrainSize& entry : kOldTrainSizes)
        if (entry.tag == tag)
            return entry.size;
    return 0;
}

std::int32_t IntAt(const std::vector<std::uint8_t>& payload, std::size_t at)
{
    return static_cast<std::int32_t>(LoadLE32(payload.data() + at));
}

float FloatAt(const std::vector<std::uint8_t>& payload, std::size_t at)
{
    const std::uint32_t bits = LoadLE32(payload.data() + at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A fixed block of UTF-16 units, up to its first zero.
std::u16string TextAt(const std::vector<std::uint8_t>& payload, std::size_t at, std::size_t units)
{
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(LoadLE16(payload.data() + at + 2 * i));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// Passes over records up to and including `endTag`; false when the stream
// ends first or a length runs past it.
bool SkipOldRecordsThrough(CDiskFile& file, std::uint32_t id, std::uint32_t endTag)
{
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "train", id, head))
            return false;
        if (head.tag == endTag)
            return true;
        if (!OldRecordFits(file, "train", id, head) || (head.size > 0 && !file.Skip(head.size)))
            return false;
    }
}

// One record of the train's settings in the older stream, its payload
// already checked to be long enough; `offset` is the record's, for the log.
void ApplyOldTrainSetting(CKZRSYSTrain& train, std::uint32_t tag, const std::vector<std::uint8_t>& payload,
                          std::int64_t offset)
{
    switch (tag) {
    case kOldName:
        train.SetName(TextAt(payload, 0, 48));
        break;
    case kOldNumber:
        train.SetTrainNumber(TextAt(payload, 0, CKZRSYSTrain::kTrainNumberUnits).c_str());
        break;
    case kOldMemo:
        train.SetMemo(TextAt(payload, 0, CKZRSYSTrain::kMemoUnits).c_str());
        break;
    case kOldSpeed: {
        // Older layouts keep one speed: it becomes the user's setting too.
        const float speed = FloatAt(payload, 0);
        train.maxSpeed = speed;
        train.maxSpeedOverride = speed;
        for (int i = 0; i < 50; ++i)
            train.accelerationCurve[i] = FloatAt(payload, 4 + 4 * static_cast<std::size_t>(i));
        break;
    }
    case kOldReverse:
        train.reverseLayout = IntAt(payload, 0) != 0 ? 1 : 0;
        break;
    case kOldScript:
        train.loadedScriptId = IntAt(payload, 0);
        if (train.document)
            train.document->ReserveScriptId(train.loadedScriptId);
        break;
    case kOldSoundMode:
        train.soundMode = IntAt(payload, 0);
        break;
    case kOldTrainClass:
        train.trainClass = IntAt(payload, 0);
        break;
    case kOldDeparture:
        train.autoDeparture = IntAt(payload, 0) != 0 ? 1 : 0;
        train.departureTime = IntAt(payload, 4);
        train.targetSpeed = IntAt(payload, 8);
        train.targetDistance = IntAt(payload, 12);
        break;
    case kOldDummy:
        train.dummy = IntAt(payload, 0) != 0 ? 1 : 0;
        break;
    case kOldFactors:
        train.accelerationFactor = FloatAt(payload, 0);
        train.decelerationFactor = FloatAt(payload, 4);
        break;
    case kOldVoltage:
        train.voltageControl = IntAt(payload, 0) != 0 ? 1 : 0;
        break;
    case kOldFlags:
        train.optionFlags = IntAt(payload, 0);
        train.reservedSetting = IntAt(payload, 4);
        break;
    case kOldUserTrain:
        if (train.oldUserTrains.size() >= CKZRSYSTrain::kMaxOldUserTrains) {
            BootLog().Print("train %u: more than %zu user-made trains; the one at offset %lld is ignored", train.id,
                            CKZRSYSTrain::kMaxOldUserTrains, static_cast<long long>(offset));
            break;
        }
        {
            FormationUserTrainRef ref;
            const std::u16string idText = TextAt(payload, 4, 256);
            std::copy_n(idText.begin(), std::min<std::size_t>(idText.size(), std::size(ref.idText) - 1), ref.idText);
            ref.key = static_cast<std::uint32_t>(IntAt(payload, 0));
            train.oldUserTrains.push_back(ref);
        }
        break;
    default:
        break;
    }
}

} // namespace

// [SECTION] Cars in the older stream

int CTrainCar::LoadLegacyLayoutRecords(CDiskFile& file)
{
    return SkipOldRecordsThrough(file, static_cast<std::uint32_t>(id), kOldCarEnd) ? 0 : -1;
}

// [SECTION] The train's class block

int CKZRSYSTrain::ReadOldLayoutRecords(CDiskFile& file)
{
    oldUserTrains.clear();
    int carIndex = 0;
    std::vector<std::uint8_t> payload;
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "train", id, head))
            return -1;
        const std::uint32_t tag = head.tag;
        if (tag == kOldTrainEnd)
            return 0;
        if (tag == kOldResources) {
            // The list's own records follow the head.
            resources.Clear();
            if (resources.ReadOldRecords(file) != 0)
                return -1;
            continue;
        }
        if (tag == kOldCar && head.size >= 8) {
            // The car record holds its part key and one ignored value; the
            // car's own records follow them. Some writers count those records
            // in the car record's length, others do not: the length is not
            // used to find them.
            payload.resize(8);
            if (file.GetSize() - file.Tell() < 8 || file.Read(payload.data(), payload.size()) != 1) {
                BootLog().Print("train %u: older car record at offset %lld runs past the file", id,
                                static_cast<long long>(head.offset));
                return -1;
            }
            std::uint32_t key = static_cast<std::uint32_t>(IntAt(payload, 0));
            if (key > kUserTrainKeyBase) {
                auto known = std::find_if(oldUserTrains.begin(), oldUserTrains.end(),
                                          [&](const FormationUserTrainRef& entry) { return entry.key == key; });
                CAppBase* app = CAppBase::Get();
                std::uint32_t installed = 0;
                if (known != oldUserTrains.end() && app &&
                    !app->UserTrains().FindUserTrain(std::u16string(known->idText), installed))
                    installed = 0;
                if (installed == 0) {
                    // The car's records are passed over one by one as records
                    // this reader does not know.
                    BootLog().Print("train %u: user-made train %08X of a car is not installed", id, key);
                    continue;
                }
                key = installed;
            }
            CKZRTrainParts* carPart = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(key);
            CTrainCar* car = carPart ? CreateCar(carIndex, carPart) : nullptr;
            if (!car) {
                BootLog().Print("train %u: car of part %08X left out (%s)", id, key,
                                carPart ? "cars are not available" : "its part is not installed");
                if (!SkipOldRecordsThrough(file, id, kOldCarEnd))
                    return -1;
                continue;
            }
            ++carIndex;
            if (car->LoadLegacyLayoutRecords(file) < 0)
                return -1;
            continue;
        }
        if (!OldRecordFits(file, "train", id, head, kOldRecordLimit))
            return -1;
        const std::size_t needed = RequiredSize(tag);
        if (tag == kOldCar) {
            BootLog().Print("train %u: older car record at offset %lld is too short; skipped", id,
                            static_cast<long long>(head.offset));
            if (head.size > 0 && !file.Skip(head.size))
                return -1;
            continue;
        }
        payload.resize(static_cast<std::size_t>(head.size));
        if (head.size > 0 && file.Read(payload.data(), payload.size()) != 1)
            return -1;
        if (needed == 0)
            continue; // a record this reader does not know
        if (payload.size() < needed) {
            BootLog().Print("train %u: older record 0x%X at offset %lld is too short (%d bytes); skipped", id, tag,
                            static_cast<long long>(head.offset), head.size);
            continue;
        }
        ApplyOldTrainSetting(*this, tag, payload, head.offset);
    }
}
