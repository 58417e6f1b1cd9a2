// What the launcher tells the journal and the user about the desktop around it:
// no panel to show the item (and the panel that comes later), Full Disk Access
// Settings… with or without a notification service, and Show Verrin Folder
// finding neither the file manager nor the opener. A private bus in this
// process; the journal is a recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/StatusBar.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/tray/BusStatusBar.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/PanelPresence.h"
#include "platform/linux/SessionBus.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"
#include "tests/support/TempFolder.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::EventLoop;

// Keeps entries in the order they were recorded, so that a test can count them and look into one
// by its index. The priority is dropped.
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

class NoticesOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
    }
    // Runs the loop for the whole time, in steps of at most 10 ms so that the deadline is seen
    // when nothing happens. It stands before checks that nothing, or nothing more, was recorded.
    void runFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 10'000);
    }
    // Stops as soon as done() holds, so the patience is spent in full only by a failing test.
    bool runUntil(const std::function<bool()>& done, double patience = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
        while (!done() && std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 10'000);
        return done();
    }
    // A new connection at each call, with a unique name of its own, so that item, panel, host and
    // services are separate peers to the daemon.
    BusHandle connect() { return connectTo(daemon.address(), loop->event()); }
    static bool claimWatcher(const BusHandle& bus) {
        // With flags 0 the request neither queues nor replaces an owner: it fails while another
        // connection has the name, so true means that this one is the watcher now.
        return bus && sd_bus_request_name(bus.get(), "org.kde.StatusNotifierWatcher", 0) >= 0;
    }

    BusSession daemon;
    RecordingJournal journal;
    std::unique_ptr<EventLoop> loop = EventLoop::create(journal).valueOr(nullptr);
};

// In seconds. The waits are derived from it: half of it, 0.15 s, falls before the entry is due,
// and twice it, 0.6 s, leaves room for an unwanted second one.
constexpr double grace = 0.3;

TEST_F(NoticesOnBus, NoPanelGetsOneEntryAfterTheGraceAndOneMoreWhenAPanelAppears) {
    BusHandle item = connect();
    ASSERT_TRUE(item);
    // Declared after `item`, whose raw pointer it is given, and therefore destroyed before it.
    auto presence = linux_platform::PanelPresence::create(item.get(), *loop, journal, grace);
    ASSERT_TRUE(presence) << describe(presence.failure());
    runFor(grace / 2);
    EXPECT_TRUE(journal.entries.empty()) << "nothing before the panel had its time";
    ASSERT_TRUE(runUntil([&] { return !journal.entries.empty(); }));
    runFor(grace * 2);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_NE(journal.entries[0].message.find("org.kde.StatusNotifierWatcher"), std::string::npos);
    EXPECT_NE(journal.entries[0].message.find("AppIndicator"), std::string::npos) << "what to do on GNOME";

    {
        // This panel lives until the end of the block. The second claim below depends on that, as
        // it can succeed only when the name has no owner.
        BusHandle panel = connect();
        ASSERT_TRUE(claimWatcher(panel));
        ASSERT_TRUE(runUntil([&] { return journal.entries.size() >= 2; }));
        const char* unique = nullptr;
        ASSERT_GE(sd_bus_get_unique_name(panel.get(), &unique), 0);
        // The entry names the panel by the unique name of its connection, which tells one panel
        // from the next; the well-known name would be the same for both.
        EXPECT_EQ(journal.field(1, "VERRIN_WATCHER"), unique);
    }
    // The panel restarts: the item registers again, and the journal hears nothing more.
    BusHandle again = connect();
    ASSERT_TRUE(claimWatcher(again));
    runFor(0.5);
    EXPECT_EQ(journal.entries.size(), 2u);
}

TEST_F(NoticesOnBus, APanelThatIsThereOrComesWithinTheGraceGetsNoEntry) {
    // The handles belong to one pass of the loop, so the name claimed in the first pass is free
    // again for the second.
    for (const bool panelFirst : {true, false}) {
        SCOPED_TRACE(panelFirst ? "panel first" : "panel within the grace");
        journal.entries.clear();
        BusHandle panel = connect();
        if (panelFirst) {
            ASSERT_TRUE(claimWatcher(panel));
        }
        BusHandle item = connect();
        auto presence = linux_platform::PanelPresence::create(item.get(), *loop, journal, grace);
        ASSERT_TRUE(presence) << describe(presence.failure());
        if (!panelFirst) {
            // 0.1 s of the 0.3 s grace is gone when the panel claims the name. The 0.9 s wait
            // below then reaches well past its end.
            runFor(grace / 3);
            ASSERT_TRUE(claimWatcher(panel));
        }
        runFor(grace * 3);
        // gtest evaluates the streamed message only when the check fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(journal.entries.empty()) << journal.entries.front().message;
    }
}

