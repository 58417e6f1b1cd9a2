/*
 * Checks how the launcher comes up and goes down on the fake platform: what construction alone
 * reads, what start sets up, when it gives way to another launcher, and how signals and failed
 * set-up end it. Fakes are primed before start, because start already claims the data folder and
 * runs the first pass. Later passes come from advancing the fake clock, and queued signal handlers
 * run when the loop is drained. Tests with several rows build a fresh platform for each, so counts
 * and output start from nothing, and borrow the fixture's bundle path.
 */
#include <algorithm>
#include <csignal>

#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using StartupTest = LauncherTest;

TEST_F(StartupTest, CreationResolvesTheMapAndModeAndStartsNothing) {
    configureWorker();
    // The mode is read while the launcher is constructed, so the variable has to be in place
    // before create().
    fake.host.env["TASK_VERRIN_COMPANION"] = "1";
    VerrinApp& launcher = create();
    EXPECT_EQ(launcher.configuration().at("python"), "/usr/bin/python3");
    EXPECT_TRUE(launcher.companion());
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(fake.loop.timers.empty());
    EXPECT_TRUE(fake.loop.signalSources.empty());
    EXPECT_EQ(fake.host.standardError, "");
}

TEST_F(StartupTest, StartActsOnceAndTheFirstPassLaunchesAtOnce) {
    configureWorker();
    VerrinApp& launcher = startApp();
    // With the call inside startApp and the one from run, start is entered three times. The single
    // status item, timer, worker and output line below show that the repeats change nothing.
    launcher.start();
    fake.application.run();  // applicationDidFinishLaunching calls start again

    EXPECT_EQ(fake.host.standardError, "Messages Verrin launcher started\n");
    EXPECT_EQ(fake.statusBar.items().size(), 1u);
    ASSERT_EQ(launcher.signals().size(), 3u);
    EXPECT_EQ(launcher.signals()[0]->signalNumber(), SIGTERM);
    EXPECT_EQ(launcher.signals()[1]->signalNumber(), SIGINT);
    EXPECT_EQ(launcher.signals()[2]->signalNumber(), SIGHUP);
    ASSERT_EQ(fake.loop.timers.size(), 1u);
    EXPECT_EQ(fake.loop.timers[0]->interval, 2.0);
    // No time has been advanced, so this worker comes from a pass made within start and not from
    // the two-second timer.
    EXPECT_EQ(launches(), 1u);
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), ""));
}

TEST_F(StartupTest, WhenAnotherLauncherServesTheDataFolderStartSaysSoAndStartsNothing) {
    configureWorker();
    struct Case {
        const char* companion;
        std::int32_t holder;  // 0: the claim names no process
        const char* line;
    };
    // The first two rows differ in mode alone and expect the same line, so companion mode gives
    // way too. A holder of 0 leaves the pid out of the message.
    for (const Case& c : {Case{"0", 1234, "Messages Verrin is already running (pid 1234)\n"},
                          Case{"1", 1234, "Messages Verrin is already running (pid 1234)\n"},
                          Case{"0", 0, "Messages Verrin is already running\n"}}) {
        SCOPED_TRACE(c.line);
        fake::FakePlatform local;
        // The borrowed bundle leads to the runtime.json written above, which is why the claim
        // below is expected on the fixture's data folder.
        local.host.bundle = fake.host.bundle;
        local.host.env["TASK_VERRIN_COMPANION"] = c.companion;
        local.folderClaims.answer = {Claim::Kind::heldElsewhere, c.holder, {}, 0};
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        local.application.setDelegate(launcher);
        launcher->start();
        local.application.run();
        EXPECT_EQ(local.folderClaims.claimed, std::vector<std::string>{dataFolder()});
        EXPECT_EQ(local.host.standardError, c.line);
        EXPECT_EQ(local.application.terminations, 1);
        EXPECT_TRUE(launcher->quitting());
        EXPECT_TRUE(local.processes.processes.empty());
        EXPECT_TRUE(local.statusBar.items().empty());
        EXPECT_TRUE(launcher->signals().empty());
        EXPECT_TRUE(local.loop.timers.empty());
    }
}

