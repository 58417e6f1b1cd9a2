// The dbusmenu object as a host calls it: the menu lives in this test process
// on a private bus, a second connection plays the host, and one loop serves both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/StatusBar.h"
#include "platform/linux/tray/DbusMenu.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/SessionBus.h"
#include "tests/support/BusSession.h"
#include "tests/support/HostCalls.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::integration {
namespace {

using linux_platform::BusHandle;
using linux_platform::BusMessageHandle;
using linux_platform::BusSlotHandle;
using linux_platform::DbusMenu;
using linux_platform::EventLoop;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr double patience = 10;  // seconds; only a failing case waits this long
constexpr const char* menuInterface = "com.canonical.dbusmenu";

// One entry's properties as "name=value" in the order sent; booleans as true/false.
int readProperties(sd_bus_message* m, std::string& out) {
    // r carries the first failure past the remaining steps, since sd-bus returns negative values
    // for errors. Entering a container gives 0 at the end of the array, which ends the loop
    // without counting as a failure.
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    std::vector<std::string> parts;
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* contents = nullptr;
        r = sd_bus_message_read(m, "s", &name);
        // Peeking gives the signature inside the variant without moving the read position, so the
        // value can still be read as the right type.
        if (r >= 0) r = sd_bus_message_peek_type(m, &type, &contents);
        std::string value;
        if (r >= 0 && std::string_view(contents) == "b") {
            int flag = 0;
            // sd-bus stores a boolean through an int pointer, so flag can't be a bool.
            r = sd_bus_message_read(m, "v", "b", &flag);
            value = flag ? "true" : "false";
        } else if (r >= 0) {
            const char* text = nullptr;
            // A variant that holds neither a boolean nor a string fails this read, and the error
            // goes back to the caller.
            r = sd_bus_message_read(m, "v", "s", &text);
            if (r >= 0) value = text;
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
        parts.push_back(std::string(name ? name : "?").append("=").append(value));
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    // The space goes between parts only, so an empty label and a false flag become "label=
    // enabled=false", and an empty dictionary leaves `out` empty.
    for (const std::string& part : parts) out.append(out.empty() ? "" : " ").append(part);
    return r;
}

// A GetLayout node and its children, depth first: "depth id properties".
int readNode(sd_bus_message* m, int depth, std::vector<std::string>& lines) {
    std::int32_t id = 0;
    std::string properties;
    // A struct is entered by its contents without the parentheses; as the contents of a variant,
    // below, the same type is spelled with them.
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(m, "i", &id);
    if (r >= 0) r = readProperties(m, properties);
    // The node's line goes in before its children are read, so a parent stands before its
    // children. Without properties the line ends after the id, as in "1 3".
    if (r >= 0)
        lines.push_back(std::to_string(depth)
                            .append(" ")
                            .append(std::to_string(id))
                            .append(properties.empty() ? "" : " ")
                            .append(properties));
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        // The recursive call enters and leaves the child's struct itself; what is still open here
        // is the variant around it.
        r = readNode(m, depth + 1, lines);
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    return r >= 0 ? sd_bus_message_exit_container(m) : r;
}

// Menu and host share one thread, so neither handles the other's messages until the loop is run by
// call, turnUntil or turn. The tests use this to make several changes within one turn and then see
// what goes out.
class DbusMenuOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // loop, the buses and the menu without checking them again.
        ASSERT_FALSE(daemon.address().empty());
        ASSERT_NE(loop, nullptr);
        menuBus = connectTo(daemon.address(), loop->event());
        hostBus = connectTo(daemon.address(), loop->event());
        ASSERT_TRUE(menuBus && hostBus);
        // The underscore is there to be doubled: a single one in a dbusmenu label marks the access
        // key, so the host has to get "Status__line".
        shown.statusLine = "Status_line";
        // A choice is reported by the entry's position among the commands, not by its menu id: id
        // 4 is position 0, "restart". at() throws for a position outside the list.
        exported = DbusMenu::create(menuBus.get(), *loop, {"Do restart", "Do pause"}, shown, [this](std::size_t entry) {
                       performed.push_back(commands.at(entry));
                   }).valueOr(nullptr);
        ASSERT_NE(exported, nullptr);
        // The unique name serves twice: as the destination of the host's calls, and as the sender
        // in the match rule, because signals carry their sender's unique name.
        const char* unique = nullptr;
        ASSERT_GE(sd_bus_get_unique_name(menuBus.get(), &unique), 0);
        owner = unique;
        sd_bus_slot* slot = nullptr;
        const std::string rule = "type='signal',sender='" + owner + "',interface='" + menuInterface + "'";
        // This call waits for the daemon's answer, so the subscription stands before a test makes
        // its first change.
        ASSERT_GE(sd_bus_add_match(hostBus.get(), &slot, rule.c_str(), &DbusMenuOnBus::onSignal, this), 0);
        signalMatch.reset(slot);
        // One full round trip before the body starts: a menu that can't answer the host fails here
        // and not halfway through a test.
        ASSERT_TRUE(call("AboutToShow", [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 0); }).ok);
    }

    // Notes a signal by its member name. For ItemsPropertiesUpdated the changed entries follow, as
    // in "ItemsPropertiesUpdated 1:label=x 2:label=y". Other signals of the interface are kept by
    // their bare name, so a test that expects silence notices them too.
    static int onSignal(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusMenuOnBus*>(userdata);
        std::string seen = sd_bus_message_get_member(signal);
        if (seen == "ItemsPropertiesUpdated") {
            // The second array of this signal, the removed properties, is left unread.
            int r = sd_bus_message_enter_container(signal, 'a', "(ia{sv})");
            while (r >= 0 && (r = sd_bus_message_enter_container(signal, 'r', "ia{sv}")) > 0) {
                std::int32_t id = 0;
                std::string properties;
                r = sd_bus_message_read(signal, "i", &id);
                if (r >= 0) r = readProperties(signal, properties);
                if (r >= 0) r = sd_bus_message_exit_container(signal);
                seen.append(" ").append(std::to_string(id)).append(":").append(properties);
            }
        }
        self->signals.push_back(seen);
        return 0;
    }

    // Each run of the loop is cut off after 5'000 microseconds, so the condition and the deadline
    // are looked at even when no event comes. A condition that already holds costs no turn, and
    // one met by the last run still counts.
    bool turnUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
        while (!done() && std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 5'000);
        return done();
    }
    // For showing that nothing comes, or nothing more: it keeps the loop going for the full time,
    // whatever arrives. After turnUntil it catches a second signal or command.
    void turn(double seconds = 0.2) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 5'000);
    }

    struct Reply {
        // Needs both a reply in time and no error in it; a call that runs out of patience is not
        // ok either.
        bool ok = false;
        std::string error;  // the error's name when !ok
        // Strings and arrays read from the reply point into it, so it has to outlive them.
        BusMessageHandle message;
    };

    // A method of the menu called by the host, with the arguments `append` adds.
    Reply call(const char* member, const std::function<int(sd_bus_message*)>& append,
               const char* interface = menuInterface) {
        // The shared loop is passed along so that the menu can answer while the host waits. A
        // blocking sd_bus_call in this thread would leave nobody to serve it.
        HostReply reply =
            callAsHost(hostBus.get(), loop->event(), owner, DbusMenu::objectPath, interface, member, append, patience);
        return {reply.answered && reply.error.empty(), reply.error, std::move(reply.message)};
    }

    // The lines of readNode for `parent`, which stands at depth 0, and what lies below it; a
    // `depth` of -1 sets no limit, and no names asks for the full set of properties. An error
    // becomes a single line, so tests compare failures and successes with the same matcher.
    std::vector<std::string> layout(int parent, int depth, const std::vector<const char*>& names = {}) {
        Reply reply = call("GetLayout", [&](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "ii", parent, depth);
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
            for (const char* name : names)
                if (r >= 0) r = sd_bus_message_append(m, "s", name);
            return r >= 0 ? sd_bus_message_close_container(m) : r;
        });
        std::vector<std::string> lines;
        if (!reply.ok) return {"error " + reply.error};
        std::uint32_t revision = 0;
        // The revision comes before the node and has to be read to get there; its value is not
        // compared.
        if (sd_bus_message_read(reply.message.get(), "u", &revision) < 0 || readNode(reply.message.get(), 0, lines) < 0)
            return {"<unreadable>"};
        return lines;
    }

    std::vector<std::string> group(const std::vector<std::int32_t>& ids) {
        Reply reply = call("GetGroupProperties", [&](sd_bus_message* m) {
            // The size is in bytes: seven ids make 28. Repeated and unknown ids go out as they
            // are, since the menu has to deal with them.
            int r = sd_bus_message_append_array(m, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
            // The 0 is the element count of "as", an empty list of names.
            return r >= 0 ? sd_bus_message_append(m, "as", 0) : r;
        });
        if (!reply.ok) return {"error " + reply.error};
        std::vector<std::string> lines;
        sd_bus_message* m = reply.message.get();
        int r = sd_bus_message_enter_container(m, 'a', "(ia{sv})");
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "ia{sv}")) > 0) {
            std::int32_t id = 0;
            std::string properties;
            r = sd_bus_message_read(m, "i", &id);
            if (r >= 0) r = readProperties(m, properties);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            lines.push_back(std::to_string(id).append(" ").append(properties));
        }
        if (r < 0) return {"<unreadable>"};
        return lines;
    }

    // Unknown ids from EventGroup, as "[1 2]"; or the error.
    std::string eventGroup(const std::vector<std::pair<std::int32_t, const char*>>& events) {
        Reply reply = call("EventGroup", [&](sd_bus_message* m) {
            int r = sd_bus_message_open_container(m, 'a', "(isvu)");
            // The "v" takes two arguments, a signature and a value: "i", 0 is the event's data,
            // and 0U is its timestamp.
            for (const auto& [id, event] : events)
                if (r >= 0) r = sd_bus_message_append(m, "(isvu)", id, event, "i", 0, 0U);
            return r >= 0 ? sd_bus_message_close_container(m) : r;
        });
        if (!reply.ok) return "error " + reply.error;
        const std::int32_t* ids = nullptr;
        std::size_t size = 0;
        // ids points into the reply, which stays in scope until the text is built. size counts
        // bytes, so two ids give 8.
        if (sd_bus_message_read_array(reply.message.get(), 'i', reinterpret_cast<const void**>(&ids), &size) < 0)
            return "<unreadable>";
        std::string text = "[";
        for (std::size_t i = 0; i < size / sizeof(std::int32_t); ++i)
            text.append(i ? " " : "").append(std::to_string(ids[i]));
        return text + "]";
    }

    Reply event(std::int32_t id, const char* eventId) {
        return call("Event",
                    [&](sd_bus_message* m) { return sd_bus_message_append(m, "isvu", id, eventId, "i", 0, 0U); });
    }

    // Members are destroyed in the reverse of this order: the match and the menu before the buses,
    // the buses before the loop they are attached to, and the loop before the journal it was
    // given.
    BusSession daemon;
    fake::FakeJournal journal;
    std::unique_ptr<EventLoop> loop = EventLoop::create(journal).valueOr(nullptr);
    BusHandle menuBus, hostBus;
    // The entries' commands by position, and those the menu chose.
    const std::vector<std::string> commands{"restart", "pause"};
    std::vector<std::string> performed;
    StatusPresentation shown;
    std::shared_ptr<DbusMenu> exported;
    std::string owner;
    BusSlotHandle signalMatch;
    std::vector<std::string> signals;
};

