#pragma once

#include <string>

#include "config/Configuration.h"

namespace verrin {

inline constexpr const char* pauseMarkerName = "paused";
inline constexpr const char* healthReportName = "health.json";

// The worker's application folder: "root" made absolute, or the folder that holds the bundle.
std::string workerRoot(const Configuration& configuration, const std::string& bundlePath, const std::string& cwd);

// The worker's data folder: "messages" made absolute, or the private report folder of root.
std::string workerFolder(const Configuration& configuration, const std::string& root, const std::string& cwd);

// Where the worker reports when no folder is configured: the report folder below root's "private".
std::string privateReportFolder(const std::string& root);

}  // namespace verrin
