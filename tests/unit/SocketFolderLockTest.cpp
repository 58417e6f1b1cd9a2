// The abstract-socket claim on a data folder, in this process and against a
// squatter of another user.
#include "platform/linux/SocketFolderLock.h"

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace verrin::linux_platform {
namespace {

using Outcome = FolderClaim::Outcome;

// A unique folder per run, so that no other launcher on the machine shares its name.
std::string folderOfThisRun(const std::string& leaf) {
    return "/tmp/verrin-lock-test-" + std::to_string(getpid()) + "/" + leaf;
}

TEST(SocketFolderLock, OneClaimPerFolderUntilItsHolderGoes) {
    auto loop = EventLoop::create().valueOr(nullptr);
    ASSERT_NE(loop, nullptr);
    const std::string folder = folderOfThisRun("data");
    auto first = std::make_unique<SocketFolderLock>(*loop);
    EXPECT_EQ(first->claim(folder).outcome, Outcome::claimed);

    for (const std::string& spelling : {folder, folder + "/", folderOfThisRun("./data"), folderOfThisRun("/data//.")}) {
        SCOPED_TRACE(spelling);
        SocketFolderLock second(*loop);
        const FolderClaim claim = second.claim(spelling);
        EXPECT_EQ(claim.outcome, Outcome::heldElsewhere);
        EXPECT_EQ(claim.holder, getpid());
    }
    SocketFolderLock other(*loop);
    EXPECT_EQ(other.claim(folderOfThisRun("other")).outcome, Outcome::claimed);

    first.reset();
    SocketFolderLock next(*loop);
    EXPECT_EQ(next.claim(folder).outcome, Outcome::claimed);
}

// Binds and listens on the abstract name as user `uid`, until killed.
pid_t squat(const std::string& name, uid_t uid) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (setresuid(uid, uid, uid) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(fd, 1) != 0)
            _exit(1);
        (void)!write(ready[1], "x", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool squatting = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!squatting && child > 0) waitpid(child, nullptr, 0);
    return squatting ? child : -1;
}

TEST(SocketFolderLock, ANameHeldByAnotherUserDoesNotKeepUsFromStarting) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto loop = EventLoop::create().valueOr(nullptr);
    ASSERT_NE(loop, nullptr);
    const std::string folder = folderOfThisRun("squatted");
    const pid_t squatter = squat(SocketFolderLock::nameFor(folder, geteuid(), 0), 65534);
    ASSERT_GT(squatter, 0);

    SocketFolderLock first(*loop), second(*loop);
    EXPECT_EQ(first.claim(folder).outcome, Outcome::claimed) << "the squatted name is skipped";
    const FolderClaim claim = second.claim(folder);
    EXPECT_EQ(claim.outcome, Outcome::heldElsewhere) << "both of ours meet on the next name";
    EXPECT_EQ(claim.holder, getpid());

    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
}

}  // namespace
}  // namespace verrin::linux_platform
