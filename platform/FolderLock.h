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

// One launcher per worker data folder, whatever bundle it runs from. A claim
// lasts as long as the process and ends with it however it ends; making it
// creates or changes nothing in the file system.
class FolderLock {
public:
    virtual ~FolderLock() = default;
    virtual FolderClaim claim(const std::string& folder) = 0;
};

}  // namespace verrin
