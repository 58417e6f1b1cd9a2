/*
 * Checks with a table of sentences how fillSentence replaces names in braces by their values and
 * leaves other text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "portable/Sentence.h"

namespace verrin {
namespace {

TEST(FillSentence, PutsEachValueInPlaceOfItsNameAndKeepsAnyOtherBrace) {
    struct Case {
        const char* name;
        const char* sentence;
        const char* filled;
    };
    const Case cases[] = {
        {"no placeholder", "Messages Verrin is paused", "Messages Verrin is paused"},
        {"placeholders in any order, one twice", "{time}: {path} at {time}", "08:00:15: /w/x y at 08:00:15"},
        {"placeholder at each end", "{path}{time}", "/w/x y08:00:15"},
        {"a name no value has", "status {code} at {time}", "status {code} at 08:00:15"},
        {"an empty name", "a {} b", "a {} b"},
        {"braces that open or close nothing", "} a { b {", "} a { b {"},
        {"the nearest brace opens the placeholder", "{a{path}}", "{a/w/x y}"},
        {"a value that holds braces is not filled again", "[{reason}]", "[{path}]"},
        {"text beyond ASCII around it", "\u2026{path}\u00B7", "\u2026/w/x y\u00B7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share these values. The one for "reason" is itself "{path}" and must come out
        // unchanged, so filled text is not searched again. In "{a{path}}" only the inner pair is
        // replaced, which leaves "{a" before the value and "}" after it.
        EXPECT_EQ(fillSentence(c.sentence, {{"path", "/w/x y"}, {"time", "08:00:15"}, {"reason", "{path}"}}), c.filled);
    }
}

}  // namespace
}  // namespace verrin
