// The status item's tooltip, status and attention icon as a host sees them:
// the item and its menu live in this test process on a private bus, a second
// connection plays the host, and the lines change as the launcher changes them.
// A watcher exported by the test on the same bus sees the item register, and
// the item's properties and methods are called as hosts call them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menu/MenuTexts.h"
#include "menu/StatusMenu.h"
#include "platform/linux/tray/BusStatusBar.h"
#include "platform/linux/tray/IconPixmap.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "tests/bus/ItemProperties.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::BusSlotHandle;
using linux_platform::BusStatusItem;
using linux_platform::EventLoop;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr double patience = 10;  // seconds; only a failing case waits this long
constexpr const char* itemPath = linux_platform::StatusNotifierItem::objectPath;

// Stands in for the real host with just what the item's description asks for: an empty
// environment, a bundle path that does not exist, and one picture that can be switched off. Text
// for standard error is dropped.
class IconHost final : public Host {
public:
    Environment environment() const override { return {}; }
    std::string bundlePath() const override { return "/nonexistent"; }
    // Both arguments are ignored, so whatever resource is asked for, the answer is the same
    // picture from the source tree. The path is joined at compile time from the VERRIN_SOURCE_DIR
    // string macro. An empty optional plays a resource that is missing.
    std::optional<std::string> pathForResource(const std::string&, const std::string&) const override {
        if (!withIcon) return std::nullopt;
        return std::string(VERRIN_SOURCE_DIR "/resources/MenuBarTemplate.png");
    }
    void writeStandardError(const std::string&) override {}

    // Read when statusItemDescription(host) asks for the picture, so it has to be set before SetUp
    // shows the item; changing it afterwards does not touch a description already made.
    bool withIcon = true;
};

// A status bar that builds the real bus item and also keeps it in made, because the tests need the
// concrete type for exportToBus and present, which the returned view may not offer.
class OneItemBar final : public StatusBar {
public:
    explicit OneItemBar(EventLoop& loop) : loop_(loop) {}
    std::shared_ptr<StatusItemView> show(StatusItemDescription description, const StatusPresentation& presentation,
                                         ChooseEntry onChoose) override {
        // The schedule is handed over here, at construction, so a test that wants other pauses
        // sets it before it calls show. A second show would replace the item held in made.
        made =
            std::make_shared<BusStatusItem>(loop_, linux_platform::ItemIdentity{"messages-verrin", "Messages Verrin"},
                                            std::move(description), presentation, std::move(onChoose), schedule);
        return made;
    }
    std::shared_ptr<BusStatusItem> made;
    // Pauses a fifth of the real ones keep the suite quick; the schedule is the same.
    static constexpr linux_platform::ReRegistration reRegistration{.limit = 3, .firstPause = 0.2};
    // A copy per bar that a test may change, while reRegistration stays the constant that expected
    // pauses are computed from. One test sets a first pause of 60 seconds here.
    linux_platform::ReRegistration schedule = reRegistration;

private:
    EventLoop& loop_;
};

using Message = linux_platform::BusMessageHandle;

// The item on one connection, a host on another, one loop for both.
class PresentationOnBus : public ::testing::Test {
protected:
    // The order matters: the item is exported first, then its unique name is known, then the host
    // can match signals from that name. A fatal assertion in here keeps the test body from
    // running, so the tests can rely on item, both connections and bar.made.
    void SetUp() override {
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
        // Both connections hang on the one event loop in one thread. A blocking call from the host
        // to the item would therefore wait for an answer that this same thread has to give, which
        // is why get sends asynchronously and turns the loop.
        itemBus = connectTo(daemon.address(), loop->event());
        hostBus = connectTo(daemon.address(), loop->event());
        ASSERT_TRUE(itemBus && hostBus);
        bar.show(statusItemDescription(host), lines, {});
        ASSERT_NE(bar.made, nullptr);
        bar.made->exportToBus(itemBus.get(), 1);
        const char* unique = nullptr;
        // The name belongs to the connection, so it is copied into item. The tests address the
        // item by this unique name and need no well-known name for it.
        ASSERT_GE(sd_bus_get_unique_name(itemBus.get(), &unique), 0);
        item = unique;
        sd_bus_slot* slot = nullptr;
        // The rule names the sender but no path or member, so signals of the menu's object are
        // recorded beside those of the item: ItemsPropertiesUpdated as well as NewToolTip.
        const std::string rule = "type='signal',sender='" + item + "'";
        ASSERT_GE(sd_bus_add_match(hostBus.get(), &slot, rule.c_str(), &PresentationOnBus::onSignal, this), 0);
        // The match lasts as long as its slot, so the fixture keeps the slot for the whole test.
        signalMatch.reset(slot);
        // Everything the item says at start-up is behind us once a call has made the round trip.
        ASSERT_TRUE(get("Status"));
        runFor(0.1);
        // Each test counts from an empty list; a start-up signal left in here would look like an
        // answer to the first change the test makes.
        signals.clear();
    }

    // A plain C callback, so it is static and finds its fixture through userdata. It appends one
    // entry per signal, duplicates included, which is how the tests notice a signal sent twice.
    static int onSignal(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<PresentationOnBus*>(userdata);
        std::string seen = sd_bus_message_get_member(signal);
        const char* text = nullptr;
        // NewStatus is recorded with its argument, as in "NewStatus Active", so a test sees the
        // direction of the change. The other signals are recorded by name alone.
        if (seen == "NewStatus" && sd_bus_message_read(signal, "s", &text) > 0) seen += std::string(" ") + text;
        self->signals.push_back(seen);
        // Zero tells sd-bus that the signal was not consumed, so further handlers on this
        // connection still get it.
        return 0;
    }

    void runFor(double seconds) { turnFor(loop->event(), seconds); }
    bool runUntil(const std::function<bool()>& done) { return turnUntil(loop->event(), done, patience); }

