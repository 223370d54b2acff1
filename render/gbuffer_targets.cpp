/*
 * Keeps one process-wide binder pointer, null until set and never deleted here.
 */
#include "render/gbuffer_targets.h"

namespace {

CXGBufferBinder* g_binder = nullptr;

} // namespace

void SetGBufferBinder(CXGBufferBinder* binder)
{
    g_binder = binder;
}

CXGBufferBinder* GetGBufferBinder()
{
    return g_binder;
}
