// A storm of stop signals ends the built launcher once: one request to the
// worker, one orderly shutdown, exit status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

struct Storm {
    const char* name;
    const char* workerMode;
    const char* exitDelay;
    std::chrono::microseconds gap;  // between two signals
};

TEST(SignalStorm, AHundredStopSignalsEndTheLauncherOnceAndCleanly) {
    const Storm storms[] = {
        {"a burst while the worker exits at once", "run", "0", std::chrono::microseconds(0)},
        {"spread over the worker's slow exit", "slow-exit", "0.5", std::chrono::microseconds(2000)},
    };
    for (const Storm& storm : storms) {
        SCOPED_TRACE(storm.name);
        LauncherHarness launcher;
        launcher.writeRuntime();
        launcher.start({{"FIXTURE_MODE", storm.workerMode},
                        {"FIXTURE_EXIT_DELAY", storm.exitDelay},
                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
        ASSERT_TRUE(launcher.waitForWorkers(1, 10));
        const pid_t worker = launcher.workerPids()[0];
        ASSERT_TRUE(waitUntil(10, [&] { return launcher.workerReady(worker); }));

        for (int i = 0; i < 100; ++i) {
            launcher.sendSignal(i % 2 == 0 ? SIGTERM : SIGINT);
            if (storm.gap.count() > 0) std::this_thread::sleep_for(storm.gap);
        }
        EXPECT_EQ(launcher.waitForExit(10), 0);
        EXPECT_EQ(launcher.termsReceived(worker), 1) << "one request, however many signals";
        EXPECT_TRUE(launcher.workerExitTime(worker).has_value()) << "the launcher waited for its worker";
        const std::string errors = launcher.standardError();
        EXPECT_EQ(occurrences(errors, "launcher started"), 1u) << errors;
        EXPECT_EQ(occurrences(errors, "runtime error"), 0u) << errors;
        EXPECT_EQ(occurrences(errors, "ERROR"), 0u) << errors;
    }
}

}  // namespace
}  // namespace verrin::integration
