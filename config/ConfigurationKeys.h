#pragma once

#include <array>
#include <string_view>

namespace verrin {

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
    // In companion mode the value is this variable's value followed by the suffix, as plain
    // text; a key without a variable is left out of the companion map.
    std::string_view companionVariable;
    std::string_view companionSuffix;
    // What the setup command's usage calls the option's value ("DIR"), and where it lists
    // the option there: in rising order, the option every set-up needs first.
    std::string_view setupValue;
    int usagePlace;
};

// The keys of the configuration map that this system reads or writes.
namespace keys {
inline constexpr ConfigurationKey python{
    "python", "--python", "", false, "TASK_VERRIN_COMPANION_RUNTIME", "/python/bin/python3", "PATH", 1};
inline constexpr ConfigurationKey root{"root", "--worker", "", false, "TASK_VERRIN_COMPANION_RUNTIME",
                                       "/app", "DIR",      0};
inline constexpr ConfigurationKey messages{"messages",         "--messages", "", true, "TASK_VERRIN_DATA_DIR",
                                           "/messages-wendle", "DIR",        3};
inline constexpr ConfigurationKey data{"data", "--data", "TASK_VERRIN_DATA_DIR", true, "TASK_VERRIN_DATA_DIR", "",
                                       "DIR",  2};
inline constexpr ConfigurationKey workspaces{
    "workspaces", "--workspaces", "TASK_VERRIN_WORKSPACE_DIR", true, "TASK_VERRIN_WORKSPACE_DIR", "", "DIR", 4};
inline constexpr ConfigurationKey generated{
    "generated", "--generated", "TASK_VERRIN_GENERATED_DIR", true, "TASK_VERRIN_GENERATED_DIR", "", "DIR", 5};
}  // namespace keys

// Every key, in the order the setup command lists them.
inline constexpr std::array configurationKeys{keys::python, keys::root,       keys::messages,
                                              keys::data,   keys::workspaces, keys::generated};

// The row of a key this system uses, or nullptr for any other key.
constexpr const ConfigurationKey* findConfigurationKey(std::string_view name) {
    for (const auto& key : configurationKeys)
        if (key.name == name) return &key;
    return nullptr;
}

}  // namespace verrin
