// One launcher and one worker per worker data folder, whatever bundle it runs
// from and whatever environment it has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/linux/ClaimFiles.h"
#include "tests/support/LauncherHarness.h"

namespace verrin::integration {
namespace {

namespace fs = std::filesystem;

// The claim's record (holder, state, worker) lives in a room of this user's, in the
// runtime folder or the home; a package build's user has neither, and the tests that read
// the record skip there.
bool thisUserHasAClaimRoom() { return linux_platform::openClaimRoom(claimPlacesOfThisUser(), true).ok(); }
constexpr const char* noClaimRoom = "needs a runtime folder or a home of this user's for the claim's record";

// Whether a command runs under the wrapper here: `true` under it, its output dropped.
bool commandRunsUnder(std::vector<std::string> wrapper) {
    wrapper.emplace_back("true");
    std::vector<char*> argv;
    argv.reserve(wrapper.size() + 1);
    for (std::string& argument : wrapper) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr const char* startupLine = "Messages Verrin launcher started\n";

std::string refusal(pid_t holder) {
    return "Messages Verrin is already running (pid " + std::to_string(holder) + ")\n";
}

void expectRefused(const LauncherHarness::Run& run, pid_t holder) {
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.seconds, 1.0);
    EXPECT_EQ(run.standardError, refusal(holder)) << "no start-up line: it never starts";
}

// A bundle of its own whose configuration names `dataFolder`.
void serveFolder(LauncherHarness& launcher, const std::string& dataFolder) {
    launcher.writeFile("Messages Verrin.app/Contents/Resources/runtime.json",
                       R"({"python": "/usr/bin/python3", "root": ")" + launcher.workerRoot() + R"(", "messages": ")" +
                           dataFolder + R"("})");
}

std::size_t workersAlive(const std::vector<const LauncherHarness*>& launchers) {
    std::size_t alive = 0;
    for (const LauncherHarness* launcher : launchers)
        for (pid_t worker : launcher->workerPids()) alive += processAlive(worker);
    return alive;
}

pid_t firstChild(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// Starts `launcher` with a worker in `mode`, waits until that worker reports,
// then sends the launcher SIGTERM and waits until its claim says "stopping".
void startThenStop(LauncherHarness& launcher, const std::map<std::string, std::optional<std::string>>& mode,
                   pid_t& worker) {
    launcher.writeRuntime();
    launcher.start(mode);
    ASSERT_TRUE(launcher.waitForWorkers(1, 10));
    worker = launcher.workerPids()[0];
    ASSERT_TRUE(waitUntil(10, [&] { return launcher.workerReady(worker); }));
    launcher.sendSignal(SIGTERM);
    ASSERT_TRUE(waitUntil(5, [&] {
        auto holder = currentHolder(launcher.dataFolder());
        return holder && holder->state == ClaimHolder::State::stopping;
    }));
}

// Puts a new folder at `path`. The old one is moved aside rather than removed:
// the worker may be writing into it, and while it exists the new folder cannot
// be given its inode number again.
void makeFolderAgain(const std::string& path) {
    static int round = 0;
    fs::rename(path, path + ".old-" + std::to_string(++round));
    fs::create_directories(path);
}

void signalChildren(pid_t parent, int signal) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    for (pid_t child = 0; children >> child;) ::kill(child, signal);
}

std::set<std::string> entriesBelow(const std::string& folder) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.insert(entry.path().string());
    return entries;
}

TEST(SingleInstance, ASecondLauncherForTheSameDataFolderSaysSoAndStartsNothing) {
    LauncherHarness first;
    first.writeRuntime();
    first.start();
    ASSERT_TRUE(first.waitForWorkers(1, 10));

    for (const char* companion : {"0", "1"}) {
        SCOPED_TRACE(std::string("the same bundle, TASK_VERRIN_COMPANION=") + companion);
        expectRefused(first.runAnother({{"TASK_VERRIN_COMPANION", companion}}), first.pid());
    }
    {
        SCOPED_TRACE("a holder that is stopped, not stopping");
        first.sendSignal(SIGSTOP);
        expectRefused(first.runAnother(), first.pid());
        first.sendSignal(SIGCONT);
    }
    // Another bundle whose configuration names the same folder, spelled otherwise.
    LauncherHarness copy;
    fs::create_directory_symlink(first.dataFolder(), copy.path("link"));
    for (const std::string& spelling :
         {first.dataFolder() + "/", copy.path("link"), copy.path("link/../mw"), first.path("data/./mw/../mw")}) {
        SCOPED_TRACE("a copy of the bundle, the folder as " + spelling);
        copy.writeFile("Messages Verrin.app/Contents/Resources/runtime.json",
                       R"({"python": "/usr/bin/python3", "root": ")" + copy.workerRoot() + R"(", "messages": ")" +
                           spelling + R"("})");
        expectRefused(copy.runAnother(), first.pid());
    }
    if (std::system("unshare -rn true 2>/dev/null") == 0) {
        SCOPED_TRACE("in a user and network namespace of its own");
        first.runUnder({"unshare", "-rn"});
        expectRefused(first.runAnother(), first.pid());
    }
    waitUntil(1.0, [] { return false; });
    EXPECT_EQ(first.workerPids().size(), 1u);
    EXPECT_TRUE(copy.workerPids().empty());
    EXPECT_EQ(first.standardError(), startupLine);
}

