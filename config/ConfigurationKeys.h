#pragma once

#include <array>
#include <string_view>

namespace verrin {

// The worker's script in its application folder, which the launcher starts.
inline constexpr std::string_view workerScriptName = "messages_wendle.py";
// The folder the worker writes its report in: below its data folder, or below
// "private" in its application folder. Spelled once, with the separator that a
// companion suffix needs in front.
inline constexpr std::string_view reportFolderSuffix = "/messages-wendle";
inline constexpr std::string_view reportFolderName = reportFolderSuffix.substr(1);

// One configuration key and everything that names it: the launcher hands it
// on, builds it in companion mode, and the setup command writes it from its
// option and lists it in its status.
struct ConfigurationKey {
    std::string_view name;
    // The setup command's option that gives the value, and what its usage calls the value ("DIR").
    std::string_view setupOption;
    std::string_view setupValue;
    // Where the usage lists the option: in rising order, the option every set-up needs first.
    int usagePlace = 0;
    // A set-up needs the option; the usage shows the others in brackets.
    bool required = false;
    // A folder the worker writes in: the setup command accepts one that exists or can be created.
    bool folder = false;
    // The variable that carries the value into the worker's environment; empty when none does.
    std::string_view workerVariable = {};
    // In companion mode the value is this variable's value followed by the suffix, as plain
    // text; a key without a variable is left out of the companion map.
    std::string_view companionVariable = {};
    std::string_view companionSuffix = {};
};

// The keys of the configuration map that this system reads or writes.
namespace keys {
// clang-format off
inline constexpr ConfigurationKey python    {.name = "python",     .setupOption = "--python",     .setupValue = "PATH", .usagePlace = 1,                                                                                   .companionVariable = "TASK_VERRIN_COMPANION_RUNTIME", .companionSuffix = "/python/bin/python3"};
inline constexpr ConfigurationKey root      {.name = "root",       .setupOption = "--worker",     .setupValue = "DIR",  .usagePlace = 0, .required = true,                                                                 .companionVariable = "TASK_VERRIN_COMPANION_RUNTIME", .companionSuffix = "/app"};
inline constexpr ConfigurationKey messages  {.name = "messages",   .setupOption = "--messages",   .setupValue = "DIR",  .usagePlace = 3,                    .folder = true,                                                .companionVariable = "TASK_VERRIN_DATA_DIR",          .companionSuffix = reportFolderSuffix};
inline constexpr ConfigurationKey data      {.name = "data",       .setupOption = "--data",       .setupValue = "DIR",  .usagePlace = 2,                    .folder = true, .workerVariable = "TASK_VERRIN_DATA_DIR",      .companionVariable = "TASK_VERRIN_DATA_DIR"};
inline constexpr ConfigurationKey workspaces{.name = "workspaces", .setupOption = "--workspaces", .setupValue = "DIR",  .usagePlace = 4,                    .folder = true, .workerVariable = "TASK_VERRIN_WORKSPACE_DIR", .companionVariable = "TASK_VERRIN_WORKSPACE_DIR"};
inline constexpr ConfigurationKey generated {.name = "generated",  .setupOption = "--generated",  .setupValue = "DIR",  .usagePlace = 5,                    .folder = true, .workerVariable = "TASK_VERRIN_GENERATED_DIR", .companionVariable = "TASK_VERRIN_GENERATED_DIR"};
// clang-format on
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
