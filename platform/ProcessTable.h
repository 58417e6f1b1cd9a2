#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ProcessHold.h"

namespace verrin {

// The processes this one can see, read from the system's process table.
// Every reader answers nothing (or 0) for a process that is not there or not
// readable, so that a process that ends while it is read is simply gone.

// A process named so that a reused pid is not taken for it: its pid, its
// start time (clock ticks after boot) and the pid namespace the pid is a
// number of (its inode; 0: this process's own).
struct ProcessName {
    std::int32_t pid = 0;
    std::uint64_t start = 0;
    std::uint64_t pidNamespace = 0;
    bool operator==(const ProcessName&) const = default;
};

// A process's state letter, its parent and its start time.
struct ProcessStatus {
    char state = '?';
    std::int32_t parent = 0;
    std::uint64_t start = 0;
    // Neither a zombie nor dead: it still runs.
    bool alive() const { return state != 'Z' && state != 'X'; }
};
std::optional<ProcessStatus> processStatus(std::int32_t pid);
std::optional<std::uint64_t> processStartTime(std::int32_t pid);

// The user the process runs as.
std::optional<std::uint32_t> processOwner(std::int32_t pid);

// Every process this one can see, by the numbers it knows them by.
std::vector<std::int32_t> visibleProcesses();

// The number the process has in the innermost pid namespace it is in (its own
// number there for one in a sandbox; its number here otherwise).
std::optional<std::int64_t> innermostPid(std::int32_t pid);

// The pid namespace this process numbers processes in.
std::uint64_t ownPidNamespace();

// A hold on the process when it still runs and is that very process, not one
// that took over its number; an empty hold otherwise. One named in another
// pid namespace (a launcher in a sandbox) is looked for by its number there,
// among the processes this one can see. A start time of 0 (not read when it
// was named) cannot tell a reused number from the process: such a process is
// taken for it.
ProcessHold holdSameProcess(const ProcessName& process);
// Whether it still runs, as holdSameProcess tells it.
bool stillRuns(const ProcessName& process);

}  // namespace verrin
