// The tooltip's description in the markup of the panel that draws the item: the
// item lives in this test process on a private bus, the watcher's name passes
// from one connection to the next as panels come and go, and the programs behind
// those connections are whatever the case says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/linux/tray/StatusNotifierItem.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"
#include "tests/support/TempFolder.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::BusSlotHandle;
using linux_platform::PanelProcess;
using linux_platform::PanelProgram;

constexpr double patience = 10;  // seconds; only a failing case waits this long
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
const std::string description = "Messages Verrin needs attention\ndisk <full> & more";
const std::string asPango = "Messages Verrin needs attention\ndisk &lt;full&gt; &amp; more";
const std::string asQtRichText = "<span></span>Messages Verrin needs attention<br>disk &lt;full&gt; &amp; more";

class TooltipMarkup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
        itemBus = connectTo(daemon.address(), loop->event());
        hostBus = connectTo(daemon.address(), loop->event());
        ASSERT_TRUE(itemBus && hostBus);
        linux_platform::ItemAppearance appearance;
        appearance.toolTip = "Messages Verrin";
        item = linux_platform::StatusNotifierItem::create(itemBus.get(), *loop, {"messages-verrin", "Messages Verrin"},
                                                          appearance, {.toolTipDescription = description}, "/", 1, {},
                                                          [this](pid_t pid) -> std::optional<PanelProcess> {
                                                              if (unreadable) throw std::runtime_error(*unreadable);
                                                              if (packaged) return packaged;
                                                              const auto found = programs.find(pid);
                                                              if (found != programs.end())
                                                                  return PanelProcess{found->second, "", "", ""};
                                                              if (elsewhere)
                                                                  return PanelProcess{*elsewhere, "", "", ""};
                                                              return std::nullopt;
                                                          })
                   .valueOr(nullptr);
        ASSERT_NE(item, nullptr);
        const char* unique = nullptr;
        ASSERT_GE(sd_bus_get_unique_name(itemBus.get(), &unique), 0);
        itemName = unique;
        sd_bus_slot* slot = nullptr;
        const std::string rule = "type='signal',member='NewToolTip',sender='" + itemName + "'";
        ASSERT_GE(sd_bus_add_match(
                      hostBus.get(), &slot, rule.c_str(),
                      [](sd_bus_message*, void* userdata, sd_bus_error*) {
                          ++*static_cast<int*>(userdata);
                          return 0;
                      },
                      &newToolTips),
                  0);
        toolTipMatch.reset(slot);
    }

    void runFor(double seconds) { turnFor(loop->event(), seconds); }
    bool runUntil(const std::function<bool()>& done) { return turnUntil(loop->event(), done, patience); }

    // The description as a host reads it.
    std::string served() {
        HostReply reply = callAsHost(
            hostBus.get(), loop->event(), itemName, linux_platform::StatusNotifierItem::objectPath,
            "org.freedesktop.DBus.Properties", "Get",
            [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.kde.StatusNotifierItem", "ToolTip"); },
            patience);
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        sd_bus_message* m = reply.message.get();
        if (!reply.answered || !reply.error.empty() || sd_bus_message_enter_container(m, 'v', "(sa(iiay)ss)") < 0 ||
            sd_bus_message_enter_container(m, 'r', "sa(iiay)ss") < 0 || sd_bus_message_read(m, "s", &icon) < 0 ||
            sd_bus_message_skip(m, "a(iiay)") < 0 || sd_bus_message_read(m, "ss", &title, &text) < 0)
            return "<unreadable>";
        return text;
    }

    // A panel that restarts: the old watcher's connection goes, then a new one owns the name.
    void newWatcher() {
        watcher.reset();
        watcher = connectTo(daemon.address(), loop->event());
        ASSERT_TRUE(watcher);
        ASSERT_GE(sd_bus_request_name(watcher.get(), watcherName, 0), 0);
    }

    BusSession daemon;
    fake::FakeJournal journal;
    std::unique_ptr<linux_platform::EventLoop> loop = linux_platform::EventLoop::create(journal).valueOr(nullptr);
    BusHandle itemBus, hostBus, watcher;
    // The program of each process, and of every other one.
    std::map<pid_t, PanelProgram> programs;
    std::optional<PanelProgram> elsewhere;
    // Or this process, for every pid, as it is before its package is asked.
    std::optional<PanelProcess> packaged;
    // Or, for every pid, an exception with these words.
    std::optional<std::string> unreadable;
    std::shared_ptr<linux_platform::StatusNotifierItem> item;
    std::string itemName;
    int newToolTips = 0;
    BusSlotHandle toolTipMatch;
};

