// The built launcher's status item on a private session bus, spoken to by a
// real client (python3-dbus) with a test watcher, file manager and notification service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "tests/bus/ItemProperties.h"
#include "tests/support/BusSession.h"
#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr double patience = 20;  // seconds; a loaded machine is slow, a right answer still comes
// The tests that run without a bus, or lose it, compare the launcher's whole standard error with
// this line, so one extra warning about the bus makes them fail.
constexpr const char* startupLine = "Messages Verrin launcher started\n";
// The fixture folder has to stay in front of /usr/bin: a PATH search stops at the first match, so
// a program there hides the system's one of the same name.
const std::string fakeOpenerPath = VERRIN_SOURCE_DIR "/tests/integration/fixtures/bus/bin:/usr/bin:/bin";

// The name is built from the process id, so it can be asked for only after start(). A launcher
// with pid 4242 gives "org.kde.StatusNotifierItem-4242-1".
std::string itemName(const LauncherHarness& launcher) {
    return "org.kde.StatusNotifierItem-" + std::to_string(launcher.pid()) + "-1";
}

// The item registers its object path; the watcher takes the sender as its bus name.
std::string registration(const std::string& sender) {
    // Compared as plain text with the watcher's record, so the key order and the spaces after
    // colons and commas count too.
    return R"({"member": "RegisterStatusNotifierItem", "sender": ")" + sender +
           R"(", "args": ["/org/ayatana/NotificationItem/messages_verrin"]})";
}

// Missing text and empty text both give an empty vector, and a final newline adds no empty entry:
// "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::optional<std::string>& text) {
    std::vector<std::string> split;
    std::istringstream in(text.value_or(""));
    for (std::string line; std::getline(in, line);) split.push_back(line);
    return split;
}

void writeHealth(const LauncherHarness& launcher, const std::string& status, const std::string& detail) {
    const std::string json = R"({"status": ")" + status + R"(", "detail": ")" + detail +
                             R"(", "pid": 1, "updated_at": )" + std::to_string(std::time(nullptr)) + "}";
    const std::string file = launcher.dataFolder() + "/health.json";
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before it is renamed.
    std::ofstream(file + ".tmp") << json;
    // Renaming within one folder replaces the old report in a single step, so a launcher that
    // reads at this moment gets the old report or the new one, never half of one.
    fs::rename(file + ".tmp", file);
}

// A launcher on its own test bus; `owner` is its unique name once the item has taken its name.
struct ItemOnBus {
    // Declared before the launcher because members are destroyed in reverse order: the launcher is
    // torn down while its bus object still exists.
    BusSession bus;
    LauncherHarness launcher;
    std::string name;
    std::string owner;

    // Nothing is asserted here, since a fatal gtest assertion cannot be used in a constructor.
    // Each test checks that `owner` is not empty before it relies on the item.
    explicit ItemOnBus(std::map<std::string, std::optional<std::string>> env = {}) {
        launcher.writeRuntime();
        // merge() leaves keys that are already present alone, so a variable given by the test wins
        // over the bus's value for it.
        env.merge(bus.environment());
        launcher.start(env);
        // Must follow start(), which gives the launcher the pid that the name contains.
        name = itemName(launcher);
        owner = bus.waitForOwner(name, patience);
    }

    // The arguments are the parent id, the depth and then, optionally, property names. The default
    // asks for everything below the root, -1 being no depth limit. A line reads depth, id,
    // properties; a call that fails leaves no lines.
    std::vector<std::string> layout(std::vector<std::string> arguments = {"0", "-1"}) const {
        arguments.insert(arguments.begin(), {"layout", name});
        return lines(bus.probe(arguments));
    }
    // Uses the id as an index, which works because the full layout prints the root first and then
    // the entries in id order, the separator included. An id past the end gives "", so a wait on a
    // line simply goes on while the menu cannot be read.
    std::string line(int id) const {
        auto all = layout();
        return all.size() > static_cast<std::size_t>(id) ? all[static_cast<std::size_t>(id)] : "";
    }
    // True only if the call succeeded and its answer is exactly the expected list of unknown ids.
    // A failed probe holds no text and so compares unequal.
    bool click(const std::string& how, int id, const std::string& unknownIds = "[]") const {
        return bus.probe({"click", name, how, std::to_string(id)}) == unknownIds + "\n";
    }
};

