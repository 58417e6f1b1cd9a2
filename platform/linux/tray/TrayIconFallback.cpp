#include "platform/linux/tray/TrayIconFallback.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/posix/Files.h"
#include "portable/Paths.h"

namespace verrin::linux_platform {
namespace {

using Priority = Journal::Priority;

bool isSet(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    return found != environment.end() && !found->second.empty();
}

std::string wholeSeconds(double seconds) { return std::to_string(std::lround(seconds)); }

std::string howItEnded(const ProcessExit& exit) {
    return exit.signaled ? "was ended by signal " + std::to_string(exit.code)
                         : "exited with status " + std::to_string(exit.code);
}

}  // namespace

SessionDisplay sessionDisplayOf(const Environment& environment) {
    if (isSet(environment, "WAYLAND_DISPLAY")) return SessionDisplay::wayland;
    if (isSet(environment, "DISPLAY")) return SessionDisplay::x11;
    return SessionDisplay::none;
}

TrayIconStep trayIconStep(SessionDisplay display, WatcherState watcher, bool waited) {
    if (display != SessionDisplay::x11) return TrayIconStep::stop;
    if (watcher != WatcherState::absent && watcher != WatcherState::hostless) return TrayIconStep::stop;
    return waited ? TrayIconStep::run : TrayIconStep::wait;
}

ProcessSpec TrayIconFallback::programIn(const std::string& executableFolder, const std::string& bundlePath,
                                        Environment environment) {
    environment.erase("XDG_ACTIVATION_TOKEN");
    environment.erase("DESKTOP_STARTUP_ID");
    // A bundle set up before the program existed links the launcher alone; the folder the launcher's
    // file is in always holds the program of its own build.
    std::string beside = appendingPathComponent(executableFolder, programName);
    if (executableFolder.empty() || !fileExists(beside)) beside = bundlePath + "/Contents/MacOS/" + programName;
    return {std::move(beside), {}, "/", std::move(environment)};
}

TrayIconFallback::TrayIconFallback(MainLoop& loop, ProcessLauncher& launcher, Clock& clock, Journal& journal,
                                   const Host& host, TrayIconPauses pauses)
    : loop_(loop),
      launcher_(launcher),
      clock_(clock),
      journal_(journal),
      host_(host),
      display_(sessionDisplayOf(host.environment())),
      pauses_(pauses) {}

// The program also ends by itself once the launcher's bus name goes; this only makes it sooner.
TrayIconFallback::~TrayIconFallback() {
    if (timer_) timer_->invalidate();
    if (running_) running_->terminate();
    for (const auto& [run, process] : ending_) process->terminate();
}

void TrayIconFallback::itemExported(std::string busName, std::string objectPath) {
    itemName_ = std::move(busName);
    itemPath_ = std::move(objectPath);
    exportedAt_ = clock_.now();
    watcher_ = WatcherState::unknown;
    decide();
}

void TrayIconFallback::watcherIs(WatcherState watcher) {
    watcher_ = watcher;
    decide();
}

void TrayIconFallback::itemWithdrawn() {
    itemName_.clear();
    watcher_ = WatcherState::unknown;
    decide();
}

void TrayIconFallback::decide() {
    const TrayIconStep step = itemName_.empty() ? TrayIconStep::stop : trayIconStep(display_, watcher_, waited_);
    switch (step) {
    case TrayIconStep::stop:
        waited_ = false;
        if (timer_) timer_->invalidate();
        timer_.reset();
        failures_ = 0;
        announced_ = false;
        if (running_) end(watcher_ == WatcherState::hosted);
        return;
    case TrayIconStep::wait:
        // A panel that starts with the session has the grace from the item's export; later, the pause.
        // The clock is the wall's: one set back never makes the wait longer than the grace.
        if (!timer_)
            arm(std::clamp(pauses_.grace - (clock_.now() - exportedAt_), pauses_.afterWatcher,
                           std::max(pauses_.grace, pauses_.afterWatcher)));
        return;
    case TrayIconStep::run:
        if (!timer_ && !running_) start();
        return;
    }
}

// One firing. The block belongs to the timer, so the timer is let go on the next turn, not in it.
void TrayIconFallback::arm(double seconds) {
    auto timer = loop_.scheduleRepeatingTimer(seconds, [this] {
        timer_->invalidate();
        loop_.async([spent = std::move(timer_)] {});
        waited_ = true;
        decide();
    });
    // Without a timer the wait would never end; the next change of the watcher tries again.
    if (timer) timer_ = *std::move(timer);
}

void TrayIconFallback::start() {
    // The launcher's file as it is now: " (deleted)" after an upgrade replaced it, in the same folder.
    const std::string executable = linkTarget("/proc/self/exe").valueOr(std::string());
    ProcessSpec spec = programIn(deletingLastPathComponent(executable), host_.bundlePath(), host_.environment());
    spec.arguments.insert(spec.arguments.end(), {"--item", itemName_, "--path", itemPath_});
    const std::uint64_t run = ++runs_;
    auto launched = launcher_.launch(spec, [this, run](const ProcessExit& exit) { exited(run, exit); });
    if (!launched) {
        restartLater("cannot start (" + spec.executable + "): " + describe(launched.failure()),
                     std::to_string(launched.failure().error));
        return;
    }
    running_ = *std::move(launched);
    startedAt_ = clock_.now();
    if (announced_) return;
    announced_ = true;
    const std::string pid = std::to_string(running_->processIdentifier());
    journal_.record(Priority::notice,
                    "No panel here draws status items, so the Messages Verrin item is shown as an icon in the X11 "
                    "system tray (" +
                        std::string(programName) + ", pid " + pid + ")",
                    {{"VERRIN_TRAY_ICON_PID", pid}});
}

void TrayIconFallback::end(bool forWatcher) {
    const std::string pid = std::to_string(running_->processIdentifier());
    running_->terminate();
    ending_.emplace(runs_, std::move(running_));
    if (!forWatcher) return;
    journal_.record(Priority::notice,
                    "A panel that draws status items is here: the X11 tray icon (pid " + pid +
                        ") ends, and the Messages Verrin item shows in the panel",
                    {{"VERRIN_TRAY_ICON_PID", pid}});
}

void TrayIconFallback::exited(std::uint64_t run, const ProcessExit& exit) {
    if (const auto asked = ending_.find(run); asked != ending_.end()) {
        ending_.erase(asked);
        return;
    }
    if (!running_ || run != runs_) return;
    const std::string pid = std::to_string(running_->processIdentifier());
    running_.reset();
    if (clock_.now() - startedAt_ >= pauses_.steadyRun) failures_ = 0;
    restartLater("(pid " + pid + ") " + howItEnded(exit), "");
}

// The first failure since a steady run is journaled; later ones wait longer and say nothing.
void TrayIconFallback::restartLater(const std::string& what, const std::string& error) {
    const double pause = std::min(pauses_.firstRestart * std::ldexp(1.0, std::min(failures_, 30)), pauses_.lastRestart);
    if (failures_++ == 0) {
        Journal::Fields fields;
        if (!error.empty()) fields.emplace_back("ERRNO", error);
        journal_.record(Priority::warning,
                        "The X11 tray icon " + what + "; it starts again in " + wholeSeconds(pause) +
                            " s, after longer pauses if it keeps ending, while no panel draws status items",
                        fields);
    }
    arm(pause);
}

}  // namespace verrin::linux_platform
