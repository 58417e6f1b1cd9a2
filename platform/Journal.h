#pragma once

#include <string>
#include <utility>
#include <vector>

namespace verrin {

// The launcher's diagnostics: one entry per event, never per pass, and none
// while all is well. Standard output and error carry none of them.
class Journal {
public:
    enum class Priority { error = 3, warning = 4, notice = 5, info = 6 };
    // Fields of the launcher's own beside the message, named in upper case
    // (VERRIN_PID...); ERRNO is the journal's own field for an error number.
    using Fields = std::vector<std::pair<std::string, std::string>>;

    virtual ~Journal() = default;
    // Fails quietly, and costs next to nothing, where no journal runs.
    virtual void record(Priority priority, const std::string& message, const Fields& fields = {}) = 0;
};

}  // namespace verrin
