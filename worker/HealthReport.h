#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "menu/LineTexts.h"

namespace verrin {

// The four values the launcher takes from health.json, defaults applied.
struct HealthReport {
    std::string status = "starting";
    double updated_at = 0;
    std::int64_t pid = -1;
    std::string detail = std::string(LineTexts::checkLogsDetail);
};

// What the launcher knows of its own worker when it evaluates a report.
struct WorkerState {
    bool present = false;
    bool running = false;
    std::int32_t processIdentifier = 0;
};

struct LinePair {
    std::string status;
    std::string detail;
    bool operator==(const LinePair&) const = default;
};

inline constexpr double freshnessSeconds = 20.0;
inline constexpr std::size_t detailCharacterLimit = 130;

// Nothing when the bytes are not JSON or their top-level value is not an object.
std::optional<HealthReport> parseHealthReport(std::string_view bytes);

// Reads "health.json" in the worker's data folder; nothing when it cannot be
// read or parsed.
std::optional<HealthReport> readHealthReport(const std::string& folder);

// The status line and detail line for a report, the worker's state and the time.
LinePair evaluateHealth(const HealthReport& report, const WorkerState& worker, double now);

}  // namespace verrin
