// The claim on a data folder, driven in this process and in forked children:
// one holder per folder however it is spelled, wherever the claimant runs and
// whichever room it finds, what a holder on its way out lets a newcomer do,
// the worker a holder leaves behind, and what other users cannot.
#include "platform/linux/FileFolderClaims.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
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
using Kind = Claim::Kind;
using State = ClaimHolder::State;
using testing_support::TempFolder;

constexpr uid_t nobody = 65534;

// A test folder others may enter, with a runtime folder and a home of this user's alone.
struct ClaimSetting {
    // Has to stay the first member: the paths below are built from it in order of declaration, and
    // it is destroyed after them.
    TempFolder temp;
    std::string data = temp / "data";
    std::string runtime = temp / "runtime";
    std::string home = temp / "home";
    ClaimPlaces places{runtime, home};

    // The outer folder is opened to 0755 so that a child that has become another user can reach
    // the data folder. The runtime folder and home are made with mkdir to give them mode 0700,
    // which create_directories cannot do.
    ClaimSetting() {
        ::chmod(temp.path().c_str(), 0755);
        fs::create_directories(data);
        ::mkdir(runtime.c_str(), 0700);
        ::mkdir(home.c_str(), 0700);
    }
    std::string room() const { return runtime + "/messages-verrin"; }
    // Worked out anew at each call from the folder's identity, not its path, so the name can
    // change once a test has removed and remade the folder. The folder must exist, as the identity
    // is dereferenced unchecked.
    std::string claimFile() const { return room() + "/" + claimFileName(*folderIdentity(data, false)); }
};

// Runs `body` in a forked child; its result is the child's exit status (255 for a crash).
// With `stay`, the child sends its result at once and then waits to be killed.
struct Child {
    // Above 0 only while there is a child left to kill; endChild does nothing otherwise.
    pid_t pid = -1;
    int result = -1;
};
// The byte read from the pipe is also the signal that the body has finished: with `stay`, the
// holder's claim is already in place when this returns. The child works on a copy of the test's
// memory, so nothing it changes there reaches the parent. It leaves by _exit, which skips the
// destructors that would remove the temporary folder under the parent.
Child inChild(const std::function<int()>& body, bool stay = false) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const int result = body();
        // Only the low eight bits reach the parent, so results have to lie between 0 and 255.
        const char byte = static_cast<char>(result);
        (void)!::write(channel[1], &byte, 1);
        if (stay)
            for (;;) ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that dies before it answers gives end
    // of file here instead of a read that blocks for good.
    const bool told = ::read(channel[0], &byte, 1) == 1;
    ::close(channel[0]);
    // Goes through unsigned char because char may be signed: 200 would come back as -56 and no
    // longer equal `skipped`.
    Child child{pid, told ? static_cast<unsigned char>(byte) : 255};
    if (!stay) {
        ::waitpid(pid, nullptr, 0);
        // The child has been waited for and its pid may be given to another process, so it must
        // not be kept for a later kill.
        child.pid = -1;
    }
    return child;
}

// SIGKILL runs no destructors, so the holder cannot tidy its claim, as in a crash. Waiting for it
// means that its descriptors are closed, and the locks on them gone, before this returns. A second
// call does nothing, which lets a test end a holder early and still clean up at the end.
void endChild(Child& child) {
    if (child.pid <= 0) return;
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

// A process that runs until killed, as a worker that ignores every request does.
pid_t startSleeper() {
    // The exec keeps the pid, so the number returned names the sleeping program. The sleeper is a
    // child of the test process, not of any holder, so killing a holder leaves it running and the
    // test has to end it with endSleeper.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "600", nullptr);
        ::_exit(127);
    }
    return pid;
}

