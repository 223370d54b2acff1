/*
 * Starts the running program again through a shell pipe, once per pass, and collects the numbers
 * each child prints. PrintValues writes in the child the line that RunFreshProcesses parses in the
 * parent, so the two must agree on its prefix and spacing. SpreadOf then reduces a set of figures
 * to three.
 */
#include "bench/support/fresh_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kzr_bench {

std::vector<std::vector<double>> RunFreshProcesses(const std::string& flag, int count)
{
    // Resolved before popen: in the shell it starts, /proc/self/exe would name the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::vector<double>> runs;
    for (int i = 0; i < count; ++i) {
        std::fflush(stdout);
        FILE* child = popen(("'" + self + "' " + flag).c_str(), "r");
        if (!child)
            return {};
        std::vector<double> values;
        bool found = false;
        char line[1024];
        while (std::fgets(line, sizeof line, child)) {
            if (std::strncmp(line, "values:", 7) != 0) {
                std::fputs(line, stdout);
                continue;
            }
            found = true;
            char* at = line + 7;
            char* end = nullptr;
            // strtod leaves end at its start when no number is left: " 1.5 2" gives two values,
            // then the newline stops the loop.
            for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
                values.push_back(v);
                at = end;
            }
        }
        // One failed child discards the earlier runs too.
        if (pclose(child) != 0 || !found)
            return {};
        runs.push_back(std::move(values));
    }
    return runs;
}

void PrintValues(const std::vector<double>& values)
{
    std::printf("values:");
    for (double v : values)
        std::printf(" %.9g", v);
    std::printf("\n");
    std::fflush(stdout);
}

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: {1, 2, 3, 4} gives 3.
    return Spread{values.front(), values[values.size() / 2], values.back()};
}

void PrintLoad()
{
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f))
            std::printf("load average: %s", line);
        std::fclose(f);
    }
}

} // namespace kzr_bench
