/*
 * Finds out which process serves a data folder by turning the folder into a claim file name and
 * asking the kernel whether that file is locked. A lookup opens the claim room, under the runtime
 * folder or else the state folder, then takes the data folder's device and inode, and reaches the
 * file relative to the room's descriptor. Locks are only queried here and claim files only read;
 * `create` makes folders. A room or identity that fails ends a lookup as "no holder", without the
 * reason.
 */
#include "platform/linux/FolderClaims.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/Files.h"
#include "platform/linux/DirectoryHandle.h"

namespace verrin::linux_platform {
namespace {

constexpr const char* roomName = "messages-verrin";

// Treats an unset, empty or relative value alike, as nullptr, so "run/me" counts as no setting.
// The pointer leads into `environment` and lasts no longer than that entry.
const std::string* variable(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    return found != environment.end() && !found->second.empty() && found->second.front() == '/' ? &found->second
                                                                                                : nullptr;
}

// This user's own, and no one else may change what it holds.
bool closedToOthers(const struct stat& info) { return info.st_uid == ::geteuid() && (info.st_mode & 022) == 0; }

FileDescriptor openFolder(int at, const char* name, int flags = 0) {
    return FileDescriptor(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
}

// A folder of ours below `parent`, made when missing: a plain folder (no
// link), this user's, open to no one else.
Outcome<FileDescriptor> privateFolderIn(int parent, const std::string& parentPath, const char* name, bool create) {
    const std::string path = parentPath + "/" + name;
    // EEXIST is no failure: another launcher may have made the folder first, and the checks below
    // judge whatever stands there.
    if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Failure{"cannot make " + path, errno};
    FileDescriptor folder = openFolder(parent, name, O_NOFOLLOW);
    struct stat info {};
    // Owner and mode are read from the open descriptor, not the path, so the folder that passes is
    // the very one returned, even if the name is changed meanwhile.
    if (!folder || ::fstat(folder.get(), &info) != 0) return Failure{"cannot open " + path, errno};
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return Failure{path + " is not this user's alone"};
    return folder;
}

// The runtime folder as the session's manager makes it, this user's with mode
// 0700; no descriptor for any other.
FileDescriptor runtimeFolder(const std::string& runtime) {
    FileDescriptor folder = openFolder(AT_FDCWD, runtime.c_str());
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

Outcome<ClaimRoom> runtimeRoom(const FileDescriptor& folder, const std::string& runtime, bool create) {
    auto room = privateFolderIn(folder.get(), runtime, roomName, create);
    if (!room) return room.failure();
    return ClaimRoom{runtime + "/" + roomName, std::move(*room)};
}

// Makes each missing folder of `path` with mode 0700.
void makeFolders(const std::string& path) {
    // "/home/a/.local" gives "/home", "/home/a" and "/home/a/.local" in turn; the search starts at
    // 1 to pass the leading slash. A prefix ending in a slash, from "//" or a trailing one, is
    // skipped. Results of mkdir are ignored because most prefixes exist already, and the caller's
    // open reports a path that is still missing.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/') ::mkdir(prefix.c_str(), 0700);
        if (end == std::string::npos) return;
    }
}

Outcome<ClaimRoom> stateRoom(const Environment& environment, bool create) {
    std::string state;
    if (const std::string* configured = variable(environment, "XDG_STATE_HOME")) state = *configured;
    else if (const std::string* home = variable(environment, "HOME")) state = *home + "/.local/state";
    else return Failure{"no usable XDG_RUNTIME_DIR, XDG_STATE_HOME or HOME"};
    if (create) makeFolders(state);
    FileDescriptor base = openFolder(AT_FDCWD, state.c_str());
    struct stat info {};
    if (!base || ::fstat(base.get(), &info) != 0) return Failure{"cannot open " + state, errno};
    // The base may be readable by others, as with mode 0755, since the folders below it are held
    // to 0700; 0775 is refused, because a group member could rename or replace what is inside.
    if (!closedToOthers(info)) return Failure{state + " is not this user's own, or others may write in it"};
    auto own = privateFolderIn(base.get(), state, roomName, create);
    if (!own) return own.failure();
    const std::string ownPath = state + "/" + roomName;
    auto room = privateFolderIn(own->get(), ownPath, "claims", create);
    if (!room) return room.failure();
    return ClaimRoom{ownPath + "/claims", std::move(*room)};
}

// Reads from offset 0 without moving the descriptor's position, so a retry sees the line from its
// start. The longest valid line, a ten-digit pid with " stopping" and the newline, is 20 bytes,
// well within the buffer. An empty file gives an empty string, a failed read nothing.
std::optional<std::string> readSmall(int fd) {
    char bytes[64];
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    if (got < 0) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(got));
}

}  // namespace

Outcome<ClaimRoom> openClaimRoom(const Environment& environment, bool create) {
    if (const std::string* runtime = variable(environment, "XDG_RUNTIME_DIR")) {
        // A runtime folder that is ours but whose room is not stays refused: falling back
        // would put two launchers of one session in two rooms.
        if (const FileDescriptor folder = runtimeFolder(*runtime)) return runtimeRoom(folder, *runtime, create);
    } else {
        // Reached when the variable is unset, empty or relative, so that a launcher started
        // without it can still meet the session's others in the usual place: user 1000 looks in
        // "/run/user/1000".
        const std::string usual = "/run/user/" + std::to_string(::geteuid());
        if (const FileDescriptor folder = runtimeFolder(usual))
            if (auto room = runtimeRoom(folder, usual, create)) return room;
    }
    return stateRoom(environment, create);
}

Outcome<FolderIdentity> folderIdentity(const std::string& folder, bool create) {
    if (folder.empty()) return Failure{"no data folder"};
    // A folder that cannot be made is told by the stat below.
    if (create) static_cast<void>(createDirectory(folder));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return Failure{"the data folder " + folder, errno};
    if (!S_ISDIR(info.st_mode)) return Failure{"the data folder " + folder + " is not a folder"};
    return FolderIdentity{info.st_dev, info.st_ino};
}

// Device 2049 and inode 255 give "folder-801-ff". Two 64-bit numbers in hex need at most 41 bytes
// with the terminator, so the name is never cut short.
std::string claimFileName(const FolderIdentity& identity) {
    char name[64];
    std::snprintf(name, sizeof name, "folder-%llx-%llx", static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode));
    return name;
}

