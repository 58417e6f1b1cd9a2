#include "platform/ProcessTable.h"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>
#include <sstream>
#include <string>

#include "platform/posix/Files.h"
#include "platform/posix/DirectoryHandle.h"

namespace verrin {
namespace {

std::string procFolder(std::int32_t pid) { return "/proc/" + std::to_string(pid); }

std::optional<std::int32_t> pidNamed(std::string_view name) {
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::uint64_t pidNamespaceAt(const std::string& folder) {
    struct stat info {};
    return ::stat((folder + "/ns/pid").c_str(), &info) == 0 ? info.st_ino : 0;
}

// The number, here, of the process numbered `pid` in the pid namespace `space`.
std::optional<std::int32_t> pidHere(std::int32_t pid, std::uint64_t space) {
    for (const std::int32_t here : visibleProcesses())
        if (pidNamespaceAt(procFolder(here)) == space && innermostPid(here) == pid) return here;
    return std::nullopt;
}

}  // namespace

std::optional<ProcessStatus> processStatus(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    auto stat = readRegularFile(procFolder(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The command name in parentheses may hold anything, ")" and spaces included.
    const std::size_t nameEnd = stat->rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(nameEnd + 1));
    ProcessStatus status;
    long parent = 0;
    if (!(fields >> status.state >> parent)) return std::nullopt;
    status.parent = static_cast<std::int32_t>(parent);
    // The start time is field 22; the state is the third, the parent the fourth.
    std::string field;
    for (int index = 5; index < 22 && fields >> field; ++index) {
    }
    if (!(fields >> status.start)) return std::nullopt;
    return status;
}

std::optional<std::uint64_t> processStartTime(std::int32_t pid) {
    const auto status = processStatus(pid);
    if (!status) return std::nullopt;
    return status->start;
}

std::optional<std::uint32_t> processOwner(std::int32_t pid) {
    struct stat info {};
    if (pid <= 0 || ::stat(procFolder(pid).c_str(), &info) != 0) return std::nullopt;
    return info.st_uid;
}

std::vector<std::int32_t> visibleProcesses() {
    std::vector<std::int32_t> pids;
    DirectoryHandle listing(::opendir("/proc"));
    if (!listing) return pids;
    while (const dirent* entry = ::readdir(listing.get()))
        if (const auto pid = pidNamed(entry->d_name)) pids.push_back(*pid);
    return pids;
}

std::optional<std::int64_t> innermostPid(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string status = readRegularFile(procFolder(pid) + "/status").valueOr(std::string());
    const std::size_t line = status.find("\nNSpid:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t begin = line + 7;
    std::istringstream numbers(status.substr(begin, status.find('\n', begin) - begin));
    std::optional<std::int64_t> last;
    for (std::int64_t number = 0; numbers >> number;) last = number;
    return last;
}

std::uint64_t ownPidNamespace() { return pidNamespaceAt("/proc/self"); }

ProcessHold holdSameProcess(const ProcessName& process) {
    if (process.pid <= 0) return {};
    std::int32_t pid = process.pid;
    if (process.pidNamespace != 0 && process.pidNamespace != ownPidNamespace()) {
        const auto here = pidHere(process.pid, process.pidNamespace);
        if (!here) return {};
        pid = *here;
    }
    ProcessHold hold = ProcessHold::on(pid);
    // Read after the hold is taken: a match then means the hold is on that very process.
    // A start time that could not be read when the worker was recorded (0) cannot tell a reused
    // number from the worker: such a process is taken for it, so that no second worker starts.
    if (!hold || (process.start != 0 && processStartTime(pid) != process.start) || hold.ended()) return {};
    return hold;
}

bool stillRuns(const ProcessName& process) { return static_cast<bool>(holdSameProcess(process)); }
}  // namespace verrin
