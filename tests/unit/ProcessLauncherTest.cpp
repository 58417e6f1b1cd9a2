/*
 * Starts real child processes through ProcessLauncher and checks what they begin with, how their
 * exits are reported and who reaps them. Each fixture test has its own event loop; launchCounted
 * starts a worker whose exit handler bumps a counter, and that handler runs when a test turns the
 * loop. The childState and pollUntil helpers ask the kernel without turning the loop, so a test
 * can tell an exit that has happened from one that has been handled. Signal masks, signal actions
 * and descriptor 0 outlive a test, so guard objects put them back.
 */
#include "platform/linux/ProcessLauncher.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "tests/fake/FakePlatform.h"

namespace verrin::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string fixtures = VERRIN_SOURCE_DIR "/tests/integration/fixtures/";
// The longest a wait may take. Waits return as soon as their condition holds, so only a failing
// one costs the full 5 s.
constexpr auto patience = 5s;

// Owns a folder with a unique name and deletes it with its contents. The path stays empty when the
// folder could not be made, which SetUp turns into a failure.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp overwrites the six X's in place, so it needs a writable string of its own.
        std::string pattern = (fs::temp_directory_path() / "verrin-process-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TemporaryFolder() {
        // With an error code, remove_all reports a failed deletion there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Blocks and ignores signals as a running launcher does, for one test.
class LauncherSignals {
public:
    LauncherSignals(std::initializer_list<int> blocked, std::initializer_list<int> ignored) {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber : blocked) sigaddset(&set, signalNumber);
        pthread_sigmask(SIG_BLOCK, &set, &savedMask_);
        for (int signalNumber : ignored) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            // The entry is added first so that sigaction can write the old action straight into
            // it; the pointer is used before another emplace_back could move the entries.
            saved_.emplace_back(signalNumber, sigaction_t{});
            sigaction(signalNumber, &ignore, &saved_.back().second);
        }
    }
    // Actions go back before the mask, so a signal left pending meets its original action when it
    // is unblocked.
    ~LauncherSignals() {
        for (auto& [signalNumber, action] : saved_) sigaction(signalNumber, &action, nullptr);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }

private:
    using sigaction_t = struct sigaction;
    sigset_t savedMask_{};
    std::vector<std::pair<int, sigaction_t>> saved_;
};

// glibc 2.36 gives its pidfd wrappers no C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }
// A pidfd names the process itself, not its number, so the kill cannot hit another process that
// got the same pid later.
int pidfdKill(int pidfd) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0U)); }

// An unreaped child has exited but still holds its pid as a zombie; gone means that waitid no
// longer finds it among our children.
enum class ChildState { running, unreaped, gone };

// What waitid says about a child of ours, without reaping it.
ChildState childState(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when the child has not exited, and then si_pid stays 0.
    // Only that field tells the two cases apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) return ChildState::gone;
    return info.si_pid == 0 ? ChildState::running : ChildState::unreaped;
}

// Checks without turning the loop, as the launcher's shutdown wait does.
template <class Done>
bool pollUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Turns the loop until the condition holds or the limit passes. The condition is checked before
// the first turn, so one that already holds runs no handlers.
template <class Done>
bool turnUntil(EventLoop& loop, Done done, std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Waits at most 10,000 microseconds for an event, so the condition and the deadline are
        // looked at again even when nothing happens.
        sd_event_run(loop.event(), 10'000);
    }
    return true;
}

// The condition never holds, so the loop turns for the whole span. Tests use this to give an
// unwanted event the time to show up.
void turnFor(EventLoop& loop, std::chrono::milliseconds span) {
    turnUntil(
        loop, [] { return false; }, span);
}