    // The match rules of the item on `connection` for the watcher's drops, as the bus daemon holds them.
    std::vector<std::string> dropRules(std::string_view connection) {
        // Picks the rules by the member name they contain, so rules for other signals of the
        // watcher do not count.
        return matchRules(connection, [](std::string_view rule) {
            return rule.find("StatusNotifierItemUnregistered") != std::string_view::npos;
        });
    }
    // Those for any signal of the watcher's object, which the item has while a registration fails.
    std::vector<std::string> watcherObjectRules(std::string_view connection) {
        // A rule for one particular signal contains "member=" and is left out, so the narrower
        // drop rule never counts here even if it names the same path.
        return matchRules(connection, [](std::string_view rule) {
            return rule.find("'/StatusNotifierWatcher'") != std::string_view::npos &&
                   rule.find("member=") == std::string_view::npos;
        });
    }
    // Asks the bus daemon itself which rules it holds and keeps those of one connection that pass
    // the filter. A failure adds a marker text instead of leaving the list empty, so a test that
    // expects no rules fails when the daemon could not be asked.
    std::vector<std::string> matchRules(std::string_view connection,
                                        const std::function<bool(std::string_view)>& kept) {
        std::vector<std::string> rules;
        sd_bus_message* reply = nullptr;
        // Blocking is fine here because the bus daemon answers, not the item on this thread's
        // loop. The reply maps each connection's unique name to an array of rules, hence a{sas}.
        if (sd_bus_call_method(hostBus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules", nullptr, &reply, "") < 0)
            return {"<no answer>"};
        // Takes over the reference, so the reply is released on whichever path leaves the
        // function. The name and rule pointers read below point into it.
        Message owned(reply);
        int r = sd_bus_message_enter_container(reply, 'a', "{sas}");
        // Entering an element gives a positive number, zero at the end of the array and a negative
        // one on an error. Every step checks r first, so an error ends both loops and reaches the
        // check at the end.
        while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sas")) > 0) {
            const char* name = nullptr;
            const char* rule = nullptr;
            r = sd_bus_message_read(reply, "s", &name);
            if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "s");
            while (r >= 0 && (r = sd_bus_message_read(reply, "s", &rule)) > 0)
                if (connection == name && kept(rule)) rules.emplace_back(rule);
            // The two exits mirror the two entries: first the array of rules, then the dictionary
            // entry. Without both, the next round could not enter the following connection's
            // entry.
            if (r >= 0) r = sd_bus_message_exit_container(reply);
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        }
        // Rules read before the error stay in the list, and the marker after them makes an exact
        // comparison fail.
        if (r < 0) rules.emplace_back("<unreadable>");
        return rules;
    }

    // A property of the item as a host reads it, or nothing.
    Message get(const char* property) {
        Message reply;
        // Keeps a reference of its own, since sd-bus gives up the message once the callback is
        // done. An error reply is not stored, so a property the item refuses looks like silence:
        // get waits out the patience and returns nothing.
        auto onReply = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
            if (!sd_bus_message_is_method_error(m, nullptr))
                static_cast<Message*>(userdata)->reset(sd_bus_message_ref(m));
            return 0;
        };
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(hostBus.get(), &slot, item.c_str(), itemPath, "org.freedesktop.DBus.Properties",
                                     "Get", onReply, &reply, "ss", "org.kde.StatusNotifierItem", property) < 0)
            return nullptr;
        // The slot is released on return, which cancels a call still pending. The callback writes
        // to the local reply, so without this a late answer would write to a variable that is
        // gone. It is declared after reply and therefore goes first.
        BusSlotHandle call(slot);
        // The item answers from this same loop, so the loop has to turn before there can be a
        // reply.
        runUntil([&] { return reply != nullptr; });
        // The variant is entered here so that callers read the value directly. Null contents
        // accept whatever type is inside; a caller that expects another type fails at its own
        // read.
        if (reply && sd_bus_message_enter_container(reply.get(), 'v', nullptr) < 0) reply.reset();
        return reply;
    }
    std::string text(const char* property) {
        Message reply = get(property);
        const char* value = nullptr;
        // The value points into the reply, which is still alive while the returned string is built
        // from it.
        return reply && sd_bus_message_read(reply.get(), "s", &value) > 0 ? value : "<unreadable>";
    }
    // The tooltip as "title|description", after checking it carries no icon.
    std::string toolTip() {
        Message reply = get("ToolTip");
        const char *icon = nullptr, *title = nullptr, *description = nullptr;
        // The parts of a D-Bus struct have to be read in order, so the pixmaps are skipped to
        // reach the title. Their content is not checked here.
        if (!reply || sd_bus_message_enter_container(reply.get(), 'r', "sa(iiay)ss") < 0 ||
            sd_bus_message_read(reply.get(), "s", &icon) < 0 || sd_bus_message_skip(reply.get(), "a(iiay)") < 0 ||
            sd_bus_message_read(reply.get(), "ss", &title, &description) < 0)
            return "<unreadable>";
        // An empty icon name leaves the text starting with a bar, as in "|Messages Verrin|...",
        // and that leading bar is how the tests see that no icon is named.
        return std::string(icon) + "|" + title + "|" + description;
    }
    // A pixmap property whole, or nothing when it cannot be read.
    std::optional<std::vector<linux_platform::IconPixmap>> pixmaps(const char* property) {
        Message reply = get(property);
        std::vector<linux_platform::IconPixmap> seen;
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(iiay)") < 0) return std::nullopt;
        while (sd_bus_message_enter_container(reply.get(), 'r', "iiay") > 0) {
            linux_platform::IconPixmap pixmap;
            const void* bytes = nullptr;
            std::size_t size = 0;
            // The read gives a pointer into the message rather than a copy, so the bytes are
            // copied below before the reply goes away.
            if (sd_bus_message_read(reply.get(), "ii", &pixmap.width, &pixmap.height) < 0 ||
                sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) < 0 ||
                sd_bus_message_exit_container(reply.get()) < 0)
                return std::nullopt;
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            pixmap.argb.assign(first, first + size);
            seen.push_back(std::move(pixmap));
        }
        return seen;
    }
    // As the launcher shows new lines, and as a pass ends, the attention and the pause with them.
    void showLines(std::string_view status, std::string_view detail) {
        lines.statusLine = status;
        // When a step keeps its detail, the view passed in is of lines.detailLine itself;
        // assigning a string from a view of its whole self leaves it unchanged.
        lines.detailLine = detail;
        bar.made->present(lines);
    }
    // Presents a second time even when neither flag moved. A step that calls showLines and then
    // endPass therefore presents twice, and the tests expect the signals of one change.
    void endPass(bool attention, bool paused = false) {
        lines.needsAttention = attention;
        lines.paused = paused;
        bar.made->present(lines);
    }

    // "20x20 40x40" for a pixmap property.
    std::string sizes(const char* property) {
        // An empty array gives "", which differs from "<unreadable>", so a test can tell a
        // property without pictures from one it failed to read.
        Message reply = get(property);
        std::string seen;
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(iiay)") < 0) return "<unreadable>";
        std::int32_t width = 0, height = 0;
        while (sd_bus_message_enter_container(reply.get(), 'r', "iiay") > 0) {
            if (sd_bus_message_read(reply.get(), "ii", &width, &height) < 0 ||
                sd_bus_message_skip(reply.get(), "ay") < 0 || sd_bus_message_exit_container(reply.get()) < 0)
                return "<unreadable>";
            seen += (seen.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
        }
        return seen;
    }

    // Members are destroyed from the last to the first, and the order counts: the match goes
    // before the host's connection, the bar with its item before the connections and the loop, the
    // loop before its journal, and the bus they all talk over goes last.
    BusSession daemon;
    fake::FakeJournal journal;
    std::unique_ptr<EventLoop> loop = EventLoop::create(journal).valueOr(nullptr);
    BusHandle itemBus, hostBus;
    IconHost host;
    OneItemBar bar{*loop};
    StatusPresentation lines{std::string(menuText(MenuText::starting)),
                             std::string(menuText(MenuText::startingDetail))};
    std::string item;
    BusSlotHandle signalMatch;
    std::vector<std::string> signals;
};

