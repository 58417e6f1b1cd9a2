#include "setup/Ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "portable/Paths.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool within(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

Outcome<void> folderClosed(const std::string& folder, bool inHome) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {};
    const bool ours = info.st_uid == ::getuid();
    if (!ours && (inHome || info.st_uid != 0))
        return Failure{setupText(SetupText::belongsToAnotherUser, {{"path", folder}})};
    const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && (inHome || (info.st_mode & S_ISVTX) == 0))
        return Failure{setupText(SetupText::writableByOthers, {{"path", folder}})};
    return {};
}

}  // namespace

Outcome<void> closedToOthers(const std::string& path, const std::string& home) {
    std::string existing = path;
    while (!existing.empty() && existing != "/" && ::access(existing.c_str(), F_OK) != 0)
        existing = deletingLastPathComponent(existing);
    const auto real = realPath(existing.empty() ? "/" : existing);
    if (!real) return {};  // what cannot be resolved is refused when it is written
    const auto realHome = realPath(home);
    const bool belowHome = realHome && within(*real, *realHome);
    // Each folder from / to the deepest one that exists, as the kernel resolves them.
    std::vector<std::string> folders{"/"};
    for (std::size_t end = real->find('/', 1);; end = real->find('/', end + 1)) {
        if (*real != "/") folders.push_back(real->substr(0, end));
        if (end == std::string::npos) break;
    }
    for (const std::string& folder : folders) {
        const bool inHome = belowHome && within(folder, *realHome);
        if (belowHome && !inHome) continue;
        if (auto closed = folderClosed(folder, inHome); !closed) return closed;
    }
    return {};
}

}  // namespace verrin::setup
