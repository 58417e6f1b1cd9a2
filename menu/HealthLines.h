#pragma once

#include <string>

#include "worker/HealthReport.h"

namespace verrin {

// The status line and the detail line.
struct LinePair {
    std::string status;
    std::string detail;
    bool operator==(const LinePair&) const = default;
};

// The texts of a verdict, from the one table in LineTexts.h.
LinePair linesFor(const HealthVerdict& verdict);

// The status line and detail line for a report, the worker's state and the time.
LinePair evaluateHealth(const HealthReport& report, const WorkerState& worker, double now);

}  // namespace verrin
