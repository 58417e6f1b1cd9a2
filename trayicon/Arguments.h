#pragma once

#include <optional>
#include <string>
#include <vector>

namespace verrin::trayicon {

// The command line the launcher gives: `--item NAME [--path PATH]`.
struct Arguments {
    std::string itemName;  // the item's bus name (unique or well-known)
    std::string itemPath = "/StatusNotifierItem";  // the item's object path
};

// Nothing for anything else: an unknown option, a missing value, no --item.
std::optional<Arguments> parseArguments(const std::vector<std::string>& words);

inline constexpr const char* usage = "usage: messages-verrin-tray --item BUS-NAME [--path OBJECT-PATH]\n";

}  // namespace verrin::trayicon
