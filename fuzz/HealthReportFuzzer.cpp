// Report bytes in, two lines out: every report, worker and time gives lines from the table.
#include <cmath>

#include "fuzz/FuzzChecks.h"

using namespace verrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto report = parseHealthReport(fuzz::bytesOf(data, size));
    if (!report) return 0;
    fuzz::require(std::isfinite(report->updated_at), "a time that is not finite");
    fuzz::require(fuzz::isValidUtf8(report->status) && fuzz::isValidUtf8(report->detail.value_or("")),
                  "text not UTF-8");

    const auto pid = static_cast<std::int32_t>(report->pid);
    const WorkerState workers[] = {{}, {true, false, pid}, {true, true, pid}, {true, true, pid + 1}};
    const double times[] = {report->updated_at,
                            report->updated_at + 19.999,
                            report->updated_at + 20.0,
                            report->updated_at - aheadToleranceSeconds,
                            report->updated_at - 2.001,
                            report->updated_at - 300.0,
                            1'800'000'000.0};
    for (const WorkerState& worker : workers)
        for (double now : times) fuzz::checkLines(*report, worker, now, linesFor(judgeHealth(*report, worker, now)));
    return 0;
}
