// One launcher per worker data folder, whatever bundle it runs from.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/linux/FolderClaims.h"
#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

namespace fs = std::filesystem;

constexpr const char* startupLine = "Messages Verrin launcher started\n";

std::string refusal(pid_t holder) {
    return "Messages Verrin is already running (pid " + std::to_string(holder) + ")\n";
}

void expectRefused(const LauncherHarness::Run& run, pid_t holder) {
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.seconds, 1.0);
    EXPECT_EQ(run.standardError, refusal(holder)) << "no start-up line: it never starts";
}

std::set<std::string> entriesBelow(const std::string& folder) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.insert(entry.path().string());
    return entries;
}

TEST(SingleInstance, ASecondLauncherForTheSameDataFolderSaysSoAndStartsNothing) {
    LauncherHarness first;
    first.writeRuntime();
    first.start();
    ASSERT_TRUE(first.waitForWorkers(1, 10));

    for (const char* companion : {"0", "1"}) {
        SCOPED_TRACE(std::string("the same bundle, TASK_VERRIN_COMPANION=") + companion);
        expectRefused(first.runAnother({{"TASK_VERRIN_COMPANION", companion}}), first.pid());
    }
    {
        SCOPED_TRACE("a holder that is stopped, not stopping");
        first.sendSignal(SIGSTOP);
        expectRefused(first.runAnother(), first.pid());
        first.sendSignal(SIGCONT);
    }
    // Another bundle whose configuration names the same folder, spelled otherwise.
    LauncherHarness copy;
    fs::create_directory_symlink(first.dataFolder(), copy.path("link"));
    for (const std::string& spelling :
         {first.dataFolder() + "/", copy.path("link"), copy.path("link/../mw"), first.path("data/./mw/../mw")}) {
        SCOPED_TRACE("a copy of the bundle, the folder as " + spelling);
        copy.writeFile("Messages Verrin.app/Contents/Resources/runtime.json",
                       R"({"python": "/usr/bin/python3", "root": ")" + copy.workerRoot() + R"(", "messages": ")" +
                           spelling + R"("})");
        expectRefused(copy.runAnother(), first.pid());
    }
    if (std::system("unshare -rn true 2>/dev/null") == 0) {
        SCOPED_TRACE("in a user and network namespace of its own");
        first.runUnder({"unshare", "-rn"});
        expectRefused(first.runAnother(), first.pid());
    }
    waitUntil(1.0, [] { return false; });
    EXPECT_EQ(first.workerPids().size(), 1u);
    EXPECT_TRUE(copy.workerPids().empty());
    EXPECT_EQ(first.standardError(), startupLine);
}

TEST(SingleInstance, ALauncherThatComesWhileTheHolderStopsServesOnceItHasGone) {
    LauncherHarness first;
    first.writeRuntime();
    first.start({{"FIXTURE_MODE", "slow-exit"}, {"FIXTURE_EXIT_DELAY", "2"}});
    ASSERT_TRUE(first.waitForWorkers(1, 10));
    const pid_t oldWorker = first.workerPids()[0];
    ASSERT_TRUE(waitUntil(10, [&] { return first.workerReady(oldWorker); }));
    first.sendSignal(SIGTERM);
    const Environment environment{{"XDG_RUNTIME_DIR", launcherRuntimeFolder()}};
    ASSERT_TRUE(waitUntil(5, [&] {
        auto holder = linux_platform::currentHolder(environment, first.dataFolder());
        return holder && holder->state == linux_platform::ClaimHolder::State::stopping;
    }));

    LauncherHarness next;
    next.writeFile("Messages Verrin.app/Contents/Resources/runtime.json",
                   R"({"python": "/usr/bin/python3", "root": ")" + next.workerRoot() + R"(", "messages": ")" +
                       first.dataFolder() + R"("})");
    next.start();
    ASSERT_TRUE(next.waitForWorkers(1, 15));
    EXPECT_FALSE(processAlive(oldWorker)) << "the new worker starts only once the old one has gone";
    EXPECT_EQ(first.waitForExit(5), 0);
    EXPECT_EQ(next.standardError(), startupLine);
    EXPECT_EQ(first.termsReceived(oldWorker), 1);
}

TEST(SingleInstance, TheClaimTouchesNothingInTheWorkersFolders) {
    LauncherHarness first;
    first.writeRuntime(first.path("no/such/python3"));  // no worker either: nothing else writes there
    first.start();
    ASSERT_TRUE(waitUntil(5, [&] { return first.standardError() == startupLine; }));
    const auto data = entriesBelow(first.dataFolder()), root = entriesBelow(first.workerRoot());
    expectRefused(first.runAnother(), first.pid());
    EXPECT_EQ(entriesBelow(first.dataFolder()), data);
    EXPECT_EQ(entriesBelow(first.workerRoot()), root);
}

TEST(SingleInstance, LaunchersWithDifferentDataFoldersRunSideBySide) {
    LauncherHarness one, two;
    one.writeRuntime();
    two.writeRuntime();
    one.start();
    two.start();
    EXPECT_TRUE(one.waitForWorkers(1, 10));
    EXPECT_TRUE(two.waitForWorkers(1, 10));
    EXPECT_EQ(one.standardError(), startupLine);
    EXPECT_EQ(two.standardError(), startupLine);
}

TEST(SingleInstance, AKilledLauncherLeavesNothingThatBlocksTheNextStart) {
    LauncherHarness launcher;
    launcher.writeRuntime();
    launcher.start();
    ASSERT_TRUE(launcher.waitForWorkers(1, 10));
    launcher.sendSignal(SIGKILL);
    ASSERT_TRUE(launcher.waitForExit(5).has_value());
    // Its worker lives on as an orphan; the new launcher starts one of its own.
    launcher.start();
    ASSERT_TRUE(launcher.waitForWorkers(2, 10));
    EXPECT_EQ(launcher.standardError(), startupLine);
    expectRefused(launcher.runAnother(), launcher.pid());
}

}  // namespace
}  // namespace verrin::integration
