#pragma once

#include <string>
#include <string_view>

#include "worker/HealthReport.h"

namespace verrin {

// The status line and the detail line as views: into the catalogue in
// MenuTexts.h, or into the report that the verdict's detail views.
struct LineViews {
    std::string_view status;
    std::string_view detail;
    bool operator==(const LineViews&) const = default;
};

// Two lines that were put together, not taken from the catalogue (a trouble's).
struct LinePair {
    std::string status;
    std::string detail;
    bool operator==(const LinePair&) const = default;
};

// The texts of a verdict, from the catalogue in MenuTexts.h.
LineViews linesFor(const HealthVerdict& verdict);

}  // namespace verrin
