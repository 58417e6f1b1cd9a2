#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/linux/Handles.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// A launcher of this user that serves the data folder of the user's bundle,
// held by a pidfd so that a signal can never reach a process that took over
// its number.
struct RunningLauncher {
    pid_t pid = 0;
    linux_platform::FileDescriptor pidfd;
};

// The launcher that holds the claim on the data folder the bundle's
// runtime.json names: the pid its claim file records, when that process is this
// user's and has the claim file open. Empty when no launcher serves the folder.
std::vector<RunningLauncher> runningLaunchers(const UserFiles& files);

// Asks each to terminate (the launcher then stops its worker, waiting at most
// 7 seconds) and waits until all have ended or `seconds` have passed. Gives the
// pids of those still running.
std::vector<pid_t> stopLaunchers(std::vector<RunningLauncher>& launchers, int seconds);

}  // namespace verrin::setup
