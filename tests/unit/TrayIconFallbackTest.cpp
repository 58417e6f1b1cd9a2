// When the X11 tray icon runs, on the fake loop, clock and process launcher:
// the choice for each kind of desktop, the pauses before a start, the end when
// a panel comes, and the restarts after an exit nobody asked for.
#include "platform/linux/tray/TrayIconFallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fake/FakePlatform.h"
#include "tests/support/TempFolder.h"

namespace verrin::linux_platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Priority = Journal::Priority;

TEST(TrayIconChoice, OnlyAnX11SessionWithNoPanelThatDrawsTheItemRunsTheIconAndOnlyOnceTheWaitIsOver) {
    using enum SessionDisplay;
    using enum WatcherState;
    using enum TrayIconStep;
    struct Row {
        SessionDisplay display;
        WatcherState watcher;
        bool waited;
        TrayIconStep step;
    };
    const std::vector<Row> rows{
        {x11, absent, false, wait},    {x11, absent, true, run},        {x11, hostless, false, wait},
        {x11, hostless, true, run},    {x11, hosted, true, stop},       {x11, unknown, true, stop},
        {wayland, absent, true, stop}, {wayland, hostless, true, stop}, {none, absent, true, stop},
        {none, unknown, false, stop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(row.display) << " " << static_cast<int>(row.watcher) << " " << row.waited);
        EXPECT_EQ(trayIconStep(row.display, row.watcher, row.waited), row.step);
    }
}

TEST(TrayIconChoice, TheSessionDisplayIsWaylandWheneverItsSocketIsNamedEvenBesideXwayland) {
    EXPECT_EQ(sessionDisplayOf({{"DISPLAY", ":0"}}), SessionDisplay::x11);
    EXPECT_EQ(sessionDisplayOf({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}), SessionDisplay::wayland);
    EXPECT_EQ(sessionDisplayOf({{"WAYLAND_DISPLAY", "wayland-0"}}), SessionDisplay::wayland);
    EXPECT_EQ(sessionDisplayOf({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}), SessionDisplay::none);
    EXPECT_EQ(sessionDisplayOf({}), SessionDisplay::none);
}

// A bundle set up before the program existed has no link to it: the copy beside
// the launcher's own file is the one of the same build.
TEST(TrayIconChoice, TheProgramBesideTheLaunchersOwnFileComesFirstAndTheBundlesOtherwise) {
    const testing_support::TempFolder installed;
    const std::string beside = installed.write("messages-verrin-tray", "");
    const std::string inBundle = "/home/u/M.app/Contents/MacOS/messages-verrin-tray";
    EXPECT_EQ(TrayIconFallback::programIn(installed.path(), "/home/u/M.app", {}).executable, beside);
    EXPECT_EQ(TrayIconFallback::programIn(installed / "elsewhere", "/home/u/M.app", {}).executable, inBundle);
    EXPECT_EQ(TrayIconFallback::programIn("", "/home/u/M.app", {}).executable, inBundle);
}

constexpr TrayIconPauses pauses{.grace = 5, .afterWatcher = 1, .firstRestart = 1, .lastRestart = 8, .steadyRun = 60};

class TrayIconRuns : public ::testing::Test {
protected:
    explicit TrayIconRuns(Environment environment = {{"DISPLAY", ":0"}, {"DESKTOP_STARTUP_ID", "x_TIME1"}})
        : host(hostWith(std::move(environment))),
          fallback(fake.loop, fake.processes, fake.clock, fake.journal, host, pauses) {}

    static fake::FakeHost hostWith(Environment environment) {
        fake::FakeHost made;
        made.env = std::move(environment);
        made.bundle = "/b/M.app";
        return made;
    }

    std::size_t launched() const { return fake.processes.processes.size(); }
    fake::FakeProcessState& last() { return *fake.processes.processes.back(); }
    std::vector<std::string> journal(Priority priority) const {
        std::vector<std::string> messages;
        for (const auto& entry : fake.journal.entries)
            if (entry.priority == priority) messages.push_back(entry.message);
        return messages;
    }
    void exportAndLose(WatcherState watcher) {
        fallback.itemExported(":1.7", "/item");
        fake.loop.drain();
        fallback.watcherIs(watcher);
    }

    fake::FakePlatform fake;
    fake::FakeHost host;
    TrayIconFallback fallback;
};

TEST_F(TrayIconRuns, StartsAfterTheGraceEndsWhenAPanelComesAndComesBackAfterThePauseOnceItLeaves) {
    exportAndLose(WatcherState::absent);
    fake.advance(4.9);
    EXPECT_EQ(launched(), 0u);
    fake.advance(0.2);
    ASSERT_EQ(launched(), 1u);
    EXPECT_EQ(last().spec.executable, "/b/M.app/Contents/MacOS/messages-verrin-tray");
    EXPECT_THAT(last().spec.arguments, ElementsAre("--item", ":1.7", "--path", "/item"));
    // A start-up token is the launcher's own, spent long ago.
    EXPECT_EQ(last().spec.environment, (Environment{{"DISPLAY", ":0"}}));
    host.env["XAUTHORITY"] = "/run/x";
    EXPECT_THAT(journal(Priority::notice), ElementsAre(HasSubstr("X11 system tray (messages-verrin-tray, pid 4000)")));

    fallback.watcherIs(WatcherState::hosted);
    EXPECT_EQ(last().terminateRequests, 1);
    fake.advance(0.1);
    EXPECT_TRUE(last().destroyed) << "held until its exit was reported, then let go";
    EXPECT_THAT(journal(Priority::notice).back(), HasSubstr("the X11 tray icon (pid 4000) ends"));

    fallback.watcherIs(WatcherState::absent);
    fake.advance(0.9);
    EXPECT_EQ(launched(), 1u);
    fake.advance(0.2);
    ASSERT_EQ(launched(), 2u);
    EXPECT_EQ(last().terminateRequests, 0);
    EXPECT_EQ(last().spec.environment, (Environment{{"DISPLAY", ":0"}, {"XAUTHORITY", "/run/x"}}))
        << "the environment as it is at the start";
    EXPECT_THAT(journal(Priority::warning), ::testing::IsEmpty());
}

