#include "app/RestartSchedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fake/FakePlatform.h"

namespace verrin {
namespace {

constexpr double backoff = RestartSchedule::backoff;

TEST(RestartScheduleTest, AFreshScheduleIsDueAtOnce) {
    fake::FakeClock clock;
    RestartSchedule schedule;
    EXPECT_TRUE(schedule.dueAt(clock.now()));
    EXPECT_EQ(schedule.nextStart(), distantPast);
}

TEST(RestartScheduleTest, EachEventSetsTheOneDeadline) {
    struct Case {
        std::string name;
        std::function<void(RestartSchedule&, Instant)> event;
        double wait;  // how long after the event the next start is due
    };
    const std::vector<Case> cases = {
        {"an exit", [](RestartSchedule& s, Instant now) { s.workerExited(now); }, backoff},
        {"a failed start", [](RestartSchedule& s, Instant now) { s.startFailed(now); }, backoff},
        {"Start / Restart", [](RestartSchedule& s, Instant now) { s.startNow(now); }, 0},
        {"Start / Restart during a back-off",
         [](RestartSchedule& s, Instant now) {
             s.workerExited(now);
             s.startNow(now);
         },
         0},
        {"an exit after Start / Restart",
         [](RestartSchedule& s, Instant now) {
             s.startNow(now);
             s.workerExited(now);
         },
         backoff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeClock clock;
        RestartSchedule schedule;
        const Instant event = clock.now();
        c.event(schedule, event);
        EXPECT_DOUBLE_EQ(schedule.nextStart(), event + c.wait);
        if (c.wait > 0) {
            clock.set(event + c.wait - 0.001);
            EXPECT_FALSE(schedule.dueAt(clock.now()));
        }
        clock.set(event + c.wait);
        EXPECT_TRUE(schedule.dueAt(clock.now())) << "equality counts as due";
    }
}

TEST(RestartScheduleTest, AWallClockSteppedBackHoldsTheStartNoMoreThanOneBackoffAway) {
    struct Case {
        double step;  // applied to the wall clock 5 s into the back-off
        double dueAfterStep;  // seconds from the step until the start is due
    };
    const Case cases[] = {
        {-3600, backoff},  // clamped: a full back-off from the first look after the step
        {-5.0, backoff},  // exactly one back-off ahead again: nothing to clamp
        {-1.0, backoff - 4.0},  // still within a back-off: the deadline stands
        {+3600, 0},  // a step forward only shortens the wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fake::FakeClock clock;
        RestartSchedule schedule;
        schedule.workerExited(clock.now());
        clock.advance(5);
        clock.advance(c.step);
        const Instant stepped = clock.now();
        EXPECT_EQ(schedule.dueAt(stepped), c.dueAfterStep == 0);
        EXPECT_LE(schedule.nextStart() - stepped, backoff);
        if (c.dueAfterStep == 0) continue;
        clock.set(stepped + c.dueAfterStep - 0.001);
        EXPECT_FALSE(schedule.dueAt(clock.now()));
        clock.set(stepped + c.dueAfterStep);
        EXPECT_TRUE(schedule.dueAt(clock.now()));
    }
}

}  // namespace
}  // namespace verrin
