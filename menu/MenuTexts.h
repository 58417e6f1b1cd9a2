#pragma once

#include <string_view>

namespace verrin {

// Every text the status item shows, and the launcher's lines on standard
// error, by what it says. A detail cut from a health report is the one text
// that does not come from here.
enum class MenuText {
    // The status line and the detail line.
    starting,
    startingDetail,
    paused,
    pausedDetail,
    running,
    runningDetail,
    waitingDetail,
    needsAttention,
    checkLogsDetail,
    needsAccess,
    enableAccessDetail,
    needsRepair,
    // The detail line while no worker can start, or the last one exited
    // unasked: the reason, then when the next try is or that one has been
    // made. {path}, {reason} and {code} say what failed, {time} when.
    noInterpreterDetail,
    interpreterMissingDetail,
    folderMissingDetail,
    cannotStartDetail,
    cannotStartUnexplainedDetail,
    scriptMissingDetail,
    scriptMissingStartedAgainDetail,
    exitedDetail,
    exitedStartedAgainDetail,
    signaledDetail,
    signaledStartedAgainDetail,
    // The launcher's own lines on standard error: at start, and when it gives way.
    launcherStarted,
    alreadyRunning,
    alreadyRunningAs,
    // The item's own titles, and the commands' in the menu.
    toolTip,
    fallbackTitle,
    restartTitle,
    pauseTitle,
    permissionsTitle,
    showFolderTitle,
};

// The one catalogue of the status item's texts: a translation is another
// body for this function. The switch has no default, so a text without a
// sentence fails to compile.
constexpr std::string_view menuText(MenuText text) {
    switch (text) {
    case MenuText::starting: return "Messages Verrin is starting\u2026";
    case MenuText::startingDetail: return "";
    case MenuText::paused: return "Messages Verrin is paused";
    case MenuText::pausedDetail: return "Choose Start / Restart to resume";
    case MenuText::running: return "Messages Verrin is running";
    case MenuText::runningDetail: return "Gemini and Codex \u00B7 Terminal can be closed";
    case MenuText::waitingDetail: return "Waiting for the Messages connection";
    case MenuText::needsAttention: return "Messages Verrin needs attention";
    case MenuText::checkLogsDetail: return "Check verrin logs";
    case MenuText::needsAccess: return "Messages Verrin needs access";
    case MenuText::enableAccessDetail: return "Enable Messages Verrin in Full Disk Access settings";
    case MenuText::needsRepair: return "Messages Verrin needs repair";

    case MenuText::noInterpreterDetail: return "No interpreter is configured; run messages-verrin-setup";
    case MenuText::interpreterMissingDetail: return "Interpreter {path} is missing; next try at {time}";
    case MenuText::folderMissingDetail: return "Worker folder {path} is missing; next try at {time}";
    case MenuText::cannotStartDetail: return "Cannot start {path}: {reason}; next try at {time}";
    case MenuText::cannotStartUnexplainedDetail: return "Cannot start {path}; next try at {time}";
    case MenuText::scriptMissingDetail: return "{path} is missing; next start at {time}";
    case MenuText::scriptMissingStartedAgainDetail: return "{path} is missing; started again at {time}, no report yet";
    case MenuText::exitedDetail: return "Worker exited with status {code}; next start at {time}";
    case MenuText::exitedStartedAgainDetail:
        return "Worker exited with status {code}; started again at {time}, no report yet";
    case MenuText::signaledDetail: return "Worker ended by signal {code}; next start at {time}";
    case MenuText::signaledStartedAgainDetail:
        return "Worker ended by signal {code}; started again at {time}, no report yet";

    case MenuText::launcherStarted: return "Messages Verrin launcher started";
    case MenuText::alreadyRunning: return "Messages Verrin is already running";
    case MenuText::alreadyRunningAs: return "Messages Verrin is already running (pid {pid})";

    case MenuText::toolTip: return "Messages Verrin";
    case MenuText::fallbackTitle: return "MV";
    case MenuText::restartTitle: return "Start / Restart";
    case MenuText::pauseTitle: return "Pause";
    case MenuText::permissionsTitle: return "Full Disk Access Settings\u2026";
    case MenuText::showFolderTitle: return "Show Verrin Folder";
    }
    return "";
}

}  // namespace verrin
