#include "platform/linux/Guarded.h"

#include <exception>
#include <string>

namespace verrin::linux_platform {
namespace {

void recordEscape(Journal& journal, const char* where, const char* what) {
    journal.record(Journal::Priority::error,
                   std::string("An exception escaped ") + where + ": " + (what ? what : "not a std::exception"));
}

}  // namespace

bool runGuarded(Journal& journal, const char* where, CallbackBody body) noexcept {
    try {
        try {
            body();
            return true;
        } catch (const std::exception& escaped) {
            recordEscape(journal, where, escaped.what());
        } catch (...) {
            recordEscape(journal, where, nullptr);
        }
    } catch (...) {
        // The journal could not take the entry either (no memory for it): it is lost.
    }
    return false;
}

void journalFailure(Journal& journal, const Failure& failure) noexcept {
    auto record = [&journal, &failure] {
        journal.record(Journal::Priority::warning, describe(failure), {{"ERRNO", std::to_string(failure.error)}});
    };
    runGuarded(journal, "a failure's journal entry", CallbackBody(record));
}

}  // namespace verrin::linux_platform
