#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/ClaimRecords.h"
#include "platform/ProcessHold.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// The processes of this user that hold the claim on `dataFolder`: the pid the
// claim records when that process has the claim file open; otherwise each
// process of this user that has it open, found by its descriptors (a launcher
// in another pid namespace records its own number there). `held` tells that
// someone holds the claim, found or not, and `recorded` is the pid its line names.
struct ClaimHolders {
    std::vector<pid_t> pids;
    bool held = false;
    std::int32_t recorded = 0;
    ProcessName worker;  // the worker the claim names; pid 0 when none
};
ClaimHolders claimHolders(const std::string& dataFolder);

// A launcher of this user that serves the data folder of the user's bundle,
// held so that a signal can never reach a process that took over its number.
struct RunningLauncher {
    pid_t pid = 0;
    ProcessHold hold;
};

// The launchers that hold the claim on the data folder the bundle's
// runtime.json names, and whether the claim is held by a process found nowhere
// here (another user's, or one this pid namespace cannot see).
struct ServingLaunchers {
    std::vector<RunningLauncher> running;
    std::optional<std::int32_t> unreachable;  // the pid the claim records
    ProcessName worker;  // the worker the claim names; pid 0 when none
};
ServingLaunchers runningLaunchers(const UserFiles& files);

// Asks each to terminate (the launcher then stops its worker, waiting at most
// 7 seconds) and waits until all have ended or `seconds` have passed, telling
// `waited` each whole second it has waited. Gives the pids of those still running.
std::vector<pid_t> stopLaunchers(std::vector<RunningLauncher>& launchers, int seconds,
                                 const std::function<void(int)>& waited);

// The launcher's child that runs the worker's script: the worker it runs now.
std::optional<pid_t> workerOf(pid_t launcher);

}  // namespace verrin::setup
