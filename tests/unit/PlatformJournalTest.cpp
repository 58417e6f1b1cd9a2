// What the Linux platform tells its journal, seen through the fake one: the one
// guard of the C callbacks, the failures it journals, the real loop's blocks run
// under it, and a launch that cannot go on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/Application.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Guarded.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::linux_platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

std::vector<std::string> messages(const fake::FakeJournal& journal) {
    std::vector<std::string> seen;
    for (const auto& entry : journal.entries) seen.push_back(entry.message);
    return seen;
}

TEST(CallGuarded, AnExceptionThatEscapesIsOneErrorEntryAndTheCallbackAnswersMinusENOMEM) {
    struct Case {
        const char* name;
        std::function<int()> body;
        int answer;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases{
        {"a body that ends normally keeps its answer", [] { return -EBADMSG; }, -EBADMSG, {}},
        {"a std::exception, by its words",
         []() -> int { throw std::runtime_error("no room"); },
         -ENOMEM,
         {"An exception escaped a test's callback: no room"}},
        {"anything else",
         []() -> int { throw 7; },
         -ENOMEM,
         {"An exception escaped a test's callback: not a std::exception"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::FakeJournal journal;
        EXPECT_EQ(callGuarded(journal, "a test's callback", c.body), c.answer);
        EXPECT_EQ(messages(journal), c.entries);
        for (const auto& entry : journal.entries) EXPECT_EQ(entry.priority, Journal::Priority::error);
    }

    fake::FakeJournal journal;
    bool ran = false;
    callGuarded(journal, "a void callback", [&] {
        ran = true;
        throw std::logic_error("late");
    });
    EXPECT_TRUE(ran);
    EXPECT_THAT(messages(journal), ElementsAre("An exception escaped a void callback: late"));
}

// Out of memory, the journal itself fails: the entry is lost, and nothing crosses the callback.
class FullJournal final : public Journal {
public:
    void record(Priority, const std::string&, const Fields&) override {
        ++tries;
        throw std::bad_alloc();
    }
    int tries = 0;
};

TEST(CallGuarded, AJournalThatCannotTakeTheEntryLetsNothingEscape) {
    FullJournal journal;
    EXPECT_EQ(callGuarded(journal, "a callback", []() -> int { throw std::bad_alloc(); }), -ENOMEM);
    journalFailure(journal, {"cannot watch the watcher", EMFILE});
    // The callback's entry; the failure's, then that of its loss; and no more.
    EXPECT_EQ(journal.tries, 3);
}

TEST(JournalFailure, OneWarningEntryInDescribesWordsWithTheErrno) {
    fake::FakeJournal journal;
    journalFailure(journal, {"cannot export the status item at /item", EEXIST});
    journalFailure(journal, {"the bus refused the match on x: org.example.Refused", 0});
    EXPECT_THAT(messages(journal), ElementsAre("cannot export the status item at /item: File exists",
                                               "the bus refused the match on x: org.example.Refused"));
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].priority, Journal::Priority::warning);
    EXPECT_THAT(journal.entries[0].fields, ElementsAre(Pair("ERRNO", std::to_string(EEXIST))));
}

// The real loop: a block that throws is told to the loop's journal, and the next block still runs.
TEST(EventLoopGuard, ABlockThatThrowsIsJournaledAndTheLoopCarriesOn) {
    fake::FakeJournal journal;
    auto loop = EventLoop::create(journal);
    ASSERT_TRUE(loop);
    EventLoop& running = **loop;
    bool next = false;
    running.async([] { throw std::runtime_error("a bad block"); });
    running.async([&] {
        next = true;
        running.exit(0);
    });
    EXPECT_EQ(running.run(), 0);
    EXPECT_TRUE(next);
    EXPECT_THAT(messages(journal), ElementsAre("An exception escaped a block on the main queue: a bad block"));
}

// The line on standard error names the step and the system's reason; the journal also has the cause's words.
TEST(ApplicationAbort, TheJournalGetsTheCausesOwnWordsBesideTheLine) {
    fake::FakeJournal journal;
    auto loop = EventLoop::create(journal);
    ASSERT_TRUE(loop);
    Application application(**loop);
    ::testing::internal::CaptureStderr();
    application.abortLaunch("no claim on the data folder", {"no room for claim files", EACCES});
    application.abortLaunch("no supervision timer", {{}, EMFILE});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Messages Verrin cannot start: no claim on the data folder: Permission denied\n")
        << "one line, for the first failure only";
    EXPECT_EQ(application.exitStatus(), 1);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].priority, Journal::Priority::error);
    EXPECT_EQ(journal.entries[0].message,
              "Messages Verrin cannot start: no claim on the data folder: no room for claim files: Permission denied");
    EXPECT_THAT(journal.entries[0].fields, ElementsAre(Pair("ERRNO", std::to_string(EACCES))));
}

}  // namespace
}  // namespace verrin::linux_platform
