#include "menu/FailureLines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "menu/MenuTexts.h"
#include "portable/Sentence.h"

namespace verrin {
namespace {

using Kind = WorkerTrouble::Kind;

// A worker started again after an exit, with no report yet: the next start has been made.
bool startedAgain(const WorkerTrouble& trouble) { return trouble.startedAgain && trouble.afterExit(); }

// The detail line's sentence: the reason, and what comes next.
MenuText detailOf(const WorkerTrouble& trouble) {
    const bool again = startedAgain(trouble);
    switch (trouble.kind) {
    case Kind::noInterpreter: return MenuText::noInterpreterDetail;
    case Kind::interpreterMissing: return MenuText::interpreterMissingDetail;
    case Kind::folderMissing: return MenuText::folderMissingDetail;
    case Kind::notStarted:
        return trouble.code != 0 ? MenuText::cannotStartDetail : MenuText::cannotStartUnexplainedDetail;
    case Kind::scriptMissing: return again ? MenuText::scriptMissingStartedAgainDetail : MenuText::scriptMissingDetail;
    case Kind::exited: return again ? MenuText::exitedStartedAgainDetail : MenuText::exitedDetail;
    case Kind::signaled: return again ? MenuText::signaledStartedAgainDetail : MenuText::signaledDetail;
    }
    return MenuText::noInterpreterDetail;
}

// Something is missing: setting the worker up again mends it. Anything else
// the system refused, or the worker's own end, asks for the user's attention.
MenuText statusOf(const WorkerTrouble& trouble) {
    switch (trouble.kind) {
    case Kind::noInterpreter:
    case Kind::interpreterMissing:
    case Kind::folderMissing:
    case Kind::scriptMissing: return MenuText::needsRepair;
    case Kind::notStarted: return MenuText::needsAccess;
    case Kind::exited:
    case Kind::signaled: break;
    }
    return MenuText::needsAttention;
}

}  // namespace

std::string timeOfDay(Instant at, long utcOffset) {
    constexpr long long day = 24LL * 60 * 60;
    const auto local = static_cast<long long>(std::floor(at)) + utcOffset;
    const long long second = ((local % day) + day) % day;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", second / 3600, second / 60 % 60, second % 60);
    return text;
}

LinePair troubleLines(const WorkerTrouble& trouble, Instant nextStart, long utcOffset) {
    const std::string time = timeOfDay(startedAgain(trouble) ? trouble.startedAgainAt : nextStart, utcOffset);
    const std::string code = std::to_string(trouble.code);
    const std::string_view reason =
        trouble.kind == Kind::notStarted && trouble.code != 0 ? std::strerror(trouble.code) : "";
    std::string detail = fillSentence(menuText(detailOf(trouble)),
                                      {{"path", trouble.path}, {"reason", reason}, {"code", code}, {"time", time}});
    return {std::string(menuText(statusOf(trouble))), std::move(detail)};
}

}  // namespace verrin
