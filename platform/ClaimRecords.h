#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ProcessTable.h"

namespace verrin {

// What a launcher's claim on a data folder records, read from outside that
// launcher (the setup command asks who serves a folder, and stops it): where
// this user's claims are, and who holds one. Nothing here creates anything.

// Where this user's claims may be: the runtime folder, and the home whose
// .local/state/messages-verrin/claims serves when the runtime folder does not.
struct ClaimPlaces {
    std::string runtime;
    std::string home;
};
// From the uid alone, as the first user namespace outside this one knows it
// (so a launcher under `unshare -r` finds the same places).
ClaimPlaces claimPlacesOfThisUser();

// The claim file's line: "PID STATE WORKER START NAMESPACE", padded with
// spaces to a fixed width so that one write replaces it whole. WORKER, START
// and NAMESPACE are 0 when the holder runs no worker.
struct ClaimHolder {
    enum class State { serving, stopping, unknown };
    std::int32_t pid = 0;  // 0 when the file names none (its holder has not written it yet)
    State state = State::unknown;
    ProcessName worker;
};

// Who holds the claim on `dataFolder` for this user, or nothing when no
// launcher of this user serves it.
std::optional<ClaimHolder> currentHolder(const std::string& dataFolder,
                                         const ClaimPlaces& places = claimPlacesOfThisUser());

// Whether process `pid` has the claim file of `dataFolder` open (or holds the
// folder's lock, where there is no claim file): what tells a process that
// holds the claim from one that took over a recorded pid.
bool holdsClaimFile(std::int32_t pid, const std::string& dataFolder,
                    const ClaimPlaces& places = claimPlacesOfThisUser());

// Takes away the room of claims in the home, which launchers made when no
// runtime folder served them, once no claim is left in it. The runtime
// folder's goes with the session.
void removeEmptyClaimRoom(const ClaimPlaces& places = claimPlacesOfThisUser());

}  // namespace verrin
