#pragma once

#include <optional>
#include <string>
#include <vector>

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

// --status: what is set up for the user, and the worker's last report. The exit
// status: 0 when the bundle and its configuration are in place.
// `installedBundle` is the template this command would set up from, when there is one.
int printStatus(const UserFiles& files, const std::optional<std::string>& installedBundle);

}  // namespace verrin::setup
