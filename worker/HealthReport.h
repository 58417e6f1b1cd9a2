#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verrin {

// The four values the launcher takes from health.json, defaults applied. A
// `detail` that is missing or not a string is nothing here; how that shows is
// the menu's affair.
struct HealthReport {
    std::string status = "starting";
    double updated_at = 0;
    std::int64_t pid = -1;
    std::optional<std::string> detail;
};

// What the launcher knows of its own worker when it evaluates a report.
struct WorkerState {
    bool present = false;
    bool running = false;
    std::int32_t processIdentifier = 0;
};

// Which of the fixed cases a report shows. For needsAttention, the worker's
// detail cut to detailCharacterLimit characters, when it gave one.
struct HealthVerdict {
    enum class Kind { running, needsAttention, starting };
    Kind kind = Kind::starting;
    std::optional<std::string> detail;
    bool operator==(const HealthVerdict&) const = default;
};

inline constexpr double freshnessSeconds = 20.0;
inline constexpr std::size_t detailCharacterLimit = 130;

// Nothing when the bytes are not JSON or their top-level value is not an object.
std::optional<HealthReport> parseHealthReport(std::string_view bytes);

// Reads "health.json" in the worker's data folder; nothing when it cannot be
// read or parsed.
std::optional<HealthReport> readHealthReport(const std::string& folder);

// The case that a report, the worker's state and the time make: running only
// for a fresh "running" report from the very worker that runs; any
// "needs_attention" report; starting otherwise. menu/HealthLines.h gives its texts.
HealthVerdict judgeHealth(const HealthReport& report, const WorkerState& worker, double now);

}  // namespace verrin
