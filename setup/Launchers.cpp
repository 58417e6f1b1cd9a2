#include "setup/Launchers.h"

#include <unistd.h>

#include <ctime>
#include <sstream>

#include "config/Configuration.h"
#include "config/ConfigurationKeys.h"
#include "config/Locations.h"
#include "platform/posix/Files.h"
#include "setup/Names.h"

namespace verrin::setup {

namespace {

bool ownedByUs(pid_t pid) { return processOwner(pid) == ::getuid(); }

// The data folder a launcher started from the bundle serves: its own runtime.json,
// whatever companion variables this shell has.
std::optional<std::string> bundleDataFolder(const UserFiles& files) {
    const Configuration configuration = resolveConfiguration({}, files.bundle);
    if (configuration.empty()) return std::nullopt;
    return workerFolder(configuration, workerRoot(configuration, files.bundle, "/"), "/");
}

// Whether `pid` is a process of this user's that holds the claim on the folder.
bool holdsClaim(pid_t pid, const std::string& dataFolder) {
    return pid != ::getpid() && ownedByUs(pid) && holdsClaimFile(pid, dataFolder);
}

}  // namespace

ClaimHolders claimHolders(const std::string& dataFolder) {
    ClaimHolders found;
    const auto holder = currentHolder(dataFolder);
    if (!holder) return found;
    found.held = true;
    found.recorded = holder->pid;
    found.worker = holder->worker;
    if (holder->pid > 0 && holdsClaim(holder->pid, dataFolder)) {
        found.pids.push_back(holder->pid);
        return found;
    }
    for (const pid_t pid : visibleProcesses())
        if (holdsClaim(pid, dataFolder)) found.pids.push_back(pid);
    return found;
}

ServingLaunchers runningLaunchers(const UserFiles& files) {
    ServingLaunchers serving;
    const auto dataFolder = bundleDataFolder(files);
    if (!dataFolder) return serving;
    const ClaimHolders holders = claimHolders(*dataFolder);
    for (const pid_t pid : holders.pids) {
        RunningLauncher launcher{pid, ProcessHold::on(pid)};
        // Checked again with the hold taken, and the process still there after the checks:
        // the number cannot have passed to another process before the signal.
        if (launcher.hold && holdsClaim(pid, *dataFolder) && !launcher.hold.ended())
            serving.running.push_back(std::move(launcher));
    }
    if (holders.held && serving.running.empty()) serving.unreachable = holders.recorded;
    // The launcher's child, else the worker its claim names (a launcher in a pid namespace we cannot see into).
    serving.worker = holders.worker;
    for (const RunningLauncher& launcher : serving.running)
        if (const auto child = workerOf(launcher.pid))
            serving.worker = {*child, processStartTime(*child).value_or(0), 0};
    return serving;
}

std::optional<pid_t> workerOf(pid_t launcher) {
    const std::string task = "/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children";
    std::istringstream children(readRegularFile(task).valueOr(std::string()));
    const std::string script = "/" + std::string(workerScriptName);
    for (long child = 0; children >> child;) {
        const std::string commandLine =
            readRegularFile("/proc/" + std::to_string(child) + "/cmdline").valueOr(std::string());
        // The interpreter, then the script.
        const std::size_t second = commandLine.find('\0');
        if (second == std::string::npos) continue;
        const std::string argument = commandLine.substr(second + 1, commandLine.find('\0', second + 1) - second - 1);
        if (argument.size() >= script.size() &&
            argument.compare(argument.size() - script.size(), script.size(), script) == 0)
            return static_cast<pid_t>(child);
    }
    return std::nullopt;
}

std::vector<pid_t> stopLaunchers(std::vector<RunningLauncher>& launchers, int seconds,
                                 const std::function<void(int)>& waited) {
    for (const auto& launcher : launchers) launcher.hold.terminate();
    const std::time_t started = std::time(nullptr);
    std::time_t told = started;
    std::vector<pid_t> left;
    for (const auto& launcher : launchers) {
        while (!launcher.hold.ended() && std::time(nullptr) < started + seconds) {
            if (launcher.hold.ended(100)) break;
            if (const std::time_t now = std::time(nullptr); now > told) {
                told = now;
                waited(static_cast<int>(now - started));
            }
        }
        if (!launcher.hold.ended()) left.push_back(launcher.pid);
    }
    return left;
}

}  // namespace verrin::setup