// The leading 1 is the depth below the root. "enabled" appears only when it is false, as a
// property at its default is left out: entry(5, "Pause") gives 1 5 {"label": "Pause"}.
std::string entry(int id, const std::string& label, bool enabled = true) {
    return "1 " + std::to_string(id) + (enabled ? R"( {"label": ")" : R"( {"enabled": false, "label": ")") + label +
           "\"}";
}

// A property as the probe prints it: texts quoted, a pixmap list that is not empty as
// "<pixmaps>" once checked, the tooltip's lines as "<the lines>".
std::string probeForm(const ItemProperty& property) {
    if (property.signature == "s") return "'" + property.value + "'";
    if (property.signature == "a(iiay)") return property.value.empty() ? "[]" : "<pixmaps>";
    if (property.name == "ToolTip") {
        const std::string& tip = property.value;  // icon|pixmaps|title|description
        // Finds the three bars that separate the four parts. For "||T|x" they are at 0, 1 and 3:
        // the icon is empty, the second bar directly follows the first and so the pixmaps print as
        // [], and the title is the one character at 2.
        const std::size_t pixmaps = tip.find('|'), title = tip.find('|', pixmaps + 1), lines = tip.find('|', title + 1);
        return "('" + tip.substr(0, pixmaps) + "', " + (title == pixmaps + 1 ? "[]" : "<pixmaps>") + ", '" +
               tip.substr(title + 1, lines - title - 1) + "', <the lines>)";
    }
    return property.value;
}

std::vector<std::string> expectedProperties(const std::string& label) {
    std::vector<std::string> expected;
    // The probe reads all properties in one call first and then one by one, so the whole list is
    // expected twice, in the same order, with the first word telling the two apart.
    for (const char* how : {"getall", "get"})
        for (const ItemProperty& property : itemProperties(label, ""))
            expected.push_back(std::string(how) + " " + property.name + " " + property.signature + " " +
                               probeForm(property));
    // No label at all beside an icon: one, even empty, takes the icon's place in mate-panel.
    if (label.empty()) expected.emplace_back("get XAyatanaLabel org.freedesktop.DBus.Error.UnknownProperty");
    return expected;
}

// "20x20:1600:o:l:d 40x40:6400:o:l:d": exactly 4·w·h bytes each, with opaque, light and dark pixels.
bool hasBothSizesInLightAndDark(const std::string& pixmaps) {
    // Sizes and byte counts are compared as text and in order, the smaller first. From
    // "20x20:1600:5:3:2" the part "20x20:1600" is kept, as 4·20·20 is 1600, and the counts 5, 3
    // and 2 each have to be above zero.
    std::istringstream in(pixmaps);
    std::vector<std::string> sizes;
    for (std::string pixmap; in >> pixmap;) {
        std::istringstream fields(pixmap);
        std::string size, bytes, count;
        std::getline(fields, size, ':');
        std::getline(fields, bytes, ':');
        sizes.push_back(size.append(":").append(bytes));
        while (std::getline(fields, count, ':'))
            if (std::stoi(count) <= 0) return false;
    }
    return sizes == std::vector<std::string>{"20x20:1600", "40x40:6400"};
}

TEST(BusStatusItem, ServesEveryPropertyThroughGetAndGetAllWithTheIconOrTheDrawnFallback) {
    for (const bool withIcon : {true, false}) {
        SCOPED_TRACE(withIcon ? "with the icon" : "without the icon");
        BusSession bus;
        LauncherHarness launcher;
        launcher.writeRuntime();
        // Has to happen before the launcher starts, so that it finds no picture. The properties
        // are then expected with the label "MV" instead of an empty one.
        if (!withIcon) fs::remove(launcher.bundle() + "/Contents/Resources/MenuBarTemplate.png");
        // The watcher comes first: the item registers as soon as it has its name (the other order,
        // and a watcher that restarts, are tested in process: PresentationOnBus).
        const std::string records = launcher.path("watcher.jsonl");
        bus.startService("watcher", records);
        auto env = bus.environment();
        launcher.start(env);
        ASSERT_TRUE(waitUntil(patience, [&] { return !readLines(records).empty(); }));
        const std::string name = itemName(launcher);
        // ElementsAre with one element also proves that the item registered once, and the sender
        // in the record ties the registration to the connection that owns the name.
        EXPECT_THAT(readLines(records), ElementsAre(registration(bus.waitForOwner(name, patience))));

        std::vector<std::string> got = lines(bus.probe({"props", name}));
        // Pixmaps and tooltip lines are checked here and replaced by the placeholders probeForm()
        // writes, so that the rest can be compared literally.
        for (std::string& line : got) {
            const std::string prefix = " IconPixmap a(iiay) [";
            if (const auto at = line.find(prefix); at != std::string::npos) {
                // The last 1 taken off is the closing bracket. An empty list also matches the
                // prefix, but leaves no sizes and fails the check, so both runs need pixmaps.
                const std::string pixmaps = line.substr(at + prefix.size(), line.size() - at - prefix.size() - 1);
                EXPECT_TRUE(hasBothSizesInLightAndDark(pixmaps)) << line;
                line = line.substr(0, at) + " IconPixmap a(iiay) <pixmaps>";
            }
            // What the lines say depends on how far the worker got; the in-process tests check it.
            const std::string tip = " ToolTip (sa(iiay)ss) ('', [], 'Messages Verrin', '";
            const auto at = line.find(tip);
            // After the opening quote there must be more than the two closing characters, a quote
            // and a bracket. A tooltip with no lines is therefore not replaced and fails the
            // comparison below.
            if (at != std::string::npos && line.size() > at + tip.size() + 2 && line.back() == ')')
                line = line.substr(0, at + tip.size() - 1) + "<the lines>)";
        }
        EXPECT_THAT(got, ElementsAreArray(expectedProperties(withIcon ? "" : "MV")));
        // GetAll must look at the interface it is asked for: a foreign one gets an error, not the
        // item's properties.
        for (const char* foreign : {"org.freedesktop.DBus.Properties", "org.freedesktop.DBus.Introspectable"})
            EXPECT_EQ(bus.probe({"getall", name, foreign}), "org.freedesktop.DBus.Error.UnknownInterface\n");
        EXPECT_EQ(bus.probe({"activate", name}), "org.freedesktop.DBus.Error.UnknownMethod\naccepted\n");
    }
}

TEST(BusStatusItem, TheMenuHasItsSevenEntriesAndHonoursParentDepthAndPropertyNames) {
    // No report from the worker: the test writes one whose detail has an underscore.
    ItemOnBus item({{"FIXTURE_HEALTH_FOLDER", std::nullopt}});
    ASSERT_FALSE(item.owner.empty());
    writeHealth(item.launcher, "needs_attention", "check my_file");
    // Index and id agree here, and the cases and groups below rely on it. The underscore of
    // my_file is doubled because a single one in a menu label marks the access key and would not
    // be shown.
    const std::vector<std::string> full{
        R"(0 0 {"children-display": "submenu"})",
        entry(1, "Messages Verrin needs attention", false),
        entry(2, "check my__file", false),
        R"(1 3 {"type": "separator"})",
        entry(4, "Start / Restart"),
        entry(5, "Pause"),
        entry(6, "Full Disk Access Settings\u2026"),
        entry(7, "Show Verrin Folder"),
    };
    // The launcher picks up the report in its own time, so the wait is on the line that carries
    // the detail; after that the whole menu is compared once.
    ASSERT_TRUE(waitUntil(patience, [&] { return item.line(2) == full[2]; })) << item.line(2);
    EXPECT_THAT(item.layout(), ElementsAreArray(full));

    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    // Depth 0 stops at the parent, and depth 1 already gives everything because no entry has a
    // submenu. Depth counts from the parent asked for, so Pause is at 0 when it is the parent.
    // Asking for "label" alone drops the other properties, which leaves {} for the root and the
    // separator.
    const std::vector<Case> cases{
        {{"0", "0"}, {full[0]}},
        {{"0", "1"}, full},
        {{"5", "-1"}, {R"(0 5 {"label": "Pause"})"}},
        {{"0", "-1", "label"},
         {"0 0 {}", R"(1 1 {"label": "Messages Verrin needs attention"})", R"(1 2 {"label": "check my__file"})",
          "1 3 {}", entry(4, "Start / Restart"), entry(5, "Pause"), entry(6, "Full Disk Access Settings\u2026"),
          entry(7, "Show Verrin Folder")}},
    };
    for (const Case& c : cases) EXPECT_THAT(item.layout(c.arguments), ElementsAreArray(c.expected));
    EXPECT_THAT(item.layout({"8", "-1"}), IsEmpty()) << "an unknown parent is an error";

    std::vector<std::string> group;
    // A group answer has no depth, so the first two characters go: "1 5 {…}" becomes "5 {…}".
    for (std::size_t i = 0; i < full.size(); ++i) group.push_back(full[i].substr(2));
    EXPECT_THAT(lines(item.bus.probe({"group", item.name})), ElementsAreArray(group)) << "no ids: all entries";
    // The unknown id 9 is left out without an error, and the answer keeps the order of the
    // request.
    EXPECT_THAT(lines(item.bus.probe({"group", item.name, "2", "9", "5"})), ElementsAre(group[2], group[5]));
    // A repeated id is answered once, so a peer cannot blow the reply up past what the bus takes.
    EXPECT_THAT(lines(item.bus.probe({"group", item.name, "5", "2", "5", "5"})), ElementsAre(group[5], group[2]));
}

// From the worker's JSON escape to the menu a host reads: the detail is cut on the text as
// written, then what the bus would refuse becomes U+FFFD. The characters replaced are
// BusTextTest's cases, the cut HealthReportTest's.
TEST(BusStatusItem, AWorkerDetailTheBusWouldRefuseIsShownWithReplacementCharactersAndTheMenuStaysReadable) {
    ItemOnBus item({{"FIXTURE_HEALTH_FOLDER", std::nullopt}});
    ASSERT_FALSE(item.owner.empty());
    const std::string a129(129, 'a');
    // The raw string writes the six characters of the escape, so decoding is left to the launcher.
    // With 129 letters the decoded character is the 130th; the two z after it are expected to be
    // cut.
    writeHealth(item.launcher, "needs_attention", a129 + R"(\uffffzz)");
    EXPECT_TRUE(waitUntil(patience, [&] { return item.line(2) == entry(2, a129 + "\uFFFD", false); })) << item.line(2);
    // One refused string would make the whole reply unsendable, so a readable neighbour shows that
    // the menu still gets through.
    EXPECT_EQ(item.line(1), entry(1, "Messages Verrin needs attention", false));
}

std::string fileURIOf(std::string path) {
    // The test's temporary folder has no byte to encode but the bundle name's space.
    for (std::size_t at; (at = path.find(' ')) != std::string::npos;) path.replace(at, 1, "%20");
    return "file://" + path;
}

// The clicks build on one another: Pause must have ended the first worker before Start / Restart
// can be seen to start a second, and the later checks count on exactly those two.
TEST(BusStatusItem, ClickingACommandThroughEventOrEventGroupRunsItOnTheLauncher) {
    for (const std::string how : {"event", "group"}) {
        SCOPED_TRACE(how);
        ItemOnBus item({{"PATH", fakeOpenerPath}});
        ASSERT_FALSE(item.owner.empty());
        LauncherHarness& launcher = item.launcher;
        const std::string files = launcher.path("filemanager.jsonl"), notices = launcher.path("notices.jsonl");
        item.bus.startService("filemanager", files);
        item.bus.startService("notifications", notices);
        ASSERT_TRUE(launcher.waitForWorkers(1, patience));
        // Ended workers stay in the list, so this one keeps index 0 and the one started by the
        // click below appears at index 1.
        const pid_t first = launcher.workerPids()[0];

        ASSERT_TRUE(item.click(how, 5));  // Pause
        EXPECT_TRUE(waitUntil(patience, [&] { return fs::exists(launcher.dataFolder() + "/paused"); }));
        // Reaped means its exit step is queued ahead of the next click.
        ASSERT_TRUE(waitUntil(patience, [&] { return !fs::exists("/proc/" + std::to_string(first)); }));
        EXPECT_EQ(launcher.termsReceived(first), 1);
        EXPECT_TRUE(waitUntil(patience,
                              [&] {
                                  return item.line(1) == entry(1, "Messages Verrin is paused", false) &&
                                         item.line(2) == entry(2, "Choose Start / Restart to resume", false);
                              }))
            << item.line(1) << "\n"
            << item.line(2);

        ASSERT_TRUE(item.click(how, 4));  // Start / Restart
        ASSERT_TRUE(launcher.waitForWorkers(2, patience));
        EXPECT_FALSE(fs::exists(launcher.dataFolder() + "/paused"));
        EXPECT_LT(
            std::stod(launcher.workerField(launcher.workerPids()[1], "started_at")) - *launcher.workerExitTime(first),
            10.0)
            << "started by the command, not after the back-off";
        EXPECT_EQ(launcher.workerField(launcher.workerPids()[1], "fds"), "0,1,2") << "the bus is close-on-exec";

        ASSERT_TRUE(item.click(how, 7));  // Show Verrin Folder
        ASSERT_TRUE(waitUntil(patience, [&] { return !readLines(files).empty(); }));
        // The sender is the item's own unique name, so the call came over the same connection. One
        // URI is passed, the bundle itself, with an empty start-up id.
        EXPECT_THAT(readLines(files), ElementsAre(R"({"member": "ShowItems", "sender": ")" + item.owner +
                                                  R"(", "args": [[")" + fileURIOf(launcher.bundle()) + R"("], ""]})"));

        ASSERT_TRUE(item.click(how, 6));  // Full Disk Access Settings…
        ASSERT_TRUE(waitUntil(patience, [&] { return !readLines(notices).empty(); }));
        EXPECT_THAT(readLines(notices), ElementsAre(AllOf(HasSubstr(R"({"member": "Notify", "sender": ")" + item.owner +
                                                                    R"(", "args": ["Messages Verrin", 0, )"),
                                                          HasSubstr("messages-verrin-setup --status"))));

        // The two lines are not commands; an unknown id is reported, not fatal.
        EXPECT_TRUE(item.click(how, 1));
        if (how == "group") {
            // An event group answers with the ids it did not know, here the list [42].
            EXPECT_TRUE(item.click(how, 42, "[42]"));
        }
        EXPECT_TRUE(item.click(how, 0));
        EXPECT_EQ(launcher.workerPids().size(), 2u);
        EXPECT_FALSE(fs::exists(launcher.records() + "/xdg-open.txt")) << "the services answered";
        EXPECT_TRUE(processAlive(launcher.pid()));
    }
}

