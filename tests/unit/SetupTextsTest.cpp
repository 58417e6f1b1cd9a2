#include <gtest/gtest.h>

#include <string>

#include "setup/Texts.h"

namespace verrin::setup {
namespace {

// Each row: a path as the bundle may sit, and what the desktop entry's Exec and
// the user unit's ExecStart must say so that the desktop or systemd starts
// exactly that path. The desktop entry quotes, then escapes the quoted text as a
// string value, so each backslash of the quoting is written twice.
struct ExecCase {
    const char* name;
    std::string path;
    std::string desktopExec;
    std::string systemdExec;
};

const ExecCase execCases[] = {
    {"plain", "/home/u/bin/launcher", R"("/home/u/bin/launcher")", R"("/home/u/bin/launcher")"},
    {"spaces", "/home/u/Messages Verrin.app/x y", R"("/home/u/Messages Verrin.app/x y")",
     R"("/home/u/Messages Verrin.app/x y")"},
    {"double quote", R"(/a"b)", R"("/a\\"b")", R"("/a\"b")"},
    {"backslash", R"(/a\b)", R"("/a\\\\b")", R"("/a\\b")"},
    {"dollar", "/a$HOME", R"("/a\\$HOME")", R"("/a$HOME")"},
    {"backtick", "/a`b`", R"("/a\\`b\\`")", R"("/a`b`")"},
    {"percent", "/50%/x%f", R"("/50%%/x%%f")", R"("/50%%/x%%f")"},
    {"single quote", "/it's", R"("/it's")", R"("/it's")"},
    {"UTF-8", "/h\xc3\xa9llo", "\"/h\xc3\xa9llo\"", "\"/h\xc3\xa9llo\""},
};

TEST(ExecQuoting, DesktopEntryAndUserUnitCarryThePathAsItIs) {
    for (const auto& c : execCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktopExecArgument(c.path), c.desktopExec);
        EXPECT_EQ(systemdExecArgument(c.path), c.systemdExec);
    }
}

TEST(ExecQuoting, TheEntryAndTheUnitUseTheQuotedPath) {
    const std::string path = R"(/u/a\b c%)";
    const std::string entry = desktopEntry("org.example.Verrin", path, EntryKind::application);
    EXPECT_NE(entry.find("\nExec=\"/u/a\\\\\\\\b c%%\"\n"), std::string::npos) << entry;
    // TryExec is a plain string value: no quoting, only the string escapes.
    EXPECT_NE(entry.find("\nTryExec=/u/a\\\\b c%\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("X-GNOME-Autostart"), std::string::npos);
    EXPECT_NE(desktopEntry("org.example.Verrin", path, EntryKind::autostart).find("X-GNOME-Autostart-enabled=true"),
              std::string::npos);

    EXPECT_EQ(userUnit("[Service]\nExecStart=@EXEC_START@\nRestart=no\n", path),
              "[Service]\nExecStart=\"/u/a\\\\b c%%\"\nRestart=no\n");
}

}  // namespace
}  // namespace verrin::setup
