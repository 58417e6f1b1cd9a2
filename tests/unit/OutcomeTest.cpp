/*
 * Checks that a call's result carries either a value or a failure through the two try macros
 * unchanged, and that reading the side it does not hold ends the process with a message.
 */
#include "platform/Outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace verrin {
namespace {

Outcome<std::unique_ptr<int>> boxed(bool works) {
    if (!works) return Failure{"no box", ENOSPC};
    return std::make_unique<int>(7);
}

Outcome<void> settle(bool works) {
    if (!works) return Failure{"not settled"};
    return {};
}

// The value moves out of the tried call; a failure comes back as it was.
Outcome<int> doubledBox(bool works) {
    // On failure the macro returns from doubledBox here, so the dereference below is reached with
    // a box: 7 gives 14, while ENOSPC passes through untouched.
    VERRIN_TRY(box, boxed(works));
    return *box * 2;
}

Outcome<int> settledThenSeven(bool works) {
    VERRIN_TRY_VOID(settle(works));
    return 7;
}

TEST(OutcomeTest, TryPassesTheValueOnAndTheFailureBack) {
    EXPECT_EQ(doubledBox(true), 14);
    const auto failed = doubledBox(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().what, "no box");
    EXPECT_EQ(failed.failure().error, ENOSPC);

    EXPECT_EQ(settledThenSeven(true), 7);
    const auto unsettled = settledThenSeven(false);
    ASSERT_FALSE(unsettled.ok());
    EXPECT_EQ(unsettled.failure().what, "not settled");
}

TEST(OutcomeDeathTest, AskingTheWrongSideStopsWithAMessage) {
    // This style runs the test binary anew for each death check instead of going on from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Outcome<std::string> failed = Failure{"cannot read settings", ENOENT};
    EXPECT_DEATH((void)*failed, "value of a failed call was asked for: cannot read settings: No such file");
    EXPECT_DEATH((void)failed->size(), "value of a failed call was asked for");
    // A failure made without an errno has just its own words in the message.
    EXPECT_DEATH((void)*Outcome<int>(Failure{"gone"}), "asked for: gone");

    const Outcome<std::string> worked = std::string("fine");
    EXPECT_DEATH((void)worked.failure(), "failure of a call that worked was asked for");
    EXPECT_DEATH((void)Outcome<void>().failure(), "failure of a call that worked was asked for");
}

}  // namespace
}  // namespace verrin
