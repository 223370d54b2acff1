// Posting and running event commands on one object, one per frame for a
// million frames with every tenth command delayed by 50 ms, through the
// object's queue and the simulation's executor (a data status set to 0).
// The peer, timed in the same rounds, interleaved, is a std::deque that
// takes a copy of the same record and hands it back each frame. Prints
// min/median/max of the ratio and the longest queue seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "sim/object_run_record.h"
#include "sim/run_install.h"
#include "sim/run_states.h"

namespace {
constexpr int kFrames = 1000000;
constexpr int kRounds = 7;

ATSRunCommand Record(bool delayed)
{
    ATSRunCommand command;
    command.code = 0x19102; // data status = 0
    command.targetId = 1;
    command.targetName = "object";
    command.params.push_back(ATSParamToken{ATSParamToken::kText, 0.0, 0, "Key"});
    command.delay = delayed ? 50.0 : 0.0;
    return command;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double RunOurs(CKZRDocument& document, CKZRData& object, double& now, std::size_t& longest)
{
    const ATSRunCommand plain = Record(false);
    const ATSRunCommand delayed = Record(true);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        now += 1.0 / 60.0;
        object.PostCommand(frame % 10 == 0 ? &delayed : &plain, 1);
        longest = std::max(longest, CommandQueueOf(object).Size());
    }
    const double t = Seconds(start);
    benchmark::DoNotOptimize(FindStatusData(object, "Key"));
    return t;
}

double RunPeer(std::size_t& sink)
{
    const ATSRunCommand plain = Record(false);
    const ATSRunCommand delayed = Record(true);
    std::deque<ATSRunCommand> queue;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        queue.push_back(frame % 10 == 0 ? delayed : plain);
        ATSRunCommand out = std::move(queue.front());
        queue.pop_front();
        sink += out.params.size();
    }
    const double t = Seconds(start);
    benchmark::DoNotOptimize(sink);
    return t;
}

void BM_PostAndRunMillionCommands(benchmark::State& state)
{
    InstallSimRuntime();
    CKZRDocument document;
    double now = 0.0;
    document.SetRunClock([&] { return now; });
    CKZRData object;
    object.id = 1;
    object.typeCode = kTypeData;
    object.SetDocument(&document);
    // The queue and the status values are the run's: the benchmark runs.
    CRunStates run{document};
    object.ViewerInit();
    for (auto _ : state) {
        std::vector<double> ours, peer, ratios;
        std::size_t longest = 0, sink = 0;
        for (int round = 0; round < kRounds; ++round) {
            peer.push_back(RunPeer(sink));
            ours.push_back(RunOurs(document, object, now, longest));
            ratios.push_back(ours.back() / peer.back());
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(ours.begin(), ours.end());
        std::printf("1,000,000 commands posted and run: %.3f s median; ratio to std::deque push/pop min %.2f median "
                    "%.2f max %.2f; longest queue %zu\n",
                    ours[ours.size() / 2], ratios.front(), ratios[ratios.size() / 2], ratios.back(), longest);
        state.SetIterationTime(ours[ours.size() / 2]);
        state.counters["ratio_median"] = ratios[ratios.size() / 2];
        state.counters["longest_queue"] = static_cast<double>(longest);
    }
    object.ViewerRelease();
    RemoveSimRuntime();
}
BENCHMARK(BM_PostAndRunMillionCommands)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
