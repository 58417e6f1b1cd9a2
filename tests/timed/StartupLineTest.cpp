// The start-up line and a prompt end on a stop signal, against a bound of one second.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

constexpr const char* startupLine = "Messages Verrin launcher started\n";

TEST(LauncherProgram, WritesTheStartupLineOnceAndEndsPromptlyOnEitherSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        LauncherHarness launcher;
        launcher.writeFile("Messages Verrin.app/Contents/Resources/runtime.json", "{}");
        launcher.start();
        ASSERT_TRUE(waitUntil(5, [&] { return launcher.standardError() == startupLine; }));
        const double sent = wallClock();
        launcher.sendSignal(signal);
        auto status = launcher.waitForExit(1.0);
        ASSERT_TRUE(status.has_value()) << "still running a second after signal " << signal;
        EXPECT_EQ(*status, 0);
        EXPECT_LT(wallClock() - sent, 1.0);
        EXPECT_EQ(launcher.standardError(), startupLine);
    }
}

}  // namespace
}  // namespace verrin::integration
