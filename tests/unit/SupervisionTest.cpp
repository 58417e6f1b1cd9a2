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
    app->tick();
    EXPECT_TRUE(linesAre(menuText(MenuText::needsAttention), "Worker exited with status 0; next start at 08:00:20"));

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
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::waitingDetail)));
}

TEST_F(SupervisionTest, AnUnchangedReportTurnsStaleExactlyWhenItsUpdateIsTheFreshnessLimitOld) {
    configureWorker();
    startApp();
    const Instant written = fake.clock.now();
    writeRunningReport(lastWorker().pid, 0);
    // The bytes never change from here on, so every pass reads what the last one parsed.
    while (fake.clock.now() + VerrinApp::tickInterval < written + freshnessSeconds) {
        fake.advance(VerrinApp::tickInterval);
        ASSERT_TRUE(linesAre(menuText(MenuText::running), menuText(MenuText::runningDetail)))
            << fake.clock.now() - written;
    }
    fake.clock.set(written + freshnessSeconds - 0.001);
    app->tick();
    EXPECT_TRUE(linesAre(menuText(MenuText::running), menuText(MenuText::runningDetail)));
    fake.clock.set(written + freshnessSeconds);
    app->tick();
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::waitingDetail)));
    fake.advance(VerrinApp::tickInterval);
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::waitingDetail)));
}

// A start that fails says why, and no report a worker left behind can turn that into "starting…".
TEST_F(SupervisionTest, AFailedStartShowsWhyWithTheBadgeWhateverReportIsLeft) {
    struct Case {
        const char* name;
        const char* python;  // under temp when relative
        bool workerFolder;
        int error;
        const char* report;  // what an earlier worker left, "" for none
        std::string_view status;
        std::string detail;
        const char* what = "";  // the platform's words for the failed call, which go to the journal only
    };
    const std::string folder = temp / "app";
    const Case cases[] = {
        {"the interpreter is gone", "gone/python3", true, ENOENT, R"({"status": "running", "pid": 4000})",
         menuText(MenuText::needsRepair), "Interpreter " + temp / "gone/python3" + " is missing; next try at 08:00:15"},
        {"the worker's folder is gone", "/usr/bin/python3", false, ENOENT, "", menuText(MenuText::needsRepair),
         "Worker folder " + folder + " is missing; next try at 08:00:15"},
        {"the system refuses it", "/usr/bin/python3", true, EACCES, R"({"status": "needs_attention", "detail": "x"})",
         menuText(MenuText::needsAccess), "Cannot start /usr/bin/python3: Permission denied; next try at 08:00:15"},
        {"the system refuses it after the start", "/usr/bin/python3", true, ECHILD, "", menuText(MenuText::needsAccess),
         "Cannot start /usr/bin/python3: No child processes; next try at 08:00:15", "the event loop cannot watch it"},
        {"the system gives no reason", "/usr/bin/python3", true, 0, "", menuText(MenuText::needsAccess),
         "Cannot start /usr/bin/python3; next try at 08:00:15", "no reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        if (c.workerFolder) temp.write("app/messages_wendle.py", "");
        const std::string python = c.python[0] == '/' ? c.python : temp / c.python;
        std::string runtime = R"({"python": ")";
        runtime.append(python).append(R"(", "root": ")").append(folder);
        writeRuntime(runtime.append(R"(", "messages": ")").append(dataFolder()).append(R"("})"));
        if (*c.report) writeHealth(c.report);
        else std::filesystem::remove(healthFile());
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        local.processes.failLaunches = true;
        local.processes.failureError = c.error;
        local.processes.failureWhat = c.what;
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        EXPECT_EQ(launcher->child(), nullptr);
        EXPECT_EQ(launcher->presentation().statusLine, c.status);
        EXPECT_EQ(launcher->presentation().detailLine, c.detail);
        EXPECT_TRUE(local.statusBar.items().at(0)->shown().needsAttention);
        EXPECT_DOUBLE_EQ(launcher->nextStart(), local.clock.now() + VerrinApp::launchBackoff);
        local.advance(VerrinApp::launchBackoff - 1);
        EXPECT_EQ(local.processes.failedInvocations.size(), 1u) << "nothing tried inside the back-off";
        EXPECT_EQ(launcher->presentation().statusLine, c.status) << "each pass in between shows the same";
        local.advance(2);
        EXPECT_EQ(local.processes.failedInvocations.size(), 2u);
        EXPECT_EQ(launcher->presentation().detailLine, c.detail.substr(0, c.detail.size() - 8) + "08:00:31");
    }
}

