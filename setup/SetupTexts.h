#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Outcome.h"
#include "portable/Sentence.h"

namespace verrin::setup {

// Every sentence the setup command says, by what it says. "{name}" marks where
// a value goes: an option, a path, a number, or a reason the system gave.
enum class SetupText {
    // The command line.
    usageHead,
    usageRest,
    loginWaysExclude,
    unknownOption,
    needsValue,
    needsNonEmptyValue,
    givenTwice,
    actionsExclude,
    jsonOnlyWithStatus,
    takesNoOtherOption,
    workerFolderNeeded,
    version,

    // Refusals.
    refusal,
    workingFolderUnnamed,
    foldersNotYoursAlone,
    notSetUp,
    cannotStartLauncher,
    cannotWrite,
    cannotLink,
    launcherOutOfReach,
    nothingRemovedWhileLauncherRuns,

    // --remove.
    stoppingLauncher,
    waitingForStop,
    launcherNotEnded,
    workerLeftRunning,
    nothingToRemove,
    removedHead,
    removedFile,

    // A set-up done.
    setUpFor,
    setUpBundle,
    setUpRuntimeJson,
    setUpDesktopEntry,
    setUpAutostart,
    setUpUnitBesideEntry,
    setUpUnit,
    entryAloneStartsIt,
    sessionStartsEntry,
    sessionStartsUnit,
    systemdStartsEntry,
    addStartLineForEntries,
    entryStartsWhereSessionsDo,
    unitStartsWithSession,
    unitNotStartedHere,
    addStartLineForUnit,
    unitStartsWhereSessionsDo,
    serviceManagerOutOfReach,
    notStartedAtLogin,
    launcherReadsNewConfiguration,

    // --status on the bundle's launcher.
    launcherLinkGone,
    launcherInstalled,
    launcherOtherLink,
    launcherOtherLinkBesideInstalled,
    missing,
    launcherCopy,
    launcherCopySameAsInstalled,
    launcherCopyNotInstalled,
    launcherCopyMadeLinks,
    launcherOpenToOthers,

    // --status: what stands in the way of a start, and where the output goes.
    interpreterMissing,
    interpreterNotExecutable,
    scriptMissing,
    outputToTerminal,
    outputThrownAway,
    startFromMenu,
    atLoginEntry,
    atLoginUnit,
    atLoginUnitNotEnabled,
    atLoginNothing,

    // --status: how long ago, and the report.
    secondsAgo,
    minutesAgo,
    hoursAgo,
    secondsAhead,
    minutesAhead,
    hoursAhead,
    noReport,
    reportFrom,
    reportFromAgo,
    reportFromWithDetail,
    reportFromAgoWithDetail,
    noDetail,

    // --status: the summary; {launcher} is the launcher's pid.
    statusHead,
    notConfigured,
    notRunning,
    notRunningCannotStart,
    paused,
    running,
    unhealthyCannotStart,
    unhealthyKeepsEnding,
    unhealthyNoReport,
    unhealthyWorkerNotReported,
    unhealthyNoWorker,
    unhealthyNotChild,
    unhealthyNeedsAttention,
    unhealthyStale,
    unhealthyReports,

    // --status: the labels of its lines, and what they say.
    labelRunning,
    labelWorker,
    labelCannotStart,
    labelReport,
    labelPaused,
    labelLastExit,
    labelFailedStart,
    labelPanel,
    labelStartIt,
    labelWorkerOutput,
    labelJournal,
    labelBundle,
    labelLauncher,
    labelRuntimeJson,
    labelDesktopEntry,
    labelAtLogin,
    launcherPid,
    launcherPidByUnit,
    launcherPidInTerminal,
    noLauncherServes,
    launcherUpgraded,
    reportedWorkerEnded,
    reportedWorkerEndedHere,
    reportedWorkerChild,
    reportedWorkerChildHere,
    reportedWorkerNotChild,
    reportedWorkerNotChildHere,
    launcherWorkerNow,
    launcherRunsNoWorker,
    keepsEnding,
    pausedBy,
    journalEvent,
    panelNoBusAddress,
    panelBusUnreachable,
    panelNoAnswer,
    panelNoWatcher,
    panelPresent,
    panelShowsItem,
    panelMissesItem,
    pathMissing,
    pathUnreadable,

    // The checks of a set-up; {value} names an option and its value.
    valueAsGiven,
    valueExpanded,
    noSuchUser,
    notConfigurable,
    notAFolder,
    holdsNoScript,
    noPythonOnPath,
    noSuchCommand,
    notExecutable,
    reportFolderIsTheDataFolders,
    reportFolderMisnamed,
    optionFolderNotAFolder,
    optionFolderWayNotAFolder,
    optionFolderWayNotWritable,
    optionFolderNowhere,
    optionFolderWayUnreadable,
    reportFolderNotAFolder,
    reportFolderWayNotAFolder,
    reportFolderWayNotWritable,
    reportFolderNowhere,
    reportFolderWayUnreadable,
    writtenFolderNotAFolder,
    writtenFolderWayNotAFolder,
    writtenFolderWayNotWritable,
    writtenFolderNowhere,
    writtenFolderWayUnreadable,
    noTemplateBundle,
    bundlePlaceNotText,
    bundlePlaceHoldsPercent,
    systemdCannotStartBundle,
    belongsToAnotherUser,
    writableByOthers,
    noHome,

    // The record of the folders a set-up made, and the folders it makes.
    cannotCreate,
    cannotOpen,
    cannotLock,
    cannotRead,
    noFolderToMakeIn,
    notYourRecord,
    recordKeepsGoing,
};

// The one catalogue of the setup command's sentences: a translation is another
// body for this function.
std::string_view setupText(SetupText text);

// The sentence with its placeholders filled.
std::string setupText(SetupText text, std::initializer_list<Placeholder> values);

// A failure in the setup command's words, keeping the system's error number of
// the call that failed (`cause`): what the platform said of the call is left out.
Failure reworded(const Failure& cause, SetupText text, std::initializer_list<Placeholder> values);

}  // namespace verrin::setup
