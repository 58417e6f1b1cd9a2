#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verrin::setup {

// What one run of messages-verrin-setup is asked to do, as given on the command line.
struct Request {
    enum class Action { setUp, status, remove, help, version };
    enum class AtLogin { none, autostart, systemd };

    Action action = Action::setUp;
    AtLogin atLogin = AtLogin::none;
    bool json = false;  // --status for scripts: one JSON object
    // The values of the options, under the configuration key each option sets.
    std::map<std::string, std::string, std::less<>> values;

    // The value given for a configuration key, or nullptr when its option was left out.
    const std::string* given(std::string_view key) const {
        auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    }
};

struct ParsedArguments {
    std::optional<Request> request;
    std::string error;  // set when request is empty
};

// Options take their value as the next argument or after "=" (--worker=~/w).
ParsedArguments parseArguments(const std::vector<std::string>& arguments);

extern const char* const usageText;

}  // namespace verrin::setup