// The wait matters as much as the kill: until it is reaped, an ended child still occupies its pid
// and could pass for a running worker.
void endSleeper(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int kindCode(const Claim& claim) { return static_cast<int>(claim.kind); }

// Sent by a child that was not permitted to set up its case. It fits in the one byte of the pipe
// and differs from the 255 of a crash.
constexpr int skipped = 200;

TEST(FolderClaim, OneHolderWhateverTheFolderIsCalledWhereTheClaimantRunsAndWhichRoomItFinds) {
    ClaimSetting setting;
    fs::create_symlink(setting.data, setting.temp / "link");
    fs::create_directories(setting.temp / "elsewhere");
    // Held by pointer so that the claim can be let go in the middle of the test by resetting it.
    auto first = std::make_unique<FileFolderClaims>(setting.places);
    ASSERT_EQ(first->claim(setting.data).kind, Kind::claimed);

    // In "link/../data" the system follows the link first, and ".." is then the parent of the real
    // data folder, so the path leads back to it. The second claimant lives in the same process and
    // must still be refused, which locks owned by a process as a whole would not achieve.
    for (const std::string& spelling : {setting.data, setting.data + "/", setting.temp / "link",
                                        setting.temp / "link/../data", setting.temp / "elsewhere/../data//."}) {
        SCOPED_TRACE(spelling);
        FileFolderClaims second(setting.places);
        const Claim claim = second.claim(spelling);
        EXPECT_EQ(claim.kind, Kind::heldElsewhere);
        EXPECT_EQ(claim.holder, getpid());
    }

    struct Place {
        const char* what;
        ClaimPlaces places;
        // Called inside the forked child, so the new namespaces and mounts it makes do not touch
        // the test process.
        std::function<std::string()> enter;  // the spelling to claim, or "" when the test may not go there
    };
    const std::string otherRuntime = setting.temp / "other-runtime";
    ::mkdir(otherRuntime.c_str(), 0700);
    const Place places[] = {
        {"another network namespace", setting.places,
         [] { return ::unshare(CLONE_NEWNET) == 0 ? std::string("data") : ""; }},
        {"through a bind mount", setting.places,
         [&] {
             std::string bound = setting.temp / "bound";
             ::mkdir(bound.c_str(), 0755);
             // The mounts are made private first; otherwise the bind mount could spread back to
             // the namespace the tests run in. A refusal at any step gives the empty spelling,
             // which skips the case.
             if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(setting.data.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return std::string();
             return bound;
         }},
        {"a room of its own (a runtime folder made later, a sandbox's)",
         {otherRuntime, setting.home},
         [] { return std::string("data"); }},
        {"no room at all", {"", ""}, [] { return std::string("data"); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const Child child = inChild([&] {
            std::string spelling = place.enter();
            if (spelling.empty()) return skipped;
            if (spelling == "data") spelling = setting.data;
            FileFolderClaims claims(place.places);
            const Claim claim = claims.claim(spelling);
            // The child's parent is the test process, which is the holder. If the claim names
            // anyone else, 100 is added, so the result cannot equal the expected kind while the
            // failure message still shows which kind it was.
            return claim.holder == getppid() ? kindCode(claim) : 100 + kindCode(claim);
        });
        if (child.result == skipped) {
            // Only this case is passed over; GTEST_SKIP would end the whole test.
            std::printf("[ SKIPPED  ] %s: not allowed here\n", place.what);
            continue;
        }
        EXPECT_EQ(child.result, static_cast<int>(Kind::heldElsewhere)) << "given way to this process";
    }

    FileFolderClaims other(setting.places);
    EXPECT_EQ(other.claim(setting.temp / "elsewhere").kind, Kind::claimed) << "another folder";

    first.reset();
    // Two files stood in the room, one for the data folder and one for "elsewhere"; the first went
    // with its holder.
    const auto left = std::distance(fs::directory_iterator(setting.room()), {});
    EXPECT_EQ(left, 1) << "a holder that lets go removes its file; the other holder's stays";
    FileFolderClaims next(setting.places);
    EXPECT_EQ(next.claim(setting.temp / "link").kind, Kind::claimed) << "the holder has let go";
}

TEST(FolderClaim, WithoutARoomTheFoldersLockServesAloneAndSaysWhatIsMissing) {
    ClaimSetting setting;
    FileFolderClaims roomless({"", ""});
    const Claim claim = roomless.claim(setting.data);
    EXPECT_EQ(claim.kind, Kind::claimed);
    EXPECT_NE(claim.reason.find("no room for claim files"), std::string::npos) << claim.reason;
    // This one has a room and finds no claim file there, yet it gives way, because the lock on the
    // folder itself counts as well.
    FileFolderClaims second(setting.places);
    EXPECT_EQ(second.claim(setting.data).kind, Kind::heldElsewhere);
    const auto found = findClaim(setting.data, setting.places);
    ASSERT_TRUE(found.has_value()) << "found by its lock, for the setup command";
    // An empty path marks a claim known only by the folder's lock. holdsClaimFile answers true for
    // such a holder too, although there is no file.
    EXPECT_EQ(found->path, "");
    EXPECT_EQ(found->holder.pid, getpid());
    EXPECT_TRUE(holdsClaimFile(getpid(), setting.data, setting.places));
}

TEST(FolderClaim, AKilledHolderLeavesTheFolderToTheNextAndSaysWhoItWasWhileItHeld) {
    ClaimSetting setting;
    Child holder = inChild(
        [&] {
            // Static, so that the claim outlives the body: a local would be destroyed on return
            // and let the folder go before the parent could look. The parent does not run the
            // body, so each forked child builds its own.
            static FileFolderClaims claims(setting.places);
            return kindCode(claims.claim(setting.data));
        },
        true);
    ASSERT_EQ(holder.result, static_cast<int>(Kind::claimed));
    const auto seen = findClaim(setting.data, setting.places);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->path, setting.claimFile());
    EXPECT_EQ(seen->holder.pid, holder.pid);
    EXPECT_EQ(seen->holder.state, State::serving);
    EXPECT_TRUE(holdsClaimFile(holder.pid, setting.data, setting.places));
    EXPECT_FALSE(holdsClaimFile(getpid(), setting.data, setting.places)) << "this process only read it";

    endChild(holder);
    // The kill left the claim file with its text in place. A holder counts only while its lock
    // stands, so the stale line must neither be reported nor keep the next claimant out.
    EXPECT_FALSE(currentHolder(setting.data, setting.places).has_value()) << "its line is left, its lock is not";
    FileFolderClaims next(setting.places);
    EXPECT_EQ(next.claim(setting.data).kind, Kind::claimed);
    EXPECT_EQ(currentHolder(setting.data, setting.places)->pid, getpid());
}

TEST(FolderClaim, ANewcomerWaitsForAStoppingHolderButNotForAServingOne) {
    ClaimSetting setting;
    struct Case {
        const char* what;
        bool stopping;
        double endsAfter;  // the holder ends this long after the newcomer comes
        Kind expected;
    };
    const Case cases[] = {
        {"serving holder", false, 0.3, Kind::heldElsewhere},
        {"stopping holder, as long as its wait", true, 0.3, Kind::claimed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child holder = inChild(
            [&] {
                static FileFolderClaims claims(setting.places);
                const Claim claim = claims.claim(setting.data);
                if (c.stopping) claims.announceStopping();
                return kindCode(claim);
            },
            true);
        ASSERT_EQ(holder.result, static_cast<int>(Kind::claimed));
        // Copied now because endChild, which may run on the other thread, sets holder.pid to -1.
        const pid_t holderPid = holder.pid;
        const auto start = std::chrono::steady_clock::now();
        // The claim below blocks this thread, so the holder has to be ended from another one. A
        // serving holder is left alive, which means that the newcomer's refusal cannot come from
        // the holder's end.
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(c.endsAfter));
            if (c.stopping) endChild(holder);
        });
        FileFolderClaims newcomer(setting.places);
        const Claim claim = newcomer.claim(setting.data);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Joined before `holder` is used again, since the thread may change it. In the stopping
        // case the later endChild then finds -1 and does nothing.
        ender.join();
        EXPECT_EQ(claim.kind, c.expected);
        if (c.expected == Kind::heldElsewhere) {
            EXPECT_EQ(claim.holder, holderPid);
            EXPECT_LT(waited, 5.0) << "a holder that goes on serving is not waited for";
        } else {
            // The clock started before the thread did, so a claim that came only after the
            // holder's end took at least the thread's 0.3 seconds.
            EXPECT_GE(waited, c.endsAfter);
        }
        endChild(holder);
    }
    {
        SCOPED_TRACE("a newcomer asked to end while it waits gives up");
        Child holder = inChild(
            [&] {
                static FileFolderClaims claims(setting.places);
                const Claim claim = claims.claim(setting.data);
                claims.announceStopping();
                return kindCode(claim);
            },
            true);
        const Child newcomer = inChild([&] {
            // With SIGTERM blocked, the signal the child sends itself stays pending instead of
            // ending it, and the claim has to notice that while it waits. The mask belongs to the
            // child alone. The holder lives until the newcomer has answered, so the folder cannot
            // come free in the meantime.
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &stop, nullptr);
            ::kill(getpid(), SIGTERM);
            FileFolderClaims claims(setting.places);
            return kindCode(claims.claim(setting.data));
        });
        EXPECT_EQ(newcomer.result, static_cast<int>(Kind::heldElsewhere));
        endChild(holder);
    }
}

