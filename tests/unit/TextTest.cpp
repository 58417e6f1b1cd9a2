/*
 * Checks that firstGraphemeClusters returns the leading part of a text that holds at most the
 * requested number of user-perceived characters. A table covers well-formed text, and one string
 * of broken UTF-8 covers the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "portable/Text.h"

namespace verrin {
namespace {

struct ClusterCase {
    const char* name;
    std::string text;
    std::size_t count;
    std::string expected;
};

TEST(FirstGraphemeClusters, CutsAfterWholeUserPerceivedCharacters) {
    const ClusterCase cases[] = {
        {"nothing asked for", "abc", 0, ""},
        {"shorter than asked", "abc", 5, "abc"},
        {"more bytes than asked, fewer characters", "\u00E9\u00E9\u00E9", 4, "\u00E9\u00E9\u00E9"},
        {"plain letters", "abcdef", 4, "abcd"},
        {"two-byte letters", "\u00E9\u00E8\u00EA\u00EB", 2, "\u00E9\u00E8"},
        {"letter with combining marks", "ae\u0301\u0323bc", 2, "ae\u0301\u0323"},
        {"emoji joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F466xyz", 1,
         "\U0001F468\u200D\U0001F469\u200D\U0001F466"},
        {"emoji with skin tone", "\U0001F44D\U0001F3FD!!", 1, "\U0001F44D\U0001F3FD"},
        {"flags are pairs of regional indicators", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1,
         "\U0001F1EB\U0001F1F7"},
        {"CR LF is one character", "a\r\nbc", 2, "a\r\n"},
        {"combining mark right after the cut", "abc\u0301d", 3, "abc\u0301"},
        {"joiner right after the cut", "ab\u200Dc", 2, "ab\u200D"},
        {"Hangul syllable from jamo", "\u1100\u1161\u11A8\u1100\u1161", 1, "\u1100\u1161\u11A8"},
        {"exactly as many as asked", "\u00E9\u00E9", 2, "\u00E9\u00E9"},
    };
    for (const ClusterCase& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so the trace tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstGraphemeClusters(c.text, c.count), c.expected);
    }
}

TEST(FirstGraphemeClusters, CountsEachIllFormedSequenceAsOneCharacter) {
    // Eleven clusters in 13 bytes: a, b, ff, fe, c3, (, e2 82, x, y, z, f0 9f. A truncated
    // sequence counts once, however many bytes it has.
    const std::string text = "ab\xff\xfe\xc3(\xe2\x82xyz\xf0\x9f";
    EXPECT_EQ(firstGraphemeClusters(text, 3), "ab\xff");
    EXPECT_EQ(firstGraphemeClusters(text, 7), "ab\xff\xfe\xc3(\xe2\x82");
    // Ten clusters end after z, leaving out the two-byte tail f0 9f.
    EXPECT_EQ(firstGraphemeClusters(text, 10), text.substr(0, text.size() - 2));
    EXPECT_EQ(firstGraphemeClusters(text, 11), text);
}

}  // namespace
}  // namespace verrin