TEST(SingleInstance, ALauncherThatComesWhileTheHolderStopsServesOnceItHasGone) {
    if (!thisUserHasAClaimRoom()) GTEST_SKIP() << noClaimRoom;
    LauncherHarness first;
    pid_t oldWorker = 0;
    ASSERT_NO_FATAL_FAILURE(
        startThenStop(first, {{"FIXTURE_MODE", "slow-exit"}, {"FIXTURE_EXIT_DELAY", "2"}}, oldWorker));

    LauncherHarness next;
    serveFolder(next, first.dataFolder());
    next.start();
    ASSERT_TRUE(next.waitForWorkers(1, 15));
    EXPECT_FALSE(processAlive(oldWorker)) << "the new worker starts only once the old one has gone";
    EXPECT_EQ(first.waitForExit(5), 0);
    const auto oldEnd = first.workerExitTime(oldWorker);
    ASSERT_TRUE(oldEnd.has_value());
    std::printf("[ FIGURE   ] from the holder's worker's end to the newcomer's worker: %.0f ms\n",
                (std::stod(next.workerField(next.workerPids()[0], "started_at")) - *oldEnd) * 1000);
    EXPECT_EQ(next.standardError(), startupLine);
    EXPECT_EQ(first.termsReceived(oldWorker), 1);
}

TEST(SingleInstance, TheClaimTouchesNothingInTheWorkersFolders) {
    LauncherHarness first;
    first.writeRuntime(first.path("no/such/python3"));  // no worker either: nothing else writes there
    first.start();
    ASSERT_TRUE(waitUntil(5, [&] { return first.standardError() == startupLine; }));
    const auto data = entriesBelow(first.dataFolder()), root = entriesBelow(first.workerRoot());
    expectRefused(first.runAnother(), first.pid());
    EXPECT_EQ(entriesBelow(first.dataFolder()), data);
    EXPECT_EQ(entriesBelow(first.workerRoot()), root);
}

TEST(SingleInstance, LaunchersWithDifferentDataFoldersRunSideBySide) {
    LauncherHarness one, two;
    one.writeRuntime();
    two.writeRuntime();
    one.start();
    two.start();
    EXPECT_TRUE(one.waitForWorkers(1, 10));
    EXPECT_TRUE(two.waitForWorkers(1, 10));
    EXPECT_EQ(one.standardError(), startupLine);
    EXPECT_EQ(two.standardError(), startupLine);
}

TEST(SingleInstance, AKilledLauncherLeavesNothingThatBlocksTheNextStartButItsWorkerIsWaitedFor) {
    if (!thisUserHasAClaimRoom()) GTEST_SKIP() << noClaimRoom;
    LauncherHarness launcher;
    launcher.writeRuntime();
    launcher.start();
    ASSERT_TRUE(launcher.waitForWorkers(1, 10));
    const pid_t orphan = launcher.workerPids()[0];
    launcher.sendSignal(SIGKILL);
    ASSERT_TRUE(launcher.waitForExit(5).has_value());
    // Its worker lives on as an orphan: the new launcher serves, but starts its own only once that one is gone.
    launcher.start();
    ASSERT_TRUE(waitUntil(5, [&] { return launcher.standardError() == startupLine; }));
    EXPECT_FALSE(launcher.waitForWorkers(2, 3)) << "no second worker beside the orphan";
    ASSERT_TRUE(processAlive(orphan));
    ::kill(orphan, SIGKILL);
    ASSERT_TRUE(launcher.waitForWorkers(2, 5));
    expectRefused(launcher.runAnother(), launcher.pid());
}

