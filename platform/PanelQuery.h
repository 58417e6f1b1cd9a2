#pragma once

#include <cstdint>
#include <optional>

#include "platform/Outcome.h"

namespace verrin {

// What the user's session bus says of the panel, for the setup command's
// report: whether a status-item watcher runs, and whether the status item of
// the launcher with the given process number is among the items it lists.
struct PanelAnswer {
    bool watcherRuns = false;
    bool itemRegistered = false;
};

// Asks the session bus, waiting at most two seconds for each answer. Fails,
// with the system's error, when no session bus answers.
Outcome<PanelAnswer> askSessionPanel(std::optional<std::int32_t> launcher);

}  // namespace verrin
