#pragma once

#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include "platform/Outcome.h"
#include "platform/Process.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// How a request names its program: by its path, or by a name looked up in PATH.
enum class ProgramLookup { path, searchPath };

// The session a child starts in: the launcher's, or one of its own, which no
// terminal's signal (Ctrl-C, a hang-up, a stop key) reaches.
enum class ChildSession { launchers, own };

// A child of the launcher starts with standard input from /dev/null, standard
// output and error shared, no other descriptor (none the launcher inherited
// either), no signal blocked, and every signal at its default action. Built
// with designated initializers: each field has a default, which a field left
// out keeps.
struct SpawnRequest {
    std::string program;
    ProgramLookup lookup = ProgramLookup::path;
    std::vector<std::string> arguments{};  // after the program name
    std::optional<std::string> workingDirectory{};
    std::optional<Environment> environment{};  // the whole environment; nothing: the launcher's own
    // Descriptors of ours that become the child's standard output and error; -1: shared.
    int standardOutput = -1;
    int standardError = -1;
    ChildSession session = ChildSession::launchers;
};

// The child's pid, or the error number of a start that fails; glibc reports a
// failed exec or chdir here.
Outcome<pid_t> spawnClean(const SpawnRequest& request);

// Watches a child of ours for its exit on the loop: through its pidfd when
// there is one, which the source then owns unless sd-event will not take it
// (it stays in `pidfd` then), else by pid, which is as safe while the loop is
// the child's only reaper. A failure when the loop can take neither.
Outcome<EventSourceHandle> watchChildExit(sd_event* event, pid_t pid, FileDescriptor& pidfd,
                                          sd_event_child_handler_t handler, void* userdata);

int pidfdOpen(pid_t pid);
int pidfdSendSignal(int pidfd, int signalNumber);

}  // namespace verrin::linux_platform
