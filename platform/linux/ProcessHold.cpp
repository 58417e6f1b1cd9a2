#include "platform/ProcessHold.h"

#include <poll.h>

#include <csignal>

#include "platform/linux/Spawn.h"

namespace verrin {

// The hold is a pidfd: readable once the process has exited, and a signal sent
// through it never reaches a process that took the number afterwards.
ProcessHold ProcessHold::on(std::int32_t pid) { return ProcessHold(FileDescriptor(linux_platform::pidfdOpen(pid))); }

bool ProcessHold::ended(int milliseconds) const {
    if (!handle_) return true;
    pollfd watched{handle_.get(), POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) == 1;
}

void ProcessHold::terminate() const {
    if (handle_) linux_platform::pidfdSendSignal(handle_.get(), SIGTERM);
}

}  // namespace verrin