// A file under /proc, or "" when it cannot be read (its process has gone).
std::string procText(const fs::path& path) {
    // Files under /proc report a size of 0, so the text is read in pieces until nothing more comes
    // instead of being sized first.
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::vector<pid_t> zombieChildren(pid_t parent) {
    std::vector<pid_t> zombies;
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string id = process.path().filename().string();
        // Process folders have purely numeric names; entries such as "self" are passed over.
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and the read.
        const std::string stat = procText(process.path() / "stat");
        // The program name stands in brackets and may itself hold spaces or brackets, so the last
        // ")" is the one that ends it. In "12 (a) b) Z 7" the fields after it are state Z and
        // parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && state == 'Z') zombies.push_back(std::stoi(id));
    }
    return zombies;
}

TEST(BusStatusItem, WithNoFileManagerXdgOpenIsStartedWithTheFolderAndReaped) {
    ItemOnBus item({{"PATH", fakeOpenerPath}});
    ASSERT_FALSE(item.owner.empty());
    const std::string opened = item.launcher.records() + "/xdg-open.txt";
    // With no notification service either, Full Disk Access Settings… hands nothing to an opener.
    ASSERT_TRUE(item.click("group", 6));
    ASSERT_TRUE(item.click("event", 7));
    ASSERT_TRUE(waitUntil(patience, [&] { return readLines(opened).size() == 1; }));
    // An opener is given the folder that contains the bundle, whereas the file manager's ShowItems
    // gets the bundle itself to point at.
    const std::string bundleFolder = fs::path(item.launcher.bundle()).parent_path().string();
    EXPECT_THAT(readLines(opened), ElementsAre("stdin=/dev/null fds=0,1,2 args=" + fileURIOf(bundleFolder)));
    EXPECT_TRUE(waitUntil(patience, [&] { return zombieChildren(item.launcher.pid()).empty(); }));
}

