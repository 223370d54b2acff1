// Draws per second of the subtractive generator.
#include "core/random.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RandomNextInt(benchmark::State& state)
{
    CRandom random(12345);
    constexpr int kDraws = 1024;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random.NextInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kDraws);
}

void BM_RandomNextDouble(benchmark::State& state)
{
    CRandom random(12345);
    constexpr int kDraws = 1024;
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += random.NextDouble();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kDraws);
}

} // namespace

BENCHMARK(BM_RandomNextInt);
BENCHMARK(BM_RandomNextDouble);
