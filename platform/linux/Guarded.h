#pragma once

#include <exception>
#include <utility>

#include "platform/Outcome.h"

namespace verrin::linux_platform {

// The platform's own journal entries, for what nothing above it would ever
// hear of: a bus export, match or registration that failed, and an exception
// that escaped a callback of the loop. One entry each; never standard output
// or error. Both are noexcept: they are called where nothing may throw.

// One warning entry: the failure's words and the system's reason (ERRNO).
void journalFailure(const Failure& failure) noexcept;

// One error entry: an exception of `what` (nullptr: not a std::exception)
// escaped `where`.
void journalEscapedException(const char* where, const char* what) noexcept;

// Runs a block for a C library (sd-event, sd-bus) that no exception may cross.
// One that escapes is written to the journal, and the loop carries on.
template <typename Block>
void callGuarded(const char* where, Block&& block) noexcept {
    try {
        std::forward<Block>(block)();
    } catch (const std::exception& escaped) {
        journalEscapedException(where, escaped.what());
    } catch (...) {
        journalEscapedException(where, nullptr);
    }
}

}  // namespace verrin::linux_platform
