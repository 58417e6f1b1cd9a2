#pragma once

#include "platform/Journal.h"

namespace verrin::linux_platform {

// Entries for the systemd journal through sd_journal_sendv, with
// SYSLOG_IDENTIFIER=messages-verrin: `journalctl --user -t messages-verrin`
// (or `journalctl -t messages-verrin`) reads them. Without journald the send
// fails on a missing socket and nothing else happens.
class SystemJournal final : public Journal {
public:
    static constexpr const char* identifier = "messages-verrin";
    void record(Priority priority, const std::string& message, const Fields& fields = {}) override;
};

}  // namespace verrin::linux_platform
