#include "platform/linux/FileFolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace verrin::linux_platform {
namespace {

using Steady = std::chrono::steady_clock;

// How often a launcher that waits for a stopping holder tries again.
constexpr auto retryPause = std::chrono::milliseconds(50);
// A holder that has the lock but has not yet written its line gets this long.
constexpr auto unwrittenWait = std::chrono::milliseconds(250);
// Rounds that find the file let go or replaced between two calls, before giving up.
constexpr int changedRounds = 100;

FolderClaim unguarded(const std::string& reason) { return {FolderClaim::Outcome::unguarded, 0, reason}; }

FolderClaim unguarded(const char* step, int error) {
    return unguarded(std::string(step) + ": " + std::strerror(error));
}

bool lockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The open file is still the one the name leads to: not removed by a holder that ended meanwhile.
bool stillNamed(int room, const std::string& name, int fd) {
    struct stat named {
    }, open{};
    return ::fstatat(room, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

FileFolderLock::FileFolderLock(Environment environment) : environment_(std::move(environment)) {}

FileFolderLock::~FileFolderLock() {
    if (file_ && room_ && stillNamed(room_->folder.get(), name_, file_.get()))
        ::unlinkat(room_->folder.get(), name_.c_str(), 0);
}

FolderClaim FileFolderLock::claim(const std::string& folder, double stoppingWait) {
    if (file_) return {};
    auto room = openClaimRoom(environment_, true);
    if (!room) return unguarded("no folder for claims: " + describe(room.failure()));
    room_ = std::move(*room);
    const auto identity = folderIdentity(folder, true);
    if (!identity) return unguarded(describe(identity.failure()));
    name_ = claimFileName(*identity);
    const auto start = Steady::now();
    const auto stoppingDeadline = start + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(stoppingWait > 0 ? stoppingWait : 0));
    for (int changed = 0; changed < changedRounds;) {
        FileDescriptor file(
            ::openat(room_->folder.get(), name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!file) return unguarded("claim file", errno);
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) return unguarded("claim file", errno);
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            return unguarded(room_->path + "/" + name_ + " is not a claim file of this user");
        if (lockWhole(file.get())) {
            if (!stillNamed(room_->folder.get(), name_, file.get())) {
                ++changed;
                continue;
            }
            file_ = std::move(file);
            writeState(ClaimHolder::State::serving);
            return {};
        }
        if (errno != EAGAIN && errno != EACCES) return unguarded("claim lock", errno);
        const auto holder = holderOf(file.get());
        // Let go between the two calls: try again at once.
        if (!holder) {
            ++changed;
            continue;
        }
        const auto now = Steady::now();
        const bool waitForIt = (holder->state == ClaimHolder::State::stopping && now < stoppingDeadline) ||
                               (holder->state == ClaimHolder::State::unknown && now < start + unwrittenWait);
        if (!waitForIt) return {FolderClaim::Outcome::heldElsewhere, holder->pid, {}};
        std::this_thread::sleep_for(retryPause);
    }
    return unguarded("the claim file " + room_->path + "/" + name_ + " keeps changing");
}

void FileFolderLock::announceStopping() { writeState(ClaimHolder::State::stopping); }

void FileFolderLock::writeState(ClaimHolder::State state) const {
    if (!file_) return;
    const std::string line = std::to_string(::getpid()) + " " + claimStateText(state) + "\n";
    // One write, so that a reader sees the old line or the new one; only a shorter line needs the cut.
    // The line only grows (serving, then stopping), so a failed cut leaves no tail behind.
    if (::pwrite(file_.get(), line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
        [[maybe_unused]] const int cut = ::ftruncate(file_.get(), static_cast<off_t>(line.size()));
    }
}

}  // namespace verrin::linux_platform
