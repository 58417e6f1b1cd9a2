#include "menu/HealthLines.h"

#include "menu/MenuTexts.h"

namespace verrin {

LineViews linesFor(const HealthVerdict& verdict) {
    switch (verdict.kind) {
    case HealthVerdict::Kind::running: return {menuText(MenuText::running), menuText(MenuText::runningDetail)};
    case HealthVerdict::Kind::needsAttention:
        return {menuText(MenuText::needsAttention), verdict.detail.value_or(menuText(MenuText::checkLogsDetail))};
    case HealthVerdict::Kind::starting: break;
    }
    return {menuText(MenuText::starting), menuText(MenuText::waitingDetail)};
}

}  // namespace verrin
