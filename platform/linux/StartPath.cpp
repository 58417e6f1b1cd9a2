#include "platform/linux/StartPath.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/posix/Files.h"
#include "portable/Paths.h"

namespace verrin::linux_platform {
namespace {

// The kernel gives up on a chain of links at 40; so does this.
constexpr int maximumLinks = 40;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The bundle folder when the path names a file in NAME.app/Contents/MacOS/.
std::optional<std::string> bundleInLayout(const std::string& path) {
    const std::string folder = deletingLastPathComponent(path);
    if (!endsWith(folder, ".app/Contents/MacOS")) return std::nullopt;
    const std::string bundle = deletingLastPathComponent(deletingLastPathComponent(folder));
    // A name of its own, not ".app" alone, and not the last component of a longer one.
    const std::string name = bundle.substr(deletingLastPathComponent(bundle).size());
    if (name.size() <= std::string_view("/.app").size()) return std::nullopt;
    return bundle;
}

std::optional<std::string> resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The bundle of a file spelled as in NAME.app/Contents/MacOS/FILE, once "."
// and empty components are dropped; else, with ".." or links among its
// folders, once those folders are resolved (the file itself is not: it is a
// link to the installed launcher in every user's bundle).
std::optional<std::string> bundleOfFile(const std::string& path) {
    const std::string plain = withoutEmptyOrDotComponents(path);
    if (auto bundle = bundleInLayout(plain)) return resolved(*bundle);
    auto realFolder = resolved(deletingLastPathComponent(plain));
    if (!realFolder) return std::nullopt;
    return bundleInLayout(appendingPathComponent(*realFolder, plain.substr(plain.rfind('/') + 1)));
}

std::optional<std::string> bundleOnTheWay(std::string path) {
    for (int links = 0; links <= maximumLinks; ++links) {
        if (auto bundle = bundleOfFile(path)) return bundle;
        auto target = linkTarget(path);
        if (!target) return std::nullopt;
        // A relative target is taken from the folder that holds the link.
        path = absolutePath(*target, deletingLastPathComponent(path));
    }
    return std::nullopt;
}

}  // namespace

std::string bundleForExecutable(std::string_view executable) {
    std::string folder = deletingLastPathComponent(executable);
    if (endsWith(folder, "/Contents/MacOS")) return deletingLastPathComponent(deletingLastPathComponent(folder));
    return folder;
}

std::string bundleForStart(const StartPaths& paths) {
    const std::string_view start = paths.startPath;
    // A start through a descriptor (fexecve) names no place: the executable decides.
    const bool throughDescriptor = startsWith(start, "/dev/fd/") || startsWith(start, "/proc/");
    const bool placeable = !start.empty() && (start.front() == '/' || !paths.workingFolder.empty());
    if (!throughDescriptor && placeable) {
        if (auto bundle = bundleOnTheWay(absolutePath(start, paths.workingFolder))) return *bundle;
    }
    return bundleForExecutable(paths.executable);
}

}  // namespace verrin::linux_platform
