// The process table read for this process and a child of its own, one whose
// name holds what the stat line's parser must not be fooled by.
#include "platform/ProcessTable.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace verrin {
namespace {

// A child named ") R 1 (", which waits on a pipe until `release`, then ends.
struct NamedChild {
    // The child reports on `ready` that its name is set, and waits on `hold` to be let go. A value
    // of -1 marks an end that is not open.
    int ready[2]{-1, -1}, hold[2]{-1, -1};
    pid_t pid = -1;

    // Cannot report failure directly, so a pid that is not above 0 means there is no usable child;
    // the test checks it first.
    NamedChild() {
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(hold[1]);  // else its own copy would keep the pipe open
            ::prctl(PR_SET_NAME, ") R 1 (", 0, 0, 0);
            char byte = 0;
            // Sent only after the name is set, so the parent cannot read the process table while
            // the child still has its old name.
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
            // No byte ever comes: the read returns when the parent closes the last writing end.
            [[maybe_unused]] const ssize_t got = ::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        char byte = 0;
        if (pid > 0 && ::read(ready[0], &byte, 1) != 1) pid = -1;
    }
    // May be called twice; the -1 makes the destructor's call do nothing after the test's own.
    void release() {
        if (hold[1] >= 0) ::close(hold[1]);
        hold[1] = -1;
    }
    // Lets the child go before waiting for it, since waitpid would otherwise block on a child that
    // is still reading.
    ~NamedChild() {
        release();
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        for (int fd : {ready[0], ready[1], hold[0]})
            if (fd >= 0) ::close(fd);
    }
};

TEST(ProcessTable, ReadsAChildWhateverItsNameHoldsAndSeesItEnd) {
    NamedChild child;
    ASSERT_GT(child.pid, 0);

    const auto running = processStatus(child.pid);
    ASSERT_TRUE(running.has_value());
    EXPECT_TRUE(running->alive());
    // The stat line puts the name in parentheses, so it reads "() R 1 () ..." after the pid. A
    // parser that stopped at the first closing one would take R for the state and 1 for the
    // parent.
    EXPECT_EQ(running->parent, ::getpid()) << "not the 1 in its name";
    EXPECT_GT(running->start, 0u);
    // A missing start time for this process becomes the largest value, so the comparison fails
    // instead of passing by accident.
    EXPECT_GE(running->start, processStartTime(::getpid()).value_or(UINT64_MAX)) << "started after its parent";
    EXPECT_EQ(processStartTime(child.pid), running->start);
    EXPECT_EQ(processOwner(child.pid), ::geteuid());
    const auto visible = visibleProcesses();
    EXPECT_NE(std::find(visible.begin(), visible.end(), child.pid), visible.end());
    EXPECT_EQ(innermostPid(child.pid), child.pid) << "a child in this process's own pid namespace";

    // Pid and start time together identify a process, so a reused pid is told apart by its start
    // time.
    const ProcessName named{child.pid, running->start, 0};
    EXPECT_TRUE(stillRuns(named));
    EXPECT_FALSE(stillRuns({child.pid, running->start + 1, 0})) << "another process under its number";

    child.release();
    siginfo_t ended{};
    // WNOWAIT leaves the child a zombie, so its entry can still be read below; the destructor
    // reaps it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOWAIT), 0);
    const auto zombie = processStatus(child.pid);
    ASSERT_TRUE(zombie.has_value()) << "not yet reaped";
    EXPECT_FALSE(zombie->alive());
    EXPECT_FALSE(stillRuns(named));
}

TEST(ProcessTable, AProcessThatIsNotThereHasNothingToRead) {
    // The first two are no process's pid, and 0x3fffffff lies above the highest pid Linux hands
    // out.
    for (const std::int32_t pid : {0, -1, 0x3fffffff}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(processStatus(pid).has_value());
        EXPECT_FALSE(processOwner(pid).has_value());
        EXPECT_FALSE(innermostPid(pid).has_value());
        EXPECT_FALSE(stillRuns({pid, 0, 0}));
    }
}

}  // namespace
}  // namespace verrin
