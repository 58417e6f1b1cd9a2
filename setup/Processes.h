#pragma once

#include <string>
#include <vector>

#include "platform/Outcome.h"

namespace verrin::setup {

// Runs a command with its output thrown away; fails when it cannot start or
// does not exit with 0.
Outcome<void> runQuietly(const std::vector<std::string>& command);

// Runs a command and gives its standard output; fails as runQuietly does.
Outcome<std::string> outputOf(const std::vector<std::string>& command);

// The user's service manager, when this session can reach one.
bool userManagerReachable();

}  // namespace verrin::setup
