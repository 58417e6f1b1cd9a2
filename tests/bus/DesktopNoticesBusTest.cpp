// What the launcher tells the journal about the desktop around it: no panel to
// show the item (and the panel that comes later), and a desktop command that
// found neither its service nor the opener. A private bus in this process; the
// journal is a recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/tray/PanelPresence.h"
#include "platform/linux/SessionBus.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::EventLoop;

// Keeps the message and fields of each entry in the order recorded. The priority is not kept, so
// these tests cannot check it.
class RecordingJournal final : public Journal {
public:
    void record(Priority, const std::string& message, const Fields& fields) override {
        entries.push_back({message, fields});
    }
    std::string field(std::size_t entry, const std::string& name) const {
        for (const auto& [key, value] : entries.at(entry).fields)
            if (key == name) return value;
        return "<none>";
    }
    struct Entry {
        std::string message;
        Fields fields;
    };
    std::vector<Entry> entries;
};

// Sets up only the bus, the loop and the journal. The tests open their own connections, because
// the order in which item and panel arrive is what they vary.
class NoticesOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
    }
    // Turns the loop for the full time, in waits of at most 10 ms. It is used where the absence of
    // an entry is the result.
    void runFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 10'000);
    }
    bool runUntil(const std::function<bool()>& done, double patience = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
        while (!done() && std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 10'000);
        return done();
    }
    BusHandle connect() { return connectTo(daemon.address(), loop->event()); }
    // In these tests a panel is just a connection that owns this name; no watcher object is
    // exported on it. With flags 0 the request fails when another connection already holds the
    // name, so a previous panel must be gone first.
    static bool claimWatcher(const BusHandle& bus) {
        return bus && sd_bus_request_name(bus.get(), "org.kde.StatusNotifierWatcher", 0) >= 0;
    }

    // Declared first and so destroyed last, after the loop and after the connections that are
    // local to the tests.
    BusSession daemon;
    std::unique_ptr<EventLoop> loop = EventLoop::create().valueOr(nullptr);
    RecordingJournal journal;
};

// Seconds the item waits before it reports a missing panel. The waits in the tests are fractions
// and multiples of it: 0.15 s and 0.1 s lie inside, 0.6 s and 0.9 s clearly beyond.
constexpr double grace = 0.3;

TEST_F(NoticesOnBus, NoPanelGetsOneEntryAfterTheGraceAndOneMoreWhenAPanelAppears) {
    BusHandle item = connect();
    ASSERT_TRUE(item);
    auto presence = linux_platform::PanelPresence::create(item.get(), *loop, journal, grace);
    ASSERT_NE(presence, nullptr);
    runFor(grace / 2);
    EXPECT_TRUE(journal.entries.empty()) << "nothing before the panel had its time";
    ASSERT_TRUE(runUntil([&] { return !journal.entries.empty(); }));
    // Two more graces pass so that a repeated entry would be seen; one report is all that a
    // missing panel gets.
    runFor(grace * 2);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_NE(journal.entries[0].message.find("org.kde.StatusNotifierWatcher"), std::string::npos);
    EXPECT_NE(journal.entries[0].message.find("AppIndicator"), std::string::npos) << "what to do on GNOME";

    {
        // The panel lives in its own block: leaving it releases the connection and with it the
        // name, which `again` needs to be free.
        BusHandle panel = connect();
        ASSERT_TRUE(claimWatcher(panel));
        ASSERT_TRUE(runUntil([&] { return journal.entries.size() >= 2; }));
        const char* unique = nullptr;
        ASSERT_GE(sd_bus_get_unique_name(panel.get(), &unique), 0);
        // The entry names the panel by its unique name, which identifies the connection and not
        // just the well-known name it holds.
        EXPECT_EQ(journal.field(1, "VERRIN_WATCHER"), unique);
    }
    // The panel restarts: the item registers again, and the journal hears nothing more.
    BusHandle again = connect();
    ASSERT_TRUE(claimWatcher(again));
    // Nothing should be recorded, so a fixed time is waited instead of a condition.
    runFor(0.5);
    EXPECT_EQ(journal.entries.size(), 2u);
}

