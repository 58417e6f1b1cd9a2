#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "menu/MenuTexts.h"

namespace verrin {

// The commands of the status item's menu. The launcher performs each one in a
// switch without a default, so a command it does not handle fails to compile.
enum class Command { restart, pause, permissions, showFolder };

struct CommandEntry {
    Command command;
    std::string_view title;
};

// The menu's commands in menu order, one row per command in declaration order.
inline constexpr std::array<CommandEntry, 4> commandTable{{
    {Command::restart, menuText(MenuText::restartTitle)},
    {Command::pause, menuText(MenuText::pauseTitle)},
    {Command::permissions, menuText(MenuText::permissionsTitle)},
    {Command::showFolder, menuText(MenuText::showFolderTitle)},
}};

constexpr bool commandTableIsComplete() {
    for (std::size_t i = 0; i < commandTable.size(); ++i)
        if (commandTable[i].command != static_cast<Command>(i)) return false;
    return true;
}
static_assert(commandTableIsComplete(), "one row per command, in declaration order");

// The command of the menu's entry at `entry`, its row in the table, or nothing.
constexpr std::optional<Command> commandAt(std::size_t entry) {
    if (entry >= commandTable.size()) return std::nullopt;
    return commandTable[entry].command;
}

}  // namespace verrin
