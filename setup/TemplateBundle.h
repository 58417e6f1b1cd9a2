#pragma once

#include <optional>
#include <string>

namespace verrin::setup {

// The installed template bundle: bin/../lib/messages-verrin/, from wherever this
// program runs (an installed prefix or the build tree, which has the same layout).
std::optional<std::string> templateBundle();

}  // namespace verrin::setup