constexpr const char* keep = "<keep>";  // the status line alone changes; the detail stays

// One change of the lines and what a host should see after it. Each step starts from the state the
// step before left behind, so moving or removing one changes the signals its successor should
// expect.
struct Step {
    const char* name;
    std::string_view status;
    std::string_view detail;
    // What follows the title in the tooltip: the status, then a line break and the detail with its
    // markup escaped. A detail of "<b>&" is expected as "&lt;b&gt;&amp;", and an empty detail
    // brings no line break.
    std::string description;
    // Also decides what the pass reports: the test calls endPass with attention on exactly when
    // this reads "NeedsAttention".
    const char* itemStatus;
    std::vector<std::string> signals;
    bool flickers = false;  // another status line comes and goes in the same turn first
    bool paused = false;  // the pass found the marker
};

// With both ends given, std::equal also reports false when the two lists differ in length, so a
// missing size counts as a difference.
bool samePixels(const std::vector<linux_platform::IconPixmap>& a, const std::vector<linux_platform::IconPixmap>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.width == y.width && x.height == y.height && x.argb == y.argb;
    });
}

// Checks the state at start-up, then walks through the steps and after each compares the signals
// sent and the properties read. Changed lines alone bring two signals, the menu's and the
// tooltip's; a change of attention adds the two icon signals and NewStatus; pausing adds NewIcon
// alone.
TEST_F(PresentationOnBus, TooltipStatusAndSignalsFollowTheLinesOneSignalPerChange) {
    const std::string starting(menuText(MenuText::starting)), running(menuText(MenuText::running)),
        attention(menuText(MenuText::needsAttention)), access(menuText(MenuText::needsAccess)),
        repair(menuText(MenuText::needsRepair));
    const std::string menu = "ItemsPropertiesUpdated", tip = "NewToolTip", icon = "NewAttentionIcon",
                      newIcon = "NewIcon";
    EXPECT_EQ(toolTip(), "|Messages Verrin|" + starting);
    EXPECT_EQ(text("Status"), "Active");
    const std::string plainSizes = sizes("IconPixmap");
    EXPECT_EQ(plainSizes, "20x20 40x40");
    const auto plain = pixmaps("IconPixmap");
    ASSERT_TRUE(plain && plain->size() == 2);
    // The expected pictures come from the tray's own functions, so the test settles which picture
    // is shown when, not how a badge or the dimming looks.
    const auto badged = linux_platform::withAttentionBadge(*plain);
    const auto faint = linux_platform::dimmed(*plain);
    // Were the badge or the dimming to change no pixel, the comparisons after each step would hold
    // for the wrong picture too, so that is ruled out first.
    ASSERT_FALSE(samePixels(badged, *plain) || samePixels(faint, *plain));

    // The order builds the cases. Attention follows a paused step, so the icon goes from dimmed to
    // badged with one NewIcon; access and repair follow attention, so they bring no icon or status
    // signal; the last step leaves attention and brings all five again.
    const std::vector<Step> steps{
        {"running",
         running,
         menuText(MenuText::runningDetail),
         running + "\n" + std::string(menuText(MenuText::runningDetail)),
         "Active",
         {menu, tip}},
        {"running again: nothing changes",
         running,
         menuText(MenuText::runningDetail),
         running + "\n" + std::string(menuText(MenuText::runningDetail)),
         "Active",
         {}},
        {"waiting",
         starting,
         menuText(MenuText::waitingDetail),
         starting + "\n" + std::string(menuText(MenuText::waitingDetail)),
         "Active",
         {menu, tip}},
        {"paused: dimmed, never passive",
         menuText(MenuText::paused),
         menuText(MenuText::pausedDetail),
         std::string(menuText(MenuText::paused)) + "\n" + std::string(menuText(MenuText::pausedDetail)),
         "Active",
         {menu, tip, newIcon},
         false,
         true},
        {"still paused",
         menuText(MenuText::paused),
         menuText(MenuText::pausedDetail),
         std::string(menuText(MenuText::paused)) + "\n" + std::string(menuText(MenuText::pausedDetail)),
         "Active",
         {},
         false,
         true},
        {"needs attention, the worker's detail escaped",
         attention,
         "<b>&",
         attention + "\n&lt;b&gt;&amp;",
         "NeedsAttention",
         {menu, tip, newIcon, icon, "NewStatus NeedsAttention"}},
        {"the same report again", attention, "<b>&", attention + "\n&lt;b&gt;&amp;", "NeedsAttention", {}},
        {"a change undone within the turn",
         attention,
         "<b>&",
         attention + "\n&lt;b&gt;&amp;",
         "NeedsAttention",
         {},
         true},
        {"needs access",
         access,
         menuText(MenuText::enableAccessDetail),
         access + "\n" + std::string(menuText(MenuText::enableAccessDetail)),
         "NeedsAttention",
         {menu, tip}},
        {"needs repair keeps the detail",
         repair,
         keep,
         repair + "\n" + std::string(menuText(MenuText::enableAccessDetail)),
         "NeedsAttention",
         {menu, tip}},
        {"starting with no detail", starting, "", starting, "Active", {menu, tip, newIcon, icon, "NewStatus Active"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // As the launcher does: the status line first, the detail second, in one turn of the loop.
        const bool asking = std::string_view(step.itemStatus) == "NeedsAttention";
        // The loop does not turn between this call and the next, so the item sees the line change
        // and change back before it can send anything. The step expects no signal at all.
        if (step.flickers) showLines(running, lines.detailLine);
        showLines(step.status, step.detail == keep ? std::string_view(lines.detailLine) : step.detail);
        endPass(asking, step.paused);
        // With no signal expected this holds at once, and the pause after it does the waiting.
        // When a signal is missing, the wait runs out and the comparison below reports what did
        // come.
        runUntil([&] { return signals.size() >= step.signals.size(); });
        runFor(0.2);  // room for a stray extra signal
        // The order is left open, since the signals come from two objects, but the number is not:
        // a signal sent twice fails the comparison.
        EXPECT_THAT(signals, UnorderedElementsAreArray(step.signals));
        signals.clear();
        EXPECT_EQ(toolTip(), "|Messages Verrin|" + step.description);
        EXPECT_EQ(text("Status"), step.itemStatus);
        EXPECT_EQ(sizes("AttentionIconPixmap"), asking ? plainSizes : "")
            << "the badged icon at the icon's sizes, and only while it applies";
        const auto shown = pixmaps("IconPixmap");
        // The pictures are dereferenced next, so an unreadable property ends the test here.
        ASSERT_TRUE(shown);
        EXPECT_TRUE(samePixels(*shown, asking        ? badged
                                       : step.paused ? faint
                                                     : *plain))
            << "the icon itself carries the badge while attention applies, and is dimmed while paused";
        // The badge is drawn into the icon itself, so the overlay stays empty in every step; a
        // host that painted an overlay as well would show two marks.
        EXPECT_EQ(sizes("OverlayIconPixmap"), "");
        EXPECT_EQ(text("OverlayIconName"), "");
        // What a screen reader says follows the icon shown.
        EXPECT_EQ(text("IconAccessibleDesc"), asking        ? "Messages Verrin needs attention"
                                              : step.paused ? "Messages Verrin is paused"
                                                            : "Messages Verrin is running");
        EXPECT_EQ(text("AttentionAccessibleDesc"), asking ? "Messages Verrin needs attention" : "");
    }
}

TEST_F(PresentationOnBus, ADetailTheBusWouldRefuseReachesTheTooltipWithReplacementCharacters) {
    // The length is given because the text holds a NUL, where a plain C string would end. The nine
    // bytes are x, three for U+FFFF, the NUL, y and three for U+FDD0. Each of the three unwanted
    // characters becomes one U+FFFD, while x and y stay.
    showLines(menuText(MenuText::needsAttention), std::string("x\uFFFF\0y\uFDD0", 9));
    // endPass is not called, so the flags do not move and two signals are enough to wait for: the
    // menu's and the tooltip's.
    ASSERT_TRUE(runUntil([&] { return signals.size() >= 2; }));
    EXPECT_EQ(toolTip(),
              "|Messages Verrin|" + std::string(menuText(MenuText::needsAttention)) + "\nx\uFFFD\uFFFDy\uFFFD");
}

TEST_F(PresentationOnBus, AWorkerThatCrashLoopsSendsOneStatusChangePerRealChangeAndNothingWhileSteady) {
    // Each cycle: the exit step, then the passes of the back-off reading the same report, then
    // the relaunch's first pass ("starting") and the worker's report.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        showLines(menuText(MenuText::needsAttention), menuText(MenuText::enableAccessDetail));
        for (int pass = 0; pass < 3; ++pass) {
            // The loop turns before the flag is set, so the new lines go out first and the
            // attention follows in a later turn. Over the three passes that still adds up to five
            // signals, because the second and third pass present what is already shown.
            runFor(0.1);
            showLines(menuText(MenuText::needsAttention), menuText(MenuText::enableAccessDetail));
            endPass(true);
        }
        runFor(0.2);
        EXPECT_THAT(signals, UnorderedElementsAreArray({"ItemsPropertiesUpdated", "NewToolTip", "NewIcon",
                                                        "NewAttentionIcon", "NewStatus NeedsAttention"}));
        signals.clear();
        // Lines and flag change in one turn here, and the icon goes back to plain, so the same
        // five kinds of signal are expected with "NewStatus Active" in place of the other.
        showLines(menuText(MenuText::starting), menuText(MenuText::waitingDetail));
        endPass(false);
        runUntil([&] { return signals.size() >= 5; });
        runFor(0.2);
        EXPECT_THAT(signals, UnorderedElementsAreArray({"ItemsPropertiesUpdated", "NewToolTip", "NewIcon",
                                                        "NewAttentionIcon", "NewStatus Active"}));
        signals.clear();
    }
    // Nothing is presented any more, so a signal in this half second would come from the item on
    // its own.
    runFor(0.5);
    EXPECT_THAT(signals, IsEmpty());
}

// A watcher on the host's connection that records each registration and, while it refuses,
// announces at once that it dropped the item again, as GNOME's host did; while it fails, it
// answers with the error of a name whose object is not there yet, as kded6 does before its
// module is loaded.
struct RefusingWatcher {
    struct Registration {
        // Seconds on the steady clock, so the value means something only as a difference from
        // another now(). Setting the wall clock does not disturb the measured pauses.
        double at;
        std::string sender, service;
    };
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Records the call before it decides on the answer, so refused and failed attempts count as
    // well; the tests read the item's pauses from these records. If failing and refusing are both
    // set, failing wins, because it returns before the drop.
    static int onRegister(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<RefusingWatcher*>(userdata);
        const char* service = nullptr;
        // A negative result makes sd-bus answer the caller with an error, and such a call is not
        // recorded.
        if (sd_bus_message_read(call, "s", &service) < 0) return -EINVAL;
        const std::string sender = sd_bus_message_get_sender(call);
        self->registrations.push_back({now(), sender, service});
        if (self->failing)
            return sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownObject", "not yet");
        const int r = sd_bus_reply_method_return(call, "");
        // The drop is sent after the reply on the same connection, so the item first learns it was
        // accepted and then that it was dropped. The key is sender, "@" and path, one of the forms
        // a host may use.
        if (self->refusing) self->drop(sender + "@" + service);
        return r;
    }
    // Serves the watcher's object on `connection`, as long as the slot is kept.
    BusSlotHandle exportOn(sd_bus* connection) {
        // Borrowed, not owned: drop sends through it, so the connection has to outlive the calls
        // to drop, and exportOn has to come before them.
        bus = connection;
        sd_bus_slot* slot = nullptr;
        // sd-bus keeps the address of this object for its callbacks, so the watcher must not be
        // moved or destroyed while the slot is kept.
        if (sd_bus_add_object_vtable(connection, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                     vtable, this) < 0)
            return nullptr;
        return BusSlotHandle(slot);
    }
    void drop(const std::string& key) const {
        sd_bus_emit_signal(bus, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "StatusNotifierItemUnregistered", "s", key.c_str());
    }
    // Static because sd-bus goes on using the table for as long as the object is served. It is
    // defined after the struct, where the handler it names is fully declared.
    static const sd_bus_vtable vtable[];

    sd_bus* bus = nullptr;
    bool refusing = false;
    bool failing = false;
    std::vector<Registration> registrations;
};

// The unprivileged flag lets ordinary callers use the method; sd-bus otherwise checks the caller's
// privileges before it runs the handler.
const sd_bus_vtable RefusingWatcher::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &RefusingWatcher::onRegister, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_VTABLE_END,
};

