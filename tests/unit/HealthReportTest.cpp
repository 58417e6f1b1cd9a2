#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "menu/HealthLines.h"
#include "menu/MenuTexts.h"
#include "portable/Json.h"
#include "setup/LauncherState.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/LauncherFixture.h"
#include "worker/HealthReport.h"

namespace verrin {

void PrintTo(const LinePair& lines, std::ostream* out) {
    *out << '"' << lines.status << "\" / \"" << lines.detail << '"';
}

namespace {

using testing_support::TempFolder;

// A running report has to be less than 20 seconds old by this clock: 1699999980.1 is 19.9 seconds
// old and passes, 1699999980 is exactly 20 and does not. A stamp ahead of the clock has a negative
// age and passes too.
constexpr double now = 1'700'000'000.0;
// The same pid stands in most reports of the table, so a row that expects the starting lines
// differs from a good report in the one point its name gives.
constexpr WorkerState runningWorker{.present = true, .running = true, .processIdentifier = 501};

const LinePair runningLines{std::string(menuText(MenuText::running)), std::string(menuText(MenuText::runningDetail))};
const LinePair startingLines{std::string(menuText(MenuText::starting)), std::string(menuText(MenuText::waitingDetail))};

LinePair attention(const std::string& detail) { return {std::string(menuText(MenuText::needsAttention)), detail}; }

// The menu's two lines for a report, copied out of it.
LinePair menuLines(const HealthReport& report, const WorkerState& worker, double at) {
    const LineViews lines = linesFor(judgeHealth(report, worker, at));
    return {std::string(lines.status), std::string(lines.detail)};
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The detail goes in as raw JSON, so a caller can pass a number or null as well as a quoted
// string. The object has neither a time nor a pid, which shows that an attention report counts
// without them.
std::string needsAttentionWith(const std::string& detailJson) {
    return R"({"status": "needs_attention", "detail": )" + detailJson + "}";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One short of the limit of 130 characters, so whatever is appended starts at the last place that
// is kept.
const std::string letters129 = repeated("a", 129);
// A limit counted in code points would keep the bare e as the 130th and drop both accents. The
// expected text has the whole cluster, so it ends up 132 code points long.
const std::string accented = "e\u0301\u0323";  // one cluster of three code points
// Five code points and 18 bytes in UTF-8 that count as one character. A cut inside it would leave
// a lone figure or a dangling joiner.
const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // one ZWJ cluster

// One report with the worker it is judged against and the lines it should give. The JSON is a
// std::string because many rows build theirs from the helpers above.
struct EvaluationCase {
    const char* name;
    std::string json;
    WorkerState worker;
    LinePair expected;
};

// Reports are written as JSON so that each case also covers how the keys are taken.
const std::vector<EvaluationCase> evaluationCases = {
    {"fresh report from the worker", R"({"status":"running","updated_at":1699999980.1,"pid":501})", runningWorker,
     runningLines},
    {"exactly twenty seconds old is stale", R"({"status":"running","updated_at":1699999980,"pid":501})", runningWorker,
     startingLines},
    {"whole-second time stamp", R"({"status":"running","updated_at":1699999999,"pid":501})", runningWorker,
     runningLines},
    {"stamped far ahead of the clock", R"({"status":"running","updated_at":1700000300.5,"pid":501})", runningWorker,
     startingLines},
    {"capitalised status", R"({"status":"Running","updated_at":1699999999,"pid":501})", runningWorker, startingLines},
    {"status with trailing space", R"({"status":"running ","updated_at":1699999999,"pid":501})", runningWorker,
     startingLines},
    {"capitalised key", R"({"Status":"running","updated_at":1699999999,"pid":501})", runningWorker, startingLines},
    {"pid written as 501.0", R"({"status":"running","updated_at":1699999999,"pid":501.0})", runningWorker,
     runningLines},
    {"pid written as a string", R"({"status":"running","updated_at":1699999999,"pid":"501"})", runningWorker,
     startingLines},
    {"pid with a fraction", R"({"status":"running","updated_at":1699999999,"pid":501.5})", runningWorker,
     startingLines},
    {"pid far out of range", R"({"status":"running","updated_at":1699999999,"pid":1e300})", runningWorker,
     startingLines},
    {"pid equal only in its low 32 bits", R"({"status":"running","updated_at":1699999999,"pid":4294967797})",
     runningWorker, startingLines},
    {"report from a child of the worker", R"({"status":"running","updated_at":1699999999,"pid":502})", runningWorker,
     startingLines},
    {"updated_at written as a string", R"({"status":"running","updated_at":"1699999999","pid":501})", runningWorker,
     startingLines},
    {"updated_at missing", R"({"status":"running","pid":501})", runningWorker, startingLines},
    {"worker held but no longer running", R"({"status":"running","updated_at":1699999999,"pid":501})",
     WorkerState{.present = true, .running = false, .processIdentifier = 501}, startingLines},
    {"no worker held", R"({"status":"running","updated_at":1699999999,"pid":501})", WorkerState{}, startingLines},
    {"empty object", "{}", runningWorker, startingLines},
    {"status null", R"({"status":null,"updated_at":1699999999,"pid":501})", runningWorker, startingLines},
    {"unknown status", R"({"status":"stopping"})", runningWorker, startingLines},
    {"day-old attention report from another process",
     R"({"status":"needs_attention","updated_at":1699913600,"pid":77,"detail":"Messages database locked"})",
     runningWorker, attention("Messages database locked")},
    {"attention while no worker is held", needsAttentionWith(quoted("gone")), WorkerState{}, attention("gone")},
    {"empty detail", needsAttentionWith(quoted("")), runningWorker, attention("")},
    {"detail of 130 characters", needsAttentionWith(quoted(repeated("x", 130))), runningWorker,
     attention(repeated("x", 130))},
    {"detail of 131 characters", needsAttentionWith(quoted(repeated("x", 131))), runningWorker,
     attention(repeated("x", 130))},
    {"detail of 200 characters", needsAttentionWith(quoted(repeated("0123456789", 20))), runningWorker,
     attention(repeated("0123456789", 13))},
    {"detail of 130 two-byte characters is kept whole", needsAttentionWith(quoted(repeated("\u00E9", 130))),
     runningWorker, attention(repeated("\u00E9", 130))},
    {"accented letter as the 130th character", needsAttentionWith(quoted(letters129 + accented + "bcd")), runningWorker,
     attention(letters129 + accented)},
    {"emoji sequence as the 130th character", needsAttentionWith(quoted(letters129 + family + "z")), runningWorker,
     attention(letters129 + family)},
    {"detail escaped in JSON", needsAttentionWith(R"("line\none \u00B7 two")"), runningWorker,
     attention("line\none \u00B7 two")},
    {"a NUL in the detail is kept, and counts as a character", needsAttentionWith(quoted(letters129 + "\\u0000zz")),
     runningWorker, attention(letters129 + std::string(1, '\0'))},
    {"equal keys: the last status counts",
     R"({"status":"needs_attention","status":"running","updated_at":1699999999,"pid":501})", runningWorker,
     runningLines},
    {"a later non-string duplicate counts as the value",
     R"({"status":"running","updated_at":1699999999,"pid":501,"pid":"501"})", runningWorker, startingLines},
    {"a later duplicate detail replaces the first", R"({"status":"needs_attention","detail":"a","detail":null})",
     runningWorker, attention(std::string(menuText(MenuText::checkLogsDetail)))},
    {"detail a number", needsAttentionWith("42"), runningWorker,
     attention(std::string(menuText(MenuText::checkLogsDetail)))},
    {"detail null", needsAttentionWith("null"), runningWorker,
     attention(std::string(menuText(MenuText::checkLogsDetail)))},
    {"detail missing", R"({"status":"needs_attention"})", runningWorker,
     attention(std::string(menuText(MenuText::checkLogsDetail)))},
};

TEST(EvaluateHealth, GivesTheLinesForEachReport) {
    for (const EvaluationCase& c : evaluationCases) {
        SCOPED_TRACE(c.name);
        const std::optional<HealthReport> report = parseHealthReport(c.json);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(menuLines(*report, c.worker, now), c.expected);
    }
}

// The setup command's view of a launcher whose child, its worker, wrote the report.
setup::LauncherState servedBy(const HealthReport& report, double at) {
    setup::LauncherState state;
    state.now = at;
    state.bundled = true;
    state.configuration = {{"python", "/usr/bin/python3"}};
    state.launcher = 3000;
    state.report = report;
    state.reportedWorker = static_cast<pid_t>(report.pid);
    state.reportedWorkerAlive = true;
    state.reportedWorkerIsChild = true;
    state.launcherWorker = state.reportedWorker;
    return state;
}

struct StampCase {
    double stamp;  // updated_at, in seconds from now
    bool fresh;
};

using HealthVerdictOfAPass = testing_support::LauncherTest;

// The menu and `--status` judge a "running" report by one rule: whatever its
// stamp, a pass shows it running exactly when `--status` calls the same file healthy.
TEST_F(HealthVerdictOfAPass, TheMenuAndTheStatusCommandAgreeOnEveryStamp) {
    const StampCase cases[] = {
        {-fake.clock.now(), false},  // never stamped: updated_at 0
        {-1e9, false},
        {-3600, false},
        {-freshnessSeconds, false},
        {-19.999, true},
        {-1, true},
        {0, true},
        {0.5, true},
        {aheadToleranceSeconds, true},
        {aheadToleranceSeconds + 0.001, false},
        {25, false},
        {3600, false},
        {1e9, false},
    };
    configureWorker();
    startApp();
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.stamp);
        writeRunningReport(lastWorker().pid, -c.stamp);
        app->tick();
        const auto report = readHealthReport(dataFolder());
        ASSERT_TRUE(report.has_value());
        const setup::StatusVerdict status = setup::judgeLauncherState(servedBy(*report, fake.clock.now()));
        EXPECT_EQ(statusLine() == menuText(MenuText::running), c.fresh) << statusLine();
        EXPECT_EQ(status.kind == setup::StatusVerdict::Kind::healthy, c.fresh) << status.summary;
        EXPECT_EQ(status.exitStatus, c.fresh ? setup::statusHealthy : setup::statusUnhealthy);
    }
}

// A stamp ahead of the clock is told as such, not as written a moment ago.
TEST(HealthVerdict, TheStatusCommandTellsAStampAheadOfTheClock) {
    HealthReport report;
    report.status = std::string(StatusWords::running);
    report.updated_at = now + 3600;
    report.pid = runningWorker.processIdentifier;
    const setup::LauncherState state = servedBy(report, now);
    const std::string text = setup::describeLauncherState(state, setup::judgeLauncherState(state));
    EXPECT_NE(text.find("60 min ahead of the clock"), std::string::npos) << text;
    EXPECT_NE(text.find("stale"), std::string::npos) << text;
}

// The text is the bare JSON value for pid. An expected -1 means that the value was refused, which
// is also what a report without a pid gives.
struct PidCase {
    const char* json;
    std::int64_t expected;
};

// A number written with a fraction or an exponent still counts if its value is whole and lies from
// -2^63 up to, but not including, 2^63. The lower bound is exact as a double, so
// -9.223372036854775808e18 gives INT64_MIN, while INT64_MAX has no exact double and its neighbour
// 2^63 is already too large to convert.
TEST(ParseHealthReport, TakesPidOnlyAsAWholeSigned64BitNumber) {
    const PidCase cases[] = {
        {"501", 501},
        {"-7", -7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", -1},  // unsigned, above the signed range
        {"18446744073709551615", -1},
        {"-9.223372036854775808e18", INT64_MIN},
        {"9.223372036854775807e18", -1},  // rounds to 2^63
        {"1e19", -1},
        {"-1e19", -1},
        {"0.5", -1},
        {"true", -1},
        {"[501]", -1},
        {"{\"pid\":501}", -1},
    };
    for (const PidCase& c : cases) {
        SCOPED_TRACE(c.json);
        // The leading std::string makes the first + a string operation, since two plain character
        // pointers can't be added. A refused pid leaves the rest of the report valid, so a report
        // is still expected.
        const auto report = parseHealthReport(std::string(R"({"pid":)") + c.json + "}");
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->pid, c.expected);
    }
}

// The reason is printed when a row fails, because the JSON text alone doesn't say which rule it
// stands for.
struct UpdatedAtCase {
    const char* json;
    double expected;
    const char* why;
};

// Zero stands for a missing time. Against the clock used above it makes a report about 1.7 billion
// seconds old, so a running report without a usable time counts as stale rather than fresh.
TEST(ParseHealthReport, TakesUpdatedAtFromAnyFiniteNumberAndOtherwiseAsMissing) {
    const UpdatedAtCase cases[] = {
        {"1700000000", 1700000000.0, "whole number"},
        {"1700000000.25", 1700000000.25, "fraction"},
        {"18446744073709551615", 18446744073709551615.0, "unsigned 64-bit"},
        {"100000000000000000000", 1e20, "beyond 64 bits, still a number"},
        {"1e400", 0.0, "a time that is not finite counts as missing"},
        {"-1e400", 0.0, "a time that is not finite counts as missing"},
        {"true", 0.0, "not a number"},
        {"null", 0.0, "not a number"},
        {R"("1700000000")", 0.0, "a string, however it reads"},
    };
    for (const UpdatedAtCase& c : cases) {
        SCOPED_TRACE(c.json);
        const auto report = parseHealthReport(std::string(R"({"updated_at":)") + c.json + "}");
        ASSERT_TRUE(report.has_value()) << "valid JSON stays a report";
        // Compared without a tolerance: the expected literals round to the nearest double just as
        // the parsed text should. For example, 18446744073709551615 becomes 2^64 on both sides.
        EXPECT_EQ(report->updated_at, c.expected) << c.why;
    }
}

TEST(ParseHealthReport, NumbersBeyondTheParsersRangeAreValuesNotBrokenFiles) {
    // The time values of this kind are in the updated_at table above.
    auto infinite = parseHealthReport(R"({"status":"running","updated_at":1e400,"pid":7})");
    ASSERT_TRUE(infinite.has_value()) << "valid JSON stays a report";
    EXPECT_EQ(infinite->pid, 7) << "the other members are still read";
    for (const char* text :
         {R"({"pid":100000000000000000000})", R"({"pid":-100000000000000000000})", R"({"pid":-1e400})"}) {
        const auto outOfRange = parseHealthReport(text);
        ASSERT_TRUE(outOfRange.has_value()) << text;
        EXPECT_EQ(outOfRange->pid, -1) << text;
    }
    // Strings that look like such numbers are left alone.
    const auto lookalike = parseHealthReport(R"({"status":"needs_attention","detail":"1e400 \" 1e400","pid":1e400})");
    ASSERT_TRUE(lookalike.has_value());
    EXPECT_EQ(lookalike->detail, "1e400 \" 1e400");
    // Numbers the grammar refuses still make the file unreadable.
    for (const char* text : {R"({"pid":01})", R"({"pid":1.})", R"({"pid":1e400.5})", R"({"pid":--1e400})"})
        EXPECT_FALSE(parseHealthReport(text).has_value()) << text;
}

// With equal names the earlier value must not survive a later one, even if the later one can't be
// used. A pid of 4 followed by the string "4" therefore gives -1, not 4.
TEST(ParseHealthReport, TheLastMemberOfANameCountsEvenOfTheWrongKind) {
    const auto report = parseHealthReport(
        R"({"status": 1, "status": "running", "pid": 4, "pid": 5, "detail": "first", "detail": "second"})");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, "running");
    EXPECT_EQ(report->pid, 5);
    EXPECT_EQ(report->detail, "second");
    const auto wrongLast = parseHealthReport(
        R"({"status": "running", "status": null, "pid": 4, "pid": "4", "detail": "first", "detail": 1,
            "updated_at": 1, "updated_at": "1"})");
    ASSERT_TRUE(wrongLast.has_value());
    // This is the default for a status that is missing or not a string, so the report reads as a
    // worker that has yet to come up.
    EXPECT_EQ(wrongLast->status, "starting");
    EXPECT_EQ(wrongLast->pid, -1);
    EXPECT_EQ(wrongLast->detail, std::nullopt);
    EXPECT_EQ(wrongLast->updated_at, 0.0);
}