// A file that cannot be opened gives an empty list, so a worker that wrote no record fails the
// comparison that follows.
std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the descriptor points to, such as /dev/null. Throws when the descriptor is not open.
std::string descriptorTarget(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

// Opens a descriptor without close-on-exec, as a launcher may inherit one from its parent.
class LeakedDescriptor {
public:
    LeakedDescriptor() : fd_(::open("/dev/null", O_RDONLY)) {}
    ~LeakedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    LeakedDescriptor(const LeakedDescriptor&) = delete;
    LeakedDescriptor& operator=(const LeakedDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Puts a pipe on this process's own descriptor 0, so a worker that merely inherited it shows.
class StandardInputReplaced {
public:
    StandardInputReplaced() {
        int ends[2];
        // Leaves saved_ empty, so active() tells the test that nothing was replaced.
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        readEnd_.reset(ends[0]);
        writeEnd_.reset(ends[1]);
        // The lower bound of 3 keeps the copy off the standard descriptors, and close-on-exec
        // keeps it out of the worker.
        saved_.reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        // dup2 does not carry close-on-exec over, so descriptor 0 would reach the worker as this
        // pipe unless the launcher puts something else there.
        dup2(readEnd_.get(), STDIN_FILENO);
    }
    ~StandardInputReplaced() {
        // The members close only after this body has run, so the saved copy is still open here.
        if (saved_) dup2(saved_.get(), STDIN_FILENO);
    }
    bool active() const { return static_cast<bool>(saved_); }

private:
    FileDescriptor readEnd_, writeEnd_, saved_;
};

// Arguments in `more` follow the script, and sh takes the first of them as $0, not $1. A script
// reads its one extra argument as "$0" for that reason.
ProcessSpec shell(std::string script, std::vector<std::string> more = {}) {
    ProcessSpec spec{"/bin/sh", {"-c", std::move(script)}, "/", {{"PATH", "/usr/bin:/bin"}}};
    for (auto& argument : more) spec.arguments.push_back(std::move(argument));
    return spec;
}

// Sleeps far longer than the 5 s patience, so within a test it ends only by a signal. If a failed
// test leaves it behind, it still ends by itself after 30 s.
const ProcessSpec sleeper{"/bin/sleep", {"30"}, "/", {}};

// Each loop blocks SIGCHLD for good; the next test's loop must find the mask as it was.
class SignalMaskGuard {
public:
    // A null new set makes this call only read the mask; the first argument then has no effect.
    SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, nullptr, &mask_); }
    ~SignalMaskGuard() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }

private:
    sigset_t mask_{};
};

class ProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(loop, nullptr);
        ASSERT_FALSE(folder.path().empty());
    }

    // Starts a worker and records the outcome in the fixture: the error number and its text after
    // a failed start, 0 and "" after a good one. Returns null on failure, so callers must check
    // before using the process.
    std::unique_ptr<Process> launchCounted(const ProcessSpec& spec) {
        auto started = launcher->launch(spec, [this](const ProcessExit& exit) {
            ++exits;
            lastExit = exit;
        });
        lastError = started ? 0 : started.failure().error;
        lastFailure = started ? "" : describe(started.failure());
        // Moves the process out of the result, so this has to come after the failure has been read
        // from it.
        return std::move(started).valueOr(nullptr);
    }
    // Asks for an exact count, so one exit too many makes the wait time out and fail instead of
    // passing unnoticed.
    bool turnUntilExits(int count) {
        return turnUntil(*loop, [&] { return exits == count; });
    }

    // Must stay the first member. It then reads the mask before the loop is created and, as
    // members are destroyed in reverse, restores it after the loop is gone.
    SignalMaskGuard startupMask;
    fake::FakeJournal journal;
    std::unique_ptr<EventLoop> loop = EventLoop::create(journal).valueOr(nullptr);
    // Declared after the loop it refers to, so it is destroyed before it.
    std::unique_ptr<ProcessLauncher> launcher = std::make_unique<ProcessLauncher>(*loop);
    TemporaryFolder folder;
    int exits = 0;
    ProcessExit lastExit;
    int lastError = 0;
    std::string lastFailure;
};

