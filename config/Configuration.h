#pragma once

#include <map>
#include <string>

#include "platform/Process.h"

namespace verrin {

// The worker's locations: "python", "root", "data", "workspaces", "generated",
// "messages", and whatever else runtime.json names. Empty when nothing is configured.
using Configuration = std::map<std::string, std::string>;

// From the companion environment when it names a runtime folder, otherwise
// from Contents/Resources/runtime.json below the bundle. Every failure of a
// source gives the empty map.
Configuration resolveConfiguration(const Environment& environment, const std::string& bundlePath);

// Companion mode: TASK_VERRIN_COMPANION is exactly "1".
bool companionModeSelected(const Environment& environment);

// The object of runtime.json as a map, or the empty map unless every member is a string.
Configuration parseRuntimeConfiguration(std::string_view bytes);

}  // namespace verrin
