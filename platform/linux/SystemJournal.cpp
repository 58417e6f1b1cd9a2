#include "platform/linux/SystemJournal.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

namespace verrin::linux_platform {

void SystemJournal::record(Priority priority, const std::string& message, const Fields& fields) {
    // Each entry "NAME=value"; sd_journal_sendv sends a value with a line feed in its binary form.
    std::vector<std::string> entries;
    entries.reserve(fields.size() + 3);
    entries.push_back("MESSAGE=" + message);
    entries.push_back("PRIORITY=" + std::to_string(static_cast<int>(priority)));
    entries.push_back(std::string("SYSLOG_IDENTIFIER=") + identifier);
    for (const auto& [name, value] : fields) entries.push_back(std::string(name).append("=").append(value));
    std::vector<iovec> vectors;
    vectors.reserve(entries.size());
    for (std::string& entry : entries) vectors.push_back({entry.data(), entry.size()});
    sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
}

}  // namespace verrin::linux_platform
