#pragma once

#include <cstdint>
#include <string>

namespace verrin {

// What claiming a worker data folder gave.
struct Claim {
    enum class Kind {
        claimed,  // this launcher serves the folder from now on; a `reason` says what part of the claim it lacks
        heldElsewhere,  // another launcher serves it; `holder` is its pid (0 when unknown)
        unavailable,  // no claim of any kind could be had, for `reason`: the launcher gives way
    };
    Kind kind = Kind::claimed;
    std::int32_t holder = 0;
    std::string reason;
    int error = 0;  // the system's error number behind an unavailable claim, when there is one
};

// One launcher and one worker per worker data folder, whatever bundle it runs
// from, however the folder is spelled and whatever environment the launcher
// has. A claim lasts as long as the process and ends with it however it ends.
// Claiming makes the data folder when it is missing and touches nothing
// inside it.
class FolderClaims {
public:
    virtual ~FolderClaims() = default;
    // A holder that has said it is stopping is waited for, as long as it says
    // so, and the folder is claimed once it lets go.
    virtual Claim claim(const std::string& folder) = 0;
    // On a pass: when `folder` has become another folder (removed and made
    // again, or moved away), that one is claimed too. heldElsewhere means
    // another launcher already serves it, and this one must give way.
    virtual Claim follow(const std::string& folder) = 0;
    // The worker this launcher runs on the folder (0: none), kept with the
    // claim so that a launcher that comes after this one waits for it.
    virtual void recordWorker(std::int32_t pid) = 0;
    // The pid of a worker that an earlier holder left running on the folder,
    // or 0 once it has ended: no worker may start before that.
    virtual std::int32_t earlierWorker() = 0;
    // Tells launchers that come from now on that this one is ending.
    virtual void announceStopping() = 0;
};

}  // namespace verrin
