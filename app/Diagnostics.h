#pragma once

#include <cstdint>
#include <string>

#include "config/Configuration.h"
#include "platform/FolderClaims.h"
#include "platform/Journal.h"
#include "platform/Process.h"

namespace verrin {

// The journal entries of the launcher's events, one line each.
namespace diagnostics {

// The entry at start: the launcher's version and where its configuration came from.
void launcherStarted(Journal& journal, const ConfigurationNote& note, const Configuration& configuration);
// Once, for a configuration that names no interpreter: no worker can start.
void noInterpreter(Journal& journal, const ConfigurationNote& note);
void folderClaim(Journal& journal, const Claim& claim, const std::string& folder);
// A pass that found the data folder to be another one, and what claiming that one gave.
void folderFollowed(Journal& journal, const Claim& claim, const std::string& folder);
// The worker an earlier launcher left on the folder: waited for (`now`), or ended (`now` 0).
void earlierWorker(Journal& journal, std::int32_t now, std::int32_t before, const std::string& folder);
// The shutdown wait ran out with the worker still running.
void workerLeftRunning(Journal& journal, std::int32_t pid, double grace, const Environment& environment);
void workerStarted(Journal& journal, std::int32_t pid, const ProcessSpec& spec, const std::string& folder);
void workerNotStarted(Journal& journal, const Failure& failure, const ProcessSpec& spec, double backoff);
// `paused`: the marker holds the next start off until Start / Restart.
void workerExited(Journal& journal, std::int32_t pid, const ProcessExit& exit, double backoff, double nextStart,
                  bool paused);

// The session bus went away; the launcher goes on without its item.
void sessionBusLost(Journal& journal);
// The session is over (`what` is the display server that ended, or else the
// login session that closed): the launcher ends in order.
void sessionEnded(Journal& journal, const std::string& what, bool displayGone);

}  // namespace diagnostics
}  // namespace verrin
