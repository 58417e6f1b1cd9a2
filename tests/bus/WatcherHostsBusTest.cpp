// What the launcher learns of the panels that draw status items, on a private
// bus: the watcher's owner as PanelPresence follows it, and whether that owner
// says a host has registered, as the X11 tray icon needs to know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/linux/EventLoop.h"
#include "platform/linux/tray/PanelPresence.h"
#include "platform/linux/tray/WatcherHosts.h"
#include "tests/fake/FakePlatform.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::BusSlotHandle;
using linux_platform::WatcherState;
using ::testing::ElementsAre;

constexpr double patience = 10;  // seconds; only a failing case waits this long
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";

// A watcher on a connection of its own that says whether a host has registered;
// without `answers` it has no such property, as a watcher that would not say.
struct HostingWatcher {
    HostingWatcher(BusHandle connection, bool hostRegistered, bool answers = true)
        : bus(std::move(connection)), registered(hostRegistered) {
        sd_bus_slot* slot = nullptr;
        if (bus && sd_bus_add_object_vtable(bus.get(), &slot, "/StatusNotifierWatcher", watcherInterface,
                                            answers ? vtable : silentVtable, this) >= 0)
            object.reset(slot);
    }
    bool claimName() const { return object && sd_bus_request_name(bus.get(), watcherInterface, 0) >= 0; }
    void hostRegisters() {
        registered = true;
        sd_bus_emit_signal(bus.get(), "/StatusNotifierWatcher", watcherInterface, "StatusNotifierHostRegistered", "");
    }
    static int onGet(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<HostingWatcher*>(userdata)->registered));
    }
    static const sd_bus_vtable vtable[];
    static const sd_bus_vtable silentVtable[];

    BusHandle bus;
    bool registered;
    BusSlotHandle object;
};

const sd_bus_vtable HostingWatcher::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", &HostingWatcher::onGet, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable HostingWatcher::silentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END,
};

class WatcherHostsOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
        launcherBus = connectTo(daemon.address(), loop->event());
        ASSERT_TRUE(launcherBus);
        hosts = std::make_unique<linux_platform::WatcherHosts>(launcherBus.get(), journal,
                                                               [this](WatcherState state) { heard.push_back(state); });
        auto created = linux_platform::PanelPresence::create(launcherBus.get(), *loop, journal);
        ASSERT_TRUE(created) << describe(created.failure());
        presence = *std::move(created);
        presence->setOwnerListener([this](std::string_view owner) { hosts->ownerChanged(owner); });
    }
    std::unique_ptr<HostingWatcher> watcher(bool hostRegistered, bool answers = true) {
        return std::make_unique<HostingWatcher>(connectTo(daemon.address(), loop->event()), hostRegistered, answers);
    }
    bool runUntilHeard(std::size_t count) {
        return turnUntil(
            loop->event(), [&] { return heard.size() >= count; }, patience);
    }

    BusSession daemon;
    fake::FakeJournal journal;
    std::unique_ptr<linux_platform::EventLoop> loop = linux_platform::EventLoop::create(journal).valueOr(nullptr);
    BusHandle launcherBus;
    std::vector<WatcherState> heard;
    std::unique_ptr<linux_platform::WatcherHosts> hosts;
    std::unique_ptr<linux_platform::PanelPresence> presence;
};

TEST_F(WatcherHostsOnBus, FollowsTheWatcherAndItsHostFromNoneToHostlessToHostedAndBack) {
    ASSERT_TRUE(runUntilHeard(1));
    auto hostless = watcher(false);
    ASSERT_TRUE(hostless->claimName());
    ASSERT_TRUE(runUntilHeard(2));
    // Anyone but the watcher's owner saying a host registered is not heard.
    auto stranger = watcher(false);
    stranger->hostRegisters();
    turnFor(loop->event(), 0.3);
    EXPECT_THAT(heard, ElementsAre(WatcherState::absent, WatcherState::hostless));

    hostless->hostRegisters();
    ASSERT_TRUE(runUntilHeard(3));
    hostless.reset();
    ASSERT_TRUE(runUntilHeard(4));
    EXPECT_THAT(heard,
                ElementsAre(WatcherState::absent, WatcherState::hostless, WatcherState::hosted, WatcherState::absent));
}

TEST_F(WatcherHostsOnBus, AWatcherWithAHostOrOneThatWillNotSayCountsAsHosted) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "says so" : "will not say");
        heard.clear();
        auto hosted = watcher(true, answers);
        ASSERT_TRUE(hosted->claimName());
        ASSERT_TRUE(turnUntil(
            loop->event(), [&] { return !heard.empty() && heard.back() == WatcherState::hosted; }, patience));
        hosted.reset();
        ASSERT_TRUE(turnUntil(
            loop->event(), [&] { return !heard.empty() && heard.back() == WatcherState::absent; }, patience));
    }
}

}  // namespace
}  // namespace verrin::integration
