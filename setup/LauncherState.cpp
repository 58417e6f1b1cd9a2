#include "setup/LauncherState.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <vector>

#include "config/ConfigurationKeys.h"
#include "config/Locations.h"
#include "platform/PanelQuery.h"
#include "platform/ProcessTable.h"
#include "platform/posix/Files.h"
#include "portable/Json.h"
#include "portable/Paths.h"
#include "setup/Launchers.h"
#include "setup/Names.h"
#include "setup/Processes.h"
#include "setup/SetupTexts.h"
#include "setup/Texts.h"

extern char** environ;

namespace verrin::setup {
namespace {

std::map<std::string, std::string> environmentOf(pid_t pid) {
    std::map<std::string, std::string> variables;
    auto text = readRegularFile("/proc/" + std::to_string(pid) + "/environ");
    if (!text) return variables;
    std::size_t begin = 0;
    while (begin < text->size()) {
        std::size_t end = text->find('\0', begin);
        if (end == std::string::npos) end = text->size();
        const std::string entry = text->substr(begin, end - begin);
        if (const std::size_t equals = entry.find('='); equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        begin = end + 1;
    }
    return variables;
}

std::map<std::string, std::string> ownEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        if (const std::size_t equals = text.find('='); equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

std::string descriptorTarget(const std::string& link) { return linkTarget(link).valueOr(std::string()); }

bool isTerminal(const std::string& path) { return path.rfind("/dev/pts/", 0) == 0 || path.rfind("/dev/tty", 0) == 0; }

// The unit of the service manager the process runs in ("….service", "….scope"), from its cgroup.
std::string unitOf(pid_t pid) {
    const std::string cgroup = readRegularFile("/proc/" + std::to_string(pid) + "/cgroup").valueOr(std::string());
    const std::size_t end = cgroup.find('\n');
    const std::string path = cgroup.substr(0, end);
    return path.substr(path.rfind('/') + 1);
}

StartedBy howStarted(pid_t launcher, const std::string& unit) {
    if (unitOf(launcher) == unit) return StartedBy::userUnit;
    if (isTerminal(descriptorTarget("/proc/" + std::to_string(launcher) + "/fd/2"))) return StartedBy::terminal;
    return StartedBy::session;
}

// How it starts at login on this desktop, when no launcher runs to ask.
StartedBy startAtLogin(const UserFiles& files, const Desktop& desktop) {
    const bool unit = existsNoFollow(files.unitWants);
    const bool entry = existsNoFollow(files.autostartEntry);
    switch (desktop.start) {
    case SessionStart::systemd: return unit ? StartedBy::userUnit : entry ? StartedBy::session : StartedBy::unknown;
    case SessionStart::entries: return entry ? StartedBy::session : StartedBy::unknown;
    case SessionStart::neither: return StartedBy::unknown;
    case SessionStart::unknown: break;
    }
    return unit ? StartedBy::userUnit : entry ? StartedBy::session : StartedBy::unknown;
}

// What keeps the configured worker from starting: the interpreter or the script gone.
std::vector<std::string> configuredFilesMissing(const Configuration& configuration, const std::string& root) {
    std::vector<std::string> missing;
    const std::string* python = configuredValue(configuration, keys::python.name);
    if (!python) return missing;
    if (!fileExists(*python)) missing.push_back(setupText(SetupText::interpreterMissing, {{"path", *python}}));
    else if (::access(python->c_str(), X_OK) != 0)
        missing.push_back(setupText(SetupText::interpreterNotExecutable, {{"path", *python}}));
    const std::string script = appendingPathComponent(root, workerScriptName);
    if (!fileExists(script)) missing.push_back(setupText(SetupText::scriptMissing, {{"path", script}}));
    return missing;
}

// The worker writes where the launcher does: its standard error says where that is,
// when it is a file or a terminal; a socket is the journal's stream.
std::optional<std::string> outputCommandFromDescriptor(pid_t launcher) {
    const std::string output = descriptorTarget("/proc/" + std::to_string(launcher) + "/fd/2");
    if (isTerminal(output)) return setupText(SetupText::outputToTerminal, {{"path", output}});
    if (output == "/dev/null") return setupText(SetupText::outputThrownAway, {});
    if (!output.empty() && output.front() == '/') return "tail -n 50 " + shellWord(output);
    return std::nullopt;
}

// Where a program the desktop session starts sends its output.
std::string sessionOutputCommand(const std::map<std::string, std::string>& environment) {
    auto value = [&](const char* key) {
        auto found = environment.find(key);
        return found == environment.end() ? std::string() : found->second;
    };
    const std::string desktop = value("XDG_CURRENT_DESKTOP");
    const bool journalSession = desktop.find("GNOME") != std::string::npos ||
                                desktop.find("KDE") != std::string::npos || value("XDG_SESSION_TYPE") == "wayland";
    if (!journalSession && (value("XDG_SESSION_TYPE") == "x11" || !value("DISPLAY").empty()))
        return "tail -n 50 ~/.xsession-errors";
    return "journalctl --user -b";
}

struct Entry {
    std::map<std::string, std::string> fields;
    std::string field(const char* name) const {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
    double at() const { return std::strtod(field("__REALTIME_TIMESTAMP").c_str(), nullptr) / 1e6; }
};

// The launchers' recent journal entries of this user, oldest first.
std::vector<Entry> recentEntries() {
    std::vector<Entry> entries;
    auto text = outputOf({"journalctl", "--no-pager", "-q", "-o", "json", "-n", "500", "-t", "messages-verrin",
                          "_UID=" + std::to_string(::getuid())});
    if (!text) return entries;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto object = parseJsonObject(line);
        if (!object) continue;
        Entry entry;
        for (const auto& [key, value] : *object)
            if (value.kind == JsonScalar::Kind::string) entry.fields[key] = value.string;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The last exit and the last failed start of the launcher that serves, or last served, the folder.
void readJournal(LauncherState& state) {
    const std::vector<Entry> entries = recentEntries();
    std::string launcherPid = state.launcher ? std::to_string(*state.launcher) : std::string();
    const std::string* root = configuredValue(state.configuration, keys::root.name);
    for (auto entry = entries.rbegin(); launcherPid.empty() && entry != entries.rend(); ++entry) {
        const bool ours =
            entry->field("VERRIN_DATA_FOLDER") == state.dataFolder || (root && entry->field("VERRIN_FOLDER") == *root);
        if (ours && entry->field("MESSAGE").rfind("Not started", 0) != 0) launcherPid = entry->field("_PID");
    }
    if (launcherPid.empty()) return;
    for (const Entry& entry : entries) {
        if (entry.field("_PID") != launcherPid) continue;
        const JournalEvent event{entry.at(), entry.field("MESSAGE")};
        if (!entry.field("VERRIN_EXIT_STATUS").empty() || !entry.field("VERRIN_SIGNAL").empty()) state.lastExit = event;
        if (!entry.field("ERRNO").empty() && !entry.field("VERRIN_INTERPRETER").empty()) state.lastStartFailure = event;
    }
}

// Whether a panel hosts status items on this session's bus, and lists the launcher's.
void askPanel(LauncherState& state) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return;
    state.busAddress = address;
    const auto answer = askSessionPanel(state.launcher);
    if (!answer) {
        state.bus = LauncherState::Bus::unreachable;
        state.busError = std::strerror(answer.failure().error);
        return;
    }
    state.bus = LauncherState::Bus::connected;
    state.panel = answer->watcherRuns;
    state.itemRegistered = answer->itemRegistered;
}

// A time ahead of now comes of a clock stepped back since, or of a file that is not the worker's.
std::string ago(double now, double at) {
    const bool ahead = at > now;
    const double seconds = ahead ? at - now : now - at;
    const auto count = [](double value) { return std::to_string(static_cast<long long>(value)); };
    if (seconds < 120)
        return setupText(ahead ? SetupText::secondsAhead : SetupText::secondsAgo, {{"count", count(seconds)}});
    if (seconds < 7200)
        return setupText(ahead ? SetupText::minutesAhead : SetupText::minutesAgo, {{"count", count(seconds / 60)}});
    return setupText(ahead ? SetupText::hoursAhead : SetupText::hoursAgo, {{"count", count(seconds / 3600)}});
}

double reportAge(const LauncherState& state) { return state.now - state.report->updated_at; }

// The launcher's worker as the report numbers it: the report's own process, when
// that runs as the launcher's child.
WorkerState reportedWorkerState(const LauncherState& state) {
    if (!state.report || !state.reportedWorkerIsChild) return {};
    return {.present = true, .running = true, .processIdentifier = static_cast<std::int32_t>(state.report->pid)};
}

// What the launcher's menu shows for the report; nothing read is a report not yet written.
HealthVerdict reportedHealth(const LauncherState& state) {
    if (!state.report) return {};
    return judgeHealth(*state.report, reportedWorkerState(state), state.now);
}

// The report's detail, or that it gives none.
std::string detailOf(const HealthReport& report) {
    return report.detail.value_or(std::string(setupText(SetupText::noDetail)));
}

std::string describeReport(const LauncherState& state) {
    if (!state.report) return setupText(SetupText::noReport, {{"folder", state.dataFolder}});
    const HealthReport& report = *state.report;
    const bool dated = report.updated_at > 0;
    const std::string age = dated ? ago(state.now, report.updated_at) : std::string();
    SetupText text = dated ? SetupText::reportFromAgo : SetupText::reportFrom;
    if (report.status == StatusWords::needsAttention)
        text = dated ? SetupText::reportFromAgoWithDetail : SetupText::reportFromWithDetail;
    return setupText(
        text,
        {{"status", report.status}, {"pid", std::to_string(report.pid)}, {"ago", age}, {"detail", detailOf(report)}});
}

// The worker's last exit or failed start when it came after the report: what a
// worker that keeps exiting, or cannot start, left last.
const JournalEvent* endSinceReport(const LauncherState& state) {
    const JournalEvent* last = nullptr;
    for (const auto* event : {&state.lastExit, &state.lastStartFailure})
        if (*event && (!last || (*event)->at >= last->at)) last = &**event;
    if (!last || (state.report && state.reportedWorkerAlive)) return nullptr;
    if (state.report && state.report->updated_at > last->at) return nullptr;
    return last;
}

// Why a launcher that runs is not healthy, as the whole summary.
std::string unhealthySummary(const LauncherState& state) {
    const std::string launcher = std::to_string(*state.launcher);
    if (!state.missing.empty())
        return setupText(SetupText::unhealthyCannotStart, {{"launcher", launcher}, {"problem", state.missing.front()}});
    if (const JournalEvent* end = endSinceReport(state))
        return setupText(SetupText::unhealthyKeepsEnding,
                         {{"launcher", launcher}, {"ago", ago(state.now, end->at)}, {"message", end->message}});
    if (!state.report) return setupText(SetupText::unhealthyNoReport, {{"launcher", launcher}});
    const HealthReport& report = *state.report;
    const std::string pid = std::to_string(report.pid);
    if (report.pid <= 0 || !state.reportedWorkerAlive) {
        if (state.launcherWorker)
            return setupText(SetupText::unhealthyWorkerNotReported,
                             {{"launcher", launcher}, {"worker", std::to_string(*state.launcherWorker)}, {"pid", pid}});
        return setupText(SetupText::unhealthyNoWorker, {{"launcher", launcher}, {"pid", pid}});
    }
    if (!state.reportedWorkerIsChild)
        return setupText(SetupText::unhealthyNotChild, {{"launcher", launcher}, {"pid", pid}});
    if (report.status == StatusWords::needsAttention)
        return setupText(SetupText::unhealthyNeedsAttention, {{"launcher", launcher}, {"detail", detailOf(report)}});
    if (!isFresh(report, state.now)) return setupText(SetupText::unhealthyStale, {{"launcher", launcher}});
    return setupText(SetupText::unhealthyReports, {{"launcher", launcher}, {"status", report.status}});
}

std::string jsonNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string jsonEvent(const std::optional<JournalEvent>& event) {
    if (!event) return "null";
    return "{\"at\": " + jsonNumber(event->at) + ", \"message\": " + jsonString(event->message) + "}";
}

const char* kindName(StatusVerdict::Kind kind) {
    switch (kind) {
    case StatusVerdict::Kind::healthy: return "healthy";
    case StatusVerdict::Kind::paused: return "paused";
    case StatusVerdict::Kind::unhealthy: return "unhealthy";
    case StatusVerdict::Kind::notRunning: return "not-running";
    case StatusVerdict::Kind::notConfigured: return "not-configured";
    }
    return "not-configured";
}

const char* startedByName(StartedBy startedBy) {
    switch (startedBy) {
    case StartedBy::userUnit: return "user-unit";
    case StartedBy::session: return "session";
    case StartedBy::terminal: return "terminal";
    case StartedBy::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace

std::optional<pid_t> launcherServing(const std::string& folder) {
    const ClaimHolders holders = claimHolders(folder);
    if (holders.pids.empty()) return std::nullopt;
    return holders.pids.front();
}

LauncherState gatherLauncherState(const UserFiles& files, const std::string& unit) {
    LauncherState state;
    state.now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    state.bundle = files.bundle;
    state.bundled = fileExists(files.executable);
    state.runtimeJson = files.runtimeJson;
    state.unitName = unit;
    state.configuration = parseRuntimeConfiguration(readRegularFile(files.runtimeJson).valueOr(std::string()));
    const std::string root = workerRoot(state.configuration, files.bundle, "/");
    state.dataFolder = workerFolder(state.configuration, root, "/");
    state.markerPresent = existsNoFollow(appendingPathComponent(state.dataFolder, pauseMarkerName));
    state.missing = configuredFilesMissing(state.configuration, root);

    state.launcher = launcherServing(state.dataFolder);
    auto environment = ownEnvironment();
    if (state.launcher) {
        if (auto launcherEnvironment = environmentOf(*state.launcher); !launcherEnvironment.empty())
            environment = std::move(launcherEnvironment);
    }
    state.desktop = desktopNamed(environment["XDG_CURRENT_DESKTOP"]);
    if (state.launcher) {
        state.startedBy = howStarted(*state.launcher, unit);
        const std::string executable = descriptorTarget("/proc/" + std::to_string(*state.launcher) + "/exe");
        const std::string deleted = " (deleted)";
        state.launcherReplaced = executable.size() > deleted.size() &&
                                 executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0;
    } else {
        state.startedBy = startAtLogin(files, state.desktop);
        state.startCommand = state.startedBy == StartedBy::userUnit ? "systemctl --user start " + unit
                                                                    : setupText(SetupText::startFromMenu, {});
    }

    state.report = readHealthReport(state.dataFolder);
    if (state.launcher) state.launcherWorker = workerOf(*state.launcher);
    if (state.report && state.report->pid > 0 && state.report->pid <= INT32_MAX) {
        state.reportedWorker = static_cast<pid_t>(state.report->pid);
        // A launcher in a pid namespace of its own runs a worker that reports its number there.
        if (state.launcherWorker && *state.launcherWorker != state.reportedWorker &&
            innermostPid(*state.launcherWorker) == state.report->pid)
            state.reportedWorker = *state.launcherWorker;
        const auto stat = processStatus(state.reportedWorker);
        state.reportedWorkerAlive = stat && stat->alive();
        state.reportedWorkerIsChild = state.reportedWorkerAlive && state.launcher && stat->parent == *state.launcher;
    }
    readJournal(state);
    askPanel(state);

    if (fileExists(files.desktopEntry)) state.desktopEntry = files.desktopEntry;
    if (existsNoFollow(files.autostartEntry))
        state.atLogin.push_back(setupText(SetupText::atLoginEntry, {{"path", files.autostartEntry}}));
    if (existsNoFollow(files.unit)) {
        const bool enabled = existsNoFollow(files.unitWants);
        state.atLogin.push_back(
            setupText(enabled ? SetupText::atLoginUnit : SetupText::atLoginUnitNotEnabled, {{"path", files.unit}}));
    }
    if (state.atLogin.empty()) state.atLogin.push_back(setupText(SetupText::atLoginNothing, {}));

    // Where its standard error really leads first; a stream to the journal is read by its unit.
    const auto fromDescriptor = state.launcher ? outputCommandFromDescriptor(*state.launcher) : std::nullopt;
    const std::string serviceUnit = state.launcher ? unitOf(*state.launcher) : std::string();
    if (fromDescriptor) state.outputCommand = *fromDescriptor;
    else if (state.startedBy == StartedBy::userUnit) state.outputCommand = "journalctl --user -u " + unit;
    else if (serviceUnit.size() > 8 && serviceUnit.compare(serviceUnit.size() - 8, 8, ".service") == 0)
        state.outputCommand = "journalctl --user -u " + shellWord(serviceUnit);
    else state.outputCommand = sessionOutputCommand(environment);
    return state;
}

StatusVerdict judgeLauncherState(const LauncherState& state) {
    if (!state.bundled)
        return {StatusVerdict::Kind::notConfigured, setupText(SetupText::notSetUp, {}), statusNotConfigured};
    if (!configuredValue(state.configuration, keys::python.name))
        return {StatusVerdict::Kind::notConfigured, setupText(SetupText::notConfigured, {{"path", state.runtimeJson}}),
                statusNotConfigured};
    if (!state.launcher) {
        const bool startable = state.missing.empty();
        const std::string problem = startable ? std::string() : state.missing.front();
        return {StatusVerdict::Kind::notRunning,
                setupText(startable ? SetupText::notRunning : SetupText::notRunningCannotStart,
                          {{"folder", state.dataFolder}, {"problem", problem}}),
                statusNotRunning};
    }
    const std::string launcher = std::to_string(*state.launcher);
    if (state.markerPresent)
        return {StatusVerdict::Kind::paused, setupText(SetupText::paused, {{"launcher", launcher}}), statusUnhealthy};
    if (reportedHealth(state).kind == HealthVerdict::Kind::running)
        return {StatusVerdict::Kind::healthy, setupText(SetupText::running, {{"launcher", launcher}}), statusHealthy};
    return {StatusVerdict::Kind::unhealthy, unhealthySummary(state), statusUnhealthy};
}

std::string describeLauncherState(const LauncherState& state, const StatusVerdict& verdict) {
    // Paths, the report and the journal are others' words: each is shown as visible text.
    std::string text = setupText(SetupText::statusHead, {{"summary", visibleText(verdict.summary)}}) + "\n";
    auto line = [&text](std::string_view label, const std::string& value) {
        char head[24];
        std::snprintf(head, sizeof head, "%-15.*s", static_cast<int>(label.size()), label.data());
        text += std::string(head) + visibleText(value) + "\n";
    };
    auto labelled = [&line](SetupText label, const std::string& value) { line(setupText(label), value); };
    if (verdict.kind == StatusVerdict::Kind::notConfigured && !state.bundled) return text;
    if (state.launcher) {
        const SetupText how = state.startedBy == StartedBy::userUnit   ? SetupText::launcherPidByUnit
                              : state.startedBy == StartedBy::terminal ? SetupText::launcherPidInTerminal
                                                                       : SetupText::launcherPid;
        labelled(SetupText::labelRunning,
                 setupText(how, {{"pid", std::to_string(*state.launcher)}, {"unit", state.unitName}}));
    } else {
        labelled(SetupText::labelRunning, setupText(SetupText::noLauncherServes, {{"folder", state.dataFolder}}));
    }
    if (state.launcherReplaced)
        line("", setupText(SetupText::launcherUpgraded, {{"pid", std::to_string(*state.launcher)}}));
    if (state.report && state.report->pid > 0) {
        const bool elsewhere = state.reportedWorker != state.report->pid;
        const SetupText how =
            !state.reportedWorkerAlive
                ? (elsewhere ? SetupText::reportedWorkerEndedHere : SetupText::reportedWorkerEnded)
            : state.reportedWorkerIsChild
                ? (elsewhere ? SetupText::reportedWorkerChildHere : SetupText::reportedWorkerChild)
                : (elsewhere ? SetupText::reportedWorkerNotChildHere : SetupText::reportedWorkerNotChild);
        labelled(SetupText::labelWorker, setupText(how, {{"pid", std::to_string(state.report->pid)},
                                                         {"here", std::to_string(state.reportedWorker)}}));
    }
    // The worker the launcher runs now, which in a crash loop is not the one that wrote the report.
    const bool reporting = state.report && state.launcherWorker && state.reportedWorker == *state.launcherWorker;
    const std::string_view workerLabel = state.report && state.report->pid > 0 ? "" : setupText(SetupText::labelWorker);
    if (state.launcher && !reporting)
        line(workerLabel, state.launcherWorker ? setupText(SetupText::launcherWorkerNow,
                                                           {{"pid", std::to_string(*state.launcherWorker)}})
                                               : setupText(SetupText::launcherRunsNoWorker, {}));
    if (const JournalEvent* end = state.launcher ? endSinceReport(state) : nullptr)
        line(state.report ? "" : setupText(SetupText::labelWorker),
             setupText(SetupText::keepsEnding, {{"ago", ago(state.now, end->at)}, {"message", end->message}}));
    for (const std::string& problem : state.missing) labelled(SetupText::labelCannotStart, problem);
    labelled(SetupText::labelReport, describeReport(state));
    if (state.markerPresent)
        labelled(SetupText::labelPaused,
                 setupText(SetupText::pausedBy, {{"path", appendingPathComponent(state.dataFolder, pauseMarkerName)}}));
    const auto event = [&state](const JournalEvent& journalEvent) {
        return setupText(SetupText::journalEvent,
                         {{"ago", ago(state.now, journalEvent.at)}, {"message", journalEvent.message}});
    };
    if (state.lastExit) labelled(SetupText::labelLastExit, event(*state.lastExit));
    if (state.lastStartFailure) labelled(SetupText::labelFailedStart, event(*state.lastStartFailure));
    SetupText panel = SetupText::panelShowsItem;
    if (state.bus == LauncherState::Bus::notSet) panel = SetupText::panelNoBusAddress;
    else if (state.bus == LauncherState::Bus::unreachable) panel = SetupText::panelBusUnreachable;
    else if (!state.panel) panel = SetupText::panelNoAnswer;
    else if (!*state.panel) panel = SetupText::panelNoWatcher;
    else if (!state.launcher) panel = SetupText::panelPresent;
    else if (!state.itemRegistered) panel = SetupText::panelMissesItem;
    labelled(SetupText::labelPanel, setupText(panel, {{"address", state.busAddress}, {"error", state.busError}}));
    if (!state.startCommand.empty()) labelled(SetupText::labelStartIt, state.startCommand);
    labelled(SetupText::labelWorkerOutput, state.outputCommand);
    labelled(SetupText::labelJournal, "journalctl --user -t messages-verrin");
    labelled(SetupText::labelBundle,
             state.bundled ? state.bundle : setupText(SetupText::pathMissing, {{"path", state.bundle}}));
    for (std::size_t i = 0; i < state.bundleLauncher.size(); ++i)
        line(i == 0 ? setupText(SetupText::labelLauncher) : "", state.bundleLauncher[i]);
    if (state.configuration.empty())
        labelled(SetupText::labelRuntimeJson, setupText(SetupText::pathUnreadable, {{"path", state.runtimeJson}}));
    for (const auto& key : configurationKeys)
        if (const std::string* value = configuredValue(state.configuration, key.name))
            line("  " + std::string(key.name), *value);
    labelled(SetupText::labelDesktopEntry,
             state.desktopEntry.empty() ? setupText(SetupText::missing, {}) : state.desktopEntry);
    for (const std::string& way : state.atLogin) labelled(SetupText::labelAtLogin, way);
    return text;
}

std::string launcherStateJson(const LauncherState& state, const StatusVerdict& verdict) {
    std::string json = "{";
    auto member = [&json](const char* key, const std::string& value) {
        if (json.size() > 1) json += ", ";
        json += jsonString(key) + ": " + value;
    };
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    member("state", jsonString(kindName(verdict.kind)));
    member("exit_status", std::to_string(verdict.exitStatus));
    member("summary", jsonString(verdict.summary));
    member("bundle", jsonString(state.bundle));
    member("configured", flag(state.bundled && configuredValue(state.configuration, keys::python.name)));
    member("data_folder", jsonString(state.dataFolder));
    member("paused", flag(state.markerPresent));
    member("launcher_pid", state.launcher ? std::to_string(*state.launcher) : "null");
    member("launcher_replaced", flag(state.launcherReplaced));
    member("started_by", jsonString(startedByName(state.startedBy)));
    member("start_command", state.startCommand.empty() ? "null" : jsonString(state.startCommand));
    std::string missing = "[";
    for (const std::string& problem : state.missing) missing += (missing.size() > 1 ? ", " : "") + jsonString(problem);
    member("cannot_start", missing + "]");
    if (state.report) {
        std::string report =
            "{\"status\": " + jsonString(state.report->status) + ", \"pid\": " + std::to_string(state.report->pid) +
            ", \"age_seconds\": " + (state.report->updated_at > 0 ? jsonNumber(reportAge(state)) : "null") +
            ", \"detail\": " + (state.report->detail ? jsonString(*state.report->detail) : "null") + "}";
        member("report", report);
    } else {
        member("report", "null");
    }
    member("worker_pid", state.launcherWorker ? std::to_string(*state.launcherWorker) : "null");
    member("worker_alive", flag(state.reportedWorkerAlive));
    member("worker_is_launchers_child", flag(state.reportedWorkerIsChild));
    member("last_exit", jsonEvent(state.lastExit));
    member("last_start_failure", jsonEvent(state.lastStartFailure));
    member("session_bus", jsonString(state.bus == LauncherState::Bus::notSet        ? "not-set"
                                     : state.bus == LauncherState::Bus::unreachable ? "unreachable"
                                                                                    : "connected"));
    member("panel", state.panel ? flag(*state.panel) : "null");
    member("item_registered", flag(state.itemRegistered));
    member("output_command", jsonString(state.outputCommand));
    return json + "}\n";
}

}  // namespace verrin::setup
