#pragma once

#include <string>

#include "platform/Outcome.h"
#include "setup/Arguments.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// Whether a set-up from the template bundle at `source` into the user's files
// can go ahead, and why not; checked before anything on the disk changes.
Outcome<void> setUpPossible(const Request& request, const Outcome<std::string>& source, const UserFiles& files);

}  // namespace verrin::setup
