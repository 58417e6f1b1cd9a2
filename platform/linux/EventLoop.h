#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <signal.h>

#include "platform/Journal.h"
#include "platform/MainLoop.h"
#include "platform/linux/Handles.h"

namespace verrin::linux_platform {

// The main loop on sd-event: main-queue blocks, repeating timers and signals.
// Everything runs on the one thread that calls run().
//
// Every C callback of the platform is dispatched by this loop, and `journal`
// is where what goes wrong in one is told (callGuarded, journalFailure): its
// owners reach it through the loop they all hold.
class EventLoop final : public MainLoop {
public:
    // A failure with the errno when sd-event cannot be set up.
    // `heldSignals` are blocked from now on for the life of the process: one
    // that arrives before its source exists, or while the loop is torn down,
    // waits instead of taking its default action (sd-event unblocks on release
    // only what it blocked itself). `journal` must outlive the loop.
    static Outcome<std::unique_ptr<EventLoop>> create(Journal& journal, std::initializer_list<int> heldSignals = {});
    ~EventLoop() override;

    sd_event* event() const { return event_.get(); }
    Journal& journal() const { return journal_; }

    void async(std::function<void()> block) override;
    Outcome<std::shared_ptr<Timer>> scheduleRepeatingTimer(double intervalSeconds,
                                                           std::function<void()> block) override;
    Outcome<std::shared_ptr<SignalSource>> makeSignalSource(int signalNumber, std::function<void()> handler) override;

    // Runs until exit() is called; gives the exit code.
    int run();
    void exit(int code);

    // True while the block of a repeating timer runs. Such a block is
    // dispatched right after the loop's wait, which has just collected every
    // event source that became ready before it returned, so a source that is
    // not pending then had nothing to report at that moment.
    bool inTimerBlock() const { return inTimerBlock_; }
    // Runs a timer's block as the loop does; used by the timers themselves.
    void runTimerBlock(const std::function<void()>& block);

private:
    EventLoop(EventHandle event, Journal& journal);
    static int onDefer(sd_event_source* source, void* userdata);
    void drainQueue();

    EventHandle event_;
    Journal& journal_;
    EventSourceHandle deferSource_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::shared_ptr<SignalSource>> retainedSignals_;
    bool inTimerBlock_ = false;
};

// A call made on the loop's next turn, once however often it was asked for
// until then: changes gathered in one turn go out together. Its owner keeps
// it as a member; once the owner is gone a pending call is not made.
class NextTurnCall {
public:
    NextTurnCall(MainLoop& loop, std::function<void()> call)
        : loop_(loop), state_(std::make_shared<State>(State{std::move(call), false})) {}

    void request() {
        if (state_->pending) return;
        state_->pending = true;
        loop_.async([weak = std::weak_ptr<State>(state_)] {
            auto state = weak.lock();
            if (!state) return;
            state->pending = false;
            state->call();
        });
    }

private:
    struct State {
        std::function<void()> call;
        bool pending;
    };
    MainLoop& loop_;
    std::shared_ptr<State> state_;
};

}  // namespace verrin::linux_platform
