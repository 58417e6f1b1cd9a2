#include "app/VerrinApp.h"

#include <csignal>
#include <utility>

#include "app/Diagnostics.h"
#include "config/ConfigurationKeys.h"
#include "config/Locations.h"
#include "menu/HealthLines.h"
#include "menu/MenuTexts.h"
#include "menu/StatusMenu.h"
#include "platform/posix/Files.h"
#include "portable/Paths.h"
#include "portable/Sentence.h"
#include "worker/HealthReport.h"

namespace verrin {

VerrinApp::VerrinApp(Platform& platform)
    : platform_(platform),
      configurationNote_(),
      configuration_(
          resolveConfiguration(platform.host.environment(), platform.host.bundlePath(), &configurationNote_)),
      workingFolder_(currentDirectory().valueOr("/")),
      root_(workerRoot(configuration_, platform.host.bundlePath(), workingFolder_)),
      folder_(workerFolder(configuration_, root_, workingFolder_)),
      pauseFile_(appendingPathComponent(folder_, pauseMarkerName)),
      healthReport_(folder_),
      child_(),
      item_(),
      presentation_{std::string(menuText(MenuText::starting)), std::string(menuText(MenuText::startingDetail))},
      timer_(),
      schedule_(),
      life_(Life::created),
      supervision_(Supervision::steady),
      trouble_(),
      troubleLines_(),
      companion_(companionModeSelected(platform.host.environment())),
      signals_() {}

void VerrinApp::start() {
    if (life_ != Life::created) return;
    life_ = Life::started;
    if (!claimDataFolder()) return;
    platform_.host.writeStandardError(std::string(menuText(MenuText::launcherStarted)) + "\n");
    diagnostics::launcherStarted(platform_.journal, configurationNote_, configuration_);
    // The map never changes, so a launch that cannot happen is said once here rather than each pass.
    if (configuredValue(configuration_, keys::python.name) == nullptr)
        diagnostics::noInterpreter(platform_.journal, configurationNote_);
    if (!companion_)
        item_ = platform_.statusBar.show(statusItemDescription(platform_.host), presentation_,
                                         [weak = weak_from_this()](std::size_t entry) {
                                             auto self = weak.lock();
                                             auto command = commandAt(entry);
                                             if (self && command) self->perform(*command);
                                         });
    // Without a source a stop signal would stay blocked for ever, and without
    // the timer nothing would supervise: give up before any worker starts.
    if (auto installed = installSignalSource(SIGTERM); !installed)
        return abortLaunch("no SIGTERM source", installed.failure());
    if (auto installed = installSignalSource(SIGINT); !installed)
        return abortLaunch("no SIGINT source", installed.failure());
    // A closed terminal or an ending session stops the worker too, rather than orphan it.
    if (auto installed = installSignalSource(SIGHUP); !installed)
        return abortLaunch("no SIGHUP source", installed.failure());
    auto timer = platform_.mainLoop.scheduleRepeatingTimer(tickInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
    if (!timer) return abortLaunch("no supervision timer", timer.failure());
    timer_ = std::move(*timer);
    // A launcher of no desktop session (companion mode) keeps supervising until it is stopped.
    if (!companion_)
        platform_.session.watch([weak = weak_from_this()](SessionSignal signal, const std::string& what) {
            if (auto self = weak.lock()) self->sessionSignalled(signal, what);
        });
    tick();
}

// The bus alone says nothing of the session: a crashed daemon can go, and come
// back, while the user is still logged in, and a user's bus can outlive the
// session. The display server and the login session end with it.
void VerrinApp::sessionSignalled(SessionSignal signal, const std::string& what) {
    if (signal == SessionSignal::busLost) return diagnostics::sessionBusLost(platform_.journal);
    if (life_ == Life::quitting) return;
    diagnostics::sessionEnded(platform_.journal, what, signal == SessionSignal::displayGone);
    life_ = Life::quitting;
    platform_.application.terminate();
}

// Two workers on one data folder would write one report and fight over the
// marker, so the second launcher for a folder gives way before it starts
// anything; so does one that can have no claim of any kind.
bool VerrinApp::claimDataFolder() {
    const Claim claim = platform_.folderClaims.claim(folder());
    diagnostics::folderClaim(platform_.journal, claim, folder());
    if (claim.kind == Claim::Kind::claimed) return true;
    // As for a signal source or the timer: no supervision without it.
    if (claim.kind == Claim::Kind::unavailable) {
        abortLaunch("no claim on the data folder", {claim.reason, claim.error});
        return false;
    }
    const std::string line =
        claim.holder > 0 ? fillSentence(menuText(MenuText::alreadyRunningAs), {{"pid", std::to_string(claim.holder)}})
                         : std::string(menuText(MenuText::alreadyRunning));
    platform_.host.writeStandardError(line + "\n");
    life_ = Life::quitting;
    platform_.application.terminate();
    return false;
}

// The pass's claim check: the data folder that the path now leads to is
// claimed too (one removed and made again is another folder), and no worker
// starts while one that an earlier launcher left on it still runs. A folder
// that another launcher already serves is left to it, worker and all.
bool VerrinApp::claimStillHolds() {
    const Claim followed = platform_.folderClaims.follow(folder());
    // A folder that cannot be claimed is tried again at every pass, and told once.
    const bool refused = followed.kind == Claim::Kind::unavailable;
    if (!(refused && followRefused_)) diagnostics::folderFollowed(platform_.journal, followed, folder());
    followRefused_ = refused;
    if (followed.kind != Claim::Kind::heldElsewhere) return true;
    life_ = Life::quitting;
    platform_.application.terminate();
    return false;
}

Outcome<void> VerrinApp::installSignalSource(int signalNumber) {
    Application& application = platform_.application;
    VERRIN_TRY(source, platform_.mainLoop.makeSignalSource(signalNumber, [weak = weak_from_this(), &application] {
        if (auto self = weak.lock()) self->life_ = Life::quitting;
        application.terminate();
    }));
    signals_.push_back(std::move(source));
    return {};
}

void VerrinApp::abortLaunch(std::string_view what, const Failure& cause) {
    life_ = Life::quitting;
    platform_.application.abortLaunch(what, cause);
}

void VerrinApp::applicationDidFinishLaunching() { start(); }

// Lines equal to those shown are neither copied nor shown again.
void VerrinApp::setLines(std::string_view status, std::string_view detail, bool asking) {
    if (presentation_.statusLine != status) {
        presentation_.statusLine.assign(status);
        presentationChanged_ = true;
    }
    if (presentation_.detailLine != detail) {
        presentation_.detailLine.assign(detail);
        presentationChanged_ = true;
    }
    linesAsk_ = asking;
}

// A pass that changes nothing leaves the item alone.
void VerrinApp::showPresentation() {
    if (!std::exchange(presentationChanged_, false)) return;
    if (item_) item_->present(presentation_);
}

void VerrinApp::tick() {
    if (life_ == Life::quitting || !claimStillHolds()) return;
    const bool markerFound = paused();
    if (markerFound) {
        setLines(menuText(MenuText::paused), menuText(MenuText::pausedDetail), false);
        // A pause the user made ends any trouble; a stop asked for still awaits its exit.
        supervision_ = after(supervision_, SupervisionEvent::linesDecided);
    } else {
        supervise();
    }
    presentOutcome(markerFound);
}

// Lines and badge change together: at the end of a pass, and at the exit
// step of a worker that exited unasked. While the worker is in trouble its
// lines show, whatever a report left behind says, and the item asks for
// attention. Otherwise it asks when the lines do: a report's that needs
// attention, or a trouble's still shown while a stop asked for awaits its
// exit; never the exit step's for that stop, nor while paused.
void VerrinApp::presentOutcome(bool markerFound) {
    if (!markerFound && inTrouble(supervision_)) setLines(troubleLines_.status, troubleLines_.detail, true);
    const bool attention = !markerFound && linesAsk_;
    if (attention != presentation_.needsAttention || markerFound != presentation_.paused) presentationChanged_ = true;
    presentation_.needsAttention = attention;
    presentation_.paused = markerFound;
    showPresentation();
}

void VerrinApp::supervise() {
    const bool due = schedule_.dueAt(platform_.clock.now());
    if (!child_ && due && !earlierWorkerRuns()) launch();
    const HealthReport* report = healthReport_.read();
    if (report == nullptr) return;
    WorkerState worker;
    if (child_) worker = {true, child_->isRunning(), child_->processIdentifier()};
    // Only a report that a worker started after the trouble wrote lately ends it.
    if (inTrouble(supervision_) && !writtenLatelyBy(*report, worker, platform_.clock.now())) return;
    supervision_ = after(supervision_, SupervisionEvent::linesDecided);
    const HealthVerdict verdict = judgeHealth(*report, worker, platform_.clock.now());
    const LineViews lines = linesFor(verdict);
    setLines(lines.status, lines.detail, verdict.kind == HealthVerdict::Kind::needsAttention);
}

void VerrinApp::enterTrouble(WorkerTrouble trouble) {
    trouble_ = std::move(trouble);
    troubleLines_ = troubleLines(trouble_, schedule_.nextStart(), platform_.clock.utcOffsetAt(schedule_.nextStart()));
}

WorkerTrouble VerrinApp::startTrouble(const ProcessSpec& spec, const Failure& failure) const {
    using Kind = WorkerTrouble::Kind;
    if (!fileExists(spec.executable)) return WorkerTrouble::of(Kind::interpreterMissing, spec.executable);
    if (!isDirectory(spec.workingDirectory)) return WorkerTrouble::of(Kind::folderMissing, spec.workingDirectory);
    return WorkerTrouble::of(Kind::notStarted, spec.executable, failure.error);
}

WorkerTrouble VerrinApp::exitTrouble(const ProcessExit& exit) const {
    using Kind = WorkerTrouble::Kind;
    // The interpreter runs without its script only to say that it cannot open it.
    std::string script = appendingPathComponent(root_, workerScriptName);
    if (!fileExists(script)) return WorkerTrouble::of(Kind::scriptMissing, std::move(script));
    return WorkerTrouble::of(exit.signaled ? Kind::signaled : Kind::exited, {}, exit.code);
}

ProcessSpec VerrinApp::workerInvocation(const std::string& python) const {
    // The worker changes folder before it starts, so a relative interpreter
    // path is taken against the launcher's own working folder.
    ProcessSpec spec;
    spec.executable = absolutePath(python, workingFolder_);
    spec.arguments = {appendingPathComponent(root_, workerScriptName), "--background"};
    spec.workingDirectory = root_;
    spec.environment = platform_.host.environment();
    spec.environment["PATH"] = "/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    spec.environment["PYTHONUNBUFFERED"] = "1";
    spec.environment["PYTHONDONTWRITEBYTECODE"] = "1";
    spec.environment["PYTHONNOUSERSITE"] = "1";
    for (const auto& key : configurationKeys) {
        const std::string* value = configuredValue(configuration_, key.name);
        if (value && !key.workerVariable.empty()) spec.environment[std::string(key.workerVariable)] = *value;
    }
    return spec;
}

void VerrinApp::launch() {
    const std::string* python = configuredValue(configuration_, keys::python.name);
    if (python == nullptr) {
        if (supervision_ == Supervision::startFailed && trouble_.kind == WorkerTrouble::Kind::noInterpreter) return;
        supervision_ = after(supervision_, SupervisionEvent::startFailed);
        return enterTrouble(WorkerTrouble::of(WorkerTrouble::Kind::noInterpreter));
    }
    MainLoop& loop = platform_.mainLoop;
    auto onExit = [weak = weak_from_this(), &loop](const ProcessExit& exit) {
        loop.async([weak, exit] {
            if (auto self = weak.lock()) self->handleWorkerExit(exit);
        });
    };
    const ProcessSpec spec = workerInvocation(*python);
    auto started = platform_.processes.launch(spec, std::move(onExit));
    if (started) {
        diagnostics::workerStarted(platform_.journal, (*started)->processIdentifier(), spec, folder_);
        child_ = std::move(*started);
        platform_.folderClaims.recordWorker(child_->processIdentifier());
        onWorkerStarted();
        return;
    }
    diagnostics::workerNotStarted(platform_.journal, started.failure(), spec, launchBackoff);
    schedule_.startFailed(platform_.clock.now());
    supervision_ = after(supervision_, SupervisionEvent::startFailed);
    enterTrouble(startTrouble(spec, started.failure()));
}

// A start that works ends the trouble of one that failed. After an unasked
// exit the trouble stays until the new worker reports: one that keeps
// exiting is never shown as starting.
void VerrinApp::onWorkerStarted() {
    const bool startTroubleEnds = supervision_ == Supervision::startFailed;
    supervision_ = after(supervision_, SupervisionEvent::workerStarted);
    if (startTroubleEnds) return setLines(menuText(MenuText::starting), menuText(MenuText::startingDetail), false);
    if (supervision_ != Supervision::exitedUnasked) return;
    WorkerTrouble trouble = std::move(trouble_);
    trouble.startedAgain = true;
    trouble.startedAgainAt = platform_.clock.now();
    enterTrouble(std::move(trouble));
}

void VerrinApp::handleWorkerExit(const ProcessExit& exit) {
    const std::int32_t pid = child_ ? child_->processIdentifier() : 0;
    child_.reset();
    platform_.folderClaims.recordWorker(0);
    schedule_.workerExited(platform_.clock.now());
    // A stop the user asked for shows the exit's lines and raises no alarm;
    // any other exit shows its trouble at once, lines and badge together.
    supervision_ = after(supervision_, SupervisionEvent::workerExited);
    if (supervision_ == Supervision::exitedAsAsked) {
        setLines(menuText(MenuText::needsAttention), menuText(MenuText::enableAccessDetail), false);
        showPresentation();
    } else {
        enterTrouble(exitTrouble(exit));
        presentOutcome(paused());
    }
    diagnostics::workerExited(platform_.journal, pid, exit, launchBackoff, schedule_.nextStart(), paused());
}

void VerrinApp::restart() {
    // No marker is no failure; one that cannot be removed keeps the worker paused, as the next pass shows.
    static_cast<void>(removeItem(pauseFile()));
    if (child_ && child_->isRunning()) requestStop();
    schedule_.startNow(platform_.clock.now());
    tick();
}

void VerrinApp::pause() {
    // A marker that cannot be written leaves the worker unpaused: the next pass shows it.
    static_cast<void>(createDirectory(folder()));
    static_cast<void>(writeEmptyFile(pauseFile()));
    if (child_) requestStop();
    tick();
}

bool VerrinApp::earlierWorkerRuns() {
    const std::int32_t earlier = platform_.folderClaims.earlierWorker();
    if (earlier != earlierWorker_) diagnostics::earlierWorker(platform_.journal, earlier, earlierWorker_, folder_);
    earlierWorker_ = earlier;
    return earlier != 0;
}

void VerrinApp::requestStop() {
    supervision_ = after(supervision_, SupervisionEvent::stopAsked);
    child_->terminate();
}

void VerrinApp::permissions() { platform_.workspace.openFileAccessSettings(); }

void VerrinApp::showFolder() { platform_.workspace.activateFileViewerSelecting({platform_.host.bundlePath()}); }

void VerrinApp::applicationWillTerminate() {
    life_ = Life::quitting;
    // A launcher that comes during the wait below takes over once we are gone, instead of giving way.
    platform_.folderClaims.announceStopping();
    if (timer_) timer_->invalidate();
    if (!child_ || !child_->isRunning()) return;
    child_->terminate();
    Instant deadline = platform_.clock.now() + terminationGrace;
    // Counted as well, so that a wall clock stepped back cannot stretch the wait.
    for (int polls = 0; polls < terminationPolls && child_->isRunning() && platform_.clock.now() < deadline; ++polls)
        child_->waitForExit(terminationPoll);
    if (child_->isRunning())
        diagnostics::workerLeftRunning(platform_.journal, child_->processIdentifier(), terminationGrace,
                                       platform_.host.environment());
}

void VerrinApp::perform(Command command) {
    switch (command) {
    case Command::restart: return restart();
    case Command::pause: return pause();
    case Command::permissions: return permissions();
    case Command::showFolder: return showFolder();
    }
}

bool VerrinApp::paused() const { return fileExists(pauseFile_); }

}  // namespace verrin
