#include "setup/Report.h"

#include <cstdio>

#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "setup/LauncherState.h"
#include "setup/Names.h"
#include "setup/Ownership.h"
#include "setup/SetupTexts.h"
#include "setup/StartAtLogin.h"

namespace verrin::setup {

namespace {

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// What starts it at login on this desktop, and what does not.
void printAtLogin(const Request& request, const UserFiles& files, bool managed, const Desktop& desktop) {
    const std::initializer_list<Placeholder> values{
        {"desktop", desktop.name}, {"configuration", desktop.configuration}, {"line", startLine}, {"unit", unitName}};
    if (request.atLogin == Request::AtLogin::autostart) {
        say(setupText(SetupText::setUpAutostart, {{"path", files.autostartEntry}}));
        const bool withUnit = startsWithUnit(request.atLogin, files);
        if (withUnit) say(setupText(SetupText::setUpUnitBesideEntry, {{"path", files.unit}}));
        else say(setupText(SetupText::entryAloneStartsIt, {}));
        switch (desktop.start) {
        case SessionStart::entries: say(setupText(SetupText::sessionStartsEntry, values)); break;
        case SessionStart::systemd:
            say(setupText(withUnit ? SetupText::sessionStartsUnit : SetupText::systemdStartsEntry, values));
            break;
        case SessionStart::neither: say(setupText(SetupText::addStartLineForEntries, values)); break;
        case SessionStart::unknown: say(setupText(SetupText::entryStartsWhereSessionsDo, values)); break;
        }
    } else if (request.atLogin == Request::AtLogin::systemd) {
        say(setupText(SetupText::setUpUnit, {{"path", files.unit}}));
        switch (desktop.start) {
        case SessionStart::systemd: say(setupText(SetupText::unitStartsWithSession, values)); break;
        case SessionStart::entries: say(setupText(SetupText::unitNotStartedHere, values)); break;
        case SessionStart::neither: say(setupText(SetupText::addStartLineForUnit, values)); break;
        case SessionStart::unknown: say(setupText(SetupText::unitStartsWhereSessionsDo, values)); break;
        }
        if (!managed) say(setupText(SetupText::serviceManagerOutOfReach, {}));
    } else {
        say(setupText(SetupText::notStartedAtLogin, {}));
    }
}

}  // namespace

void printSetUp(const Request& request, const UserFiles& files, const std::string& root, bool managed,
                const Desktop& desktop, const std::vector<RunningLauncher>& launchers) {
    say(setupText(SetupText::setUpFor, {{"root", root}}));
    say(setupText(SetupText::setUpBundle, {{"path", files.bundle}}));
    say(setupText(SetupText::setUpRuntimeJson, {{"path", files.runtimeJson}}));
    say(setupText(SetupText::setUpDesktopEntry, {{"path", files.desktopEntry}}));
    printAtLogin(request, files, managed, desktop);
    for (const auto& launcher : launchers)
        say(setupText(SetupText::launcherReadsNewConfiguration, {{"pid", std::to_string(launcher.pid)}}));
}

void printRemoved(const std::vector<std::string>& removed) {
    if (removed.empty()) return say(setupText(SetupText::nothingToRemove, {}));
    say(setupText(SetupText::removedHead, {}));
    for (const auto& file : removed) say(setupText(SetupText::removedFile, {{"path", file}}));
}

namespace {

// How the bundle's launcher stands to the installed one, a line each.
std::vector<std::string> describeLauncher(const UserFiles& files, const Outcome<std::string>& installedBundle) {
    const std::string installed =
        installedBundle ? appendingPathComponent(*installedBundle, executableInBundle) : std::string();
    if (auto target = linkTarget(files.executable)) {
        const std::initializer_list<Placeholder> values{{"target", *target}, {"installed", installed}};
        if (!fileExists(files.executable)) return {setupText(SetupText::launcherLinkGone, values)};
        if (*target == installed) return {setupText(SetupText::launcherInstalled, values)};
        return {setupText(
            installed.empty() ? SetupText::launcherOtherLink : SetupText::launcherOtherLinkBesideInstalled, values)};
    }
    if (!existsNoFollow(files.executable)) return {setupText(SetupText::missing, {})};
    SetupText copy = SetupText::launcherCopy;
    // Compared in pieces: a launcher can be larger than a file read whole. One that cannot be read is not the same.
    if (!installed.empty())
        copy = sameContents(files.executable, installed).valueOr(false) ? SetupText::launcherCopySameAsInstalled
                                                                        : SetupText::launcherCopyNotInstalled;
    return {setupText(copy, {{"installed", installed}}), setupText(SetupText::launcherCopyMadeLinks, {})};
}

}  // namespace

int printStatus(const UserFiles& files, const std::string& home, const Outcome<std::string>& installedBundle,
                bool json) {
    LauncherState state = gatherLauncherState(files, unitName);
    if (existsNoFollow(files.executable)) {
        state.bundleLauncher = describeLauncher(files, installedBundle);
        // Whoever may change the bundle's folders may replace what the entries start.
        if (auto closed = closedToOthers(deletingLastPathComponent(files.executable), home); !closed)
            state.bundleLauncher.push_back(
                setupText(SetupText::launcherOpenToOthers, {{"reason", describe(closed.failure())}}));
    }
    const StatusVerdict verdict = judgeLauncherState(state);
    const std::string text = json ? launcherStateJson(state, verdict) : describeLauncherState(state, verdict);
    std::fputs(text.c_str(), stdout);
    return verdict.exitStatus;
}

}  // namespace verrin::setup
