/*
 * Checks the steps from a panel's process to the tooltip markup it is given: naming the program
 * behind a pid, asking the package database for its version, reading that answer, and choosing the
 * markup from the programs and versions found. The choice and the reading are tested as plain
 * functions over tables. The query runs the real dpkg-query on a real event loop, against a small
 * database in a temporary folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/linux/EventLoop.h"
#include "platform/linux/tray/PackageQuery.h"
#include "platform/linux/tray/PanelPrograms.h"
#include "tests/support/TempFolder.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::linux_platform {
namespace {

TEST(MarkupForPanels, ThePanelsMeasuredGetTheirMarkupAndAnyOtherTheMostCommon) {
    struct Case {
        const char* name;
        // Pairs of program name and package version, in order. Unknown names are passed over:
        // lxqt-panel is skipped, then waybar 0.12 settles on plain before kded6 is considered.
        // Versions must compare by number, since as text 0.9 would sort after 0.12, and an epoch
        // such as "1:" must not be taken for the major number.
        std::vector<PanelProgram> drawers;
        Markup expected;
    } cases[] = {
        {"no panel known yet", {}, Markup::pango},
        {"Plasma's shell", {{"plasmashell", ""}}, Markup::qtRichText},
        {"KDE's watcher before the shell registered", {{"kded6", ""}}, Markup::qtRichText},
        {"xfce's plugin wrapper", {{"wrapper-2.0", ""}}, Markup::pango},
        {"Cinnamon's watcher", {{"xapp-sn-watcher", ""}}, Markup::pango},
        {"MATE's applet", {{"notification-area-applet", ""}}, Markup::pango},
        {"waybar 0.9", {{"waybar", "0.9.17-1"}}, Markup::pango},
        {"waybar 0.12", {{"waybar", "0.12.0-1"}}, Markup::plain},
        {"waybar with an epoch", {{"waybar", "1:0.12.0-1"}}, Markup::plain},
        {"a later waybar", {{"waybar", "0.13~rc1-1"}}, Markup::plain},
        {"waybar 0.10, before the change was measured", {{"waybar", "0.10.4-1"}}, Markup::pango},
        {"a waybar no package installed", {{"waybar", ""}}, Markup::plain},
        {"a program nobody measured", {{"gnome-shell", "48.4-1"}}, Markup::pango},
        {"the first known one decides", {{"lxqt-panel", ""}, {"waybar", "0.12.0-1"}, {"kded6", ""}}, Markup::plain},
        {"a name that only begins like a known one", {{"plasmashell-x", ""}, {"waybar", "0.12.0-1"}}, Markup::plain},
    };
    for (const Case& c : cases) EXPECT_EQ(markupForPanels(c.drawers), c.expected) << c.name;
}

TEST(PackagedVersion, IsTheQuerysVersionWhenThePackageIsInstalledAndShippedTheExecutable) {
    struct Case {
        const char* name;
        // The first line holds the package's state and version, and the indented lines list its
        // files. The executable must equal a whole path, so /usr/bin/waybar-helper does not vouch
        // for /usr/bin/waybar, and the last path may lack its line break.
        std::string output;
        const char* executable;
        const char* expected;
    } cases[] = {
        {"installed, with the program", "installed 0.12.0-1\n /.\n /usr/bin\n /usr/bin/waybar\n", "/usr/bin/waybar",
         "0.12.0-1"},
        {"the program last, without a line break", "installed 1:0.9.17-2\n /usr/bin/waybar", "/usr/bin/waybar",
         "1:0.9.17-2"},
        {"a program built by hand", "installed 0.12.0-1\n /usr/bin/waybar\n", "/usr/local/bin/waybar", ""},
        {"only a name that begins the same", "installed 0.12.0-1\n /usr/bin/waybar-helper\n", "/usr/bin/waybar", ""},
        {"removed, its settings kept", "config-files 0.9.17-1\n /etc/xdg/waybar\n", "/usr/bin/waybar", ""},
        {"no answer", "", "/usr/bin/waybar", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(packagedVersion(c.output, c.executable), c.expected) << c.name;
}

// dpkg-query itself, against a package database of two packages, on a real loop.
TEST(PackageQuery, AsksThePackageDatabaseOfTheProcesssRootWithoutWaiting) {
    testing_support::TempFolder root;
    root.write("var/lib/dpkg/info/waybar.list", "/.\n/usr\n/usr/bin\n/usr/bin/waybar\n");
    root.write("var/lib/dpkg/info/sway.list", "/.\n/usr\n/usr/bin\n/usr/bin/sway\n");
    const std::string fields = "Maintainer: someone <someone@example.org>\nArchitecture: amd64\nDescription: d\n";
    // sway is removed with its settings kept, though its file list still names the program, so it
    // must give no version. lxqt-panel has no entry at all and must give the same empty answer.
    root.write("var/lib/dpkg/status", "Package: sway\nStatus: deinstall ok config-files\nVersion: 1.7-1\n" + fields +
                                          "\nPackage: waybar\nStatus: install ok installed\nVersion: 0.12.0-1\n" +
                                          fields);
    fake::FakeJournal journal;
    const std::unique_ptr<EventLoop> loop = EventLoop::create(journal).valueOr(nullptr);
    ASSERT_NE(loop, nullptr);
    for (const auto& [package, expected] : {std::pair{"waybar", "0.12.0-1"}, {"sway", ""}, {"lxqt-panel", ""}}) {
        SCOPED_TRACE(package);
        // Stays empty until the callback runs, which keeps "no answer came" apart from an answer
        // of no version. Declared before the query, it also outlives the callback that refers to
        // it.
        std::optional<std::string> heard;
        const PanelProcess process{{package, ""}, package, std::string("/usr/bin/") + package, root.path()};
        const auto query =
            PackageQuery::start(*loop, process, [&](std::string version) { heard = std::move(version); });
        ASSERT_TRUE(query) << describe(query.failure());
        EXPECT_FALSE(heard.has_value()) << "heard on the loop, never inside the call";
        // The deadline turns a query that never answers into a failed comparison instead of a
        // hang. Each turn of the loop waits at most 10 000 microseconds, so the time is checked
        // again soon.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!heard && std::chrono::steady_clock::now() < end) sd_event_run(loop->event(), 10'000);
        EXPECT_EQ(heard, expected);
    }
}

TEST(ProcessOf, IsTheExecutablesFileNameAndNothingForAProcessThatIsGone) {
    const auto self = processOf(::getpid());
    ASSERT_TRUE(self.has_value());
    // This is the file name of the test binary itself, so renaming that binary breaks the check.
    EXPECT_EQ(self->program.name, "unit_tests");
    EXPECT_EQ(self->package, "") << "no known panel: no version asked";
    // Pid 0 stands in for a process that is gone, as no ordinary process has it.
    EXPECT_FALSE(processOf(0).has_value());
}

}  // namespace
}  // namespace verrin::linux_platform
