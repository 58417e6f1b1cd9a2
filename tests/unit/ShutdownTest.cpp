#include <csignal>

#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using ShutdownTest = LauncherTest;

TEST_F(ShutdownTest, AWorkerThatExitsThreeSecondsLaterEndsTheWaitWithinAPoll) {
    configureWorker();
    fake.processes.exitDelayAfterTerminate = 3.0;
    startApp();
    auto& w = lastWorker();
    const Instant before = fake.clock.now();
    fake.loop.raise(SIGTERM);
    fake.loop.drain();
    EXPECT_TRUE(app->quitting());
    EXPECT_FALSE(app->timer()->isValid());
    EXPECT_EQ(w.terminateRequests, 1);
    EXPECT_GE(fake.clock.now() - before, 3.0);
    EXPECT_LT(fake.clock.now() - before, 3.1 + 1e-9);
    for (double s : fake.clock.sleeps) EXPECT_DOUBLE_EQ(s, 0.1);
    EXPECT_NE(app->child(), nullptr) << "the exit step does not run during the wait";
}

TEST_F(ShutdownTest, AWorkerThatIgnoresTheRequestIsLeftRunningAfterSevenSeconds) {
    configureWorker();
    fake.processes.exitDelayAfterTerminate.reset();
    startApp();
    auto& w = lastWorker();
    const Instant before = fake.clock.now();
    app->applicationWillTerminate();
    EXPECT_EQ(w.terminateRequests, 1) << "no second request";
    EXPECT_GE(fake.clock.now() - before, 7.0);
    EXPECT_LT(fake.clock.now() - before, 7.1 + 1e-9);
    EXPECT_TRUE(app->child()->isRunning());
}

TEST_F(ShutdownTest, NoWorkerOrAnEndedOneMeansNoRequestAndNoWait) {
    writeRuntime("{}");
    startApp();
    app->applicationWillTerminate();
    EXPECT_TRUE(fake.clock.sleeps.empty());

    fake::FakePlatform other;
    other.host.bundle = fake.host.bundle;
    configureWorker();
    auto launcher = std::make_shared<VerrinApp>(other.platform());
    launcher->start();
    auto& w = *other.processes.processes.back();
    w.ended = true;
    launcher->applicationWillTerminate();
    EXPECT_EQ(w.terminateRequests, 0);
    EXPECT_TRUE(other.clock.sleeps.empty());
    EXPECT_TRUE(launcher->quitting());
}

TEST_F(ShutdownTest, TheDeadlineIsTakenAfterTheRequest) {
    configureWorker();
    fake.processes.exitDelayAfterTerminate.reset();
    startApp();
    auto& w = lastWorker();
    w.onTerminate = [&] { fake.clock.advance(2.0); };  // a slow request
    const Instant before = fake.clock.now();
    app->applicationWillTerminate();
    EXPECT_GE(fake.clock.now() - before, 9.0);
}

}  // namespace
}  // namespace verrin
