// The journal entries as journalctl reads them back, from a journald of the
// test's own in a private mount namespace (root only; skipped elsewhere).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/VerrinApp.h"
#include "app/Version.h"
#include "tests/support/LauncherHarness.h"

// Passed to posix_spawn so that the script inherits the test's environment.
extern char** environ;

namespace verrin::integration {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::MatchesRegex;

// Gives the bytes unchanged, final newline included. A file that cannot be opened gives an empty
// string, so a comparison with expected text fails.
std::string textOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Newlines are dropped, and a last line without one is still kept. A missing file gives no lines.
std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives what follows the prefix, for lines that begin with it: "ERRNO=2" gives "2". The position 0
// passed to rfind rules out matches further along the line.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

TEST(Journal, EachEventIsOneEntryThatJournalctlReadsBack) {
    if (geteuid() != 0 || !fs::exists("/lib/systemd/systemd-journald") || !fs::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root, unshare and systemd-journald for a journal of the test's own";
    std::string pattern = (fs::temp_directory_path() / "verrin-journal-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a buffer it may
    // change.
    const fs::path work = ::mkdtemp(pattern.data());
    // posix_spawn takes pointers to non-const characters, so the arguments live in named strings
    // that outlast the call.
    std::string unshare = "/usr/bin/unshare", mountFlag = "-m", propagation = "--propagation", privately = "private",
                script = VERRIN_SOURCE_DIR "/tests/integration/fixtures/journal/run-in-private-journal.sh",
                launcher = VERRIN_EXECUTABLE, folder = work.string(),
                busConfig = VERRIN_SOURCE_DIR "/tests/integration/fixtures/bus/session.conf";
    // The first four entries belong to unshare, which runs the script in a mount namespace whose
    // changes do not spread back to the host. The script then gets the launcher, the work folder
    // and the bus configuration as its arguments.
    char* argv[] = {unshare.data(),  mountFlag.data(), propagation.data(), privately.data(), script.data(),
                    launcher.data(), folder.data(),    busConfig.data(),   nullptr};
    pid_t runner = -1;
    ASSERT_EQ(posix_spawn(&runner, unshare.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // WNOHANG makes each poll return at once while the script runs, so a stuck script fails the
    // test instead of hanging it. The poll that reaps it also fills in status.
    ASSERT_TRUE(waitUntil(60, [&] { return ::waitpid(runner, &status, WNOHANG) == runner; }));
    // The script exits with 77 when it cannot set up its journal. This has to come before the
    // check for 0, which would turn the skip into a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        fs::remove_all(work);
        GTEST_SKIP() << "no private mount namespace or journald here";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto journal = linesOf(work / "journal.txt");
    const auto messages = withPrefix(journal, "MESSAGE=");
    // at(0) throws when the script recorded no first pid, so the test fails here and not on an
    // index out of range.
    const std::string first = withPrefix(linesOf(work / "pids"), "first=").at(0);
    const std::string w = work.string();
    const std::string runtime = "/Messages Verrin.app/Contents/Resources/runtime.json";
    // Derived from the launcher's constant, so the expected text follows a change to it. Rounding
    // to a whole number first gives "10 s" for 10.0, where to_string on the double would give
    // "10.000000 s".
    const std::string backoff = std::to_string(std::lround(VerrinApp::launchBackoff)) + " s";
    const std::string started = std::string("Messages Verrin ") + version + " started: ";
    EXPECT_THAT(messages, Contains(started + "configuration from " + w + "/exits" + runtime + " (3 keys)"));
    // MatchesRegex has to match the whole message, so extra text before or after it fails too. The
    // pid is the part that cannot be known beforehand.
    EXPECT_THAT(messages, Contains(MatchesRegex("Worker started: pid [0-9]+, interpreter /usr/bin/python3, folder " +
                                                w + "/app")));
    EXPECT_THAT(messages, Contains(MatchesRegex("Worker [0-9]+ exited with status 3; next start in " + backoff)));
    EXPECT_THAT(messages, Contains("Not started: the launcher with pid " + first + " already serves " + w + "/data"));
    EXPECT_THAT(messages, Contains("Worker could not be started: No such file or directory (interpreter " + w +
                                   "/no/python3, folder " + w + "/app); next try in " + backoff));
    EXPECT_THAT(messages, Contains(started + "configuration from " + w + "/nul" + runtime +
                                   " refused: the value of \"data\" holds a NUL character; nothing is configured"));
    EXPECT_THAT(messages, Contains("No worker starts: the configuration from " + w + "/nul" + runtime +
                                   " names no \"python\" interpreter; the menu says it needs repair"));
    EXPECT_THAT(messages, Contains("Session bus connection lost: no status item from now on; supervision goes on"));
    // A bus that takes one match rule per connection: the second is refused, and the journal says so.
    EXPECT_THAT(messages, Contains(MatchesRegex("the bus refused the match on .+: "
                                                "org\\.freedesktop\\.DBus\\.Error\\.LimitsExceeded.*")));
    // Contains proves only that a message is there; the exact count also catches an event logged
    // twice or split over two entries. Adding or removing a journal message in these runs means
    // changing this number.
    EXPECT_EQ(messages.size(), 14u) << "one entry per event: " << ::testing::PrintToString(messages);
    EXPECT_THAT(withPrefix(journal, "SYSLOG_IDENTIFIER="), Each(std::string("messages-verrin")));
    // Each also passes on an empty list, so the identifiers are counted against the messages as
    // well.
    EXPECT_EQ(withPrefix(journal, "SYSLOG_IDENTIFIER=").size(), messages.size());
    // ERRNO 2 is ENOENT, the number behind "No such file or directory" for the missing
    // interpreter.
    EXPECT_THAT(withPrefix(journal, "ERRNO="), Contains("2"));
    EXPECT_THAT(withPrefix(journal, "VERRIN_EXIT_STATUS="), Contains("3"));
    EXPECT_THAT(withPrefix(journal, "VERRIN_VERSION="), Contains(std::string(version)));

    // Standard error stays as it was: the start-up line, or the one refusal line.
    EXPECT_EQ(textOf(work / "exits.err"), "Messages Verrin launcher started\n");
    // Compares the whole file, so one more line on standard error fails the test.
    EXPECT_EQ(textOf(work / "second.err"), "Messages Verrin is already running (pid " + first + ")\n");
    EXPECT_EQ(textOf(work / "missing.err"), "Messages Verrin launcher started\n");
    EXPECT_EQ(textOf(work / "matches.err"), "Messages Verrin launcher started\n");
    fs::remove_all(work);
}

}  // namespace
}  // namespace verrin::integration