TEST_F(StartupTest, AClaimWholeOrInPartLetsTheLauncherStartAndNoClaimAtAllAbortsTheLaunch) {
    configureWorker();
    struct Case {
        Claim answer;
        bool starts;
    };
    // The kind decides, not the reason: the second row carries a reason and still starts. Only the
    // unavailable claim aborts, and its EMFILE must arrive with the abort.
    const Case cases[] = {
        {{Claim::Kind::claimed, 0, "", 0}, true},
        {{Claim::Kind::claimed, 0, "no room for claim files", 0}, true},
        {{Claim::Kind::unavailable, 0, "cannot open the data folder", EMFILE}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.reason);
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        local.folderClaims.answer = c.answer;
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        // An aborted start leaves out the started line, so the output stays empty on this fake
        // host.
        EXPECT_EQ(local.host.standardError, c.starts ? "Messages Verrin launcher started\n" : "");
        EXPECT_EQ(local.processes.processes.size(), c.starts ? 1u : 0u);
        const std::vector<std::string> aborted{"no claim on the data folder"};
        EXPECT_EQ(local.application.abortedLaunches, c.starts ? std::vector<std::string>{} : aborted);
        if (!c.starts) {
            EXPECT_EQ(local.application.abortErrors, std::vector<int>{EMFILE});
        }
    }
}

// The pass's claim: the worker an earlier launcher left holds off ours, the
// claim names each worker we run, and a folder that has become one another
// launcher serves makes this one end in order.
TEST_F(StartupTest, APassStartsNoWorkerWhileAnEarlierOneRunsAndGivesWayToTheHolderOfANewFolder) {
    configureWorker();
    // Set before the start, since the pass inside start would otherwise launch a worker at once.
    fake.folderClaims.earlier = 777;
    VerrinApp& launcher = startApp();
    // Thirty seconds at one pass every two seconds is about fifteen passes, enough to show both
    // that none launches and that the waiting message is not repeated.
    fake.advance(30);
    EXPECT_EQ(launches(), 0u);
    // Once the earlier worker is gone, the next pass launches ours without a new start.
    fake.folderClaims.earlier = 0;
    fake.advance(2);
    ASSERT_EQ(launches(), 1u);
    EXPECT_EQ(fake.folderClaims.recordedWorkers, std::vector<std::int32_t>{lastWorker().pid});
    const auto waited = std::count_if(fake.journal.entries.begin(), fake.journal.entries.end(), [](const auto& entry) {
        return entry.message.find("Waiting for worker 777") == 0;
    });
    EXPECT_EQ(waited, 1) << "said once, not each pass";
    EXPECT_GT(fake.folderClaims.follows, 0);
    EXPECT_EQ(fake.folderClaims.lastFollowed, dataFolder());

    // From here the follow made by a pass finds another holder, so a launcher that is already
    // supervising must stop its own worker and quit.
    fake.folderClaims.followAnswer = {Claim::Kind::heldElsewhere, 4321, {}, 0};
    fake.advance(2);
    EXPECT_TRUE(launcher.quitting());
    EXPECT_EQ(fake.application.terminations, 1);
    EXPECT_EQ(lastWorker().terminateRequests, 1) << "its worker is stopped in order";
}

TEST_F(StartupTest, CompanionModeSupervisesWithoutAStatusItem) {
    configureWorker();
    fake.host.env["TASK_VERRIN_COMPANION"] = "1";
    VerrinApp& launcher = startApp();
    EXPECT_TRUE(fake.statusBar.items().empty());
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), ""));
    EXPECT_EQ(launcher.signals().size(), 3u);
    EXPECT_EQ(fake.loop.timers.size(), 1u);
    EXPECT_EQ(launches(), 1u);
    // Both lines follow events as in standalone mode.
    exitWorker(lastWorker());
    // One pass later the exit shows in the lines. Status 0 counts as trouble as well, and the
    // detail gives the time of the next start instead of a launch in this pass.
    fake.advance(2);
    EXPECT_TRUE(linesAre(menuText(MenuText::needsAttention), "Worker exited with status 0; next start at 08:00:15"));
}

