#include <algorithm>
#include <filesystem>
#include <set>

#include <gmock/gmock.h>

#include "menu/FailureLines.h"
#include "menu/StatusMenu.h"
#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using StatusMenuTest = LauncherTest;
using testing_support::TempFolder;
namespace fs = std::filesystem;

void installIcon(const testing_support::TempFolder& temp, const std::string& content = "") {
    const std::string resources = temp / "Messages Verrin.app/Contents/Resources";
    fs::create_directories(resources);
    if (content.empty())
        fs::copy_file(VERRIN_SOURCE_DIR "/resources/MenuBarTemplate.png", resources + "/MenuBarTemplate.png");
    else temp.write("Messages Verrin.app/Contents/Resources/MenuBarTemplate.png", content);
}

// Each trouble in one sentence: why, then when the next try is or that it has been made.
TEST(TroubleLines, SayWhyAndWhenInOneSentence) {
    using Kind = WorkerTrouble::Kind;
    struct Case {
        WorkerTrouble trouble;
        bool startedAgain;
        MenuText status;
        const char* detail;
    };
    const Case cases[] = {
        {WorkerTrouble::of(Kind::noInterpreter), false, MenuText::needsRepair,
         "No interpreter is configured; run messages-verrin-setup"},
        {WorkerTrouble::of(Kind::signaled, {}, 9), false, MenuText::needsAttention,
         "Worker ended by signal 9; next start at 08:00:15"},
        {WorkerTrouble::of(Kind::signaled, {}, 9), true, MenuText::needsAttention,
         "Worker ended by signal 9; started again at 07:59:58, no report yet"},
        {WorkerTrouble::of(Kind::scriptMissing, "/w/messages_wendle.py"), false, MenuText::needsRepair,
         "/w/messages_wendle.py is missing; next start at 08:00:15"},
        {WorkerTrouble::of(Kind::scriptMissing, "/w/messages_wendle.py"), true, MenuText::needsRepair,
         "/w/messages_wendle.py is missing; started again at 07:59:58, no report yet"},
        // Only an exit's trouble waits for a report of the next worker; a start that works ends the others.
        {WorkerTrouble::of(Kind::folderMissing, "/w"), true, MenuText::needsRepair,
         "Worker folder /w is missing; next try at 08:00:15"},
    };
    const Instant eight = 8 * 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        WorkerTrouble trouble = c.trouble;
        trouble.startedAgain = c.startedAgain;
        trouble.startedAgainAt = eight - 2 + 3600;
        const LinePair lines = troubleLines(trouble, eight + 15 + 3600, -3600);
        EXPECT_EQ(lines, (LinePair{std::string(menuText(c.status)), c.detail}));
    }
}

TEST_F(StatusMenuTest, TheItemIsShownOnceWithTheCommandsInMenuOrderAndTheStartUpLines) {
    configureWorker();
    startApp();
    app->start();
    ASSERT_EQ(fake.statusBar.items().size(), 1u);
    EXPECT_THAT(
        item().description().entries,
        ::testing::ElementsAre("Start / Restart", "Pause", "Full Disk Access Settings\u2026", "Show Verrin Folder"));
    EXPECT_EQ(item().description().toolTip, "Messages Verrin");
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::startingDetail)));
    EXPECT_EQ(item().shown(), app->presentation());
    EXPECT_TRUE(item().history().empty()) << "shown with the start-up lines, which the first pass kept";
}

