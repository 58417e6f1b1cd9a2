#pragma once

namespace verrin {

// What supervision knows between passes beyond the schedule and the held
// worker: whether a stop was asked for, and whether the worker is in trouble.
enum class Supervision {
    // The health report, or the pause, decides the lines.
    steady,
    // Pause or Start / Restart asked the held worker to stop.
    stopAsked,
    // The lines are still the exit step's for that stop, which asks for no attention.
    exitedAsAsked,
    // The last start failed: its trouble shows, badge and all, until a start works.
    startFailed,
    // The last worker exited unasked: its trouble shows, badge and all, even
    // while the next one starts, until a worker started since reports.
    exitedUnasked,
};

enum class SupervisionEvent {
    // A command asked the held worker to stop.
    stopAsked,
    // The exit step of the held worker.
    workerExited,
    // No worker could start.
    startFailed,
    // A worker started.
    workerStarted,
    // A pass found the pause marker, or a report that may decide the lines
    // (while in trouble, only one that a worker started since wrote lately).
    linesDecided,
};

constexpr bool inTrouble(Supervision state) {
    return state == Supervision::startFailed || state == Supervision::exitedUnasked;
}

// Every change of the state: a stop asked for still awaits its exit whatever a
// pass finds, and the trouble of an exit outlasts the next start.
constexpr Supervision after(Supervision state, SupervisionEvent event) {
    switch (event) {
    case SupervisionEvent::stopAsked: return Supervision::stopAsked;
    case SupervisionEvent::workerExited:
        return state == Supervision::stopAsked ? Supervision::exitedAsAsked : Supervision::exitedUnasked;
    case SupervisionEvent::startFailed: return Supervision::startFailed;
    case SupervisionEvent::workerStarted: return state == Supervision::startFailed ? Supervision::steady : state;
    case SupervisionEvent::linesDecided: return state == Supervision::stopAsked ? state : Supervision::steady;
    }
    return state;
}

}  // namespace verrin
