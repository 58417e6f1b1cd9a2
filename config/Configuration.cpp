#include "config/Configuration.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "config/ConfigurationKeys.h"
#include "platform/posix/Files.h"
#include "portable/Json.h"
#include "portable/Paths.h"

namespace verrin {
namespace {

constexpr const char* runtimeFile = "Contents/Resources/runtime.json";

std::optional<std::string> lookup(const Environment& environment, std::string_view name) {
    auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

constexpr std::string_view runtimeVariable = "TASK_VERRIN_COMPANION_RUNTIME";

// The companion map when the environment names a runtime folder in companion
// mode (empty when a folder variable is missing); nothing otherwise.
std::optional<Configuration> companionConfiguration(const Environment& environment) {
    if (!lookup(environment, runtimeVariable) || !companionModeSelected(environment)) return std::nullopt;
    Configuration map;
    for (const auto& key : configurationKeys) {
        if (key.companionVariable.empty()) continue;  // a key companion mode leaves out
        auto value = lookup(environment, key.companionVariable);
        if (!value) return Configuration{};
        map.emplace(key.name, *value + std::string(key.companionSuffix));
    }
    return map;
}

// "A, B and C must all be set", for the variables besides the runtime folder.
std::string missingCompanionVariables() {
    std::vector<std::string_view> names;
    for (const auto& key : configurationKeys)
        if (key.companionVariable != runtimeVariable && std::ranges::find(names, key.companionVariable) == names.end())
            names.push_back(key.companionVariable);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text + " must all be set";
}

}  // namespace

const std::string* configuredValue(const Configuration& configuration, std::string_view key) {
    auto found = configuration.find(std::string(key));
    return found == configuration.end() ? nullptr : &found->second;
}

bool companionModeSelected(const Environment& environment) {
    auto value = lookup(environment, "TASK_VERRIN_COMPANION");
    return value && *value == "1";
}

Configuration parseRuntimeConfiguration(std::string_view bytes, std::string* problem) {
    std::string error;
    auto object = parseJsonObject(bytes, &error);
    auto refuse = [problem](std::string why) {
        if (problem) *problem = std::move(why);
        return Configuration{};
    };
    if (!object) return refuse("not a JSON object: " + error);
    // Of two equal keys the last one counts.
    std::map<std::string, const JsonScalar*> counted;
    for (const auto& [key, value] : *object) counted.insert_or_assign(key, &value);
    Configuration result;
    for (const auto& [key, value] : counted) {
        if (value->kind != JsonScalar::Kind::string) return refuse("the value of \"" + key + "\" is not a string");
        // A path or an environment value cannot hold a NUL; a key nobody reads may.
        if (findConfigurationKey(key) && value->string.find('\0') != std::string::npos)
            return refuse("the value of \"" + key + "\" holds a NUL character");
        result.emplace(key, value->string);
    }
    return result;
}

Configuration resolveConfiguration(const Environment& environment, const std::string& bundlePath,
                                   ConfigurationNote* note) {
    ConfigurationNote unused;
    ConfigurationNote& said = note ? *note : unused;
    if (auto companion = companionConfiguration(environment)) {
        said.source = "the companion environment";
        if (companion->empty()) said.problem = missingCompanionVariables();
        return *companion;
    }
    said.source = appendingPathComponent(bundlePath, runtimeFile);
    auto bytes = readRegularFile(said.source);
    if (!bytes) {
        said.problem = "cannot be read";
        return {};
    }
    return parseRuntimeConfiguration(*bytes, &said.problem);
}

}  // namespace verrin