// Tests that read from disk. GoogleTest builds a new fixture for each test, so each starts with
// its own folder and no health file in it.
class ReadHealthReport : public ::testing::Test {
protected:
    // For the tests that put a folder or a FIFO at the path, or remove the file, where writeHealth
    // is no help.
    std::string healthFile() const { return temp / "health.json"; }
    // A one-shot read that keeps nothing between calls. It takes the folder, not the file, and so
    // also covers how the file name is added.
    std::optional<HealthReport> read() const { return readHealthReport(temp.path()); }
    void writeHealth(const std::string& bytes) const { temp.write("health.json", bytes); }

    TempFolder temp;
};

// The order of the keys doesn't matter, and an unknown key is skipped together with the nested
// values it holds.
TEST_F(ReadHealthReport, TakesTheFourKeys) {
    writeHealth(R"({"pid": 42, "extra": [1, {"a": 2}], "status": "needs_attention",
                   "updated_at": 1.5, "detail": "no access"})");
    const auto report = read();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->status, "needs_attention");
    EXPECT_EQ(report->updated_at, 1.5);
    EXPECT_EQ(report->pid, 42);
    EXPECT_EQ(report->detail, "no access");
}

// An object whose values are all unusable is still a report, unlike text that is no object. A
// missing detail is nullopt rather than an empty string, since evaluateHealth shows an empty
// detail as it stands but replaces a missing one with the advice to check the logs.
TEST_F(ReadHealthReport, GivesDefaultsForMissingKeysAndWrongTypes) {
    for (const char* json : {"{}", R"({"status": 1, "updated_at": "now", "pid": "501", "detail": false})",
                             R"({"status": [], "updated_at": null, "pid": {}, "detail": ["x"]})"}) {
        SCOPED_TRACE(json);
        writeHealth(json);
        const auto report = read();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->status, "starting");
        EXPECT_EQ(report->updated_at, 0.0);
        EXPECT_EQ(report->pid, -1);
        EXPECT_EQ(report->detail, std::nullopt);
    }
}

