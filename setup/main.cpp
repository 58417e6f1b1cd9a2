// messages-verrin-setup: gives the current user a bundle of their own whose
// runtime.json names their worker, registers it with the desktop, and takes
// all of it away again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "platform/Files.h"
#include "portable/Paths.h"
#include "setup/Arguments.h"
#include "setup/Files.h"
#include "setup/Launchers.h"
#include "setup/Plan.h"
#include "setup/Texts.h"
#include "setup/UnitTemplate.h"
#include "setup/UserFiles.h"
#include "worker/HealthReport.h"

extern char** environ;

using namespace verrin;
using namespace verrin::setup;

namespace {

const std::string applicationId = VERRIN_APP_ID;
const std::string unitName = applicationId + ".service";

int refuse(const std::string& message) {
    std::fprintf(stderr, "messages-verrin-setup: %s\n", message.c_str());
    return 1;
}

// The installed template bundle: bin/../lib/messages-verrin/, from wherever this
// program runs (an installed prefix or the build tree, which has the same layout).
std::optional<std::string> templateBundle() {
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) == self.size()) return std::nullopt;
    self.resize(static_cast<std::size_t>(length));
    const std::string prefix = deletingLastPathComponent(deletingLastPathComponent(self));
    return appendingPathComponent(prefix, std::string("lib/messages-verrin/") + bundleName);
}

