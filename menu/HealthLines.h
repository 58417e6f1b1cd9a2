#pragma once

#include <string>
#include <string_view>

#include "worker/HealthReport.h"

namespace verrin {

// The status line and the detail line.
struct LinePair {
    std::string status;
    std::string detail;
    bool operator==(const LinePair&) const = default;
};

// The two texts as views: into the one table in LineTexts.h, or into the
// report that the verdict's detail views.
struct LineViews {
    std::string_view status;
    std::string_view detail;
};

// The texts of a verdict, from the one table in LineTexts.h.
LinePair linesFor(const HealthVerdict& verdict);
LineViews lineViewsFor(const HealthVerdictView& verdict);

// The status line and detail line for a report, the worker's state and the time.
LinePair evaluateHealth(const HealthReport& report, const WorkerState& worker, double now);

}  // namespace verrin