// Besides other top-level values and a cut-off object, this covers a string with the byte 0xFF,
// which is never valid in UTF-8, and a complete object followed by a second one.
TEST_F(ReadHealthReport, GivesNothingForTextThatIsNotAJsonObject) {
    for (const char* bytes :
         {"", "[]", R"([{"status": "running"}])", "501", R"("running")", "null", R"({"status": "running", "pid": 5)",
          "{\"detail\": \"\xff\"}", "{\"status\": \"running\"} {}"}) {
        SCOPED_TRACE(bytes);
        writeHealth(bytes);
        EXPECT_FALSE(read().has_value());
    }
}

TEST_F(ReadHealthReport, GivesNothingWhenTheFileIsMissing) { EXPECT_FALSE(read().has_value()); }

TEST_F(ReadHealthReport, GivesNothingForAFolderAtThePath) {
    // Asserted because a failed mkdir would leave the path empty, and the test would then pass for
    // the reason the missing-file test already covers.
    ASSERT_EQ(::mkdir(healthFile().c_str(), 0755), 0);
    EXPECT_FALSE(read().has_value());
}

// A plain blocking open of a FIFO for reading waits until some process opens it for writing. The
// reader has to come back without that.
TEST_F(ReadHealthReport, GivesNothingForAFifoWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(healthFile().c_str(), 0644), 0);
    ::alarm(10);  // a read that waits for a writer ends the test run instead of hanging it
    EXPECT_FALSE(read().has_value());
    ::alarm(0);
}