TEST_F(SupervisionTest, AStartThatWorksAfterAFailedOneIsStartingAgain) {
    configureWorker();
    fake.processes.failLaunches = true;
    startApp();
    ASSERT_EQ(statusLine(), menuText(MenuText::needsAccess));
    fake.processes.failLaunches = false;
    fake.advance(VerrinApp::launchBackoff + 1);
    ASSERT_EQ(launches(), 1u);
    // No report yet: the start-up lines, not the failure's with a time gone by, and no badge.
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::startingDetail)));
    EXPECT_FALSE(item().shown().needsAttention);
    writeHealth(R"({"status": "running", "pid": 1})");  // not the new worker's
    app->tick();
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::waitingDetail)));
    EXPECT_FALSE(item().shown().needsAttention);
}

TEST_F(SupervisionTest, NoInterpreterRetriesEveryPassAndNoReportHidesIt) {
    writeRuntime(R"({"root": "/srv/app", "messages": ")" + dataFolder() + R"("})");
    writeHealth(R"({"status": "needs_attention", "detail": "x"})");
    startApp();
    EXPECT_TRUE(linesAre(menuText(MenuText::needsRepair), menuText(MenuText::noInterpreterDetail)));
    EXPECT_EQ(app->nextStart(), distantPast);
    std::filesystem::remove(healthFile());
    fake.advance(2);
    EXPECT_TRUE(linesAre(menuText(MenuText::needsRepair), menuText(MenuText::noInterpreterDetail)));
    EXPECT_TRUE(item().shown().needsAttention);
    EXPECT_EQ(launches(), 0u);
}

TEST_F(SupervisionTest, ARuntimeValueHoldingANulIsNoConfigurationAtAll) {
    // Such a value can be neither a path nor an environment value.
    writeRuntime(R"({"python": "/usr/bin/python3", "data": "/d\u0000x"})");
    startApp();
    EXPECT_TRUE(app->configuration().empty());
    EXPECT_TRUE(linesAre(menuText(MenuText::needsRepair), menuText(MenuText::noInterpreterDetail)));
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(fake.processes.failedInvocations.empty()) << "no start is even tried";
}

TEST_F(SupervisionTest, AJustLaunchedWorkerCountsAsRunningWithItsNewIdentifier) {
    configureWorker();
    // The first worker will get pid 4000.
    writeRunningReport(4000);
    startApp();
    EXPECT_TRUE(linesAre(menuText(MenuText::running), menuText(MenuText::runningDetail)));
}

TEST_F(SupervisionTest, AnUnreadableReportLeavesBothLinesAlone) {
    configureWorker();
    startApp();
    writeHealth(R"({"status": "needs_attention", "detail": "Grant access"})");
    app->tick();
    for (const char* text : {"", "[1]", "{\"status\": \"running\"", "42"}) {
        writeHealth(text);
        app->tick();
        EXPECT_TRUE(linesAre(menuText(MenuText::needsAttention), "Grant access")) << text;
    }
}

TEST_F(SupervisionTest, APausedPassShowsThePausedTextsAndTouchesNothingElse) {
    configureWorker();
    writeMarker();
    writeHealth(R"({"status": "needs_attention"})");
    startApp();
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));

    // A held worker is left alone while the marker exists.
    std::filesystem::remove(marker());
    app->tick();
    ASSERT_EQ(launches(), 1u);
    std::filesystem::create_directory(marker());  // a folder counts as well
    app->tick();
    EXPECT_EQ(lastWorker().terminateRequests, 0);
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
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
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
}

}  // namespace
}  // namespace verrin
