/*
 * Checks how the launcher finds its settings and where the worker's folders then lie.
 * resolveConfiguration picks one of two sources: the companion variables, when the flag is exactly
 * "1" and a runtime folder is set, or else runtime.json in the bundle. The sources are never
 * mixed, and a source that is incomplete or malformed gives an empty map, with the reason in an
 * optional note. workerRoot and workerFolder then turn the map into paths, falling back to places
 * around the bundle.
 */
#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "config/Locations.h"
#include "tests/support/TempFolder.h"

namespace verrin {
namespace {

using testing_support::TempFolder;

// A complete set. The cases below change or remove one variable each, so a different result can be
// traced to that variable.
const Environment fullCompanion{
    {"TASK_VERRIN_COMPANION", "1"},      {"TASK_VERRIN_COMPANION_RUNTIME", "/rt"}, {"TASK_VERRIN_DATA_DIR", "/d"},
    {"TASK_VERRIN_WORKSPACE_DIR", "/w"}, {"TASK_VERRIN_GENERATED_DIR", "/g"},
};

// Takes the environment by value, so the shared constant stays complete for the next case; with()
// does the same.
Environment without(Environment env, const std::string& name) {
    env.erase(name);
    return env;
}

Environment with(Environment env, const std::string& name, const std::string& value) {
    env[name] = value;
    return env;
}

// Every test gets a temporary folder of its own, so a runtime.json written by one is not seen by
// another.
class ConfigurationTest : public ::testing::Test {
protected:
    std::string bundle() const { return bundle_.path() + "/Messages Verrin.app"; }
    void writeRuntime(const std::string& text) const {
        bundle_.write("Messages Verrin.app/Contents/Resources/runtime.json", text);
    }
    // The folder that holds the bundle, not the bundle itself, whose path bundle() gives.
    TempFolder bundle_;
};

// Must say the same as fileText below, since cases that fall back to the file are compared with
// this map.
const Configuration fromFile{{"python", "/usr/bin/python3"}, {"root", "/srv/app"}};
const char* fileText = R"({"python": "/usr/bin/python3", "root": "/srv/app"})";

// A runtime folder of "/rt/" gives "/rt//app", as paths are joined without tidying. Set but empty
// is not the same as unset: an empty runtime folder gives "/app", while a missing one leads to the
// file. A missing data, workspace or generated folder gives the empty map and does not fall back
// to the file.
TEST_F(ConfigurationTest, CompanionEnvironmentBuildsTheSixLocationsByPlainConcatenation) {
    // The file is present in all cases, so an empty result shows that it was passed over and not
    // that it was absent.
    writeRuntime(fileText);
    struct Case {
        const char* name;
        Environment env;
        Configuration expected;
    } cases[] = {
        {"all five variables",
         fullCompanion,
         {{"python", "/rt/python/bin/python3"},
          {"root", "/rt/app"},
          {"data", "/d"},
          {"workspaces", "/w"},
          {"generated", "/g"},
          {"messages", "/d/messages-wendle"}}},
        {"runtime folder ending in a slash",
         with(fullCompanion, "TASK_VERRIN_COMPANION_RUNTIME", "/rt/"),
         {{"python", "/rt//python/bin/python3"},
          {"root", "/rt//app"},
          {"data", "/d"},
          {"workspaces", "/w"},
          {"generated", "/g"},
          {"messages", "/d/messages-wendle"}}},
        {"empty runtime folder",
         with(fullCompanion, "TASK_VERRIN_COMPANION_RUNTIME", ""),
         {{"python", "/python/bin/python3"},
          {"root", "/app"},
          {"data", "/d"},
          {"workspaces", "/w"},
          {"generated", "/g"},
          {"messages", "/d/messages-wendle"}}},
        {"empty data folder passes as empty",
         with(fullCompanion, "TASK_VERRIN_DATA_DIR", ""),
         {{"python", "/rt/python/bin/python3"},
          {"root", "/rt/app"},
          {"data", ""},
          {"workspaces", "/w"},
          {"generated", "/g"},
          {"messages", "/messages-wendle"}}},
        {"data folder missing", without(fullCompanion, "TASK_VERRIN_DATA_DIR"), {}},
        {"workspace folder missing", without(fullCompanion, "TASK_VERRIN_WORKSPACE_DIR"), {}},
        {"generated folder missing", without(fullCompanion, "TASK_VERRIN_GENERATED_DIR"), {}},
        {"no runtime folder: the file", without(fullCompanion, "TASK_VERRIN_COMPANION_RUNTIME"), fromFile},
        {"companion word", with(fullCompanion, "TASK_VERRIN_COMPANION", "yes"), fromFile},
        {"leading zero", with(fullCompanion, "TASK_VERRIN_COMPANION", "01"), fromFile},
        {"blank before", with(fullCompanion, "TASK_VERRIN_COMPANION", " 1"), fromFile},
        {"blank after", with(fullCompanion, "TASK_VERRIN_COMPANION", "1 "), fromFile},
        {"empty companion value", with(fullCompanion, "TASK_VERRIN_COMPANION", ""), fromFile},
        {"companion unset", without(fullCompanion, "TASK_VERRIN_COMPANION"), fromFile},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveConfiguration(c.env, bundle()), c.expected) << c.name;
}

// The flag says nothing about completeness: it holds with the data folder missing, although
// resolveConfiguration gives an empty map for that environment.
TEST(CompanionFlag, IsSetByTheExactValueOneAloneWhateverElseIsConfigured) {
    EXPECT_TRUE(companionModeSelected({{"TASK_VERRIN_COMPANION", "1"}}));
    EXPECT_TRUE(companionModeSelected(without(fullCompanion, "TASK_VERRIN_DATA_DIR")));
    for (const char* value : {"", "0", "01", " 1", "1 ", "true", "1\n"})
        EXPECT_FALSE(companionModeSelected({{"TASK_VERRIN_COMPANION", value}})) << '"' << value << '"';
    EXPECT_FALSE(companionModeSelected({}));
}

// One value of the wrong type empties the whole map, even when "python" is fine. With equal keys
// only the last value is judged, so an earlier number does no harm and a later one does. A NUL is
// refused under "data" but kept under "note".
TEST_F(ConfigurationTest, RuntimeFileIsTakenWholeOrNotAtAllAndTheNoteSaysWhy) {
    const std::string notJson = "not a JSON object: ";  // followed by the parser's own words
    struct Case {
        const char* name;
        std::string text;
        Configuration expected;
        std::string problem;
    } cases[] = {
        {"strings", fileText, fromFile, ""},
        {"unknown keys stay", R"({"python": "/p", "colour": "blue"})", {{"python", "/p"}, {"colour", "blue"}}, ""},
        {"empty object", "{}", {}, ""},
        {"empty file", "", {}, notJson},
        {"not JSON", "python=/usr/bin/python3", {}, notJson},
        {"truncated", R"({"python": "/p")", {}, notJson},
        {"array", R"(["/p"])", {}, notJson + "the top-level value is not an object"},
        {"bare string", R"("/p")", {}, notJson + "the top-level value is not an object"},
        {"a number among strings", R"({"python": "/p", "root": 3})", {}, R"(the value of "root" is not a string)"},
        {"a Boolean", R"({"python": "/p", "root": true})", {}, R"(the value of "root" is not a string)"},
        {"a null", R"({"python": "/p", "root": null})", {}, R"(the value of "root" is not a string)"},
        {"an array value", R"({"python": "/p", "root": ["/a"]})", {}, R"(the value of "root" is not a string)"},
        {"an object value", R"({"python": "/p", "root": {"a": "b"}})", {}, R"(the value of "root" is not a string)"},
        {"invalid UTF-8", "{\"python\": \"/p\xff\"}", {}, notJson},
        {"a NUL in a value",
         R"({"python": "/p", "data": "/d\u0000x"})",
         {},
         R"(the value of "data" holds a NUL character)"},
        {"a NUL under a key nobody reads stays",
         R"({"python": "/p", "note": "a\u0000b"})",
         {{"python", "/p"}, {"note", std::string("a\0b", 3)}},
         ""},
        {"equal keys: the last counts", R"({"python": "/a", "python": "/b"})", {{"python", "/b"}}, ""},
        {"a later non-string counts",
         R"({"python": "/a", "python": 1})",
         {},
         R"(the value of "python" is not a string)"},
        {"an earlier non-string is replaced", R"({"python": 1, "python": "/b"})", {{"python", "/b"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRuntime(c.text);
        // A fresh note for each case, so a problem left by the case before cannot make this one
        // pass.
        ConfigurationNote note;
        EXPECT_EQ(resolveConfiguration({}, bundle(), &note), c.expected);
        // The source is named even when the file's content is refused.
        EXPECT_EQ(note.source, bundle() + "/Contents/Resources/runtime.json");
        // The parser's own wording may differ, so only the prefix is compared, along with the fact
        // that something follows it. Cases that add their own text to notJson are not equal to it
        // and are compared in full below.
        if (c.problem == notJson) {
            EXPECT_GT(note.problem.size(), notJson.size()) << note.problem;
            EXPECT_EQ(note.problem.substr(0, notJson.size()), notJson);
        } else {
            EXPECT_EQ(note.problem, c.problem);
        }
    }
}

TEST_F(ConfigurationTest, TheNoteNamesTheCompanionEnvironmentAndAMissingFile) {
    ConfigurationNote note;
    resolveConfiguration(fullCompanion, bundle(), &note);
    EXPECT_EQ(note.source, "the companion environment");
    EXPECT_EQ(note.problem, "");
    // The note still holds the result of the complete environment, so the call must overwrite it.
    // The message names all three variables although just one is missing.
    resolveConfiguration(without(fullCompanion, "TASK_VERRIN_DATA_DIR"), bundle(), &note);
    EXPECT_EQ(note.problem,
              "TASK_VERRIN_DATA_DIR, TASK_VERRIN_WORKSPACE_DIR and TASK_VERRIN_GENERATED_DIR must all be set");
    note = {};
    // This test writes no runtime.json, so reading it fails.
    resolveConfiguration({}, bundle(), &note);
    EXPECT_EQ(note.problem, "cannot be read");
}

TEST_F(ConfigurationTest, MissingOrUnreadableRuntimeFileGivesTheEmptyMap) {
    EXPECT_EQ(resolveConfiguration({}, bundle()), Configuration{});
    // A folder where the file should be.
    bundle_.write("Messages Verrin.app/Contents/Resources/runtime.json/x", "");
    // Writing a file below runtime.json makes runtime.json itself a folder, which exists but
    // cannot be read as a file.
    EXPECT_EQ(resolveConfiguration({}, bundle()), Configuration{});
}

// Without "root" the root is the folder that holds the bundle, and without "messages" the worker's
// folder lies under the root. Relative values are joined to the working directory, not to the
// bundle: "app" becomes "/home/u/app". A doubled slash stays as it is.
TEST(WorkerLocations, FollowTheMapOrTheBundleSurroundings) {
    const std::string bundle = "/Apps/Messages Verrin.app";
    const std::string cwd = "/home/u";
    struct Case {
        const char* name;
        Configuration map;
        std::string root;
        std::string folder;
    } cases[] = {
        {"empty map", {}, "/Apps", "/Apps/private/messages-wendle"},
        {"root only", {{"root", "/srv/app"}}, "/srv/app", "/srv/app/private/messages-wendle"},
        {"messages only", {{"messages", "/data/mw"}}, "/Apps", "/data/mw"},
        {"both", {{"root", "/srv/app"}, {"messages", "/data/mw"}}, "/srv/app", "/data/mw"},
        {"relative values", {{"root", "app"}, {"messages", "data/mw"}}, "/home/u/app", "/home/u/data/mw"},
        {"companion root with doubled slash", {{"root", "/rt//app"}}, "/rt//app", "/rt//app/private/messages-wendle"},
    };
    for (const auto& c : cases) {
        // The root is worked out first because workerFolder needs it for its default. A "messages"
        // value takes precedence over the root, as the case with both shows.
        std::string root = workerRoot(c.map, bundle, cwd);
        EXPECT_EQ(root, c.root) << c.name;
        EXPECT_EQ(workerFolder(c.map, root, cwd), c.folder) << c.name;
    }
}

}  // namespace
}  // namespace verrin
