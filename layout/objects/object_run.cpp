/*
 * Maps type codes to run behaviours, where setting null erases an entry and a code without one
 * falls back to a shared default object.
 */
#include "layout/objects/object_run.h"

#include <unordered_map>

namespace {
CObjectRunBehaviour g_defaultBehaviour;
std::unordered_map<std::int32_t, CObjectRunBehaviour*>& Behaviours()
{
    static std::unordered_map<std::int32_t, CObjectRunBehaviour*> table;
    return table;
}
} // namespace

CObjectRunBehaviour& ObjectRunBehaviour(std::int32_t typeCode)
{
    auto& table = Behaviours();
    auto it = table.find(typeCode);
    return it != table.end() ? *it->second : g_defaultBehaviour;
}

// The table stores the bare pointer and does not delete it, so the behaviour must outlive its
// entry.
void SetObjectRunBehaviour(std::int32_t typeCode, CObjectRunBehaviour* behaviour)
{
    if (behaviour)
        Behaviours()[typeCode] = behaviour;
    else
        Behaviours().erase(typeCode);
}

void ResetObjectRunBehaviours()
{
    Behaviours().clear();
}
