#pragma once

#include "platform/ProcessTable.h"
#include "platform/posix/FileDescriptor.h"

namespace verrin::linux_platform {

// A pidfd on the process, when it still runs and is that very process (as
// stillRuns tells it): the pidfd then stays on that process whatever becomes
// of its number.
FileDescriptor openSameProcess(const ProcessName& process);

}  // namespace verrin::linux_platform
