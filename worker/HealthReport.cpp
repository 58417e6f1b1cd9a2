#include "worker/HealthReport.h"

#include <cmath>

#include "config/Locations.h"
#include "platform/Files.h"
#include "portable/Json.h"
#include "portable/Paths.h"
#include "portable/Text.h"

namespace verrin {

namespace {

constexpr double twoToThe63 = 9223372036854775808.0;

std::optional<std::string> stringValue(const JsonScalar* value) {
    if (value == nullptr || value->kind != JsonScalar::Kind::string) return std::nullopt;
    return value->string;
}

// Any JSON number; a value that is not finite tells no time and counts as missing.
std::optional<double> timeValue(const JsonScalar* value) {
    if (value == nullptr) return std::nullopt;
    double seconds = 0;
    switch (value->kind) {
    case JsonScalar::Kind::int64: seconds = static_cast<double>(value->int64); break;
    case JsonScalar::Kind::uint64: seconds = static_cast<double>(value->uint64); break;
    case JsonScalar::Kind::floating: seconds = value->floating; break;
    default: return std::nullopt;
    }
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// A number with a whole value in the signed 64-bit range; a double is tested
// before it is converted, since converting one out of range is undefined.
std::optional<std::int64_t> wholeValue(const JsonScalar* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->kind) {
    case JsonScalar::Kind::int64: return value->int64;
    case JsonScalar::Kind::uint64:
        if (value->uint64 > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value->uint64);
    case JsonScalar::Kind::floating: {
        const double number = value->floating;
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        if (number < -twoToThe63 || number >= twoToThe63) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    default: return std::nullopt;
    }
}

bool showsRunning(const HealthReport& report, const WorkerState& worker, double now) {
    return report.status == "running" && now - report.updated_at < freshnessSeconds &&
           worker.present && worker.running &&
           report.pid == static_cast<std::int64_t>(worker.processIdentifier);
}

}  // namespace

std::optional<HealthReport> parseHealthReport(std::string_view bytes) {
    const std::optional<JsonObject> object = parseJsonObject(bytes);
    if (!object) return std::nullopt;

    HealthReport report;
    if (auto status = stringValue(findMember(*object, "status"))) report.status = std::move(*status);
    if (auto updatedAt = timeValue(findMember(*object, "updated_at"))) report.updated_at = *updatedAt;
    if (auto pid = wholeValue(findMember(*object, "pid"))) report.pid = *pid;
    report.detail = stringValue(findMember(*object, "detail"));
    return report;
}

std::optional<HealthReport> readHealthReport(const std::string& folder) {
    const std::optional<std::string> bytes =
        readRegularFile(appendingPathComponent(folder, healthReportName));
    if (!bytes) return std::nullopt;
    return parseHealthReport(*bytes);
}

HealthVerdict judgeHealth(const HealthReport& report, const WorkerState& worker, double now) {
    if (showsRunning(report, worker, now)) return {HealthVerdict::Kind::running, std::nullopt};
    if (report.status == "needs_attention") {
        if (!report.detail) return {HealthVerdict::Kind::needsAttention, std::nullopt};
        return {HealthVerdict::Kind::needsAttention, firstGraphemeClusters(*report.detail, detailCharacterLimit)};
    }
    return {HealthVerdict::Kind::starting, std::nullopt};
}

}  // namespace verrin