TEST_F(TrayIconRuns, AWallClockSetBackNeverStretchesTheGrace) {
    fallback.itemExported(":1.7", "/item");
    fake.stepWallClock(-3600);
    fallback.watcherIs(WatcherState::absent);
    fake.advance(5.1);
    EXPECT_EQ(launched(), 1u);
}

TEST_F(TrayIconRuns, AWatcherWithNoHostShowsTheIconUntilAHostRegisters) {
    exportAndLose(WatcherState::hostless);
    fake.advance(5.1);
    ASSERT_EQ(launched(), 1u);
    fallback.watcherIs(WatcherState::hosted);
    EXPECT_EQ(last().terminateRequests, 1);
    // A host that registers while the icon waits to start again cancels the start.
    fallback.watcherIs(WatcherState::hostless);
    fake.advance(0.5);
    fallback.watcherIs(WatcherState::hosted);
    fake.advance(60);
    EXPECT_EQ(launched(), 1u);
}

TEST_F(TrayIconRuns, AnUnaskedExitIsJournaledOnceAndRestartedWithGrowingPausesOnlyWhileStillNeeded) {
    exportAndLose(WatcherState::absent);
    fake.advance(5.1);
    std::vector<double> restartedAfter;
    for (std::size_t runs = 1; runs <= 5; ++runs) {
        ASSERT_EQ(launched(), runs);
        last().exitAs = {true, 11};
        fake.processes.exit(last());
        const double exitedAt = fake.clock.now();
        while (launched() == runs && fake.clock.now() < exitedAt + 30) fake.advance(0.25);
        restartedAfter.push_back(fake.clock.now() - exitedAt);
    }
    EXPECT_THAT(restartedAfter, ElementsAre(1, 2, 4, 8, 8));
    EXPECT_THAT(journal(Priority::warning),
                ElementsAre("The X11 tray icon (pid 4000) was ended by signal 11; it starts again in 1 s, after longer "
                            "pauses if it keeps ending, while no panel draws status items"));
    EXPECT_EQ(journal(Priority::notice).size(), 1u) << "the start is journaled once";

    // After a steady run the pauses start over, and the next exit is journaled again.
    fake.advance(61);
    fake.processes.exit(last());
    fake.advance(1.1);
    EXPECT_EQ(launched(), 7u);
    EXPECT_EQ(journal(Priority::warning).size(), 2u);

    // An exit while a panel is coming is not followed by a start.
    fake.processes.exit(last());
    fallback.watcherIs(WatcherState::hosted);
    fake.advance(60);
    EXPECT_EQ(launched(), 7u);
}

TEST_F(TrayIconRuns, AProgramThatCannotStartIsTriedAgainAndTheStartIsJournaledWhenItWorks) {
    fake.processes.failLaunches = true;
    exportAndLose(WatcherState::absent);
    fake.advance(5.1);
    fake.advance(1.1);
    EXPECT_EQ(fake.processes.failedInvocations.size(), 2u);
    ASSERT_EQ(journal(Priority::warning).size(), 1u);
    EXPECT_THAT(journal(Priority::warning)[0],
                HasSubstr("cannot start (/b/M.app/Contents/MacOS/messages-verrin-tray): "));
    EXPECT_EQ(fake.journal.entries.back().fields, (Journal::Fields{{"ERRNO", "2"}}));
    fake.processes.failLaunches = false;
    fake.advance(2.1);
    EXPECT_EQ(launched(), 1u);
    EXPECT_EQ(journal(Priority::notice).size(), 1u);
}

TEST_F(TrayIconRuns, TheBusGoingOrTheFallbackGoingEndsTheIconWithoutSayingAPanelCame) {
    exportAndLose(WatcherState::absent);
    fake.advance(5.1);
    fallback.itemWithdrawn();
    EXPECT_EQ(last().terminateRequests, 1);
    fallback.watcherIs(WatcherState::absent);
    fake.advance(60);
    EXPECT_EQ(launched(), 1u) << "no item on the bus, nothing for the icon to show";
    EXPECT_EQ(journal(Priority::notice).size(), 1u);

    fallback.itemExported(":1.9", "/item");
    fallback.watcherIs(WatcherState::absent);
    fake.advance(5.1);
    ASSERT_EQ(launched(), 2u);
    EXPECT_THAT(last().spec.arguments, ElementsAre("--item", ":1.9", "--path", "/item"));
    {
        TrayIconFallback second(fake.loop, fake.processes, fake.clock, fake.journal, host, pauses);
        second.itemExported(":1.9", "/item");
        second.watcherIs(WatcherState::absent);
        fake.advance(5.1);
        ASSERT_EQ(launched(), 3u);
    }
    EXPECT_EQ(last().terminateRequests, 1) << "ended with the launcher";
}

class TrayIconOnWayland : public TrayIconRuns {
protected:
    TrayIconOnWayland() : TrayIconRuns({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}) {}
};

TEST_F(TrayIconOnWayland, NeverStarts) {
    EXPECT_FALSE(fallback.possible());
    exportAndLose(WatcherState::absent);
    fake.advance(60);
    EXPECT_EQ(launched(), 0u);
    EXPECT_TRUE(fake.loop.timers.empty());
}

}  // namespace
}  // namespace verrin::linux_platform
