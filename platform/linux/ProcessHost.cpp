#include "platform/linux/ProcessHost.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/StartPath.h"
#include "platform/posix/Descriptors.h"
#include "platform/posix/Files.h"
#include "portable/Paths.h"

extern char** environ;

namespace verrin::linux_platform {
namespace {

// The path the launcher was started by, kept by the kernel on the initial stack.
std::string startPath() {
    // getauxval hands the address over as a number.
    const auto* path = std::bit_cast<const char*>(::getauxval(AT_EXECFN));
    return path ? std::string(path) : std::string();
}

}  // namespace

ProcessHost::ProcessHost() {
    const std::string start = startPath();
    const std::string folder = currentDirectory().valueOr(std::string());
    const std::string executable = linkTarget("/proc/self/exe").valueOr(std::string());
    bundlePath_ = bundleForStart({start, folder, executable});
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
    // Nowhere to tell a standard error that takes nothing.
    writeAll(STDERR_FILENO, bytes);
}

}  // namespace verrin::linux_platform
