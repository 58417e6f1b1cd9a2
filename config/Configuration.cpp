#include "config/Configuration.h"

#include <array>
#include <optional>

#include "platform/Files.h"
#include "portable/Json.h"
#include "portable/Paths.h"

namespace verrin {
namespace {

constexpr const char* runtimeFile = "Contents/Resources/runtime.json";

std::optional<std::string> lookup(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// The companion map when the environment names a runtime folder in companion
// mode (empty when a folder variable is missing); nothing otherwise.
std::optional<Configuration> companionConfiguration(const Environment& environment) {
    auto runtime = lookup(environment, "TASK_VERRIN_COMPANION_RUNTIME");
    if (!runtime || !companionModeSelected(environment)) return std::nullopt;
    auto data = lookup(environment, "TASK_VERRIN_DATA_DIR");
    auto workspaces = lookup(environment, "TASK_VERRIN_WORKSPACE_DIR");
    auto generated = lookup(environment, "TASK_VERRIN_GENERATED_DIR");
    if (!data || !workspaces || !generated) return Configuration{};
    return Configuration{
        {"python", *runtime + "/python/bin/python3"},
        {"root", *runtime + "/app"},
        {"data", *data},
        {"workspaces", *workspaces},
        {"generated", *generated},
        {"messages", *data + "/messages-wendle"},
    };
}

}  // namespace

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
        if (value->string.find('\0') != std::string::npos)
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
        if (companion->empty())
            said.problem =
                "TASK_VERRIN_DATA_DIR, TASK_VERRIN_WORKSPACE_DIR and TASK_VERRIN_GENERATED_DIR must all be set";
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