TEST_F(StartupTest, TheTimerRunsAPassEveryTwoSecondsAndHoldsTheLauncherWeakly) {
    configureWorker();
    startApp();
    // Written after start has made its first pass, so the report goes unnoticed until the timer
    // fires at 2.0 seconds: 1.9 is still too early, and the further 0.1 reaches it.
    writeRunningReport(lastWorker().pid);
    fake.advance(1.9);
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), ""));
    fake.advance(0.1);
    EXPECT_TRUE(linesAre(menuText(MenuText::running), menuText(MenuText::runningDetail)));

    // This handle keeps the timer usable after the launcher is released, so its block can be
    // called by hand.
    auto timer = fake.loop.timers[0];
    app.reset();
    timer->block();  // a firing after the launcher is gone does nothing
    EXPECT_EQ(launches(), 1u);
}

TEST_F(StartupTest, EachSignalSetsQuittingAndTerminatesTheApplication) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        // The delegate is how the application reaches the launcher on termination. Without it
        // applicationWillTerminate would not run, and the timer checked below would stay valid.
        local.application.setDelegate(launcher);
        launcher->start();
        local.loop.raise(signal);
        EXPECT_FALSE(launcher->quitting()) << "the handler runs on the main queue, not at delivery";
        local.loop.drain();
        EXPECT_TRUE(launcher->quitting()) << signal;
        EXPECT_EQ(local.application.terminations, 1) << signal;
        EXPECT_FALSE(launcher->timer()->isValid()) << "applicationWillTerminate ran";
        EXPECT_EQ(local.folderClaims.stopsAnnounced, 1) << "a newcomer is told to wait for the claim";
    }
}

TEST_F(StartupTest, WithoutASignalSourceOrTheTimerTheLaunchIsAbortedBeforeAnyWorkerStarts) {
    struct Case {
        const char* what;
        std::vector<int> failingSignals;
        bool failTimers;
    };
    const Case cases[] = {
        {"no SIGTERM source", {SIGTERM}, false},
        {"no SIGINT source", {SIGINT}, false},
        {"no SIGHUP source", {SIGHUP}, false},
        {"no supervision timer", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        // With a worker that could be launched, the empty process list below is owed to the abort
        // and not to a missing configuration.
        configureWorker();
        local.loop.failingSignals = c.failingSignals;
        local.loop.failTimers = c.failTimers;
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        local.application.setDelegate(launcher);
        launcher->start();
        // The row's name is also the exact text expected from the abort, so rewording one means
        // rewording the other.
        EXPECT_EQ(local.application.abortedLaunches, std::vector<std::string>{c.what});
        EXPECT_EQ(local.application.abortErrors, std::vector<int>{fake::FakeMainLoop::setUpError})
            << "the abort tells the failure of the call that failed";
        EXPECT_TRUE(launcher->quitting());
        // Running the application enters start again, and the 30 seconds would cover many passes.
        // Neither may launch a worker or abort a second time.
        local.application.run();
        local.advance(30);
        EXPECT_TRUE(local.processes.processes.empty()) << "no worker, then or later";
        EXPECT_EQ(local.application.abortedLaunches.size(), 1u);
    }
}

TEST_F(StartupTest, ASignalAfterTheLauncherIsGoneStillTerminates) {
    startApp();
    // The signal handler has to cope without the launcher: there is nothing left to mark as
    // quitting, yet the application must still be told to terminate.
    app.reset();
    fake.loop.raise(SIGTERM);
    fake.loop.drain();
    EXPECT_EQ(fake.application.terminations, 1);
}

}  // namespace
}  // namespace verrin