TEST(FolderClaim, TheWorkerAHolderLeavesHoldsOffTheNextOnesUntilItHasEnded) {
    ClaimSetting setting;
    // Started before the holder is forked, so it inherits none of the holder's descriptors and
    // cannot keep its locks alive.
    const pid_t worker = startSleeper();
    Child holder = inChild(
        [&] {
            static FileFolderClaims claims(setting.places);
            const Claim claim = claims.claim(setting.data);
            claims.recordWorker(worker);
            return kindCode(claim);
        },
        true);
    ASSERT_EQ(holder.result, static_cast<int>(Kind::claimed));
    EXPECT_EQ(currentHolder(setting.data, setting.places)->worker.pid, worker);
    endChild(holder);  // killed outright: its worker lives on

    auto next = std::make_unique<FileFolderClaims>(setting.places);
    ASSERT_EQ(next->claim(setting.data).kind, Kind::claimed);
    // A living worker does not stop the claim: it succeeds, and earlierWorker then tells the new
    // holder whom to wait for.
    EXPECT_EQ(next->earlierWorker(), worker);
    EXPECT_EQ(currentHolder(setting.data, setting.places)->worker.pid, worker)
        << "named on, for a launcher after this one";
    {
        SCOPED_TRACE("the holder after, ending in order, leaves the line for the one after it");
        auto third = std::make_unique<FileFolderClaims>(setting.places);
        // Marked as stopping first, so that the third claimant waits instead of giving way. The
        // thread then destroys `next` while that claim is under way, and must be joined before the
        // test goes on.
        next->announceStopping();
        std::thread ender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            next.reset();
        });
        ASSERT_EQ(third->claim(setting.data).kind, Kind::claimed);
        ender.join();
        EXPECT_EQ(third->earlierWorker(), worker);
        endSleeper(worker);
        // Asked anew at each call: with the worker ended and reaped the answer turns to 0, and the
        // claim line drops the worker too. Only then may the third holder's end remove the file.
        EXPECT_EQ(third->earlierWorker(), 0);
        EXPECT_EQ(currentHolder(setting.data, setting.places)->worker.pid, 0);
        third.reset();
        EXPECT_FALSE(fs::exists(setting.claimFile())) << "nothing runs on the folder: the file goes";
    }
    {
        SCOPED_TRACE("a line naming a pid that another process has taken since");
        const pid_t stranger = startSleeper();
        std::FILE* file = std::fopen(setting.claimFile().c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The pid is that of a running process, but the start time is one too high, so the line
        // describes an earlier process with the same number. Both must match before a worker
        // counts as running. Pid 1 as the holder does no harm, because nobody holds the lock.
        std::fputs(claimLine({1, State::serving, {stranger, *processStartTime(stranger) + 1}}).c_str(), file);
        std::fclose(file);
        FileFolderClaims claims(setting.places);
        ASSERT_EQ(claims.claim(setting.data).kind, Kind::claimed);
        EXPECT_EQ(claims.earlierWorker(), 0);
        endSleeper(stranger);
    }
}