// --- What the worker starts with ---

TEST_F(ProcessLauncherTest, WorkerGetsExactlyItsArgumentsFolderEnvironmentAndDescriptors) {
    const fs::path record = folder.path() / "record";
    const fs::path work = folder.path() / "work";
    fs::create_directory(work);
    // The argument with a space and the empty one would be split or lost if a shell came between.
    // The value "a b=c" holds a second equals sign, so only the first one may separate name from
    // value.
    const ProcessSpec spec{"/usr/bin/python3",
                           {fixtures + "record_process.py", record.string(), "two words", ""},
                           work.string(),
                           {{"EMPTY", ""}, {"PATH", "/usr/bin:/bin"}, {"SPACED", "a b=c"}}};
    // Stays open across the launch without close-on-exec, so it appears in the worker's record
    // unless the launcher keeps it out.
    LeakedDescriptor leaked;
    // With a number of 2 or less it would pass for a standard descriptor and prove nothing.
    ASSERT_GT(leaked.fd(), 2);
    std::unique_ptr<Process> process;
    {
        // Only the launch happens inside this scope. The test's own standard input is back before
        // the loop turns, while the worker must already have /dev/null there instead of the pipe.
        StandardInputReplaced launcherInput;
        ASSERT_TRUE(launcherInput.active());
        process = launchCounted(spec);
    }
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(turnUntilExits(1));

    std::vector<std::string> argv, env, cwd;
    std::map<int, std::string> descriptors;
    // A record line is a kind, a tab and the rest; for "fd" the rest is the number, another tab
    // and the target. Each split is at the first tab, so later tabs stay in the value.
    for (const auto& line : readLines(record)) {
        const auto tab = line.find('\t');
        const std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
        if (kind == "argv") argv.push_back(rest);
        if (kind == "env") env.push_back(rest);
        if (kind == "cwd") cwd.push_back(rest);
        if (kind == "fd") {
            const auto next = rest.find('\t');
            descriptors[std::stoi(rest.substr(0, next))] = rest.substr(next + 1);
        }
    }
    EXPECT_THAT(argv,
                ElementsAre("/usr/bin/python3", fixtures + "record_process.py", record.string(), "two words", ""));
    EXPECT_THAT(env, ElementsAre("EMPTY=", "PATH=/usr/bin:/bin", "SPACED=a b=c"));
    // The worker reports its folder with links resolved, so the expected path needs the same, in
    // case the temporary folder is reached through a link.
    EXPECT_THAT(cwd, ElementsAre(fs::canonical(work).string()));

    const std::set<int> expectedDescriptors{0, 1, 2};
    std::set<int> seen;
    for (const auto& [fd, target] : descriptors) seen.insert(fd);
    EXPECT_THAT(seen, ElementsAreArray(expectedDescriptors));
    EXPECT_EQ(descriptors[0], "/dev/null");
    // Output and errors must go where this process sends its own, so the targets are compared with
    // ours rather than with fixed names.
    EXPECT_EQ(descriptors[1], descriptorTarget(1));
    EXPECT_EQ(descriptors[2], descriptorTarget(2));
}