TEST_F(PresentationOnBus, AnItemTheWatcherDropsRegistersAgainAFewTimesWithGrowingPauses) {
    RefusingWatcher watcher;
    // Declared after the watcher, so it is released first and no call can reach a watcher that is
    // gone.
    const BusSlotHandle object = watcher.exportOn(hostBus.get());
    ASSERT_NE(object, nullptr);
    // The item came first: it registers as soon as the watcher's name has an owner.
    ASSERT_GE(sd_bus_request_name(hostBus.get(), "org.kde.StatusNotifierWatcher", 0), 0);
    ASSERT_TRUE(runUntil([&] { return watcher.registrations.size() == 1; }));
    EXPECT_EQ(watcher.registrations[0].sender, item);
    // The item passes its object path as the service, so the watcher learns from the message's
    // sender which connection the path belongs to.
    EXPECT_EQ(watcher.registrations[0].service, itemPath);

    // Another item dropped, or a stranger claiming the watcher dropped this one: nothing to do.
    watcher.drop(":1.9999@" + std::string(itemPath));
    watcher.drop("org.kde.StatusNotifierItem-1-1");
    BusHandle stranger = connectTo(daemon.address(), loop->event());
    ASSERT_TRUE(stranger);
    // The key is right but the sender is not the owner of the watcher's name, so this shows that
    // the item goes by who sent the drop and not by its text alone.
    sd_bus_emit_signal(stranger.get(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "StatusNotifierItemUnregistered", "s", (item + itemPath).c_str());
    // Longer than the whole schedule of 0.2 + 0.4 + 0.8 = 1.4 seconds, so an item that had fallen
    // for one of these drops would have registered again by now.
    runFor(1.5);
    EXPECT_EQ(watcher.registrations.size(), 1u);

    // Each form a host uses for the item's key counts, and each drop is answered after a longer pause.
    constexpr linux_platform::ReRegistration schedule = OneItemBar::reRegistration;
    // Taken before the drop is sent, so the time to the next registration cannot come out shorter
    // than the real pause.
    const double dropped = RefusingWatcher::now();
    // The first drop is sent by hand with the key as sender and path run together. From then on
    // the refusing watcher drops the item itself, with an "@" between the two, so both forms are
    // covered.
    watcher.drop(item + itemPath);
    watcher.refusing = true;
    // The pauses double, so their sum is 0.2 * (2^3 - 1) = 1.4 seconds; the 1.5 on top leaves time
    // for a fourth attempt, which must not come.
    runFor(schedule.firstPause * ((1 << schedule.limit) - 1) + 1.5);
    ASSERT_EQ(watcher.registrations.size(), 1u + schedule.limit)
        << "a host that refuses the item is asked a few times, then left alone";
    double expected = schedule.firstPause;
    EXPECT_GT(watcher.registrations[1].at - dropped, expected - 0.05);
    // The first pause was checked above, from the drop itself. Here expected starts at 0.2, so the
    // second registration is held against 0.4 after the first, and the third against 0.8.
    for (std::size_t i = 2; i < watcher.registrations.size(); ++i, expected *= 2) {
        const double gap = watcher.registrations[i].at - watcher.registrations[i - 1].at;
        // The lower bound allows a little for timer precision. The upper one is generous, so a
        // busy machine does not fail the test.
        EXPECT_GT(gap, expected * 2 - 0.05) << i;
        EXPECT_LT(gap, expected * 2 + 1.0) << i;
    }
}

// A watcher that accepts the item, as any panel does.
struct Watcher {
    // Takes over the connection and exports the object at once. If there is no connection, object
    // stays empty and claimName reports failure. The export stores the address of the watcher
    // member, so a Watcher stays where it was built.
    explicit Watcher(BusHandle connection) : bus(std::move(connection)) {
        if (bus) object = watcher.exportOn(bus.get());
    }
    // The object is exported before the name is asked for, so an item that reacts to the new owner
    // finds something there to register with.
    bool claimName() const { return object && sd_bus_request_name(bus.get(), "org.kde.StatusNotifierWatcher", 0) >= 0; }
    std::vector<std::string> registrations() const {
        std::vector<std::string> seen;
        for (const auto& r : watcher.registrations) seen.push_back(r.sender + " " + r.service);
        return seen;
    }

    // The order makes destruction work: the slot goes first, then the watcher it points to, then
    // the connection they were served on.
    BusHandle bus;
    RefusingWatcher watcher;
    BusSlotHandle object;
};

// Exactly one drop rule, naming the watcher's unique name as the sender.
::testing::Matcher<std::vector<std::string>> fromOwnerOf(const Watcher& watcher) {
    const char* unique = nullptr;
    sd_bus_get_unique_name(watcher.bus.get(), &unique);
    // The closing quote is part of the text looked for, so ":1.1" does not match a rule for
    // ":1.10". Without a unique name the "?" makes the match fail.
    return ::testing::ElementsAre(::testing::HasSubstr(std::string("sender='") + (unique ? unique : "?") + "'"));
}

TEST_F(PresentationOnBus, RegistersOnceWithEachNewOwnerOfTheWatcherName) {
    const std::string expected = item + " " + itemPath;
    // The item came first: it registers once the watcher appears.
    auto first = std::make_unique<Watcher>(connectTo(daemon.address(), loop->event()));
    ASSERT_TRUE(first->claimName());
    ASSERT_TRUE(runUntil([&] { return !first->watcher.registrations.empty(); }));
    // The first registration has arrived; this leaves time for a second one that should not
    // follow.
    runFor(0.3);
    EXPECT_THAT(first->registrations(), ::testing::ElementsAre(expected));
    // Drops are heard from the watcher alone, not from every item that leaves the bus.
    EXPECT_THAT(dropRules(item), fromOwnerOf(*first));

    // A panel that restarts forgets its items: the name goes, then a new connection owns it.
    Watcher second(connectTo(daemon.address(), loop->event()));
    ASSERT_NE(second.object, nullptr);
    // The records live inside the first watcher, so they are copied out before it is destroyed.
    const std::vector<std::string> toldFirst = first->registrations();
    // Takes the watcher's connection off the bus and its name with it, as when a panel exits, so
    // that the second one can claim the name.
    first.reset();
    ASSERT_TRUE(second.claimName());
    ASSERT_TRUE(runUntil([&] { return !second.watcher.registrations.empty(); }));
    runFor(0.3);
    EXPECT_THAT(second.registrations(), ::testing::ElementsAre(expected));
    EXPECT_THAT(dropRules(item), fromOwnerOf(second)) << "the first watcher's match went with it";
    EXPECT_THAT(toldFirst, ::testing::ElementsAre(expected)) << "the first watcher was told once";
}

TEST_F(PresentationOnBus, AnItemThatFindsAWatcherAlreadyThereHearsADropThatFollowsItsFirstRegistration) {
    Watcher watcher(connectTo(daemon.address(), loop->event()));
    ASSERT_TRUE(watcher.claimName());
    // Set before the loop turns again, so the very first registration is already answered with a
    // drop.
    watcher.watcher.refusing = true;
    BusHandle laterBus = connectTo(daemon.address(), loop->event());
    ASSERT_TRUE(laterBus);
    // A second item on a connection of its own, so that its registrations and match rules can be
    // told from the fixture's by the sender. It is shown after the watcher has its name, the
    // opposite order from the fixture's item.
    OneItemBar later(*loop);
    later.show(statusItemDescription(host), lines, {});
    ASSERT_NE(later.made, nullptr);
    later.made->exportToBus(laterBus.get(), 2);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(laterBus.get(), &unique), 0);
    const std::string laterItem = unique;
    // The drop comes with the answer to the first registration, so the match was there before it.
    // The fixture's own item, dropped too, may ask again before the later one's first call comes.
    const auto& registrations = watcher.watcher.registrations;
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(registrations.begin(), registrations.end(),
                           [&](const auto& registration) { return registration.sender == laterItem; });
    }));
    EXPECT_THAT(dropRules(laterItem), fromOwnerOf(watcher));
}

