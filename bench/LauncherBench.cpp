// Nanoseconds per operation for the work the launcher repeats every two seconds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>

#include "bench/Scenes.h"
#include "menu/MenuTexts.h"
#include "platform/linux/FileFolderClaims.h"
#include "portable/Text.h"
#include "tests/support/TempFolder.h"

namespace verrin::bench {
namespace {

constexpr double now = 1'800'000'000.0;
constexpr std::int32_t workerPid = 4000;

void evaluateHealthOfAFreshReport(benchmark::State& state) {
    const auto report = parseHealthReport(runningReportOfSize(200, workerPid, now - 1));
    const WorkerState worker{true, true, workerPid};
    if (!report || linesFor(judgeHealth(*report, worker, now)).status != menuText(MenuText::running))
        state.SkipWithError("the report does not show a running worker");
    for (auto _ : state) benchmark::DoNotOptimize(linesFor(judgeHealth(*report, worker, now)));
}
BENCHMARK(evaluateHealthOfAFreshReport);

void parseHealthReportOf200Bytes(benchmark::State& state) {
    const std::string bytes = runningReportOfSize(200, workerPid, now - 1);
    for (auto _ : state) benchmark::DoNotOptimize(parseHealthReport(bytes));
    // Lets the library print throughput as well: 1000 iterations over 200 bytes count as 200000
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(parseHealthReportOf200Bytes);

void readHealthReportOf200Bytes(benchmark::State& state) {
    testing_support::TempFolder temp;
    const std::string bytes = runningReportOfSize(200, workerPid, now - 1);
    temp.write("health.json", bytes);
    // The size is checked too, so that the benchmark's name stays true.
    if (bytes.size() != 200 || !readHealthReport(temp.path())) state.SkipWithError("no 200-byte report");
    for (auto _ : state) benchmark::DoNotOptimize(readHealthReport(temp.path()));
}
BENCHMARK(readHealthReportOf200Bytes);

// The cut counts grapheme clusters, not bytes, so its cost depends on finding character boundaries
// in the text.
void cutA300CharacterDetailTo130(benchmark::State& state) {
    const std::string detail = detailOf300Characters();
    for (auto _ : state) benchmark::DoNotOptimize(firstGraphemeClusters(detail, detailCharacterLimit));
}
BENCHMARK(cutA300CharacterDetailTo130);

// One launcher serves all iterations, so its state carries over from tick to tick. The check after
// the loop catches a worker that stopped looking healthy, since those ticks would have timed
// another path.
void tickWithAHealthyWorker(benchmark::State& state) {
    HealthyLauncher launcher;
    if (!launcher.showsRunning()) state.SkipWithError("the launcher does not show a healthy worker");
    for (auto _ : state) launcher.app().tick();
    if (!launcher.showsRunning()) state.SkipWithError("the worker stopped looking healthy");
}
BENCHMARK(tickWithAHealthyWorker);

// What the claim adds to a pass: the data folder named again (the same
// inode, so nothing to claim) and the earlier launcher's worker asked after.
void claimCheckOnAPass(benchmark::State& state) {
    testing_support::TempFolder temp;
    const std::string data = temp / "data", runtime = temp / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    linux_platform::FileFolderClaims claims({runtime, temp / "home"});
    if (claims.claim(data).kind != Claim::Kind::claimed) state.SkipWithError("no claim");
    for (auto _ : state) {
        benchmark::DoNotOptimize(claims.follow(data));
        benchmark::DoNotOptimize(claims.earlierWorker());
    }
}
BENCHMARK(claimCheckOnAPass);

// Private_Dirty and the heap in use at the start and after each of three
// windows of 10 000 ticks: a page touched once in the first window is start-up,
// growth in every window would be a leak.
void memoryOverTenThousandTicks(benchmark::State& state) {
    HealthyLauncher launcher;
    // Lets first-use allocations settle before sample 0 is taken.
    for (int i = 0; i < 100; ++i) launcher.app().tick();
    constexpr int windows = 3;
    // One more slot than windows: index 0 is the start, and indexes 1 to 3 follow 10 000, 20 000
    // and 30 000 ticks.
    long dirty[windows + 1] = {};
    std::size_t heap[windows + 1] = {};
    for (auto _ : state) {
        for (int w = 0; w <= windows; ++w) {
            if (w > 0)
                for (int i = 0; i < 10'000; ++i) launcher.app().tick();
            // Heap bytes in use are read before the dirty pages, so whatever that second reading
            // allocates cannot enter the same sample.
            heap[w] = mallinfo2().uordblks;
            dirty[w] = privateDirtyKilobytes();
        }
    }
    if (!launcher.showsRunning()) state.SkipWithError("the worker stopped looking healthy");
    for (int w = 0; w <= windows; ++w) {
        state.counters["dirty_kB_" + std::to_string(w)] = static_cast<double>(dirty[w]);
        state.counters["heap_B_" + std::to_string(w)] = static_cast<double>(heap[w]);
    }
}
// Fixed at one iteration because the body runs its own 30 000 ticks; a repeat would overwrite the
// samples with those of an already used launcher.
BENCHMARK(memoryOverTenThousandTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace verrin::bench

BENCHMARK_MAIN();
