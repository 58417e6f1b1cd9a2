// The journal entries, read through the fake journal: one per event, none per pass.
#include <gmock/gmock.h>

#include <cmath>
#include <csignal>

#include "app/Version.h"
#include "tests/unit/LauncherFixture.h"

namespace verrin {
namespace {

using testing_support::LauncherTest;
using DiagnosticsTest = LauncherTest;
using Priority = Journal::Priority;
using ::testing::Contains;
using ::testing::Pair;

// The back-off as the entries write it, in whole seconds.
const std::string backoffText = std::to_string(std::lround(VerrinApp::launchBackoff)) + " s";
const std::string startedLine = std::string("Messages Verrin ") + version + " started: ";

std::vector<std::string> messagesOf(const fake::FakeJournal& journal) {
    std::vector<std::string> messages;
    for (const auto& entry : journal.entries) messages.push_back(entry.message);
    return messages;
}

TEST_F(DiagnosticsTest, StartLaunchAndExitsAreOneEntryEachAndSteadyPassesAddNone) {
    configureWorker();
    startApp();
    const std::string runtime = fake.host.bundle + "/Contents/Resources/runtime.json";
    const std::string pid = std::to_string(lastWorker().pid);
    const std::string root = temp / "app";
    ASSERT_EQ(fake.journal.entries.size(), 2u) << ::testing::PrintToString(messagesOf(fake.journal));
    const auto& first = fake.journal.entries[0];
    EXPECT_EQ(first.message, startedLine + "configuration from " + runtime + " (3 keys)");
    EXPECT_THAT(first.fields, Contains(Pair("VERRIN_VERSION", version)));
    const auto& started = fake.journal.entries[1];
    EXPECT_EQ(started.priority, Priority::info);
    EXPECT_EQ(started.message, "Worker started: pid " + pid + ", interpreter /usr/bin/python3, folder " + root);
    EXPECT_THAT(started.fields, Contains(Pair("VERRIN_PID", pid)));
    EXPECT_THAT(started.fields, Contains(Pair("VERRIN_INTERPRETER", "/usr/bin/python3")));
    EXPECT_THAT(started.fields, Contains(Pair("VERRIN_FOLDER", root)));

    writeRunningReport(lastWorker().pid);
    fake.advance(60);
    EXPECT_EQ(fake.journal.entries.size(), 2u) << "nothing while all is well";

    struct Case {
        ProcessExit exit;
        Priority priority;
        std::string how, field;
    } cases[] = {
        {{false, 3}, Priority::warning, "exited with status 3", "VERRIN_EXIT_STATUS"},
        {{true, SIGKILL}, Priority::warning, "was ended by signal 9", "VERRIN_SIGNAL"},
        {{false, 0}, Priority::notice, "exited with status 0", "VERRIN_EXIT_STATUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fake.journal.entries.clear();
        auto& worker = lastWorker();
        worker.exitAs = c.exit;
        exitWorker(worker);
        ASSERT_EQ(fake.journal.entries.size(), 1u);
        const auto& exited = fake.journal.entries[0];
        EXPECT_EQ(exited.priority, c.priority);
        EXPECT_EQ(exited.message,
                  "Worker " + std::to_string(worker.pid) + " " + c.how + "; next start in " + backoffText);
        EXPECT_THAT(exited.fields, Contains(Pair(c.field, std::to_string(c.exit.code))));
        fake.advance(VerrinApp::launchBackoff + 1);  // the relaunch: one more entry
        EXPECT_EQ(fake.journal.entries.size(), 2u);
    }
}

TEST_F(DiagnosticsTest, AFailedLaunchSaysWhyWithTheErrorNumberOncePerAttempt) {
    configureWorker();
    fake.processes.failLaunches = true;
    startApp();
    ASSERT_EQ(fake.journal.entries.size(), 2u);
    const auto& failed = fake.journal.entries[1];
    EXPECT_EQ(failed.priority, Priority::error);
    EXPECT_EQ(failed.message,
              "Worker could not be started: No such file or directory (interpreter /usr/bin/python3, "
              "folder " +
                  temp / "app" + "); next try in " + backoffText);
    EXPECT_THAT(failed.fields, Contains(Pair("ERRNO", "2")));
    fake.advance(VerrinApp::launchBackoff - 1);
    EXPECT_EQ(fake.journal.entries.size(), 2u) << "passes inside the back-off add nothing";
    fake.advance(VerrinApp::tickInterval);
    EXPECT_EQ(fake.journal.entries.size(), 3u);
}

TEST_F(DiagnosticsTest, AConfigurationWithoutAnInterpreterSaysWhyNothingStartsOnceNotEachPass) {
    const std::string runtime = fake.host.bundle + "/Contents/Resources/runtime.json";
    struct Case {
        const char* json;
        Priority priority;
        std::string configured;
    } cases[] = {
        {R"({"python": "/usr/bin/python3", "root": 7})", Priority::warning,
         startedLine + "configuration from " + runtime +
             " refused: the value of \"root\" is not a string; nothing is configured"},
        {R"({"root": "/srv/worker"})", Priority::info, startedLine + "configuration from " + runtime + " (1 keys)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        fake::FakePlatform local;
        local.host.bundle = fake.host.bundle;
        writeRuntime(c.json);
        auto launcher = std::make_shared<VerrinApp>(local.platform());
        launcher->start();
        local.advance(10);
        ASSERT_EQ(local.journal.entries.size(), 2u) << ::testing::PrintToString(messagesOf(local.journal));
        EXPECT_EQ(local.journal.entries[0].priority, c.priority);
        EXPECT_EQ(local.journal.entries[0].message, c.configured);
        EXPECT_THAT(local.journal.entries[0].fields, Contains(Pair("VERRIN_VERSION", version)));
        EXPECT_EQ(local.journal.entries[1].priority, Priority::warning);
        EXPECT_EQ(local.journal.entries[1].message,
                  "No worker starts: the configuration from " + runtime +
                      " names no \"python\" interpreter; the menu says it needs repair");
        EXPECT_EQ(launcher->presentation().statusLine, menuText(MenuText::needsRepair));
    }
}

TEST_F(DiagnosticsTest, TheSingleLauncherRefusalAndAMissingGuardAreEntries) {
    configureWorker();
    fake.folderClaims.answer = {Claim::Kind::heldElsewhere, 1234, {}, 0};
    startApp();
    ASSERT_EQ(fake.journal.entries.size(), 1u);
    EXPECT_EQ(fake.journal.entries[0].message,
              "Not started: the launcher with pid 1234 already serves " + dataFolder());

    fake::FakePlatform other;
    other.host.bundle = fake.host.bundle;
    other.folderClaims.answer = {Claim::Kind::unavailable, 0, "socket: Too many open files", EMFILE};
    auto launcher = std::make_shared<VerrinApp>(other.platform());
    launcher->start();
    ASSERT_EQ(other.journal.entries.size(), 1u);
    EXPECT_EQ(other.journal.entries[0].priority, Priority::error);
    EXPECT_EQ(other.journal.entries[0].message,
              "Not started: no claim on " + dataFolder() + " can be had: socket: Too many open files");

    fake::FakePlatform partial;
    partial.host.bundle = fake.host.bundle;
    partial.folderClaims.answer = {Claim::Kind::claimed, 0, "no room for claim files: EROFS", 0};
    auto serving = std::make_shared<VerrinApp>(partial.platform());
    serving->start();
    ASSERT_FALSE(partial.journal.entries.empty());
    EXPECT_EQ(partial.journal.entries[0].priority, Priority::warning);
    EXPECT_EQ(partial.journal.entries[0].message,
              "Serving " + dataFolder() + " on part of its claim: no room for claim files: EROFS");
}

}  // namespace
}  // namespace verrin
