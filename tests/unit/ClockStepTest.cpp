// Steps of the wall clock (NTP, a manual change) while the launcher waits.
#include "tests/unit/LauncherFixture.h"

#include <numeric>

namespace verrin {
namespace {

using testing_support::LauncherTest;
using ClockStepTest = LauncherTest;

// Seconds. A step back leaves a stored deadline far in the future, a step forward leaves it in the
// past.
constexpr double steps[] = {-3600, -120, +3600};

TEST_F(ClockStepTest, AStepDuringTheBackoffNeverHoldsTheRelaunchMoreThanOneBackoffAway) {
    configureWorker();
    for (double step : steps) {
        SCOPED_TRACE(step);
        // Each step gets its own platform, so clocks and workers do not carry over; only the
        // bundle path comes from the fixture.
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        local.processes.exit(*local.processes.processes.back());
        local.advance(5);
        local.stepWallClock(step);
        double elapsed = 0;
        // The limit of 60 s ends the loop when no relaunch comes, and the ASSERT after it then
        // reports the failure.
        while (local.processes.processes.size() < 2 && elapsed < 60) {
            local.advance(2);
            elapsed += 2;
            EXPECT_LE(launcher->nextStart() - local.clock.now(), VerrinApp::launchBackoff) << "after " << elapsed;
        }
        ASSERT_EQ(local.processes.processes.size(), 2u);
        if (step < 0) {
            // The first pass after the step finds nextStart too far ahead and brings it to now + the back-off.
            EXPECT_GE(elapsed, VerrinApp::launchBackoff);
            // One tick may pass before the deadline is corrected, and another between the new
            // deadline and the pass that sees it.
            EXPECT_LE(elapsed, VerrinApp::launchBackoff + 2 * VerrinApp::tickInterval);
        } else {
            EXPECT_LE(elapsed, VerrinApp::tickInterval) << "a step forward shortens the back-off";
        }
    }
}

TEST_F(ClockStepTest, AStepDuringTheShutdownWaitNeverStretchesItPastSevenSecondsAndOnePoll) {
    configureWorker();
    for (double step : steps) {
        SCOPED_TRACE(step);
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        local.processes.exitDelayAfterTerminate.reset();  // the worker ignores the request
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        // exchange gives false on the first call alone, so the clock steps once, during the first
        // sleep. The lambda is mutable because it keeps that flag itself.
        local.clock.onSleep = [&, stepped = false]() mutable {
            if (!std::exchange(stepped, true)) local.clock.advance(step);
        };
        launcher->applicationWillTerminate();
        const auto& sleeps = local.clock.sleeps;
        // The sleeps are summed because the clock was stepped and its difference would include the
        // step.
        const double waited = std::accumulate(sleeps.begin(), sleeps.end(), 0.0);
        EXPECT_LE(waited, VerrinApp::terminationGrace + VerrinApp::terminationPoll + 1e-9);
        // The 1e-9 absorbs the rounding of adding many short polls.
        if (step < 0)
            EXPECT_GE(waited, VerrinApp::terminationGrace - 1e-9) << "the worker still gets its seven seconds";
        else EXPECT_LE(waited, VerrinApp::terminationPoll + 1e-9) << "a step forward shortens the wait";
        EXPECT_EQ(local.processes.processes.back()->terminateRequests, 1);
    }
}

}  // namespace
}  // namespace verrin