const char* claimStateText(ClaimHolder::State state) {
    switch (state) {
    case ClaimHolder::State::serving: return "serving";
    case ClaimHolder::State::stopping: return "stopping";
    case ClaimHolder::State::unknown: break;
    }
    return "unknown";
}

// "412 serving\n" gives pid 412 and serving. "412 serv" keeps the pid but leaves the state
// unknown, since the newline is part of the match and marks a finished line. "412" alone, or a pid
// of zero or less, gives the empty holder.
ClaimHolder parseClaimText(const std::string& text) {
    ClaimHolder holder;
    const char* const end = text.data() + text.size();
    std::int32_t pid = 0;
    const auto [afterPid, error] = std::from_chars(text.data(), end, pid);
    if (error != std::errc() || pid <= 0 || afterPid == end || *afterPid != ' ') return holder;
    holder.pid = pid;
    const std::string_view state(afterPid + 1, static_cast<std::size_t>(end - afterPid - 1));
    if (state == "serving\n") holder.state = ClaimHolder::State::serving;
    else if (state == "stopping\n") holder.state = ClaimHolder::State::stopping;
    return holder;
}

std::optional<ClaimHolder> holderOf(int claimFile) {
    // Zeroed start and length cover the whole file, and the kernel requires l_pid to be 0 for this
    // command. Asking about a write lock reveals read locks too. A lock taken through this same
    // open file description does not conflict, so its owner would see no holder here.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(claimFile, F_OFD_GETLK, &query) != 0 || query.l_type == F_UNLCK) return std::nullopt;
    // The holder writes its line right after it takes the lock, and changes it
    // with one write; a line caught half-written is read again.
    ClaimHolder holder;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto text = readSmall(claimFile)) holder = parseClaimText(*text);
        if (holder.state != ClaimHolder::State::unknown) break;
        ::usleep(1000);
    }
    return holder;
}

std::optional<ClaimHolder> currentHolder(const Environment& environment, const std::string& dataFolder) {
    auto room = openClaimRoom(environment, false);
    auto identity = folderIdentity(dataFolder, false);
    if (!room || !identity) return std::nullopt;
    // A fresh open has its own file description, so even a claim held by this process shows up.
    // O_NOFOLLOW refuses a link under the claim's name, and O_NONBLOCK keeps the open from waiting
    // on a FIFO.
    FileDescriptor file(
        ::openat(room->folder.get(), claimFileName(*identity).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return std::nullopt;
    return holderOf(file.get());
}

bool holdsClaimFile(pid_t pid, const Environment& environment, const std::string& dataFolder) {
    auto room = openClaimRoom(environment, false);
    auto identity = folderIdentity(dataFolder, false);
    if (!room || !identity) return false;
    struct stat claim {};
    if (::fstatat(room->folder.get(), claimFileName(*identity).c_str(), &claim, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    DirectoryHandle listing(::opendir(descriptors.c_str()));
    if (!listing) return false;
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat open {};
        // Flag 0 follows the /proc link to the open file itself, so device and inode are compared,
        // not names. A descriptor closed during the walk fails the stat and is passed over.
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(listing.get()), entry->d_name, &open, 0) == 0 &&
            open.st_dev == claim.st_dev && open.st_ino == claim.st_ino)
            return true;
    }
    return false;
}

}  // namespace verrin::linux_platform
