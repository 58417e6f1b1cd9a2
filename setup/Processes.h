#pragma once

#include <optional>
#include <string>
#include <vector>

namespace verrin::setup {

// Runs a command with its output thrown away; true when it ran and exited 0.
bool runQuietly(const std::vector<std::string>& command);

// Runs a command and gives its standard output; nothing when it cannot run or fails.
std::optional<std::string> outputOf(const std::vector<std::string>& command);

// The user's service manager, when this session can reach one.
bool userManagerReachable();

}  // namespace verrin::setup
