#include "setup/Launchers.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <optional>

#include "config/Configuration.h"
#include "config/Locations.h"
#include "platform/linux/FolderClaims.h"
#include "platform/linux/Spawn.h"

extern char** environ;

namespace verrin::setup {

namespace {

bool ownedByUs(pid_t pid) {
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(pid);
    return ::stat(folder.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

bool ended(const RunningLauncher& launcher) {
    pollfd watched{launcher.pidfd.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

// Where the launchers of this session keep their claims.
Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

// The data folder a launcher started from the bundle serves: its own runtime.json,
// whatever companion variables this shell has.
std::optional<std::string> bundleDataFolder(const UserFiles& files) {
    const Configuration configuration = resolveConfiguration({}, files.bundle);
    if (configuration.empty()) return std::nullopt;
    return workerFolder(configuration, workerRoot(configuration, files.bundle, "/"), "/");
}

}  // namespace

std::vector<RunningLauncher> runningLaunchers(const UserFiles& files) {
    std::vector<RunningLauncher> found;
    const auto dataFolder = bundleDataFolder(files);
    if (!dataFolder) return found;
    const Environment environment = currentEnvironment();
    const auto holder = linux_platform::currentHolder(environment, *dataFolder);
    if (!holder || holder->pid <= 0 || holder->pid == ::getpid()) return found;
    RunningLauncher launcher{holder->pid, linux_platform::FileDescriptor(linux_platform::pidfdOpen(holder->pid))};
    // Checked with the pidfd open, and the process still there after the checks:
    // the number cannot have passed to another process before the signal.
    if (!launcher.pidfd || !ownedByUs(launcher.pid) ||
        !linux_platform::holdsClaimFile(launcher.pid, environment, *dataFolder) || ended(launcher))
        return found;
    found.push_back(std::move(launcher));
    return found;
}

std::vector<pid_t> stopLaunchers(std::vector<RunningLauncher>& launchers, int seconds) {
    for (auto& launcher : launchers) linux_platform::pidfdSendSignal(launcher.pidfd.get(), SIGTERM);
    const std::time_t deadline = std::time(nullptr) + seconds;
    std::vector<pid_t> left;
    for (auto& launcher : launchers) {
        while (!ended(launcher) && std::time(nullptr) < deadline) {
            pollfd watched{launcher.pidfd.get(), POLLIN, 0};
            ::poll(&watched, 1, 100);
        }
        if (!ended(launcher)) left.push_back(launcher.pid);
    }
    return left;
}

}  // namespace verrin::setup
