#include "tests/fake/FakePlatform.h"

#include <algorithm>
#include <sys/stat.h>

namespace verrin::fake {

void FakeClock::sleepForTimeInterval(double seconds) {
    sleeps.push_back(seconds);
    now_ += seconds;
    if (onSleep) onSleep();
}

Outcome<std::shared_ptr<Timer>> FakeMainLoop::scheduleRepeatingTimer(double interval, std::function<void()> block) {
    if (failTimers) return Failure{{}, setUpError};
    auto timer = std::make_shared<FakeTimer>(interval, clock_.now() + interval, std::move(block));
    timers.push_back(timer);
    return std::shared_ptr<Timer>(timer);
}

Outcome<std::shared_ptr<SignalSource>> FakeMainLoop::makeSignalSource(int number, std::function<void()> handler) {
    if (std::find(failingSignals.begin(), failingSignals.end(), number) != failingSignals.end())
        return Failure{{}, setUpError};
    auto source = std::make_shared<FakeSignalSource>(number, std::move(handler));
    signalSources.push_back(source);
    return std::shared_ptr<SignalSource>(source);
}

void FakeMainLoop::drain() {
    while (!queue.empty()) {
        auto block = std::move(queue.front());
        queue.pop_front();
        block();
    }
}

void FakeMainLoop::raise(int signalNumber) {
    for (const auto& source : signalSources)
        if (source->number == signalNumber) async(source->handler);
}

namespace {

class FakeProcess final : public Process {
public:
    FakeProcess(std::shared_ptr<FakeProcessState> state, FakeClock& clock) : state_(std::move(state)), clock_(clock) {}
    ~FakeProcess() override { state_->destroyed = true; }

    bool isRunning() const override { return !state_->ended && !(state_->exitAt && clock_.now() >= *state_->exitAt); }
    std::int32_t processIdentifier() const override { return state_->pid; }
    void terminate() override {
        ++state_->terminateRequests;
        if (state_->onTerminate) state_->onTerminate();
        if (!isRunning() || !state_->exitDelayAfterTerminate || state_->exitAt) return;
        state_->exitAt = clock_.now() + *state_->exitDelayAfterTerminate;
    }
    // The clock's sleep, cut short at the moment the process ends.
    void waitForExit(double seconds) override {
        if (state_->ended) return;
        double wait = seconds;
        if (state_->exitAt) wait = std::clamp(*state_->exitAt - clock_.now(), 0.0, seconds);
        clock_.sleepForTimeInterval(wait);
    }

private:
    std::shared_ptr<FakeProcessState> state_;
    FakeClock& clock_;
};

}  // namespace

Outcome<std::unique_ptr<Process>> FakeProcessLauncher::launch(const ProcessSpec& spec,
                                                              std::function<void(const ProcessExit&)> onExit) {
    if (failLaunches) {
        failedInvocations.push_back(spec);
        return Failure{failureWhat, failureError};
    }
    auto state = std::make_shared<FakeProcessState>();
    state->spec = spec;
    state->pid = nextPid_++;
    state->onExit = std::move(onExit);
    state->exitDelayAfterTerminate = exitDelayAfterTerminate;
    processes.push_back(state);
    return std::unique_ptr<Process>(std::make_unique<FakeProcess>(state, clock_));
}

void FakeProcessLauncher::exit(FakeProcessState& process) {
    process.ended = true;
    if (process.exitReported) return;
    process.exitReported = true;
    process.onExit(process.exitAs);
}

int FakeProcessLauncher::reapDue() {
    int count = 0;
    for (const auto& process : processes) {
        if (process->exitReported || !process->exitAt || clock_.now() < *process->exitAt) continue;
        exit(*process);
        ++count;
    }
    return count;
}

void FakeApplication::run() {
    if (auto d = delegate.lock()) d->applicationDidFinishLaunching();
}

void FakeApplication::terminate() {
    ++terminations;
    if (auto d = delegate.lock()) d->applicationWillTerminate();
}

std::optional<std::string> FakeHost::pathForResource(const std::string& name, const std::string& extension) const {
    std::string path = bundle + "/Contents/Resources/" + name + "." + extension;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return path;
}

FakePlatform::FakePlatform()
    : platform_{application, clock, loop, processes, statusBar, workspace, host, folderClaims, journal, session} {}

std::optional<Instant> FakePlatform::nextEventBefore(Instant limit) const {
    std::optional<Instant> next;
    auto consider = [&](Instant t) {
        if (t <= limit && (!next || t < *next)) next = t;
    };
    for (const auto& timer : loop.timers)
        if (timer->valid) consider(timer->nextFire);
    for (const auto& process : processes.processes)
        if (!process->exitReported && process->exitAt) consider(*process->exitAt);
    return next;
}

void FakePlatform::stepWallClock(double seconds) {
    clock.advance(seconds);
    for (const auto& timer : loop.timers) timer->nextFire += seconds;
    for (const auto& process : processes.processes)
        if (process->exitAt) *process->exitAt += seconds;
}

void FakePlatform::advance(double seconds) {
    const Instant limit = clock.now() + seconds;
    loop.drain();
    while (auto next = nextEventBefore(limit)) {
        clock.set(std::max(clock.now(), *next));
        processes.reapDue();
        loop.drain();
        auto timers = loop.timers;  // a block may schedule another timer
        for (const auto& timer : timers) {
            if (!timer->valid || timer->nextFire > clock.now()) continue;
            timer->nextFire += timer->interval;
            timer->block();
            loop.drain();
        }
    }
    clock.set(limit);
}

}  // namespace verrin::fake