TEST_F(NoticesOnBus, APanelThatIsThereOrComesWithinTheGraceGetsNoEntry) {
    for (const bool panelFirst : {true, false}) {
        SCOPED_TRACE(panelFirst ? "panel first" : "panel within the grace");
        journal.entries.clear();
        // Declared inside the loop, so presence, item and panel are released in that order after
        // each round, and the second round starts without an owner of the name.
        BusHandle panel = connect();
        if (panelFirst) {
            ASSERT_TRUE(claimWatcher(panel));
        }
        BusHandle item = connect();
        auto presence = linux_platform::PanelPresence::create(item.get(), *loop, journal, grace);
        ASSERT_NE(presence, nullptr);
        if (!panelFirst) {
            // 0.1 s after the item started watching, well before its 0.3 s are over.
            runFor(grace / 3);
            ASSERT_TRUE(claimWatcher(panel));
        }
        runFor(grace * 3);
        // The streamed text is evaluated only when the check fails, that is when there is an
        // entry, so front() is not called on an empty list.
        EXPECT_TRUE(journal.entries.empty()) << journal.entries.front().message;
    }
}

// The desktop's session bus, pointed at the private one for this process.
class WorkspaceOnBus : public NoticesOnBus {
protected:
    void SetUp() override {
        NoticesOnBus::SetUp();
        // The value is copied before setenv, which may invalidate the pointer. An empty `saved`
        // means the variable was not set at all, so TearDown removes it instead of leaving an
        // empty one.
        const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (before) saved = before;
        // Must come before the SessionBus is created below, so that it finds the private bus and
        // not the desktop's own.
        setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1);
        sessionBus = linux_platform::SessionBus::create(*loop);
    }
    void TearDown() override {
        if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::optional<std::string> saved;
    std::shared_ptr<linux_platform::SessionBus> sessionBus;
};

TEST_F(WorkspaceOnBus, EachClickThatFindsNeitherTheServiceNorTheOpenerGetsOneEntryNamingBoth) {
    // Nothing on the private bus answers for the portal or the file manager.
    struct Case {
        const char* name;
        std::function<void(Workspace&)> click;
        const char* service;
        const char* target;
    };
    const std::vector<Case> cases{
        {"Full Disk Access Settings", [](Workspace& w) { w.openURL("x-example:settings"); },
         "org.freedesktop.portal.Desktop", "x-example:settings"},
        {"Show Verrin Folder", [](Workspace& w) { w.activateFileViewerSelecting({"/tmp/some where/Bundle.app"}); },
         "org.freedesktop.FileManager1", "file:///tmp/some%20where"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.entries.clear();
        // The opener's path does not exist, so after the bus call fails starting the opener fails
        // as well. That is the ENOENT, 2, expected in the ERRNO field below.
        linux_platform::DesktopWorkspace missing(*loop, *sessionBus, journal, "/nonexistent/xdg-open");
        // The second click shows that reports are not held back after the first. For each click
        // the test waits for its entry, then 0.2 s more to see that no other follows.
        for (std::size_t click = 1; click <= 2; ++click) {
            c.click(missing);
            ASSERT_TRUE(runUntil([&] { return journal.entries.size() >= click; }));
            runFor(0.2);
            ASSERT_EQ(journal.entries.size(), click) << "one entry per click";
        }
        const std::string& message = journal.entries[0].message;
        // One message has to tell the whole story: the service asked, the bus error it brought,
        // and the opener tried after it.
        EXPECT_NE(message.find(c.service), std::string::npos) << message;
        EXPECT_NE(message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << message;
        EXPECT_NE(message.find("/nonexistent/xdg-open"), std::string::npos) << message;
        EXPECT_EQ(journal.field(0, "ERRNO"), "2");
        EXPECT_EQ(journal.field(0, "VERRIN_TARGET"), c.target);

        // An opener that starts is the desktop's answer, whatever it does: nothing to record.
        journal.entries.clear();
        // The command "true" exists, starts and exits at once without opening anything. Starting
        // is enough for the workspace to be content.
        linux_platform::DesktopWorkspace present(*loop, *sessionBus, journal, "true");
        c.click(present);
        runFor(0.5);
        EXPECT_TRUE(journal.entries.empty());
    }
}

}  // namespace
}  // namespace verrin::integration
