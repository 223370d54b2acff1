// Draws per second of the subtractive generator.
#include "core/math/random.h"

#include <benchmark/benchmark.h>

namespace {

// Next is a template argument, so each instantiation calls a target known at compile time.
template <typename Value, Value (CRandom::*Next)()>
void BM_RandomDraws(benchmark::State& state)
{
    CRandom random(12345);
    constexpr int kDraws = 1024;
    for (auto _ : state) {
        Value sum = 0;
        for (int i = 0; i < kDraws; ++i)
            sum += (random.*Next)();
        // Keeps the sum observable, so the compiler cannot discard the draws.
        benchmark::DoNotOptimize(sum);
    }
    // Counts draws, not batches: 10 iterations report 10,240 items.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kDraws);
}

} // namespace

BENCHMARK_TEMPLATE(BM_RandomDraws, int, &CRandom::NextInt)->Name("BM_RandomNextInt");
BENCHMARK_TEMPLATE(BM_RandomDraws, double, &CRandom::NextDouble)->Name("BM_RandomNextDouble");
