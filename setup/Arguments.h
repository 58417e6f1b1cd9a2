#pragma once

#include <optional>
#include <string>
#include <vector>

namespace verrin::setup {

// What one run of messages-verrin-setup is asked to do, as given on the command line.
struct Request {
    enum class Action { setUp, status, remove, help };
    enum class AtLogin { none, autostart, systemd };

    Action action = Action::setUp;
    AtLogin atLogin = AtLogin::none;
    bool json = false;  // --status for scripts: one JSON object
    std::optional<std::string> worker;
    std::optional<std::string> python;
    std::optional<std::string> data;
    std::optional<std::string> messages;
    std::optional<std::string> workspaces;
    std::optional<std::string> generated;
};

struct ParsedArguments {
    std::optional<Request> request;
    std::string error;  // set when request is empty
};

// Options take their value as the next argument or after "=" (--worker=~/w).
ParsedArguments parseArguments(const std::vector<std::string>& arguments);

extern const char* const usageText;

}  // namespace verrin::setup
