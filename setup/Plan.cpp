#include "setup/Plan.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "config/Configuration.h"
#include "config/ConfigurationKeys.h"
#include "portable/Paths.h"

namespace verrin::setup {

namespace {

constexpr const char* workerScript = "messages_wendle.py";
constexpr const char* reportFolderName = "messages-wendle";

// How a value is named in a message: as given, and as expanded when that differs.
std::string named(std::string_view option, std::string_view given, const std::string& expanded) {
    std::string name = std::string(option) + " \"" + std::string(given) + "\"";
    if (expanded != given) name += " (" + expanded + ")";
    return name;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> folderProblem(const std::string& path) {
    for (std::string at = path;; at = deletingLastPathComponent(at)) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return at == path ? "is not a folder" : at + " is not a folder";
            if (at != path && ::access(at.c_str(), W_OK | X_OK) != 0)
                return "cannot be created: " + at + " is not writable";
            return std::nullopt;
        }
        if (errno != ENOENT && errno != ENOTDIR) return at + ": " + reason(errno);
        if (at == "/") return "cannot be created";
    }
}

bool configurable(const std::string& value) {
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    std::string json = "{\"v\": \"";
    for (const char c : value) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    json += "\"}";
    const Configuration parsed = parseRuntimeConfiguration(json);
    auto found = parsed.find("v");
    return found != parsed.end() && found->second == value;
}

namespace {

struct Expanded {
    std::optional<std::string> path;
    std::string error;
};

Expanded expandOption(std::string_view option, const std::string& given, const Surroundings& surroundings) {
    auto path = expandPath(given, surroundings);
    if (!path) return {std::nullopt, std::string(option) + " \"" + given + "\": no such user"};
    if (!configurable(*path))
        return {std::nullopt,
                named(option, given, *path) + ": only UTF-8 text without control characters can be configured"};
    return {path, {}};
}

Planned refused(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

std::optional<std::string> expandPath(std::string_view value, const Surroundings& surroundings) {
    std::string path(value);
    if (!path.empty() && path.front() == '~') {
        const std::size_t slash = path.find('/');
        const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string home = surroundings.home;
        if (!user.empty()) {
            const passwd* entry = ::getpwnam(user.c_str());
            if (!entry || !entry->pw_dir) return std::nullopt;
            home = entry->pw_dir;
        }
        path = slash == std::string::npos ? home : appendingPathComponent(home, path.substr(slash + 1));
    }
    return withoutEmptyOrDotComponents(absolutePath(path, surroundings.cwd));
}

std::optional<std::string> findOnSearchPath(std::string_view name, const Surroundings& surroundings) {
    std::size_t start = 0;
    while (start <= surroundings.searchPath.size()) {
        std::size_t end = surroundings.searchPath.find(':', start);
        if (end == std::string::npos) end = surroundings.searchPath.size();
        // An empty entry means the working folder.
        const std::string folder = surroundings.searchPath.substr(start, end - start);
        const std::string candidate =
            withoutEmptyOrDotComponents(appendingPathComponent(absolutePath(folder, surroundings.cwd), name));
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

using Runtime = std::map<std::string, std::string>;

// The worker's folder, which must hold its script.
std::optional<std::string> planWorker(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    const std::string_view option = keys::root.setupOption;
    const std::string& given = *request.given(keys::root.name);
    auto root = expandOption(option, given, surroundings);
    if (!root.path) return root.error;
    const std::string rootName = named(option, given, *root.path);
    struct stat info {};
    if (::stat(root.path->c_str(), &info) != 0) return rootName + ": " + reason(errno);
    if (!S_ISDIR(info.st_mode)) return rootName + " is not a folder";
    const std::string script = appendingPathComponent(*root.path, workerScript);
    if (::stat(script.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return rootName + " holds no " + workerScript;
    runtime[std::string(keys::root.name)] = *root.path;
    return std::nullopt;
}

// The interpreter: a path, or a command name looked up on PATH like a shell does.
std::optional<std::string> planPython(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    const std::string_view option = keys::python.setupOption;
    const std::string* requested = request.given(keys::python.name);
    const std::string pythonGiven = requested ? *requested : "python3";
    std::optional<std::string> python;
    if (pythonGiven.find('/') != std::string::npos || pythonGiven.front() == '~') {
        auto expanded = expandOption(option, pythonGiven, surroundings);
        if (!expanded.path) return expanded.error;
        python = expanded.path;
    } else {
        python = findOnSearchPath(pythonGiven, surroundings);
        if (!python) {
            if (!requested) return "no python3 on PATH: name the interpreter with " + std::string(option) + " PATH";
            return std::string(option) + " \"" + pythonGiven + "\": no such command on PATH";
        }
        if (!configurable(*python))
            return named(option, pythonGiven, *python) +
                   ": only UTF-8 text without control characters can be configured";
    }
    const std::string pythonName = named(option, pythonGiven, *python);
    struct stat info {};
    if (::stat(python->c_str(), &info) != 0) return pythonName + ": " + reason(errno);
    if (!S_ISREG(info.st_mode) || ::access(python->c_str(), X_OK) != 0)
        return pythonName + " is not an executable file";
    runtime[std::string(keys::python.name)] = *python;
    return std::nullopt;
}

// The folders handed on to the worker.
std::optional<std::string> planFolders(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    for (const auto& key : configurationKeys) {
        const std::string* given = request.given(key.name);
        if (!key.folder || !given) continue;
        auto expanded = expandOption(key.setupOption, *given, surroundings);
        if (!expanded.path) return expanded.error;
        if (auto problem = folderProblem(*expanded.path))
            return named(key.setupOption, *given, *expanded.path) + ": " + *problem;
        runtime[std::string(key.name)] = *expanded.path;
    }
    return std::nullopt;
}

// The report folder is where the worker writes, never a second guess.
std::optional<std::string> planReportFolder(const Request& request, const Surroundings& /*surroundings*/,
                                            Runtime& runtime) {
    const std::string data(keys::data.name), messages(keys::messages.name), root(keys::root.name);
    const std::string messagesOption(keys::messages.setupOption), dataOption(keys::data.setupOption);
    if (runtime.count(data)) {
        const std::string reports = appendingPathComponent(runtime[data], reportFolderName);
        if (runtime.count(messages) && runtime[messages] != reports)
            return named(messagesOption, *request.given(keys::messages.name), runtime[messages]) +
                   ": the worker writes its report to " + reports + " (the data folder's " + reportFolderName +
                   "); leave " + messagesOption + " out or give that folder";
        runtime[messages] = reports;
    } else if (runtime.count(messages)) {
        const std::string& reports = runtime[messages];
        if (reports.substr(reports.rfind('/') + 1) != reportFolderName)
            return named(messagesOption, *request.given(keys::messages.name), reports) +
                   ": the worker writes its report to a folder named " + reportFolderName +
                   " inside its data folder; give " + dataOption + ", or a " + messagesOption + " folder of that name";
        runtime[data] = deletingLastPathComponent(reports);
    } else {
        runtime[messages] = appendingPathComponent(runtime[root], std::string("private/") + reportFolderName);
        if (auto problem = folderProblem(runtime[messages]))
            return named(keys::root.setupOption, *request.given(keys::root.name), runtime[root]) +
                   ": the worker's report folder " + runtime[messages] + " " + *problem;
    }
    return std::nullopt;
}

}  // namespace

Planned planSetUp(const Request& request, const Surroundings& surroundings) {
    Runtime runtime;
    for (auto step : {planWorker, planPython, planFolders, planReportFolder})
        if (auto problem = step(request, surroundings, runtime)) return refused(std::move(*problem));
    return {runtime, {}};
}

}  // namespace verrin::setup
