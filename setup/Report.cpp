#include "setup/Report.h"

#include <cstdio>
#include <ctime>

#include "config/Configuration.h"
#include "platform/Files.h"
#include "setup/Files.h"
#include "portable/Paths.h"
#include "setup/Names.h"
#include "setup/StartAtLogin.h"
#include "worker/HealthReport.h"

namespace verrin::setup {

void printSetUp(const Request& request, const UserFiles& files, const std::string& root, bool managed,
                const std::vector<RunningLauncher>& launchers) {
    std::printf("Set up Messages Verrin for the worker in %s\n", root.c_str());
    std::printf("  bundle         %s\n", files.bundle.c_str());
    std::printf("  runtime.json   %s\n", files.runtimeJson.c_str());
    std::printf("  desktop entry  %s\n", files.desktopEntry.c_str());
    if (request.atLogin == Request::AtLogin::autostart) {
        std::printf("  autostart      %s\n", files.autostartEntry.c_str());
        if (startsWithUnit(request.atLogin, files))
            std::printf("  user unit      %s (enabled; sessions run by systemd start it instead of the entry)\n",
                        files.unit.c_str());
        else
            std::printf(
                "(systemd cannot start a program whose path holds a quote or a backslash: the entry alone "
                "starts it, and sessions run by systemd stop it in their own way.)\n");
        std::printf("It starts at your next login.\n");
    } else if (request.atLogin == Request::AtLogin::systemd) {
        std::printf("  user unit      %s (enabled)\n", files.unit.c_str());
        std::printf("It starts with your next graphical session; now: systemctl --user start %s\n", unitName.c_str());
        if (!managed) std::printf("(systemctl --user cannot reach your service manager from here.)\n");
    } else {
        std::printf("It does not start at login (give --autostart or --systemd for that).\n");
    }
    for (const auto& launcher : launchers)
        std::printf("The launcher running as pid %d reads the new configuration when it starts again.\n",
                    static_cast<int>(launcher.pid));
}

void printRemoved(const std::vector<std::string>& removed) {
    if (removed.empty()) {
        std::printf("Messages Verrin was not set up for this user: nothing to remove.\n");
        return;
    }
    std::printf("Removed:\n");
    for (const auto& file : removed) std::printf("  %s\n", file.c_str());
}

namespace {

std::string describeReport(const std::string& folder) {
    auto report = readHealthReport(folder);
    if (!report) return "none yet in " + folder;
    std::string text = "\"" + report->status + "\" from pid " + std::to_string(report->pid);
    const double age = static_cast<double>(std::time(nullptr)) - report->updated_at;
    if (report->updated_at > 0 && age >= 0) text += ", " + std::to_string(static_cast<long long>(age)) + " s ago";
    return text;
}

// How the bundle's launcher stands to the installed one.
std::string describeLauncher(const UserFiles& files, const std::optional<std::string>& installedBundle) {
    const std::string installed =
        installedBundle ? appendingPathComponent(*installedBundle, executableInBundle) : std::string();
    if (auto target = linkTarget(files.executable)) {
        if (!fileExists(files.executable))
            return "a link to " + *target + ", which is gone: is Messages Verrin still installed there?";
        if (*target == installed) return "the installed one (a link to " + installed + ": upgrades reach it)";
        return "a link to " + *target + ", not the installed one" + (installed.empty() ? "" : " (" + installed + ")");
    }
    if (!existsNoFollow(files.executable)) return "(missing)";
    std::string text = "a copy, which upgrades do not reach";
    if (!installed.empty()) {
        const auto mine = readFile(files.executable);
        text += mine && mine == readFile(installed) ? "; the same as the installed one (" + installed + ")"
                                                    : "; not the same as the installed one (" + installed + ")";
    }
    return text + "\n               (messages-verrin-setup --worker ... once more makes the bundle links)";
}

}  // namespace

int printStatus(const UserFiles& files, const std::optional<std::string>& installedBundle) {
    const bool bundled = fileExists(files.executable);
    const bool configured = fileExists(files.runtimeJson);
    if (!bundled && !configured && !fileExists(files.desktopEntry) && !existsNoFollow(files.autostartEntry) &&
        !existsNoFollow(files.unit)) {
        std::printf("Messages Verrin is not set up for this user (messages-verrin-setup --worker DIR sets it up).\n");
        return 1;
    }
    std::printf("bundle         %s%s\n", files.bundle.c_str(), bundled ? "" : " (missing)");
    if (existsNoFollow(files.executable))
        std::printf("launcher       %s\n", describeLauncher(files, installedBundle).c_str());
    const Configuration configuration = parseRuntimeConfiguration(readRegularFile(files.runtimeJson).value_or(""));
    if (configuration.empty()) std::printf("runtime.json   %s (missing or unreadable)\n", files.runtimeJson.c_str());
    for (const char* key : {"python", "root", "messages", "data", "workspaces", "generated"}) {
        auto found = configuration.find(key);
        if (found != configuration.end()) std::printf("  %-12s %s\n", key, found->second.c_str());
    }
    if (auto messages = configuration.find("messages"); messages != configuration.end())
        std::printf("worker report  %s\n", describeReport(messages->second).c_str());
    std::printf("desktop entry  %s\n", fileExists(files.desktopEntry) ? files.desktopEntry.c_str() : "(missing)");
    const bool entry = existsNoFollow(files.autostartEntry);
    const bool unit = existsNoFollow(files.unit);
    if (entry) std::printf("at login       autostart entry %s\n", files.autostartEntry.c_str());
    if (unit)
        std::printf("at login       user unit %s (%s)\n", files.unit.c_str(),
                    existsNoFollow(files.unitWants) ? "enabled" : "not enabled");
    if (!entry && !unit) std::printf("at login       not started\n");
    return bundled && !configuration.empty() ? 0 : 1;
}

}  // namespace verrin::setup
