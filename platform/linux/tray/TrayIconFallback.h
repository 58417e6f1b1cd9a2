#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Journal.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/linux/tray/PanelPresence.h"
#include "platform/linux/tray/StatusNotifierItem.h"

namespace verrin::linux_platform {

// Where the session draws, from its environment: a Wayland compositor
// (WAYLAND_DISPLAY, also with an Xwayland DISPLAY beside it), an X server
// (DISPLAY alone), or nothing.
enum class SessionDisplay { none, wayland, x11 };
SessionDisplay sessionDisplayOf(const Environment& environment);

// What the session bus says of the panels that draw status items: nothing yet;
// nobody owns org.kde.StatusNotifierWatcher; a watcher that says no host has
// registered with it; a watcher with a host, or one that would not say.
enum class WatcherState { unknown, absent, hostless, hosted };

// Whether the X11 tray icon runs: not at all, not yet, or now.
enum class TrayIconStep { stop, wait, run };

// An X11 session with no panel that draws the item (no watcher, or a watcher
// with no host) shows the tray icon once `waited` (the pause before a start is
// over); everything else shows the status item alone, or nothing.
// Whether an X11 tray is there is the program's own concern: it waits for one.
TrayIconStep trayIconStep(SessionDisplay display, WatcherState watcher, bool waited);

// How long the fallback waits, in seconds.
struct TrayIconPauses {
    double grace = PanelPresence::defaultGrace;  // before the first start: a panel that starts with the session
    double afterWatcher =
        ReRegistration{}
            .firstPause;  // before a later start, once a watcher has left: the item's first re-registration pause
    double firstRestart = 1.0;  // after an exit nobody asked for, doubled after each further one
    double lastRestart = 300.0;
    double steadyRun = 60.0;  // a run this long starts the restart pauses over
};

// Runs the tray-icon program (messages-verrin-tray in the bundle) while the
// desktop has an X11 tray and no panel that draws status items, so the item
// is still seen there: the program reads the launcher's status item over the
// session bus as a panel would and docks it as an XEmbed icon. It starts after
// a pause and ends at once (SIGTERM) when a panel that draws the item comes,
// when the bus goes and when this goes; so at most one of the two is drawn. An
// exit nobody asked for is journaled once, with the pauses before the next
// starts growing until a run lasts. Its processes are its own: the worker's
// supervision never hears of them, and each is held until its exit has been
// reported, so none is left unreaped while the launcher runs.
class TrayIconFallback {
public:
    static constexpr const char* programName = "messages-verrin-tray";
    // The program beside the running launcher's own file (`executableFolder`, which the package and a
    // build keep together, whatever a user's bundle links), else the one in the bundle; with the
    // launcher's environment less the start-up token it inherited.
    static ProcessSpec programIn(const std::string& executableFolder, const std::string& bundlePath,
                                 Environment environment);

    // The program is found at each start (see programIn), with `host`'s environment as it is then: nothing
    // of it is kept meanwhile. The session's display is read from that environment once, here.
    TrayIconFallback(MainLoop& loop, ProcessLauncher& launcher, Clock& clock, Journal& journal, const Host& host,
                     TrayIconPauses pauses = {});
    ~TrayIconFallback();
    TrayIconFallback(const TrayIconFallback&) = delete;
    TrayIconFallback& operator=(const TrayIconFallback&) = delete;

    // Whether this session could ever show it: nothing needs to watch the bus for it otherwise.
    bool possible() const { return display_ == SessionDisplay::x11; }
    // The item is on the bus under `busName` at `objectPath`; the watcher is not known yet.
    void itemExported(std::string busName, std::string objectPath);
    void watcherIs(WatcherState watcher);
    // The bus is gone, and the item with it.
    void itemWithdrawn();

private:
    void decide();
    void arm(double seconds);
    void start();
    void end(bool forWatcher);
    void exited(std::uint64_t run, const ProcessExit& exit);
    void restartLater(const std::string& what, const std::string& error);

    MainLoop& loop_;
    ProcessLauncher& launcher_;
    Clock& clock_;
    Journal& journal_;
    const Host& host_;
    const SessionDisplay display_;
    const TrayIconPauses pauses_;
    std::string itemName_;
    std::string itemPath_;
    WatcherState watcher_ = WatcherState::unknown;
    Instant exportedAt_ = 0;
    // The start is journaled once, until the icon is no longer needed.
    bool announced_ = false;
    bool waited_ = false;
    std::shared_ptr<Timer> timer_;
    std::uint64_t runs_ = 0;
    std::unique_ptr<Process> running_;
    Instant startedAt_ = 0;
    // Unasked exits since the last steady run: only the first is journaled.
    int failures_ = 0;
    // Asked to end, held until their exit is reported, by run.
    std::map<std::uint64_t, std::unique_ptr<Process>> ending_;
};

}  // namespace verrin::linux_platform
