#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/RestartSchedule.h"
#include "app/Supervision.h"
#include "config/Configuration.h"
#include "menu/Commands.h"
#include "menu/FailureLines.h"
#include "platform/Platform.h"
#include "worker/HealthReport.h"

namespace verrin {

// The launcher: the one owner of all state. It keeps one worker running,
// shows how it is doing on two menu lines, and stops it in order at the end.
// Everything runs on the main thread; callbacks handed to the platform hold
// it weakly.
class VerrinApp final : public ApplicationDelegate, public std::enable_shared_from_this<VerrinApp> {
public:
    static constexpr double launchBackoff = RestartSchedule::backoff;
    static constexpr double tickInterval = 2.0;
    static constexpr double terminationGrace = 7.0;
    static constexpr double terminationPoll = 0.1;
    // The most polls of the wait, whatever the wall clock does: the grace and one poll more.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): both are positive; std::lround is not constexpr.
    static constexpr int terminationPolls = static_cast<int>(terminationGrace / terminationPoll + 0.5) + 1;

    explicit VerrinApp(Platform& platform);
    ~VerrinApp() override = default;
    VerrinApp(const VerrinApp&) = delete;
    VerrinApp& operator=(const VerrinApp&) = delete;

    // Acts only on its first call: start-up line, the two lines, the status
    // item, the signal sources, the timer and the first pass. When another
    // launcher already serves the data folder it says so instead, starts
    // nothing and terminates the application. When a signal source or the
    // timer cannot be made, the launch is aborted there.
    void start();
    // One supervision pass.
    void tick();
    void launch();

    // The menu's commands.
    void perform(Command command);
    void restart();
    void pause();
    void permissions();
    void showFolder();

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // Locations, worked out once at creation: they rest only on the constant
    // configuration, the bundle's place and the working folder, and the
    // launcher never changes its working folder.
    const std::string& root() const { return root_; }
    const std::string& folder() const { return folder_; }
    const std::string& pauseFile() const { return pauseFile_; }
    bool paused() const;

    // Read-only views of the state.
    const Configuration& configuration() const { return configuration_; }
    const Process* child() const { return child_.get(); }
    // What the status item shows, kept in companion mode too, where there is no item.
    const StatusPresentation& presentation() const { return presentation_; }
    const std::shared_ptr<Timer>& timer() const { return timer_; }
    Instant nextStart() const { return schedule_.nextStart(); }
    bool quitting() const { return life_ == Life::quitting; }
    bool companion() const { return companion_; }
    Supervision supervision() const { return supervision_; }
    const std::vector<std::shared_ptr<SignalSource>>& signals() const { return signals_; }

private:
    bool claimDataFolder();
    // The claim's part of a pass; false when this launcher gives way.
    bool claimStillHolds();
    // A worker that an earlier launcher left on the folder, which holds off our own.
    bool earlierWorkerRuns();
    // The pass's launch and report, when the marker is absent.
    void supervise();
    // The trouble's lines, the attention and the pause, as a pass ends, and the item shows them.
    void presentOutcome(bool markerFound);
    // A command's termination request to the held worker.
    void requestStop();
    // The worker cannot start or exited unasked: from the end of this pass, or
    // the next one, the item shows why.
    void enterTrouble(WorkerTrouble trouble);
    void onWorkerStarted();
    WorkerTrouble startTrouble(const ProcessSpec& spec, const Failure& failure) const;
    WorkerTrouble exitTrouble(const ProcessExit& exit) const;
    // Ends in order, as a stop signal does, once the session is over.
    void sessionSignalled(SessionSignal signal, const std::string& what);
    Outcome<void> installSignalSource(int signalNumber);
    void abortLaunch(std::string_view what, const Failure& cause);
    // `asking`: the lines ask the user to act, as a trouble's and a report's that needs attention do.
    void setLines(std::string_view status, std::string_view detail, bool asking);
    void showPresentation();
    ProcessSpec workerInvocation(const std::string& python) const;
    // The exit step, run from the main queue after the worker has exited.
    void handleWorkerExit(const ProcessExit& exit);

    Platform& platform_;
    // Where the map came from, for the journal.
    ConfigurationNote configurationNote_;
    const Configuration configuration_;
    const std::string workingFolder_;
    const std::string root_;
    const std::string folder_;
    const std::string pauseFile_;
    HealthReportReader healthReport_;
    std::unique_ptr<Process> child_;
    std::shared_ptr<StatusItemView> item_;
    StatusPresentation presentation_;
    // Whether the lines shown ask the user to act; the attention follows it as a pass ends.
    bool linesAsk_ = false;
    // The presentation differs from what the item was last given.
    bool presentationChanged_ = false;
    std::shared_ptr<Timer> timer_;
    RestartSchedule schedule_;
    // start() acts once, and nothing supervises once the end has begun.
    enum class Life { created, started, quitting };
    Life life_;
    Supervision supervision_;
    // Why, while in trouble, and the lines that say so.
    WorkerTrouble trouble_;
    LinePair troubleLines_;
    // The earlier launcher's worker waited for, as last seen (0: none).
    std::int32_t earlierWorker_ = 0;
    // The last pass could not claim what the data folder has become.
    bool followRefused_ = false;
    const bool companion_;
    std::vector<std::shared_ptr<SignalSource>> signals_;
};

}  // namespace verrin
