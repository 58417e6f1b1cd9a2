/*
 * Parses JSON objects into a flat list of members and looks them up by name. The tests cover the
 * kind given to each value, the error text, byte order marks, very deep nesting and repeated use
 * of the parser. Health reports and their rule for duplicate names build on this behaviour.
 */
#include <gtest/gtest.h>

#include <string>

#include "portable/Json.h"

namespace verrin {
namespace {

using Kind = JsonScalar::Kind;

// The list keeps both members named n, which makes nine entries, and it is findMember that picks
// the last. 18446744073709551615 is above the signed range and so becomes uint64 rather than a
// rounded double.
TEST(ParseJsonObject, KeepsEachMemberWithItsKindInFileOrder) {
    const auto object = parseJsonObject(
        R"({"n":null,"t":true,"i":-3,"u":18446744073709551615,"d":2.5,"s":"a\u0000b","a":[1],"o":{},"n":1})");
    ASSERT_TRUE(object.has_value());
    ASSERT_EQ(object->size(), 9u);
    const Kind kinds[] = {Kind::null,   Kind::boolean, Kind::int64,  Kind::uint64, Kind::floating,
                          Kind::string, Kind::array,   Kind::object, Kind::int64};
    for (std::size_t i = 0; i < object->size(); ++i) EXPECT_EQ((*object)[i].second.kind, kinds[i]) << i;

    EXPECT_TRUE(findMember(*object, "t")->boolean);
    EXPECT_EQ(findMember(*object, "i")->int64, -3);
    EXPECT_EQ(findMember(*object, "u")->uint64, UINT64_MAX);
    EXPECT_EQ(findMember(*object, "d")->floating, 2.5);
    // The length is spelled out because the text has a NUL in the middle, where a plain literal
    // would end.
    EXPECT_EQ(findMember(*object, "s")->string, std::string("a\0b", 3));
    EXPECT_EQ(findMember(*object, "n")->int64, 1);  // the last of two equal keys
    // Names are compared with regard to case, and a name that isn't there gives null.
    EXPECT_EQ(findMember(*object, "N"), nullptr);
}

// The second text breaks off after the colon. It must report an error of its own, not the message
// the first call left in the same string.
TEST(ParseJsonObject, SaysWhyATextGivesNoObject) {
    std::string error;
    EXPECT_FALSE(parseJsonObject("[1]", &error));
    EXPECT_EQ(error, "the top-level value is not an object");
    EXPECT_FALSE(parseJsonObject("{\"a\": ", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "the top-level value is not an object");
}

TEST(ParseJsonObject, IgnoresOneLeadingByteOrderMark) {
    EXPECT_TRUE(parseJsonObject("\xEF\xBB\xBF{\"a\":1}"));
    EXPECT_FALSE(parseJsonObject("\xEF\xBB\xBF\xEF\xBB\xBF{}"));
    EXPECT_FALSE(parseJsonObject("{\"a\":1}\xEF\xBB\xBF"));
}

// A parser that recurses once per bracket could run out of stack on 100000 levels and crash. The
// text is well-formed, so the depth alone is the reason to refuse it.
TEST(ParseJsonObject, GivesNothingForDeepNestingWithoutFailing) {
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parseJsonObject(deep));
}

TEST(ParseJsonObject, ParsesEachTextOnItsOwnWhenTheParserIsReused) {
    ASSERT_TRUE(parseJsonObject(R"({"status": "a long first text that fills the buffer"})"));
    // A shorter text that is cut off must not be completed by the previous one.
    EXPECT_FALSE(parseJsonObject(R"({"status": "a long)"));
    // A good text straight after a failed one shows that the failure leaves nothing behind.
    const auto object = parseJsonObject(R"({"s":"b"})");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(findMember(*object, "s")->string, "b");
}

}  // namespace
}  // namespace verrin