// The desktop's session bus, pointed at the private one for this process.
class WorkspaceOnBus : public NoticesOnBus {
protected:
    void SetUp() override {
        NoticesOnBus::SetUp();
        const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied before setenv, which may invalidate what getenv returned. The optional keeps an
        // unset variable apart from an empty one, so that TearDown can restore either.
        if (before) saved = before;
        setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1);
        // create is given the loop but no address, so the variable has to point at the private
        // daemon by now.
        sessionBus = linux_platform::SessionBus::create(*loop);
    }
    // The environment belongs to the whole process: without this, later tests in it would be
    // pointed at a daemon that is gone.
    void TearDown() override {
        if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::optional<std::string> saved;
    std::shared_ptr<linux_platform::SessionBus> sessionBus;
};

// An object on a connection of its own under a well-known name (the interface's), as a desktop service is.
struct ServedName {
    // The object goes up before the name is requested, so a caller that finds the name finds the
    // object too. If a step fails, `serving` stays false; tests check it before they rely on the
    // service.
    ServedName(BusHandle connection, const char* name, const char* path, const sd_bus_vtable* vtable, void* userdata)
        : bus(std::move(connection)) {
        sd_bus_slot* slot = nullptr;
        // sd-bus keeps the vtable and userdata as pointers. Both have to outlive the slot, which
        // is why the vtables below are static and their owners stay where they were built.
        if (bus && sd_bus_add_object_vtable(bus.get(), &slot, path, name, vtable, userdata) >= 0) object.reset(slot);
        serving = object && sd_bus_request_name(bus.get(), name, 0) >= 0;
    }
    BusHandle bus;
    // Declared after `bus`, so the slot is released before the connection it belongs to.
    linux_platform::BusSlotHandle object;
    bool serving = false;
};

// org.freedesktop.Notifications as a desktop serves it: each Notify is recorded and gets id 7.
class NotificationServer {
public:
    struct Notice {
        std::string application;
        std::uint32_t replaces = 0;
        std::string summary;
        std::string body;
    };

    // Hands its own address to sd-bus as userdata, so a server must not be moved or copied once it
    // is built.
    explicit NotificationServer(BusHandle connection)
        : service(std::move(connection), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", vtable,
                  this) {}

