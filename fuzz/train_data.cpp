// Feeds arbitrary bytes to the train data reader as a train part would
// arrive from a package store or from another user, then walks what it
// built: the lookups, the node trees and the lists.
#include <cstddef>
#include <cstdint>

#include "layout/parts/train_parts.h"

namespace {

int CountTree(CTrainSrcModel* node, int depth)
{
    if (depth > 8)
        __builtin_trap(); // the reader makes bodies, trucks and tires only
    int count = 0;
    for (; node; node = node->NextNode())
        count += 1 + CountTree(node->FirstChildNode(), depth + 1);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CKZRTrainParts parts;
    if (parts.ReadTrainData(data, size, nullptr) != 0)
        return 0;
    PeekTrainKey(data, size);
    CountTree(parts.GetNodeTree(), 0);
    CountTree(parts.GetTruckList(0), 0);
    CountTree(parts.GetTruckList(1), 0);
    if (parts.bodyConstantCount > CKZRTrainParts::kMaxBodyConstants)
        __builtin_trap();
    parts.FindNode(0x3100);
    parts.FindNodeByKind(kTrainNodeTire, 3);
    parts.FindOptionNode(1, 11);
    parts.FindPolygon(0x4001);
    if (parts.firstTruck && parts.firstTruck->kind != kTrainNodeTruck)
        __builtin_trap();
    return 0;
}
