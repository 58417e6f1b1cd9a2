#include "platform/linux/ProcessHost.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "portable/Paths.h"

extern char** environ;

namespace verrin::linux_platform {
namespace {

std::string executablePath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

ProcessHost::ProcessHost() : bundlePath_(bundlePathForExecutable(executablePath())) {}

std::string ProcessHost::bundlePathForExecutable(const std::string& executable) {
    std::string folder = deletingLastPathComponent(executable);
    if (endsWith(folder, "/Contents/MacOS")) return deletingLastPathComponent(deletingLastPathComponent(folder));
    return folder;
}

Environment ProcessHost::environment() const {
    Environment result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Not NAME=value: execve lets a parent pass such an entry, but no process can take it on.
        if (equals == std::string_view::npos || equals == 0) continue;
        // The first definition of a name wins, as getenv sees it.
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

std::optional<std::string> ProcessHost::pathForResource(const std::string& name, const std::string& extension) const {
    std::string path =
        appendingPathComponent(appendingPathComponent(bundlePath_, "Contents/Resources"), name + "." + extension);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return path;
}

void ProcessHost::writeStandardError(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace verrin::linux_platform
