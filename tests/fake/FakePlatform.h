#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/fake/HeadlessStatusBar.h"

namespace verrin::fake {

// Virtual wall clock. Sleeping moves it forward and records the interval.
class FakeClock final : public Clock {
public:
    Instant now() const override { return now_; }
    void sleepForTimeInterval(double seconds) override;
    // UTC unless a test names another zone.
    long utcOffsetAt(Instant) const override { return utcOffset; }
    void set(Instant t) { now_ = t; }
    void advance(double seconds) { now_ += seconds; }

    std::vector<double> sleeps;
    long utcOffset = 0;
    // Called after every sleep, for a test that acts while the main thread waits.
    std::function<void()> onSleep;

private:
    Instant now_ = 1'800'000'000.0;
};

class FakeTimer final : public Timer {
public:
    FakeTimer(double every, Instant firstFire, std::function<void()> action)
        : interval(every), nextFire(firstFire), block(std::move(action)) {}
    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }

    double interval;
    Instant nextFire;
    std::function<void()> block;
    bool valid = true;
};

class FakeSignalSource final : public SignalSource {
public:
    FakeSignalSource(int signal, std::function<void()> action) : number(signal), handler(std::move(action)) {}
    int signalNumber() const override { return number; }
    int number;
    std::function<void()> handler;
};

// A main loop turned by hand: a test drains the queue and fires timers.
class FakeMainLoop final : public MainLoop {
public:
    void async(std::function<void()> block) override { queue.push_back(std::move(block)); }
    Outcome<std::shared_ptr<Timer>> scheduleRepeatingTimer(double interval, std::function<void()> block) override;
    Outcome<std::shared_ptr<SignalSource>> makeSignalSource(int number, std::function<void()> handler) override;

    // Runs queued blocks, including those they queue, until none is left.
    void drain();
    // Delivers a signal: its handlers are queued like real ones and run by drain().
    void raise(int signalNumber);

    explicit FakeMainLoop(FakeClock& clock) : clock_(clock) {}

    std::deque<std::function<void()>> queue;
    std::vector<std::shared_ptr<FakeTimer>> timers;
    // Set up failures: no timer, or no source for these signals, for want of
    // descriptors (EMFILE).
    bool failTimers = false;
    std::vector<int> failingSignals;
    static constexpr int setUpError = EMFILE;
    // Retained like the real loop retains active sources.
    std::vector<std::shared_ptr<FakeSignalSource>> signalSources;

private:
    FakeClock& clock_;
};

// What a test sees of, and does to, one started process.
struct FakeProcessState {
    ProcessSpec spec;
    std::int32_t pid = 0;
    bool ended = false;  // the process has ended
    bool exitReported = false;  // its termination handler has been called
    int terminateRequests = 0;
    // When set, a termination request ends the process after this many seconds.
    std::optional<double> exitDelayAfterTerminate;
    std::optional<Instant> exitAt;
    std::function<void(const ProcessExit&)> onExit;
    // What its termination handler is told.
    ProcessExit exitAs;
    // Called on each termination request, for a test that looks at that moment.
    std::function<void()> onTerminate;
    bool destroyed = false;  // the launcher let go of its handle
};

class FakeProcessLauncher final : public ProcessLauncher {
public:
    explicit FakeProcessLauncher(FakeClock& clock) : clock_(clock) {}
    Outcome<std::unique_ptr<Process>> launch(const ProcessSpec& spec,
                                             std::function<void(const ProcessExit&)> onExit) override;

    // Ends a process and calls its termination handler, which queues the exit
    // step; the step runs when the test drains the loop.
    void exit(FakeProcessState& process);
    // Ends processes whose exit time has come; gives how many.
    int reapDue();

    // The next launches fail, as a start that cannot be performed does.
    bool failLaunches = false;
    int failureError = 2;
    std::string failureWhat;
    // Applied to each process launched from now on.
    std::optional<double> exitDelayAfterTerminate = 0.0;
    std::vector<ProcessSpec> failedInvocations;
    std::vector<std::shared_ptr<FakeProcessState>> processes;

private:
    FakeClock& clock_;
    std::int32_t nextPid_ = 4000;
};

