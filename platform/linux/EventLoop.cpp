#include "platform/linux/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/linux/Guarded.h"

namespace verrin::linux_platform {
namespace {

constexpr std::uint64_t microsecondsPerSecond = 1'000'000;

// At least a microsecond: a zero interval would disarm the timerfd.
timespec toTimespec(double seconds) {
    std::uint64_t microseconds = 1;
    if (seconds > 0)
        microseconds = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(microsecondsPerSecond))));
    timespec interval{};
    interval.tv_sec = static_cast<time_t>(microseconds / microsecondsPerSecond);
    interval.tv_nsec = static_cast<long>(microseconds % microsecondsPerSecond) * 1000L;
    return interval;
}

// A periodic timerfd of its own rather than an sd-event time source: the
// kernel keeps the fixed schedule, so a firing needs no re-arming and no
// coalescing (sd-event would coalesce to 250 ms by default). Reading the
// count of expiries lets the next one come; expiries missed while the loop
// was stalled come back as one firing.
class LoopTimer final : public Timer {
public:
    LoopTimer(EventLoop& loop, double intervalSeconds, std::function<void()> block)
        : loop_(loop), interval_(toTimespec(intervalSeconds)), block_(std::move(block)) {}

    // 0, or a negative errno.
    int start(sd_event* event) {
        FileDescriptor timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        if (!timer) return -errno;
        const itimerspec period{interval_, interval_};
        if (timerfd_settime(timer.get(), 0, &period, nullptr) != 0) return -errno;
        sd_event_source* raw = nullptr;
        const int r = sd_event_add_io(event, &raw, timer.get(), EPOLLIN, &LoopTimer::onExpiry, this);
        if (r < 0) return r;
        timer_ = std::move(timer);
        source_.reset(raw);
        return 0;
    }

    void invalidate() override {
        source_.reset();
        timer_.reset();
    }
    bool isValid() const override { return source_ != nullptr; }

private:
    static int onExpiry(sd_event_source*, int fd, std::uint32_t, void* userdata) {
        std::uint64_t expiries = 0;
        // EAGAIN: the clock was set back and the expiry withdrawn; nothing is due.
        if (read(fd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries)) return 0;
        auto* self = static_cast<LoopTimer*>(userdata);
        self->loop_.runTimerBlock(self->block_);
        return 0;
    }

    EventLoop& loop_;
    timespec interval_;
    std::function<void()> block_;
    // Released after the source that watches it.
    FileDescriptor timer_;
    EventSourceHandle source_;
};

class LoopSignalSource final : public SignalSource {
public:
    LoopSignalSource(Journal& journal, int signalNumber, std::function<void()> handler)
        : journal_(journal), signalNumber_(signalNumber), handler_(std::move(handler)) {}

    // 0, or a negative errno.
    int start(sd_event* event) {
        sd_event_source* raw = nullptr;
        // PROCMASK blocks the signal: an ignored signal would never reach the signalfd.
        const int r = sd_event_add_signal(event, &raw, signalNumber_ | SD_EVENT_SIGNAL_PROCMASK,
                                          &LoopSignalSource::onSignal, this);
        if (r < 0) return r;
        source_.reset(raw);
        return 0;
    }

    int signalNumber() const override { return signalNumber_; }

private:
    static int onSignal(sd_event_source*, const struct signalfd_siginfo*, void* userdata) {
        auto* self = static_cast<LoopSignalSource*>(userdata);
        callGuarded(self->journal_, "a signal handler", self->handler_);
        return 0;
    }

    Journal& journal_;
    int signalNumber_;
    std::function<void()> handler_;
    EventSourceHandle source_;
};

}  // namespace

Outcome<std::unique_ptr<EventLoop>> EventLoop::create(Journal& journal, std::initializer_list<int> heldSignals) {
    // Child sources need SIGCHLD blocked; a started child gets an empty mask (spawnClean).
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    for (int signalNumber : heldSignals) sigaddset(&held, signalNumber);
    if (const int error = pthread_sigmask(SIG_BLOCK, &held, nullptr); error != 0) return Failure{{}, error};

    sd_event* raw = nullptr;
    int r = sd_event_new(&raw);
    if (r < 0) return Failure{{}, -r};
    std::unique_ptr<EventLoop> loop(new EventLoop(EventHandle(raw), journal));

    sd_event_source* defer = nullptr;
    r = sd_event_add_defer(raw, &defer, &EventLoop::onDefer, loop.get());
    if (r < 0) return Failure{{}, -r};
    loop->deferSource_.reset(defer);
    sd_event_source_set_enabled(defer, SD_EVENT_OFF);
    return loop;
}

EventLoop::EventLoop(EventHandle event, Journal& journal) : event_(std::move(event)), journal_(journal) {}

EventLoop::~EventLoop() {
    retainedSignals_.clear();
    deferSource_.reset();
}

void EventLoop::async(std::function<void()> block) {
    queue_.push_back(std::move(block));
    sd_event_source_set_enabled(deferSource_.get(), SD_EVENT_ON);
}

int EventLoop::onDefer(sd_event_source*, void* userdata) {
    static_cast<EventLoop*>(userdata)->drainQueue();
    return 0;
}

void EventLoop::drainQueue() {
    // Blocks queued while draining wait for the next turn, after other events.
    std::deque<std::function<void()>> batch;
    batch.swap(queue_);
    sd_event_source_set_enabled(deferSource_.get(), SD_EVENT_OFF);
    for (auto& block : batch) callGuarded(journal_, "a block on the main queue", block);
    if (!queue_.empty()) sd_event_source_set_enabled(deferSource_.get(), SD_EVENT_ON);
}

Outcome<std::shared_ptr<Timer>> EventLoop::scheduleRepeatingTimer(double intervalSeconds, std::function<void()> block) {
    auto timer = std::make_shared<LoopTimer>(*this, intervalSeconds, std::move(block));
    if (const int r = timer->start(event_.get()); r < 0) return Failure{{}, -r};
    return std::shared_ptr<Timer>(std::move(timer));
}

void EventLoop::runTimerBlock(const std::function<void()>& block) {
    const bool outer = inTimerBlock_;
    inTimerBlock_ = true;
    callGuarded(journal_, "a timer's block", block);
    inTimerBlock_ = outer;
}

Outcome<std::shared_ptr<SignalSource>> EventLoop::makeSignalSource(int signalNumber, std::function<void()> handler) {
    auto source = std::make_shared<LoopSignalSource>(journal_, signalNumber, std::move(handler));
    if (const int r = source->start(event_.get()); r < 0) return Failure{{}, -r};
    retainedSignals_.push_back(source);
    return std::shared_ptr<SignalSource>(std::move(source));
}

int EventLoop::run() { return sd_event_loop(event_.get()); }

void EventLoop::exit(int code) { sd_event_exit(event_.get(), code); }

}  // namespace verrin::linux_platform
