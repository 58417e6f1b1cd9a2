// A worker that crashes at once, over and over: the launcher keeps its
// descriptors and private memory where they were and leaves no zombie.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

constexpr std::size_t crashesAfterTheFirst = 5;

std::size_t descriptorCount(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

long privateDirtyKilobytes(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Private_Dirty:", 0) == 0) return std::stol(line.substr(14));
    return -1;
}

bool reaped(pid_t worker) { return !std::filesystem::exists("/proc/" + std::to_string(worker)); }

// Waits until `count` workers have started and the last one is reaped, then
// lets the launcher's exit step run.
bool settleAfterCrash(const LauncherHarness& launcher, std::size_t count) {
    if (!launcher.waitForWorkers(count, 25)) return false;
    const pid_t last = launcher.workerPids().back();
    if (!waitUntil(5, [&] { return reaped(last); })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

TEST(CrashLoopSoak, FiveCrashesInARowLeaveDescriptorsMemoryAndNoZombie) {
    LauncherHarness launcher;
    launcher.writeRuntime();
    launcher.start({{"FIXTURE_MODE", "exit"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
    ASSERT_TRUE(settleAfterCrash(launcher, 1)) << "the first worker did not start and exit";
    const std::size_t descriptorsBefore = descriptorCount(launcher.pid());
    const long dirtyBefore = privateDirtyKilobytes(launcher.pid());

    for (std::size_t crash = 1; crash <= crashesAfterTheFirst; ++crash) {
        ASSERT_TRUE(settleAfterCrash(launcher, 1 + crash)) << "crash " << crash;
        for (pid_t worker : launcher.workerPids()) EXPECT_FALSE(isZombie(worker)) << "worker " << worker;
    }
    const std::size_t descriptorsAfter = descriptorCount(launcher.pid());
    const long dirtyAfter = privateDirtyKilobytes(launcher.pid());
    std::cout << "launcher descriptors: " << descriptorsBefore << " -> " << descriptorsAfter << "\n"
              << "launcher Private_Dirty: " << dirtyBefore << " kB -> " << dirtyAfter << " kB over "
              << crashesAfterTheFirst << " crashes\n";

    EXPECT_TRUE(processAlive(launcher.pid())) << "the launcher itself kept running";
    EXPECT_EQ(launcher.workerPids().size(), 1 + crashesAfterTheFirst) << "exactly one worker per back-off";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    ASSERT_GT(dirtyBefore, 0);
    EXPECT_LE(dirtyAfter, dirtyBefore) << "private memory grew";
    launcher.sendSignal(SIGTERM);
    EXPECT_EQ(launcher.waitForExit(5), 0);
}

}  // namespace
}  // namespace verrin::integration