TEST_F(TooltipMarkup, EachWatcherThatTakesTheNameBringsTheMarkupOfItsPanel) {
    EXPECT_EQ(served(), asPango) << "with no panel yet: the markup that reads right on most";
    struct Case {
        const char* name;
        PanelProgram program;
        std::string expected;
    } cases[] = {
        {"KDE's watcher in kded", {"kded6", ""}, asQtRichText},
        {"waybar 0.12 takes no markup", {"waybar", "0.12.0-1"}, description},
        {"waybar 0.9 reads Pango markup", {"waybar", "0.9.17-1"}, asPango},
        {"a waybar of no known version: as the newest", {"waybar", ""}, description},
        {"a program nobody measured", {"gnome-shell", "48.4-1"}, asPango},
        {"xfce's plugin wrapper: the same text as before", {"wrapper-2.0", ""}, asPango},
    };
    std::string before = asPango;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        programs = {{::getpid(), c.program}};
        newToolTips = 0;
        newWatcher();
        ASSERT_TRUE(runUntil([&] { return served() == c.expected; })) << served();
        runFor(0.2);  // room for a stray signal
        EXPECT_EQ(newToolTips, c.expected == before ? 0 : 1) << "a change of text is announced once";
        before = c.expected;
    }
}

// The watcher of Cinnamon, MATE or KDE may keep the list for a panel that draws: the
// panel's own name (org.kde.StatusNotifierHost-*) decides.
TEST_F(TooltipMarkup, AHostThatRegisteredDecidesBeforeTheWatcherThatKeepsTheList) {
    programs = {{::getpid(), {"plasmashell", ""}}};
    elsewhere = PanelProgram{"xapp-sn-watcher", ""};
    ASSERT_GE(
        sd_bus_request_name(hostBus.get(), ("org.kde.StatusNotifierHost-" + std::to_string(::getpid())).c_str(), 0), 0);
    testing_support::TempFolder records;
    ASSERT_GT(daemon.startService("watcher", records / "watcher.jsonl"), 0);
    EXPECT_TRUE(runUntil([&] { return served() == asQtRichText; })) << served();
}

TEST_F(TooltipMarkup, AWaybarsMarkupComesWithItsPackagesVersion) {
    testing_support::TempFolder root;
    root.write("var/lib/dpkg/info/waybar.list", "/.\n/usr\n/usr/bin\n/usr/bin/waybar\n");
    root.write("var/lib/dpkg/status",
               "Package: waybar\nStatus: install ok installed\nVersion: 0.9.17-1\n"
               "Maintainer: someone <someone@example.org>\nArchitecture: amd64\nDescription: d\n");
    programs = {{::getpid(), {"kded6", ""}}};  // the panel before
    newWatcher();
    ASSERT_TRUE(runUntil([&] { return served() == asQtRichText; }));
    // Without its version waybar would count as the newest, which takes no markup.
    packaged = PanelProcess{{"waybar", ""}, "waybar", "/usr/bin/waybar", root.path()};
    newWatcher();
    EXPECT_TRUE(runUntil([&] { return served() == asPango; })) << served();
}

// The item's failures go to the journal of the loop that serves it, the fake one here.
TEST_F(TooltipMarkup, AnExceptionInACallbackAndAFailedExportReachTheJournalAndTheItemServesOn) {
    unreadable = "no /proc here";
    newWatcher();
    ASSERT_TRUE(runUntil([&] { return !journal.entries.empty(); }));
    runFor(0.2);  // room for a second entry
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].priority, Journal::Priority::error);
    EXPECT_EQ(journal.entries[0].message, "An exception escaped the bus's answer on a name's process: no /proc here");
    EXPECT_EQ(served(), asPango) << "still serving, in the markup it had";

    // The object path is taken by the first item.
    const auto other =
        linux_platform::StatusNotifierItem::create(itemBus.get(), *loop, {"other", "Other"}, {}, {}, "/", 2);
    ASSERT_FALSE(other);
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[1].priority, Journal::Priority::warning);
    EXPECT_EQ(journal.entries[1].message,
              "cannot export the status item at /org/ayatana/NotificationItem/messages_verrin: File exists");
    EXPECT_EQ(describe(other.failure()), journal.entries[1].message) << "the caller hears why, too";
    EXPECT_THAT(journal.entries[1].fields, ::testing::ElementsAre(::testing::Pair("ERRNO", std::to_string(EEXIST))));
}

}  // namespace
}  // namespace verrin::integration
