// The claim on a data folder, driven in this process and in forked children:
// one holder per folder however it is spelled or wherever the claimant runs,
// what a holder on its way out lets a newcomer do, and what other users cannot.
#include "platform/linux/FileFolderLock.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace verrin::linux_platform {
namespace {

namespace fs = std::filesystem;
using Outcome = FolderClaim::Outcome;
using testing_support::TempFolder;

// Serves as both user and group id when a child gives up root, and as the owner of folders that
// must count as foreign.
constexpr uid_t nobody = 65534;

// A test folder others may enter, with a runtime folder of this user's alone.
struct ClaimSetting {
    // The order of the members matters: the paths are built from temp and the environment from
    // runtime, and members are initialised in the order they are declared.
    TempFolder temp;
    std::string data = temp / "data";
    std::string runtime = temp / "runtime";
    Environment environment{{"XDG_RUNTIME_DIR", runtime}};

    // Others may pass through the test folder, so a claim by another user is turned away by the
    // runtime folder's 0700 and not merely by failing to reach the data folder.
    ClaimSetting() {
        ::chmod(temp.path().c_str(), 0755);
        fs::create_directories(data);
        ::mkdir(runtime.c_str(), 0700);
    }
    // A wait of 0 asks for an answer at once. The lock comes from the caller because the claim
    // lasts as long as that object does.
    FolderClaim claim(const std::string& folder, FileFolderLock& lock, double stoppingWait = 0) const {
        return lock.claim(folder, stoppingWait);
    }
};

// Runs `body` in a forked child; its result is the child's exit status (255 for a crash).
// With `stay`, the child sends its result at once and then waits to be killed.
struct Child {
    // Set only while the child still has to be ended; -1 means that there is nothing to kill or
    // reap.
    pid_t pid = -1;
    int result = -1;
};
// The result travels back as one byte through a pipe, so only values from 0 to 255 arrive
// unchanged. The child has its own copy of the memory: what the body changes there, the parent
// does not see.
Child inChild(const std::function<int()>& body, bool stay = false) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const int result = body();
        const char byte = static_cast<char>(result);
        (void)!::write(channel[1], &byte, 1);
        // The child must stay alive here, because its lock is released when the process ends. It
        // leaves this loop only by being killed.
        if (stay)
            for (;;) ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    char byte = 0;
    // Waits until the child has written its byte or has died. The parent closes its own writing
    // end first, as otherwise the pipe would never end for a crashed child. Once this returns a
    // result, the body has run, so a claim made in it is already in place.
    const bool told = ::read(channel[0], &byte, 1) == 1;
    ::close(channel[0]);
    // The unsigned cast undoes the narrowing to char: 200 is sent as -56 where char is signed and
    // comes back as 200.
    Child child{pid, told ? static_cast<unsigned char>(byte) : 255};
    if (!stay) {
        ::waitpid(pid, nullptr, 0);
        child.pid = -1;
    }
    return child;
}