TEST_F(PresentationOnBus, AWatcherThatAnswersWithAnErrorIsAskedAgainOnTheScheduleUntilItAccepts) {
    Watcher watcher(connectTo(daemon.address(), loop->event()));
    // Set before the name is claimed, so the first registration fails too and the pauses are
    // counted from there.
    watcher.watcher.failing = true;
    ASSERT_TRUE(watcher.claimName());
    const auto& registrations = watcher.watcher.registrations;
    constexpr linux_platform::ReRegistration schedule = OneItemBar::reRegistration;
    // More than a dropped item is ever asked: an error is never the last word.
    const std::size_t attempts = schedule.limit + 3;
    ASSERT_TRUE(runUntil([&] { return registrations.size() >= attempts; }));
    for (std::size_t i = 1; i < attempts; ++i) {
        // The pause doubles up to the last step of the schedule and then stays there: 0.2, 0.4,
        // 0.8, 0.8 and 0.8 seconds for i from 1 to 5.
        const double expected = schedule.firstPause * (1 << std::min<std::size_t>(i - 1, schedule.limit - 1));
        const double gap = registrations[i].at - registrations[i - 1].at;
        EXPECT_GT(gap, expected - 0.05) << i;
        EXPECT_LT(gap, expected + 1.0) << i;
    }
    watcher.watcher.failing = false;
    // The loop has not turned since failing was cleared, so the next registration to be recorded
    // is the first one that is accepted.
    const std::size_t accepted = registrations.size() + 1;
    ASSERT_TRUE(runUntil([&] { return registrations.size() == accepted; }));
    // 0.2 * 2^3 + 0.5 = 2.1 seconds, well over the longest pause of 0.8, so an attempt still
    // planned would show up.
    runFor(schedule.firstPause * (1 << schedule.limit) + 0.5);
    EXPECT_EQ(registrations.size(), accepted) << "once accepted, the item asks no more";
    // The rule for the whole watcher object serves only while a registration is failing, so it has
    // to be gone once one is accepted.
    EXPECT_THAT(watcherObjectRules(item), IsEmpty());
}

