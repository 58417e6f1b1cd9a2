// What the setup command asks of the session bus, asked of a private bus with
// the test watcher and a launcher whose item registers there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/PanelQuery.h"
#include "tests/support/BusSession.h"
#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

constexpr double patience = 20;  // seconds; a loaded machine is slow, a right answer still comes

// The process's session bus is `address` while this lives.
class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(SessionPanel, TellsWhetherAWatcherRunsAndWhetherItListsTheLaunchersItem) {
    BusSession bus;
    const SessionBusAddress session(bus.address());
    const auto before = askSessionPanel(std::nullopt);
    ASSERT_TRUE(before.ok()) << describe(before.failure());
    EXPECT_FALSE(before->watcherRuns);

    LauncherHarness launcher;
    launcher.writeRuntime();
    const std::string records = launcher.path("watcher.jsonl");
    bus.startService("watcher", records);
    launcher.start(bus.environment());
    ASSERT_TRUE(waitUntil(patience, [&] { return !readLines(records).empty(); }));

    struct Asked {
        const char* what;
        std::optional<std::int32_t> launcher;
        bool listed;
    };
    for (const Asked& asked : {Asked{"the launcher", launcher.pid(), true},
                               Asked{"a process with no item", static_cast<std::int32_t>(::getpid()), false},
                               Asked{"no launcher", std::nullopt, false}}) {
        SCOPED_TRACE(asked.what);
        const auto answer = askSessionPanel(asked.launcher);
        ASSERT_TRUE(answer.ok()) << describe(answer.failure());
        EXPECT_TRUE(answer->watcherRuns);
        EXPECT_EQ(answer->itemRegistered, asked.listed);
    }
}

}  // namespace
}  // namespace verrin::integration
