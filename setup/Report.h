#pragma once

#include <string>
#include <vector>

#include "platform/Outcome.h"

#include "setup/Arguments.h"
#include "setup/Launchers.h"
#include "setup/UserFiles.h"

namespace verrin::setup {

// What the setup command prints on standard output once its work is done.

// After a set-up of the worker in `root`; `managed` when the user's service manager was reached.
void printSetUp(const Request& request, const UserFiles& files, const std::string& root, bool managed,
                const std::vector<RunningLauncher>& launchers);

// After --remove, the files and folders it took away.
void printRemoved(const std::vector<std::string>& removed);

// --status: whether it works and, if not, why (setup/LauncherState.h), for a
// person or as JSON, with how the bundle's launcher stands to the installed one
// (`installedBundle`, the template this command would set up from, when there is
// one). Gives the exit status of an init script's `status`.
int printStatus(const UserFiles& files, const Outcome<std::string>& installedBundle, bool json);

}  // namespace verrin::setup