TEST_F(PresentationOnBus, AWatcherWhoseObjectAppearsIsAskedAtOnceNotAtTheNextPause) {
    // A watcher's name with no object behind it yet, as kded6 has before its module is loaded.
    BusHandle kded = connectTo(daemon.address(), loop->event());
    ASSERT_TRUE(kded);
    ASSERT_GE(sd_bus_request_name(kded.get(), "org.kde.StatusNotifierWatcher", 0), 0);
    BusHandle slowBus = connectTo(daemon.address(), loop->event());
    ASSERT_TRUE(slowBus);
    OneItemBar slow(*loop);
    // A first pause of 60 seconds is far beyond the 10 that runUntil waits, so a registration seen
    // in this test cannot come from the timer. It has to be set before show, which hands the
    // schedule to the item.
    slow.schedule = {.limit = 3, .firstPause = 60};
    slow.show(statusItemDescription(host), lines, {});
    ASSERT_NE(slow.made, nullptr);
    slow.made->exportToBus(slowBus.get(), 2);
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(slowBus.get(), &unique), 0);
    const std::string slowItem = unique;
    // Its registration failed: it listens to the watcher's object.
    ASSERT_TRUE(runUntil([&] { return !watcherObjectRules(slowItem).empty(); }));

    RefusingWatcher watcher;
    // The object appears on the connection that already owns the name, so the owner does not
    // change and the item gets no hint from that side.
    const BusSlotHandle object = watcher.exportOn(kded.get());
    ASSERT_NE(object, nullptr);
    // Sent after the object is in place, so an item that asks at once gets an answer. The item's
    // rule covers whatever signal comes from the watcher's object, so this one need not be about
    // the item.
    ASSERT_GE(sd_bus_emit_signal(kded.get(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierHostRegistered", ""),
              0);
    // The fixture's item is on the same bus and registers with this watcher on its own short
    // schedule, so registrations are counted by sender.
    auto fromSlowItem = [&] {
        return std::count_if(watcher.registrations.begin(), watcher.registrations.end(),
                             [&](const auto& r) { return r.sender == slowItem; });
    };
    ASSERT_TRUE(runUntil([&] { return fromSlowItem() == 1; })) << "long before the minute's pause";
    ASSERT_TRUE(runUntil([&] { return watcherObjectRules(slowItem).empty(); }));
}

// What a host's method call on the item brings back: "" when it succeeded, else the error's name.
struct ItemCall {
    std::string error;
    Message reply;
};

class ItemOnBus : public PresentationOnBus {
protected:
    ItemCall call(const char* interface, const char* member, const std::function<int(sd_bus_message*)>& append) {
        HostReply reply = callAsHost(hostBus.get(), loop->event(), item, itemPath, interface, member, append, patience);
        // A call without an answer gets a text of its own, so it cannot pass for success, which is
        // the empty string.
        return {reply.answered ? reply.error : "<no answer>", std::move(reply.message)};
    }

    // Every property through GetAll and then each through Get, as "<name> <type> <value>".
    void expectProperties(const std::vector<std::string>& expected) {
        ItemCall all =
            call(properties, "GetAll", [](sd_bus_message* m) { return sd_bus_message_append(m, "s", itemInterface); });
        ASSERT_EQ(all.error, "");
        std::vector<std::string> got;
        sd_bus_message* m = all.reply.get();
        int r = sd_bus_message_enter_container(m, 'a', "{sv}");
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* name = nullptr;
            r = sd_bus_message_read(m, "s", &name);
            // value reads the variant to its end, which the exit from the entry on the next line
            // depends on.
            if (r >= 0) got.push_back(std::string(name) + " " + value(m));
            if (r >= 0) r = sd_bus_message_exit_container(m);
        }
        EXPECT_GE(r, 0);
        // Compared in full, so a property the item serves beyond the table fails the test as much
        // as one that is missing.
        EXPECT_THAT(got, UnorderedElementsAreArray(expected));

        for (const std::string& line : expected) {
            // The name ends at the first space, which is unambiguous because D-Bus member names
            // hold no spaces. For "Status s Active" it is "Status".
            const std::string name = line.substr(0, line.find(' '));
            SCOPED_TRACE(name);
            ItemCall one = call(properties, "Get", [&](sd_bus_message* message) {
                return sd_bus_message_append(message, "ss", itemInterface, name.c_str());
            });
            ASSERT_EQ(one.error, "");
            EXPECT_EQ(name + " " + value(one.reply.get()), line);
        }
    }
    std::string labelThroughGet() {
        ItemCall label = call(properties, "Get", [](sd_bus_message* message) {
            return sd_bus_message_append(message, "ss", itemInterface, "XAyatanaLabel");
        });
        // Gives the error's name when the property is refused, so one comparison covers both
        // outcomes: "s MV" with a label, the error without.
        return label.error.empty() ? value(label.reply.get()) : label.error;
    }

    // The shared table of properties as "<name> <type> <value>", with or without a label.
    static std::vector<std::string> expectedProperties(const std::string& label) {
        std::vector<std::string> expected;
        for (const ItemProperty& property : itemProperties(label, std::string(menuText(MenuText::starting))))
            expected.push_back(property.name + " " + property.signature + " " + property.value);
        return expected;
    }

    // A property's value as "<type> <value>": texts and paths as they are, pixmaps by their
    // sizes, the tooltip as "icon|pixmaps|title|description".
    static std::string value(sd_bus_message* m) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' ||
            sd_bus_message_enter_container(m, 'v', contents) < 0)
            return "<unreadable>";
        // Copied because the pointer belongs to the message, while the text is needed until the
        // value has been read in full.
        const std::string signature = contents;
        std::string seen;
        int r = 0;
        if (signature == "s" || signature == "o") {
            const char* text = nullptr;
            r = sd_bus_message_read_basic(m, signature[0], &text);
            if (r >= 0) seen = text;
        } else if (signature == "i") {
            std::int32_t number = 0;
            r = sd_bus_message_read(m, "i", &number);
            seen = std::to_string(number);
        } else if (signature == "b") {
            // sd-bus writes a D-Bus boolean as an int, so a C++ bool would be too small to receive
            // it.
            int flag = 0;
            r = sd_bus_message_read(m, "b", &flag);
            seen = flag ? "true" : "false";
        } else if (signature == "a(iiay)") {
            r = pixmapSizes(m, seen);
        } else if (signature == "(sa(iiay)ss)") {
            const char *icon = nullptr, *title = nullptr, *description = nullptr;
            std::string pixmaps;
            r = sd_bus_message_enter_container(m, 'r', "sa(iiay)ss");
            if (r >= 0) r = sd_bus_message_read(m, "s", &icon);
            if (r >= 0) r = pixmapSizes(m, pixmaps);
            if (r >= 0) r = sd_bus_message_read(m, "ss", &title, &description);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r >= 0) seen = std::string(icon) + "|" + pixmaps + "|" + title + "|" + description;
        } else {
            return "<unexpected type " + signature + ">";
        }
        // Leaving the variant fails if something inside was not read, so a value read in part
        // turns into "<unreadable>".
        if (r >= 0) r = sd_bus_message_exit_container(m);
        return r >= 0 ? signature + " " + seen : "<unreadable>";
    }
    static int pixmapSizes(sd_bus_message* m, std::string& seen) {
        int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "iiay")) > 0) {
            std::int32_t width = 0, height = 0;
            const void* bytes = nullptr;
            std::size_t size = 0;
            r = sd_bus_message_read(m, "ii", &width, &height);
            if (r >= 0) r = sd_bus_message_read_array(m, 'y', &bytes, &size);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            // A pixel takes four bytes, so 20x20 has to come with 1600 and 40x40 with 6400. Any
            // other size is turned into an error, which ends the loop and makes the whole property
            // unreadable.
            if (r >= 0 && size != 4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) r = -EBADMSG;
            seen += (seen.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
        }
        return r >= 0 ? sd_bus_message_exit_container(m) : r;
    }

    static constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* properties = "org.freedesktop.DBus.Properties";
};

