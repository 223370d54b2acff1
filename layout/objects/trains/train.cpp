// The train object: its car list, its placement on a rail path with the
// cars laid out along the track, and its formation settings.
#include "layout/objects/trains/train.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/parts/train_parts.h"

namespace {

// One set for the whole program, read at each call. CreateCar and InsertCarWithId test build and
// CopyFrom tests copy, so until the services are set a train simply gets no cars.
TrainCarServices g_carServices;

// Copies at most `units - 1` UTF-16 units and terminates.
void CopyUnits(char16_t* out, int units, const char16_t* text)
{
    int n = 0;
    if (text)
        for (; n < units - 1 && text[n]; ++n)
            out[n] = text[n];
    // Clears the whole rest, not just one unit, so nothing of a longer earlier text stays behind.
    // With null text n is still 0 and the entire buffer is cleared.
    std::fill(out + n, out + units, u'\0');
}

} // namespace

void SetTrainCarServices(const TrainCarServices& services)
{
    g_carServices = services;
}
const TrainCarServices& GetTrainCarServices()
{
    return g_carServices;
}

std::uint32_t CTrainCar::GetPartKey() const
{
    // Key 0 stands for a car without a part.
    return part ? part->key : 0;
}

// [SECTION] Object operations

CKZRSYSTrain::~CKZRSYSTrain()
{
    // The rail holds a pointer back to this train, so it has to be released before the train goes
    // away.
    DetachFromRail();
    ClearCars();
}

void CKZRSYSTrain::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeSysTrain;
    className = "CKZRSYSTrain";
    MakeDefaultName();
    BuildAccelerationCurve();
    SetTrainNumber(u"0000N");
}

void CKZRSYSTrain::MakeDefaultName()
{
    SetDefaultName(u"TRAIN_");
}

void CKZRSYSTrain::CopyData(const CKZRData& source)
{
    CKZRData::CopyData(source);
    // A self-copy must be kept out: CopyFrom clears the car list before it reads the source's
    // cars. A source of another type hands over just its base data.
    if (const auto* other = dynamic_cast<const CKZRSYSTrain*>(&source); other && other != this)
        CopyFrom(*other);
}

void CKZRSYSTrain::CopyFrom(const CKZRSYSTrain& other)
{
    std::copy(std::begin(other.trainNumber), std::end(other.trainNumber), trainNumber);
    std::copy(std::begin(other.memo), std::end(other.memo), memo);
    trainClass = other.trainClass;
    wheelGauge = other.wheelGauge;
    soundRadius = other.soundRadius;
    soundMode = other.soundMode;
    optionFlags = other.optionFlags;
    reservedSetting = other.reservedSetting;
    std::copy(std::begin(other.accelerationCurve), std::end(other.accelerationCurve), accelerationCurve);
    maxSpeed = other.maxSpeed;
    maxSpeedOverride = other.maxSpeedOverride;
    accelerationFactor = other.accelerationFactor;
    decelerationFactor = other.decelerationFactor;
    reverseLayout = other.reverseLayout;
    reverseDirection = other.reverseDirection;
    voltageControl = other.voltageControl;
    dummy = other.dummy;
    undergroundLightOff = other.undergroundLightOff;
    autoDeparture = other.autoDeparture;
    departureTime = other.departureTime;
    targetSpeed = other.targetSpeed;
    targetDistance = other.targetDistance;
    layoutDirection = other.layoutDirection;
    resources.CopyFrom(other.resources);
    selectedCar = 0;
    // The copy stands nowhere until it is put on a rail.
    DetachFromRail();
    // DetachFromRail returns early when there is no rail and never touches railPath, so the
    // placement is reset here as well.
    railPath = 0;
    headPosition = TrackPosition{};
    tailPosition = TrackPosition{};
    placed = 0;
    std::copy(std::begin(other.endPositions), std::end(other.endPositions), endPositions);
    // The number was copied straight into the buffer, without SetTrainNumber, so the label has to
    // be rebuilt; it shows this train's own id, not the source's.
    UpdateListLabel();
    ClearCars();
    if (!g_carServices.copy)
        return;
    for (const std::shared_ptr<CTrainCar>& car : other.cars) {
        // Copied cars take fresh ids from this train's document, or 0 when it has none.
        const std::int32_t carId = document ? document->TakeNextCarId() : 0;
        // A car whose copy fails is skipped, so the new train can be shorter than its source.
        if (std::shared_ptr<CTrainCar> copy = g_carServices.copy(*car, *this, carId))
            cars.push_back(std::move(copy));
    }
}

