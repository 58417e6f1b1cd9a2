#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/Process.h"

namespace verrin {

// The worker's locations under the keys of config/ConfigurationKeys.h, and
// whatever else runtime.json names. Empty when nothing is configured.
using Configuration = std::map<std::string, std::string>;

// The value under `key`, or nullptr when the map has none.
const std::string* configuredValue(const Configuration& configuration, std::string_view key);

// Where a map came from, and why its source gave the empty map.
struct ConfigurationNote {
    std::string source;  // "the companion environment" or the path of runtime.json
    std::string problem;  // empty when the source gave its map
};

// From the companion environment when it names a runtime folder, otherwise
// from Contents/Resources/runtime.json below the bundle. Every failure of a
// source gives the empty map; `note`, when given, says which source and why.
Configuration resolveConfiguration(const Environment& environment, const std::string& bundlePath,
                                   ConfigurationNote* note = nullptr);

// Companion mode: TASK_VERRIN_COMPANION is exactly "1".
bool companionModeSelected(const Environment& environment);

// The object of runtime.json as a map, or the empty map unless every member
// is a string, and every key this system uses holds a string that can be a
// path or an environment value (no NUL). Of two
// equal keys the last counts. `problem`, when given, says why a map is empty.
Configuration parseRuntimeConfiguration(std::string_view bytes, std::string* problem = nullptr);

}  // namespace verrin