TEST_F(ItemOnBus, ServesEveryPropertyTheSameThroughGetAndGetAllAndNoLabelBesideTheIcon) {
    expectProperties(expectedProperties(""));
    // mate-panel shows a label, even an empty one, in place of the icon.
    EXPECT_EQ(labelThroughGet(), "org.freedesktop.DBus.Error.UnknownProperty");
}

class ItemWithoutIconOnBus : public ItemOnBus {
protected:
    void SetUp() override {
        // SetUp of the base reads the picture while it describes the item, so the switch has to be
        // off before it runs.
        host.withIcon = false;
        ItemOnBus::SetUp();
    }
};

TEST_F(ItemWithoutIconOnBus, ServesTheLettersAsLabelAndAsDrawnIcon) {
    // The table is asked for with the label "MV", the initials of "Messages Verrin", so the
    // expected properties include XAyatanaLabel.
    expectProperties(expectedProperties("MV"));
    EXPECT_EQ(labelThroughGet(), "s MV");
}

// What a host's introspection finds at `path`: the document, or the error's name.
std::string introspect(sd_bus* bus, sd_event* event, const std::string& owner, const char* path) {
    HostReply reply = callAsHost(
        bus, event, owner, path, "org.freedesktop.DBus.Introspectable", "Introspect", [](sd_bus_message*) { return 0; },
        patience);
    const char* document = nullptr;
    // An error comes back in angle brackets instead of a document, so the comparison of members
    // fails and shows its name.
    if (!reply.answered || !reply.error.empty()) return "<" + reply.error + ">";
    return sd_bus_message_read(reply.message.get(), "s", &document) > 0 ? document : "<unreadable>";
}

