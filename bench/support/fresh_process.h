#pragma once
// Cold figures: a benchmark runs one pass of its work in a fresh process of
// its own program, so the pass meets the heap, the page tables and the
// memory a user's first open meets, not the ones earlier passes left behind.
//
// The child is this program started with one flag; it prints any lines it
// likes and one line "values: v1 v2 ...". The parent echoes the other lines
// and hands back the values of each run.
#include <string>
#include <vector>

namespace kzr_bench {

// Runs `count` children one after another; empty when a child fails.
std::vector<std::vector<double>> RunFreshProcesses(const std::string& flag, int count);

// The line a child prints for the parent.
void PrintValues(const std::vector<double>& values);

struct Spread {
    double min = 0.0, median = 0.0, max = 0.0;
};
Spread SpreadOf(std::vector<double> values);

// The machine's load average, one line, beside the figures it qualifies.
void PrintLoad();

} // namespace kzr_bench
