#include "setup/SetupTexts.h"

namespace verrin::setup {

std::string_view setupText(SetupText text) {
    switch (text) {
    case SetupText::usageHead: return "Usage: messages-verrin-setup";
    case SetupText::usageRest:
        return "       messages-verrin-setup --status [--json]\n"
               "       messages-verrin-setup --remove\n"
               "       messages-verrin-setup --start\n"
               "       messages-verrin-setup --version\n"
               "\n"
               "Sets up Messages Verrin for the current user: a bundle of its own whose runtime.json\n"
               "names the worker, a desktop entry and, with --autostart or --systemd, a start at login.\n"
               "--start runs the user's launcher in this session, for one that starts neither (sway).\n"
               "Each run sets up exactly what its options say. See messages-verrin-setup(1).\n";
    case SetupText::loginWaysExclude:
        return "--autostart and --systemd exclude each other: choose one way to start at login";
    case SetupText::unknownOption: return "unknown option \"{option}\"";
    case SetupText::needsValue: return "{option} needs a value";
    case SetupText::needsNonEmptyValue: return "{option} needs a value, not an empty one";
    case SetupText::givenTwice: return "{option} is given twice";
    case SetupText::actionsExclude: return "{first} and {second} exclude each other";
    case SetupText::jsonOnlyWithStatus: return "--json goes with --status only";
    case SetupText::takesNoOtherOption: return "{action} takes no other option";
    case SetupText::workerFolderNeeded: return "{option} {value} is needed: the folder that holds {script}";
    case SetupText::version: return "messages-verrin-setup (Messages Verrin) {version}";

    case SetupText::refusal: return "messages-verrin-setup: {reason}";
    case SetupText::workingFolderUnnamed: return "the working folder cannot be named";
    case SetupText::foldersNotYoursAlone: return "{reason}: the folders of the set-up must be yours alone";
    case SetupText::notSetUp: return "not set up for this user (messages-verrin-setup --worker DIR sets it up)";
    case SetupText::cannotStartLauncher: return "cannot start {path}";
    case SetupText::cannotWrite: return "cannot write {path}";
    case SetupText::cannotLink: return "cannot link {path}";
    case SetupText::launcherOutOfReach:
        return "a launcher holds the claim on the bundle's data folder (its claim names pid {pid}) but cannot be "
               "found or stopped from here: nothing was removed; stop it, then run messages-verrin-setup --remove "
               "again";
    case SetupText::nothingRemovedWhileLauncherRuns:
        return "nothing was removed while a launcher runs from the bundle: run messages-verrin-setup --remove again "
               "once it has ended";

    case SetupText::stoppingLauncher: return "Stopping the launcher running as pid {pid}";
    case SetupText::waitingForStop: return "  waiting for it to stop its worker: {seconds} s";
    case SetupText::launcherNotEnded:
        return "The launcher running as pid {pid} has not ended; it goes on with its worker until it does.";
    case SetupText::workerLeftRunning:
        return "Its worker, pid {pid}, did not end when asked and still runs: it was left running.";
    case SetupText::nothingToRemove: return "Messages Verrin was not set up for this user: nothing to remove.";
    case SetupText::removedHead: return "Removed:";
    case SetupText::removedFile: return "  {path}";

    case SetupText::setUpFor: return "Set up Messages Verrin for the worker in {root}";
    case SetupText::setUpBundle: return "  bundle         {path}";
    case SetupText::setUpRuntimeJson: return "  runtime.json   {path}";
    case SetupText::setUpDesktopEntry: return "  desktop entry  {path}";
    case SetupText::setUpAutostart: return "  autostart      {path}";
    case SetupText::setUpUnitBesideEntry:
        return "  user unit      {path} (enabled; sessions run by systemd start it instead of the entry)";
    case SetupText::setUpUnit: return "  user unit      {path} (enabled)";
    case SetupText::entryAloneStartsIt:
        return "(systemd cannot start a program whose path holds a quote or a backslash: the entry alone starts it, "
               "and sessions run by systemd stop it in their own way.)";
    case SetupText::sessionStartsEntry:
        return "On {desktop} the session starts the autostart entry at your next login.";
    case SetupText::sessionStartsUnit: return "On {desktop} the session starts the user unit at your next login.";
    case SetupText::systemdStartsEntry: return "On {desktop} systemd starts the autostart entry at your next login.";
    case SetupText::addStartLineForEntries:
        return "{desktop} starts neither autostart entries nor graphical-session.target: to start it at login, add "
               "this line to {configuration}:\n  {line}";
    case SetupText::entryStartsWhereSessionsDo:
        return "It starts at your next login where the session starts autostart entries (Xfce, LXQt, MATE, "
               "Cinnamon) or graphical-session.target (GNOME, KDE Plasma); a session that starts neither (sway, i3) "
               "starts it with this line in its own configuration:\n  {line}";
    case SetupText::unitStartsWithSession:
        return "It starts with your next graphical session; now: systemctl --user start {unit}";
    case SetupText::unitNotStartedHere:
        return "{desktop} does not start graphical-session.target, so nothing starts the unit at login here "
               "(--autostart does); now: systemctl --user start {unit}";
    case SetupText::addStartLineForUnit:
        return "{desktop} starts no graphical-session.target: to start it at login, add this line to "
               "{configuration}:\n  {line}";
    case SetupText::unitStartsWhereSessionsDo:
        return "It starts with your next graphical session where the session starts graphical-session.target "
               "(GNOME, KDE Plasma; not Xfce, LXQt, MATE, Cinnamon or sway); now: systemctl --user start {unit}";
    case SetupText::serviceManagerOutOfReach: return "(systemctl --user cannot reach your service manager from here.)";
    case SetupText::notStartedAtLogin: return "It does not start at login (give --autostart or --systemd for that).";
    case SetupText::launcherReadsNewConfiguration:
        return "The launcher running as pid {pid} reads the new configuration when it starts again.";

    case SetupText::launcherLinkGone:
        return "a link to {target}, which is gone: is Messages Verrin still installed there?";
    case SetupText::launcherInstalled: return "the installed one (a link to {installed}: upgrades reach it)";
    case SetupText::launcherOtherLink: return "a link to {target}, not the installed one";
    case SetupText::launcherOtherLinkBesideInstalled: return "a link to {target}, not the installed one ({installed})";
    case SetupText::missing: return "(missing)";
    case SetupText::launcherCopy: return "a copy, which upgrades do not reach";
    case SetupText::launcherCopySameAsInstalled:
        return "a copy, which upgrades do not reach; the same as the installed one ({installed})";
    case SetupText::launcherCopyNotInstalled:
        return "a copy, which upgrades do not reach; not the same as the installed one ({installed})";
    case SetupText::launcherCopyMadeLinks:
        return "(messages-verrin-setup --worker ... once more makes the bundle links)";
    case SetupText::launcherOpenToOthers: return "but {reason}: anyone may replace it (a set-up refuses this bundle)";

    case SetupText::interpreterMissing: return "the interpreter {path} is missing";
    case SetupText::interpreterNotExecutable: return "the interpreter {path} is not executable";
    case SetupText::scriptMissing: return "the worker's script {path} is missing";
    case SetupText::outputToTerminal: return "the terminal {path} (the launcher's own)";
    case SetupText::outputThrownAway: return "none: the launcher's output is thrown away (/dev/null)";
    case SetupText::startFromMenu: return "messages-verrin-setup --start, or Messages Verrin in the desktop's menu";
    case SetupText::atLoginEntry: return "autostart entry {path}";
    case SetupText::atLoginUnit: return "user unit {path} (enabled)";
    case SetupText::atLoginUnitNotEnabled: return "user unit {path} (not enabled)";
    case SetupText::atLoginNothing: return "not started";

    case SetupText::secondsAgo: return "{count} s ago";
    case SetupText::minutesAgo: return "{count} min ago";
    case SetupText::hoursAgo: return "{count} h ago";
    case SetupText::secondsAhead: return "{count} s ahead of the clock";
    case SetupText::minutesAhead: return "{count} min ahead of the clock";
    case SetupText::hoursAhead: return "{count} h ahead of the clock";
    case SetupText::noReport: return "none readable in {folder}";
    case SetupText::reportFrom: return "\"{status}\" from pid {pid}";
    case SetupText::reportFromAgo: return "\"{status}\" from pid {pid}, {ago}";
    case SetupText::reportFromWithDetail: return "\"{status}\" from pid {pid}: {detail}";
    case SetupText::reportFromAgoWithDetail: return "\"{status}\" from pid {pid}, {ago}: {detail}";
    case SetupText::noDetail: return "(no detail)";

    case SetupText::statusHead: return "Messages Verrin is {summary}";
    case SetupText::notConfigured:
        return "not configured: {path} names no interpreter (messages-verrin-setup --worker DIR writes it)";
    case SetupText::notRunning: return "not running: no launcher serves {folder}";
    case SetupText::notRunningCannotStart:
        return "not running: no launcher serves {folder}, and its worker cannot start: {problem}";
    case SetupText::paused: return "paused: the launcher (pid {launcher}) runs; Start / Restart in its menu resumes";
    case SetupText::running: return "running: the launcher (pid {launcher}) and its worker";
    case SetupText::unhealthyCannotStart:
        return "not healthy: the launcher (pid {launcher}) runs, but its worker cannot start: {problem}";
    case SetupText::unhealthyKeepsEnding:
        return "not healthy: the launcher (pid {launcher}) runs, but its worker keeps ending ({ago}: {message})";
    case SetupText::unhealthyNoReport:
        return "not healthy: the launcher (pid {launcher}) runs, but the worker has written no readable report yet";
    case SetupText::unhealthyWorkerNotReported:
        return "not healthy: the launcher (pid {launcher}) runs, but its worker (pid {worker}) has not reported yet; "
               "the report's (pid {pid}) has ended";
    case SetupText::unhealthyNoWorker:
        return "not healthy: the launcher (pid {launcher}) runs, but no worker runs: the report's (pid {pid}) has "
               "ended, and the next starts after the back-off";
    case SetupText::unhealthyNotChild:
        return "not healthy: the launcher (pid {launcher}) runs, but the report's worker (pid {pid}) is not the "
               "launcher's child";
    case SetupText::unhealthyNeedsAttention:
        return "not healthy: the launcher (pid {launcher}) runs, but the worker needs attention: {detail}";
    case SetupText::unhealthyStale:
        return "not healthy: the launcher (pid {launcher}) runs, but the worker's report is stale";
    case SetupText::unhealthyReports:
        return "not healthy: the launcher (pid {launcher}) runs, but the worker reports \"{status}\"";

    case SetupText::labelRunning: return "running";
    case SetupText::labelWorker: return "worker";
    case SetupText::labelCannotStart: return "cannot start";
    case SetupText::labelReport: return "report";
    case SetupText::labelPaused: return "paused";
    case SetupText::labelLastExit: return "last exit";
    case SetupText::labelFailedStart: return "failed start";
    case SetupText::labelPanel: return "panel";
    case SetupText::labelStartIt: return "start it";
    case SetupText::labelWorkerOutput: return "worker output";
    case SetupText::labelJournal: return "journal";
    case SetupText::labelBundle: return "bundle";
    case SetupText::labelLauncher: return "launcher";
    case SetupText::labelRuntimeJson: return "runtime.json";
    case SetupText::labelDesktopEntry: return "desktop entry";
    case SetupText::labelAtLogin: return "at login";
    case SetupText::launcherPid: return "pid {pid}";
    case SetupText::launcherPidByUnit: return "pid {pid}, started by the user unit {unit}";
    case SetupText::launcherPidInTerminal: return "pid {pid}, started in a terminal";
    case SetupText::noLauncherServes: return "no launcher serves {folder}";
    case SetupText::launcherUpgraded:
        return "it runs the launcher an upgrade has replaced: restart it to run the upgraded launcher (log out and in, "
               "or kill {pid} and messages-verrin-setup --start)";
    case SetupText::reportedWorkerEnded: return "the report's pid {pid} is not running";
    case SetupText::reportedWorkerEndedHere:
        return "the report's pid {pid} ({here} here, outside its pid namespace) is not running";
    case SetupText::reportedWorkerChild: return "the report's pid {pid} runs, the launcher's child";
    case SetupText::reportedWorkerChildHere:
        return "the report's pid {pid} ({here} here, outside its pid namespace) runs, the launcher's child";
    case SetupText::reportedWorkerNotChild: return "the report's pid {pid} runs, but is not the launcher's child";
    case SetupText::reportedWorkerNotChildHere:
        return "the report's pid {pid} ({here} here, outside its pid namespace) runs, but is not the launcher's child";
    case SetupText::launcherWorkerNow: return "the launcher's worker now: pid {pid}";
    case SetupText::launcherRunsNoWorker: return "the launcher runs no worker now";
    case SetupText::keepsEnding: return "keeps ending: {ago}, {message}";
    case SetupText::pausedBy: return "yes: {path}";
    case SetupText::journalEvent: return "{ago}: {message}";
    case SetupText::panelNoBusAddress: return "no session bus to ask (DBUS_SESSION_BUS_ADDRESS is not set)";
    case SetupText::panelBusUnreachable:
        return "no session bus answers at DBUS_SESSION_BUS_ADDRESS={address} ({error}): is this the session's own "
               "address?";
    case SetupText::panelNoAnswer: return "none to ask: the session bus did not answer";
    case SetupText::panelNoWatcher:
        return "none shows status items (no org.kde.StatusNotifierWatcher; on GNOME enable the AppIndicator extension)";
    case SetupText::panelPresent: return "one shows status items";
    case SetupText::panelShowsItem: return "shows the item";
    case SetupText::panelMissesItem: return "runs, but does not list the launcher's item";
    case SetupText::pathMissing: return "{path} (missing)";
    case SetupText::pathUnreadable: return "{path} (missing or unreadable)";

    case SetupText::valueAsGiven: return "{option} \"{given}\"";
    case SetupText::valueExpanded: return "{option} \"{given}\" ({path})";
    case SetupText::noSuchUser: return "{value}: no such user";
    case SetupText::notConfigurable: return "{value}: only UTF-8 text without control characters can be configured";
    case SetupText::notAFolder: return "{path} is not a folder";
    case SetupText::holdsNoScript: return "{value} holds no {script}";
    case SetupText::noPythonOnPath: return "no python3 on PATH: name the interpreter with {option} PATH";
    case SetupText::noSuchCommand: return "{value}: no such command on PATH";
    case SetupText::notExecutable: return "{value} is not an executable file";
    case SetupText::reportFolderIsTheDataFolders:
        return "{value}: the worker writes its report to {reports} (the data folder's {name}); leave {option} out or "
               "give that folder";
    case SetupText::reportFolderMisnamed:
        return "{value}: the worker writes its report to a folder named {name} inside its data folder; give "
               "{dataOption}, or a {option} folder of that name";
    case SetupText::optionFolderNotAFolder: return "{value}: is not a folder";
    case SetupText::optionFolderWayNotAFolder: return "{value}: {at} is not a folder";
    case SetupText::optionFolderWayNotWritable: return "{value}: cannot be created: {at} is not writable";
    case SetupText::optionFolderNowhere: return "{value}: cannot be created";
    case SetupText::optionFolderWayUnreadable: return "{value}: {at}";
    case SetupText::reportFolderNotAFolder: return "{value}: the worker's report folder {folder} is not a folder";
    case SetupText::reportFolderWayNotAFolder:
        return "{value}: the worker's report folder {folder} {at} is not a folder";
    case SetupText::reportFolderWayNotWritable:
        return "{value}: the worker's report folder {folder} cannot be created: {at} is not writable";
    case SetupText::reportFolderNowhere: return "{value}: the worker's report folder {folder} cannot be created";
    case SetupText::reportFolderWayUnreadable: return "{value}: the worker's report folder {folder} {at}";
    case SetupText::writtenFolderNotAFolder: return "{folder} is not a folder";
    case SetupText::writtenFolderWayNotAFolder: return "{folder} {at} is not a folder";
    case SetupText::writtenFolderWayNotWritable: return "{folder} cannot be created: {at} is not writable";
    case SetupText::writtenFolderNowhere: return "{folder} cannot be created";
    case SetupText::writtenFolderWayUnreadable: return "{folder} {at}";
    case SetupText::noTemplateBundle: return "no template bundle at {path}: is Messages Verrin installed?";
    case SetupText::bundlePlaceNotText:
        return "the bundle's place {path} is not UTF-8 text without control characters: set XDG_DATA_HOME to another "
               "folder";
    case SetupText::bundlePlaceHoldsPercent:
        return "the bundle's place {path} holds a %, which desktops cannot start: set XDG_DATA_HOME to another folder";
    case SetupText::systemdCannotStartBundle:
        return "--systemd: systemd cannot start a program whose path holds a quote or a backslash: {path} (use "
               "--autostart, or set XDG_DATA_HOME to another folder)";
    case SetupText::belongsToAnotherUser: return "{path} belongs to another user";
    case SetupText::writableByOthers: return "{path} may be written by its group or by others";
    case SetupText::noHome: return "HOME is not set and the password entry names no home folder";

    case SetupText::cannotCreate: return "cannot create {path}";
    case SetupText::cannotOpen: return "cannot open {path}";
    case SetupText::cannotLock: return "cannot lock {path}";
    case SetupText::cannotRead: return "cannot read {path}";
    case SetupText::noFolderToMakeIn: return "no folder to make {path} in";
    case SetupText::notYourRecord: return "{path} is not a record of yours";
    case SetupText::recordKeepsGoing: return "{path} keeps being taken away";
    }
    return "";
}

std::string setupText(SetupText text, std::initializer_list<Placeholder> values) {
    return fillSentence(setupText(text), values);
}

Failure reworded(const Failure& cause, SetupText text, std::initializer_list<Placeholder> values) {
    return Failure{setupText(text, values), cause.error};
}

}  // namespace verrin::setup
