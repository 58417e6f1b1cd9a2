#include "setup/Arguments.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "config/ConfigurationKeys.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

namespace {

// The usage lines wrap before this column.
constexpr std::size_t usageWidth = 100;

}  // namespace

std::string usageText() {
    std::vector<const ConfigurationKey*> options;
    options.reserve(configurationKeys.size());
    for (const auto& key : configurationKeys) options.push_back(&key);
    std::sort(options.begin(), options.end(), [](auto* a, auto* b) { return a->usagePlace < b->usagePlace; });
    std::vector<std::string> words;
    words.reserve(options.size() + 1);
    for (const ConfigurationKey* key : options) {
        const std::string word = std::string(key->setupOption) + " " + std::string(key->setupValue);
        words.push_back(key->required ? word : "[" + word + "]");
    }
    words.emplace_back("[--autostart | --systemd]");

    const std::string head(setupText(SetupText::usageHead));
    std::string text = head;
    std::size_t lineStart = 0;
    for (const std::string& word : words) {
        if (text.size() - lineStart + 1 + word.size() >= usageWidth) {
            text += "\n";
            lineStart = text.size();
            text += std::string(head.size(), ' ');
        }
        text += " " + word;
    }
    return text.append("\n").append(setupText(SetupText::usageRest));
}

namespace {

Failure failure(SetupText text, std::initializer_list<Placeholder> values = {}) { return {setupText(text, values)}; }

// The one option a set-up needs is the worker's folder, which the refusal describes.
constexpr bool onlyTheWorkerIsRequired() {
    for (const auto& key : configurationKeys)
        if (key.required != (key.name == keys::root.name)) return false;
    return true;
}
static_assert(onlyTheWorkerIsRequired(), "the refusal of a set-up without a required option names the worker's folder");

const ConfigurationKey* firstMissingRequired(const Request& request) {
    for (const auto& key : configurationKeys)
        if (key.required && !request.given(key.name)) return &key;
    return nullptr;
}

bool givesSetUpOptions(const Request& request) {
    return request.atLogin != Request::AtLogin::none || !request.values.empty();
}

}  // namespace

Outcome<Request> parseArguments(const std::vector<std::string>& arguments) {
    Request request;
    // The actions that take no set-up option, as given.
    std::vector<std::string_view> actions;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::string_view name = argument.substr(0, argument.find('='));
        std::optional<std::string> inlineValue;
        if (name.size() < argument.size()) inlineValue = std::string(argument.substr(name.size() + 1));

        if (argument == "--help" || argument == "-h") {
            request.action = Request::Action::help;
            return request;
        }
        if (argument == "--version") {
            request.action = Request::Action::version;
            return request;
        }
        if (argument == "--status" || argument == "--remove" || argument == "--start") {
            if (std::find(actions.begin(), actions.end(), argument) == actions.end()) actions.push_back(argument);
            continue;
        }
        if (argument == "--json") {
            request.json = true;
            continue;
        }
        if (argument == "--autostart" || argument == "--systemd") {
            auto wanted = argument == "--autostart" ? Request::AtLogin::autostart : Request::AtLogin::systemd;
            if (request.atLogin != Request::AtLogin::none && request.atLogin != wanted)
                return failure(SetupText::loginWaysExclude);
            request.atLogin = wanted;
            continue;
        }
        const ConfigurationKey* option = nullptr;
        for (const auto& candidate : configurationKeys)
            if (candidate.setupOption == name) option = &candidate;
        if (!option) return failure(SetupText::unknownOption, {{"option", argument}});
        if (!inlineValue) {
            if (i + 1 == arguments.size()) return failure(SetupText::needsValue, {{"option", name}});
            inlineValue = arguments[++i];
        }
        if (inlineValue->empty()) return failure(SetupText::needsNonEmptyValue, {{"option", name}});
        if (!request.values.emplace(option->name, std::move(*inlineValue)).second)
            return failure(SetupText::givenTwice, {{"option", name}});
    }
    if (actions.size() > 1) return failure(SetupText::actionsExclude, {{"first", actions[0]}, {"second", actions[1]}});
    const std::string_view action = actions.empty() ? std::string_view() : actions.front();
    if (request.json && action != "--status") return failure(SetupText::jsonOnlyWithStatus);
    if (!action.empty() && givesSetUpOptions(request))
        return failure(SetupText::takesNoOtherOption, {{"action", action}});
    if (action == "--status") request.action = Request::Action::status;
    else if (action == "--remove") request.action = Request::Action::remove;
    else if (action == "--start") request.action = Request::Action::start;
    else if (const ConfigurationKey* missing = firstMissingRequired(request))
        return failure(
            SetupText::workerFolderNeeded,
            {{"option", missing->setupOption}, {"value", missing->setupValue}, {"script", workerScriptName}});
    return request;
}

}  // namespace verrin::setup
