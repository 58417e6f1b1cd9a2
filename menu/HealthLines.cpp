#include "menu/HealthLines.h"

#include "menu/LineTexts.h"

namespace verrin {

LineViews lineViewsFor(const HealthVerdictView& verdict) {
    switch (verdict.kind) {
    case HealthVerdict::Kind::running: return {LineTexts::running, LineTexts::runningDetail};
    case HealthVerdict::Kind::needsAttention:
        return {LineTexts::needsAttention, verdict.detail.value_or(LineTexts::checkLogsDetail)};
    case HealthVerdict::Kind::starting: break;
    }
    return {LineTexts::starting, LineTexts::waitingDetail};
}

LinePair linesFor(const HealthVerdict& verdict) {
    HealthVerdictView view{verdict.kind, std::nullopt};
    if (verdict.detail) view.detail = *verdict.detail;
    const LineViews lines = lineViewsFor(view);
    return {std::string(lines.status), std::string(lines.detail)};
}

LinePair evaluateHealth(const HealthReport& report, const WorkerState& worker, double now) {
    return linesFor(judgeHealth(report, worker, now));
}

}  // namespace verrin
