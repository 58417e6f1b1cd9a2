#include <gtest/gtest.h>

#include <string>

#include "platform/linux/tray/BusText.h"

namespace verrin::linux_platform {
namespace {

const std::string fffd = "\uFFFD";

TEST(ValidBusText, ReplacesWhatTheBusRefusesAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain text", "Messages Verrin is running", "Messages Verrin is running"},
        {"empty", "", ""},
        {"valid characters of every length", "a\u00B7\u2026\U0001F469", "a\u00B7\u2026\U0001F469"},
        {"U+FFFD itself", fffd, fffd},
        {"the last character below the noncharacters", "\uFDCF", "\uFDCF"},
        {"U+FFFF", "x\uFFFF", "x" + fffd},
        {"U+FFFE", "\uFFFEy", fffd + "y"},
        {"a noncharacter alone", "\uFDD0", fffd},
        {"U+FDD0 and U+FDEF", "\uFDD0-\uFDEF", fffd + "-" + fffd},
        {"a plane's last two", "\U0001FFFE\U0010FFFF", fffd + fffd},
        {"NUL inside", std::string("before\0after", 12), "before" + fffd + "after"},
        {"NUL alone", std::string(1, '\0'), fffd},
        {"a stray continuation byte",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"a sequence cut short at the end", "a\xE2\x80", "a" + fffd + fffd},
        {"an overlong form of '/'", "\xC0\xAF", fffd + fffd},
        {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(validBusText(c.text), c.expected) << c.name;
}

TEST(TextInMarkup, ATextWithNothingToEscapeIsTheSameInEveryMarkup) {
    for (const std::string text : {"Messages Verrin is running\nGemini and Codex \u00B7 Terminal can be closed",
                                   "two  spaces;\tquotes \"'\"", ""})
        for (const Markup markup : {Markup::pango, Markup::qtRichText, Markup::plain})
            EXPECT_EQ(textInMarkup(text, markup), text) << static_cast<int>(markup) << " " << text;
}

TEST(TextInMarkup, EachMarkupGetsTheFormThatItsPanelsShowWordForWord) {
    struct Case {
        const char* name;
        std::string text;
        Markup markup;
        std::string expected;
    } cases[] = {
        {"Pango: entities, line breaks kept", "needs attention\ndisk <full> & more", Markup::pango,
         "needs attention\ndisk &lt;full&gt; &amp; more"},
        {"Pango: an entity in the text is text", "&lt;", Markup::pango, "&amp;lt;"},
        {"Qt: rich text from the start, line breaks as tags", "needs attention\ndisk <full> & more", Markup::qtRichText,
         "<span></span>needs attention<br>disk &lt;full&gt; &amp; more"},
        // Without the span, "&amp;" alone on the first line would show as it is.
        {"Qt: one line with an ampersand", "a & b", Markup::qtRichText, "<span></span>a &amp; b"},
        {"Qt: runs of spaces kept", "a  &   b", Markup::qtRichText, "<span></span>a &nbsp;&amp; &nbsp;&nbsp;b"},
        {"plain: as it is", "disk <full>  &amp; more\n", Markup::plain, "disk <full>  &amp; more\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(textInMarkup(c.text, c.markup), c.expected) << c.name;
}

}  // namespace
}  // namespace verrin::linux_platform
