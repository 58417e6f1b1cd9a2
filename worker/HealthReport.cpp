#include "worker/HealthReport.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "config/Locations.h"
#include "platform/posix/Files.h"
#include "portable/Json.h"
#include "portable/Paths.h"
#include "portable/Text.h"

namespace verrin {

bool isFresh(const HealthReport& report, double now) {
    const double age = now - report.updated_at;
    return age < freshnessSeconds && age >= -aheadToleranceSeconds;
}

bool writtenLatelyBy(const HealthReport& report, const WorkerState& worker, double now) {
    return worker.present && report.pid == static_cast<std::int64_t>(worker.processIdentifier) && isFresh(report, now);
}

namespace {

constexpr double twoToThe63 = 9223372036854775808.0;

// Any JSON number; a value that is not finite tells no time and counts as missing.
std::optional<double> timeValue(const JsonScalarView& value) {
    double seconds = 0;
    switch (value.kind) {
    case JsonScalar::Kind::int64: seconds = static_cast<double>(value.int64); break;
    case JsonScalar::Kind::uint64: seconds = static_cast<double>(value.uint64); break;
    case JsonScalar::Kind::floating: seconds = value.floating; break;
    default: return std::nullopt;
    }
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// A number with a whole value in the signed 64-bit range; a double is tested
// before it is converted, since converting one out of range is undefined.
std::optional<std::int64_t> wholeValue(const JsonScalarView& value) {
    switch (value.kind) {
    case JsonScalar::Kind::int64: return value.int64;
    case JsonScalar::Kind::uint64:
        if (value.uint64 > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value.uint64);
    case JsonScalar::Kind::floating: {
        const double number = value.floating;
        if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
        if (number < -twoToThe63 || number >= twoToThe63) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    default: return std::nullopt;
    }
}

// Takes the four values into a report, assigning rather than replacing so
// that its strings keep their capacity. Of two members of one name the last
// counts, as common JSON readers have it: a later one of the wrong kind puts
// the default back.
class ReportFields final : public JsonMemberVisitor {
public:
    explicit ReportFields(HealthReport& report) : report_(report) {
        report_.status.assign(HealthReport::defaultStatus);
        report_.updated_at = HealthReport::defaultUpdatedAt;
        report_.pid = HealthReport::defaultPid;
    }

    void member(std::string_view name, const JsonScalarView& value) override {
        const auto* row = std::find_if(std::begin(reportKeys), std::end(reportKeys),
                                       [name](const ReportKeyName& key) { return key.name == name; });
        if (row == std::end(reportKeys)) return;
        const bool isString = value.kind == JsonScalar::Kind::string;
        switch (row->key) {
        case ReportKey::status: report_.status.assign(isString ? value.string : HealthReport::defaultStatus); break;
        case ReportKey::updatedAt:
            report_.updated_at = timeValue(value).value_or(HealthReport::defaultUpdatedAt);
            break;
        case ReportKey::pid: report_.pid = wholeValue(value).value_or(HealthReport::defaultPid); break;
        case ReportKey::detail:
            hasDetail_ = isString;
            if (!isString) return;
            if (report_.detail) report_.detail->assign(value.string);
            else report_.detail.emplace(value.string);
            break;
        }
    }

    // A detail from an earlier parse that this text does not repeat goes.
    void finish() {
        if (!hasDetail_) report_.detail.reset();
    }

private:
    HealthReport& report_;
    bool hasDetail_ = false;
};

}  // namespace

bool parseHealthReport(std::string_view bytes, HealthReport& report) {
    ReportFields fields(report);
    if (!visitJsonObject(bytes, fields)) return false;
    fields.finish();
    return true;
}

std::optional<HealthReport> parseHealthReport(std::string_view bytes) {
    HealthReport report;
    if (!parseHealthReport(bytes, report)) return std::nullopt;
    return report;
}

std::optional<HealthReport> readHealthReport(const std::string& folder) {
    const auto bytes = readRegularFile(appendingPathComponent(folder, healthReportName));
    if (!bytes) return std::nullopt;
    return parseHealthReport(*bytes);
}

HealthReportReader::HealthReportReader(const std::string& folder)
    : path_(appendingPathComponent(folder, healthReportName)) {}

namespace {

// Back to the room a small text needs, once a large one has grown it.
void giveBack(std::string& text) {
    if (text.capacity() > keptJsonCapacity && text.size() <= keptJsonCapacity) std::string(text).swap(text);
}

void release(std::string& text) { std::string().swap(text); }

constexpr std::size_t longerThanAnyStatus = 32;

}  // namespace

// What a large report needed is given back as soon as it is read, so that the
// launcher's memory does not keep the largest report's size: its bytes are not
// kept to be compared with the next (that one is parsed again), the parser's
// buffers go, and of the detail only what the menu can show stays.
const HealthReport* HealthReportReader::read() {
    const bool read = readRegularFile(path_, fresh_).ok();
    // The report is a function of the bytes alone.
    if (read && (!parsed_ || !comparable_ || fresh_ != parsedBytes_)) {
        parsedBytes_.swap(fresh_);
        parsed_ = parseHealthReport(parsedBytes_, report_);
        // Cut once, as parsed: bytes that did not change leave the report as it is.
        if (report_.detail) report_.detail->resize(graphemeClusterPrefixLength(*report_.detail, detailCharacterLimit));
        // A status is judged only by being one of the status words, none of them this long.
        if (report_.status.size() > longerThanAnyStatus) report_.status.resize(longerThanAnyStatus);
    }
    comparable_ = parsedBytes_.size() <= keptJsonCapacity;
    if (!comparable_) {
        release(parsedBytes_);
        releaseLargeJsonBuffers();
    }
    giveBack(fresh_);
    giveBack(parsedBytes_);
    giveBack(report_.status);
    if (report_.detail) giveBack(*report_.detail);
    if (!read) return nullptr;
    return parsed_ ? &report_ : nullptr;
}

HealthVerdict judgeHealth(const HealthReport& report, const WorkerState& worker, double now) {
    using Kind = HealthVerdict::Kind;
    if (report.status == StatusWords::running && worker.running && writtenLatelyBy(report, worker, now))
        return {Kind::running, std::nullopt};
    if (report.status != StatusWords::needsAttention) return {Kind::starting, std::nullopt};
    if (!report.detail) return {Kind::needsAttention, std::nullopt};
    const std::string_view detail = *report.detail;
    return {Kind::needsAttention, detail.substr(0, graphemeClusterPrefixLength(detail, detailCharacterLimit))};
}

}  // namespace verrin
