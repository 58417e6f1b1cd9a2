#include "menu/HealthLines.h"

#include "menu/LineTexts.h"

namespace verrin {

LineViews linesFor(const HealthVerdict& verdict) {
    switch (verdict.kind) {
    case HealthVerdict::Kind::running: return {LineTexts::running, LineTexts::runningDetail};
    case HealthVerdict::Kind::needsAttention:
        return {LineTexts::needsAttention, verdict.detail.value_or(LineTexts::checkLogsDetail)};
    case HealthVerdict::Kind::starting: break;
    }
    return {LineTexts::starting, LineTexts::waitingDetail};
}

}  // namespace verrin