// May be called again for a child already ended. The guard is essential, since kill with -1 would
// signal every process this user may signal. Waiting after the kill ensures that the child is
// gone, and its locks with it, before the test goes on.
void endChild(Child& child) {
    if (child.pid <= 0) return;
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

int outcomeCode(const FolderClaim& claim) { return static_cast<int>(claim.outcome); }

// Apart from the outcome codes and from the 255 of a crash, so a child that was not allowed to try
// is told from one that failed.
constexpr int skipped = 200;

TEST(FolderClaim, OneHolderWhateverTheFolderIsCalledOrWhereTheClaimantRuns) {
    ClaimSetting setting;
    fs::create_symlink(setting.data, setting.temp / "link");
    fs::create_directories(setting.temp / "elsewhere");
    // Held by pointer so that the test can let go of the claim midway, with reset, and see what
    // remains.
    auto first = std::make_unique<FileFolderLock>(setting.environment);
    ASSERT_EQ(setting.claim(setting.data, *first).outcome, Outcome::claimed);

    // Five spellings of one folder: plain, with a slash at the end, through a link, and two that
    // go up with ".." and come back down.
    for (const std::string& spelling : {setting.data, setting.data + "/", setting.temp / "link",
                                        setting.temp / "link/../data", setting.temp / "elsewhere/../data//."}) {
        SCOPED_TRACE(spelling);
        // A second lock object in the same process is refused too, and the holder it reports is
        // this very process: the claim belongs to the object, not to the process.
        FileFolderLock second(setting.environment);
        const FolderClaim claim = setting.claim(spelling, second);
        EXPECT_EQ(claim.outcome, Outcome::heldElsewhere);
        EXPECT_EQ(claim.holder, getpid());
    }

    struct Place {
        const char* what;
        std::function<std::string()> enter;  // the spelling to claim, or "" when the test may not go there
    };
    // Each entry moves the calling process elsewhere and so must run in a child. Abstract socket
    // names belong to a network namespace and would not be seen from another one, while locks on
    // files are. A bind mount gives the same folder a second path that no resolving of links leads
    // back to the first.
    const Place places[] = {
        {"another network namespace", [] { return ::unshare(CLONE_NEWNET) == 0 ? std::string("data") : ""; }},
        {"through a bind mount",
         [&] {
             std::string bound = setting.temp / "bound";
             ::mkdir(bound.c_str(), 0755);
             // The order counts: a mount namespace of the child's own first, then its mounts made
             // private, then the bind mount. Without the second step the mount could spread to the
             // namespace the test itself runs in.
             if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(setting.data.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return std::string();
             return bound;
         }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const Child child = inChild([&] {
            std::string spelling = place.enter();
            if (spelling.empty()) return skipped;
            // The network case changes no path and just answers "data", which stands for the usual
            // spelling; the bind mount case gives the new path.
            if (spelling == "data") spelling = setting.data;
            FileFolderLock lock(setting.environment);
            return outcomeCode(setting.claim(spelling, lock));
        });
        // Making namespaces needs privileges that the test may not have. Then this place alone is
        // passed over, with a note, and the rest still runs.
        if (child.result == skipped) {
            std::printf("[ SKIPPED  ] %s: not allowed here\n", place.what);
            continue;
        }
        EXPECT_EQ(child.result, static_cast<int>(Outcome::heldElsewhere));
    }

    // Claimed while the first is still held, which shows that the guard is per folder. This object
    // lives to the end of the test, so its claim file is the one counted below.
    FileFolderLock other(setting.environment);
    EXPECT_EQ(setting.claim(setting.temp / "elsewhere", other).outcome, Outcome::claimed) << "another folder";

    first.reset();
    const auto left = std::distance(fs::directory_iterator(setting.runtime + "/messages-verrin"), {});
    EXPECT_EQ(left, 1) << "a holder that lets go removes its file; the other holder's stays";
    FileFolderLock next(setting.environment);
    EXPECT_EQ(setting.claim(setting.temp / "link", next).outcome, Outcome::claimed) << "the holder has let go";
}

TEST(FolderClaim, AKilledHolderLeavesTheFolderToTheNextAndSaysWhoItWasWhileItHeld) {
    ClaimSetting setting;
    Child holder = inChild(
        [&] {
            // Static, because the body returns before the child starts to wait: a local lock would
            // be destroyed at that point and the claim let go. The object is first built in the
            // child, so the parent holds nothing.
            static FileFolderLock lock(setting.environment);
            return outcomeCode(setting.claim(setting.data, lock));
        },
        true);
    ASSERT_EQ(holder.result, static_cast<int>(Outcome::claimed));
    // Asks from outside, without claiming. The claim is the child's, so its pid must come back and
    // not that of the process asking.
    const auto seen = currentHolder(setting.environment, setting.data);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->pid, holder.pid);
    EXPECT_EQ(seen->state, ClaimHolder::State::serving);
    EXPECT_TRUE(holdsClaimFile(holder.pid, setting.environment, setting.data));
    EXPECT_FALSE(holdsClaimFile(getpid(), setting.environment, setting.data)) << "this process only read it";

    ::kill(holder.pid, SIGKILL);
    ::waitpid(holder.pid, nullptr, 0);
    holder.pid = -1;
    // A killed process runs no destructor, so its claim file stays behind with its pid in it. The
    // kernel drops the lock, and the lock decides whether there is a holder.
    EXPECT_FALSE(currentHolder(setting.environment, setting.data).has_value()) << "its line is left, its lock is not";
    FileFolderLock next(setting.environment);
    EXPECT_EQ(setting.claim(setting.data, next).outcome, Outcome::claimed);
    // The file left by the dead holder is taken over, and the pid found through it is now this
    // process's.
    EXPECT_EQ(currentHolder(setting.environment, setting.data)->pid, getpid());
}

TEST(FolderClaim, ANewcomerWaitsForAStoppingHolderButNotForAServingOne) {
    ClaimSetting setting;
    // The wait, in seconds, is an upper limit that applies only to a holder that has announced its
    // end. 30 s against a serving holder give a refusal at once, 30 s against a stopping one
    // outlast its 0.3 s, and 0 s do not.
    struct Case {
        const char* what;
        bool stopping;
        double wait;
        Outcome expected;
    };
    const Case cases[] = {
        {"serving holder", false, 30, Outcome::heldElsewhere},
        {"stopping holder, waited for", true, 30, Outcome::claimed},
        {"stopping holder, no time to wait", true, 0, Outcome::heldElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A stopping holder ends 0.3 s after the newcomer comes, as a launcher does after its wait.
        Child holder = inChild(
            [&] {
                // Every round forks anew from a parent in which this was never built, so each
                // child makes a lock of its own despite the static.
                static FileFolderLock lock(setting.environment);
                const FolderClaim claim = setting.claim(setting.data, lock);
                // Announced before the result is sent, so the holder is already known to be
                // stopping when the newcomer arrives. The claim itself stays held until the
                // process ends.
                if (c.stopping) lock.announceStopping();
                return outcomeCode(claim);
            },
            true);
        ASSERT_EQ(holder.result, static_cast<int>(Outcome::claimed));
        // Kept apart because ending the child resets its pid to -1, and the other thread may have
        // done so before the comparison.
        const pid_t holderPid = holder.pid;
        const auto start = std::chrono::steady_clock::now();
        // The holder has to end while this thread is blocked in the claim, so another thread does
        // it. A serving holder is left running.
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.stopping) endChild(holder);
        });
        FileFolderLock newcomer(setting.environment);
        const FolderClaim claim = setting.claim(setting.data, newcomer, c.wait);
        // Measured before the join, so the 0.3 s of the other thread do not count as waiting.
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Joined before holder is touched again, because the thread may still be writing to it.
        ender.join();
        EXPECT_EQ(claim.outcome, c.expected);
        if (c.expected == Outcome::heldElsewhere) {
            EXPECT_EQ(claim.holder, holderPid);
        }
        // The claim was allowed 30 s, so a result well under that shows that it did not wait for
        // the holder. The bound is wide to allow for a busy machine.
        if (!c.stopping) {
            EXPECT_LT(waited, 5.0) << "a holder that goes on serving is not waited for";
        }
        // Ends the serving holder; for a stopping one that the thread has already ended it does
        // nothing.
        endChild(holder);
    }
}

