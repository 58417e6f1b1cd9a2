#include "menu/HealthLines.h"

#include "menu/LineTexts.h"

namespace verrin {

LinePair linesFor(const HealthVerdict& verdict) {
    switch (verdict.kind) {
    case HealthVerdict::Kind::running: return {std::string(LineTexts::running), std::string(LineTexts::runningDetail)};
    case HealthVerdict::Kind::needsAttention:
        return {std::string(LineTexts::needsAttention),
                verdict.detail.value_or(std::string(LineTexts::checkLogsDetail))};
    case HealthVerdict::Kind::starting: break;
    }
    return {std::string(LineTexts::starting), std::string(LineTexts::waitingDetail)};
}

LinePair evaluateHealth(const HealthReport& report, const WorkerState& worker, double now) {
    return linesFor(judgeHealth(report, worker, now));
}

}  // namespace verrin