TEST_F(StatusMenuTest, ChoosingAnEntryRunsItsOwnCommandAndAPositionPastTheEntriesDoesNothing) {
    configureWorker();
    startApp();
    for (std::size_t past : {std::size_t{4}, std::size_t{1000}}) item().choose(past);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(lastWorker().terminateRequests, 0);
    EXPECT_EQ(fake.workspace.fileAccessSettingsOpened, 0);
    EXPECT_TRUE(fake.workspace.revealed.empty());

    item().choose(1);  // Pause
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
    EXPECT_EQ(lastWorker().terminateRequests, 1);
    item().choose(2);  // Full Disk Access Settings…
    EXPECT_EQ(fake.workspace.fileAccessSettingsOpened, 1);
    EXPECT_TRUE(fake.workspace.revealed.empty());
    item().choose(3);  // Show Verrin Folder
    EXPECT_EQ(fake.workspace.revealed.size(), 1u);
    EXPECT_EQ(fake.workspace.fileAccessSettingsOpened, 1);
    item().choose(0);  // Start / Restart
    EXPECT_FALSE(fs::exists(marker()));

    // The item holds the launcher weakly: a choice that comes after it is gone does nothing.
    const auto shown = fake.statusBar.items().at(0);
    app.reset();
    shown->choose(1);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(StatusMenuTest, WithTheIconTheItemShowsATwentyPointTemplateImageAndNoTitle) {
    installIcon(temp);
    startApp();
    const StatusItemDescription& description = item().description();
    ASSERT_TRUE(description.icon.has_value());
    EXPECT_EQ(description.icon->width, 20.0);
    EXPECT_EQ(description.icon->height, 20.0);
    EXPECT_TRUE(description.icon->isTemplate);
    EXPECT_EQ(description.title, "");
    EXPECT_EQ(description.toolTip, "Messages Verrin");
}

TEST_F(StatusMenuTest, AMissingOrDamagedIconFallsBackToTheTitle) {
    for (const char* content : {"", "not a picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"}) {
        TempFolder bundleHome;
        fake::FakePlatform local;
        local.host.bundle = bundleHome / "Messages Verrin.app";
        if (*content) installIcon(bundleHome, content);
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        const StatusItemDescription& description = local.statusBar.items().at(0)->description();
        EXPECT_FALSE(description.icon.has_value()) << content;
        EXPECT_EQ(description.title, "MV");
        EXPECT_EQ(description.toolTip, "Messages Verrin");
        EXPECT_EQ(description.entries.size(), 4u);
    }
}

TEST_F(StatusMenuTest, TheTooltipShowsBothLinesAndAPassThatEndsOnANeedsLineAsksForAttention) {
    configureWorker();
    startApp();
    auto shows = [&](bool attention) {
        const StatusPresentation& shown = item().shown();
        const std::string expected = detailLine().empty() ? statusLine() : statusLine() + "\n" + detailLine();
        if (toolTipText(shown) == expected && shown.needsAttention == attention) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << '"' << toolTipText(shown) << "\" attention " << shown.needsAttention;
    };
    // The first pass has launched the worker; no report yet.
    EXPECT_TRUE(shows(false)) << statusLine();
    writeHealth(R"({"status": "needs_attention", "detail": "disk <full> & more"})");
    app->tick();
    EXPECT_TRUE(shows(true)) << "the worker's detail as it is; escaping is the panel's business";
    EXPECT_EQ(toolTipText(item().shown()), "Messages Verrin needs attention\ndisk <full> & more");

    // An exit shows why at once, lines and badge together, whatever report it left.
    exitWorker(lastWorker());
    EXPECT_TRUE(shows(true));
    EXPECT_EQ(detailLine(), "Worker exited with status 0; next start at 08:00:15");
    writeHealth(R"({"status": "starting"})");
    app->tick();
    EXPECT_TRUE(shows(true));
    EXPECT_EQ(detailLine(), "Worker exited with status 0; next start at 08:00:15");
    fake.advance(16);
    ASSERT_EQ(launches(), 2u);
    EXPECT_TRUE(shows(true)) << "the crash is shown until the new worker reports";
    EXPECT_EQ(detailLine(), "Worker exited with status 0; started again at 08:00:16, no report yet");
    writeHealth(R"({"status": "starting", "pid": )" + std::to_string(lastWorker().pid) + R"(, "updated_at": )" +
                std::to_string(fake.clock.now()) + "}");
    fake.advance(2);
    EXPECT_TRUE(linesAre(menuText(MenuText::starting), menuText(MenuText::waitingDetail)));
    EXPECT_TRUE(shows(false));
    app->pause();
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
    EXPECT_TRUE(shows(false));
}

TEST_F(StatusMenuTest, WithoutAnInterpreterTheRepairLineAsksForAttention) {
    writeRuntime("{}");
    startApp();
    EXPECT_EQ(statusLine(), menuText(MenuText::needsRepair));
    EXPECT_TRUE(item().shown().needsAttention);
    EXPECT_EQ(toolTipText(item().shown()), std::string(menuText(MenuText::needsRepair)) + "\n" +
                                               std::string(menuText(MenuText::noInterpreterDetail)));
}

// Each case stops a running worker as the user or a crash would, then runs the
// passes of the back-off; the item must never have asked for attention unless
// the case is a crash.
TEST_F(StatusMenuTest, AStopTheUserAskedForRaisesNoAlarmAndACrashRaisesItAtOnce) {
    struct Case {
        const char* name;
        void (VerrinApp::*command)();  // nothing: the worker crashes
        bool keepReport;  // the worker's last "running" report stays behind
        bool attentionAfterNextPass;
    };
    const Case cases[] = {
        {.name = "Pause", .command = &VerrinApp::pause, .keepReport = true, .attentionAfterNextPass = false},
        {.name = "Start / Restart",
         .command = &VerrinApp::restart,
         .keepReport = true,
         .attentionAfterNextPass = false},
        {.name = "Start / Restart with no report yet",
         .command = &VerrinApp::restart,
         .keepReport = false,
         .attentionAfterNextPass = false},
        {.name = "a crash at start, no report",
         .command = nullptr,
         .keepReport = false,
         .attentionAfterNextPass = true},
        {.name = "a crash after running, its report left behind",
         .command = nullptr,
         .keepReport = true,
         .attentionAfterNextPass = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        fake::FakePlatform local;
        local.host.bundle = home / "Messages Verrin.app";
        home.write("app/messages_wendle.py", "");
        home.write("Messages Verrin.app/Contents/Resources/runtime.json",
                   R"({"python": "/usr/bin/python3", "root": ")" + home / "app" + R"(", "messages": ")" +
                       home / "data" + R"("})");
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        const fake::RecordingStatusItem& item = *local.statusBar.items().at(0);
        auto& w = *local.processes.processes.back();
        if (c.keepReport)
            home.write("data/health.json", R"({"status": "running", "pid": )" + std::to_string(w.pid) +
                                               R"(, "updated_at": )" + std::to_string(local.clock.now()) + "}");
        launcher->tick();
        if (c.keepReport) {
            ASSERT_EQ(launcher->presentation().statusLine, menuText(MenuText::running));
        }
        if (c.command) (launcher.get()->*c.command)();
        local.processes.exit(w);
        local.loop.drain();
        EXPECT_EQ(launcher->presentation().statusLine, menuText(MenuText::needsAttention))
            << "the exit step's lines, as before";
        // A crash shows its trouble and its badge together, at once; a stop the user asked for asks for nothing.
        EXPECT_EQ(item.shown().needsAttention, c.command == nullptr) << launcher->presentation().detailLine;
        local.advance(2);
        EXPECT_EQ(item.shown().needsAttention, c.attentionAfterNextPass) << launcher->presentation().statusLine;
        if (c.attentionAfterNextPass) {
            EXPECT_EQ(launcher->presentation().statusLine, menuText(MenuText::needsAttention));
            // Raised while the next worker starts, until it reports.
            local.advance(12);
            EXPECT_TRUE(item.shown().needsAttention) << launcher->presentation().statusLine;
            local.advance(4);
            ASSERT_EQ(local.processes.processes.size(), 2u);
            EXPECT_TRUE(item.shown().needsAttention) << launcher->presentation().statusLine;
            const auto& next = *local.processes.processes.back();
            home.write("data/health.json", R"({"status": "running", "pid": )" + std::to_string(next.pid) +
                                               R"(, "updated_at": )" + std::to_string(local.clock.now()) + "}");
            local.advance(2);
            EXPECT_FALSE(item.shown().needsAttention) << launcher->presentation().statusLine;
            EXPECT_EQ(launcher->presentation().statusLine, menuText(MenuText::running));
            continue;
        }
        local.advance(20);  // the back-off, and the next start where nothing holds it off
        const auto& history = item.history();
        EXPECT_TRUE(
            std::none_of(history.begin(), history.end(), [](const auto& shown) { return shown.needsAttention; }));
    }
}

