#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using SupervisionTest = LauncherTest;

TEST_F(SupervisionTest, TheWorkerIsStartedWithTheFixedInvocation) {
    configureWorker();
    fake.host.env["PYTHONUNBUFFERED"] = "0";
    fake.host.env["PYTHONDONTWRITEBYTECODE"] = "0";
    fake.host.env["TASK_VERRIN_DATA_DIR"] = "/inherited/data";
    fake.host.env["TASK_VERRIN_WORKSPACE_DIR"] = "/inherited/ws";
    writeRuntime(R"({"python": "/usr/bin/python3", "root": ")" + temp / "app" + R"(", "messages": ")" + dataFolder() +
                 R"(", "workspaces": "", "generated": "/gen", "root2": "x"})");
    startApp();
    ASSERT_EQ(launches(), 1u);
    const ProcessSpec& spec = lastWorker().spec;
    EXPECT_EQ(spec.executable, "/usr/bin/python3");
    EXPECT_EQ(spec.arguments, (std::vector<std::string>{temp / "app/messages_wendle.py", "--background"}));
    EXPECT_EQ(spec.workingDirectory, temp / "app");
    Environment expected = fake.host.env;
    expected["PATH"] = "/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    expected["PYTHONUNBUFFERED"] = "1";
    expected["PYTHONDONTWRITEBYTECODE"] = "1";
    expected["PYTHONNOUSERSITE"] = "1";
    expected["TASK_VERRIN_WORKSPACE_DIR"] = "";  // present and empty: passed on empty
    expected["TASK_VERRIN_GENERATED_DIR"] = "/gen";
    // "data" is absent from the map, so the inherited value passes through.
    EXPECT_EQ(spec.environment, expected);
}

TEST_F(SupervisionTest, ARelativeInterpreterIsTakenAgainstTheLaunchersWorkingFolder) {
    writeRuntime(R"({"python": "bin/python3", "root": "/srv/app"})");
    startApp();
    ASSERT_EQ(launches(), 1u);
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(lastWorker().spec.executable, cwd + "/bin/python3");
}

TEST_F(SupervisionTest, AnExitStartsTheBackoffFromTheExitStepAndRelaunchesAtExactlyNextStart) {
    configureWorker();
    startApp();
    fake.advance(5);
    fake.processes.exit(lastWorker());
    EXPECT_NE(app->child(), nullptr) << "the ended worker is held until the exit step runs";
    fake.advance(0.5);  // the exit step runs on the next turn of the loop
    const Instant exitStep = fake.clock.now() - 0.5;
    EXPECT_EQ(app->child(), nullptr);
    EXPECT_DOUBLE_EQ(app->nextStart(), exitStep + VerrinApp::launchBackoff);
    EXPECT_TRUE(linesAre(LineTexts::needsAttention, LineTexts::enableAccessDetail));

    fake.clock.set(app->nextStart() - 0.001);
    app->tick();
    EXPECT_EQ(launches(), 1u) << "no launch inside the back-off";
    fake.clock.set(app->nextStart());
    app->tick();
    EXPECT_EQ(launches(), 2u) << "equality counts as due";
}

TEST_F(SupervisionTest, WithTheTimerARelaunchComesWithinOneTickAfterTheBackoff) {
    configureWorker();
    startApp();
    fake.advance(3.3);
    const Instant exitTime = fake.clock.now();
    exitWorker(lastWorker());
    Instant relaunch = 0;
    for (int i = 0; i < 100 && launches() == 1; ++i) {
        fake.advance(0.25);
        relaunch = fake.clock.now();
    }
    ASSERT_EQ(launches(), 2u);
    EXPECT_GE(relaunch - exitTime, VerrinApp::launchBackoff);
    EXPECT_LE(relaunch - exitTime, VerrinApp::launchBackoff + VerrinApp::tickInterval + 0.25);
}

TEST_F(SupervisionTest, AnEndedButUnhandledWorkerBlocksALaunchAndCannotShowRunning) {
    configureWorker();
    startApp();
    auto& w = lastWorker();
    w.ended = true;  // ended; its termination handler has not been called yet
    writeRunningReport(w.pid);
    app->tick();
    EXPECT_EQ(launches(), 1u);
    EXPECT_TRUE(linesAre(LineTexts::starting, LineTexts::waitingDetail));
}

TEST_F(SupervisionTest, AnUnchangedReportTurnsStaleExactlyWhenItsUpdateIsTheFreshnessLimitOld) {
    configureWorker();
    startApp();
    const Instant written = fake.clock.now();
    writeRunningReport(lastWorker().pid, 0);
    // The bytes never change from here on, so every pass reads what the last one parsed.
    while (fake.clock.now() + VerrinApp::tickInterval < written + freshnessSeconds) {
        fake.advance(VerrinApp::tickInterval);
        ASSERT_TRUE(linesAre(LineTexts::running, LineTexts::runningDetail)) << fake.clock.now() - written;
    }
    fake.clock.set(written + freshnessSeconds - 0.001);
    app->tick();
    EXPECT_TRUE(linesAre(LineTexts::running, LineTexts::runningDetail));
    fake.clock.set(written + freshnessSeconds);
    app->tick();
    EXPECT_TRUE(linesAre(LineTexts::starting, LineTexts::waitingDetail));
    fake.advance(VerrinApp::tickInterval);
    EXPECT_TRUE(linesAre(LineTexts::starting, LineTexts::waitingDetail));
}