void CKZRSYSTrain::DrawPlanView(PlanDrawContext& view)
{
    CKZRData::DrawPlanView(view);
    // placed is set once all cars are on the rail, so a partly laid out train draws none of its
    // cars.
    if (!part || !placed || GetTreeState().hidden)
        return;
    for (const std::shared_ptr<CTrainCar>& car : cars)
        car->DrawPlanView(view);
}

void CKZRSYSTrain::OnObjectsRemoved(const RemovedObjects& removed)
{
    // DetachFromRail still reads and writes the rail, so this has to run while the removed objects
    // exist.
    if (rail && removed.Contains(rail))
        DetachFromRail();
}

// [SECTION] Car list

CTrainCar* CKZRSYSTrain::GetCar(int index) const
{
    // Null for an index out of range; FindCar relies on this when FindCarIndex gives -1.
    return index >= 0 && index < GetCarCount() ? cars[static_cast<std::size_t>(index)].get() : nullptr;
}

int CKZRSYSTrain::FindCarIndex(std::int32_t carId) const
{
    for (int i = 0; i < GetCarCount(); ++i)
        if (cars[static_cast<std::size_t>(i)]->id == carId)
            return i;
    return -1;
}

CTrainCar* CKZRSYSTrain::FindCar(std::int32_t carId) const
{
    return GetCar(FindCarIndex(carId));
}

int CKZRSYSTrain::GetCarEndKind(std::int32_t carId) const
{
    // Returns -1 for a train without cars, 1 for the front car, 2 for the last, and 0 for a car in
    // between or an unknown id. A single car counts as the front one.
    if (cars.empty())
        return -1;
    if (cars.front()->id == carId)
        return 1;
    return cars.back()->id == carId ? 2 : 0;
}

CTrainCar* CKZRSYSTrain::CreateCar(int index, CKZRTrainParts* carPart)
{
    if (!carPart)
        return nullptr;
    if (!g_carServices.build) {
        BootLog().Print("train %u: cars are not available", id);
        return nullptr;
    }
    const std::int32_t carId = document ? document->TakeNextCarId() : 0;
    CTrainCar* made = InsertCarWithId(index, carPart, carId);
    // The undo record is written here and not in InsertCarWithId, so a caller that brings its own
    // id adds none. A failed build leaves no record, though its id is used up.
    if (made)
        PushUndoCarCreate(carId);
    return made;
}

CTrainCar* CKZRSYSTrain::InsertCarWithId(int index, CKZRTrainParts* carPart, std::int32_t carId)
{
    if (!carPart || !g_carServices.build)
        return nullptr;
    std::shared_ptr<CTrainCar> car = g_carServices.build(*this, carId, carPart);
    if (!car)
        return nullptr;
    // The pointer is taken before the move empties the local shared_ptr; the list owns the car
    // afterwards.
    CTrainCar* made = car.get();
    // A negative index puts the car in front, one past the end appends it. With three cars, -1
    // goes first, 1 goes before the second car, and 3 or more goes last.
    if (index < 0)
        cars.insert(cars.begin(), std::move(car));
    else if (index < GetCarCount())
        cars.insert(cars.begin() + index, std::move(car));
    else
        cars.push_back(std::move(car));
    return made;
}

void CKZRSYSTrain::RemoveCarAt(int index)
{
    // Ignoring a bad index makes RemoveCarById harmless for an unknown id, which arrives here as
    // -1.
    if (index >= 0 && index < GetCarCount())
        cars.erase(cars.begin() + index);
}

void CKZRSYSTrain::RemoveCarById(std::int32_t carId)
{
    RemoveCarAt(FindCarIndex(carId));
}

void CKZRSYSTrain::MoveCar(int from, int to)
{
    if (from == to || from < 0 || from >= GetCarCount())
        return;
    std::shared_ptr<CTrainCar> car = std::move(cars[static_cast<std::size_t>(from)]);
    cars.erase(cars.begin() + from);
    // The target index counts in the list after the car was taken out. With A B C D, moving 0 to 2
    // gives B C A D, and 0 to 3 gives B C D A. A negative target means the end, unlike in
    // InsertCarWithId.
    if (to < 0 || to >= GetCarCount())
        cars.push_back(std::move(car));
    else
        cars.insert(cars.begin() + to, std::move(car));
}

void CKZRSYSTrain::ClearCars()
{
    cars.clear();
}