// Runs a command with its output thrown away; true when it ran and exited 0.
bool runQuietly(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The user's service manager, when this session can reach one.
bool userManagerReachable() { return runQuietly({"systemctl", "--user", "show-environment"}); }

std::optional<std::string> writeStartAtLogin(Request::AtLogin atLogin, const UserFiles& files, FolderMaker& folders) {
    if (atLogin == Request::AtLogin::autostart) {
        if (auto problem = folders.make(deletingLastPathComponent(files.autostartEntry))) return problem;
        return replaceFile(files.autostartEntry, desktopEntry(applicationId, files.executable, EntryKind::autostart),
                           0644);
    }
    if (atLogin == Request::AtLogin::systemd) {
        if (auto problem = folders.make(deletingLastPathComponent(files.unitWants))) return problem;
        if (auto problem = replaceFile(files.unit, userUnit(unitTemplate, files.executable), 0644)) return problem;
        // What `systemctl --user enable` makes for WantedBy=graphical-session.target.
        return replaceSymlink(files.unit, files.unitWants);
    }
    return std::nullopt;
}

// Each run sets up what its options say: the way of starting at login not chosen goes.
bool removeOtherStartAtLogin(Request::AtLogin atLogin, const UserFiles& files) {
    bool unitRemoved = false;
    if (atLogin != Request::AtLogin::autostart) removeFile(files.autostartEntry);
    if (atLogin != Request::AtLogin::systemd) {
        removeFile(files.unitWants);
        unitRemoved = removeFile(files.unit);
    }
    return unitRemoved;
}

int setUp(const Request& request, const UserHome& user, const UserFiles& files) {
    auto cwd = currentDirectory();
    if (!cwd) return refuse("the working folder cannot be named");
    const char* searchPath = std::getenv("PATH");
    const Planned planned = planSetUp(request, {user.home, *cwd, searchPath ? searchPath : ""});
    if (!planned.runtime) return refuse(planned.error);

    auto source = templateBundle();
    if (!source || !isDirectory(*source) || !fileExists(appendingPathComponent(*source, executableInBundle)))
        return refuse("no template bundle at " + source.value_or("bin/../lib/messages-verrin") +
                      ": is Messages Verrin installed?");
    if (!configurable(files.executable))
        return refuse("the bundle's place " + files.bundle +
                      " is not UTF-8 text without control characters: set XDG_DATA_HOME to another folder");
    // GLib checks that an entry's program exists before it expands "%%", so desktops built
    // on it (GNOME, Xfce, MATE, Cinnamon) could never start a program whose path holds a %.
    if (files.executable.find('%') != std::string::npos)
        return refuse("the bundle's place " + files.bundle +
                      " holds a %, which desktops cannot start: set XDG_DATA_HOME to another folder");
    if (request.atLogin == Request::AtLogin::systemd && files.executable.find_first_of("\"'\\") != std::string::npos)
        return refuse("--systemd: systemd cannot start a program whose path holds a quote or a backslash: " +
                      files.executable + " (use --autostart, or set XDG_DATA_HOME to another folder)");
    for (const std::string& file : {files.runtimeJson, files.desktopEntry, files.autostartEntry, files.unitWants}) {
        const std::string folder = deletingLastPathComponent(file);
        if (auto problem = folderProblem(folder)) return refuse(folder + " " + *problem);
    }

    FolderMaker folders;
    std::optional<std::string> problem = copyTree(*source, files.bundle, folders);
    if (!problem) problem = replaceFile(files.runtimeJson, runtimeJson(*planned.runtime), 0644);
    if (!problem) problem = folders.make(deletingLastPathComponent(files.desktopEntry));
    if (!problem)
        problem = replaceFile(files.desktopEntry, desktopEntry(applicationId, files.executable, EntryKind::application),
                              0644);
    if (!problem) problem = writeStartAtLogin(request.atLogin, files, folders);
    const bool unitRemoved = !problem && removeOtherStartAtLogin(request.atLogin, files);
    auto record = readFolderRecord(files.createdFolders);
    record.insert(folders.created().begin(), folders.created().end());
    if (auto recorded = replaceFile(files.createdFolders, folderRecordText(record), 0644); !problem) problem = recorded;
    if (problem) return refuse(*problem);

    const bool managed = (request.atLogin == Request::AtLogin::systemd || unitRemoved) && userManagerReachable();
    if (managed) runQuietly({"systemctl", "--user", "daemon-reload"});

    std::printf("Set up Messages Verrin for the worker in %s\n", planned.runtime->at("root").c_str());
    std::printf("  bundle         %s\n", files.bundle.c_str());
    std::printf("  runtime.json   %s\n", files.runtimeJson.c_str());
    std::printf("  desktop entry  %s\n", files.desktopEntry.c_str());
    if (request.atLogin == Request::AtLogin::autostart) {
        std::printf("  autostart      %s\n", files.autostartEntry.c_str());
        std::printf("It starts at your next login.\n");
    } else if (request.atLogin == Request::AtLogin::systemd) {
        std::printf("  user unit      %s (enabled)\n", files.unit.c_str());
        std::printf("It starts with your next graphical session; now: systemctl --user start %s\n", unitName.c_str());
        if (!managed) std::printf("(systemctl --user cannot reach your service manager from here.)\n");
    } else {
        std::printf("It does not start at login (give --autostart or --systemd for that).\n");
    }
    for (const auto& launcher : runningLaunchers(files.executable))
        std::printf("The launcher running as pid %d reads the new configuration when it starts again.\n",
                    static_cast<int>(launcher.pid));
    return 0;
}

std::string describeReport(const std::string& folder) {
    auto report = readHealthReport(folder);
    if (!report) return "none yet in " + folder;
    std::string text = "\"" + report->status + "\" from pid " + std::to_string(report->pid);
    const double age = static_cast<double>(std::time(nullptr)) - report->updated_at;
    if (report->updated_at > 0 && age >= 0) text += ", " + std::to_string(static_cast<long long>(age)) + " s ago";
    return text;
}

int status(const UserFiles& files) {
    const bool bundled = fileExists(files.executable);
    const bool configured = fileExists(files.runtimeJson);
    if (!bundled && !configured && !fileExists(files.desktopEntry) && !existsNoFollow(files.autostartEntry) &&
        !existsNoFollow(files.unit)) {
        std::printf("Messages Verrin is not set up for this user (messages-verrin-setup --worker DIR sets it up).\n");
        return 1;
    }
    std::printf("bundle         %s%s\n", files.bundle.c_str(), bundled ? "" : " (missing)");
    const Configuration configuration = parseRuntimeConfiguration(readRegularFile(files.runtimeJson).value_or(""));
    if (configuration.empty()) std::printf("runtime.json   %s (missing or unreadable)\n", files.runtimeJson.c_str());
    for (const char* key : {"python", "root", "messages", "data", "workspaces", "generated"}) {
        auto found = configuration.find(key);
        if (found != configuration.end()) std::printf("  %-12s %s\n", key, found->second.c_str());
    }
    if (auto messages = configuration.find("messages"); messages != configuration.end())
        std::printf("worker report  %s\n", describeReport(messages->second).c_str());
    std::printf("desktop entry  %s\n", fileExists(files.desktopEntry) ? files.desktopEntry.c_str() : "(missing)");
    if (existsNoFollow(files.autostartEntry))
        std::printf("at login       autostart entry %s\n", files.autostartEntry.c_str());
    else if (existsNoFollow(files.unit))
        std::printf("at login       user unit %s (%s)\n", files.unit.c_str(),
                    existsNoFollow(files.unitWants) ? "enabled" : "not enabled");
    else std::printf("at login       not started\n");
    return bundled && !configuration.empty() ? 0 : 1;
}

int remove(const UserFiles& files) {
    const bool hadUnit = existsNoFollow(files.unit);
    const bool managed = hadUnit && userManagerReachable();
    if (managed) runQuietly({"systemctl", "--user", "stop", unitName});
    // A launcher started from the bundle (by the desktop, or by hand) goes with it.
    auto launchers = runningLaunchers(files.executable);
    for (const auto& launcher : launchers)
        std::printf("Stopping the launcher running as pid %d\n", static_cast<int>(launcher.pid));
    for (pid_t pid : stopLaunchers(launchers, 10))
        std::printf("The launcher running as pid %d has not ended; it goes on with its worker until it does.\n",
                    static_cast<int>(pid));

    std::vector<std::string> removed;
    for (const std::string& file : {files.unitWants, files.unit, files.autostartEntry, files.desktopEntry})
        if (removeFile(file)) removed.push_back(file);
    if (removeTree(files.bundle)) removed.push_back(files.bundle);
    const auto record = readFolderRecord(files.createdFolders);
    removeFile(files.createdFolders);
    // Deepest first, and only those left empty: a folder the user has put something in stays.
    std::vector<std::string> folders(record.begin(), record.end());
    folders.push_back(files.bundleParent);
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& folder : folders) removeEmptyFolder(folder);
    if (managed) runQuietly({"systemctl", "--user", "daemon-reload"});

    if (removed.empty()) {
        std::printf("Messages Verrin was not set up for this user: nothing to remove.\n");
        return 0;
    }
    std::printf("Removed:\n");
    for (const auto& file : removed) std::printf("  %s\n", file.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedArguments parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.request) {
        std::fprintf(stderr, "messages-verrin-setup: %s\n\n%s", parsed.error.c_str(), usageText);
        return 2;
    }
    const Request& request = *parsed.request;
    if (request.action == Request::Action::help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    auto user = currentUserHome();
    if (!user) return refuse("HOME is not set and the password entry names no home folder");
    const UserFiles files = userFiles(*user, applicationId);
    switch (request.action) {
    case Request::Action::status: return status(files);
    case Request::Action::remove: return remove(files);
    default: return setUp(request, *user, files);
    }
}