// Each environment meets a launcher with the test's own, either coming first.
TEST(SingleInstance, TwoLaunchersOfOneFolderMakeOneWorkerWhateverTheEnvironmentOfEither) {
    using Env = std::map<std::string, std::optional<std::string>>;
    const std::string runtime = "/run/user/" + std::to_string(::geteuid());
    LauncherHarness folders;
    const std::string open = folders.path("open-runtime"), other = folders.path("other-runtime"),
                      foreign = folders.path("foreign-runtime"), link = folders.path("runtime-link");
    ::mkdir(open.c_str(), 0755);
    ::mkdir(other.c_str(), 0700);
    ::mkdir(foreign.c_str(), 0700);
    const bool foreignMade = ::chown(foreign.c_str(), 65534, 65534) == 0;
    fs::create_directory_symlink(runtime, link);
    auto inMountNamespace = [](const std::string& script) {
        return std::vector<std::string>{"unshare", "-m", "sh", "-c", script + " && exec \"$@\"", "sh"};
    };
    struct Case {
        const char* what;
        Env env;
        std::vector<std::string> under;
        bool forks = false;  // the launcher runs as the wrapper's child, which passes no signal on
    };
    const Case cases[] = {
        {"another user's runtime folder (what su keeps)", {{"XDG_RUNTIME_DIR", foreign}}, {}},
        {"no runtime folder named", {{"XDG_RUNTIME_DIR", std::nullopt}}, {}},
        {"a runtime folder of its own, mode 0755", {{"XDG_RUNTIME_DIR", open}}, {}},
        {"another runtime folder of its own, mode 0700", {{"XDG_RUNTIME_DIR", other}}, {}},
        {"the runtime folder through a link", {{"XDG_RUNTIME_DIR", link}}, {}},
        {"HOME=/ and a state folder elsewhere", {{"HOME", "/"}, {"XDG_STATE_HOME", other}}, {}},
        {"the runtime folder read-only",
         {},
         inMountNamespace("mount --bind " + runtime + " " + runtime + " && mount -o remount,bind,ro " + runtime)},
        {"a sandbox's own runtime folder", {}, inMountNamespace("mount -t tmpfs -o mode=0700 tmpfs " + runtime)},
        {"no runtime folder at all (cron, a bare ssh)", {}, inMountNamespace("mount -t tmpfs tmpfs /run/user")},
        {"a user namespace (unshare -r)", {}, {"unshare", "-r"}},
        {"another pid namespace", {}, {"unshare", "-p", "-f", "--mount-proc"}, true},
    };
    for (const Case& c : cases) {
        // Another user's folder, a mount or a pid namespace take root: without it (a package
        // build) those cases are left out, and said to be.
        const auto runtimeFolder = c.env.find("XDG_RUNTIME_DIR");
        const bool needsForeign = runtimeFolder != c.env.end() && runtimeFolder->second == foreign;
        if ((needsForeign && !foreignMade) || (!c.under.empty() && !commandRunsUnder(c.under))) {
            std::printf("left out, as it needs root: %s\n", c.what);
            continue;
        }
        for (const bool variantFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (variantFirst ? ", coming first" : ", coming second"));
            LauncherHarness launcher;
            launcher.writeRuntime();
            launcher.runUnder(variantFirst ? c.under : std::vector<std::string>{});
            launcher.start(variantFirst ? c.env : Env{});
            ASSERT_TRUE(launcher.waitForWorkers(1, 10)) << launcher.standardError();
            launcher.runUnder(variantFirst ? std::vector<std::string>{} : c.under);
            const auto second = launcher.runAnother(variantFirst ? Env{} : c.env);
            EXPECT_EQ(second.status, 0);
            EXPECT_EQ(second.standardError.rfind("Messages Verrin is already running", 0), 0u) << second.standardError;
            EXPECT_EQ(launcher.workerPids().size(), 1u) << "one worker, the first launcher's";
            launcher.sendSignal(SIGTERM);
            if (variantFirst && c.forks) signalChildren(launcher.pid(), SIGTERM);
            EXPECT_TRUE(launcher.waitForExit(10).has_value());
        }
    }
}

