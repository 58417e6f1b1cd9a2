#include "platform/linux/FileFolderClaims.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/posix/DirectoryHandle.h"

namespace verrin::linux_platform {
namespace {

using Steady = std::chrono::steady_clock;

// How often a launcher that waits for a stopping holder tries again.
constexpr auto retryPause = std::chrono::milliseconds(50);
// A holder that has the lock but has not yet written its line gets this long.
constexpr auto unwrittenWait = std::chrono::milliseconds(250);
// Rounds that find the file let go or replaced between two calls, before giving up.
constexpr int changedRounds = 100;

Claim unavailable(const std::string& reason, int error) { return {Claim::Kind::unavailable, 0, reason, error}; }
Claim heldBy(std::int32_t pid, std::string reason = {}) {
    return {Claim::Kind::heldElsewhere, pid, std::move(reason), 0};
}

void appendReason(std::string& reasons, const std::string& reason) {
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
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

// The claim file in the room, made when missing. Anything else at its name (a
// link, a folder, a file of another user's: root acting with this user's
// environment leaves one) is set aside: the room is this user's alone.
Outcome<FileDescriptor> openClaimFile(const ClaimRoom& room, const std::string& name) {
    const std::string path = room.path + "/" + name;
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor file(
            ::openat(room.folder.get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat info {};
        if (!file && errno != ELOOP && errno != EISDIR && errno != EACCES && errno != ENXIO)
            return Failure{"cannot open " + path, errno};  // nothing in the way: a failure of the system's
        if (file && ::fstat(file.get(), &info) != 0) return Failure{"cannot open " + path, errno};
        if (file && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) return file;
        if (!setAside(room.folder.get(), name)) return Failure{"cannot set aside " + path, errno};
    }
    return Failure{path + " is not a claim file of this user"};
}

// A stop signal the launcher holds blocked until its loop runs: a newcomer
// that waits for a stopping holder gives up when it is asked to end itself.
bool stopSignalPending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

// Whose flock on a data folder counts: this user's, root's (who may run a
// launcher on anyone's folder) and the folder owner's. Any other user who may
// open the folder may lock it too, and is no launcher of ours.
bool countsAsHolder(uid_t holder, uid_t folderOwner) {
    return holder == ::geteuid() || holder == 0 || holder == folderOwner;
}

// The line of the launcher `pid` in one of this user's rooms, when it has one.
std::optional<ClaimHolder> lineInRooms(const ClaimPlaces& places, const FolderIdentity& identity, pid_t pid) {
    for (const ClaimRoom& room : existingClaimRooms(places)) {
        const FileDescriptor file = openClaimFileIn(room, identity);
        if (!file) continue;
        if (auto holder = holderOf(file.get()); holder && holder->pid == pid) return holder;
    }
    return std::nullopt;
}

}  // namespace

FileFolderClaims::FileFolderClaims(ClaimPlaces places) : places_(std::move(places)) {}

FileFolderClaims::~FileFolderClaims() {
    // A worker that outlives its launcher stays named in the line, for the next holder to wait for.
    if (workerRuns(worker_)) return;
    for (const Worker& earlier : earlier_)
        if (workerRuns(earlier)) return;
    for (const Held& held : held_) {
        const std::string name = claimFileName(held.identity);
        if (held.file && room_ && stillNamed(room_->folder.get(), name, held.file.get()))
            ::unlinkat(room_->folder.get(), name.c_str(), 0);
    }
}

Claim FileFolderClaims::claim(const std::string& folder) {
    if (!held_.empty()) return {};
    const auto identity = folderIdentity(folder, true);
    if (!identity) return unavailable(describe(identity.failure()), identity.failure().error);
    Claim claimed = claimIdentity(folder, *identity, true);
    if (room_) sweepRoom();
    return claimed;
}

// Claim files that no launcher holds and whose line names no worker that still
// runs tell nothing any more: each goes, under its own lock, so that a room in
// the home does not fill up with the files of launchers killed long ago. A
// newcomer that opened one meanwhile finds it unnamed once it has the lock, and
// makes a new one.
void FileFolderClaims::sweepRoom() const {
    FileDescriptor folder(::openat(room_->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DirectoryHandle listing(folder ? ::fdopendir(folder.get()) : nullptr);
    if (!listing) return;
    folder.release();  // the listing closes it
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        // Claim files only: what was set aside keeps its name and stays.
        if (name.rfind("folder-", 0) != 0 || name.find('.') != std::string::npos) continue;
        FileDescriptor file(::openat(room_->folder.get(), name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!file || !lockWhole(file.get()) || !stillNamed(room_->folder.get(), name, file.get())) continue;
        const auto line = lineOf(file.get());
        if (line && line->worker.pid > 0 && stillRuns(line->worker)) continue;
        ::unlinkat(room_->folder.get(), name.c_str(), 0);
    }
}

Claim FileFolderClaims::follow(const std::string& folder) {
    // A folder that is gone now has nothing to claim; whoever makes it again is met on a later pass.
    const auto identity = folderIdentity(folder, false);
    if (!identity) return {};
    for (const Held& held : held_)
        if (held.identity == *identity) return {};
    dropRemovedFolders();
    return claimIdentity(folder, *identity, false);
}

// A folder removed since it was claimed can be reached by no one any more:
// its claim goes, so that a worker that makes its folder again and again
// does not pile up descriptors. A folder moved elsewhere keeps its claim.
void FileFolderClaims::dropRemovedFolders() {
    std::erase_if(held_, [this](const Held& held) {
        struct stat folder {};
        if (!held.folder || ::fstat(held.folder.get(), &folder) != 0 || folder.st_nlink != 0) return false;
        const std::string name = claimFileName(held.identity);
        if (held.file && room_ && stillNamed(room_->folder.get(), name, held.file.get()))
            ::unlinkat(room_->folder.get(), name.c_str(), 0);
        return true;
    });
}

Claim FileFolderClaims::claimIdentity(const std::string& folder, const FolderIdentity& identity, bool waitForStopping) {
    if (!room_ && roomFailure_.empty()) {
        if (auto room = openClaimRoom(places_, true)) {
            room_ = std::move(*room);
        } else {
            roomFailure_ = "no room for claim files: " + describe(room.failure());
            roomError_ = room.failure().error;
        }
    }
    const std::string name = claimFileName(identity);
    const auto start = Steady::now();
    // Whether a holder in this state is waited for rather than given way to.
    auto waitFor = [&](ClaimHolder::State state) {
        if (!waitForStopping || stopSignalPending()) return false;
        return state == ClaimHolder::State::stopping ||
               (state == ClaimHolder::State::unknown && Steady::now() < start + unwrittenWait);
    };
    for (int changed = 0; changed < changedRounds;) {
        Held held{identity, {}, {}};
        std::string lacking;
        int error = 0;
        auto lack = [&](const std::string& step, int number) {
            appendReason(lacking, describe({step, number}));
            if (number != 0) error = number;
        };
        if (!room_) {
            lacking = roomFailure_;
            error = roomError_;
        } else if (auto file = openClaimFile(*room_, name); !file) {
            lack(file.failure().what, file.failure().error);
        } else if (!lockWhole(file->get())) {
            if (errno != EAGAIN && errno != EACCES) {
                lack("claim lock", errno);
            } else if (const auto holder = holderOf(file->get()); !holder) {
                ++changed;  // let go between the two calls: try again at once
                continue;
            } else if (!waitFor(holder->state)) {
                return heldBy(holder->pid);
            } else {
                std::this_thread::sleep_for(retryPause);
                continue;
            }
        } else if (!stillNamed(room_->folder.get(), name, file->get())) {
            ++changed;
            continue;
        } else {
            held.file = std::move(*file);
        }

        held.folder = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat opened {};
        if (!held.folder || ::fstat(held.folder.get(), &opened) != 0) {
            lack("cannot open the data folder " + folder, errno);
            held.folder.reset();
        } else if (FolderIdentity{opened.st_dev, opened.st_ino} != identity) {
            ++changed;  // replaced since it was named
            continue;
        } else if (::flock(held.folder.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                lack("the data folder's lock", errno);
                held.folder.reset();
            } else if (const auto holder = folderFlockHolder(identity);
                       holder && !countsAsHolder(holder->uid, opened.st_uid)) {
                lack("the data folder's lock is held by pid " + std::to_string(holder->pid) + " of uid " +
                         std::to_string(holder->uid) + ", disregarded",
                     0);
                held.folder.reset();
            } else if (!holder) {
                return heldBy(0, "the data folder's lock is held by a process this launcher cannot see");
            } else if (const auto line = lineInRooms(places_, identity, holder->pid); line && waitFor(line->state)) {
                std::this_thread::sleep_for(retryPause);
                continue;
            } else {
                return heldBy(holder->pid);
            }
        }
        if (!held.file && !held.folder) return unavailable(lacking, error);
        takeEarlierWorkers(held);
        held_.push_back(std::move(held));
        writeLines();
        return {Claim::Kind::claimed, 0, lacking, 0};
    }
    return unavailable("the claim file " + (room_ ? room_->path : std::string()) + "/" + name + " keeps changing", 0);
}

// What the line before this holder's names, and what a claim file of the same
// folder left in another room of this user's names, when that worker still runs.
void FileFolderClaims::takeEarlierWorkers(const Held& held) {
    std::vector<ClaimHolder> lines;
    if (held.file)
        if (auto line = lineOf(held.file.get())) lines.push_back(*line);
    for (const ClaimRoom& room : existingClaimRooms(places_)) {
        if (room_ && room.path == room_->path) continue;
        const FileDescriptor file = openClaimFileIn(room, held.identity);
        if (file && !holderOf(file.get()))
            if (auto line = lineOf(file.get())) lines.push_back(*line);
    }
    for (const ClaimHolder& line : lines) {
        if (line.worker.pid <= 0) continue;
        if (ProcessHold hold = holdSameProcess(line.worker)) earlier_.push_back({line.worker, std::move(hold)});
    }
}

bool FileFolderClaims::workerRuns(const Worker& worker) const { return !worker.hold.ended(); }

std::int32_t FileFolderClaims::earlierWorker() {
    if (earlier_.empty()) return 0;
    std::erase_if(earlier_, [this](const Worker& earlier) { return !workerRuns(earlier); });
    if (earlier_.empty()) writeLines();
    return earlier_.empty() ? 0 : earlier_.front().name.pid;
}

void FileFolderClaims::recordWorker(std::int32_t pid) {
    worker_ = {};
    if (pid > 0) {
        worker_.name = {pid, processStartTime(pid).value_or(0), ownPidNamespace()};
        worker_.hold = ProcessHold::on(pid);
    }
    writeLines();
}

void FileFolderClaims::announceStopping() {
    state_ = ClaimHolder::State::stopping;
    writeLines();
}

void FileFolderClaims::writeLines() const {
    ClaimHolder line{::getpid(), state_, worker_.name};
    // The worker that must end before another starts: ours, else one an earlier holder left.
    if (line.worker.pid <= 0 && !earlier_.empty()) line.worker = earlier_.front().name;
    const std::string text = claimLine(line);
    // One write of a line of fixed width, so that a reader sees the old line or the new one.
    for (const Held& held : held_)
        if (held.file && ::pwrite(held.file.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
            // Only a file left longer by something else has a tail to cut.
            [[maybe_unused]] const int cut = ::ftruncate(held.file.get(), static_cast<off_t>(text.size()));
        }
}

}  // namespace verrin::linux_platform