    ServedName service;
    std::vector<Notice> notices;

private:
    static int onNotify(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<NotificationServer*>(userdata);
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        Notice notice;
        // Reads the first five arguments; the actions, hints and timeout behind them stay unread.
        int r = sd_bus_message_read(call, "susss", &application, &notice.replaces, &icon, &summary, &body);
        if (r < 0) return r;
        // The strings belong to the message and are gone with it, so the notice keeps copies.
        notice.application = application;
        notice.summary = summary;
        notice.body = body;
        self->notices.push_back(notice);
        // A fixed id that is not 0 can be recognised twice: in the journal entry, and as
        // `replaces` in the next Notify.
        return sd_bus_reply_method_return(call, "u", 7U);
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServer::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

// An opener that appends "ARGUMENT token=… startup=…" to its own path + ".log", from
// XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID ("-" where unset).
std::string writeRecordingOpener(const testing_support::TempFolder& folder) {
    // $0 is the script's own path, so the log lands beside it. ">>" creates the log on the first
    // run, which makes a missing log the sign that the opener was not started. ":-" puts "-" for
    // an empty variable as well as for an unset one.
    std::string path =
        folder.write("opener",
                     "#!/bin/sh\nprintf '%s token=%s startup=%s\\n' \"$1\" \"${XDG_ACTIVATION_TOKEN:--}\" "
                     "\"${DESKTOP_STARTUP_ID:--}\" >> \"$0.log\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST_F(WorkspaceOnBus, FullDiskAccessSettingsSaysInANotificationThatThereAreNoneAndNamesTheDesktopsOwnPages) {
    const char* gnome = "GNOME Settings apply only to sandboxed";
    const char* plasma = "Plasma's System Settings apply only to sandboxed";
    struct Case {
        const char* desktops;  // XDG_CURRENT_DESKTOP
        const char* names;  // the sentence on the desktop's pages, or none
    };
    // The variable is a colon-separated list, so "ubuntu:GNOME" has to count as GNOME. "XFCE" and
    // the empty value get the notice without a sentence on settings pages.
    const std::vector<Case> cases{
        {"GNOME", gnome}, {"ubuntu:GNOME", gnome}, {"KDE", plasma}, {"XFCE", nullptr}, {"", nullptr}};
    testing_support::TempFolder folder;
    const std::string opener = writeRecordingOpener(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("XDG_CURRENT_DESKTOP=") + c.desktops);
        journal.entries.clear();
        // Server and workspace are built anew for each case: the previous server has given up the
        // name by then, and the new workspace has no earlier notification to replace.
        NotificationServer server(connect());
        ASSERT_TRUE(server.service.serving);
        linux_platform::LaunchActivation activation({});
        linux_platform::DesktopWorkspace workspace(*loop, *sessionBus, journal, activation,
                                                   {{"XDG_CURRENT_DESKTOP", c.desktops}}, opener);
        for (std::size_t click = 1; click <= 2; ++click) {
            workspace.openFileAccessSettings();
            // The entry carries the id that Notify returned, so after this wait the second click
            // is made with that id known.
            ASSERT_TRUE(runUntil([&] { return journal.entries.size() >= click; }));
        }
        ASSERT_EQ(server.notices.size(), 2u);
        const auto& notice = server.notices[0];
        EXPECT_EQ(notice.application, "Messages Verrin");
        EXPECT_EQ(notice.summary, "No Full Disk Access settings here");
        EXPECT_NE(notice.body.find("runs with your own permissions"), std::string::npos) << notice.body;
        EXPECT_NE(notice.body.find("messages-verrin-setup --status"), std::string::npos) << notice.body;
        // `names` is one of these two pointers or null, so comparing pointers is enough: "KDE"
        // needs the plasma sentence and not the gnome one, and "XFCE" needs neither.
        for (const char* sentence : {gnome, plasma})
            EXPECT_EQ(notice.body.find(sentence) != std::string::npos, c.names == sentence) << notice.body;
        // 0 asks the service for a new notification.
        EXPECT_EQ(notice.replaces, 0u);
        EXPECT_EQ(server.notices[1].replaces, 7u) << "a second click replaces the first notification";
        EXPECT_EQ(journal.field(0, "VERRIN_NOTIFICATION_ID"), "7");
        EXPECT_EQ(journal.field(0, "VERRIN_DESKTOP"), c.desktops);
        EXPECT_NE(journal.entries[0].message.find("own permissions"), std::string::npos);
    }
    // An opener started by mistake would run as a separate process; this gives it time to write
    // its log.
    runFor(0.2);
    EXPECT_FALSE(std::filesystem::exists(opener + ".log")) << "nothing is opened";
}

TEST_F(WorkspaceOnBus, FullDiskAccessSettingsWithNoNotificationServiceIsJournaledAndOpensNothing) {
    testing_support::TempFolder folder;
    const std::string opener = writeRecordingOpener(folder);
    linux_platform::LaunchActivation activation({});
    linux_platform::DesktopWorkspace workspace(*loop, *sessionBus, journal, activation, {}, opener);
    workspace.openFileAccessSettings();
    ASSERT_TRUE(runUntil([&] { return !journal.entries.empty(); }));
    runFor(0.2);
    ASSERT_EQ(journal.entries.size(), 1u);
    const std::string& message = journal.entries[0].message;
    // Nobody owns the notification service's name on the private bus, so the daemon itself answers
    // the call with this error.
    EXPECT_NE(message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << message;
    EXPECT_NE(message.find("the user saw nothing"), std::string::npos) << message;
    EXPECT_EQ(journal.field(0, "VERRIN_SERVICE"), "org.freedesktop.Notifications");
    EXPECT_FALSE(std::filesystem::exists(opener + ".log"));
}

TEST_F(WorkspaceOnBus, EachShowFolderThatFindsNeitherTheFileManagerNorTheOpenerGetsOneEntryNamingBoth) {
    linux_platform::LaunchActivation activation({});
    // What gets shown is the folder that holds the bundle, so the target checked below ends at
    // "some where", with its space escaped as %20.
    auto show = [](Workspace& w) { w.activateFileViewerSelecting({"/tmp/some where/Bundle.app"}); };
    // Nothing on the private bus answers for the file manager.
    linux_platform::DesktopWorkspace missing(*loop, *sessionBus, journal, activation, {}, "/nonexistent/xdg-open");
    for (std::size_t click = 1; click <= 2; ++click) {
        show(missing);
        ASSERT_TRUE(runUntil([&] { return journal.entries.size() >= click; }));
        // Two attempts fail per click, the file manager's and the opener's; the wait gives a
        // separate entry for the second one time to turn up.
        runFor(0.2);
        ASSERT_EQ(journal.entries.size(), click) << "one entry per click";
    }
    const std::string& message = journal.entries[0].message;
    EXPECT_NE(message.find("org.freedesktop.FileManager1"), std::string::npos) << message;
    EXPECT_NE(message.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << message;
    EXPECT_NE(message.find("/nonexistent/xdg-open"), std::string::npos) << message;
    // 2 is ENOENT: there is no such program.
    EXPECT_EQ(journal.field(0, "ERRNO"), "2");
    EXPECT_EQ(journal.field(0, "VERRIN_TARGET"), "file:///tmp/some%20where");

    // An opener that succeeds is the desktop's answer: nothing to record.
    journal.entries.clear();
    // The true command exits with 0 at once, so this shows that the failed call to the file
    // manager alone leaves no entry.
    linux_platform::DesktopWorkspace present(*loop, *sessionBus, journal, activation, {}, "true");
    show(present);
    runFor(0.5);
    EXPECT_TRUE(journal.entries.empty());

    // One that fails is recorded by its status; what it prints reaches neither of our streams.
    testing_support::TempFolder folder;
    const std::string opener = folder.write("opener", "#!/bin/sh\necho opener-out; echo opener-err >&2; exit 3\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    linux_platform::DesktopWorkspace failing(*loop, *sessionBus, journal, activation, {}, opener);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    show(failing);
    // Kept instead of asserted at once: an ASSERT returns from the test, which would leave both
    // captures running.
    const bool recorded = runUntil([&] { return !journal.entries.empty(); });
    // gtest captures at the level of the file descriptors, so output from a child that had
    // inherited them would be found here. "opener-" begins what the script prints on either
    // stream.
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(recorded);
    EXPECT_NE(journal.entries[0].message.find("exited with status 3"), std::string::npos) << journal.entries[0].message;
    EXPECT_EQ(printed.find("opener-"), std::string::npos) << printed;
}

// The commands' receiver: Show Verrin Folder on the workspace.
// org.freedesktop.FileManager1 as a desktop serves it: the startup id of each ShowItems.
class FileManager {
public:
    explicit FileManager(BusHandle connection)
        : service(std::move(connection), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", vtable,
                  this) {}

    ServedName service;
    std::vector<std::string> startupIds;

private:
    static int onShowItems(sd_bus_message* call, void* userdata, sd_bus_error*) {
        const char* startupId = nullptr;
        // The list of items is skipped to reach the startup id behind it.
        int r = sd_bus_message_skip(call, "as");
        if (r >= 0) r = sd_bus_message_read(call, "s", &startupId);
        if (r < 0) return r;
        static_cast<FileManager*>(userdata)->startupIds.emplace_back(startupId);
        return sd_bus_reply_method_return(call, "");
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", &FileManager::onShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

// The children of this process that still run `program`, zombies included.
std::size_t childrenRunning(const std::string& program) {
    std::size_t count = 0;
    // The main thread's id equals the process id, so this is the list of children started from the
    // main thread, where the tests run the loop.
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    for (pid_t child; children >> child;) {
        // comm holds the name of the executed file, cut to 15 characters; for a "#!" script that
        // is the script's name, so "opener" matches and not "sh". A child that disappears before
        // this read fails the getline and isn't counted.
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == program) ++count;
    }
    return count;
}

TEST_F(WorkspaceOnBus, WhatTheHostSaysOfAClickReachesWhatShowVerrinFolderStartsOnce) {
    // One click through the panel: the host's token first (nullptr: the host sends none), then the menu's event.
    struct Click {
        const char* token;
        std::uint32_t time;
        std::string expected;  // the opener's "token=… startup=…"; startup alone for the file manager
    };
    struct Case {
        const char* name;
        Environment environment;
        bool fileManager;
        std::vector<Click> clicks;
    };
    // An X11 startup id ends in "_TIME" and the timestamp of the user's action, here the 4242 sent
    // with the first X11 click. For process 500 it would be "messages-verrin-500-1_TIME4242".
    const std::string x11Id = "messages-verrin-" + std::to_string(getpid()) + "-1_TIME4242";
    // In each case the first click brings something to pass on and the second brings nothing, so a
    // value used once must not come back. Neither may "launch" or "launch_TIME1" from the
    // launcher's own start. On Wayland the time 1001 makes no id without a token; on X11 the id
    // comes from the time, and a time of 0 gives none.
    const std::vector<Case> cases{
        {"Wayland, the opener",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}, {"XDG_ACTIVATION_TOKEN", "launch"}},
         false,
         {{"token-1", 1000, "token=token-1 startup=token-1"}, {nullptr, 1001, "token=- startup=-"}}},
        {"Wayland, the file manager",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         true,
         {{"token-2", 0, "token-2"}, {nullptr, 0, ""}}},
        {"X11, the opener",
         {{"DISPLAY", ":1"}, {"DESKTOP_STARTUP_ID", "launch_TIME1"}},
         false,
         {{"", 4242, "token=- startup=" + x11Id}, {"", 0, "token=- startup=-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder folder;
        const std::string opener = writeRecordingOpener(folder);
        std::optional<FileManager> fileManager;
        // Without this server the file manager's name has no owner on the private bus, and the
        // opener is what gets started.
        if (c.fileManager) {
            // emplace builds the server in place, which it needs because its address is registered
            // as userdata during construction.
            fileManager.emplace(connect());
            ASSERT_TRUE(fileManager->service.serving);
        }
        // One activation is given to both ends, the item that hears the host and the workspace
        // that starts the program, and so links a click's token or time to what is started.
        linux_platform::LaunchActivation activation(c.environment);
        linux_platform::DesktopWorkspace workspace(*loop, *sessionBus, journal, activation, c.environment, opener);
        // One entry, the folder command.
        linux_platform::BusStatusItem item(
            *loop, {"messages-verrin", "Messages Verrin"}, {{}, "", "", {"Show Verrin Folder"}}, {},
            [&workspace](std::size_t) { workspace.activateFileViewerSelecting({"/tmp/Bundle.app"}); });
        item.setLaunchActivation(activation);
        item.exportToBus(sessionBus->connection(), 1);
        const char* unique = nullptr;
        ASSERT_GE(sd_bus_get_unique_name(sessionBus->connection(), &unique), 0);
        // The host reaches the item by the unique name of its connection; no panel or watcher
        // takes part.
        const std::string itemOwner = unique;
        BusHandle host = connect();
        ASSERT_TRUE(host);

        for (std::size_t n = 0; n < c.clicks.size(); ++n) {
            const Click& click = c.clicks[n];
            SCOPED_TRACE("click " + std::to_string(n + 1));
            // An empty token is still sent; only nullptr skips the call.
            if (click.token) {
                const HostReply provided = callAsHost(
                    host.get(), loop->event(), itemOwner, linux_platform::StatusNotifierItem::objectPath,
                    "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                    [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", click.token); }, 10);
                ASSERT_TRUE(provided.answered);
                EXPECT_EQ(provided.error, "");
            }
            // Id 4: the first entry, under the two lines and the separator.
            const HostReply chosen = callAsHost(
                host.get(), loop->event(), itemOwner, "/MenuBar", "com.canonical.dbusmenu", "Event",
                [&](sd_bus_message* m) { return sd_bus_message_append(m, "isvu", 4, "clicked", "i", 0, click.time); },
                10);
            // The reply to Event says nothing about the command having run, so its effect is
            // awaited separately below.
            ASSERT_TRUE(chosen.answered);
            if (c.fileManager) {
                // More than n ids means that the call for this click has arrived, and the one at n
                // is its own.
                ASSERT_TRUE(runUntil([&] { return fileManager->startupIds.size() > n; }));
                EXPECT_EQ(fileManager->startupIds[n], click.expected);
                continue;
            }
            ASSERT_TRUE(runUntil([&] { return readLines(opener + ".log").size() > n; }));
            // /tmp is the folder of /tmp/Bundle.app; the rest of the line is what the script found
            // in its environment.
            EXPECT_EQ(readLines(opener + ".log")[n], "file:///tmp " + click.expected);
            // The next click finds nothing in flight once this opener has been reaped.
            ASSERT_TRUE(runUntil([&] { return childrenRunning("opener") == 0; }));
            // The count drops to 0 as soon as the child is reaped. A few more turns let the loop
            // finish whatever it still has to do about that exit before the next click.
            runFor(0.05);
        }
    }
}

}  // namespace
}  // namespace verrin::integration
