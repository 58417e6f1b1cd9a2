#include "setup/Launchers.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/linux/Spawn.h"
#include "platform/linux/StartPath.h"
#include "setup/Files.h"

namespace verrin::setup {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// The first argument: the path a desktop entry or systemd started the launcher by.
std::string startArgument(pid_t pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return first;
}

std::string resolvedOr(const std::string& path, const std::string& otherwise) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : otherwise;
}

// What a launcher of the bundle runs and which bundle it found.
struct Wanted {
    std::string executable;
    std::string bundle;
};

bool runsFrom(pid_t pid, const Wanted& wanted) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto running = linkTarget(proc + "/exe");
    if (!running) return false;
    // The kernel marks an executable that was replaced (upgraded) or removed since the start.
    constexpr std::string_view deleted = " (deleted)";
    if (running->ends_with(deleted)) running->resize(running->size() - deleted.size());
    if (*running != wanted.executable) return false;
    const std::string start = startArgument(pid);
    const std::string folder = linkTarget(proc + "/cwd").value_or("");
    return linux_platform::bundleForStart({start, folder, *running}) == wanted.bundle;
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

std::vector<RunningLauncher> runningLaunchers(const UserFiles& files) {
    const Wanted wanted{resolvedOr(files.executable, linkTarget(files.executable).value_or(files.executable)),
                        resolvedOr(files.bundle, files.bundle)};
    std::vector<RunningLauncher> found;
    std::unique_ptr<DIR, DirectoryCloser> proc(::opendir("/proc"));
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (number <= 0 || *end != '\0' || number == ::getpid()) continue;
        const auto pid = static_cast<pid_t>(number);
        if (!ownedByUs(pid) || !runsFrom(pid, wanted)) continue;
        linux_platform::FileDescriptor pidfd(linux_platform::pidfdOpen(pid));
        // Checked once more with the pidfd open: the number may have been reused meanwhile.
        if (pidfd && runsFrom(pid, wanted)) found.push_back({pid, std::move(pidfd)});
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
