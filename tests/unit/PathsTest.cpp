/*
 * Feeds fixed strings to the path functions and compares the strings they return; no test creates
 * a file or folder. Cases run in loops of EXPECT checks under SCOPED_TRACE, so a failure names its
 * input and the later cases still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "portable/Paths.h"

namespace verrin {
namespace {

// The second string is a component to append in one test and the working folder in another.
struct TwoPathCase {
    const char* first;
    const char* second;
    const char* expected;
};

TEST(AppendingPathComponent, JoinsWithExactlyOneSlash) {
    // Only the slash at the join is settled: "/data/mw/" and "/paused" each lose none or gain none
    // beyond one. An empty first part adds no slash, and dots or double slashes inside the first
    // part stay.
    const TwoPathCase cases[] = {
        {"/data/mw", "health.json", "/data/mw/health.json"},
        {"/data/mw/", "health.json", "/data/mw/health.json"},
        {"/data/mw", "/paused", "/data/mw/paused"},
        {"/", "x", "/x"},
        {"relative", "x", "relative/x"},
        {"", "x", "x"},
        {"/a/../b/./c", "d", "/a/../b/./c/d"},
        {"/a//b", "c", "/a//b/c"},
        {"/a", "b/c", "/a/b/c"},
    };
    for (const TwoPathCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        EXPECT_EQ(appendingPathComponent(c.first, c.second), c.expected);
    }
}

TEST(DeletingLastPathComponent, GivesTheParent) {
    // A trailing slash does not count as a component, so "/a/b/c/" gives "/a/b". The root is its
    // own parent, and a lone "a" gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/c/", "/a/b"}, {"/a/b//c", "/a/b"}, {"/x", "/"}, {"/", "/"}, {"a/b", "a"}, {"a", ""},
        {"", ""},           {"/a/..", "/a"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(deletingLastPathComponent(path), expected);
    }
}

TEST(WithoutEmptyOrDotComponents, DropsOnlyEmptyAndDotComponents) {
    // ".." has to survive, since dropping it together with its neighbour could name another folder
    // when a symlink is involved.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//./b/", "/a/b"}, {"/./", "/"},           {"/", "/"},    {"a/./b", "a/b"},
        {"./a", "a"},         {"/a/../b", "/a/../b"}, {"//a", "/a"}, {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(withoutEmptyOrDotComponents(path), expected);
    }
}

TEST(AbsolutePath, TakesARelativePathAgainstTheWorkingFolder) {
    const TwoPathCase cases[] = {
        {"/usr/bin/python3", "/home/u", "/usr/bin/python3"},
        {"venv/bin/python", "/home/u", "/home/u/venv/bin/python"},
        {"../python", "/home/u/", "/home/u/../python"},
        {"python", "/", "/python"},
    };
    for (const TwoPathCase& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(absolutePath(c.first, c.second), c.expected);
    }
}

TEST(FileURI, PercentEncodesAllButUnreservedBytesAndSlashes) {
    EXPECT_EQ(fileURI("/Applications/Messages Verrin.app"), "file:///Applications/Messages%20Verrin.app");
    EXPECT_EQ(fileURI("/a-b_c.d~e/AZaz09"), "file:///a-b_c.d~e/AZaz09");
    EXPECT_EQ(fileURI("/%#?&+:@[]"), "file:///%25%23%3F%26%2B%3A%40%5B%5D");
    // Encoding works on UTF-8 bytes: U+00E9 is two bytes and becomes %C3%A9, and the newline
    // becomes %0A.
    EXPECT_EQ(fileURI("/caf\u00E9\n"), "file:///caf%C3%A9%0A");
}

}  // namespace
}  // namespace verrin