// Whatever its starter blocked or ignored, and out of reach of the terminal's
// signals, which go to the launcher alone.
TEST_F(ProcessLauncherTest, WorkerStartsWithNoSignalBlockedOrIgnoredInASessionOfItsOwn) {
    // Declared before the second loop, so it puts the signals back after that loop and its
    // launcher are gone. The worker's masks must come out as all zeros: a SIGTERM left blocked,
    // signal 15, would show as 0000000000004000.
    LauncherSignals launcherState({SIGTERM, SIGINT, SIGCHLD, SIGUSR1, SIGRTMIN + 2}, {SIGPIPE, SIGHUP, SIGUSR2});
    // A loop made now starts with those signals blocked, as one whose starter blocked them does.
    auto startedBlocked = EventLoop::create(journal);
    ASSERT_TRUE(startedBlocked.ok());
    ProcessLauncher blockedLauncher(**startedBlocked);
    const fs::path record = folder.path() / "signals";
    int ended = 0;
    auto process = blockedLauncher.launch({"/bin/sh", {fixtures + "record_signals.sh", record.string()}, "/", {}},
                                          [&](const ProcessExit&) { ++ended; });
    ASSERT_TRUE(process.ok());
    // The launcher is bound to this second loop, so turning the fixture's loop would not serve it.
    ASSERT_TRUE(turnUntil(**startedBlocked, [&] { return ended == 1; }));

    EXPECT_THAT(readLines(record),
                ElementsAre("SigBlk: 0000000000000000", "SigIgn: 0000000000000000", "Session: its own"));
}

// --- Starts that fail ---

TEST_F(ProcessLauncherTest, StartsThatCannotHappenAreReportedByLaunchAndNeverExit) {
    const fs::path plain = folder.path() / "plain";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // anything tries to run the file.
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    // Not even root may execute a file that has no execute bit at all.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    // The last two cases use a program that exists, so their error can only come from the working
    // folder.
    const struct Case {
        const char* name;
        std::string executable;
        std::string workingDirectory;
        int error;
    } cases[] = {
        {"missing executable", (folder.path() / "absent").string(), "/", ENOENT},
        {"file that is not executable", plain.string(), "/", EACCES},
        {"folder as executable", folder.path().string(), "/", EACCES},
        {"missing working folder", "/bin/true", (folder.path() / "absent").string(), ENOENT},
        {"file as working folder", "/bin/true", plain.string(), ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error has to be known when launch returns, before any turn of the loop, although it
        // may concern a step taken on the worker's behalf.
        EXPECT_EQ(launchCounted({c.executable, {}, c.workingDirectory, {}}), nullptr);
        EXPECT_EQ(lastError, c.error) << "the start call says why";
        EXPECT_EQ(lastFailure, std::strerror(c.error));
    }
    // Gives a wrongly watched start the time to report an exit; the counter must still be 0 after
    // all the cases together.
    turnFor(*loop, 50ms);
    EXPECT_EQ(exits, 0);
}

// --- Exits ---

TEST_F(ProcessLauncherTest, EveryExitIsReportedOnceWhenTheLoopTurnsAndIsReaped) {
    // The code is an exit status or a signal number, depending on the flag: "exit 3" gives {false,
    // 3}, and a shell that kills itself gives {true, SIGKILL}.
    const struct Case {
        const char* script;
        ProcessExit exit;
    } cases[] = {{"exit 0", {false, 0}}, {"exit 3", {false, 3}}, {"kill -KILL $$", {true, SIGKILL}}};
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script);
        exits = 0;
        auto process = launchCounted(shell(script));
        ASSERT_NE(process, nullptr);
        const pid_t pid = process->processIdentifier();
        EXPECT_GT(pid, 0);
        // Holds however fast the worker ends, because the handler waits for a turn of the loop and
        // is not called from launch.
        EXPECT_EQ(exits, 0);

        ASSERT_TRUE(turnUntilExits(1));
        // One exit has been counted by now; the extra turns would reveal a second report of it.
        turnFor(*loop, 30ms);
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(lastExit.signaled, expected.signaled);
        EXPECT_EQ(lastExit.code, expected.code);
        EXPECT_FALSE(process->isRunning());
        EXPECT_EQ(childState(pid), ChildState::gone);
    }
}

