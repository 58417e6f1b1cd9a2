#include "setup/Launchers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/linux/Spawn.h"

namespace verrin::setup {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::optional<std::string> executableOf(pid_t pid) {
    std::string target(4096, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The kernel marks an executable that was replaced or removed since the start.
bool runsFrom(pid_t pid, const std::string& executable) {
    auto running = executableOf(pid);
    return running && (*running == executable || *running == executable + " (deleted)");
}

bool ownedByUs(pid_t pid) {
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(pid);
    return ::stat(folder.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

bool ended(const RunningLauncher& launcher) {
    pollfd watched{launcher.pidfd.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

}  // namespace

std::vector<RunningLauncher> runningLaunchers(const std::string& executable) {
    std::vector<RunningLauncher> found;
    std::unique_ptr<DIR, DirectoryCloser> proc(::opendir("/proc"));
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || *end != '\0' || number == ::getpid()) continue;
        const auto pid = static_cast<pid_t>(number);
        if (!ownedByUs(pid) || !runsFrom(pid, executable)) continue;
        linux_platform::FileDescriptor pidfd(linux_platform::pidfdOpen(pid));
        // Checked once more with the pidfd open: the number may have been reused meanwhile.
        if (pidfd && runsFrom(pid, executable)) found.push_back({pid, std::move(pidfd)});
    }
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
