#include "setup/Plan.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/Configuration.h"
#include "config/ConfigurationKeys.h"
#include "config/Locations.h"
#include "portable/Paths.h"
#include "setup/Names.h"
#include "setup/SetupTexts.h"

namespace verrin::setup {

namespace {

// How a value is named in a message: as given, and as expanded when that differs.
std::string named(std::string_view option, std::string_view given, const std::string& expanded) {
    return setupText(expanded == given ? SetupText::valueAsGiven : SetupText::valueExpanded,
                     {{"option", option}, {"given", given}, {"path", expanded}});
}

// The failure of the stat that just failed, on the path told as `name`.
Failure statFailure(const std::string& name) {
    const int error = errno;
    return Failure{name, error};
}

// Why a folder cannot stand, and the sentence of each role for it.
enum class FolderProblem { notAFolder, wayNotAFolder, wayNotWritable, nowhere, wayUnreadable };

SetupText folderSentence(FolderRole role, FolderProblem problem) {
    constexpr SetupText sentences[3][5] = {
        {SetupText::optionFolderNotAFolder, SetupText::optionFolderWayNotAFolder, SetupText::optionFolderWayNotWritable,
         SetupText::optionFolderNowhere, SetupText::optionFolderWayUnreadable},
        {SetupText::reportFolderNotAFolder, SetupText::reportFolderWayNotAFolder, SetupText::reportFolderWayNotWritable,
         SetupText::reportFolderNowhere, SetupText::reportFolderWayUnreadable},
        {SetupText::writtenFolderNotAFolder, SetupText::writtenFolderWayNotAFolder,
         SetupText::writtenFolderWayNotWritable, SetupText::writtenFolderNowhere,
         SetupText::writtenFolderWayUnreadable},
    };
    return sentences[static_cast<int>(role)][static_cast<int>(problem)];
}

}  // namespace

Outcome<void> folderCanStand(const std::string& path, FolderRole role, std::string_view value) {
    const auto refuse = [&](FolderProblem problem, const std::string& at, int error = 0) {
        return Failure{setupText(folderSentence(role, problem), {{"value", value}, {"folder", path}, {"at", at}}),
                       error};
    };
    for (std::string at = path;; at = deletingLastPathComponent(at)) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return refuse(at == path ? FolderProblem::notAFolder : FolderProblem::wayNotAFolder, at);
            if (at != path && ::access(at.c_str(), W_OK | X_OK) != 0) return refuse(FolderProblem::wayNotWritable, at);
            return {};
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            const int error = errno;
            return refuse(FolderProblem::wayUnreadable, at, error);
        }
        if (at == "/") return refuse(FolderProblem::nowhere, at);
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

Outcome<std::string> expandOption(std::string_view option, const std::string& given, const Surroundings& surroundings) {
    auto path = expandPath(given, surroundings);
    if (!path) return Failure{setupText(SetupText::noSuchUser, {{"value", named(option, given, given)}})};
    if (!configurable(*path))
        return Failure{setupText(SetupText::notConfigurable, {{"value", named(option, given, *path)}})};
    return *path;
}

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

// The worker's folder, which must hold its script.
Outcome<void> planWorker(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    const std::string_view option = keys::root.setupOption;
    const std::string& given = *request.given(keys::root.name);
    VERRIN_TRY(root, expandOption(option, given, surroundings));
    const std::string rootName = named(option, given, root);
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return statFailure(rootName);
    if (!S_ISDIR(info.st_mode)) return Failure{setupText(SetupText::notAFolder, {{"path", rootName}})};
    const std::string script = appendingPathComponent(root, workerScriptName);
    if (::stat(script.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Failure{setupText(SetupText::holdsNoScript, {{"value", rootName}, {"script", workerScriptName}})};
    runtime[std::string(keys::root.name)] = root;
    return {};
}

// The interpreter: a path, or a command name looked up on PATH like a shell does.
Outcome<void> planPython(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    const std::string_view option = keys::python.setupOption;
    const std::string* requested = request.given(keys::python.name);
    const std::string pythonGiven = requested ? *requested : "python3";
    std::string python;
    if (pythonGiven.find('/') != std::string::npos || pythonGiven.front() == '~') {
        VERRIN_TRY(expanded, expandOption(option, pythonGiven, surroundings));
        python = std::move(expanded);
    } else {
        auto found = findOnSearchPath(pythonGiven, surroundings);
        if (!found) {
            if (!requested) return Failure{setupText(SetupText::noPythonOnPath, {{"option", option}})};
            return Failure{setupText(SetupText::noSuchCommand, {{"value", named(option, pythonGiven, pythonGiven)}})};
        }
        python = *found;
        if (!configurable(python))
            return Failure{setupText(SetupText::notConfigurable, {{"value", named(option, pythonGiven, python)}})};
    }
    const std::string pythonName = named(option, pythonGiven, python);
    struct stat info {};
    if (::stat(python.c_str(), &info) != 0) return statFailure(pythonName);
    if (!S_ISREG(info.st_mode) || ::access(python.c_str(), X_OK) != 0)
        return Failure{setupText(SetupText::notExecutable, {{"value", pythonName}})};
    runtime[std::string(keys::python.name)] = python;
    return {};
}

// The folders handed on to the worker.
Outcome<void> planFolders(const Request& request, const Surroundings& surroundings, Runtime& runtime) {
    for (const auto& key : configurationKeys) {
        const std::string* given = request.given(key.name);
        if (!key.folder || !given) continue;
        VERRIN_TRY(expanded, expandOption(key.setupOption, *given, surroundings));
        VERRIN_TRY_VOID(folderCanStand(expanded, FolderRole::optionFolder, named(key.setupOption, *given, expanded)));
        runtime[std::string(key.name)] = std::move(expanded);
    }
    return {};
}

// The report folder is where the worker writes, never a second guess.
Outcome<void> planReportFolder(const Request& request, const Surroundings& /*surroundings*/, Runtime& runtime) {
    const std::string data(keys::data.name), messages(keys::messages.name), root(keys::root.name);
    const std::string messagesOption(keys::messages.setupOption), dataOption(keys::data.setupOption);
    if (runtime.count(data)) {
        const std::string reports = appendingPathComponent(runtime[data], reportFolderName);
        if (runtime.count(messages) && runtime[messages] != reports)
            return Failure{
                setupText(SetupText::reportFolderIsTheDataFolders,
                          {{"value", named(messagesOption, *request.given(keys::messages.name), runtime[messages])},
                           {"reports", reports},
                           {"name", reportFolderName},
                           {"option", messagesOption}})};
        runtime[messages] = reports;
    } else if (runtime.count(messages)) {
        const std::string& reports = runtime[messages];
        if (reports.substr(reports.rfind('/') + 1) != reportFolderName)
            return Failure{setupText(SetupText::reportFolderMisnamed,
                                     {{"value", named(messagesOption, *request.given(keys::messages.name), reports)},
                                      {"name", reportFolderName},
                                      {"dataOption", dataOption},
                                      {"option", messagesOption}})};
        runtime[data] = deletingLastPathComponent(reports);
    } else {
        runtime[messages] = privateReportFolder(runtime[root]);
        VERRIN_TRY_VOID(folderCanStand(runtime[messages], FolderRole::reportFolder,
                                       named(keys::root.setupOption, *request.given(keys::root.name), runtime[root])));
    }
    return {};
}

}  // namespace

Outcome<Runtime> planSetUp(const Request& request, const Surroundings& surroundings) {
    Runtime runtime;
    for (auto step : {planWorker, planPython, planFolders, planReportFolder})
        VERRIN_TRY_VOID(step(request, surroundings, runtime));
    return runtime;
}

}  // namespace verrin::setup
