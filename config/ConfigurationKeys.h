#pragma once

#include <array>
#include <string_view>

namespace verrin {

// The keys of the configuration map that this system reads or writes.
namespace keys {
inline constexpr std::string_view python = "python";
inline constexpr std::string_view root = "root";
inline constexpr std::string_view messages = "messages";
inline constexpr std::string_view data = "data";
inline constexpr std::string_view workspaces = "workspaces";
inline constexpr std::string_view generated = "generated";
}  // namespace keys

// One configuration key and everything that names it: the launcher hands it
// on, builds it in companion mode, and the setup command writes it from its
// option and lists it in its status.
struct ConfigurationKey {
    std::string_view name;
    // The setup command's option that gives the value.
    std::string_view setupOption;
    // The variable that carries the value into the worker's environment; empty when none does.
    std::string_view workerVariable;
    // A folder the worker writes in: the setup command accepts one that exists or can be created.
    bool folder;
    // In companion mode the value is this variable's value followed by the suffix, as plain text.
    std::string_view companionVariable;
    std::string_view companionSuffix;
};

// In the order the setup command lists them.
inline constexpr std::array<ConfigurationKey, 6> configurationKeys{{
    {keys::python, "--python", "", false, "TASK_VERRIN_COMPANION_RUNTIME", "/python/bin/python3"},
    {keys::root, "--worker", "", false, "TASK_VERRIN_COMPANION_RUNTIME", "/app"},
    {keys::messages, "--messages", "", true, "TASK_VERRIN_DATA_DIR", "/messages-wendle"},
    {keys::data, "--data", "TASK_VERRIN_DATA_DIR", true, "TASK_VERRIN_DATA_DIR", ""},
    {keys::workspaces, "--workspaces", "TASK_VERRIN_WORKSPACE_DIR", true, "TASK_VERRIN_WORKSPACE_DIR", ""},
    {keys::generated, "--generated", "TASK_VERRIN_GENERATED_DIR", true, "TASK_VERRIN_GENERATED_DIR", ""},
}};

// The row of a key this system uses, or nullptr for any other key.
constexpr const ConfigurationKey* findConfigurationKey(std::string_view name) {
    for (const auto& key : configurationKeys)
        if (key.name == name) return &key;
    return nullptr;
}

// The setup option of a key this system uses.
constexpr std::string_view setupOptionOf(std::string_view name) {
    const ConfigurationKey* key = findConfigurationKey(name);
    return key ? key->setupOption : std::string_view();
}

}  // namespace verrin