// The limit itself is allowed: 1048576 bytes are read and one more is refused. JSON permits spaces
// after the object, so the two files differ in nothing but their size.
TEST_F(ReadHealthReport, GivesNothingForAFileOverOneMebibyte) {
    const std::string object = R"({"status": "running"})";
    // The object takes 21 bytes, so 1048555 spaces fill the file up to exactly one mebibyte.
    writeHealth(object + std::string((1 << 20) - object.size(), ' '));
    EXPECT_TRUE(read().has_value());
    writeHealth(object + std::string((1 << 20) - object.size() + 1, ' '));
    EXPECT_FALSE(read().has_value());
}

// One reader keeps its buffers and its report from read to read: whatever the
// file held before, each read gives what a fresh read of the file gives now.
TEST_F(ReadHealthReport, AReaderThatKeepsItsBuffersGivesWhatAFreshReadGives) {
    // The order matters, since each step could expose something left over from the one before. The
    // first detail is long and the next report has none; the same text comes twice in a row; a
    // good report follows a broken one; and the last two texts have the same length and differ in
    // a single digit.
    const char* sequence[] = {
        R"({"status": "needs_attention", "pid": 7, "updated_at": 5, "detail": "a detail longer than a short string"})",
        R"({"status": "running", "pid": 8})",
        R"({"status": "running", "pid": 8})",
        "not json",
        R"({"status": "running", "pid": 8})",
        R"({"detail": "first", "detail": 1, "status": "needs_attention"})",
        R"({"detail": 1, "detail": "second"})",
        R"({"status": "running", "pid": 9, "updated_at": 6, "detail": "x"})",
        R"({"status": "running", "pid": 9, "updated_at": 7, "detail": "x"})",
    };
    HealthReportReader reader(temp.path());
    // No file has been written yet, so the first read of a new reader finds nothing to keep.
    EXPECT_EQ(reader.read(), nullptr);
    for (const char* bytes : sequence) {
        SCOPED_TRACE(bytes);
        writeHealth(bytes);
        // Points at the report the reader holds and refills, so it is used before the next read
        // and not after.
        const HealthReport* kept = reader.read();
        const auto fresh = read();
        // Both sides must agree on whether there is a report before either one is dereferenced.
        ASSERT_EQ(kept != nullptr, fresh.has_value());
        if (!fresh) continue;
        EXPECT_EQ(kept->status, fresh->status);
        EXPECT_EQ(kept->updated_at, fresh->updated_at);
        EXPECT_EQ(kept->pid, fresh->pid);
        EXPECT_EQ(kept->detail, fresh->detail);
    }
    ::unlink(healthFile().c_str());
    // A file that disappears gives null, not the last good report.
    EXPECT_EQ(reader.read(), nullptr);
}