TEST(SingleInstance, ADataFolderMadeAgainIsFollowedSoThatOnePathNeverKeepsTwoWorkers) {
    LauncherHarness first;
    first.writeRuntime();
    first.start();
    ASSERT_TRUE(first.waitForWorkers(1, 10));
    {
        SCOPED_TRACE("the holder's pass comes first: it claims the new folder too");
        makeFolderAgain(first.dataFolder());
        waitUntil(2.5, [] { return false; });
        expectRefused(first.runAnother(), first.pid());
    }
    {
        SCOPED_TRACE("a newcomer claims the new folder first: the holder leaves it to that one");
        makeFolderAgain(first.dataFolder());
        LauncherHarness next;
        serveFolder(next, first.dataFolder());
        next.start();
        ASSERT_TRUE(next.waitForWorkers(1, 10));
        EXPECT_EQ(first.waitForExit(12), 0) << "ended in order, within a pass and its worker's stop";
        EXPECT_EQ(first.termsReceived(first.workerPids()[0]), 1);
        EXPECT_EQ(workersAlive({&first, &next}), 1u);
        EXPECT_EQ(next.standardError(), startupLine);
    }
}

// The old worker ignores its stop, and its launcher hangs in its wait for
// longer than that wait: the newcomer waits all along, then for the worker.
TEST(SingleInstance, AHandoverNeverMakesTwoWorkersHoweverLongTheOldWorkerTakes) {
    if (!thisUserHasAClaimRoom()) GTEST_SKIP() << noClaimRoom;
    LauncherHarness first;
    pid_t oldWorker = 0;
    ASSERT_NO_FATAL_FAILURE(startThenStop(first, {{"FIXTURE_MODE", "ignore-term"}}, oldWorker));
    first.sendSignal(SIGSTOP);

    LauncherHarness next;
    serveFolder(next, first.dataFolder());
    next.start();
    const double start = wallClock();
    bool continued = false;
    std::size_t most = 0;
    while (wallClock() < start + 12) {
        if (!continued && wallClock() > start + 4) {
            first.sendSignal(SIGCONT);
            continued = true;
        }
        most = std::max(most, workersAlive({&first, &next}));
        waitUntil(0.1, [] { return false; });
    }
    EXPECT_EQ(most, 1u) << "one worker at every sample";
    EXPECT_TRUE(first.waitForExit(1).has_value());
    EXPECT_TRUE(next.workerPids().empty()) << "the old worker still runs";
    EXPECT_EQ(next.standardError(), startupLine);
    EXPECT_EQ(currentHolder(first.dataFolder())->worker.pid, oldWorker);

    ::kill(oldWorker, SIGKILL);
    const double killed = wallClock();
    ASSERT_TRUE(next.waitForWorkers(1, 5));
    std::printf("[ FIGURE   ] from the old worker's end to the newcomer's worker: %.0f ms\n",
                (std::stod(next.workerField(next.workerPids()[0], "started_at")) - killed) * 1000);
    EXPECT_EQ(first.termsReceived(oldWorker), 1);
}

// A launcher in a sandbox of its own (a pid namespace whose init is not the
// launcher, as bubblewrap's is not) is killed, and its worker lives on there.
// A launcher outside, which numbers that worker otherwise, waits for it too.
TEST(SingleInstance, AWorkerLeftInAnotherPidNamespaceIsWaitedForToo) {
    if (std::system("unshare -p -f --mount-proc true 2>/dev/null") != 0) GTEST_SKIP() << "no pid namespaces here";
    LauncherHarness first;
    first.writeRuntime();
    first.runUnder(
        {"unshare", "-p", "-f", "--mount-proc", "sh", "-c", "\"$@\" & while :; do wait; sleep 0.1; done", "sh"});
    first.start();
    ASSERT_TRUE(first.waitForWorkers(1, 10));
    // unshare, then the namespace's init (the shell), the launcher and its worker, as numbered here.
    const pid_t init = firstChild(first.pid()), launcher = firstChild(init), worker = firstChild(launcher);
    ASSERT_GT(worker, 0);
    ::kill(launcher, SIGKILL);
    ASSERT_TRUE(waitUntil(5, [&] { return !processAlive(launcher); }));
    ASSERT_TRUE(processAlive(worker));

    LauncherHarness next;
    serveFolder(next, first.dataFolder());
    next.start();
    ASSERT_TRUE(waitUntil(5, [&] { return next.standardError() == startupLine; }));
    EXPECT_FALSE(next.waitForWorkers(1, 3)) << "no second worker beside the one in the sandbox";
    ::kill(worker, SIGKILL);
    EXPECT_TRUE(next.waitForWorkers(1, 5));
    ::kill(init, SIGKILL);
}

}  // namespace
}  // namespace verrin::integration
