#include "sim/run_sky.h"

#include "sim/viewer_roles.h"

namespace {
CRunSky* g_sky = nullptr;
} // namespace

void SetRunSky(CRunSky* sky)
{
    g_sky = sky;
}

CRunSky& GetRunSky()
{
    return g_sky ? *g_sky : ViewerRunSky();
}
