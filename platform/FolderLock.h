#pragma once

#include <cstdint>
#include <string>

namespace verrin {

// What claiming a worker data folder gave.
struct FolderClaim {
    enum class Outcome {
        claimed,  // this launcher serves the folder from now on
        heldElsewhere,  // another launcher serves it; `holder` is its pid (0 when unknown)
        unguarded,  // no claim could be made, for `reason`; the launcher runs without one
    };
    Outcome outcome = Outcome::claimed;
    std::int32_t holder = 0;
    std::string reason;
};

// One launcher per worker data folder, whatever bundle it runs from and
// however the folder is spelled. A claim lasts as long as the process and
// ends with it however it ends. Claiming makes the data folder when it is
// missing and touches nothing inside it.
class FolderLock {
public:
    virtual ~FolderLock() = default;
    // A holder that has said it is stopping is waited for, at most
    // `stoppingWait` seconds, and the folder is claimed once it lets go.
    virtual FolderClaim claim(const std::string& folder, double stoppingWait) = 0;
    // Tells launchers that come from now on that this one is ending.
    virtual void announceStopping() = 0;
};

}  // namespace verrin
