// messages-verrin-setup: gives the current user a bundle of their own whose
// runtime.json names their worker, registers it with the desktop, and takes
// all of it away again.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/Version.h"
#include "config/ConfigurationKeys.h"
#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/Arguments.h"
#include "setup/Checks.h"
#include "setup/FolderMaker.h"
#include "setup/Launchers.h"
#include "setup/Names.h"
#include "setup/Ownership.h"
#include "setup/Plan.h"
#include "setup/Processes.h"
#include "setup/Record.h"
#include "setup/Report.h"
#include "setup/SetupTexts.h"
#include "setup/StartAtLogin.h"
#include "setup/TemplateBundle.h"
#include "setup/Texts.h"
#include "setup/UserFiles.h"

using namespace verrin;
using namespace verrin::setup;

namespace {

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", setupText(SetupText::refusal, {{"reason", message}}).c_str());
    return 1;
}

// A line on standard output, at once: the lines of --remove tell what happens while it waits.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The folders on the way to each file the set-up writes, for the ownership check;
// the bundle's own folders too, since the autostart entry runs what they hold.
std::vector<std::string> writtenFolders(const UserFiles& files) {
    return {deletingLastPathComponent(files.executable), deletingLastPathComponent(files.runtimeJson),
            deletingLastPathComponent(files.desktopEntry), deletingLastPathComponent(files.autostartEntry),
            deletingLastPathComponent(files.unitWants)};
}

// What an interrupted run left: the temporaries of each file the set-up writes,
// and of the folders it makes in one rename. Only while holding the record.
void removeLeftTemporaries(const UserFiles& files, const std::set<std::string>& recorded,
                           const Outcome<std::string>& source) {
    for (const std::string& file : {files.runtimeJson, files.desktopEntry, files.autostartEntry, files.unit,
                                    files.unitWants, files.createdFolders})
        removeTemporaries(deletingLastPathComponent(file), {file.substr(file.rfind('/') + 1)});
    for (std::string at = files.bundleParent; at.size() > 1 && (!existsNoFollow(at) || recorded.count(at));
         at = deletingLastPathComponent(at))
        removeTemporaries(deletingLastPathComponent(at), {at.substr(at.rfind('/') + 1)});
    if (!source || !isDirectory(files.bundle)) return;
    // Inside the bundle, each folder's temporaries are named after what the template has there.
    std::error_code error;
    std::vector<std::string> folders{""};
    for (std::filesystem::recursive_directory_iterator entry(*source, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_directory()) folders.push_back(std::filesystem::relative(entry->path(), *source).string());
    for (const std::string& folder : folders) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(appendingPathComponent(*source, folder), error))
            names.insert(entry.path().filename().string());
        removeTemporaries(folder.empty() ? files.bundle : appendingPathComponent(files.bundle, folder), names);
    }
}

// The bundle, its runtime.json, the desktop entry and the start at login, each
// step only once the one before it has been written.
Outcome<void> writeSetUp(const Request& request, const UserFiles& files, const std::string& source,
                         const Runtime& runtime, FolderMaker& folders) {
    // Links, so that an upgrade of the installed program reaches this bundle at once.
    if (auto linked = linkTree(source, files.bundle, folders); !linked) return linked;
    if (auto written = replaceFile(files.runtimeJson, runtimeJson(runtime), 0644); !written)
        return reworded(written.failure(), SetupText::cannotWrite, {{"path", files.runtimeJson}});
    if (auto made = folders.make(deletingLastPathComponent(files.desktopEntry)); !made) return made;
    const std::string entry = desktopEntry(applicationId, files.executable, EntryKind::application);
    if (auto written = replaceFile(files.desktopEntry, entry, 0644); !written)
        return reworded(written.failure(), SetupText::cannotWrite, {{"path", files.desktopEntry}});
    return writeStartAtLogin(request.atLogin, files, folders);
}

int setUp(const Request& request, const UserHome& user, const UserFiles& files) {
    auto cwd = currentDirectory();
    if (!cwd) return refuse(setupText(SetupText::workingFolderUnnamed, {}));
    const char* searchPath = std::getenv("PATH");
    const auto runtime = planSetUp(request, {user.home, *cwd, searchPath ? searchPath : ""});
    if (!runtime) return refuse(describe(runtime.failure()));

    auto source = templateBundle();
    if (auto possible = setUpPossible(request, source, files); !possible) return refuse(describe(possible.failure()));
    // Another user who may change a folder on the way could put their program in the bundle or the entries.
    for (const std::string& folder : writtenFolders(files))
        if (auto closed = closedToOthers(folder, user.home); !closed)
            return refuse(setupText(SetupText::foldersNotYoursAlone, {{"reason", describe(closed.failure())}}));

    auto record = FolderRecord::open(files.createdFolders);
    if (!record) return refuse(describe(record.failure()));
    removeLeftTemporaries(files, record->folders(), source);
    // Before the new runtime.json: the launcher that runs now serves the folder the old one names.
    const auto launchers = runningLaunchers(files).running;

    FolderMaker folders(*record);
    if (auto written = writeSetUp(request, files, *source, *runtime, folders); !written)
        return refuse(describe(written.failure()));
    const bool unitRemoved = removeOtherStartAtLogin(request.atLogin, files, record->folders());

    const bool managed = (startsWithUnit(request.atLogin, files) || unitRemoved) && userManagerReachable();
    // A reload that fails leaves the service manager on the units it had: the set-up stands all the same.
    if (managed) static_cast<void>(runQuietly({"systemctl", "--user", "daemon-reload"}));

    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    Desktop desktop = desktopNamed(current ? current : "");
    if (!desktop.configuration.empty())
        desktop.configuration = appendingPathComponent(user.configHome, desktop.configuration);
    printSetUp(request, files, runtime->at(std::string(keys::root.name)), managed, desktop, launchers);
    return 0;
}

