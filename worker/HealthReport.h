#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verrin {

// The report's keys and the status words that mean something, each spelled
// here alone: the parser takes the keys from this table, and the verdict and
// the setup command's report compare with these words.
enum class ReportKey { status, updatedAt, pid, detail };
struct ReportKeyName {
    ReportKey key;
    std::string_view name;
};
inline constexpr ReportKeyName reportKeys[] = {
    {ReportKey::status, "status"},
    {ReportKey::updatedAt, "updated_at"},
    {ReportKey::pid, "pid"},
    {ReportKey::detail, "detail"},
};

struct StatusWords {
    static constexpr std::string_view running = "running";
    static constexpr std::string_view needsAttention = "needs_attention";
    // What a report without a status says.
    static constexpr std::string_view starting = "starting";
};

// The four values the launcher takes from health.json, defaults applied. A
// `detail` that is missing or not a string is nothing here; how that shows is
// the menu's affair.
struct HealthReport {
    static constexpr std::string_view defaultStatus = StatusWords::starting;
    static constexpr double defaultUpdatedAt = 0;
    static constexpr std::int64_t defaultPid = -1;
    std::string status = std::string(defaultStatus);
    double updated_at = defaultUpdatedAt;
    std::int64_t pid = defaultPid;
    std::optional<std::string> detail;
};

// What the launcher knows of its own worker when it evaluates a report.
struct WorkerState {
    bool present = false;
    bool running = false;
    std::int32_t processIdentifier = 0;
};

// Which of the fixed cases a report shows. For needsAttention, the worker's
// detail cut to detailCharacterLimit characters, when it gave one: a view into
// the report judged, valid while that report is unchanged.
struct HealthVerdict {
    enum class Kind { running, needsAttention, starting };
    Kind kind = Kind::starting;
    std::optional<std::string_view> detail;
    bool operator==(const HealthVerdict&) const = default;
};

// The worker stamps updated_at from this machine's wall clock, which the
// launcher reads too, so a report's age (now - updated_at) is never negative
// unless the clock was stepped back since it was written, or the file is not
// the worker's. A report is fresh when its age is less than freshnessSeconds
// and no more than aheadToleranceSeconds below zero: a time daemon's routine
// correction steps the clock back by less than that, and a stamp further
// ahead tells nothing of when it was written, so it counts as stale until the
// worker writes again. A missing updated_at (0) is always stale.
inline constexpr double freshnessSeconds = 20.0;
inline constexpr double aheadToleranceSeconds = 2.0;
bool isFresh(const HealthReport& report, double now);
// Whether the held worker itself wrote the report, and it is fresh.
bool writtenLatelyBy(const HealthReport& report, const WorkerState& worker, double now);
inline constexpr std::size_t detailCharacterLimit = 130;

// Nothing when the bytes are not JSON or their top-level value is not an object.
std::optional<HealthReport> parseHealthReport(std::string_view bytes);

// As parseHealthReport, into a report whose strings keep their capacity from
// one parse to the next. On false the report holds no meaning.
bool parseHealthReport(std::string_view bytes, HealthReport& report);

// Reads "health.json" in the worker's data folder; nothing when it cannot be
// read or parsed.
std::optional<HealthReport> readHealthReport(const std::string& folder);

// Reads "health.json" in one data folder pass after pass, with buffers that
// it keeps: a read whose report has not grown allocates nothing, and bytes
// equal to those of the last good parse are not parsed again. Its report
// holds of the detail only the detailCharacterLimit characters judged (and of
// a status longer than any status word only enough to tell it is none); the
// buffers of a report over keptJsonCapacity bytes are given back at once.
class HealthReportReader {
public:
    explicit HealthReportReader(const std::string& folder);
    // The report as it is now, valid until the next read; nullptr when the
    // file cannot be read or parsed.
    const HealthReport* read();

private:
    std::string path_;
    std::string fresh_;
    std::string parsedBytes_;
    bool parsed_ = false;
    // parsedBytes_ holds the bytes of the report: false once a large one's were given back.
    bool comparable_ = false;
    HealthReport report_;
};

// The one judgement of a report, for the menu and for the setup command's
// status: running only for a fresh "running" report from the very worker that
// runs; any "needs_attention" report; starting otherwise. It copies nothing.
// menu/HealthLines.h gives its texts.
HealthVerdict judgeHealth(const HealthReport& report, const WorkerState& worker, double now);

}  // namespace verrin