TEST_F(ProcessLauncherTest, IsRunningFollowsTheExitWhileTheLoopStandsStill) {
    const fs::path gate = folder.path() / "gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // The shell blocks while opening the gate, since a FIFO opened for reading waits for a writer.
    // The worker is therefore sure to be running until the test opens the other end.
    auto process = launchCounted(shell("read line < \"$0\"", {gate.string()}));
    ASSERT_NE(process, nullptr);
    const pid_t pid = process->processIdentifier();
    EXPECT_TRUE(process->isRunning());

    {
        // Opening waits for the worker to open its end; closing gives it end of file.
        FileDescriptor writer(open(gate.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer);
    }
    EXPECT_TRUE(pollUntil([&] { return !process->isRunning(); }));
    // Asking isRunning must neither call the handler nor reap the child. Both are left to the turn
    // of the loop below.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(childState(pid), ChildState::unreaped);

    ASSERT_TRUE(turnUntilExits(1));
    EXPECT_EQ(childState(pid), ChildState::gone);
}

// Inside a timer's block the loop's own knowledge answers, and it must never
// call a child running once the loop could have seen it exit: neither one
// whose exit the loop has picked up but not yet handled, nor one started in
// the very same turn, whose exit the loop has not waited for at all.
TEST_F(ProcessLauncherTest, InATimerBlockAnExitedChildIsNeverRunning) {
    struct Case {
        const char* name;
        bool startInsideTheBlock;
    };
    for (const Case& scene : {Case{"exit before the loop's wait", false}, Case{"started in the block", true}}) {
        SCOPED_TRACE(scene.name);
        exits = 0;
        std::unique_ptr<Process> process;
        // Returns once the child is a zombie, without turning the loop. The exit is then a fact
        // for the kernel but not yet handled here.
        auto startAndAwaitTheExit = [&] {
            process = launchCounted(shell("exit 0"));
            return process &&
                   pollUntil([&] { return childState(process->processIdentifier()) == ChildState::unreaped; });
        };
        std::vector<bool> answers;
        auto timer = *loop->scheduleRepeatingTimer(0.001, [&] {
            // The timer repeats, and only the first answer counts; later firings must not start
            // another child.
            if (!answers.empty()) return;
            if (scene.startInsideTheBlock && !startAndAwaitTheExit()) return;
            answers.push_back(process->isRunning());
        });
        if (!scene.startInsideTheBlock) {
            // Both the timer and the exit are ready by the loop's next wait.
            ASSERT_TRUE(startAndAwaitTheExit());
            // Longer than the timer's interval of 0.001, so the next wait finds both events and
            // may take the timer first. That order is the one under test.
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(turnUntil(*loop, [&] { return !answers.empty(); }));
        // The block refers to locals of this scene, so the timer is stopped before they go out of
        // scope.
        timer->invalidate();
        EXPECT_FALSE(answers.front());
        ASSERT_TRUE(turnUntilExits(1));
    }
}

// A block that holds the loop still for a while gets the kernel's answer, as
// the shutdown wait does.
TEST_F(ProcessLauncherTest, InATimerBlockThatOutlastsTheWakeUpAnExitDuringItIsSeen) {
    auto process = launchCounted(sleeper);
    ASSERT_NE(process, nullptr);
    const pid_t pid = process->processIdentifier();
    // Opened while the child surely exists, so the kill inside the block reaches this child and no
    // other.
    FileDescriptor pidfd(pidfdOpen(pid));
    ASSERT_TRUE(pidfd);
    // Lets the loop go through some turns with the child alive, so whatever it knows before the
    // block is that the child runs.
    turnFor(*loop, 20ms);

    std::vector<bool> answers;
    auto timer = *loop->scheduleRepeatingTimer(0.001, [&] {
        if (!answers.empty()) return;
        // The child is killed inside the block, after the loop woke up, so the loop's last wait
        // cannot have seen this exit. If either step fails, no answer is stored.
        if (pidfdKill(pidfd.get()) != 0 || !pollUntil([&] { return childState(pid) == ChildState::unreaped; })) return;
        std::this_thread::sleep_for(5ms);
        answers.push_back(process->isRunning());
    });
    ASSERT_TRUE(turnUntil(*loop, [&] { return !answers.empty(); }));
    timer->invalidate();
    EXPECT_FALSE(answers.front());
    ASSERT_TRUE(turnUntilExits(1));
}

// The counterpart to the tests above: answering "not running" in every timer block would pass
// those but fail here. The three answers come from three separate firings.
TEST_F(ProcessLauncherTest, InATimerBlockAChildThatRunsIsRunning) {
    auto process = launchCounted(sleeper);
    ASSERT_NE(process, nullptr);
    std::vector<bool> answers;
    auto timer = *loop->scheduleRepeatingTimer(0.001, [&] {
        if (answers.size() < 3) answers.push_back(process->isRunning());
    });
    ASSERT_TRUE(turnUntil(*loop, [&] { return answers.size() == 3; }));
    timer->invalidate();
    EXPECT_THAT(answers, ElementsAre(true, true, true));
    process->terminate();
    ASSERT_TRUE(turnUntilExits(1));
}

// --- Terminate ---

TEST_F(ProcessLauncherTest, TerminateStopsAWorkerEvenThoughTheLauncherBlocksSigterm) {
    // A signal mask survives fork and exec. A worker that kept this one would hold SIGTERM pending
    // and sleep on for 30 s, past the 5 s that turnUntilExits allows.
    LauncherSignals launcherState({SIGTERM}, {});
    auto process = launchCounted(sleeper);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->isRunning());

    process->terminate();
    ASSERT_TRUE(turnUntilExits(1));
    EXPECT_FALSE(process->isRunning());
}

// Sets the last pid the kernel handed out in this pid namespace, so the next process gets the
// number after it if that is free. Returns false where the file cannot be opened or written, which
// is usual without privileges.
bool setLastPid(pid_t pid) {
    FileDescriptor file(open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(pid);
    return file && write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

TEST_F(ProcessLauncherTest, TerminateAfterTheExitSparesAProcessThatGotThePidAgain) {
    auto ended = launchCounted(shell("exit 0"));
    ASSERT_NE(ended, nullptr);
    // The pid becomes free only when the child has been reaped, so the exit must be handled before
    // anyone can get the number again.
    ASSERT_TRUE(turnUntilExits(1));
    const pid_t pid = ended->processIdentifier();

    // Ask the kernel for the same pid; other processes may take it first, so retry.
    std::unique_ptr<Process> successor;
    for (int attempt = 0; attempt < 50 && !successor; ++attempt) {
        // One below the wanted pid: to get 4321 again, 4320 is written.
        if (!setLastPid(pid - 1)) GTEST_SKIP() << "the next pid cannot be chosen here";
        auto candidate = launchCounted(sleeper);
        ASSERT_NE(candidate, nullptr);
        if (candidate->processIdentifier() == pid) {
            successor = std::move(candidate);
        } else {
            // A candidate with another pid is stopped and its exit awaited before the next try, so
            // no sleepers pile up and the count stays exact.
            candidate->terminate();
            ASSERT_TRUE(turnUntilExits(exits + 1));
        }
    }
    if (!successor) GTEST_SKIP() << "the pid was not handed out again";

    const int exitsBefore = exits;
    // The number now belongs to the successor. Signalling by bare pid would end that sleeper, and
    // the turns that follow would count its exit.
    ended->terminate();
    turnFor(*loop, 100ms);
    EXPECT_TRUE(successor->isRunning());
    EXPECT_EQ(exits, exitsBefore);

    successor->terminate();
    ASSERT_TRUE(turnUntilExits(exitsBefore + 1));
}

// --- Lifetimes ---

TEST_F(ProcessLauncherTest, ProcessesOutliveTheirLauncher) {
    auto process = launchCounted(shell("exit 0"));
    ASSERT_NE(process, nullptr);
    // Goes before the loop has turned, so the exit still has to be reported and reaped with no
    // launcher left.
    launcher.reset();

    ASSERT_TRUE(turnUntilExits(1));
    EXPECT_EQ(childState(process->processIdentifier()), ChildState::gone);
}

TEST_F(ProcessLauncherTest, ReleasingAProcessLeavesTheWorkerRunningAndUnwatched) {
    auto process = launchCounted(sleeper);
    ASSERT_NE(process, nullptr);
    const pid_t pid = process->processIdentifier();
    // Keeps a handle on the worker that does not depend on the Process object, which is about to
    // be released.
    FileDescriptor pidfd(pidfdOpen(pid));
    ASSERT_TRUE(pidfd);

    process.reset();
    turnFor(*loop, 30ms);
    EXPECT_EQ(childState(pid), ChildState::running);

    ASSERT_EQ(pidfdKill(pidfd.get()), 0);
    turnFor(*loop, 100ms);
    // The worker has been killed by now, yet releasing the process ended the watch, so its handler
    // must stay silent.
    EXPECT_EQ(exits, 0);
    // Nobody reaped it: the child is still this test's to reap.
    siginfo_t info{};
    // Without WNOHANG this waits for the child to end. It would fail if something else had reaped
    // it.
    EXPECT_EQ(waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED), 0);
    EXPECT_EQ(info.si_pid, pid);
}

TEST_F(ProcessLauncherTest, ReleasingAProcessReapsAnExitThatTheLoopHasNotSeen) {
    auto process = launchCounted(shell("exit 0"));
    ASSERT_NE(process, nullptr);
    const pid_t pid = process->processIdentifier();
    // Waits for the exit without turning the loop, so the loop has had no chance to reap the child
    // or call the handler.
    ASSERT_TRUE(pollUntil([&] { return !process->isRunning(); }));

    process.reset();
    // Checked before any turn of the loop, so the release itself must have done the reaping.
    EXPECT_EQ(childState(pid), ChildState::gone);
    turnFor(*loop, 30ms);
    EXPECT_EQ(exits, 0);
}

// An exception must not cross sd-event's C frames, which would end the
// launcher: the loop catches it, and the next blocks and firings still come.
TEST_F(ProcessLauncherTest, AnExceptionFromABlockOfTheLoopIsCaughtAndTheLoopCarriesOn) {
    std::vector<std::string> ran;
    loop->async([] { throw std::runtime_error("from the queue"); });
    loop->async([&] { ran.emplace_back("queued after the throw"); });
    int firings = 0;
    auto timer = *loop->scheduleRepeatingTimer(0.001, [&] {
        // The first firing throws; only a timer that survives this gets to the second, which
        // records itself and ends the loop with 7.
        if (++firings == 1) throw std::runtime_error("from a timer");
        ran.emplace_back("timer again");
        loop->exit(7);
    });
    EXPECT_EQ(loop->run(), 7);
    timer->invalidate();
    EXPECT_THAT(ran, ElementsAre("queued after the throw", "timer again"));
    // A block left by an exception must not leave the loop believing that it is still inside a
    // timer block.
    EXPECT_FALSE(loop->inTimerBlock());
}

TEST_F(ProcessLauncherTest, AProcessMayBeReleasedFromItsOwnExitHandler) {
    // Declared on its own first so that the handler can refer to it. The handler runs in a later
    // turn of the loop, when the assignment is complete.
    std::unique_ptr<Process> process;
    process = launcher
                  ->launch(shell("exit 0"),
                           [&](const ProcessExit&) {
                               ++exits;
                               // Destroys the Process while the handler it called is still
                               // running, so the code that called it must not depend on the object
                               // afterwards.
                               process.reset();
                           })
                  .valueOr(nullptr);
    ASSERT_NE(process, nullptr);
    const pid_t pid = process->processIdentifier();

    ASSERT_TRUE(turnUntilExits(1));
    turnFor(*loop, 30ms);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(childState(pid), ChildState::gone);
}

}  // namespace
}  // namespace verrin::linux_platform