void CKZRSYSTrain::UpdateFormation()
{
    // The slowest part limits the train: parts with 120 and 90 give at most 90. Cars without a
    // part don't count, and with no parts at all kNoCarMaxSpeed stays.
    maxSpeed = kNoCarMaxSpeed;
    for (const std::shared_ptr<CTrainCar>& car : cars)
        if (car->part)
            maxSpeed = std::min(maxSpeed, car->part->maxSpeed);
    if (!rail) {
        DetachFromRail();
        return;
    }
    // DetachFromRail sets rail to null, so the rail is remembered first. TakeRail then lays the
    // cars out again from the start position of the path, not from where the train last stood.
    CKZRData* sameRail = rail;
    const int samePath = railPath;
    DetachFromRail();
    TakeRail(sameRail, samePath);
}

void CKZRSYSTrain::CollectUsedContainers()
{
    for (const std::shared_ptr<CTrainCar>& car : cars)
        car->MarkUsedContainers();
}

// [SECTION] Placement

bool CKZRSYSTrain::PutOnRail(CKZRData* newRail, int pathIndex)
{
    if (!newRail)
        return false;
    // A rail held by another train is refused, unless it is the rail this train already has. After
    // a refusal the train keeps its old rail but no longer counts as placed.
    if (newRail->trainOnRail != 0 && newRail->railTrain != this && newRail != rail) {
        placed = 0;
        return false;
    }
    DetachFromRail();
    return TakeRail(newRail, pathIndex);
}

bool CKZRSYSTrain::TakeRail(CKZRData* newRail, int pathIndex)
{
    // Expects a non-null rail and a train already detached from its former one. The head position
    // must be set before PlaceCars, which derives the tail from it. The rail stays taken even when
    // the cars don't fit.
    rail = newRail;
    railPath = pathIndex;
    rail->SetRailTrain(this);
    rail->InitTrackPosition(headPosition, railPath, -1);
    return PlaceCars();
}

bool CKZRSYSTrain::PlaceCars()
{
    if (!rail)
        return false;
    // Results of an earlier placement are wiped first, because the walk below can stop at a car
    // that finds no place; the train is then left with placed at 0.
    placed = 0;
    onTurntable = 0;
    onPoint = 0;
    for (const std::shared_ptr<CTrainCar>& car : cars) {
        car->onRail = 0;
        car->turntable = nullptr;
        car->point = nullptr;
    }
    if (layoutDirection)
        ReverseTrackPosition(tailPosition, headPosition);
    else
        tailPosition = headPosition;
    // One walk for the whole formation: each car hands it on at its rear
    // coupler.
    TrackPosition walk = tailPosition;
    for (const std::shared_ptr<CTrainCar>& car : cars)
        if (!car->PlaceOnTrack(walk))
            return false;
    CObjectRun* run = document ? document->GetRun() : nullptr;
    const bool started = run && run->TrainStarted(*this);
    for (const std::shared_ptr<CTrainCar>& car : cars) {
        // Gathered over all cars: one car on a turntable or point is enough to set the train's
        // flag.
        onTurntable |= car->turntable != nullptr;
        onPoint |= car->point != nullptr;
        // While the layout runs, points and turntables know the train that
        // stands on them (a turntable keeps the first one until it leaves).
        if (!started)
            continue;
        if (auto* p = dynamic_cast<CKZRRailPoint*>(car->point))
            p->trainOnPoint = this;
        if (auto* t = dynamic_cast<CKZRRailTurntable*>(car->turntable); t && !t->bridge.carriedTrain)
            t->SetCarriedTrain(this);
    }
    if (!cars.empty()) {
        // Entries 0 and 1 are the front car's couplers, 2 and 3 the last car's; with a single car
        // both pairs are the same. An empty train keeps its former values.
        endPositions[0] = cars.front()->couplerPositions[0];
        endPositions[1] = cars.front()->couplerPositions[1];
        endPositions[2] = cars.back()->couplerPositions[0];
        endPositions[3] = cars.back()->couplerPositions[1];
    }
    // all_of is true for an empty list, so a train without cars counts as placed once it has a
    // rail.
    placed = std::all_of(cars.begin(), cars.end(), [](const auto& car) { return car->onRail != 0; }) ? 1 : 0;
    return placed != 0;
}

void CKZRSYSTrain::DetachFromRail()
{
    if (!rail)
        return;
    // If the rail already names another train, that train's hold on it is left alone.
    if (rail->railTrain == this)
        rail->TakeRailTrain();
    rail = nullptr;
    headPosition = TrackPosition{};
    tailPosition = TrackPosition{};
    placed = 0;
}

