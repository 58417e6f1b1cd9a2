#pragma once

#include <string>

#include "menu/HealthLines.h"
#include "platform/Clock.h"

namespace verrin {

// Why no worker runs as it should: what the status item shows, badge and all,
// in place of the health report's texts until it clears.
struct WorkerTrouble {
    enum class Kind {
        noInterpreter,  // the configuration names none
        interpreterMissing,  // nothing at `path`, the interpreter's
        folderMissing,  // nothing at `path`, the worker's folder
        notStarted,  // the system refused to start `path`, the interpreter, with error number `code`
        scriptMissing,  // the worker exited and `path`, its script, is gone
        exited,  // the worker exited with status `code`
        signaled,  // a signal, `code`, ended the worker
    };
    Kind kind = Kind::noInterpreter;
    std::string path;
    int code = 0;
    // A worker was started again since the exit and has not reported yet.
    bool startedAgain = false;
    Instant startedAgainAt = 0;

    static WorkerTrouble of(Kind kind, std::string path = {}, int code = 0) {
        WorkerTrouble trouble;
        trouble.kind = kind;
        trouble.path = std::move(path);
        trouble.code = code;
        return trouble;
    }
    bool afterExit() const { return kind == Kind::scriptMissing || kind == Kind::exited || kind == Kind::signaled; }
};

// The status line (a needs line of menu/MenuTexts.h) and the detail line of a
// trouble, made when the trouble starts; `nextStart` is when the launcher
// tries again, shown as a time of day `utcOffset` seconds east of UTC. A
// refused start shows the system's reason for its error number: what the
// platform says of the call goes to the journal.
LinePair troubleLines(const WorkerTrouble& trouble, Instant nextStart, long utcOffset);

// "HH:MM:SS" of an instant, `utcOffset` seconds east of UTC.
std::string timeOfDay(Instant at, long utcOffset);

}  // namespace verrin