// As user nobody, with the environment of ours and with a runtime folder of
// its own, tries to claim the folder and to lock our claim file; holds
// whatever it got until killed. Gives the number of ways it got in.
Child squatter(const ClaimSetting& setting) {
    // Made and handed over before the fork, while the process is still root, because the child can
    // no longer change owners.
    const std::string own = setting.temp / "nobody-runtime";
    ::mkdir(own.c_str(), 0700);
    (void)!::chown(own.c_str(), nobody, nobody);
    return inChild(
        [&] {
            // The group goes first: once the user id is given up, the process may no longer change
            // its groups.
            if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) return skipped;
            int gotIn = 0;
            // Static, so that anything gained is still held while the child waits to be killed and
            // the parent makes its own claim.
            static FileFolderLock withOurs(setting.environment), withItsOwn(Environment{{"XDG_RUNTIME_DIR", own}});
            gotIn += setting.claim(setting.data, withOurs).outcome == Outcome::claimed;
            (void)setting.claim(setting.data, withItsOwn);  // a claim in its own room is no claim of ours
            // Tries the claim file's name both in the claim folder and directly in the runtime
            // folder, creating it where possible. With the claim above, the count can reach 3, and
            // 0 means that every way was shut.
            for (const auto& entry : {setting.runtime + "/messages-verrin", setting.runtime}) {
                const int fd = ::open((entry + "/" + claimFileName(*folderIdentity(setting.data, false))).c_str(),
                                      O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                // Zeroed, the range starts at 0 and has length 0, which means the whole file;
                // locks of this kind also require the pid field to be 0.
                struct flock lock {};
                lock.l_type = F_WRLCK;
                // The descriptor is left open on purpose: the lock belongs to the open file and
                // would go when it is closed.
                gotIn += fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
            }
            return gotIn;
        },
        true);
}

