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

Configuration parseRuntimeConfiguration(std::string_view bytes) {
    auto object = parseJsonObject(bytes);
    if (!object) return {};
    Configuration result;
    for (const auto& [key, value] : *object) {
        if (value.kind != JsonScalar::Kind::string) return {};
        result.emplace(key, value.string);
    }
    return result;
}

Configuration resolveConfiguration(const Environment& environment, const std::string& bundlePath) {
    if (auto companion = companionConfiguration(environment)) return *companion;
    auto bytes = readRegularFile(appendingPathComponent(bundlePath, runtimeFile));
    if (!bytes) return {};
    return parseRuntimeConfiguration(*bytes);
}

}  // namespace verrin