bool CKZRSYSTrain::IsOnTurntable(const CKZRData* turntable) const
{
    // The null test is needed because cars off any turntable hold a null pointer and would match a
    // null argument.
    return turntable &&
           std::any_of(cars.begin(), cars.end(), [&](const auto& car) { return car->turntable == turntable; });
}

bool CKZRSYSTrain::IsOnPoint(const CKZRData* pointObject) const
{
    return pointObject &&
           std::any_of(cars.begin(), cars.end(), [&](const auto& car) { return car->point == pointObject; });
}

// [SECTION] Settings

void CKZRSYSTrain::SetTrainNumber(const char16_t* text)
{
    CopyUnits(trainNumber, kTrainNumberUnits, text);
    UpdateListLabel();
}

void CKZRSYSTrain::SetMemo(const char16_t* text)
{
    CopyUnits(memo, kMemoUnits, text);
}

void CKZRSYSTrain::BuildAccelerationCurve()
{
    const float x = GetEffectiveMaxSpeed();
    // Speeds outside the 32-bit range (and NaN) count as the smallest value.
    int end = (x >= -2147483648.0f && x < 2147483648.0f) ? static_cast<int>(x) : INT_MIN;
    // The cap also bounds the index: entry i stands for speeds from 10 * i, so 1000 reaches entry
    // 100 at most.
    end = std::min(end, 1000);
    // Below 2 km/h half the maximum speed is 0: the curve divides by it. One
    // step keeps the falling shape (2.0 at standstill) without the division
    // by zero.
    const int count = std::max(end / 2, 1);
    std::fill(std::begin(accelerationCurve), std::end(accelerationCurve), 0.0f);
    const float fcount = static_cast<float>(count);
    // The factor falls from 2.0 towards 1.5 over the lower half of the speed range, then from 1.5
    // to 0 over the upper half. For a maximum of 100, count is 50: entries 0 to 4 are 2.0, 1.9,
    // 1.8, 1.7, 1.6, and entries 5 to 10 are 1.5, 1.2, 0.9, 0.6, 0.3, 0.
    for (int off = 0; off < count; off += 10)
        accelerationCurve[off / 10] = 2.0f - static_cast<float>(off) / fcount * 0.5f;
    for (int off = count; off <= end; off += 10)
        accelerationCurve[off / 10] = 1.5f - static_cast<float>(off - count) / fcount * 1.5f;
}

void CKZRSYSTrain::ResetTrainData()
{
    // Resets settings and positions; the car list and the rail pointer are not touched.
    placed = 0;
    trainNumber[0] = u'\0';
    memo[0] = u'\0';
    UpdateListLabel();
    soundMode = 2;
    soundRadius = 400.0f;
    optionFlags = 0;
    reservedSetting = 0;
    trainClass = 0;
    wheelGauge = 0;
    std::fill(std::begin(accelerationCurve), std::end(accelerationCurve), 0.0f);
    reverseLayout = reverseDirection = voltageControl = autoDeparture = dummy = 0;
    departureTime = targetSpeed = targetDistance = 0;
    accelerationFactor = decelerationFactor = 1.0f;
    maxSpeed = kDefaultMaxSpeed;
    maxSpeedOverride = 0.0f;
    headPosition = TrackPosition{};
    tailPosition = TrackPosition{};
    for (TrackPosition& end : endPositions)
        end = TrackPosition{};
    selectedCar = 0;
    // Has to follow the speed defaults above, since the curve is built from the effective maximum
    // speed.
    BuildAccelerationCurve();
    onTurntable = 0;
    undergroundLightOff = 0;
}

void CKZRSYSTrain::UpdateListLabel()
{
    std::string number;
    WCharToUtf8(number, trainNumber);
    // Train 12 with number 0000N is listed as "[12] 0000N".
    std::string label = "[" + std::to_string(id) + "] " + number;
    // The label buffer holds 63 bytes: cut whole characters only.
    label.resize(Utf8CutLength(label, kListLabelBytes - 1));
    // The copy below brings no terminator; the zeros set here supply it, as the label is at least
    // one byte shorter than the buffer.
    std::memset(listLabel, 0, sizeof listLabel);
    std::memcpy(listLabel, label.data(), label.size());
}

void CKZRSYSTrain::DrawPropertyPanel()
{
    // Names the class itself rather than the object's dynamic type, so a derived train would be
    // looked up under the same key.
    DrawRegisteredPropertyPanel(typeid(CKZRSYSTrain), *this);
}