TEST(FolderClaim, AClaimClearsTheRoomOfFilesThatNoOneHoldsAndThatNameNoRunningWorker) {
    ClaimSetting setting;
    const pid_t worker = startSleeper(), ended = startSleeper();
    // The start time can be read only while the process lives, so it is taken before the sleeper
    // is ended.
    const ProcessName endedName{ended, *processStartTime(ended)};
    endSleeper(ended);
    Child holder = inChild(
        [&] {
            static FileFolderClaims claims(setting.places);
            return kindCode(claims.claim(setting.temp / "held"));
        },
        true);
    ASSERT_EQ(holder.result, static_cast<int>(Kind::claimed));
    struct Left {
        const char* name;
        std::string line;
        bool stays;
    };
    // The files go unless they name a worker that still runs. The last one is empty, like the one
    // before it, but stays because of its set-aside name.
    const Left files[] = {
        {"folder-1-1", claimLine({1, State::serving, {}}), false},
        {"folder-1-2", claimLine({1, State::stopping, endedName}), false},
        {"folder-1-3", claimLine({1, State::stopping, {worker, *processStartTime(worker)}}), true},
        {"folder-1-4", "", false},
        {"folder-1-5.set-aside-7", "", true},
    };
    // Written only after the holder has made its claim, since that claim clears the room as well
    // and would have removed some of them too early.
    for (const Left& file : files) setting.temp.write("runtime/messages-verrin/" + std::string(file.name), file.line);
    FileFolderClaims claims(setting.places);
    ASSERT_EQ(claims.claim(setting.data).kind, Kind::claimed);
    for (const Left& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(fs::exists(setting.room() + "/" + file.name), file.stays);
    }
    EXPECT_TRUE(fs::exists(setting.claimFile())) << "its own";
    EXPECT_TRUE(currentHolder(setting.temp / "held", setting.places).has_value()) << "one held by another launcher";
    endChild(holder);
    endSleeper(worker);
}

