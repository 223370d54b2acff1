#include "layout/objects/base/run/object_run.h"

#include <utility>
#include <vector>

namespace {
CObjectRunBehaviour g_defaultBehaviour;
// A couple of dozen types at most: a short list scanned on every call is
// cheaper than hashing, and every posted command looks its type up.
std::vector<std::pair<std::int32_t, CObjectRunBehaviour*>> g_behaviours;
std::vector<std::pair<std::int32_t, CObjectRunBehaviour*>>& Behaviours()
{
    return g_behaviours;
}
} // namespace

CObjectRunBehaviour& ObjectRunBehaviour(std::int32_t typeCode)
{
    for (const auto& [type, behaviour] : Behaviours())
        if (type == typeCode)
            return *behaviour;
    return g_defaultBehaviour;
}

void SetObjectRunBehaviour(std::int32_t typeCode, CObjectRunBehaviour* behaviour)
{
    auto& table = Behaviours();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->first != typeCode)
            continue;
        if (behaviour)
            it->second = behaviour;
        else
            table.erase(it);
        return;
    }
    if (behaviour)
        table.emplace_back(typeCode, behaviour);
}

void ResetObjectRunBehaviours()
{
    Behaviours().clear();
}
