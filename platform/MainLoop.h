#pragma once

#include <functional>
#include <memory>

#include "platform/Outcome.h"

namespace verrin {

// A repeating timer on the main loop. Once invalidated it never fires again.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Delivers one signal to its handler on the main loop instead of letting the
// signal's default action end the process. Active sources are retained by the
// loop, so a signal that arrives while the owner is being torn down is still
// handled.
class SignalSource {
public:
    virtual ~SignalSource() = default;
    virtual int signalNumber() const = 0;
};

class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Runs the block on the main thread after the work that is running now.
    virtual void async(std::function<void()> block) = 0;
    // A failure, with the system's error number, when the system cannot give
    // the loop a timer.
    virtual Outcome<std::shared_ptr<Timer>> scheduleRepeatingTimer(double intervalSeconds,
                                                                   std::function<void()> block) = 0;
    // Keeps the signal from ending the process and routes it to the handler;
    // a failure when the system cannot give the loop the source.
    virtual Outcome<std::shared_ptr<SignalSource>> makeSignalSource(int signalNumber,
                                                                    std::function<void()> handler) = 0;
};

}  // namespace verrin