TEST(FolderClaim, AnotherUserCanNeitherTakeNorBlockTheClaim) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ClaimSetting setting;
    {
        SCOPED_TRACE("nobody comes first");
        // The other user's process stays alive through the claims that follow. This tests blocking
        // as well as taking, since whatever it managed to lock would still be locked.
        Child other = squatter(setting);
        ASSERT_NE(other.result, skipped);
        EXPECT_EQ(other.result, 0);
        FileFolderLock ours(setting.environment), second(setting.environment);
        EXPECT_EQ(setting.claim(setting.data, ours).outcome, Outcome::claimed);
        // The second claim is refused in favour of this process, so the holder on record is ours
        // and not the one that came first.
        EXPECT_EQ(setting.claim(setting.data, second).holder, getpid());
        endChild(other);
    }
    {
        SCOPED_TRACE("nobody comes while ours holds");
        FileFolderLock ours(setting.environment);
        ASSERT_EQ(setting.claim(setting.data, ours).outcome, Outcome::claimed);
        Child other = squatter(setting);
        // Zero also rules out a child that was skipped or crashed, as those give 200 and 255.
        EXPECT_EQ(other.result, 0);
        const auto holder = currentHolder(setting.environment, setting.data);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->pid, getpid()) << "its line is ours";
        endChild(other);
    }
}

TEST(FolderClaim, ClaimsLiveInAFolderOfThisUsersAlone) {
    TempFolder temp;
    const std::string home = temp / "home", foreignRuntime = temp / "foreign";
    ::mkdir(home.c_str(), 0700);
    ::mkdir(foreignRuntime.c_str(), 0700);
    (void)!::chown(foreignRuntime.c_str(), nobody, nobody);
    // Without XDG_STATE_HOME the state folder is .local/state under HOME, so this is where claims
    // go when the runtime folder will not do.
    const std::string state = home + "/.local/state/messages-verrin/claims";
    struct Case {
        const char* what;
        Environment environment;
        std::string room;  // empty: refused
    };
    // The cases walk down the choices: a runtime folder that is absolute and this user's own, then
    // XDG_STATE_HOME, then HOME. The first gives a HOME that does not exist, so a success there
    // cannot have come from the fallback. With nothing usable left, the claim folder is refused.
    const Case cases[] = {
        {"the runtime folder", {{"XDG_RUNTIME_DIR", home}, {"HOME", "/nonexistent"}}, home + "/messages-verrin"},
        {"another user's runtime folder: the state folder",
         {{"XDG_RUNTIME_DIR", foreignRuntime}, {"HOME", home}},
         state},
        {"a relative runtime folder: the state folder", {{"XDG_RUNTIME_DIR", "run"}, {"HOME", home}}, state},
        {"XDG_STATE_HOME",
         {{"XDG_RUNTIME_DIR", foreignRuntime}, {"XDG_STATE_HOME", temp / "state"}},
         temp / "state/messages-verrin/claims"},
        {"a state folder others may write",
         {{"XDG_RUNTIME_DIR", foreignRuntime}, {"XDG_STATE_HOME", temp / "shared"}},
         ""},
        {"no folder at all", {{"XDG_RUNTIME_DIR", foreignRuntime}}, ""},
    };
    // Writable by all, with the sticky bit, as /tmp is. That bit stops others from removing files
    // but not from placing their own, so the folder is refused.
    fs::create_directories(temp / "shared");
    ::chmod((temp / "shared").c_str(), 01777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto room = openClaimRoom(c.environment, true);
        if (c.room.empty()) {
            // Asserted because the failure is read next, and an outcome that succeeded has none.
            ASSERT_FALSE(room.ok());
            EXPECT_FALSE(describe(room.failure()).empty());
            continue;
        }
        ASSERT_TRUE(room.ok()) << describe(room.failure());
        EXPECT_EQ(room->path, c.room);
        struct stat info {};
        ASSERT_EQ(::stat(c.room.c_str(), &info), 0);
        // The mask covers the set-id and sticky bits as well as the permissions, so the mode must
        // be exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    {
        SCOPED_TRACE("a claim without a room runs unguarded and says why");
        // The same environment as the refused state folder above. The claim turns this into the
        // outcome "unguarded" and not into "held elsewhere", and its reason names the folder that
        // was turned down.
        FileFolderLock lock({{"XDG_RUNTIME_DIR", foreignRuntime}, {"XDG_STATE_HOME", temp / "shared"}});
        const FolderClaim claim = lock.claim(temp / "data", 0);
        EXPECT_EQ(claim.outcome, Outcome::unguarded);
        EXPECT_NE(claim.reason.find(temp / "shared"), std::string::npos) << claim.reason;
    }
}

}  // namespace
}  // namespace verrin::linux_platform