std::string commOf(pid_t pid) {
    std::string comm = procText("/proc/" + std::to_string(pid) + "/comm");
    // The kernel ends the name with a newline, which would spoil the comparison with "xdg-open".
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The launcher's children still running xdg-open, zombies included.
std::size_t openersOf(pid_t launcher) {
    std::size_t count = 0;
    // This file lists the children of one thread, here the main one, whose thread id equals the
    // process id. If it cannot be read, the count is 0.
    const std::string children =
        procText("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children");
    std::istringstream in(children);
    for (pid_t child; in >> child;)
        if (commOf(child) == "xdg-open") ++count;
    return count;
}

TEST(BusStatusItem, AThousandClicksInOneEventGroupMakeOneCallOrStartOneOpenerPerCommand) {
    for (const bool services : {true, false}) {
        SCOPED_TRACE(services ? "notifications and file manager on the bus" : "neither: xdg-open for the folder");
        ItemOnBus item({{"PATH", fakeOpenerPath}});
        ASSERT_FALSE(item.owner.empty());
        const std::string files = item.launcher.path("filemanager.jsonl"),
                          notices = item.launcher.path("notices.jsonl");
        const std::string opened = item.launcher.records() + "/xdg-open.txt";
        if (services) {
            item.bus.startService("filemanager", files);
            item.bus.startService("notifications", notices);
        }
        ASSERT_EQ(item.bus.probe({"flood", item.name, "1000", "6", "7"}), "[]\n");
        // With the services, one notification and one ShowItems call make 2. Without them only the
        // folder entry starts an opener, so 1.
        const std::size_t expected = services ? 2 : 1;
        auto requests = [&] {
            return services ? readLines(files).size() + readLines(notices).size() : readLines(opened).size();
        };
        // Waits for at least the expected number, so that a surplus is reported by the exact
        // comparison below and not as a timeout.
        ASSERT_TRUE(waitUntil(patience, [&] { return requests() >= expected; }));
        // Once each has been answered or its opener reaped, nothing more comes of the flood.
        ASSERT_TRUE(waitUntil(patience, [&] { return openersOf(item.launcher.pid()) == 0; }));
        // A condition that is never true turns waitUntil into a plain pause, here one second for
        // late requests to show up.
        waitUntil(1, [] { return false; });
        EXPECT_EQ(requests(), expected);
        if (services) {
            EXPECT_EQ(readLines(files).size(), 1u);
            EXPECT_EQ(readLines(notices).size(), 1u);
            EXPECT_FALSE(fs::exists(opened));
        }
        // Nothing is in flight any more: the next click is served again.
        ASSERT_TRUE(item.click("event", 7));
        EXPECT_TRUE(waitUntil(patience, [&] { return requests() == expected + 1; }));
        EXPECT_TRUE(processAlive(item.launcher.pid()));
    }
}

bool contains(const std::string& path, const std::string& text) {
    // A file that does not exist yet reads as empty, so this can be polled before the monitor has
    // written anything.
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

// The launcher's messages in [from, to) in a dbus-monitor --profile log.
int messagesOf(const std::string& log, const std::string& owner, const std::string& name, double from, double to) {
    int count = 0;
    for (const std::string& line : readLines(log)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        // Heading lines start with "#" and short lines lack a destination. The size is tested
        // first, so an empty line, which has no fields, never has its first character looked at.
        if (fields.size() < 5 || line[0] == '#') continue;
        const double when = std::stod(fields[1]);
        // Fields 3 and 4 are sender and destination. A peer may address the item by its unique or
        // its well-known name, while a message from it carries the unique name as sender.
        const bool ours = fields[3] == owner || fields[4] == owner || fields[4] == name;
        // The end is excluded, so two windows that share a boundary, as the quiet one and the next
        // do below, never count a message twice.
        if (ours && when >= from && when < to) ++count;
    }
    return count;
}

TEST(BusStatusItem, TheLinesFollowTheHealthReportWithOneUpdatePerChangeAndSilenceInBetween) {
    ItemOnBus item({{"FIXTURE_HEALTH_FOLDER", std::nullopt}});
    ASSERT_FALSE(item.owner.empty());
    const std::string updates = item.launcher.path("updates.txt"), traffic = item.launcher.path("traffic.tsv");
    const std::string probe = VERRIN_SOURCE_DIR "/tests/integration/fixtures/bus/probe.py";
    item.bus.startClient({"/usr/bin/python3", probe, "listen", item.name, updates}, item.launcher.path("listen.out"));
    item.bus.startClient({"/usr/bin/dbus-monitor", "--address", item.bus.address(), "--profile"}, traffic);
    // The monitor is in place once it has lost its own name to become one.
    ASSERT_TRUE(waitUntil(patience, [&] { return fs::exists(updates + ".ready") && contains(traffic, "\tNameLost"); }));
    auto announced = [&] {
        std::vector<std::string> entries;
        // Drops the first word of the line and keeps the changes. A line without a space is kept
        // whole, since npos + 1 wraps to 0.
        for (const std::string& line : readLines(updates)) entries.push_back(line.substr(line.find(' ') + 1));
        return entries;
    };

    writeHealth(item.launcher, "needs_attention", "first");
    ASSERT_TRUE(waitUntil(patience, [&] { return announced().size() == 1; }));
    EXPECT_THAT(announced(),
                ElementsAre(R"([[1, {"label": "Messages Verrin needs attention"}], [2, {"label": "first"}]])"));

    // Two supervision passes read the same report: nothing changes, nothing is sent.
    const double quietFrom = wallClock() + 0.5;
    waitUntil(4.5, [] { return false; });
    const double quietTo = wallClock();
    EXPECT_EQ(announced().size(), 1u);
    EXPECT_EQ(messagesOf(traffic, item.owner, item.name, quietFrom, quietTo), 0);

    writeHealth(item.launcher, "needs_attention", "second");
    ASSERT_TRUE(waitUntil(patience, [&] { return announced().size() == 2; }));
    EXPECT_EQ(announced()[1], R"([[2, {"label": "second"}]])") << "the status line did not change";
    // The second added to the current time keeps a message logged at this very moment inside the
    // window.
    auto sinceQuiet = [&] { return messagesOf(traffic, item.owner, item.name, quietTo, wallClock() + 1); };
    ASSERT_TRUE(waitUntil(patience, [&] { return sinceQuiet() >= 2; }));
    waitUntil(0.5, [] { return false; });
    EXPECT_EQ(sinceQuiet(), 2) << "the menu's one update and the tooltip's NewToolTip, nothing more";
}

TEST(BusStatusItem, WithoutAUsableBusTheLauncherSupervisesHeadlessAndSaysNothing) {
    // Two ways to have no bus: no address at all, and an address where nothing listens. Both must
    // end in the same quiet behaviour.
    const std::vector<std::optional<std::string>> addresses{std::nullopt, "unix:path=/nonexistent/verrin-bus"};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or("no address"));
        LauncherHarness launcher;
        launcher.writeRuntime();
        launcher.start({{"DBUS_SESSION_BUS_ADDRESS", address}});
        ASSERT_TRUE(launcher.waitForWorkers(1, patience));
        const pid_t worker = launcher.workerPids()[0];
        // A SIGTERM that comes before the worker's handler is in place ends it unrecorded.
        ASSERT_TRUE(waitUntil(patience, [&] { return launcher.workerReady(worker); }));
        launcher.sendSignal(SIGTERM);
        ASSERT_EQ(launcher.waitForExit(patience), 0);
        EXPECT_EQ(launcher.termsReceived(worker), 1);
        EXPECT_EQ(launcher.standardError(), startupLine);
    }
}