int remove(const UserFiles& files) {
    // Held to the end, so that no set-up runs meanwhile; without a bundle folder there is nothing to hold.
    std::optional<FolderRecord> record;
    if (isDirectory(files.bundleParent)) {
        auto opened = FolderRecord::open(files.createdFolders);
        if (!opened) return refuse(describe(opened.failure()));
        record = std::move(*opened);
    }
    const std::set<std::string> recorded = record ? record->folders() : std::set<std::string>{};
    removeLeftTemporaries(files, recorded, templateBundle());

    const bool hadUnit = existsNoFollow(files.unit);
    const bool managed = hadUnit && userManagerReachable();
    // A unit that does not stop leaves its launcher running, which is stopped below like any other.
    if (managed) static_cast<void>(runQuietly({"systemctl", "--user", "stop", unitName}));
    // The launcher that serves the bundle's data folder goes with it, however it was started.
    // The bundle stays while one may still run from it.
    auto launchers = runningLaunchers(files);
    if (launchers.unreachable)
        return refuse(setupText(SetupText::launcherOutOfReach, {{"pid", std::to_string(*launchers.unreachable)}}));
    for (const auto& launcher : launchers.running)
        say(setupText(SetupText::stoppingLauncher, {{"pid", std::to_string(launcher.pid)}}));
    const auto waited = [](int seconds) {
        say(setupText(SetupText::waitingForStop, {{"seconds", std::to_string(seconds)}}));
    };
    const std::vector<pid_t> left = stopLaunchers(launchers.running, 10, waited);
    for (pid_t pid : left) say(setupText(SetupText::launcherNotEnded, {{"pid", std::to_string(pid)}}));
    if (!left.empty()) return refuse(setupText(SetupText::nothingRemovedWhileLauncherRuns, {}));

    std::vector<std::string> removed;
    for (const std::string& file : {files.unitWants, files.unit, files.autostartEntry, files.desktopEntry})
        if (removeFile(file)) removed.push_back(file);
    if (removeItem(files.bundle)) removed.push_back(files.bundle);
    if (record) record->remove();
    // Deepest first, and only those left empty: a folder the user has put something in stays.
    std::vector<std::string> folders(recorded.begin(), recorded.end());
    folders.push_back(files.bundleParent);
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // One that is not empty, or not there, stays as it is.
    for (const auto& folder : folders) static_cast<void>(removeEmptyFolder(folder));
    if (managed) static_cast<void>(runQuietly({"systemctl", "--user", "daemon-reload"}));

    removeEmptyClaimRoom();
    printRemoved(removed);
    if (stillRuns(launchers.worker)) {
        say(setupText(SetupText::workerLeftRunning, {{"pid", std::to_string(launchers.worker.pid)}}));
        return 1;
    }
    return 0;
}

// The bundle's launcher in this process's place, started as the desktop entry
// starts it: for a session that starts neither autostart entries nor the unit.
int start(const UserFiles& files) {
    if (!fileExists(files.executable)) return refuse(setupText(SetupText::notSetUp, {}));
    std::fflush(stdout);
    const std::vector<char*> arguments{const_cast<char*>(files.executable.c_str()), nullptr};
    ::execv(files.executable.c_str(), arguments.data());
    const int error = errno;
    return refuse(describe({setupText(SetupText::cannotStartLauncher, {{"path", files.executable}}), error}));
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        const std::string refusal = setupText(SetupText::refusal, {{"reason", describe(parsed.failure())}});
        std::fprintf(stderr, "%s\n\n%s", refusal.c_str(), usageText().c_str());
        return 2;
    }
    const Request& request = *parsed;
    if (request.action == Request::Action::help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (request.action == Request::Action::version) {
        std::printf("%s\n", setupText(SetupText::version, {{"version", version}}).c_str());
        return 0;
    }
    auto user = currentUserHome();
    if (!user) return refuse(describe(user.failure()));
    const UserFiles files = userFiles(*user, applicationId);
    switch (request.action) {
    case Request::Action::status: return printStatus(files, user->home, templateBundle(), request.json);
    case Request::Action::remove: return remove(files);
    case Request::Action::start: return start(files);
    default: return setUp(request, *user, files);
    }
}