TEST_F(DbusMenuOnBus, TheLayoutHonoursParentDepthAndPropertyNames) {
    // Ids follow the position: 0 is the root, 1 and 2 the status and detail lines, 3 the
    // separator, 4 and up the entries. The detail line keeps its place with an empty label, so the
    // first entry is 4 with or without a detail.
    const std::vector<std::string> full{
        "0 0 children-display=submenu", "1 1 label=Status__line enabled=false",
        "1 2 label= enabled=false",     "1 3 type=separator",
        "1 4 label=Do restart",         "1 5 label=Do pause",
    };
    struct Case {
        int parent, depth;
        std::vector<const char*> names;
        std::vector<std::string> expected;
    };
    // Depth counts levels below the parent: 0 gives the parent alone, and 1 already gives the full
    // menu, as nothing is nested deeper. The name filter drops properties but no nodes, and an
    // empty label is still sent. Parent 6 is one past the last entry.
    const std::vector<Case> cases{
        {0, -1, {}, full},
        {0, 1, {}, full},
        {0, 0, {}, {full[0]}},
        {5, -1, {}, {"0 5 label=Do pause"}},
        {0,
         -1,
         {"label"},
         {"0 0", "1 1 label=Status__line", "1 2 label=", "1 3", "1 4 label=Do restart", "1 5 label=Do pause"}},
        {6, -1, {}, {"error org.freedesktop.DBus.Error.InvalidArgs"}},
        {-1, -1, {}, {"error org.freedesktop.DBus.Error.InvalidArgs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parent " + std::to_string(c.parent) + " depth " + std::to_string(c.depth));
        EXPECT_THAT(layout(c.parent, c.depth, c.names), ElementsAreArray(c.expected));
    }
}

TEST_F(DbusMenuOnBus, GroupPropertiesAnswerEachKnownEntryOnceInTheOrderAsked) {
    EXPECT_THAT(group({}),
                ElementsAre("0 children-display=submenu", "1 label=Status__line enabled=false",
                            "2 label= enabled=false", "3 type=separator", "4 label=Do restart", "5 label=Do pause"))
        << "no ids: every entry";
    // The first mention decides the place: 5, then 2. The unknown 9 and -3 are passed over without
    // an error, unlike an unknown parent in GetLayout.
    EXPECT_THAT(group({5, 2, 5, 5, 9, -3, 2}), ElementsAre("5 label=Do pause", "2 label= enabled=false"));
    // A peer that repeats one id a hundred thousand times gets one answer, not a reply too large for the bus.
    EXPECT_THAT(group(std::vector<std::int32_t>(100'000, 4)), ElementsAre("4 label=Do restart"));
}

TEST_F(DbusMenuOnBus, TheMenusOwnPropertiesAndOnlyItsInterfaceInGetAll) {
    // Gives a property as text; `type` says how to unwrap the variant. The lambda's result type is
    // deduced, so its returns have to agree on std::string, which is why one "?" is wrapped
    // explicitly.
    auto property = [&](const char* name, char type) {
        Reply reply = call(
            "Get", [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", menuInterface, name); },
            "org.freedesktop.DBus.Properties");
        if (!reply.ok) return "error " + reply.error;
        if (type == 'u') {
            std::uint32_t value = 0;
            return sd_bus_message_read(reply.message.get(), "v", "u", &value) > 0 ? std::to_string(value) : "?";
        }
        if (type == 'a') {
            const char* contents = nullptr;
            char kind = 0;
            if (sd_bus_message_enter_container(reply.message.get(), 'v', "as") < 0 ||
                sd_bus_message_peek_type(reply.message.get(), &kind, &contents) < 0)
                return std::string("?");
            std::vector<std::string> strings;
            int r = sd_bus_message_enter_container(reply.message.get(), 'a', "s");
            const char* text = nullptr;
            while (r >= 0 && (r = sd_bus_message_read(reply.message.get(), "s", &text)) > 0) strings.emplace_back(text);
            return "as[" + std::to_string(strings.size()) + "]";
        }
        const char* text = nullptr;
        return sd_bus_message_read(reply.message.get(), "v", "s", &text) > 0 ? std::string(text) : "?";
    };
    EXPECT_EQ(property("Version", 'u'), "3");
    EXPECT_EQ(property("TextDirection", 's'), "ltr");
    EXPECT_EQ(property("Status", 's'), "normal");
    EXPECT_EQ(property("IconThemePath", 'a'), "as[0]");

    auto getAll = [&](const char* interface) {
        return call(
            "GetAll", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", interface); },
            "org.freedesktop.DBus.Properties");
    };
    EXPECT_TRUE(getAll(menuInterface).ok);
    // sd-bus serves these two interfaces on an object by itself, so they do exist on this path,
    // yet GetAll has to refuse them.
    for (const char* foreign : {"org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"})
        EXPECT_EQ(getAll(foreign).error, "org.freedesktop.DBus.Error.UnknownInterface") << foreign;
}

TEST_F(DbusMenuOnBus, AClickThroughEventOrEventGroupRunsTheCommandOnTheNextTurnOfTheLoop) {
    EXPECT_TRUE(event(4, "clicked").ok);
    ASSERT_TRUE(turnUntil([&] { return !performed.empty(); }));
    EXPECT_THAT(performed, ElementsAre("restart"));

    for (const char* notAClick : {"hovered", "opened", "closed"}) EXPECT_TRUE(event(5, notAClick).ok) << notAClick;
    EXPECT_TRUE(event(1, "clicked").ok) << "a line is no command, and no error either";
    EXPECT_TRUE(event(3, "clicked").ok);
    EXPECT_EQ(event(42, "clicked").error, "org.freedesktop.DBus.Error.InvalidArgs");
    // Commands run on a later turn, so a look at `performed` right after the replies would prove
    // nothing.
    turn();
    EXPECT_THAT(performed, ElementsAre("restart"));

    // The unknown ids come back in the order sent. Entry 5 runs in spite of them, and 2 is a known
    // line, so it is not listed.
    EXPECT_EQ(eventGroup({{5, "clicked"}, {42, "clicked"}, {2, "clicked"}, {-1, "clicked"}}), "[42 -1]");
    // The result is not asserted here: the comparison after the extra turn fails on a missing
    // command as well as on a second one.
    turnUntil([&] { return performed.size() > 1; });
    turn();
    EXPECT_THAT(performed, ElementsAre("restart", "pause"));
}

TEST_F(DbusMenuOnBus, LineChangesAreAnnouncedOncePerTurnAndOnlyWhenTheLabelDiffers) {
    // Both lines are passed at each call, so a line that did not change has to be recognised as
    // such by the menu.
    auto show = [&](const char* status, const char* detail) {
        shown.statusLine = status;
        shown.detailLine = detail;
        exported->showLines(shown);
    };
    show("first", "");
    show("second_", "");
    show("second_", "detail");
    EXPECT_THAT(signals, IsEmpty()) << "nothing inside the turn that made the change";
    ASSERT_TRUE(turnUntil([&] { return !signals.empty(); }));
    turn();
    EXPECT_THAT(signals, ElementsAre("ItemsPropertiesUpdated 1:label=second__ 2:label=detail"));

    signals.clear();
    show("second_", "gone");
    show("second_", "detail");  // back to what the host has
    show("third", "detail");
    ASSERT_TRUE(turnUntil([&] { return !signals.empty(); }));
    turn();
    EXPECT_THAT(signals, ElementsAre("ItemsPropertiesUpdated 1:label=third")) << "the detail came back unchanged";

    signals.clear();
    // What counts is the label the host has, not the previous call: "third" to "x" to "third" is
    // two differing calls and no change.
    show("x", "detail");
    show("third", "detail");
    turn();
    EXPECT_THAT(signals, IsEmpty()) << "a line that comes back within the turn sends nothing";
    EXPECT_THAT(layout(1, 0, {"label"}), ElementsAre("0 1 label=third"));
}

TEST_F(DbusMenuOnBus, ArgumentsOfTheWrongTypeAreRefusedAndTheMenuServesOn) {
    struct Case {
        const char* member;
        std::function<int(sd_bus_message*)> append;
    };
    // The messages are well formed, so the bus delivers them and the refusal comes from the menu's
    // side. GetLayout wants "iias" and gets strings or no name list; Event gets a plain "u" where
    // its variant belongs; AboutToShowGroup gets unsigned ids.
    const std::vector<Case> cases{
        {"GetLayout", [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "0", "-1"); }},
        {"GetLayout", [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, -1); }},
        {"GetGroupProperties", [](sd_bus_message* m) { return sd_bus_message_append(m, "asas", 1, "1", 0); }},
        {"GetProperty", [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 1, 2); }},
        {"Event", [](sd_bus_message* m) { return sd_bus_message_append(m, "isuu", 4, "clicked", 0U, 0U); }},
        {"EventGroup", [](sd_bus_message* m) { return sd_bus_message_append(m, "a(is)", 1, 4, "clicked"); }},
        {"AboutToShow", [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "0"); }},
        {"AboutToShowGroup", [](sd_bus_message* m) { return sd_bus_message_append(m, "au", 1, 1U); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        Reply reply = call(c.member, c.append);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, "org.freedesktop.DBus.Error.InvalidArgs");
    }
    turn();
    // Two of the cases name entry 4 and "clicked"; neither may get as far as the command.
    EXPECT_THAT(performed, IsEmpty());
    EXPECT_THAT(layout(0, 0), ElementsAre("0 0 children-display=submenu")) << "still serving";
}

}  // namespace
}  // namespace verrin::integration
