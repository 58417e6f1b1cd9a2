#pragma once

#include <cstdint>
#include <utility>

#include "platform/posix/FileDescriptor.h"

namespace verrin {

// A hold on a running process that stays with that very process: once it has
// ended, nothing done through the hold reaches another process given its
// number. The setup command stops launchers through it.
class ProcessHold {
public:
    ProcessHold() = default;

    // A hold on the process with this number; an empty one when no such
    // process runs or the system gives no hold.
    static ProcessHold on(std::int32_t pid);

    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
    // Whether the process has ended, after waiting at most `milliseconds` for
    // it; an empty hold has nothing left to end.
    bool ended(int milliseconds = 0) const;
    // Asks the process to end (SIGTERM); does nothing once it has ended.
    void terminate() const;

private:
    explicit ProcessHold(FileDescriptor handle) noexcept : handle_(std::move(handle)) {}

    FileDescriptor handle_;
};

}  // namespace verrin
