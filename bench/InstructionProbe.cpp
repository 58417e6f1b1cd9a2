// Runs one operation many times inside verrin_measured(), for callgrind with
// --toggle-collect=verrin_measured: the instructions it counts, divided by the
// count, are the instructions of one operation, with set-up and warm-up left out.
//
//   verrin_instructions evaluate|read|tick [count]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bench/Scenes.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr double now = 1'800'000'000.0;
constexpr std::int32_t workerPid = 4000;

}  // namespace

// Kept out of line under its unmangled C name, so that callgrind finds a function to switch
// collection on and off at. The loop and the call through std::function are counted with the
// operation.
extern "C" __attribute__((noinline)) void verrin_measured(const std::function<void()>* operation, long count) {
    for (long i = 0; i < count; ++i) (*operation)();
}

int main(int argc, char** argv) {
    using namespace verrin;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s evaluate|read|tick [count]\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0, and then the measured loop runs no operation at all.
    const long count = argc > 2 ? std::atol(argv[2]) : 1000;
    const auto report = parseHealthReport(bench::runningReportOfSize(200, workerPid, now - 1));
    const WorkerState worker{true, true, workerPid};
    testing_support::TempFolder temp;
    temp.write("health.json", bench::runningReportOfSize(200, workerPid, now - 1));
    bench::HealthyLauncher launcher;
    // The operations ignore a failed read and dereference the report unchecked, so what they rely
    // on is established here.
    if (!report || !readHealthReport(temp.path()) || !launcher.showsRunning()) return 1;

    std::function<void()> operation;
    if (std::strcmp(argv[1], "evaluate") == 0)
        operation = [&] {
            // The volatile store keeps the compiler from discarding the result.
            volatile auto size = linesFor(judgeHealth(*report, worker, now)).status.size();
            (void)size;
        };
    else if (std::strcmp(argv[1], "read") == 0)
        operation = [&] {
            volatile bool read = readHealthReport(temp.path()).has_value();
            (void)read;
        };
    else if (std::strcmp(argv[1], "tick") == 0) operation = [&] { launcher.app().tick(); };
    else return 2;
    // The warm-up calls the operation directly, outside verrin_measured, so it stays out of the
    // count.
    for (int i = 0; i < 10; ++i) operation();
    verrin_measured(&operation, count);
    return launcher.showsRunning() ? 0 : 1;
}