TEST(FolderClaim, AServingHolderFollowsItsFolderToANewInodeOrGivesWayToTheOneThatHasIt) {
    ClaimSetting setting;
    FileFolderClaims holder(setting.places);
    ASSERT_EQ(holder.claim(setting.data).kind, Kind::claimed);
    EXPECT_EQ(holder.follow(setting.data).kind, Kind::claimed) << "the same folder";
    fs::remove_all(setting.data);
    EXPECT_EQ(holder.follow(setting.data).kind, Kind::claimed) << "gone: nothing to claim";

    fs::create_directory(setting.data);
    EXPECT_EQ(holder.follow(setting.data).kind, Kind::claimed);
    FileFolderClaims newcomer(setting.places);
    EXPECT_EQ(newcomer.claim(setting.data).holder, getpid()) << "the new folder is held too";

    // The iterator's own descriptor is counted too, but in both counts alike, so it cancels out.
    const auto descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = descriptors();
    // Several rounds, so that a descriptor or claim file left behind by each change of folder adds
    // up and shows in the counts below.
    for (int again = 0; again < 5; ++again) {
        fs::remove_all(setting.data);
        fs::create_directory(setting.data);
        ASSERT_EQ(holder.follow(setting.data).kind, Kind::claimed);
    }
    EXPECT_EQ(descriptors(), before) << "a removed folder's claim goes";
    EXPECT_EQ(std::distance(fs::directory_iterator(setting.room()), {}), 1) << "and its claim file";

    fs::remove_all(setting.data);
    fs::create_directory(setting.data);
    // Claims the remade folder before the old holder has looked at it again. The holder's claim is
    // on the folder that was removed, so follow must give way here.
    FileFolderClaims first(setting.places);
    ASSERT_EQ(first.claim(setting.data).kind, Kind::claimed);
    const Claim followed = holder.follow(setting.data);
    EXPECT_EQ(followed.kind, Kind::heldElsewhere) << "one path, one writer";
}

// As user nobody with places of its own, locks the data folder (which it may
// open) and tries our claim file; holds whatever it got until killed. Gives
// the number of ways it got into our claim.
Child squatter(const ClaimSetting& setting) {
    // Made and handed over while the process is still root; after the child has changed its user
    // it could not do so itself.
    const std::string own = setting.temp / "nobody-runtime";
    ::mkdir(own.c_str(), 0700);
    (void)!::chown(own.c_str(), nobody, nobody);
    return inChild(
        [&] {
            // The group is changed first, because once the user id is given up the process may no
            // longer change its group. Setting the real, effective and saved ids together leaves
            // no way back to root.
            if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) return skipped;
            int gotIn = 0;
            // Static, and the descriptor below is left open, so that whatever was obtained stays
            // held until the parent kills the child.
            static FileFolderClaims withOurs(setting.places), withItsOwn(ClaimPlaces{own, own});
            // Claimed in our room, not only on the folder's lock that anyone who may open it can take.
            gotIn += withOurs.claim(setting.data).kind == Kind::claimed &&
                     !findClaim(setting.data, setting.places).value_or(ClaimRecord{}).path.empty();
            (void)withItsOwn.claim(setting.data);  // the folder's lock, which it may take, is no claim of ours
            const int fd = ::open(setting.claimFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            // Zeroed, so that start and length of 0 cover the whole file and l_pid is 0, as
            // F_OFD_SETLK demands. That call does not wait: a lock held by someone else makes it
            // fail at once.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            gotIn += fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
            return gotIn;
        },
        true);
}

