#pragma once

#include "platform/Clock.h"

namespace verrin {

// When the supervision pass may start the next worker: one deadline, moved
// only here. It begins in the distant past, so the first pass may start one.
class RestartSchedule {
public:
    // The pause after every exit and after every start that failed.
    static constexpr double backoff = 15.0;

    Instant nextStart() const { return nextStart_; }

    // Whether a start is due at `now`. A deadline further ahead than one
    // back-off can only come from a wall clock that stepped back, so it is
    // brought to `now` + backoff first: the wait never grows past the back-off.
    bool dueAt(Instant now) {
        if (nextStart_ > now + backoff) nextStart_ = now + backoff;
        return now >= nextStart_;
    }

    void workerExited(Instant now) { nextStart_ = now + backoff; }
    void startFailed(Instant now) { nextStart_ = now + backoff; }
    // Start / Restart: the next pass with no worker held starts one.
    void startNow(Instant now) { nextStart_ = now; }

private:
    Instant nextStart_ = distantPast;
};

}  // namespace verrin
