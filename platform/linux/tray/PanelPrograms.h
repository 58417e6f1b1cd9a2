#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/linux/Spawn.h"
#include "platform/linux/tray/BusText.h"

namespace verrin::linux_platform {

// A program on the session bus that may draw the status item: its executable's
// file name, and the version of the package that installed it where one is
// known (empty otherwise).
struct PanelProgram {
    std::string name;
    std::string version;

    bool operator==(const PanelProgram&) const = default;
};

// What /proc tells of a process that may draw the status item.
struct PanelProcess {
    PanelProgram program;  // the version still empty
    // Where the program's markup depends on its version: the Debian package whose
    // version decides, the executable as the process sees it and the process's root.
    std::string package;
    std::string executable;
    std::string root;
};

// Process `pid` (of this PID namespace): the file name of its executable, else its
// command name when the executable cannot be read (another user's process).
// Nothing when the process is gone.
std::optional<PanelProcess> processOf(pid_t pid);

// The dpkg-query run that tells the version of `package` in the package database of
// the system at `root`, and the files it installed.
SpawnRequest packageQuery(const std::string& root, const std::string& package);
// That version, from the query's output, when the package is installed and shipped
// `executable`; empty otherwise (a program built by hand, another packaging).
std::string packagedVersion(std::string_view queryOutput, std::string_view executable);

// The markup of the first of `drawers` (those who registered as StatusNotifierHost first, then the
// watcher) that the table of known panels names; for a panel nobody measured, the markup
// that reads right on most.
Markup markupForPanels(const std::vector<PanelProgram>& drawers);

}  // namespace verrin::linux_platform