TEST(FolderClaim, AnotherUserCanNeitherTakeNorBlockTheClaim) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ClaimSetting setting;
    {
        SCOPED_TRACE("nobody comes first and holds the folder's lock");
        Child other = squatter(setting);
        ASSERT_NE(other.result, skipped);
        EXPECT_EQ(other.result, 0);
        FileFolderClaims ours(setting.places), second(setting.places);
        const Claim claim = ours.claim(setting.data);
        EXPECT_EQ(claim.kind, Kind::claimed);
        EXPECT_NE(claim.reason.find("uid 65534, disregarded"), std::string::npos) << claim.reason;
        // The folder's lock still belongs to the other user, so what refuses the second claimant
        // here is the claim file in our room.
        EXPECT_EQ(second.claim(setting.data).holder, getpid());
        endChild(other);
    }
    {
        SCOPED_TRACE("nobody comes while ours holds");
        // Starts from a free folder: the other user's process was killed, and the earlier claims
        // were destroyed at the end of the block above.
        FileFolderClaims ours(setting.places);
        ASSERT_EQ(ours.claim(setting.data).kind, Kind::claimed);
        Child other = squatter(setting);
        EXPECT_EQ(other.result, 0);
        const auto holder = currentHolder(setting.data, setting.places);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->pid, getpid()) << "its line is ours";
        endChild(other);
    }
}

