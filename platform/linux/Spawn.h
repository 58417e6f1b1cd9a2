#pragma once

#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include "platform/Outcome.h"
#include "platform/Process.h"

namespace verrin::linux_platform {

// A child of the launcher starts with standard input from /dev/null, standard
// output and error shared, no other descriptor (none the launcher inherited
// either), the given signal mask, and every signal at its default action.
struct SpawnRequest {
    std::string program;  // a path; with searchPath, a name looked up in PATH
    bool searchPath = false;
    std::vector<std::string> arguments;  // after the program name
    std::optional<std::string> workingDirectory;
    std::optional<Environment> environment;  // the whole environment; nothing: the launcher's own
};

// The child's pid, or the error number of a start that fails; glibc reports a
// failed exec or chdir here.
Outcome<pid_t> spawnClean(const SpawnRequest& request, const sigset_t& mask);

int pidfdOpen(pid_t pid);
int pidfdSendSignal(int pidfd, int signalNumber);

}  // namespace verrin::linux_platform
