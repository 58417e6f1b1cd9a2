#include "platform/linux/Guarded.h"

#include <cstring>

#include <systemd/sd-journal.h>

#include "platform/linux/SystemJournal.h"

namespace verrin::linux_platform {

// sd_journal_send formats into its own buffers: nothing here allocates or throws.
void journalFailure(const Failure& failure) noexcept {
    const char* reason = failure.error != 0 ? std::strerror(failure.error) : "";
    sd_journal_send("MESSAGE=%s%s%s", failure.what.c_str(), failure.error != 0 ? ": " : "", reason, "PRIORITY=%d",
                    static_cast<int>(Journal::Priority::warning), "ERRNO=%d", failure.error, "SYSLOG_IDENTIFIER=%s",
                    SystemJournal::identifier, nullptr);
}

void journalEscapedException(const char* where, const char* what) noexcept {
    sd_journal_send("MESSAGE=An exception escaped %s: %s", where, what ? what : "not a std::exception", "PRIORITY=%d",
                    static_cast<int>(Journal::Priority::error), "SYSLOG_IDENTIFIER=%s", SystemJournal::identifier,
                    nullptr);
}

}  // namespace verrin::linux_platform
