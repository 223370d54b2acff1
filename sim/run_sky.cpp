/*
 * Holds the installed sky and weather host as plain pointers, with do-nothing objects behind them
 * so that callers get a reference and need no null test.
 */
#include "sim/run_sky.h"

#include "sim/run_world.h"

namespace {
CRunSky* g_sky = nullptr;
CRunSky g_noSky;
CSkyWeatherHost g_noWeather;
CSkyWeatherHost* g_weather = &g_noWeather;
} // namespace

void SetRunSky(CRunSky* sky)
{
    g_sky = sky;
}

CRunSky& RunSkyOf(CRunWorld* world)
{
    if (g_sky)
        return *g_sky;
    return world ? world->Sky() : g_noSky;
}

void SetSkyWeatherHost(CSkyWeatherHost* host)
{
    g_weather = host ? host : &g_noWeather;
}

CSkyWeatherHost& GetSkyWeatherHost()
{
    return *g_weather;
}
