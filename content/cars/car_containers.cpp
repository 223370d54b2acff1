// The container slots of a car: which model stands on which container place
// of the car's part.
#include <algorithm>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "core/app/app_base.h"
#include "layout/parts/train_parts.h"

namespace {

// The bounds of a container place seen from the side, in the same coordinates as the part's nodes;
// depth across the car is not kept.
struct PlaceExtent {
    float lo; // along the car
    float hi;
    float bottom; // height
    float top;
};

PlaceExtent ExtentOf(const CTrainSrcModel& node, std::int32_t type)
{
    const ContainerTypeRow& row = GetContainerType(type);
    return {node.local[0] - row.length / 2, node.local[0] + row.length / 2, node.local[1], node.local[1] + row.height};
}

std::int32_t TypeOf(const CTrainSrcModel& node)
{
    return static_cast<std::int32_t>(node.value);
}

} // namespace

// The slots in use are packed at the front of the array, so the count is also the index of the
// next free slot. Whether the place is already taken is not checked here; FindFreeContainerNode
// answers that.
int CKZRCar::AddContainerSlot(std::int32_t nodeNumber, const char16_t* key)
{
    if (containerSlotCount < 0 || containerSlotCount >= kContainerSlots)
        return -1;
    CarContainerSlot& slot = containerSlots[containerSlotCount];
    // Clearing the slot first zero-fills the name, so the copied key needs no terminator of its
    // own.
    slot = CarContainerSlot{};
    slot.nodeNumber = nodeNumber;
    for (int i = 0; key && i < CContainer::kKeyLength && key[i]; ++i)
        slot.name[i] = key[i];
    return containerSlotCount++;
}

void CKZRCar::RemoveContainerSlot(int index)
{
    if (containerSlotCount <= 0 || index < 0 || index >= kContainerSlots)
        return;
    // Closes the gap, so the slots behind move down by one and indices kept from before no longer
    // fit: removing 1 from A, B, C leaves A, C. For the last index the range is empty.
    std::copy(containerSlots + index + 1, containerSlots + kContainerSlots, containerSlots + index);
    --containerSlotCount;
    // The shift leaves the last entry as a copy of its neighbour, so it is emptied.
    containerSlots[kContainerSlots - 1] = CarContainerSlot{};
}

void CKZRCar::SwapSlotContainers(int a, int b)
{
    if (containerSlotCount <= 0 || a < 0 || b < 0 || a >= kContainerSlots || b >= kContainerSlots)
        return;
    std::swap(containerSlots[a].name, containerSlots[b].name);
}

int CKZRCar::HitTestContainerSlot(float x, float y)
{
    if (!part || !part->containerList)
        return -1;
    // The count is capped at the array size, so a larger stored count cannot read past the end.
    for (int i = 0; i < std::min(containerSlotCount, int(kContainerSlots)); ++i) {
        const CTrainSrcModel* node = part->FindContainerNode(containerSlots[i].nodeNumber);
        if (!node)
            continue;
        const PlaceExtent e = ExtentOf(*node, TypeOf(*node));
        // The edges count as inside, so on a shared edge the lower slot wins.
        if (e.bottom <= y && y <= e.top && e.lo <= x && x <= e.hi)
            return i;
    }
    return -1;
}

std::int32_t CKZRCar::FindFreeContainerNode(float x, float y, std::int32_t type)
{
    if (!part || !part->containerList)
        return -1;
    const ContainerTypeRow& row = GetContainerType(type);
    const CTrainSrcModel* best = nullptr;
    // This is a squared distance: a place 10000 units away or more is not picked. Of two equally
    // near places the first in the list stays.
    double bestDistance = 100000000.0;
    for (auto* node = static_cast<CTrainSrcModel*>(part->containerList); node; node = node->NextNode()) {
        if (TypeOf(*node) != type)
            continue;
        const double dx = double(x) - node->local[0];
        const double dy = double(y) - (node->local[1] + row.height / 2);
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = node;
        }
    }
    if (!best)
        return -1;
    // Height helps to choose the nearest place but does not rule one out; only the position along
    // the car does.
    const PlaceExtent mine = ExtentOf(*best, type);
    if (x < mine.lo || x > mine.hi)
        return -1;
    // The nearest place is fixed before its use is checked. If it is blocked the answer is -1, and
    // the next nearest is not tried.
    for (int i = 0; i < std::min(containerSlotCount, int(kContainerSlots)); ++i) {
        const CTrainSrcModel* used = part->FindContainerNode(containerSlots[i].nodeNumber);
        // Places at other heights (a second deck) never block this one.
        if (!used || used->local[1] != best->local[1])
            continue;
        const PlaceExtent other = ExtentOf(*used, TypeOf(*used));
        // Either end of one place lying within the other counts, which also covers one enclosing
        // the other and the place itself being in use.
        const bool overlaps = (mine.lo <= other.lo && other.lo <= mine.hi) ||
                              (mine.lo <= other.hi && other.hi <= mine.hi) ||
                              (other.lo <= mine.lo && mine.lo <= other.hi) ||
                              (other.lo <= mine.hi && mine.hi <= other.hi);
        if (overlaps)
            return -1;
    }
    return best->number;
}

void CKZRCar::MarkUsedContainers()
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return;
    for (int i = 0; i < std::min(containerSlotCount, int(kContainerSlots)); ++i)
        app->Containers().MarkUsed(containerSlots[i].name);
}