class FakeApplication final : public Application {
public:
    void setDelegate(std::weak_ptr<ApplicationDelegate> d) override { delegate = std::move(d); }
    void setActivationPolicy(ActivationPolicy p) override { policy = p; }
    void run() override;
    void terminate() override;
    void abortLaunch(std::string_view what, const Failure& cause) override {
        abortedLaunches.emplace_back(what);
        abortErrors.push_back(cause.error);
    }

    std::weak_ptr<ApplicationDelegate> delegate;
    std::optional<ActivationPolicy> policy;
    int terminations = 0;
    std::vector<std::string> abortedLaunches;
    std::vector<int> abortErrors;  // the error number of each abort's cause
};

class FakeWorkspace final : public Workspace {
public:
    void openFileAccessSettings() override { ++fileAccessSettingsOpened; }
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override { revealed.push_back(paths); }
    int fileAccessSettingsOpened = 0;
    std::vector<std::vector<std::string>> revealed;
};

class FakeHost final : public Host {
public:
    Environment environment() const override { return env; }
    std::string bundlePath() const override { return bundle; }
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const override;
    void writeStandardError(const std::string& bytes) override { standardError += bytes; }

    Environment env;
    std::string bundle = "/nonexistent/Messages Verrin.app";
    std::string standardError;
};

// Answers every claim with `answer` and every pass's follow with `followAnswer`,
// and records the folders claimed, the last folder followed and how often, the
// workers recorded and each announced stop. A follow allocates nothing once the
// folder's name has been kept, as a pass that changes nothing must not.
class FakeFolderClaims final : public FolderClaims {
public:
    Claim claim(const std::string& folder) override {
        claimed.push_back(folder);
        return answer;
    }
    Claim follow(const std::string& folder) override {
        lastFollowed = folder;
        ++follows;
        return followAnswer;
    }
    void recordWorker(std::int32_t pid) override { recordedWorkers.push_back(pid); }
    std::int32_t earlierWorker() override { return earlier; }
    void announceStopping() override { ++stopsAnnounced; }
    Claim answer;
    Claim followAnswer;
    // The worker an earlier launcher left running, as the test sets it.
    std::int32_t earlier = 0;
    std::vector<std::string> claimed;
    std::string lastFollowed;
    int follows = 0;
    std::vector<std::int32_t> recordedWorkers;
    int stopsAnnounced = 0;
};

// Keeps every entry, for tests to read.
class FakeJournal final : public Journal {
public:
    struct Entry {
        Priority priority;
        std::string message;
        Fields fields;
    };
    void record(Priority priority, const std::string& message, const Fields& fields) override {
        entries.push_back({priority, message, fields});
    }
    std::vector<Entry> entries;
};

// Hands the launcher's handler to the test, which plays what the session does.
class FakeSessionWatch final : public SessionWatch {
public:
    void watch(std::function<void(SessionSignal, const std::string&)> handler) override {
        heard = std::move(handler);
        ++watches;
    }
    // As the real watcher does, from a turn of the loop, with its kind of words.
    void tell(SessionSignal signal) const {
        if (!heard) return;
        switch (signal) {
        case SessionSignal::displayGone: return heard(signal, "display :9 (server pid 77)");
        case SessionSignal::loginSessionClosed: return heard(signal, "login session 4");
        case SessionSignal::busLost: return heard(signal, "the session bus");
        }
    }
    std::function<void(SessionSignal, const std::string&)> heard;
    int watches = 0;
};

// Every fake service wired together, with the time-stepping that ties them.
class FakePlatform {
public:
    FakePlatform();
    Platform& platform() { return platform_; }

    // Moves the clock forward by `seconds`, firing due timers in order and
    // ending due processes, draining the main queue after each event.
    void advance(double seconds);
    // Steps the wall clock as NTP or a user would. Timers run on the monotonic
    // clock and processes end after their own time, so their schedules keep
    // their distance from now.
    void stepWallClock(double seconds);

    FakeClock clock;
    FakeMainLoop loop{clock};
    FakeProcessLauncher processes{clock};
    HeadlessStatusBar statusBar;
    FakeApplication application;
    FakeWorkspace workspace;
    FakeHost host;
    FakeFolderClaims folderClaims;
    FakeJournal journal;
    FakeSessionWatch session;

private:
    std::optional<Instant> nextEventBefore(Instant limit) const;
    Platform platform_;
};

}  // namespace verrin::fake
