#pragma once

#include <string>

#include "platform/Outcome.h"

namespace verrin::setup {

// The installed template bundle: bin/../lib/messages-verrin/, from wherever this
// program runs (an installed prefix or the build tree, which has the same layout).
// Fails when this program's own path cannot be read.
Outcome<std::string> templateBundle();

}  // namespace verrin::setup
