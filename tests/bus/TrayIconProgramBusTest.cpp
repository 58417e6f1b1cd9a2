// The built launcher on an X11 desktop whose panel draws no status items: it
// runs the tray-icon program of its bundle (here a stand-in that records its
// starts and ends) while no watcher is on the bus, and ends it while one is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BusSession.h"
#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr double patience = 20;  // seconds; a loaded machine is slow, a right answer still comes

struct StandIn {
    std::string event;  // "start" or "term"
    pid_t pid = 0;
    std::string arguments;
};

std::vector<StandIn> standIns(const std::string& records) {
    std::vector<StandIn> seen;
    for (const std::string& line : readLines(records)) {
        std::istringstream in(line);
        StandIn standIn;
        in >> standIn.event >> standIn.pid;
        std::getline(in >> std::ws, standIn.arguments);
        seen.push_back(standIn);
    }
    return seen;
}

TEST(TrayIconProgram, RunsWhileNoWatcherIsThereEndsWhenOneComesAndComesBackAfterAnUnaskedExit) {
    BusSession bus;
    LauncherHarness launcher;
    launcher.writeRuntime();
    const std::string program = launcher.bundle() + "/Contents/MacOS/messages-verrin-tray";
    fs::copy_file(VERRIN_SOURCE_DIR "/tests/integration/fixtures/bus/tray_icon_standin.py", program);
    const std::string records = launcher.path("tray-icon.txt");
    auto env = bus.environment();
    // No X server answers on this display; the launcher only needs to be told it is an X11 session.
    env.merge(std::map<std::string, std::optional<std::string>>{
        {"DISPLAY", ":79"}, {"WAYLAND_DISPLAY", std::nullopt}, {"TRAY_ICON_RECORDS", records}});
    const double started = wallClock();
    launcher.start(env);
    const std::string owner =
        bus.waitForOwner("org.kde.StatusNotifierItem-" + std::to_string(launcher.pid()) + "-1", patience);
    ASSERT_FALSE(owner.empty());

    auto count = [&](std::size_t n) { return waitUntil(patience, [&] { return standIns(records).size() >= n; }); };
    ASSERT_TRUE(count(1)) << launcher.standardError();
    EXPECT_GT(wallClock() - started, 4.5) << "a panel that starts with the session has its grace first";
    const StandIn first = standIns(records)[0];
    EXPECT_EQ(first.event, "start");
    EXPECT_EQ(first.arguments, "--item " + owner + " --path /org/ayatana/NotificationItem/messages_verrin");

    // Killed as by a lost X server: started again after a pause.
    ::kill(first.pid, SIGKILL);
    ASSERT_TRUE(count(2));
    const StandIn second = standIns(records)[1];
    EXPECT_EQ(second.event, "start");
    EXPECT_FALSE(isZombie(first.pid)) << "the launcher reaped the one that died";

    // A panel comes: the icon is asked to end, and the item registers with the panel.
    const std::string watcherRecords = launcher.path("watcher.jsonl");
    const pid_t watcher = bus.startService("watcher", watcherRecords);
    ASSERT_TRUE(count(3));
    EXPECT_EQ(standIns(records)[2].event + " " + std::to_string(standIns(records)[2].pid),
              "term " + std::to_string(second.pid));
    EXPECT_TRUE(waitUntil(patience, [&] { return !readLines(watcherRecords).empty(); }));

    // It leaves: the icon comes back; the launcher's end ends it.
    bus.stop(watcher);
    ASSERT_TRUE(count(4));
    const StandIn third = standIns(records)[3];
    EXPECT_EQ(third.event, "start");
    launcher.sendSignal(SIGTERM);
    ASSERT_TRUE(launcher.waitForExit(patience));
    ASSERT_TRUE(count(5));
    EXPECT_EQ(standIns(records)[4].event + " " + std::to_string(standIns(records)[4].pid),
              "term " + std::to_string(third.pid));
    EXPECT_EQ(launcher.standardError(), "Messages Verrin launcher started\n")
        << "the icon's coming and going is journaled only";
}

}  // namespace
}  // namespace verrin::integration