double cpuSeconds(pid_t pid) {
    const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    // The process must still exist: with an empty text, npos + 2 wraps to 1 and substr throws.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    // The first field after the name is number 3, so the loop skips 3 to 13 and leaves 14 and 15,
    // user and system time in clock ticks. At 100 ticks a second, 250 ticks are 2.5 seconds.
    for (int field = 3; field < 14; ++field) fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(BusStatusItem, WhenTheBusGoesAwayTheLauncherCarriesOnHeadlessWithoutSpinning) {
    ItemOnBus item;
    ASSERT_FALSE(item.owner.empty());
    ASSERT_TRUE(item.launcher.waitForWorkers(1, patience));
    const pid_t worker = item.launcher.workerPids()[0];
    item.bus.stopBus();
    const double before = cpuSeconds(item.launcher.pid());
    waitUntil(3, [] { return false; });
    // A loop that keeps waking on the closed connection would use close to the full three seconds
    // of processor time, far above this limit.
    EXPECT_LT(cpuSeconds(item.launcher.pid()) - before, 0.5) << "the loop must not spin on a closed bus";
    ASSERT_TRUE(processAlive(item.launcher.pid()));
    EXPECT_TRUE(processAlive(worker));
    item.launcher.sendSignal(SIGTERM);
    ASSERT_EQ(item.launcher.waitForExit(patience), 0);
    EXPECT_EQ(item.launcher.termsReceived(worker), 1);
    EXPECT_EQ(item.launcher.standardError(), startupLine);
}

// A logout where no login session is watched: the bus goes, then the display server.
TEST(BusStatusItem, WhenTheBusAndThenTheDisplayGoTheLauncherEndsInOrder) {
    LauncherHarness display;  // for its temporary folder only
    const std::string socket = display.path("display");
    const pid_t server = startSocketListener(socket);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(waitUntil(patience, [&] { return fs::exists(socket); }));
    // The listener's socket is the only display offered, with no value for DISPLAY, so ending the
    // listener takes the last display away.
    ItemOnBus item({{"WAYLAND_DISPLAY", socket}, {"DISPLAY", std::nullopt}});
    ASSERT_FALSE(item.owner.empty());
    ASSERT_TRUE(item.launcher.waitForWorkers(1, patience));
    const pid_t worker = item.launcher.workerPids()[0];
    ASSERT_TRUE(waitUntil(patience, [&] { return item.launcher.workerReady(worker); }));
    item.bus.stopBus();
    EXPECT_FALSE(item.launcher.waitForExit(1).has_value()) << "the bus alone does not end it";
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    // Losing the display has to end the launcher as SIGTERM does: exit code 0, the worker told
    // once, and nothing added to standard error.
    ASSERT_EQ(item.launcher.waitForExit(patience), 0);
    EXPECT_EQ(item.launcher.termsReceived(worker), 1);
    EXPECT_EQ(item.launcher.standardError(), startupLine);
}

TEST(BusStatusItem, InCompanionModeNothingIsExported) {
    BusSession bus;
    LauncherHarness launcher;
    launcher.writeRuntime();
    auto env = bus.environment();
    env["TASK_VERRIN_COMPANION"] = "1";
    launcher.start(env);
    ASSERT_TRUE(launcher.waitForWorkers(1, patience));
    // Start-up, with its first pass, is over once the worker runs; two more passes for good measure.
    waitUntil(4.5, [] { return false; });
    // An empty text means that the probe ran and found no owner; a probe that failed would hold no
    // value and not compare equal.
    EXPECT_EQ(bus.probe({"owner", itemName(launcher)}), std::optional<std::string>(""));
    EXPECT_THAT(lines(bus.probe({"pids"})), ::testing::Not(::testing::Contains(std::to_string(launcher.pid()))));
}

}  // namespace
}  // namespace verrin::integration