// The launcher's memory must not keep the largest report's size: the reader
// holds what it judges, and the judgement is a fresh read's.
TEST_F(ReadHealthReport, AReaderKeepsNothingOfALargeReportButWhatItJudges) {
    constexpr double judgedAt = 1'800'000'000.0;
    const WorkerState worker{true, true, 8};
    HealthReportReader reader(temp.path());
    const std::string large[] = {
        R"({"status": ")" + std::string(400'000, 's') + R"(", "detail": ")" + std::string(500'000, 'd') + R"("})",
        R"({"status": "needs_attention", "pid": 8, "detail": ")" + std::string(300'000, 'e') + R"("})",
        R"({"status": "running", "pid": 8, "updated_at": 1799999999, "padding": ")" + std::string(200'000, ' ') +
            R"("})",
    };
    for (const std::string& bytes : large) {
        SCOPED_TRACE(bytes.substr(0, 40));
        writeHealth(bytes);
        for (int again = 0; again < 2; ++again) {  // the same bytes once more: parsed again, alike
            const HealthReport* kept = reader.read();
            const auto fresh = read();
            ASSERT_NE(kept, nullptr);
            ASSERT_TRUE(fresh.has_value());
            EXPECT_EQ(judgeHealth(*kept, worker, judgedAt), judgeHealth(*fresh, worker, judgedAt));
            EXPECT_LE(kept->status.capacity(), keptJsonCapacity);
            if (kept->detail) {
                EXPECT_LE(kept->detail->capacity(), keptJsonCapacity);
            }
        }
    }
    writeHealth(R"({"status": "needs_attention", "detail": "small again"})");
    const HealthReport* small = reader.read();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->detail, "small again");
    EXPECT_EQ(small->status, "needs_attention");
}

}  // namespace
}  // namespace verrin
