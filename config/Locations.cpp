#include "config/Locations.h"

#include "portable/Paths.h"

namespace verrin {

std::string workerRoot(const Configuration& configuration, const std::string& bundlePath, const std::string& cwd) {
    if (auto found = configuration.find("root"); found != configuration.end()) return absolutePath(found->second, cwd);
    return deletingLastPathComponent(bundlePath);
}

std::string workerFolder(const Configuration& configuration, const std::string& root, const std::string& cwd) {
    if (auto found = configuration.find("messages"); found != configuration.end())
        return absolutePath(found->second, cwd);
    return appendingPathComponent(root, "private/messages-wendle");
}

}  // namespace verrin
