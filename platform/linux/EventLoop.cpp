#include "platform/linux/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace verrin::linux_platform {
namespace {

constexpr std::uint64_t microsecondsPerSecond = 1'000'000;
// sd-event coalesces timers to 250 ms unless told otherwise.
constexpr std::uint64_t timerAccuracyMicroseconds = 1'000;

std::uint64_t toMicroseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(microsecondsPerSecond)));
}

class LoopTimer final : public Timer {
public:
    LoopTimer(std::uint64_t interval, std::function<void()> block)
        : interval_(interval), block_(std::move(block)) {}

    // 0, or a negative errno.
    int start(sd_event* event) {
        std::uint64_t now = 0;
        int r = sd_event_now(event, CLOCK_MONOTONIC, &now);
        if (r < 0) return r;
        due_ = now + interval_;
        sd_event_source* raw = nullptr;
        r = sd_event_add_time(event, &raw, CLOCK_MONOTONIC, due_, timerAccuracyMicroseconds, &LoopTimer::onTime,
                              this);
        if (r < 0) return r;
        source_.reset(raw);
        return std::min(sd_event_source_set_enabled(raw, SD_EVENT_ON), 0);
    }

    void invalidate() override { source_.reset(); }
    bool isValid() const override { return source_ != nullptr; }

private:
    static int onTime(sd_event_source* source, std::uint64_t now, void* userdata) {
        auto* self = static_cast<LoopTimer*>(userdata);
        // Keep the fixed schedule; skip firings that were missed while the loop was stalled.
        self->due_ += self->interval_;
        if (self->due_ <= now) self->due_ = now + self->interval_;
        sd_event_source_set_time(source, self->due_);
        try {
            self->block_();
        } catch (...) {
        }
        return 0;
    }

    std::uint64_t interval_;
    std::uint64_t due_ = 0;
    std::function<void()> block_;
    EventSourceHandle source_;
};

class LoopSignalSource final : public SignalSource {
public:
    LoopSignalSource(int signalNumber, std::function<void()> handler)
        : signalNumber_(signalNumber), handler_(std::move(handler)) {}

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
        try {
            static_cast<LoopSignalSource*>(userdata)->handler_();
        } catch (...) {
        }
        return 0;
    }

    int signalNumber_;
    std::function<void()> handler_;
    EventSourceHandle source_;
};

}  // namespace

std::unique_ptr<EventLoop> EventLoop::create(std::initializer_list<int> heldSignals, int& error) {
    sigset_t initial;
    error = pthread_sigmask(SIG_SETMASK, nullptr, &initial);
    if (error != 0) return nullptr;
    // Child sources need SIGCHLD blocked; the worker gets the initial mask back.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    for (int signalNumber : heldSignals) sigaddset(&held, signalNumber);
    error = pthread_sigmask(SIG_BLOCK, &held, nullptr);
    if (error != 0) return nullptr;

    sd_event* raw = nullptr;
    int r = sd_event_new(&raw);
    if (r < 0) {
        error = -r;
        return nullptr;
    }
    std::unique_ptr<EventLoop> loop(new EventLoop(EventHandle(raw)));
    loop->initialMask_ = initial;

    sd_event_source* defer = nullptr;
    r = sd_event_add_defer(raw, &defer, &EventLoop::onDefer, loop.get());
    if (r < 0) {
        error = -r;
        return nullptr;
    }
    loop->deferSource_.reset(defer);
    sd_event_source_set_enabled(defer, SD_EVENT_OFF);
    return loop;
}

std::unique_ptr<EventLoop> EventLoop::create(std::initializer_list<int> heldSignals) {
    int ignored = 0;
    return create(heldSignals, ignored);
}

EventLoop::EventLoop(EventHandle event) : event_(std::move(event)) {}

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
    for (auto& block : batch) {
        try {
            block();
        } catch (...) {
        }
    }
    if (!queue_.empty()) sd_event_source_set_enabled(deferSource_.get(), SD_EVENT_ON);
}

std::shared_ptr<Timer> EventLoop::scheduleRepeatingTimer(double intervalSeconds,
                                                         std::function<void()> block) {
    auto timer = std::make_shared<LoopTimer>(toMicroseconds(intervalSeconds), std::move(block));
    if (const int r = timer->start(event_.get()); r < 0) {
        lastError_ = -r;
        return nullptr;
    }
    return timer;
}

std::shared_ptr<SignalSource> EventLoop::makeSignalSource(int signalNumber,
                                                          std::function<void()> handler) {
    auto source = std::make_shared<LoopSignalSource>(signalNumber, std::move(handler));
    if (const int r = source->start(event_.get()); r < 0) {
        lastError_ = -r;
        return nullptr;
    }
    retainedSignals_.push_back(source);
    return source;
}

int EventLoop::run() { return sd_event_loop(event_.get()); }

void EventLoop::exit(int code) { sd_event_exit(event_.get(), code); }

}  // namespace verrin::linux_platform
