#include "config/Locations.h"

#include "config/ConfigurationKeys.h"
#include "portable/Paths.h"

namespace verrin {

std::string workerRoot(const Configuration& configuration, const std::string& bundlePath, const std::string& cwd) {
    if (const std::string* root = configuredValue(configuration, keys::root.name)) return absolutePath(*root, cwd);
    return deletingLastPathComponent(bundlePath);
}

std::string workerFolder(const Configuration& configuration, const std::string& root, const std::string& cwd) {
    if (const std::string* messages = configuredValue(configuration, keys::messages.name))
        return absolutePath(*messages, cwd);
    return privateReportFolder(root);
}

std::string privateReportFolder(const std::string& root) {
    return appendingPathComponent(appendingPathComponent(root, "private"), reportFolderName);
}

}  // namespace verrin
