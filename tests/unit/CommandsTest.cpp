#include <fstream>

#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using CommandsTest = LauncherTest;
namespace fs = std::filesystem;

TEST_F(CommandsTest, RestartWhilePausedWithNoWorkerStartsOneWithinTheCall) {
    configureWorker();
    writeMarker();
    startApp();
    ASSERT_EQ(launches(), 0u);
    app->restart();
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(launches(), 1u);
}

TEST_F(CommandsTest, RestartCutsTheBackoffShort) {
    configureWorker();
    startApp();
    exitWorker(lastWorker());
    ASSERT_GT(app->nextStart(), fake.clock.now());
    app->restart();
    EXPECT_EQ(launches(), 2u);
}

TEST_F(CommandsTest, RestartWithARunningWorkerAsksOnceAndWaitsOutTheExitsBackoff) {
    configureWorker();
    startApp();
    auto& first = lastWorker();
    app->restart();
    EXPECT_EQ(first.terminateRequests, 1);
    EXPECT_EQ(launches(), 1u) << "no second worker while the first is held";
    exitWorker(first);
    const Instant exitStep = fake.clock.now();
    fake.advance(VerrinApp::launchBackoff - 0.1);
    EXPECT_EQ(launches(), 1u);
    fake.advance(VerrinApp::tickInterval + 0.1);
    EXPECT_EQ(launches(), 2u);
    EXPECT_GE(fake.clock.now(), exitStep + VerrinApp::launchBackoff);
}

TEST_F(CommandsTest, RestartAsksNoWorkerThatHasAlreadyEnded) {
    configureWorker();
    startApp();
    lastWorker().ended = true;
    app->restart();
    EXPECT_EQ(lastWorker().terminateRequests, 0);
}

TEST_F(CommandsTest, RestartWithNoInterpreterShowsNeedsRepair) {
    writeRuntime("{}");
    startApp();
    app->restart();
    EXPECT_TRUE(linesAre(menuText(MenuText::needsRepair), menuText(MenuText::noInterpreterDetail)));
}

TEST_F(CommandsTest, PauseWritesTheMarkerBeforeAskingTheWorkerToStop) {
    configureWorker();
    startApp();
    auto& w = lastWorker();
    bool markerAtRequest = false;
    w.onTerminate = [&] { markerAtRequest = fs::exists(marker()); };
    app->pause();
    EXPECT_TRUE(markerAtRequest);
    EXPECT_EQ(fs::file_size(marker()), 0u);
    EXPECT_EQ(w.terminateRequests, 1);
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));

    // The exit step's texts show until the next pass.
    exitWorker(w);
    EXPECT_TRUE(linesAre(menuText(MenuText::needsAttention), menuText(MenuText::enableAccessDetail)));
    fake.advance(2);
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
    fake.advance(30);
    EXPECT_EQ(launches(), 1u) << "nothing starts while paused";
}

TEST_F(CommandsTest, PauseAsksAHeldWorkerWithoutTestingWhetherItRuns) {
    configureWorker();
    startApp();
    lastWorker().ended = true;
    app->pause();
    EXPECT_EQ(lastWorker().terminateRequests, 1);
    app->pause();  // twice: the marker is written again, still empty
    EXPECT_EQ(fs::file_size(marker()), 0u);
}

TEST_F(CommandsTest, PauseThatCannotCreateTheFolderStillStopsTheWorker) {
    temp.write("data", "a regular file where the data folder must go");
    configureWorker();
    startApp();
    auto& w = lastWorker();
    app->pause();
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(w.terminateRequests, 1);
    exitWorker(w);
    fake.advance(VerrinApp::launchBackoff + VerrinApp::tickInterval);
    EXPECT_EQ(launches(), 2u) << "no marker, so the worker comes back after the back-off";
}

TEST_F(CommandsTest, RestartRemovesAFolderMarkerWithItsContents) {
    configureWorker();
    temp.write("data/mw/paused/inner/file", "x");
    startApp();
    app->restart();
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(launches(), 1u);
}

TEST_F(CommandsTest, SymbolicLinksAtTheMarkerAreNeverFollowedToChangeTheirTarget) {
    configureWorker();
    const std::string target = temp.write("precious.txt", "keep me");
    fs::create_directories(dataFolder());
    fs::create_symlink(target, marker());
    startApp();
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)))
        << "a link to an existing file counts";

    app->pause();
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me") << "pause must not empty the file a link points to";

    app->restart();
    EXPECT_FALSE(fs::exists(fs::symlink_status(marker())));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(CommandsTest, PauseOnALinkToNothingCreatesWhatItNamesAndStaysPaused) {
    configureWorker();
    fs::create_directories(dataFolder());
    const std::string target = temp / "elsewhere-paused";
    fs::create_symlink(target, marker());
    startApp();
    auto& w = lastWorker();
    EXPECT_FALSE(app->paused()) << "a link to nothing is no marker";

    app->pause();
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_TRUE(app->paused());
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
    exitWorker(w);
    fake.advance(2 * VerrinApp::launchBackoff);
    EXPECT_EQ(launches(), 1u) << "the worker stays stopped while paused";
    EXPECT_TRUE(linesAre(menuText(MenuText::paused), menuText(MenuText::pausedDetail)));
}

TEST_F(CommandsTest, TheOtherTwoCommandsOnlyAskTheWorkspace) {
    configureWorker();
    startApp();
    app->tick();
    const std::string status = statusLine();
    const Instant next = app->nextStart();
    app->permissions();
    app->showFolder();
    EXPECT_EQ(fake.workspace.fileAccessSettingsOpened, 1);
    ASSERT_EQ(fake.workspace.revealed.size(), 1u);
    EXPECT_EQ(fake.workspace.revealed[0], std::vector<std::string>{fake.host.bundle})
        << "the bundle, not the configured root";
    EXPECT_EQ(statusLine(), status);
    EXPECT_EQ(app->nextStart(), next);
    EXPECT_EQ(launches(), 1u);
}

}  // namespace
}  // namespace verrin
