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
    // What the menu entry hands back to its target when chosen.
    std::string_view action;
};

// The menu's commands in menu order, one row per command in declaration order.
inline constexpr std::array<CommandEntry, 4> commandTable{{
    {Command::restart, menuText(MenuText::restartTitle), "restart"},
    {Command::pause, menuText(MenuText::pauseTitle), "pause"},
    {Command::permissions, menuText(MenuText::permissionsTitle), "permissions"},
    {Command::showFolder, menuText(MenuText::showFolderTitle), "showFolder"},
}};

constexpr bool commandTableIsComplete() {
    for (std::size_t i = 0; i < commandTable.size(); ++i) {
        if (commandTable[i].command != static_cast<Command>(i)) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (commandTable[j].action == commandTable[i].action) return false;
    }
    return true;
}
static_assert(commandTableIsComplete(), "one row per command, in declaration order, each action its own");

// The command that a menu entry's action names, or nothing.
constexpr std::optional<Command> commandForAction(std::string_view action) {
    for (const auto& entry : commandTable)
        if (entry.action == action) return entry.command;
    return std::nullopt;
}

}  // namespace verrin