// The vtables and the documents in platform/linux/tray/dbus/ can never drift apart: members,
// signatures, access and annotations, for the item (its label only without an icon) and its menu.
// In any order: a second vtable (the label's) comes after the first one's signals.
TEST_F(ItemOnBus, IntrospectionOfTheItemAndItsMenuIsWhatTheirDocumentsSay) {
    // Both sides are reduced to lines such as "signal NewStatus status:s". The check below makes
    // sure the document was really read, since two empty lists would match as well.
    std::vector<std::string> documented = documentedMembers("org.kde.StatusNotifierItem");
    ASSERT_THAT(documented, ::testing::Contains("signal NewStatus status:s")) << "the document is read";
    // This item has an icon and so no label. The space at the end of the prefix keeps a property
    // whose name merely begins the same way.
    std::erase_if(documented, [](const std::string& member) { return member.starts_with("property XAyatanaLabel "); });
    EXPECT_THAT(
        interfaceMembers(introspect(hostBus.get(), loop->event(), item, itemPath), "org.kde.StatusNotifierItem"),
        UnorderedElementsAreArray(documented));
    EXPECT_THAT(interfaceMembers(introspect(hostBus.get(), loop->event(), item, "/MenuBar"), "com.canonical.dbusmenu"),
                UnorderedElementsAreArray(documentedMembers("com.canonical.dbusmenu")));
}

TEST_F(ItemWithoutIconOnBus, IntrospectionShowsTheLabelWhereTheDocumentSays) {
    EXPECT_THAT(
        interfaceMembers(introspect(hostBus.get(), loop->event(), item, itemPath), "org.kde.StatusNotifierItem"),
        UnorderedElementsAreArray(documentedMembers("org.kde.StatusNotifierItem")));
}

TEST_F(ItemOnBus, ForeignInterfacesUnknownNamesAndArgumentsOfTheWrongTypeAreRefusedAndTheItemServesOn) {
    // One call as a host might make it. The append function decides the number and types of the
    // arguments, and error is the name of the expected refusal, or "" when the call should
    // succeed.
    struct Case {
        const char* name;
        const char* interface;
        const char* member;
        std::function<int(sd_bus_message*)> append;
        const char* error;
    };
    // Appends nothing and reports no failure, so the call goes out without arguments.
    const auto none = [](sd_bus_message*) { return 0; };
    const std::vector<Case> cases{
        {"GetAll of the properties interface", properties, "GetAll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", properties); },
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {"GetAll of introspection", properties, "GetAll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "org.freedesktop.DBus.Introspectable"); },
         "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Get on an interface the item lacks", properties, "Get",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.example.Nothing", "Status"); },
         "org.freedesktop.DBus.Error.UnknownProperty"},  // sd-bus's answer: no such property there
        {"Get of a property the item lacks", properties, "Get",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", itemInterface, "Colour"); },
         "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Activate: the item has no action of its own", itemInterface, "Activate",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, 0); },
         "org.freedesktop.DBus.Error.UnknownMethod"},
        {"Get with a number for the interface", properties, "Get",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "is", 1, "Status"); },
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetAll without its argument", properties, "GetAll", none, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ContextMenu with texts", itemInterface, "ContextMenu",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "0", "0"); },
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"SecondaryActivate with one number", itemInterface, "SecondaryActivate",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); }, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Scroll with the orientation as a number", itemInterface, "Scroll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 1, 0); },
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"ContextMenu as a host calls it", itemInterface, "ContextMenu",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 10, 20); }, ""},
        {"Scroll as a host calls it", itemInterface, "Scroll",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "is", 1, "vertical"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.interface, c.member, c.append).error, c.error);
    }
    // Time for a signal to arrive that one of the calls might have set off. None of the cases
    // changes the item, so the list has to be as empty as SetUp left it.
    runFor(0.2);
    EXPECT_THAT(signals, IsEmpty()) << "the accepted methods do nothing";
    EXPECT_EQ(text("Status"), "Active") << "still serving";
}

}  // namespace
}  // namespace verrin::integration