TEST_F(SupervisionTest, AFailedStartShowsTheAccessTextsAndBacksOff) {
    configureWorker();
    fake.processes.failLaunches = true;
    startApp();
    EXPECT_EQ(app->child(), nullptr);
    EXPECT_TRUE(linesAre(LineTexts::needsAccess, LineTexts::enableAccessDetail));
    EXPECT_DOUBLE_EQ(app->nextStart(), fake.clock.now() + VerrinApp::launchBackoff);
    fake.advance(VerrinApp::launchBackoff - 1);
    EXPECT_EQ(fake.processes.failedInvocations.size(), 1u);
    fake.advance(2);
    EXPECT_EQ(fake.processes.failedInvocations.size(), 2u);
}

TEST_F(SupervisionTest, NoInterpreterRetriesEveryPassAndLeavesTheDetailLine) {
    writeRuntime(R"({"root": "/srv/app", "messages": ")" + dataFolder() + R"("})");
    startApp();
    EXPECT_TRUE(linesAre(LineTexts::needsRepair, ""));
    EXPECT_EQ(app->nextStart(), distantPast);
    writeHealth(R"({"status": "needs_attention", "detail": "x"})");
    fake.advance(2);
    EXPECT_TRUE(linesAre(LineTexts::needsAttention, "x"));
    std::filesystem::remove(healthFile());
    fake.advance(2);
    EXPECT_TRUE(linesAre(LineTexts::needsRepair, "x"));
    EXPECT_EQ(launches(), 0u);
}

TEST_F(SupervisionTest, ARuntimeValueHoldingANulIsNoConfigurationAtAll) {
    // Such a value can be neither a path nor an environment value.
    writeRuntime(R"({"python": "/usr/bin/python3", "data": "/d\u0000x"})");
    startApp();
    EXPECT_TRUE(app->configuration().empty());
    EXPECT_TRUE(linesAre(LineTexts::needsRepair, ""));
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(fake.processes.failedInvocations.empty()) << "no start is even tried";
}

TEST_F(SupervisionTest, AReadableReportReplacesTheLaunchTextsInTheSamePass) {
    configureWorker();
    fake.processes.failLaunches = true;
    writeHealth(R"({"status": "needs_attention", "detail": "Grant access"})");
    startApp();
    EXPECT_EQ(fake.processes.failedInvocations.size(), 1u);
    EXPECT_TRUE(linesAre(LineTexts::needsAttention, "Grant access"));
}

TEST_F(SupervisionTest, AJustLaunchedWorkerCountsAsRunningWithItsNewIdentifier) {
    configureWorker();
    // The first worker will get pid 4000.
    writeRunningReport(4000);
    startApp();
    EXPECT_TRUE(linesAre(LineTexts::running, LineTexts::runningDetail));
}

TEST_F(SupervisionTest, AnUnreadableReportLeavesBothLinesAlone) {
    configureWorker();
    startApp();
    exitWorker(lastWorker());
    for (const char* text : {"", "[1]", "{\"status\": \"running\"", "42"}) {
        writeHealth(text);
        app->tick();
        EXPECT_TRUE(linesAre(LineTexts::needsAttention, LineTexts::enableAccessDetail)) << text;
    }
}

TEST_F(SupervisionTest, APausedPassShowsThePausedTextsAndTouchesNothingElse) {
    configureWorker();
    writeMarker();
    writeHealth(R"({"status": "needs_attention"})");
    startApp();
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(linesAre(LineTexts::paused, LineTexts::pausedDetail));

    // A held worker is left alone while the marker exists.
    std::filesystem::remove(marker());
    app->tick();
    ASSERT_EQ(launches(), 1u);
    std::filesystem::create_directory(marker());  // a folder counts as well
    app->tick();
    EXPECT_EQ(lastWorker().terminateRequests, 0);
    EXPECT_TRUE(linesAre(LineTexts::paused, LineTexts::pausedDetail));
}

TEST_F(SupervisionTest, APassDoesNothingOnceQuitting) {
    configureWorker();
    writeMarker();
    startApp();
    app->applicationWillTerminate();
    std::filesystem::remove(marker());
    writeHealth(R"({"status": "needs_attention"})");
    app->tick();
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(linesAre(LineTexts::paused, LineTexts::pausedDetail));
}

}  // namespace
}  // namespace verrin
