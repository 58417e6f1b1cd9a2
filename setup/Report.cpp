#include "setup/Report.h"

#include <cstdio>

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/LauncherState.h"
#include "setup/Names.h"
#include "setup/Ownership.h"
#include "setup/StartAtLogin.h"

namespace verrin::setup {

namespace {

// What starts it at login on this desktop, and what does not.
void printAtLogin(const Request& request, const UserFiles& files, bool managed, const Desktop& desktop) {
    const std::string now = "now: systemctl --user start " + unitName;
    const auto addLine = [&desktop](const char* what) {
        std::printf("%s starts %s: to start it at login, add this line to %s:\n  %s\n", desktop.name.c_str(), what,
                    desktop.configuration.c_str(), startLine);
    };
    if (request.atLogin == Request::AtLogin::autostart) {
        std::printf("  autostart      %s\n", files.autostartEntry.c_str());
        const bool withUnit = startsWithUnit(request.atLogin, files);
        if (withUnit)
            std::printf("  user unit      %s (enabled; sessions run by systemd start it instead of the entry)\n",
                        files.unit.c_str());
        else
            std::printf(
                "(systemd cannot start a program whose path holds a quote or a backslash: the entry alone "
                "starts it, and sessions run by systemd stop it in their own way.)\n");
        switch (desktop.start) {
        case SessionStart::entries:
            std::printf("On %s the session starts the autostart entry at your next login.\n", desktop.name.c_str());
            break;
        case SessionStart::systemd:
            std::printf("On %s %s at your next login.\n", desktop.name.c_str(),
                        withUnit ? "the session starts the user unit" : "systemd starts the autostart entry");
            break;
        case SessionStart::neither: addLine("neither autostart entries nor graphical-session.target"); break;
        case SessionStart::unknown:
            std::printf(
                "It starts at your next login where the session starts autostart entries (Xfce, LXQt, MATE, "
                "Cinnamon) or graphical-session.target (GNOME, KDE Plasma); a session that starts neither (sway, "
                "i3) starts it with this line in its own configuration:\n  %s\n",
                startLine);
            break;
        }
    } else if (request.atLogin == Request::AtLogin::systemd) {
        std::printf("  user unit      %s (enabled)\n", files.unit.c_str());
        switch (desktop.start) {
        case SessionStart::systemd: std::printf("It starts with your next graphical session; %s\n", now.c_str()); break;
        case SessionStart::entries:
            std::printf(
                "%s does not start graphical-session.target, so nothing starts the unit at login here "
                "(--autostart does); %s\n",
                desktop.name.c_str(), now.c_str());
            break;
        case SessionStart::neither: addLine("no graphical-session.target"); break;
        case SessionStart::unknown:
            std::printf(
                "It starts with your next graphical session where the session starts graphical-session.target "
                "(GNOME, KDE Plasma; not Xfce, LXQt, MATE, Cinnamon or sway); %s\n",
                now.c_str());
            break;
        }
        if (!managed) std::printf("(systemctl --user cannot reach your service manager from here.)\n");
    } else {
        std::printf("It does not start at login (give --autostart or --systemd for that).\n");
    }
}

}  // namespace

void printSetUp(const Request& request, const UserFiles& files, const std::string& root, bool managed,
                const Desktop& desktop, const std::vector<RunningLauncher>& launchers) {
    std::printf("Set up Messages Verrin for the worker in %s\n", root.c_str());
    std::printf("  bundle         %s\n", files.bundle.c_str());
    std::printf("  runtime.json   %s\n", files.runtimeJson.c_str());
    std::printf("  desktop entry  %s\n", files.desktopEntry.c_str());
    printAtLogin(request, files, managed, desktop);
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

// How the bundle's launcher stands to the installed one, a line each.
std::vector<std::string> describeLauncher(const UserFiles& files, const Outcome<std::string>& installedBundle) {
    const std::string installed =
        installedBundle ? appendingPathComponent(*installedBundle, executableInBundle) : std::string();
    if (auto target = linkTarget(files.executable)) {
        if (!fileExists(files.executable))
            return {"a link to " + *target + ", which is gone: is Messages Verrin still installed there?"};
        if (*target == installed) return {"the installed one (a link to " + installed + ": upgrades reach it)"};
        return {"a link to " + *target + ", not the installed one" + (installed.empty() ? "" : " (" + installed + ")")};
    }
    if (!existsNoFollow(files.executable)) return {"(missing)"};
    std::string text = "a copy, which upgrades do not reach";
    if (!installed.empty()) {
        // Compared in pieces: a launcher can be larger than a file read whole. One that cannot be read is not the same.
        text += sameContents(files.executable, installed).valueOr(false)
                    ? "; the same as the installed one (" + installed + ")"
                    : "; not the same as the installed one (" + installed + ")";
    }
    return {text, "(messages-verrin-setup --worker ... once more makes the bundle links)"};
}

}  // namespace

int printStatus(const UserFiles& files, const std::string& home, const Outcome<std::string>& installedBundle,
                bool json) {
    LauncherState state = gatherLauncherState(files, unitName);
    if (existsNoFollow(files.executable)) {
        state.bundleLauncher = describeLauncher(files, installedBundle);
        // Whoever may change the bundle's folders may replace what the entries start.
        if (auto closed = closedToOthers(deletingLastPathComponent(files.executable), home); !closed)
            state.bundleLauncher.push_back("but " + describe(closed.failure()) +
                                           ": anyone may replace it (a set-up refuses this bundle)");
    }
    const StatusVerdict verdict = judgeLauncherState(state);
    const std::string text = json ? launcherStateJson(state, verdict) : describeLauncherState(state, verdict);
    std::fputs(text.c_str(), stdout);
    return verdict.exitStatus;
}

}  // namespace verrin::setup