TEST(FolderClaim, ClaimsLiveInAFolderOfThisUsersAloneAndWhatStandsInTheWayIsSetAside) {
    TempFolder temp;
    // Another user's runtime folder: one made for nobody, or without root to make it, the root folder.
    const bool asRoot = geteuid() == 0;
    const std::string runtime = temp / "runtime", home = temp / "home", foreign = asRoot ? temp / "foreign" : "/";
    for (const auto& folder : {runtime, home}) ::mkdir(folder.c_str(), 0700);
    if (asRoot) {
        ::mkdir(foreign.c_str(), 0700);
        (void)!::chown(foreign.c_str(), nobody, nobody);
    }
    // Mode 01777 lets everyone write, as in /tmp. Used as a home it must be refused, because
    // others could put their own entries where the state folder would go.
    fs::create_directories(temp / "shared");
    ::chmod((temp / "shared").c_str(), 01777);
    const std::string state = home + "/.local/state/messages-verrin/claims";
    struct Case {
        const char* what;
        ClaimPlaces places;
        std::string room;  // empty: refused
    };
    // The order carries meaning: the second case has the state folder made under the home, and the
    // third then finds it there, so both making and reusing it are covered.
    const Case cases[] = {
        {"the runtime folder", {runtime, "/nonexistent"}, runtime + "/messages-verrin"},
        {"another user's runtime folder: the home's state folder", {foreign, home}, state},
        {"no runtime folder", {temp / "missing", home}, state},
        {"a home whose state folder others may write", {foreign, temp / "shared"}, ""},
        {"no folder at all", {foreign, ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto room = openClaimRoom(c.places, true);
        if (c.room.empty()) {
            ASSERT_FALSE(room.ok());
            EXPECT_FALSE(describe(room.failure()).empty());
            continue;
        }
        ASSERT_TRUE(room.ok()) << describe(room.failure());
        EXPECT_EQ(room->path, c.room);
        struct stat info {};
        ASSERT_EQ(::stat(c.room.c_str(), &info), 0);
        // The mask takes in the setuid, setgid and sticky bits too, so the mode has to be exactly
        // 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }

    struct Obstacle {
        const char* what;
        bool needsRoot;  // to give it to another user
        std::function<void(const std::string&)> put;  // at the path given
    };
    const Obstacle obstacles[] = {
        {"a link to a folder", false, [&](const std::string& at) { fs::create_directory_symlink(temp.path(), at); }},
        {"a link to /dev/null", false, [](const std::string& at) { fs::create_symlink("/dev/null", at); }},
        {"a file of another user's", true,
         [](const std::string& at) {
             ::close(::open(at.c_str(), O_CREAT | O_WRONLY, 0600));
             (void)!::chown(at.c_str(), nobody, nobody);
         }},
        {"a folder of another user's", true,
         [](const std::string& at) {
             ::mkdir(at.c_str(), 0700);
             (void)!::chown(at.c_str(), nobody, nobody);
         }},
    };
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        if (obstacle.needsRoot && !asRoot) continue;
        ClaimSetting setting;
        // Each obstacle stands first in the place of the room and then in the place of the claim
        // file inside it.
        for (const std::string& at : {setting.room(), setting.claimFile()}) {
            SCOPED_TRACE(at);
            // Takes away what the round before left, including what it set aside, so that the last
            // check cannot be met by an old entry. If the room is a link, only the link goes. For
            // the claim file the room is then made again to hold the obstacle.
            fs::remove_all(setting.room());
            if (at != setting.room()) ::mkdir(setting.room().c_str(), 0700);
            obstacle.put(at);
            FileFolderClaims claims(setting.places);
            const Claim claim = claims.claim(setting.data);
            EXPECT_EQ(claim.kind, Kind::claimed);
            // A claim that works without its room says so in the reason, so an empty reason shows
            // that nothing was missing.
            EXPECT_EQ(claim.reason, "") << "the whole claim, in its room";
            EXPECT_EQ(findClaim(setting.data, setting.places)->path, setting.claimFile());
            // Looks at the entry without following it, so a link that was set aside is found as a
            // link.
            EXPECT_TRUE(fs::exists(fs::symlink_status(at + ".set-aside-" + std::to_string(getpid()))))
                << "set aside, not removed";
        }
    }
}

TEST(FolderClaim, TheClaimLineSaysWhoHoldsInWhatStateAndWhichWorkerRuns) {
    struct Case {
        std::string text;
        std::int32_t pid;
        State state;
        std::int32_t worker;
    };
    // A line is taken whole or not at all: "12 serving 34 5678 x" gives pid 0, not 12 with the bad
    // part left out. A missing newline, text after the first line, an unknown state word or a
    // negative pid void it in the same way, while a line that ends after the state is accepted and
    // means no worker.
    const Case cases[] = {
        {claimLine({12, State::serving, {34, 5678, 4026531836}}), 12, State::serving, 34},
        {"12 serving 34 5678 4026531836\n", 12, State::serving, 34},
        {"12 serving 34 5678 x\n", 0, State::unknown, 0},
        {claimLine({12, State::stopping, {0, 0}}), 12, State::stopping, 0},
        {"12 serving\n", 12, State::serving, 0},  // written by an earlier release
        {"12 stopping 34 5678\n", 12, State::stopping, 34},
        {"12 serving 34", 0, State::unknown, 0},  // caught half-written
        {"12 serving 34 5678\n12 serv", 0, State::unknown, 0},
        {"12 resting 0 0\n", 0, State::unknown, 0},
        {"-3 serving 0 0\n", 0, State::unknown, 0},
        {"", 0, State::unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ClaimHolder holder = parseClaimText(c.text);
        EXPECT_EQ(holder.pid, c.pid);
        EXPECT_EQ(holder.state, c.state);
        EXPECT_EQ(holder.worker.pid, c.worker);
    }
    // The shortest numbers are set against the longest. If the widths differed, a short line
    // written over a long one would leave a tail behind, and as the cases above show, extra text
    // after the line makes the reader see no holder.
    EXPECT_EQ(claimLine({1, State::serving, {}}).size(),
              claimLine({2147483647, State::stopping, {2147483647, ~0ULL, ~0ULL}}).size())
        << "one width, so that one write replaces the line whole";
}

}  // namespace
}  // namespace verrin::linux_platform