// Each worker exits unasked a second after its start, before it reports, with
// an old "running" report left behind: from the pass after the first exit on,
// the lines say so and the badge shows, at every moment, never "starting…".
TEST_F(StatusMenuTest, AWorkerThatKeepsExitingShowsItsTroubleAndTheBadgeTogetherAtEveryMoment) {
    configureWorker();
    writeRunningReport(4000, 0);
    startApp();
    std::set<std::string> details;
    bool troubleShown = false;
    for (int step = 0; step < 240; ++step) {
        auto& w = lastWorker();
        if (!w.ended && !w.exitAt) {
            w.exitAt = fake.clock.now() + 1;
            w.exitAs = {false, 3};
        }
        fake.advance(0.25);
        const StatusPresentation& shown = item().shown();
        troubleShown = troubleShown || shown.needsAttention;
        if (!troubleShown) continue;
        ASSERT_EQ(shown.statusLine, menuText(MenuText::needsAttention)) << step;
        ASSERT_TRUE(shown.needsAttention) << step;
        ASSERT_EQ(shown.detailLine, detailLine());
        details.insert(detailLine().substr(0, detailLine().find(" at ")));
    }
    EXPECT_GE(launches(), 4u);
    EXPECT_EQ(details, (std::set<std::string>{"Worker exited with status 3; next start",
                                              "Worker exited with status 3; started again"}));
}

TEST_F(StatusMenuTest, TheItemLooksPausedFromThePassThatFindsTheMarkerToThePassThatFindsItGone) {
    configureWorker();
    startApp();
    auto paused = [&] { return item().shown().paused; };
    EXPECT_FALSE(paused());
    app->pause();
    EXPECT_TRUE(paused());
    exitWorker(lastWorker());
    fake.advance(2);
    EXPECT_TRUE(paused());
    fs::remove(marker());  // removed by hand: the next pass sees it
    fake.advance(2);
    EXPECT_FALSE(paused());
    writeMarker();  // written by hand: likewise
    fake.advance(2);
    EXPECT_TRUE(paused());
    app->restart();
    EXPECT_FALSE(paused());
    EXPECT_FALSE(item().shown().needsAttention);
}

}  // namespace
}  // namespace verrin
