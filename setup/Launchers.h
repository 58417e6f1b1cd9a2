#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/linux/Handles.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// A launcher of this user that runs from the user's bundle, held by a pidfd
// so that a signal can never reach a process that took over its number.
struct RunningLauncher {
    pid_t pid = 0;
    linux_platform::FileDescriptor pidfd;
};

// The launchers that run the bundle's executable (the installed file it links
// to, or a copy) and found the bundle as theirs from the path they were started by.
std::vector<RunningLauncher> runningLaunchers(const UserFiles& files);

// Asks each to terminate (the launcher then stops its worker, waiting at most
// 7 seconds) and waits until all have ended or `seconds` have passed. Gives the
// pids of those still running.
std::vector<pid_t> stopLaunchers(std::vector<RunningLauncher>& launchers, int seconds);

}  // namespace verrin::setup
