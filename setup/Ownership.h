#pragma once

#include <string>

#include "platform/Outcome.h"

namespace verrin::setup {

// Whether the folders on the way to `path` keep other users from changing what
// the setup command puts there; the failure names the folder that does not. From the user's home down, each folder
// that exists must be the user's own and writable by no one else. For a path
// outside the home every folder from / down must be the user's or root's, and
// one that others may write must be sticky. Above the home nothing is asked:
// a home in a shared folder such as /tmp is the user's own business.
Outcome<void> closedToOthers(const std::string& path, const std::string& home);

}  // namespace verrin::setup
