// Storing the sixteen land-brush settings: one grouped rewrite of the
// settings key against sixteen single-value rewrites (what a brush setter
// cost before grouped writes), side by side in the same run. Each rewrite is
// locked, flushed (fsync) and renamed into place, so both sides wait on the
// disk; times are wall-clock. BM_GroupedVsPerValue alternates the two in
// every round and reports the per-value / grouped time ratio (min, median,
// max over the rounds) and the fsync calls of each side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/app/app_settings.h"
#include "support/file_calls/file_calls.h"

namespace {

namespace fs = std::filesystem;

// The store lives under $XDG_CONFIG_HOME: point it at a private folder.
const fs::path g_folder = [] {
    fs::path p = fs::temp_directory_path() / ("kzr_bench_settings_" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    setenv("XDG_CONFIG_HOME", p.c_str(), 1);
    return p;
}();

std::vector<const SettingDef*> BrushDefs()
{
    std::vector<const SettingDef*> defs;
    for (const SettingDef& def : AppSettingTable())
        if (def.group == SettingGroup::Brush)
            defs.push_back(&def);
    return defs;
}

void WritePerValue(CAppSettings& settings, const std::vector<const SettingDef*>& defs)
{
    for (const SettingDef* def : defs)
        if (!WriteAppSetting(*def, settings))
            std::abort();
}

void WriteGrouped(CAppSettings& settings)
{
    if (!WriteAppSettingGroup(SettingGroup::Brush, settings))
        std::abort();
}

void BM_BrushPerValueWrites(benchmark::State& state)
{
    CAppSettings settings;
    const auto defs = BrushDefs();
    const long syncs = kzr_test::FsyncCalls();
    for (auto _ : state) {
        settings.brushHighPower += 1.0f;
        WritePerValue(settings, defs);
    }
    state.counters["values"] = double(defs.size());
    state.counters["fsyncs_per_op"] = double(kzr_test::FsyncCalls() - syncs) / double(state.iterations());
}

void BM_BrushGroupedWrite(benchmark::State& state)
{
    CAppSettings settings;
    const long syncs = kzr_test::FsyncCalls();
    for (auto _ : state) {
        settings.brushHighPower += 1.0f;
        WriteGrouped(settings);
    }
    state.counters["values"] = double(BrushDefs().size());
    state.counters["fsyncs_per_op"] = double(kzr_test::FsyncCalls() - syncs) / double(state.iterations());
}

void BM_GroupedVsPerValue(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    CAppSettings settings;
    const auto defs = BrushDefs();
    std::vector<double> ratios;
    long perValueSyncs = 0, groupedSyncs = 0;
    bool perValueFirst = true;
    for (auto _ : state) {
        settings.brushHighPower += 1.0f;
        double perValue = 0.0, grouped = 0.0;
        for (int side = 0; side < 2; ++side) {
            const bool runPerValue = (side == 0) == perValueFirst;
            const long syncs = kzr_test::FsyncCalls();
            const auto start = Clock::now();
            if (runPerValue)
                WritePerValue(settings, defs);
            else
                WriteGrouped(settings);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (runPerValue ? perValue : grouped) = seconds;
            (runPerValue ? perValueSyncs : groupedSyncs) += kzr_test::FsyncCalls() - syncs;
        }
        perValueFirst = !perValueFirst;
        ratios.push_back(perValue / grouped);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    state.counters["fsyncs_per_value"] = double(perValueSyncs) / double(state.iterations());
    state.counters["fsyncs_grouped"] = double(groupedSyncs) / double(state.iterations());
}

BENCHMARK(BM_BrushPerValueWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrushGroupedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GroupedVsPerValue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(g_folder, ec);
    }
} g_cleanup;

} // namespace
